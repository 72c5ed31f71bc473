// The effect DSP running small programs written through the chip's registers: MIXS to EFREG,
// a delay line through the sound RAM, the float format, ring addressing, the MIXS banks and
// MDEC_CT, and a save and load in the middle of an echo.
#include "game/sound/dsp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/machine/state.h"
#include "game/sound/chip.h"
#include "game/sound/util.h"
#include "tests/sound/chip_fixture.h"

namespace quorvalin::sound {
namespace {

// One instruction, field by field.
struct Op {
  unsigned tra = 0, twa = 0, ira = 0, iwa = 0, ewa = 0, masa = 0, cra = 0, ysel = 0;
  bool twt = false, xsel = false, iwt = false, table = false, mwt = false, mrd = false;
  bool ewt = false, adrl = false, frcl = false, shft0 = false, shft1 = false, yrl = false;
  bool negb = false, zero = false, bsel = false, nofl = false, adreb = false, nxadr = false;

  uint64_t Word() const {
    const auto b = [](bool v, unsigned at) { return uint64_t(v) << at; };
    return (uint64_t(tra & 127) << 56) | b(twt, 55) | (uint64_t(twa & 127) << 48) | b(xsel, 47) |
           (uint64_t(ysel & 3) << 45) | (uint64_t(ira & 63) << 38) | b(iwt, 37) |
           (uint64_t(iwa & 31) << 32) | b(table, 31) | b(mwt, 30) | b(mrd, 29) | b(ewt, 28) |
           (uint64_t(ewa & 15) << 24) | b(adrl, 23) | b(frcl, 22) | b(shft1, 21) | b(shft0, 20) |
           b(yrl, 19) | b(negb, 18) | b(zero, 17) | b(bsel, 16) | (uint64_t(cra & 63) << 9) |
           b(nofl, 8) | (uint64_t(masa & 31) << 2) | b(adreb, 1) | b(nxadr, 0);
  }
};

class DspTest : public ChipTest {
 protected:
  void Program(const std::vector<Op>& ops) {
    for (size_t n = 0; n < ops.size(); n++) {
      const uint64_t w = ops[n].Word();
      for (unsigned k = 0; k < 4; k++)
        W(unsigned(0x800 + 8 * n + 2 * k), uint16_t(w >> (48 - 16 * k)));
    }
  }
  void Coef(unsigned n, int value) { W(0x700 + 2 * n, uint16_t(value << 3)); }
  void Madrs(unsigned n, uint16_t value) { W(0x780 + 2 * n, value); }
  void Temp(unsigned n, int32_t value) {
    W(0xC00 + 4 * n, uint16_t(value & 0xFF));
    W(0xC02 + 4 * n, uint16_t(uint32_t(value) >> 8));
  }
  int32_t Mems(unsigned n) {
    return SignExtend(uint32_t(R(0xE00 + 4 * n) & 0xFF) | (uint32_t(R(0xE02 + 4 * n)) << 8), 24);
  }
  void Ring(unsigned rbp, unsigned rbl) { W(0x402, uint16_t((rbl << 7) | rbp)); }

  // Slot 0 plays a ramp (value 16 (k + 1) at sample k) into MIXS 0 only, and returns EFREG 0
  // to both sides at full level.
  void RampIntoMixs() {
    for (unsigned k = 0; k < 0x1000; k++) PutWord(0x20000 + 2 * k, uint16_t(16 * (k + 1)));
    SetUpVoice(0, 0x20000, 0, 0xFFFF, 0);
    W(0x0C, 0x100);     // SDIR
    W(0x14, 7);         // IMXL 7, ISEL 0
    W(0x16, (7 << 5));  // no direct send; EFREG 0 at EFSDL 7, centre
    KeyOn(0);
  }
  static int RampAt(int k) { return k < 0 ? 0 : 16 * (k + 1); }
  // From reset, exactly one run of the program: the DSP's first sample starts six slot steps
  // into the chip's first.
  void OneProgramRun() {
    for (unsigned i = 0; i < 32; i++) chip->Step(i);
    for (unsigned i = 0; i < 6; i++) chip->Step(i);
  }

