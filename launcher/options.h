#pragma once
// The launcher's command line.

#include <string>
#include <vector>

namespace launcher {

struct Options {
  std::string screenshot;  // prefix; empty = no screenshot run
  int width = 980;         // design pixels
  int height = 660;
  std::string press;
  bool has_press = false;
  bool play = false;
  std::string game;  // with --play
  std::string page;
  std::vector<std::string> game_arguments;  // after "--"
};

// Reads the options from the second argument on; unknown ones are skipped, a bad size gives
// 980 x 660.
Options parse_options(int argc, const char* const* argv);

}  // namespace launcher
