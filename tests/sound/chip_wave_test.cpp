// The slot pipeline's waveforms, read from the finished samples: LFOs on pitch and amplitude,
// noise, modulation through the sound stack, the loop modes, interpolation, SDIR and STWINH,
// and a tone whose pitch and level are measured from its samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/sound/chip.h"
#include "tests/sound/chip_fixture.h"

namespace quorvalin::sound {
namespace {

class ChipWaveTest : public ChipTest {
 protected:
  // The noise generator's value after n advances from reset (it advances once per slot step).
  static uint32_t NoiseAfter(unsigned n) {
    uint32_t v = 1;
    for (unsigned k = 0; k < n; k++) v = (v >> 1) | (((v ^ (v >> 5)) & 1) << 16);
    return v;
  }
  void Ramp(unsigned at, int first, int step, unsigned count) {
    for (unsigned k = 0; k < count; k++) PutWord(at + 2 * k, uint16_t(first + step * int(k)));
  }
  std::vector<int> Left() const {
    std::vector<int> v;
    for (const auto& pair : out) v.push_back(pair.first);
    return v;
  }
};

// The pitch LFO moves the phase increment by ((wave >> (7 - PLFOS)) * (multiplier >> 4)) >> 6.
// With LFOF 31 the LFO steps once per sample; a ramp sample shows the address reached.
TEST_F(ChipWaveTest, PitchLfoBendsTheAddressStep) {
  struct Case {
    unsigned waveform;  // PLFOWS
    unsigned depth;     // PLFOS
    unsigned fns;
  };
  const Case cases[] = {{0, 7, 0}, {1, 7, 0}, {2, 7, 0}, {1, 5, 0x200}, {2, 6, 0x7FF}};
  const auto wave = [](unsigned form, unsigned p) {
    switch (form) {
      case 0:
        return int(int8_t(p & 0xFE));
      case 1:
        return p < 128 ? 126 : -128;
      default: {
        const int x = int((p + 64) & 255);
        return x < 128 ? 2 * x - 128 : 382 - 2 * x;
      }
    }
  };
  Ramp(0x10000, 0, 4, 0x2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "waveform " << c.waveform << " depth " << c.depth);
    chip->Reset();
    out.clear();
    chip->interpolate = false;
    SetUpVoice(0, 0x10000, 0, 0xFFFF, 0);
    W(0x10, uint16_t(c.fns));
    W(0x12, uint16_t((31 << 10) | (c.waveform << 8) | (c.depth << 5)));
    W(0x0C, 0x100);  // SDIR: the sample value itself
    KeyOn(0);
    RunSamples(600);
    const int multiplier = int(c.fns ^ 0x400);
    uint64_t phase = 0;
    for (unsigned n = 0; n + 1 < out.size(); n++) {
      const unsigned address = unsigned(phase >> 14);
      ASSERT_EQ(out[n + 1].first, int(4 * address)) << "sample " << n;
      const int offset = ((wave(c.waveform, n & 255) >> (7 - c.depth)) * (multiplier >> 4)) >> 6;
      phase += uint64_t(((multiplier + offset) << 8) >> 4);
    }
  }
}

// The amplitude LFO adds its wave to the total level of every sample; LFORE holds it at 0.
TEST_F(ChipWaveTest, AmplitudeLfoAttenuatesByItsWave) {
  struct Case {
    unsigned waveform;  // ALFOWS
    unsigned depth;     // ALFOS
    bool reset;         // LFORE
  };
  const Case cases[] = {{0, 7, false}, {1, 7, false}, {2, 6, false},
                        {3, 7, false}, {0, 4, false}, {0, 7, true}};
  for (unsigned k = 0; k < 16; k++) PutWord(0x3000 + 2 * k, 0x4000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "waveform " << c.waveform << " depth " << c.depth);
    chip->Reset();
    out.clear();
    SetUpVoice(3, 0x3000, 0, 15, 1);
    W(3 * 0x20 + 0x12, uint16_t((c.reset << 15) | (31 << 10) | (c.waveform << 3) | c.depth));
    KeyOn(3);
    RunSamples(300);
    const unsigned s = 7 - c.depth;
    for (unsigned n = 0; n + 1 < out.size(); n++) {
      // The envelope stage of sample n sees the LFO after its step of that sample.
      const unsigned p = c.reset ? 0 : (n + 1) & 255;
      unsigned lfo = 0;
      switch (c.waveform) {
        case 0:
          lfo = (p & 0xFE) >> s;
          break;
        case 1:
          lfo = p >= 128 ? 0xFEu >> s : 0;
          break;
        case 2:
          lfo = (2 * (p < 128 ? p : 255 - p)) >> s;
          break;
        default:
          lfo = (NoiseAfter(32 * n + 3 + 4) & 0xFE) >> s;
          break;
      }
      const int expected = (0x4000 * int(127 - (lfo & 63))) >> (7 + lfo / 64);
      ASSERT_EQ(out[n + 1].first, expected) << "sample " << n;
    }
  }
}

