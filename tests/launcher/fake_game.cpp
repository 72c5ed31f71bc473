// A stand-in for the game program in the launcher's tests. It records how it was started and
// ends as its environment tells it:
//   FAKE_GAME_RECORD=PATH     writes its folder, arguments, FAKE_GAME_MARK and open descriptors
//   FAKE_GAME_HOLD=PATH       waits until PATH exists before it ends
//   FAKE_GAME_WIDESCREEN=V    sets [video] widescreen=V in the launcher.ini beside --settings
//   FAKE_GAME_FEATURES=MODE   for --list-features: "hang", "garbage", "file:PATH" (that file),
//                             else two features
//   FAKE_GAME_EXIT=N|kill     exit code N, or SIGKILL
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "common/settings.h"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void record(int argc, char** argv) {
  const std::string path = env("FAKE_GAME_RECORD");
  if (path.empty()) return;
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return;
  char cwd[4096];
  std::fprintf(out, "cwd=%s\n", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
  for (int i = 1; i < argc; ++i) std::fprintf(out, "arg=%s\n", argv[i]);
  std::fprintf(out, "mark=%s\n", env("FAKE_GAME_MARK").c_str());
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != own && fd != fileno(out)) std::fprintf(out, "fd=%d\n", fd);
    }
    closedir(dir);
  }
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--list-features") == 0) {
    const std::string mode = env("FAKE_GAME_FEATURES");
    if (mode == "hang") {
      std::printf("partial\tline\n");
      std::fflush(stdout);
      for (;;) pause();
    }
    if (mode == "garbage") {
      for (int i = 0; i < 4000; ++i) std::putchar((i * 7919) % 251 + 1);
      return 0;
    }
    if (mode.rfind("file:", 0) == 0) {
      std::ifstream in(mode.substr(5), std::ios::binary);
      std::cout << in.rdbuf();
      return 0;
    }
    std::printf("speed\tGame\t2\tFaster\tRuns faster.\n");
    std::printf("colour\tLook\t0\tColour\tPicks a colour.\tOff|Red|Blue\n");
    return 0;
  }
  record(argc, argv);
  std::printf("fake game out\n");
  std::fflush(stdout);
  std::fprintf(stderr, "fake game err\n");

  const std::string widescreen = env("FAKE_GAME_WIDESCREEN");
  for (int i = 1; i + 1 < argc && !widescreen.empty(); ++i) {
    if (std::strcmp(argv[i], "--settings") != 0) continue;
    const auto ini_path = std::filesystem::path(argv[i + 1]).parent_path() / "launcher.ini";
    if (!std::filesystem::exists(ini_path)) break;
    razori::Ini ini(ini_path);
    ini.load();
    ini.set("video", "widescreen", widescreen);
    ini.save();
  }

  const std::string hold = env("FAKE_GAME_HOLD");
  for (int i = 0; !hold.empty() && i < 6000 && !std::filesystem::exists(hold); ++i) {
    usleep(10000);
  }
  const std::string exit_as = env("FAKE_GAME_EXIT");
  if (exit_as == "kill") raise(SIGKILL);
  return std::atoi(exit_as.c_str());
}
