/*
 * Reads the arguments in one pass from left to right, where an option that needs a value but
 * stands last is skipped like an unknown one.
 */
#include "launcher/options.h"

#include <cstdio>
#include <cstring>

namespace launcher {

Options parse_options(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (std::strcmp(arg, "--") == 0) {
      for (++i; i < argc; ++i) options.game_arguments.push_back(argv[i]);
      break;
    }
    if (std::strcmp(arg, "--screenshot") == 0 && has_value) {
      options.screenshot = argv[++i];
    } else if (std::strcmp(arg, "--size") == 0 && has_value) {
      int w = 0;
      int h = 0;
      // "300x200" is too small and gives the default size, even after an earlier good --size.
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2 && w >= 320 && h >= 240) {
        options.width = w;
        options.height = h;
      } else {
        options.width = 980;
        options.height = 660;
      }
    } else if (std::strcmp(arg, "--press") == 0 && has_value) {
      options.press = argv[++i];
      options.has_press = true;
    } else if (std::strcmp(arg, "--play") == 0) {
      options.play = true;
      // A following word that starts with a dash stays an option, so "--play --page x" leaves the
      // game empty.
      if (has_value && argv[i + 1][0] != '-') options.game = argv[++i];
    } else if (std::strcmp(arg, "--page") == 0 && has_value) {
      options.page = argv[++i];
    }
  }
  return options;
}

}  // namespace launcher
