#pragma once
// The game program's command line.

#include <cstdint>
#include <string>

namespace port {

struct Options {
  std::string bios;
  std::string disc;
  std::string backup;
  std::string movie;
  std::string record;
  std::string shotPrefix;
  std::string hashLog;
  std::string recordBlocks;
  std::string cpu = "native";
  std::string video;
  int32_t internalScale = 0;
  uint32_t outputWidth = 0;  // 0: follows the picture's shape
  uint32_t outputHeight = 448;
  float aspect = 4.0f / 3.0f;
  std::string features;
  std::string settings;
  std::string stateSave;
  std::string stateLoad;
  std::string dumpRam;
  uint64_t frames = 0;  // 0: no limit
  uint64_t autoSeed = 0;
  uint64_t autoFrom = 0;
  uint32_t shotEvery = 0;
  bool headless = false;
  bool fullscreen = false;
  bool mute = false;
  bool unthrottled = false;
  bool stats = false;
  bool videoStats = false;
  int32_t scale = 0;
  std::string shader;
};

// Test options that live in the port beside its Options.
struct ScriptOptions {
  std::string menuScript;  // --menu
  std::string resetTest;   // --reset-test
};

// What the command line asks for.
struct Command {
  enum Kind {
    kRun,           // start the port
    kListFeatures,  // print the feature list and exit 0
    kDumpDecode,    // write the decode table to `path` and exit
    kUsage,         // print the usage text and exit 2
  } kind = kRun;
  std::string path;
};

// Walks argv from index 1 into the options; the first acting option (--list-features,
// --dump-decode) ends the walk. A missing --disc is a usage error.
Command ParseCommandLine(int argc, char** argv, Options& options, ScriptOptions& script);

// The usage text, with the program's name.
std::string UsageText(const char* program);

}  // namespace port
