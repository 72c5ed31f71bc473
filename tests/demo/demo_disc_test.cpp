// Plays the demo disc headless through the game program: its pictures against the baselines,
// repeatable state hashes with and without the translated code, the pad moving the ship, the
// counters and the save written through the BIOS backup library.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/machine/backup.h"
#include "tests/fixture_path.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quorvalin::test::TempDir;

// The demo program's variables in high work RAM (VARS in demo/demo.s).
constexpr size_t kVars = 0xE0000;
constexpr size_t kFrame = kVars + 0;
constexpr size_t kShipX = kVars + 4;
constexpr size_t kShipVx = kVars + 12;
constexpr size_t kSaves = kVars + 60;
constexpr size_t kDigits = kVars + 64;  // score (4), then frame counter (6)

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t Long(const std::string& ram, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(ram.at(at + i));
  return v;
}

// One run of the game program; its standard error goes to `err`.
struct GameRun {
  std::vector<std::string> args;
  std::vector<std::string> env;  // added to the environment
  fs::path err;
  pid_t pid = -1;
};

void Start(GameRun& run) {
  std::vector<std::string> full = {QUORVALIN_GAME_PROGRAM, "--headless"};
  full.insert(full.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = run.env;
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    run.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// Starts every run at once and waits for all of them; each must end with 0.
void RunAll(std::vector<GameRun>& runs) {
  for (GameRun& r : runs) Start(r);
  for (GameRun& r : runs) {
    ASSERT_GT(r.pid, 0) << "cannot start " << QUORVALIN_GAME_PROGRAM;
    int status = 0;
    ASSERT_EQ(waitpid(r.pid, &status, 0), r.pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                               << ReadText(r.err);
  }
}

std::string Disc(const std::string& name) {
  return quorvalin::test::FixturePath("discs/" + name + ".iso");
}

GameRun Play(const TempDir& dir, const std::string& tag, const std::string& disc, int frames) {
  GameRun r;
  r.args = {"--disc",   Disc(disc),
            "--frames", std::to_string(frames),
            "--backup", (dir / (tag + "-backup.bin")).string()};
  r.err = dir / (tag + ".err");
  return r;
}

// 250 frames: the BIOS's start-up (about 100 frames), the program's (the sound driver read from
// the disc), the fade-in, then the scene.
constexpr int kFrames = 250;

TEST(DemoDisc, PicturesCountersAndStatistics) {
  TempDir dir("demo-disc");
  GameRun run = Play(dir, "play", "demo", kFrames);
  run.args.insert(run.args.end(), {"--shot-every", "50:" + (dir / "shot_").string(), "--stats",
                                   "--dump-ram", (dir / "ram_").string()});
  std::vector<GameRun> runs = {run};
  RunAll(runs);
  if (HasFatalFailure()) return;

  for (const char* frame : {"150", "250"}) {
    quorvalin::test::Picture picture;
    std::string error;
    ASSERT_TRUE(
        quorvalin::test::ReadPng(dir / ("shot_000" + std::string(frame) + ".png"), picture, &error))
        << error;
    EXPECT_TRUE(quorvalin::test::MatchesBaseline(std::string("demo/frame_") + frame, picture));
  }

  // The frame counter's digits count the program's frames.
  const std::string ram = ReadText(dir / "ram_high.bin");
  ASSERT_EQ(ram.size(), 0x100000u);
  const uint32_t frame = Long(ram, kFrame);
  EXPECT_GT(frame, 20u);
  EXPECT_LT(frame, static_cast<uint32_t>(kFrames));
  uint32_t counted = 0;
  for (size_t i = 0; i < 6; ++i)
    counted = counted * 10 + static_cast<uint8_t>(ram[kDigits + 4 + i]);
  EXPECT_EQ(counted, frame);
  for (size_t i = 0; i < 4; ++i) EXPECT_LT(static_cast<uint8_t>(ram[kDigits + i]), 10);

  const std::string err = ReadText(run.err);
  // Nearly every block run goes through the translated code.
  const size_t at = err.find("block runs: razoriiled ");
  ASSERT_NE(at, std::string::npos) << err;
  const size_t open = err.find('(', at);
  ASSERT_NE(open, std::string::npos);
  EXPECT_GE(std::atof(err.c_str() + open + 1), 95.0) << err.substr(at, err.find('\n', at) - at);
  // The sound CPU was stopped for the driver's load and started again.
  if (QUORVALIN_DEMO_SOUND) {
    EXPECT_NE(err.find(" 06 x1"), std::string::npos) << err;
    EXPECT_NE(err.find(" 07 x1"), std::string::npos) << err;
  }
}

TEST(DemoDisc, HashLogRepeatsAndMatchesTheInterpreter) {
  TempDir dir("demo-hash");
  std::vector<GameRun> runs;
  for (const char* tag : {"first", "second", "interpreted"}) {
    GameRun r = Play(dir, tag, "demo", kFrames);
    r.args.insert(r.args.end(), {"--hash-log", (dir / (std::string(tag) + ".log")).string()});
    if (std::string(tag) == "interpreted") r.env = {"QUORVALIN_NO_BLOCKS=1"};
    runs.push_back(r);
  }
  RunAll(runs);
  if (HasFatalFailure()) return;
  const std::string first = ReadText(dir / "first.log");
  size_t lines = 0;
  for (char c : first) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<size_t>(kFrames));
  EXPECT_EQ(first, ReadText(dir / "second.log"));
  EXPECT_EQ(first, ReadText(dir / "interpreted.log"));
}

TEST(DemoDisc, PadMovesTheShip) {
  TempDir dir("demo-pad");
  std::vector<GameRun> runs;
  for (const char* tag : {"still", "auto"}) {
    GameRun r = Play(dir, tag, "demo", kFrames);
    r.args.insert(r.args.end(), {"--dump-ram", (dir / (std::string(tag) + "_")).string()});
    if (std::string(tag) == "auto") r.args.insert(r.args.end(), {"--auto", "7"});
    runs.push_back(r);
  }
  RunAll(runs);
  if (HasFatalFailure()) return;
  const std::string still = ReadText(dir / "still_high.bin");
  const std::string moved = ReadText(dir / "auto_high.bin");
  ASSERT_EQ(still.size(), 0x100000u);
  ASSERT_EQ(moved.size(), 0x100000u);
  EXPECT_EQ(Long(still, kFrame), Long(moved, kFrame));
  EXPECT_TRUE(Long(still, kShipX) != Long(moved, kShipX) ||
              Long(still, kShipVx) != Long(moved, kShipVx));
}

TEST(DemoDisc, SavesThroughTheBackupLibrary) {
  TempDir dir("demo-save");
  GameRun run = Play(dir, "save", "demo_quicksave", kFrames);
  run.args.insert(run.args.end(), {"--dump-ram", (dir / "ram_").string()});
  std::vector<GameRun> runs = {run};
  RunAll(runs);
  if (HasFatalFailure()) return;
  const std::string ram = ReadText(dir / "ram_high.bin");
  ASSERT_EQ(ram.size(), 0x100000u);
  const uint32_t saves = Long(ram, kSaves);
  ASSERT_GE(saves, 1u);

  quorvalin::bup::BackupMemory backup;
  backup.Open((dir / "save-backup.bin").string(), 0x8000);
  const auto file = backup.Export("DRIFTDEMO");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->comment, "DEMO SAVE");
  ASSERT_EQ(file->data.size(), 16u);
  const std::string data(file->data.begin(), file->data.end());
  // The frame of the last save (every 50 frames from frame 49), the score's digits, the
  // number of saves and "DEMO".
  EXPECT_EQ(Long(data, 0), 49 + 50 * (saves - 1));
  for (size_t i = 4; i < 8; ++i) EXPECT_LT(static_cast<uint8_t>(data[i]), 10);
  EXPECT_EQ(Long(data, 8), saves);
  EXPECT_EQ(data.substr(12, 4), "DEMO");
}

}  // namespace
