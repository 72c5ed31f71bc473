// Chip::Sample against the 32 slot steps it stands for: two chips on copies of one sound RAM get
// the same register writes, one runs Step(0)...Step(31) and the other Sample(), and after every
// sample their save states, sound RAM, outputs, interrupt lines and register reads must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/machine/state.h"
#include "game/sound/chip.h"
#include "game/sound/stages.h"

namespace quorvalin::sound {
namespace {

constexpr unsigned kRam = 0x80000;

// A small deterministic generator, so every run writes the same registers.
struct Random {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

struct Side {
  std::vector<unsigned char> ram;
  std::unique_ptr<Chip> chip;
  std::vector<std::pair<int16_t, int16_t>> out;
  std::vector<uint8_t> levels;
  std::vector<bool> lines;

  explicit Side(const std::vector<unsigned char>& contents) : ram(contents) {
    chip = std::make_unique<Chip>(ram.data());
    chip->sampleSink = [this](int16_t l, int16_t r) { out.emplace_back(l, r); };
    chip->soundCpuInterrupt = [this](uint8_t level) { levels.push_back(level); };
    chip->scuInterrupt = [this](bool on) { lines.push_back(on); };
  }
  std::vector<unsigned char> State() {
    std::vector<unsigned char> bytes;
    Archive archive{&bytes, 0, true, true};
    chip->Serialize(archive);
    return bytes;
  }
};

// How a case sets up and disturbs the chip.
struct Case {
  const char* name;
  unsigned slots;         // slots set up and keyed at the start
  bool modulation;        // MDL, MDXSL and MDYSL left as drawn
  unsigned ringBase;      // RBP; the voices play from 0x00000-0x4FFFF
  bool program;           // a full DSP program with delay-memory reads and writes
  unsigned changesEvery;  // samples between random register writes (0: none)
  unsigned preSteps;      // single slot steps taken before the samples (the DSP out of line)
  unsigned samples;
  unsigned releaseAt = 0;  // when not 0, the sample at which every slot is keyed off fast
  unsigned lfoOffAt = 0;   // when not 0, the sample at which every amplitude LFO stops
  uint32_t saFloor = 0;    // the lowest start address drawn
  uint32_t saSpan = 0;     // how far above it they are drawn (0: up to 0x30000)
  unsigned holdAt = 0;  // when not 0, the sample at which every slot stops with its envelope held
  bool sparse = false;  // three in four of the program's instructions are 0
  unsigned compareEvery = 1;  // samples between comparisons of the two sides
  bool shaped = false;  // each instruction keeps about a quarter of its bits, as real ones do
};

class Pair {
 public:
  Pair(const Case& c, uint32_t seed) : c_(c), random_{seed} {
    std::vector<unsigned char> contents(kRam);
    for (unsigned char& b : contents) b = uint8_t(random_.Next());
    reference_ = std::make_unique<Side>(contents);
    fast_ = std::make_unique<Side>(contents);
  }

  void W(unsigned offset, uint16_t value) {
    reference_->chip->Write(offset, value, true);
    fast_->chip->Write(offset, value, true);
  }

  // Slot n with drawn words; keyed when `key`.
  void Voice(unsigned n, bool key) {
    const unsigned base = n * 0x20;
    const uint32_t sa =
        c_.saFloor + random_.Below(c_.saSpan != 0 ? c_.saSpan : 0x30000 - c_.saFloor);
    W(base + 0x02, uint16_t(sa));
    const uint16_t lsa = uint16_t(random_.Below(0x400));
    W(base + 0x04, lsa);
    W(base + 0x06, uint16_t(lsa + 1 + random_.Below(0x800)));
    W(base + 0x08, uint16_t(random_.Next()));
    W(base + 0x0A, uint16_t(random_.Next()));
    W(base + 0x0C, uint16_t(random_.Next() & 0x3FF));
    uint16_t mod = uint16_t(random_.Next());
    if (!c_.modulation) mod &= 0x4FFF;  // MDL 0 or 4: no modulation
    W(base + 0x0E, mod);
    W(base + 0x10, uint16_t(random_.Next()));
    W(base + 0x12, uint16_t(random_.Next()));
    W(base + 0x14, uint16_t(random_.Next() & 0x7F));
    W(base + 0x16, uint16_t(random_.Next()));
    const uint16_t word0 = uint16_t((random_.Next() & 0x7F0) | ((sa >> 16) & 0xF));
    W(base, uint16_t(word0 | (key ? 0x1800 : 0x1000)));
  }