  // ACC = MIXS 0 / 2, then EFREG 0 = ACC shifted left once: the slot sum unchanged.
  static std::vector<Op> PassThrough() {
    Op in;
    in.ira = 32;
    in.xsel = true;
    in.ysel = 1;  // COEF 0 = 0.5
    in.zero = true;
    Op out;
    out.shft0 = true;
    out.ewt = true;
    return {in, out};
  }
};

TEST_F(DspTest, MixsReachesEfregUnchanged) {
  Coef(0, 0x800);
  Program(PassThrough());
  RampIntoMixs();
  RunSamples(40);
  // The slot's sum of sample k is read in the DSP's next sample and heard one sample later.
  for (int n = 2; n < 40; n++) EXPECT_EQ(out[size_t(n)].first, RampAt(n - 2)) << n;
  EXPECT_EQ(out[20].first, out[20].second);
}

// The CD inputs reach the program as signed samples: EXTS << 8, sign and all.
int16_t g_cdRight = 0;
bool FixedCd(int16_t& left, int16_t& right) {
  left = 0;
  right = g_cdRight;
  return true;
}

TEST_F(DspTest, CdInputsReachTheProgramSigned) {
  const int16_t cases[] = {0x1234, -256, -32768};
  Op in;  // ACC = EXTS 1 / 2, then EFREG 2 = ACC << 1
  in.ira = 49;
  in.xsel = true;
  in.ysel = 1;
  in.zero = true;
  Op out;
  out.shft0 = true;
  out.ewt = true;
  out.ewa = 2;
  chip->cdSource = &FixedCd;
  for (const int16_t right : cases) {
    SCOPED_TRACE(right);
    chip->Reset();
    g_cdRight = right;
    Coef(0, 0x800);
    Program({in, out});
    RunSamples(3);
    EXPECT_EQ(int16_t(R(0xEC4)), right);
  }
}

// The slot sum is written to the ring at offset 0 and read back from offset D: D samples
// later it comes out of EFREG 0. Once in 16-bit words as they are, once in the float format.
TEST_F(DspTest, DelayLineThroughSoundRam) {
  constexpr unsigned kDelay = 100;
  for (const bool nofl : {true, false}) {
    SCOPED_TRACE(nofl);
    chip->Reset();
    out.clear();
    std::vector<Op> ops;
    Op in;  // 0: ACC = MIXS 0 / 2
    in.ira = 32;
    in.xsel = true;
    in.ysel = 1;
    in.zero = true;
    ops.push_back(in);
    Op write;  // 1: the sum to the ring at MADRS 0
    write.shft0 = true;
    write.mwt = true;
    write.nofl = nofl;
    write.masa = 0;
    ops.push_back(write);
    Op read;  // 2: read MADRS 1
    read.mrd = true;
    read.nofl = nofl;
    read.masa = 1;
    ops.push_back(read);
    ops.push_back(Op{});  // 3: the read lands
    Op keep;              // 4: into MEMS 0
    keep.iwt = true;
    ops.push_back(keep);
    Op back = in;  // 5: ACC = MEMS 0 / 2
    back.ira = 0;
    ops.push_back(back);
    Op efreg;  // 6: EFREG 0
    efreg.shft0 = true;
    efreg.ewt = true;
    ops.push_back(efreg);
    Coef(0, 0x800);
    Madrs(0, 0);
    Madrs(1, kDelay);
    Ring(0x20, 0);  // words 0x20000-0x21FFF: bytes 0x40000-0x43FFF
    Program(ops);
    RampIntoMixs();
    // A float word 0 reads as 0x400000: the ring starts out holding the float form of 0.
    if (!nofl) {
      for (unsigned at = 0x40000; at < 0x44000; at += 2) PutWord(at, EncodeFloat(0));
    }
    RunSamples(kDelay + 60);
    // EFREG is written at step 6, after slot 0 has taken it in this sample: one sample more
    // than the pass-through.
    for (unsigned n = 0; n < out.size(); n++) {
      EXPECT_EQ(out[n].first, RampAt(int(n) - 3 - int(kDelay))) << n;
    }
    // The ring holds the sums, one word per sample, going down from its top (which holds the
    // empty sum before the first sample).
    const unsigned top = 0x40000 + 2 * 0x1FFF;
    for (int k = 1; k < 8; k++) {
      const int32_t sum = RampAt(k - 1) << 8;  // 24 bits
      EXPECT_EQ(WordAt(top - 2 * unsigned(k)), nofl ? uint16_t(sum >> 8) : EncodeFloat(sum));
    }
  }
}

// Every exponent of the float format, both signs: a TEMP value goes to the ring as a float word
// and comes back through MEMS. Values with 12 significant bits come back exactly.
TEST_F(DspTest, FloatFormatOverEveryExponent) {
  std::vector<Op> ops(6);
  ops[0].tra = 0;  // ACC = TEMP 0
  ops[1].mwt = true;
  ops[1].table = true;
  ops[3].mrd = true;
  ops[3].table = true;
  ops[5].iwt = true;
  for (unsigned e = 0; e <= 12; e++) {
    for (const int sign : {1, -1}) {
      const int32_t magnitude =
          e < 12 ? int32_t((1u << (22 - e)) | (0x555u << (11 - e))) : int32_t(0x555);
      const int32_t value = sign * magnitude;
      SCOPED_TRACE(testing::Message() << "exponent " << e << " value " << value);
      chip->Reset();
      std::fill(ram.begin(), ram.end(), 0);
      Program(ops);
      Temp(0, value);
      chip->dsp.MDEC_CT = 1;  // 0 while the program runs
      OneProgramRun();
      const uint16_t word = WordAt(0);
      EXPECT_EQ((word >> 11) & 15, e);
      EXPECT_EQ((word >> 15) != 0, sign < 0);
      EXPECT_EQ(Mems(0), value);
      EXPECT_EQ(DecodeFloat(word), uint32_t(value) & 0xFFFFFF);
    }
  }
  // The word 0 reads as 0x400000 in the float format and 0 without it.
  EXPECT_EQ(DecodeFloat(0), 0x400000);
  EXPECT_EQ(DecodeFloat(EncodeFloat(0)), 0);
}

// Where a write at offset A lands for each ring length: ((A + MDEC_CT) AND the ring mask) plus
// the ring base, or A plus the base with TABLE; outside the sound RAM it is dropped.
TEST_F(DspTest, RingAddressingWithEachLength) {
  struct Case {
    unsigned rbl, rbp;
    uint16_t offset;
    uint16_t counter;  // MDEC_CT during the sample
    bool table;
    int word;  // word address written, -1 for none
  };
  const Case cases[] = {
      {0, 1, 0x2001, 0, false, 0x1001},      {1, 1, 0x2001, 0, false, 0x3001},
      {1, 1, 0x4001, 0, false, 0x1001},      {2, 2, 0x9000, 0, false, 0x3000},
      {3, 0, 0x0002, 0xFFFF, false, 0x0001}, {3, 0x3F, 0xFFFF, 1, false, 0x3F000},
      {0, 1, 0x1FFF, 2, false, 0x1001},      {0, 1, 0x2001, 0, true, 0x3001},
      {0, 0x40, 0x0000, 0, false, -1},
  };
  std::vector<Op> ops(3);
  ops[0].tra = 0;  // ACC = TEMP 0
  ops[1].mwt = true;
  ops[1].nofl = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "RBL " << c.rbl << " offset " << c.offset);
    chip->Reset();
    std::fill(ram.begin(), ram.end(), 0);
    ops[1].table = c.table;
    Program(ops);
    Madrs(0, c.offset);
    Ring(c.rbp, c.rbl);
    Temp(c.counter & 127, 0x5A5A00);              // TEMP is addressed through MDEC_CT too
    chip->dsp.MDEC_CT = uint16_t(c.counter + 1);  // one less at the first program step
    OneProgramRun();
    int found = -1;
    for (unsigned at = 0; at < kRamSize; at += 2) {
      if (WordAt(at) == 0x5A5A) {
        EXPECT_EQ(found, -1) << "a second write";
        found = int(at / 2);
      }
    }
    EXPECT_EQ(found, c.word);
  }
}