// SSCTL 1 plays the noise generator's low byte as the high byte of each sample, keyed or not.
TEST_F(ChipWaveTest, NoiseSourcePlaysTheGenerator) {
  W(4 * 0x20 + 0x0A, 0x8000);  // envelope bypass
  W(4 * 0x20 + 0x0C, 0x100);   // SDIR
  W(4 * 0x20 + 0x16, 0xE000);  // direct, centre
  W(4 * 0x20, 0x0080);         // SSCTL 1, not keyed
  W(0x400, 15);
  RunSamples(200);
  for (unsigned n = 0; n + 1 < out.size(); n++) {
    // Slot 4 fetches at slot step 6, after that step's advance of the generator.
    const int expected = int16_t((NoiseAfter(32 * n + 7) & 0xFF) << 8);
    ASSERT_EQ(out[n + 1].first, expected) << "sample " << n;
  }
  // SSCTL 2 plays the sample XOR as a constant.
  out.clear();
  W(4 * 0x20, 0x0100 | 0x0200);  // SSCTL 2, SBCTL 1: 0x7FFF
  RunSamples(3);
  EXPECT_EQ(out[2].first, 0x7FFF);
}

// Slot 1 reads slot 0's output of the previous sample from the stack (MDXSL = MDYSL = 31) and
// plays its ramp from the modulated position: with a ramp of 64 per sample the interpolated
// output is exactly twice the modulation offset. STWINH keeps slot 0 out of the stack.
TEST_F(ChipWaveTest, StackModulationMovesTheReadPosition) {
  struct Case {
    int source;
    unsigned level;  // MDL
    bool inhibit;    // slot 0's STWINH
    int expected;
  };
  const Case cases[] = {
      {100, 11, false, 400},    // offset ((2 * 100) << 5) >> 5 = 200
      {-100, 11, false, -400},  // -200
      {100, 12, false, 800},    // 400
      {1000, 8, false, 500},    // (2000 << 5) >> 8 = 250
      {100, 4, false, 0},       // MDL 4 and below: no modulation
      {100, 11, true, 0},       // nothing written to the stack
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " MDL " << c.level);
    chip->Reset();
    out.clear();
    for (unsigned k = 0; k < 4; k++) PutWord(0x1000 + 2 * k, uint16_t(c.source));
    Ramp(0x2000 - 128, -64 * 64, 64, 129);  // ramp[j] = 64 j around 0x2000
    SetUpVoice(0, 0x1000, 0, 3, 1);
    W(0x0C, uint16_t(0x100 | (c.inhibit ? 0x200 : 0)));
    W(0x16, 0);  // slot 0 is heard only through the stack
    KeyOn(0);
    SetUpVoice(1, 0x2000, 0, 0xFFFF, 1);
    W(0x20 + 0x0C, 0x100);
    W(0x20 + 0x10, 0x400);  // no phase increment: the position is the modulation alone
    W(0x20 + 0x0E, uint16_t((c.level << 12) | (31 << 6) | 31));
    KeyOn(1);
    RunSamples(8);
    for (unsigned n = 4; n < out.size(); n++) EXPECT_EQ(out[n].first, c.expected) << n;
  }
}

// The loop modes walk the sample as set: reverse (2) plays back from the loop end after the loop
// start is passed, alternating (3) turns at both ends.
TEST_F(ChipWaveTest, ReverseAndAlternatingLoops) {
  struct Case {
    unsigned lpctl;
    std::vector<int> indices;
  };
  const Case cases[] = {
      {2, {0, 1, 4, 3, 2, 4, 3, 2, 4, 3, 2}},
      {3, {0, 1, 2, 3, 4, 4, 3, 2, 2, 3, 4, 4, 3, 2}},
  };
  for (unsigned k = 0; k < 8; k++) PutWord(0x2000 + 2 * k, uint16_t(100 * (k + 1)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lpctl);
    chip->Reset();
    out.clear();
    chip->interpolate = false;
    SetUpVoice(0, 0x2000, 2, 5, c.lpctl);
    W(0x0C, 0x100);
    KeyOn(0);
    RunSamples(unsigned(c.indices.size()) + 1);
    for (size_t k = 0; k < c.indices.size(); k++) {
      EXPECT_EQ(out[k + 1].first, 100 * (c.indices[k] + 1)) << "sample " << k;
    }
  }
}