  void Program() {
    for (unsigned n = 0; n < 64; n++) W(0x700 + 2 * n, uint16_t(random_.Next()));
    for (unsigned n = 0; n < 32; n++) W(0x780 + 2 * n, uint16_t(random_.Next()));
    for (unsigned n = 0; n < 128; n++) {
      uint64_t op = (uint64_t(random_.Next()) << 32) | random_.Next();
      op &= ~(uint64_t(1) << 31);  // through the ring, not the table
      if (c_.sparse && random_.Below(4) != 0) op = 0;
      if (c_.shaped) {
        for (unsigned k = 0; k < 2; k++) op &= (uint64_t(random_.Next()) << 32) | random_.Next();
      }
      for (unsigned k = 0; k < 4; k++) W(0x800 + 8 * n + 2 * k, uint16_t(op >> (48 - 16 * k)));
    }
  }

  // A random write somewhere the music would touch: a slot word, a key execute, the DSP's inputs
  // and work registers, the stack, the master volume, the monitor slot.
  void Disturb() {
    const unsigned kind = random_.Below(8);
    const unsigned n = random_.Below(32);
    if (kind < 3) {
      const unsigned word = random_.Below(12);
      uint16_t value = uint16_t(random_.Next());
      if (word == 7 && !c_.modulation) value &= 0x4FFF;
      if (word == 0) value &= 0x0FFF;  // no key execute here
      W(n * 0x20 + 2 * word, value);
    } else if (kind == 3) {
      W(n * 0x20, uint16_t((fast_->chip->slots[n].regs[0] & 0x7FF) | 0x1000 |
                           (random_.Below(2) ? 0x800 : 0)));
    } else if (kind == 4) {
      Voice(n, true);
    } else if (kind == 5) {
      W(0x600 + 2 * random_.Below(64), uint16_t(random_.Next()));
    } else if (kind == 6) {
      W(0xEC0 + 2 * random_.Below(16), uint16_t(random_.Next()));
      W(0xC00 + 4 * random_.Below(128), uint16_t(random_.Next()));
      W(0x800 + 2 * random_.Below(512), uint16_t(random_.Next() & 0xFF7F));
    } else {
      W(0x408, uint16_t(n << 11));
      W(0x400, uint16_t(random_.Below(16)));
    }
  }

  // Every slot keyed off at the fastest release, playing memory through its envelope, with the
  // fastest LFO at the deepest amplitude setting; the other words stay as drawn.
  void Release() {
    for (unsigned n = 0; n < 32; n++) {
      const Slot& slot = fast_->chip->slots[n];
      W(n * 0x20 + 0x0A, uint16_t((slot.regs[5] & 0x7FFF) | 0x1F));
      W(n * 0x20 + 0x12, uint16_t((slot.regs[9] & 0x03F8) | (31 << 10) | 7));
      W(n * 0x20, uint16_t((slot.regs[0] & 0x07FF & ~0x0180u) | 0x1000));
    }
  }

  // Every slot's envelope held where it ends up: even slots keyed again without a loop, to stop
  // at their end with the level held at 0 in decay 2; odd slots keyed off with no release. Three
  // in four lose their effect send and SBCTL, so that they fall silent.
  void Hold() {
    for (unsigned n = 0; n < 32; n++) {
      const Slot& slot = fast_->chip->slots[n];
      const bool silent = n % 4 != 3;
      W(n * 0x20 + 0x08, 31);                                              // D2R 0, D1R 0, AR 31
      W(n * 0x20 + 0x0A, uint16_t((slot.regs[5] & 0x8000) | (15 << 10)));  // DL 0, RR 0
      if (silent) W(n * 0x20 + 0x16, uint16_t(slot.regs[11] & ~0x00E0u));
      const uint16_t kept = silent ? 0x019F : 0x079F;  // SA, PCM8B, SSCTL (and SBCTL)
      W(n * 0x20, uint16_t((slot.regs[0] & kept) | 0x1000 | (n % 2 == 0 ? 0x800 : 0)));
    }
  }