// The slots write one MIXS bank while the DSP and the register window see the other, which holds
// the previous sample's sums; MDEC_CT falls by one every sample, so TEMP is a ring too: TRA 1
// reads what TWA 0 wrote one sample before.
TEST_F(DspTest, BanksFlipAndTheCounterFalls) {
  RampIntoMixs();
  W(0x14, (3 << 3) | 7);  // ISEL 3
  std::vector<Op> ops(3);
  ops[0].ira = 35;  // MIXS 3
  ops[0].xsel = true;
  ops[0].ysel = 1;
  ops[0].zero = true;
  ops[1].shft0 = true;  // TEMP 0 = the sum
  ops[1].twt = true;
  ops[1].twa = 0;
  ops[1].tra = 1;  // ACC = TEMP 1: the sum written a sample earlier
  ops[2].shft0 = false;
  ops[2].ewt = true;  // EFREG 0
  Coef(0, 0x800);
  Program(ops);
  std::vector<unsigned> counters;
  std::vector<int> window;
  for (unsigned n = 0; n < 12; n++) {
    RunSamples(1);
    counters.push_back(chip->dsp.MDEC_CT);
    window.push_back(int(R(0xE80 + 3 * 4 + 2) << 4 | (R(0xE80 + 3 * 4) & 15)));
  }
  for (unsigned n = 1; n < counters.size(); n++)
    EXPECT_EQ(counters[n], (counters[n - 1] - 1) & 0xFFFF);
  // After sample n the window shows the sum the slot made in sample n - 1 (slot outputs << 4).
  for (unsigned n = 2; n < window.size(); n++) EXPECT_EQ(window[n], RampAt(int(n) - 1) << 4) << n;
  // Through TEMP the sum arrives one sample later than the plain pass-through.
  for (unsigned n = 4; n < out.size(); n++) EXPECT_EQ(out[n].first, RampAt(int(n) - 3)) << n;
}

