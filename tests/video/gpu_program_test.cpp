// The game program on the GPU path: the demo disc's picture against software, widescreen, and
// the fallback to software without a usable device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixture_path.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using quorvalin::test::MatchesBaseline;
using quorvalin::test::Picture;
using quorvalin::test::ReadPng;
using quorvalin::test::TempDir;

struct GameRun {
  int code = -1;
  std::string err;
};

// The game program with `args`; `env` (NAME=VALUE) goes before the inherited environment.
GameRun RunGame(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
#if defined(__SANITIZE_ADDRESS__)
  // Lavapipe is unloaded with the device and leaves what it kept without a name: memory errors
  // are still caught, leaks are not looked for in these runs.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  TempDir io;
  const std::string err = (io.path() / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string program = QUORVALIN_GAME_PROGRAM;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText(env);
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  GameRun r;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  r.err = text.str();
  return r;
}

std::vector<std::string> Demo(int frames, std::vector<std::string> more) {
  std::vector<std::string> args{"--disc", quorvalin::test::FixturePath("discs/demo.iso"),
                                "--headless", "--frames", std::to_string(frames)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The demo disc at frame `frames`, shot by the program.
Picture DemoShot(const TempDir& dir, const std::string& name, std::vector<std::string> more,
                 int frames = 300) {
  const std::string prefix = (dir.path() / name).string();
  more.insert(more.end(), {"--shot-every", std::to_string(frames) + ":" + prefix});
  // The screenshot reads the GPU's picture itself: no read-back of every frame.
  const GameRun r = RunGame(Demo(frames, more), {"QUORVALIN_GPU_NO_READ=1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("No GPU renderer"), std::string::npos) << r.err;
  Picture p;
  std::string error;
  char number[16];
  std::snprintf(number, sizeof number, "%06d.png", frames);
  EXPECT_TRUE(ReadPng(prefix + number, p, &error)) << error;
  return p;
}

// At internal scale 1 the demo's picture is the software one but for what the GPU path does not
// draw: VDP1 shadow and half transparency (the demo's shaded panels), and dots after an end
// code, which the VDP1 leaves out. The test allows 6% of the pixels for these and counts every
// channel difference.
TEST(GpuProgram, DemoDiscAgreesWithSoftwareAtScaleOne) {
  TempDir dir;
  const Picture soft = DemoShot(dir, "soft", {"--video", "software"});
  const Picture gpu =
      DemoShot(dir, "gpu", {"--video", "gpu", "--internal-scale", "1", "--output", "320x224"});
  ASSERT_EQ(gpu.width, soft.width);
  ASSERT_EQ(gpu.height, soft.height);
  int differ = 0;
  for (size_t i = 0; i < soft.pixels.size(); ++i)
    differ += ((soft.pixels[i] ^ gpu.pixels[i]) & 0xFFFFFF) != 0;
  EXPECT_LE(differ, int(soft.pixels.size() * 6 / 100)) << differ << " pixels differ";
}

TEST(GpuProgram, DemoDiscScaledAndWidescreenMatchBaselines) {
  TempDir dir;
  EXPECT_TRUE(MatchesBaseline(
      "video/gpu_demo_x2", DemoShot(dir, "x2", {"--video", "gpu", "--internal-scale", "2"}, 130)));
  EXPECT_TRUE(MatchesBaseline(
      "video/gpu_demo_wide",
      DemoShot(dir, "wide", {"--video", "gpu", "--internal-scale", "2", "--widescreen"}, 130)));
}

// No Vulkan driver to be found: the message, then the run goes on in software.
TEST(GpuProgram, NoUsableDeviceFallsBackToSoftware) {
  const GameRun r = RunGame(Demo(5, {"--video", "gpu"}), {"VK_ICD_FILENAMES=/nonexistent/icd.json",
                                                          "VK_DRIVER_FILES=/nonexistent/icd.json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("No GPU renderer ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("): drawing in software\n"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The widest shape still gives layer images the renderer and the GPU hold: 128 columns a side.
TEST(GpuProgram, AVeryWideAspectIsKeptToWhatTheImagesHold) {
  TempDir dir;
  const Picture p =
      DemoShot(dir, "wide",
               {"--video", "gpu", "--internal-scale", "1", "--widescreen", "--aspect", "100:1"}, 5);
  EXPECT_EQ(p.width, 4 * (176 + 128));
  EXPECT_EQ(p.height, 448);
}

}  // namespace