  void Run() {
    W(0x400, 15);
    W(0x402, uint16_t(c_.ringBase | (3 << 7)));
    W(0x41E, 0x7FF);
    W(0x424, 0x40);
    W(0x418, 0x0280);
    if (c_.program) Program();
    for (unsigned n = 0; n < c_.slots; n++) Voice(n, true);
    unsigned char sector[kCdSectorBytes];
    for (unsigned k = 0; k < kCdSectorBytes; k++) sector[k] = uint8_t(random_.Next());
    for (int k = 0; k < 5; k++) {
      reference_->chip->ReceiveCDDA(sector);
      fast_->chip->ReceiveCDDA(sector);
    }
    for (unsigned i = 0; i < c_.preSteps; i++) {
      reference_->chip->Step(i);
      fast_->chip->Step(i);
    }
    for (unsigned s = 0; s < c_.samples; s++) {
      if (c_.changesEvery != 0 && s % c_.changesEvery == c_.changesEvery - 1) Disturb();
      if (c_.releaseAt != 0 && s == c_.releaseAt) Release();
      if (c_.holdAt != 0 && s == c_.holdAt) Hold();
      if (c_.lfoOffAt != 0 && s == c_.lfoOffAt) {
        for (unsigned n = 0; n < 32; n++) {
          W(n * 0x20 + 0x12, uint16_t(fast_->chip->slots[n].regs[9] & ~7u));
        }
      }
      for (unsigned i = 0; i < 32; i++) reference_->chip->Step(i);
      fast_->chip->Sample();
      if ((s % c_.compareEvery == c_.compareEvery - 1 || s + 1 == c_.samples) && !Same(s)) return;
    }
  }

  bool Same(unsigned s) {
    SCOPED_TRACE(testing::Message() << c_.name << ", sample " << s);
    const std::vector<unsigned char> a = reference_->State();
    const std::vector<unsigned char> b = fast_->State();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(at, a.size()) << "first state byte that differs";
    EXPECT_TRUE(reference_->ram == fast_->ram);
    EXPECT_EQ(reference_->out, fast_->out);
    EXPECT_EQ(reference_->levels, fast_->levels);
    EXPECT_EQ(reference_->lines, fast_->lines);
    for (unsigned offset : {0x408u, 0x600u, 0x63Eu, 0xE80u, 0xE82u, 0xEC0u}) {
      EXPECT_EQ(reference_->chip->Read(offset, true), fast_->chip->Read(offset, true)) << offset;
    }
    return !testing::Test::HasFailure();
  }

  bool Heard() const {
    for (const auto& pair : fast_->out) {
      if (pair.first != 0 || pair.second != 0) return true;
    }
    return false;
  }

