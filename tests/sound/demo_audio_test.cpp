// The demo disc's sound as the game program writes it with QUORVALIN_AUDIO_DUMP: not silent,
// not clipped, and the same over two runs and with the translated code switched off.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixture_path.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

// Enough frames for the driver to be loaded and play about a second of its tune.
constexpr const char* kFrames = "150";

// Runs the game program headless on the demo disc with the extra environment entries and
// returns the dumped samples (left, right interleaved).
std::vector<int16_t> Dump(const std::string& path, std::vector<std::string> extra) {
  const std::string disc = quorvalin::test::FixturePath("discs/demo.iso");
  std::vector<std::string> args = {QUORVALIN_GAME_PROGRAM, "--disc",   disc,
                                   "--headless",           "--frames", kFrames};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; e++) {
    const std::string entry = *e;
    if (entry.rfind("QUORVALIN_", 0) != 0) env.push_back(entry);
  }
  env.push_back("QUORVALIN_AUDIO_DUMP=" + path);
  for (std::string& e : extra) env.push_back(e);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(started, 0) << "cannot start " << argv[0];
  if (started != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  std::vector<int16_t> samples;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) {
      for (size_t k = 0; k + 1 < n; k += 2) samples.push_back(int16_t(b[k] | (b[k + 1] << 8)));
    }
    std::fclose(f);
  }
  return samples;
}

class DemoAudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new quorvalin::test::TempDir();
    first = new std::vector<int16_t>(Dump((*dir / "first.raw").string(), {}));
  }
  static void TearDownTestSuite() {
    delete first;
    delete dir;
  }
  static quorvalin::test::TempDir* dir;
  static std::vector<int16_t>* first;
};

quorvalin::test::TempDir* DemoAudioTest::dir = nullptr;
std::vector<int16_t>* DemoAudioTest::first = nullptr;

TEST_F(DemoAudioTest, IsNotSilentAndDoesNotClip) {
  // 150 frames at 59.83 a second, two values per sample.
  ASSERT_NEAR(double(first->size()), 2 * 150 * 44100 / 59.826, 2 * 800);
  const size_t lastSecond = first->size() - 2 * 44100;
  double sum[2] = {0, 0};
  int peak = 0;
  for (size_t k = 0; k < first->size(); k++) {
    const int v = (*first)[k];
    peak = std::max(peak, std::abs(v));
    if (k >= lastSecond) sum[k & 1] += double(v) * v;
  }
  EXPECT_LT(peak, 32767);
  for (const double s : sum) EXPECT_GT(std::sqrt(s / 44100), 500.0);
}

TEST_F(DemoAudioTest, IsTheSameOverTwoRuns) {
  EXPECT_EQ(Dump((*dir / "second.raw").string(), {}), *first);
}

TEST_F(DemoAudioTest, IsTheSameWithTranslationsOff) {
  EXPECT_EQ(Dump((*dir / "interpreted.raw").string(), {"QUORVALIN_NO_BLOCKS=1"}), *first);
}

}  // namespace
