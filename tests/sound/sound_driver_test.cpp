// The demo disc's sound driver on the machine's 68000 and sound chip: it starts its tune at
// boot, obeys the mailbox commands, and a state saved mid-note and mid-echo plays on exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/machine/machine.h"
#include "game/machine/state.h"
#include "tests/fixture_path.h"

namespace quorvalin::machine {
namespace {

struct Level {
  double left = 0, right = 0;  // RMS
  int peak = 0;
  bool stereo = false;  // left and right differ somewhere
};

class SoundDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = quorvalin::test::ReadFixture("m68k/sound_driver.bin");
    ASSERT_GT(driver.size(), 0x400u) << "the sound driver binary is missing";
    machine.Reset(true);
    machine.chip->sampleSink = [this](int16_t l, int16_t r) { out.emplace_back(l, r); };
    std::copy(driver.begin(), driver.end(), machine.soundRam.begin());
    machine.soundCpuRunning = 1;
    machine.m68k.Reset(true);
    machine.soundCpuRemainder = 0;
  }
  void Run(double seconds) {
    const unsigned n = unsigned(seconds * 44100);
    for (unsigned k = 0; k < n; k++) machine.SoundSample();
  }
  void Send(uint8_t command) {
    machine.soundRam[0x7F010 + (sent & 15)] = command;
    sent++;
    machine.soundRam[0x7F000] = sent;
  }
  // The level of the samples from `from` on.
  Level Measure(size_t from) const {
    Level level;
    double l = 0, r = 0;
    for (size_t k = from; k < out.size(); k++) {
      l += double(out[k].first) * out[k].first;
      r += double(out[k].second) * out[k].second;
      level.peak =
          std::max({level.peak, std::abs(int(out[k].first)), std::abs(int(out[k].second))});
      level.stereo = level.stereo || out[k].first != out[k].second;
    }
    const double n = double(out.size() - from);
    level.left = std::sqrt(l / n);
    level.right = std::sqrt(r / n);
    return level;
  }

  std::vector<uint8_t> driver;
  Machine machine;
  std::vector<std::pair<int16_t, int16_t>> out;
  uint8_t sent = 0;
};

TEST_F(SoundDriverTest, TuneStartsAtBootWithEchoAndWithoutClipping) {
  Run(2.5);
  const Level level = Measure(0);
  EXPECT_GT(level.left, 600);
  EXPECT_GT(level.right, 600);
  EXPECT_LT(level.peak, 32767);
  EXPECT_TRUE(level.stereo);
  // Several voices are keyed, and the effect program runs.
  unsigned keyed = 0;
  for (const auto& slot : machine.chip->slots) keyed += slot.KYONB ? 1 : 0;
  EXPECT_GE(keyed, 4u);
  EXPECT_GE(machine.chip->dsp.programLength, 10);
}

TEST_F(SoundDriverTest, CommandsStopStartAndPlayEffects) {
  Run(1.0);
  Send(0x02);  // stop
  Run(3.0);
  const size_t quiet = out.size();
  Run(0.5);
  const Level stopped = Measure(quiet);
  EXPECT_LT(stopped.left + stopped.right, 40);
  EXPECT_EQ(machine.soundRam[0x7F001], sent);

  Send(0x10);  // edge hit
  Run(0.05);
  EXPECT_TRUE(machine.chip->slots[8].KYONB);
  EXPECT_TRUE(machine.chip->slots[9].active);
  Run(0.5);
  const size_t afterHit = out.size();
  Send(0x11);  // pickup: four bell notes
  unsigned bellKeys = 0;
  bool wasKeyed = false;
  for (unsigned k = 0; k < 44100 / 4; k++) {
    machine.SoundSample();
    const bool keyed = machine.chip->slots[10].KYONB;
    if (keyed && !wasKeyed) bellKeys++;
    wasKeyed = keyed;
  }
  EXPECT_EQ(bellKeys, 4u);
  EXPECT_GT(Measure(afterHit).left, 100);

  Send(0x01);  // start again
  Run(1.0);
  EXPECT_EQ(machine.soundRam[0x7F001], sent);
  EXPECT_GT(Measure(out.size() - 44100 / 2).left, 600);
}

TEST_F(SoundDriverTest, StateSavedMidNoteAndMidEchoPlaysOnExactly) {
  Run(1.3);
  Send(0x10);
  Run(0.01);
  std::vector<unsigned char> state;
  Archive save{&state, 0, true, true};
  machine.Serialize(save);
  out.clear();
  Run(0.6);
  const auto straight = out;

  Machine other;
  other.Reset(true);
  std::vector<std::pair<int16_t, int16_t>> replay;
  other.chip->sampleSink = [&replay](int16_t l, int16_t r) { replay.emplace_back(l, r); };
  Archive load{&state, 0, false, true};
  other.Serialize(load);
  ASSERT_TRUE(load.ok);
  for (size_t k = 0; k < straight.size(); k++) other.SoundSample();
  EXPECT_EQ(replay, straight);
  EXPECT_GT(Measure(0).left, 600);
}

// The machine's reset passes its cold flag on: a warm reset keeps the 68000's registers and
// reloads its vectors from the sound RAM it keeps; a cold one clears both.
TEST(MachineSoundReset, The68000GetsTheMachinesColdFlag) {
  Machine machine;
  machine.Reset(true);
  machine.soundRam[1] = 0x12;  // SSP 0x00123400
  machine.soundRam[2] = 0x34;
  machine.soundRam[6] = 0x04;  // PC 0x00000400
  machine.m68k.D[3] = 0xCAFE;
  machine.m68k.A[2] = 0x5000;
  machine.Reset(false);
  EXPECT_EQ(machine.m68k.D[3], 0xCAFEu);
  EXPECT_EQ(machine.m68k.A[2], 0x5000u);
  EXPECT_EQ(machine.m68k.A[7], 0x123400u);
  EXPECT_EQ(machine.m68k.PC, 0x400u);
  machine.Reset(true);
  EXPECT_EQ(machine.m68k.D[3], 0u);
  EXPECT_EQ(machine.m68k.A[2], 0u);
  EXPECT_EQ(machine.m68k.PC, 0u);
}

}  // namespace
}  // namespace quorvalin::machine