 private:
  Case c_;
  Random random_;
  std::unique_ptr<Side> reference_;
  std::unique_ptr<Side> fast_;
};

TEST(ChipSample, MatchesTheThirtyTwoSteps) {
  const Case cases[] = {
      // name                  slots  mod    ring  prog   every  pre  samples
      {"silent", 0, false, 0x30, false, 0, 0, 300},
      {"silent with program", 0, false, 0x30, true, 0, 0, 300},
      {"one voice", 1, false, 0x30, false, 0, 0, 3000},
      {"all voices", 32, false, 0x30, false, 0, 0, 1500},
      {"all voices and DSP", 32, false, 0x30, true, 0, 0, 1500},
      {"voices keyed and changed", 12, false, 0x30, true, 7, 0, 4000},
      {"DSP ring over the voices", 32, false, 0x00, true, 11, 0, 1500},
      {"modulation", 32, true, 0x30, true, 9, 0, 1500},
      {"modulation without the DSP", 32, true, 0x30, false, 9, 0, 1500},
      {"modulation clear of the DSP", 32, true, 0x30, true, 9, 0, 1500, 0, 0, 0x20000},
      // Modulation reaches below the start addresses into the ring the DSP writes.
      {"modulation into the DSP ring", 32, true, 0x00, true, 0, 0, 1500, 0, 0, 0x20000, 0x400},
      {"DSP out of line", 20, false, 0x30, true, 13, 5, 800},
      {"voices released to rest", 32, false, 0x30, false, 0, 0, 3000, 400, 1500},
      {"released with the DSP", 32, false, 0x30, true, 0, 0, 1500, 300, 600},
      // Slots that stop with their envelopes held short of the floor, some with SBCTL's value.
      {"stopped with envelopes held", 32, false, 0x30, true, 0, 0, 3000, 0, 1200, 0, 0, 300},
      {"held, then changed", 24, false, 0x30, false, 17, 0, 3000, 0, 0, 0, 0, 200},
      // Runs of zero instructions between working ones.
      {"sparse program", 16, false, 0x30, true, 23, 0, 1500, 0, 0, 0, 0, 0, true},
      {"sparse program out of line", 16, false, 0x30, true, 23, 3, 800, 0, 0, 0, 0, 0, true},
      // Slots at rest for long stretches between looks at the state.
      {"seen now and then", 6, false, 0x30, true, 301, 0, 6000, 0, 0, 0, 0, 0, true, 97},
      {"held, seen now and then", 32, false, 0x30, false, 0, 0, 4000, 0, 0, 0, 0, 250, false, 333},
      {"held, seen seldom", 32, false, 0x30, true, 0, 0, 9000, 0, 0, 0, 0, 100, false, 1999},
      // Instructions that use only some of their parts: no shifted value, no stores, no memory.
      {"shaped program", 16, false, 0x30, true, 19, 0, 1500, 0, 0, 0, 0, 0, false, 1, true},
      {"shaped sparse program", 16, false, 0x30, true, 0, 0, 1500, 0, 0, 0, 0, 0, true, 1, true},
      {"shaped program out of line", 16, false, 0x30, true, 29, 7, 800, 0, 0, 0, 0, 0, false, 1,
       true},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 77u, 2026u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      Pair pair(c, seed);
      pair.Run();
      if (testing::Test::HasFailure()) return;
      if (c.slots >= 12) {
        EXPECT_TRUE(pair.Heard());
      }
    }
  }
}

// The noise a sample leaves, from its table, is the noise of 32 single steps, from every state.
TEST(ChipSample, NoiseJumpMatchesThirtyTwoSteps) {
  for (uint32_t noise = 0; noise < 0x20000; noise++) {
    uint32_t stepped = noise;
    for (unsigned k = 0; k < 32; k++) stepped = stages::NextNoise(stepped);
    if (stages::NoiseAfter32(noise) != stepped) {
      ADD_FAILURE() << "noise " << noise;
      return;
    }
  }
}

// The 32 noise values a sample's steps read, from every state.
TEST(ChipSample, NoiseRunMatchesSingleSteps) {
  for (uint32_t noise = 0; noise < 0x20000; noise++) {
    const stages::NoiseRun at{stages::NoiseBits(noise)};
    uint32_t stepped = noise;
    for (unsigned k = 0; k < 32; k++) {
      stepped = stages::NextNoise(stepped);
      if (at[k] != stepped) {
        ADD_FAILURE() << "noise " << noise << ", step " << k;
        return;
      }
    }
  }
}

// A state saved from the whole-sample path and loaded into a fresh chip carries on exactly as
// the chip it came from, mid-note and with the DSP running.
TEST(ChipSample, StateSavedMidNoteCarriesOn) {
  std::vector<unsigned char> contents(kRam);
  for (unsigned k = 0; k < kRam; k++) contents[k] = uint8_t(k * 131 + (k >> 9));
  Side a(contents);
  const auto w = [&a](unsigned offset, uint16_t value) { a.chip->Write(offset, value, true); };
  w(0x400, 15);
  w(0x402, 0x30 | (3 << 7));  // the ring at 0x60000, clear of the voices
  for (unsigned n = 0; n < 16; n++) {
    const unsigned base = n * 0x20;
    w(base + 0x02, uint16_t(n * 0x1000));
    w(base + 0x04, 16);
    w(base + 0x06, 900);
    w(base + 0x08, (6 << 11) | (7 << 6) | 20);
    w(base + 0x0A, (3 << 10) | (10 << 5) | 14);
    w(base + 0x10, uint16_t(((n % 4) << 11) | (n * 53)));
    w(base + 0x12, uint16_t((18 << 10) | (1 << 8) | (2 << 5) | (3 << 3) | 3));
    w(base + 0x14, uint16_t(((n & 15) << 3) | 4));
    w(base + 0x16, uint16_t((6 << 13) | (n << 8) | (3 << 5) | n));
    w(base, 0x1860);
  }
  for (unsigned s = 0; s < 700; s++) a.chip->Sample();
  const std::vector<unsigned char> saved = a.State();
  const std::vector<unsigned char> ramThen = a.ram;

  Side b(ramThen);
  std::vector<unsigned char> bytes = saved;
  Archive load{&bytes, 0, false, true};
  b.chip->Serialize(load);
  ASSERT_TRUE(load.ok);
  a.out.clear();
  for (unsigned s = 0; s < 2000; s++) {
    a.chip->Sample();
    b.chip->Sample();
  }
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.State(), b.State());
  EXPECT_TRUE(a.ram == b.ram);
  bool heard = false;
  for (const auto& pair : a.out) heard = heard || pair.first != 0;
  EXPECT_TRUE(heard);
}

}  // namespace
}  // namespace quorvalin::sound