// At half pitch every other sample lies half-way between two neighbours; without
// interpolation the slot repeats each sample.
TEST_F(ChipWaveTest, InterpolationBlendsNeighbours) {
  for (unsigned k = 0; k < 8; k++) PutWord(0x2000 + 2 * k, uint16_t(1000 * (k + 1)));
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    chip->Reset();
    out.clear();
    chip->interpolate = on;
    SetUpVoice(0, 0x2000, 0, 0xFFFF, 0);
    W(0x0C, 0x100);
    W(0x10, 0xF << 11);  // OCT -1
    KeyOn(0);
    RunSamples(8);
    const std::vector<int> blended = {1000, 1500, 2000, 2500, 3000, 3500, 4000};
    const std::vector<int> held = {1000, 1000, 2000, 2000, 3000, 3000, 4000};
    const std::vector<int> all = Left();
    const std::vector<int> got(all.begin() + 1, all.end());
    EXPECT_EQ(got, on ? blended : held);
  }
}

// SDIR passes the sample at any total level; without it TL attenuates.
TEST_F(ChipWaveTest, SdirBypassesTheLevel) {
  for (unsigned k = 0; k < 4; k++) PutWord(0x2000 + 2 * k, 0x2000);
  struct Case {
    uint16_t word6;
    int expected;
  };
  const Case cases[] = {{0x1FF, 0x2000}, {0x0FF, 0}, {0x040, (0x2000 * 127) >> 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word6);
    chip->Reset();
    out.clear();
    SetUpVoice(0, 0x2000, 0, 3, 1);
    W(0x0C, c.word6);
    KeyOn(0);
    RunSamples(4);
    EXPECT_EQ(out[3].first, c.expected);
  }
}

// A sine of 128 samples per cycle played at a chosen pitch, total level and master volume: the
// frequency comes from the rising zero crossings of a second of output, the level from its RMS.
TEST_F(ChipWaveTest, ToneHasTheSetPitchAndLevel) {
  struct Case {
    unsigned oct;
    unsigned fns;
    unsigned tl;
    unsigned mvol;
    double hz;        // 44100 / 128 * 2^oct * (1 + fns / 1024)
    double decibels;  // TL 0.375 dB per step, MVOL 3 dB per step below 15
  };
  const Case cases[] = {
      {0, 284, 0, 15, 440.09, 0.0},
      {0xF, 284, 16, 15, 220.05, -6.0},
      {1, 0, 32, 13, 689.06, -18.0},
  };
  const double kPi = 3.14159265358979323846;
  for (unsigned k = 0; k < 128; k++) {
    PutWord(0x8000 + 2 * k, uint16_t(int16_t(std::lround(16000 * std::sin(2 * kPi * k / 128)))));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    chip->Reset();
    out.clear();
    SetUpVoice(5, 0x8000, 0, 128, 1);
    W(5 * 0x20 + 0x0C, uint16_t(c.tl));
    W(5 * 0x20 + 0x10, uint16_t((c.oct << 11) | c.fns));
    W(0x400, uint16_t(c.mvol));
    KeyOn(5);
    RunSamples(44100 + 100);
    std::vector<double> v;
    for (size_t n = 100; n < out.size(); n++) v.push_back(out[n].first);
    double first = -1, last = -1;
    unsigned crossings = 0;
    double sum = 0;
    for (size_t n = 1; n < v.size(); n++) {
      sum += v[n] * v[n];
      if (v[n - 1] < 0 && v[n] >= 0) {
        const double at = double(n - 1) + v[n - 1] / (v[n - 1] - v[n]);
        if (first < 0) first = at;
        last = at;
        crossings++;
      }
    }
    ASSERT_GT(crossings, 10u);
    const double hz = 44100.0 * (crossings - 1) / (last - first);
    EXPECT_NEAR(hz, c.hz, 0.2);
    const double rms = std::sqrt(sum / double(v.size() - 1));
    const double expected = 16000 / std::sqrt(2.0) * std::pow(10.0, c.decibels / 20);
    EXPECT_NEAR(rms / expected, 1.0, 0.03);
    // Left and right alike at the centre.
    EXPECT_EQ(out[500].first, out[500].second);
  }
}

}  // namespace
}  // namespace quorvalin::sound
