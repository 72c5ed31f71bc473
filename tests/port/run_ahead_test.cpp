// Run-ahead: the game advances exactly as without it, while the backup image is written and the
// sound plays, and the picture shown is the one of the frames run ahead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "game/machine/machine.h"
#include "game/port/port.h"
#include "game/port/states.h"
#include "game/video/renderer.h"
#include "tests/port/states_test_support.h"

namespace port {
namespace {

using quorvalin::test::TempDir;
using test::BootedPort;
using test::RunHashes;

struct Sound {
  uint64_t samples = 0;
  uint64_t hash = 0xCBF29CE484222325ull;
};

void CountSample(int16_t left, int16_t right, void* user) {
  Sound& s = *static_cast<Sound*>(user);
  ++s.samples;
  s.hash = (s.hash ^ static_cast<uint16_t>(left) ^ uint64_t{static_cast<uint16_t>(right)} << 16) *
           0x100000001B3ull;
}

struct Outcome {
  std::vector<uint64_t> hashes;
  std::vector<uint8_t> backup;
  Sound sound;
};

Outcome RunWith(int frames) {
  TempDir dir("run-ahead-test");
  Outcome run;
  auto port = BootedPort(dir.path(), "run_ahead=" + std::to_string(frames));
  port->audioCallback = CountSample;
  port->audioUser = &run.sound;
  port->autoSeed = 11;
  run.hashes = RunHashes(*port, 40);  // five saves written
  port->Shutdown();
  std::string error;
  EXPECT_TRUE(ReadFile((dir / "backup.bin").string(), run.backup));
  return run;
}

class RunAheadFrames : public testing::TestWithParam<int> {};

TEST_P(RunAheadFrames, GiveTheSameGameAsNoRunAhead) {
  const Outcome plain = RunWith(0);
  ASSERT_EQ(plain.backup.size(), 32768u);
  EXPECT_GT(plain.sound.samples, 20000u);
  const Outcome ahead = RunWith(GetParam());
  EXPECT_EQ(ahead.hashes, plain.hashes);
  EXPECT_TRUE(ahead.backup == plain.backup);
  // Only the real frames' sound is heard.
  EXPECT_EQ(ahead.sound.samples, plain.sound.samples);
  EXPECT_EQ(ahead.sound.hash, plain.sound.hash);
}

INSTANTIATE_TEST_SUITE_P(RunAhead, RunAheadFrames, testing::Values(1, 2));

// A picture sink that draws the frame count the program keeps in work RAM, and draws nothing on
// every fifth frame, as a frame with the display off.
void DrawFrameCount(Port& port) {
  Port* p = &port;
  port.renderer->pictureSink = [p](unsigned int*, unsigned int, unsigned int) {
    const uint8_t* c = p->machine->highRamData.data() + 0x3004;
    const uint32_t count = uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3];
    if (count % 5 == 0) return;
    std::lock_guard<std::mutex> lock(p->pictureMutex);
    p->shownPixels = {count, ~count};
    p->shownWidth = 2;
    p->shownHeight = 1;
    ++p->shownSerial;
  };
}

TEST(RunAhead, ShowsThePictureOfTheFramesRunAhead) {
  TempDir dir("run-ahead-test");
  std::vector<std::vector<uint32_t>> pictures;
  std::vector<uint64_t> plainHashes;
  {
    auto plain = BootedPort(dir.path() / "plain");
    DrawFrameCount(*plain);
    for (int i = 0; i < 24; ++i) {
      plain->RunFrame();
      plainHashes.push_back(plain->StateHash());
      pictures.push_back(plain->shownPixels);
    }
    plain->Shutdown();
  }
  auto ahead = BootedPort(dir.path() / "ahead", "run_ahead=2");
  DrawFrameCount(*ahead);
  std::vector<uint64_t> aheadHashes;
  for (int i = 0; i < 22; ++i) {
    ahead->RunFrame();
    aheadHashes.push_back(ahead->StateHash());
    SCOPED_TRACE(i);
    EXPECT_EQ(ahead->shownPixels, pictures[i + 2]);
  }
  // The hash keeps to the real frames' picture, also on frames that draw none.
  plainHashes.resize(22);
  EXPECT_EQ(aheadHashes, plainHashes);
  ahead->Shutdown();
}

// The demo disc from frame 160 on, with random input: it draws in software, plays its music and
// writes its save at frame 167.
struct DemoRun {
  std::vector<uint64_t> hashes;
  std::vector<std::vector<uint32_t>> pictures;
  std::vector<uint8_t> backup;
};

DemoRun RunDemo(int runAhead, int frames) {
  TempDir dir("run-ahead-test");
  DemoRun run;
  auto port = BootedPort(dir.path(), "run_ahead=" + std::to_string(runAhead),
                         "discs/demo_quicksave.iso", 160);
  port->autoSeed = 8;
  for (int i = 0; i < frames; ++i) {
    port->RunFrame();
    run.hashes.push_back(port->StateHash());
    run.pictures.push_back(port->shownPixels);
  }
  port->Shutdown();
  EXPECT_TRUE(ReadFile((dir / "backup.bin").string(), run.backup));
  return run;
}

TEST(RunAhead, OnTheDemoDiscTheGameIsTheSameAndThePictureTwoFramesOn) {
  const DemoRun plain = RunDemo(0, 16);
  const DemoRun ahead = RunDemo(2, 14);
  EXPECT_EQ(ahead.hashes, std::vector<uint64_t>(plain.hashes.begin(), plain.hashes.end() - 2));
  EXPECT_TRUE(ahead.backup == plain.backup);
  EXPECT_NE(std::search(plain.backup.begin(), plain.backup.end(), "DRIFTDEMO", "DRIFTDEMO" + 9),
            plain.backup.end());
  size_t changes = 0;
  for (size_t i = 0; i < ahead.pictures.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(ahead.pictures[i] == plain.pictures[i + 2]);
    changes += plain.pictures[i + 1] != plain.pictures[i];
  }
  EXPECT_GT(changes, 8u);  // a moving picture
}

TEST(RunAhead, DoesNothingWhilePaused) {
  TempDir dir("run-ahead-test");
  auto port = BootedPort(dir.path(), "run_ahead=2");
  port->paused = true;
  const uint64_t serial = port->shownSerial;
  RunHashes(*port, 4);
  EXPECT_EQ(port->shownSerial, serial + 4);
  port->paused = false;
  RunHashes(*port, 1);
  EXPECT_EQ(port->shownSerial, serial + 7);
  port->Shutdown();
}

}  // namespace
}  // namespace port