// An echo with feedback over a note that is still sounding: a state saved in the middle plays on
// exactly like the run that was never interrupted.
// Passing over zero instructions never holds back a delay-memory write: an instruction that
// both reads and writes, then zeros, then another instruction, writes at the same step as the
// plain step-by-step run, for gaps of several lengths.
TEST(DspSkip, ZeroInstructionsDoNotDelayAPendingWrite) {
  for (unsigned gap : {1u, 2u, 3u, 8u, 60u}) {
    std::vector<unsigned char> ramA(0x80000, 0), ramB(0x80000, 0), ramC(0x80000, 0);
    Dsp a, b, c;  // step by step, Run, RunSteps
    a.soundRam = ramA.data();
    b.soundRam = ramB.data();
    c.soundRam = ramC.data();
    for (Dsp* d : {&a, &b, &c}) {
      d->Reset();
      Op both;
      both.mrd = true;
      both.mwt = true;
      both.nofl = true;
      d->MPRO[0] = both.Word();
      Op after;
      after.frcl = true;
      d->MPRO[1 + gap] = after.Word();
      d->UpdateProgramLength(0);
      d->UpdateProgramLength(1 + gap);
      d->MADRS[0] = 0x100;
      d->ACC = 0x123456;
      d->step = 0;
    }
    for (unsigned n = 0; n < 256; n++) {
      a.Step();
      b.Run();
      c.RunSteps(1, nullptr);
      ASSERT_EQ(ramA, ramB) << "gap " << gap << ", step " << n;
      ASSERT_EQ(ramA, ramC) << "gap " << gap << ", step " << n;
      ASSERT_EQ(a.step, b.step);
      ASSERT_EQ(a.writePending, b.writePending) << "gap " << gap << ", step " << n;
      ASSERT_EQ(a.writePending, c.writePending) << "gap " << gap << ", step " << n;
    }
    EXPECT_NE(ramA[0x200] | ramA[0x201], 0) << "gap " << gap << ": the write landed";
  }
}

TEST_F(DspTest, SaveAndLoadMidNoteAndMidEcho) {
  for (unsigned k = 0; k < 64; k++)
    PutWord(0x30000 + 2 * k, uint16_t(int16_t((k < 32 ? k : 63 - k) * 700 - 11000)));
  SetUpVoice(0, 0x30000, 0, 64, 1);
  W(0x08, (2 << 11) | (8 << 6) | 20);  // a decaying pluck
  W(0x0A, (0xF << 10) | (10 << 5) | 12);
  W(0x10, (0xF << 11) | 0x100);
  W(0x12, (24 << 10) | (2 << 8) | (2 << 5));  // vibrato
  W(0x14, 6);
  W(0x16, 0xC000 | (6 << 5) | 0x18);
  KeyOn(0);
  std::vector<Op> ops(8);
  ops[0].mrd = true;  // read the delayed sum
  ops[0].masa = 1;
  ops[2].iwt = true;  // MEMS 0
  ops[3].ira = 0;     // ACC = delayed * feedback
  ops[3].xsel = true;
  ops[3].ysel = 1;
  ops[3].cra = 1;
  ops[3].zero = true;
  ops[4].ira = 32;  // + input / 2
  ops[4].xsel = true;
  ops[4].ysel = 1;
  ops[4].cra = 0;
  ops[4].bsel = true;
  ops[5].mwt = true;  // into the ring
  ops[5].masa = 0;
  ops[5].ewt = true;  // and out
  Coef(0, 0x800);
  Coef(1, 0xB00);
  Madrs(0, 0);
  Madrs(1, 2000);
  Ring(0x28, 1);
  Program(ops);
  RunSamples(4100);

  std::vector<unsigned char> state;
  Archive save{&state, 0, true, true};
  chip->Serialize(save);
  const std::vector<unsigned char> ramThen = ram;
  out.clear();
  RunSamples(3000);
  const auto straight = out;

  ram = ramThen;
  Archive load{&state, 0, false, true};
  chip->Serialize(load);
  ASSERT_TRUE(load.ok);
  out.clear();
  RunSamples(3000);
  EXPECT_EQ(out, straight);
  bool loud = false;
  for (const auto& pair : straight) loud = loud || pair.first > 300 || pair.first < -300;
  EXPECT_TRUE(loud);
  // The saved DSP record holds no host address.
  const size_t pointer = 4 + 32 * 144 + 0x820;
  for (size_t k = 0; k < 8; k++) EXPECT_EQ(state[pointer + k], 0) << k;
}

}  // namespace
}  // namespace quorvalin::sound
