// The SCSP: register map, slot decoding, key on/off, the slot pipeline and output stage,
// timers, interrupts, DMA and the save-state section.
#include "game/sound/chip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "game/machine/state.h"
#include "game/sound/music.h"
#include "tests/sound/chip_fixture.h"

namespace quorvalin::sound {
namespace {

// --- Register map -------------------------------------------------------------------------

TEST_F(ChipTest, RegistersReadBackWhatTheMapKeeps) {
  // Each row is one word write followed by one word read. Where the two differ, the register keeps
  // only some of its bits: 0x1234 at 0x700 comes back as 0x1230 because the low three bits are
  // dropped, and 0x404 reads 0x0900 whatever was written. The rows share one chip, so a new row
  // must not depend on an address that an earlier row has changed.
  struct Case {
    unsigned offset;
    uint16_t written;
    uint16_t read;
  };
  const Case cases[] = {
      {0x400, 0xFFFF, 0},      {0x402, 0xFFFF, 0},      {0x404, 0x1234, 0x0900},
      {0x406, 0xFFFF, 0},      {0x40A, 0xFFFF, 0},      {0x410, 0xFFFF, 0},
      {0x412, 0xFFFF, 0},      {0x414, 0xFFFF, 0},      {0x418, 0xFFFF, 0},
      {0x41C, 0xFFFF, 0},      {0x41E, 0xFFFF, 0x07FF}, {0x422, 0xFFFF, 0},
      {0x424, 0xFFFF, 0x00FF}, {0x428, 0x1234, 0x0034}, {0x42A, 0xFFFF, 0x07FF},
      {0x42E, 0xFFFF, 0},      {0x430, 0xFFFF, 0},      {0x5FE, 0xFFFF, 0},
      {0x600, 0x1234, 0x1234}, {0x67E, 0xBEEF, 0xBEEF}, {0x680, 0xFFFF, 0},
      {0x700, 0x1234, 0x1230}, {0x77E, 0xFFFF, 0xFFF8}, {0x780, 0xBEEF, 0xBEEF},
      {0x7BE, 0x1357, 0x1357}, {0x7C0, 0xFFFF, 0},      {0x800, 0x1111, 0x1111},
      {0xBFE, 0x2222, 0x2222}, {0xC00, 0xABCD, 0x00CD}, {0xC02, 0xABCD, 0xABCD},
      {0xDFE, 0x8001, 0x8001}, {0xE00, 0xABCD, 0x00CD}, {0xE7E, 0xABCD, 0xABCD},
      {0xE80, 0xFFFF, 0x000F}, {0xE82, 0xABCD, 0xABCD}, {0xEC0, 0x8001, 0x8001},
      {0xEDE, 0x7FFF, 0x7FFF}, {0xEE0, 0x1234, 0x1234}, {0xEE2, 0xFFFF, 0xFFFF},
      {0xEE4, 0xFFFF, 0},      {0xFFE, 0xFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "offset 0x" << c.offset);
    W(c.offset, c.written);
    EXPECT_EQ(R(c.offset), c.read);
  }
}

// A slot takes 0x20 bytes, sixteen words, so slot 7 starts at 0xE0. Words 0 and 6 hide their top
// four bits, word 10 its high byte, and words 12 to 15 read as zero.
TEST_F(ChipTest, SlotWordsReadThroughTheirMasks) {
  const uint16_t expected[16] = {0x0FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0FFF, 0xFFFF,
                                 0xFFFF, 0xFFFF, 0x00FF, 0xFFFF, 0,      0,      0,      0};
  for (unsigned w = 0; w < 16; w++) {
    SCOPED_TRACE(w);
    W(0x7 * 0x20 + 2 * w, 0xFFFF);
    EXPECT_EQ(R(0x7 * 0x20 + 2 * w), expected[w]);
  }
  EXPECT_EQ(chip->slots[7].regs[0], 0xFFFF);  // KYONEX is kept, only hidden
}

// The offset is taken modulo 0x1000, so 0x1602 and 0xF602 both land on 0x602.
TEST_F(ChipTest, OffsetsWrapInTheFourKilobyteWindow) {
  W(0x1602, 0x4321);
  EXPECT_EQ(R(0x602), 0x4321);
  EXPECT_EQ(R(0xF602), 0x4321);
}

// Words are big-endian: the even address is bits 8-15 and the odd one bits 0-7. Writing 0xAB at
// 0x601 therefore turns 0x1234 into 0x12AB, and the later write at 0x600 replaces the 0x12.
TEST_F(ChipTest, ByteAccessMergesIntoTheStoredWord) {
  W(0x600, 0x1234);
  chip->Write(0x601, 0xAB, false);
  EXPECT_EQ(R(0x600), 0x12AB);
  chip->Write(0x600, 0x1CD, false);  // only the value's low byte counts
  EXPECT_EQ(R(0x600), 0xCDAB);
  EXPECT_EQ(chip->Read(0x600, false), 0xCD);
  EXPECT_EQ(chip->Read(0x601, false), 0xAB);
}

TEST_F(ChipTest, OddByteWriteToWordZeroLeavesKeyAndXorAlone) {
  const Slot& slot = chip->slots[1];
  // 0x0A00 is bit 11 (KYONB) plus bit 9, the low bit of SBCTL. SBCTL 1 gives a sampleXor of
  // 0x7FFF, which flips everything but the sign; SBCTL 2 further down gives 0x8000, the sign
  // alone.
  W(0x20, 0x0A00);  // KYONB, SBCTL 1
  EXPECT_TRUE(slot.KYONB);
  EXPECT_EQ(slot.sampleXor, 0x7FFF);

  // 0xFF fills the low half of word 0: bits 0-3 become SA bits 16-19 (0xF0000), bit 4 is PCM8B,
  // bits 5-6 are LPCTL and bit 7 is the low bit of SSCTL.
  chip->Write(0x21, 0xFF, false);
  EXPECT_EQ(R(0x20), 0x0AFF);
  EXPECT_TRUE(slot.KYONB);
  EXPECT_EQ(slot.sampleXor, 0x7FFF);
  EXPECT_EQ(slot.SSCTL, 1u);  // bit 7 from the low byte, bit 8 from the kept high byte
  EXPECT_EQ(slot.LPCTL, 3u);
  EXPECT_TRUE(slot.PCM8B);
  EXPECT_EQ(slot.SA, 0xF0000u);
  EXPECT_FALSE(chip->keyExecutePending);

  // In the high byte 0x15 stands for 0x1500: bit 12 is KYONEX, bit 10 makes SBCTL 2 and bit 8 is
  // the upper bit of SSCTL. Bit 11 is clear, so KYONB drops. SSCTL becomes 3 because its lower bit
  // is still set from the byte written before.
  chip->Write(0x20, 0x15, false);  // KYONEX, SBCTL 2, SSCTL bit 8
  EXPECT_FALSE(slot.KYONB);
  EXPECT_EQ(slot.sampleXor, 0x8000);
  EXPECT_EQ(slot.SSCTL, 3u);
  EXPECT_TRUE(chip->keyExecutePending);
}

TEST_F(ChipTest, SlotFieldsDecode) {
  const Slot& slot = chip->slots[2];
  W(0x40 + 0x10, 0x8000 | (3 << 11) | 0x123);  // mask enable, OCT 3, FNS 0x123
  EXPECT_EQ(slot.OCT, 3);
  // The multiplier is FNS with bit 10 flipped: 0x123 ^ 0x400 = 0x523, and 0x7FF ^ 0x400 = 0x3FF.
  // An FNS of 0x400 gives zero, which EightBitVoiceAndHeldPitch uses to stop the phase.
  EXPECT_EQ(slot.pitchMultiplier, 0x523);
  W(0x40 + 0x10, 0x7FF);
  EXPECT_EQ(slot.pitchMultiplier, 0x3FF);

  // With the mask enabled, the lowest set bit among bits 7 to 10 of LEA picks the mask, which is
  // that bit's value less one: 0x0180 has bits 7 and 8 set and gives 127, not 255. With none of
  // those bits set, as in 0x0800, the address is left whole.
  struct MaskCase {
    uint16_t lea;
    uint32_t mask;
  };
  W(0x40 + 0x10, 0x8000);
  for (const MaskCase& c :
       {MaskCase{0x0080, 127}, MaskCase{0x0180, 127}, MaskCase{0x0100, 255}, MaskCase{0x0200, 511},
        MaskCase{0x0400, 1023}, MaskCase{0x0800, 0xFFFFFFFF}}) {
    W(0x40 + 0x06, c.lea);
    EXPECT_EQ(slot.addressMask, c.mask) << std::hex << c.lea;
  }
  W(0x40 + 0x10, 0);  // mask off again
  EXPECT_EQ(slot.addressMask, 0xFFFFFFFF);

  // The 5 in bits 10-14 is an index, not a period; it decodes to an interval of 444.
  W(0x40 + 0x12, 0x8000 | (5 << 10) | (2 << 8) | (7 << 5) | (1 << 3) | 3);
  EXPECT_TRUE(slot.LFORE);
  EXPECT_EQ(slot.lfoInterval, 444u);
  EXPECT_EQ(slot.PLFOWS, 2);
  EXPECT_EQ(slot.PLFOS, 7);
  EXPECT_EQ(slot.ALFOWS, 1);
  EXPECT_EQ(slot.ALFOS, 3);
  W(0x40 + 0x16, (5 << 13) | (0x11 << 8) | (3 << 5) | 0x0F);
  EXPECT_EQ(slot.DISDL, 5);
  EXPECT_EQ(slot.DIPAN, 0x11);
  EXPECT_EQ(slot.EFSDL, 3);
  EXPECT_EQ(slot.EFPAN, 0x0F);
}

TEST_F(ChipTest, AttackIsSkippedWhenRatePlusKeyScaleReaches32) {
  // The skip needs AR + KRS + OCT to reach 32, with OCT signed and KRS 15 switching the scaling
  // off. KRS 1 with AR 31 at OCT 0 makes 32 and skips; AR 30 at OCT 1 with KRS 0 makes 31 and does
  // not. OCT 15 counts as -1, and since the sum of KRS and OCT is held at 0 or above, AR 31 stays
  // at 31.
  struct Case {
    unsigned krs, ar, oct;
    bool skipped;
  };
  const Case cases[] = {
      {15, 31, 7, false},                      // key scaling off
      {1, 31, 0, true},   {0, 31, 15, false},  // OCT 15 is -1: the adjustment clamps to 0
      {0, 31, 1, true},   {0, 30, 1, false},  {14, 20, 7, true},
  };
  const Slot& slot = chip->slots[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "KRS " << c.krs << " AR " << c.ar << " OCT " << c.oct);
    // The three inputs lie in three different words, so the flag is checked only after the last of
    // them is in. Until then it may mix values from the previous case.
    W(0x10, uint16_t(c.oct << 11));
    W(0x0A, uint16_t(c.krs << 10));
    W(0x08, uint16_t(c.ar));
    EXPECT_EQ(slot.attackBug, c.skipped);
  }
}

TEST_F(ChipTest, RateWritesFollowTheEnvelopeState) {
  Slot& slot = chip->slots[0];
  // The state is forced by hand, so no sample has to run. A rate write has to reach envRate at
  // once when it concerns the stage the slot is in: of the 9, 5 and 3 written here, decay 1 picks
  // up the 5.
  slot.envState = kDecay1;
  W(0x08, (9 << 11) | (5 << 6) | 3);  // D2R 9, D1R 5, AR 3
  EXPECT_EQ(slot.envRate, 5);
  slot.envState = kDecay2;
  chip->Write(0x09, 0x00, false);  // low byte only: decay 2 takes no rate
  EXPECT_EQ(slot.envRate, 5);
  // D2R occupies bits 11-15, wholly in the high byte, so 9 << 3 in that byte equals 9 << 11 in the
  // word.
  chip->Write(0x08, 9 << 3, false);
  EXPECT_EQ(slot.envRate, 9);
  slot.envState = kAttack;
  chip->Write(0x09, 0x07, false);
  EXPECT_EQ(slot.envRate, 7);
  slot.envState = kRelease;
  W(0x0A, 0x0011);
  EXPECT_EQ(slot.envRate, 0x11);
}

TEST_F(ChipTest, DspRingSettingsAndProgramLength) {
  // RBP is bits 0-6 and RBL bits 7-8, so 0x017F splits into 0x7F and 2. The base is RBP << 12, and
  // the mask is (0x2000 << RBL) - 1, here 0x7FFF. The byte write that follows changes bit 7 and
  // keeps bit 8, which makes RBL 3.
  W(0x402, 0x017F);
  EXPECT_EQ(chip->dsp.RBP, 0x7F);
  EXPECT_EQ(chip->dsp.RBL, 2);
  EXPECT_EQ(chip->dsp.ringBase, 0x7F000u);
  EXPECT_EQ(chip->dsp.ringMask, 0x7FFFu);
  chip->Write(0x403, 0x80, false);
  EXPECT_EQ(chip->dsp.RBP, 0);
  EXPECT_EQ(chip->dsp.RBL, 3);
  EXPECT_EQ(chip->dsp.ringMask, 0xFFFFu);

  W(0x800, 0);  // an all-zero program still has one step
  EXPECT_EQ(chip->dsp.programLength, 1);
  W(0x800, 0);
  EXPECT_EQ(chip->dsp.programLength, 1);
  // An instruction is four words with the most significant first, so offset 6 holds bits 0-15 and
  // offset 0 holds bits 48-63. The length depends on the writes made so far and not just on the
  // program: this write takes it to 7 although instruction 5 is only the sixth step.
  W(0x800 + 5 * 8 + 6, 0x00FF);  // instruction 5, bits 0-15
  EXPECT_EQ(chip->dsp.MPRO[5], 0xFFu);
  EXPECT_EQ(chip->dsp.programLength, 7);
  W(0x800 + 2 * 8, 0x1234);  // below the length: still one more
  EXPECT_EQ(chip->dsp.MPRO[2], uint64_t(0x1234) << 48);
  EXPECT_EQ(chip->dsp.programLength, 8);
}

TEST_F(ChipTest, DspWorkRegistersSignExtend) {
  // A TEMP entry is split over two words, bits 0-7 in the first and bits 8-23 in the second.
  // Together the two writes make 0x800042, whose bit 23 is extended through the 32-bit value.
  W(0xC06, 0x8000);  // TEMP 1, bits 8-23
  chip->Write(0xC05, 0x42, false);
  EXPECT_EQ(chip->dsp.TEMP[1], int32_t(0xFF800042));
  W(0xE06, 0x7FFF);  // MEMS 1
  EXPECT_EQ(chip->dsp.MEMS[1], 0x7FFF00);
  // MIXS holds 20 bits and this word is its upper 16, so 0xFFFF is stored as 0xFFFF0 without sign
  // extension. Index 17 is entry 1 of the second bank of 16.
  W(0xE86, 0xFFFF);  // MIXS 1 of the bank the slots do not write
  EXPECT_EQ(chip->dsp.MIXS[17], 0xFFFF0);
  EXPECT_EQ(chip->dsp.MIXS[1], 0);
}

TEST_F(ChipTest, MonitorShowsTheSelectedSlot) {
  Slot& slot = chip->slots[4];
  slot.envOutput = 0x3E0;
  slot.envState = kDecay2;
  slot.address = 0xA123;
  W(0x408, 4 << 11);
  EXPECT_EQ(chip->MSLC, 4);
  // The monitor word packs the top five bits of the envelope output (0x3E0 >> 5 = 0x1F), the
  // envelope state from bit 5 and address bits 12-15 (0xA) from bit 7.
  EXPECT_EQ(R(0x408), 0x1F | (2 << 5) | (0xA << 7));
  chip->Write(0x409, 0xFF, false);  // the low byte does not select
  EXPECT_EQ(chip->MSLC, 4);
}

// --- Key on and off ------------------------------------------------------------------------

TEST_F(ChipTest, KeyExecuteStartsAndStopsSlots) {
  W(0x60 + 0x06, 0xFFFF);  // slot 3: no end in sight
  W(0x60 + 0x08, 0);       // AR 0, so the level holds
  W(0x60 + 0x0A, 0x0009);  // RR 9
  // 0x1800 is KYONEX with KYONB. The write only leaves the key request pending; it is carried out
  // by the next sample.
  W(0x60, 0x1800);
  EXPECT_FALSE(chip->slots[3].active);  // nothing before the next sample
  RunSamples(1);
  const Slot& slot = chip->slots[3];
  EXPECT_TRUE(slot.active);
  EXPECT_EQ(slot.envState, kAttack);
  EXPECT_EQ(slot.envLevel, 640);

  RunSamples(5);
  const uint32_t address = slot.address;
  EXPECT_GT(address, 0u);
  // Key execution acts on changes of KYONB. Slot 3 is already on, so it keeps its address and
  // advances by one; a restart would put the address back to the start.
  W(0x60, 0x1800);  // KYONEX again with KYONB unchanged: the slot is not restarted
  W(0xA0, 0x1000);  // slot 5, never keyed: stays released
  RunSamples(1);
  EXPECT_EQ(slot.address, address + 1);
  EXPECT_EQ(slot.envState, kAttack);
  EXPECT_FALSE(chip->slots[5].active);
  EXPECT_EQ(chip->slots[5].envState, kRelease);

  // KYONEX with KYONB clear is the key off. The slot then takes its release rate from the RR 9
  // written at the start.
  W(0x60, 0x1000);  // key off
  RunSamples(1);
  EXPECT_EQ(slot.envState, kRelease);
  EXPECT_EQ(slot.envRate, 9);
}

// KRS 1, AR 31 and OCT 0 add up to exactly 32, the smallest sum that skips the attack. The level
// is an attenuation, so 0 is the loudest; a normal attack starts from 640.
TEST_F(ChipTest, SkippedAttackStartsAtFullLevel) {
  W(0x08, 31);
  W(0x0A, 1 << 10);  // KRS 1
  W(0x00, 0x1800);
  RunSamples(1);
  EXPECT_EQ(chip->slots[0].envLevel, 0);
  EXPECT_NE(chip->slots[0].envState, kAttack);
}

TEST_F(ChipTest, EnvelopeRunsAttackThenDecays) {
  W(0x06, 0xFFFF);
  W(0x08, (0 << 11) | (0 << 6) | 31);  // AR 31, decays 0
  W(0x0A, 0x3C00);                     // KRS off, DL 0
  W(0x00, 0x1800);
  // 200 samples are enough for the attack to reach level 0. With DL 0, decay 1 is over as soon as
  // it begins, and with both decay rates at 0 the level then stays put, so the slot remains active
  // in decay 2.
  RunSamples(200);
  const Slot& slot = chip->slots[0];
  EXPECT_EQ(slot.envLevel, 0);
  EXPECT_EQ(slot.envState, kDecay2);
  EXPECT_TRUE(slot.active);
}

TEST_F(ChipTest, EnvelopeOutputOf960StopsTheSlot) {
  Slot& slot = chip->slots[9];
  for (const uint16_t level : {uint16_t(959), uint16_t(960)}) {
    SCOPED_TRACE(level);
    slot.active = true;
    slot.envState = kRelease;
    slot.envRate = 0;
    slot.envLevel = level;
    slot.envOutput = 0;
    // The stop works on the output left by the call before. The first call starts from an
    // envOutput of 0 and so leaves both cases running; the second sees the level itself and stops
    // the slot at 960 but not at 959. Rate 0 keeps the level from moving in between.
    chip->Envelope(slot);
    EXPECT_TRUE(slot.active);
    chip->Envelope(slot);
    EXPECT_EQ(slot.active, level < 960);
  }
  // A bypassed envelope does not stop its slot, even with an output already beyond 960.
  slot.envBypass = true;
  slot.active = true;
  slot.envOutput = 1000;
  chip->Envelope(slot);
  EXPECT_TRUE(slot.active);
}

// --- Sample playback and output -----------------------------------------------------------

TEST_F(ChipTest, SixteenBitVoicePlaysOneSamplePerOutputSample) {
  // Samples of 1000, 2000 and so on make a skipped or repeated read visible. Through Full the
  // first is heard as (1000 * 127) >> 7 = 992.
  for (unsigned k = 0; k < 8; k++) PutWord(0x1000 + 2 * k, uint16_t(1000 * (k + 1)));
  SetUpVoice(0, 0x1000, 0, 0xFFFF, 0);
  KeyOn(0);
  RunSamples(7);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0].first, 0);  // the slot's first send lands in the next sample
  for (unsigned k = 1; k < 7; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(out[k].first, Full(1000 * int(k)));
    EXPECT_EQ(out[k].second, Full(1000 * int(k)));
  }
}

TEST_F(ChipTest, LoopModesWalkTheSampleAsSet) {
  // LEA itself is not played. One-shot mode with LEA 3 gives samples 0, 1, 2 and then silence; the
  // loop with LSA 2 and LEA 5 runs 0 to 4 and returns to 2.
  struct Case {
    unsigned lpctl;
    std::vector<int> samples;  // indices played, -1 for silence
    bool activeAfter;
  };
  const Case cases[] = {
      {0, {0, 1, 2, -1, -1, -1}, false},
      {1, {0, 1, 2, 3, 4, 2, 3, 4, 2, 3}, true},
  };
  for (unsigned k = 0; k < 8; k++) PutWord(0x2000 + 2 * k, uint16_t(100 * (k + 1)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lpctl);
    chip->Reset();
    // Reset clears the chip's registers but not the fixture's collected samples, so both have to
    // be cleared and the voice set up again for each case.
    out.clear();
    SetUpVoice(0, 0x2000, 2, c.lpctl == 0 ? 3 : 5, c.lpctl);
    KeyOn(0);
    RunSamples(unsigned(c.samples.size()) + 1);
    for (size_t k = 0; k < c.samples.size(); k++) {
      const int expected = c.samples[k] < 0 ? 0 : Full(100 * (c.samples[k] + 1));
      EXPECT_EQ(out[k + 1].first, expected) << "sample " << k;
    }
    EXPECT_EQ(chip->slots[0].active, c.activeAfter);
  }
}

TEST_F(ChipTest, EightBitVoiceAndHeldPitch) {
  // An 8-bit sample is the high byte of a 16-bit one: 0x10 becomes 0x1000, and 0xF0, which is -16,
  // becomes -0x1000.
  ram[0x3000] = 0x10;
  ram[0x3001] = 0xF0;
  SetUpVoice(2, 0x3000, 0, 0xFFFF, 0, true);
  KeyOn(2);
  RunSamples(3);
  EXPECT_EQ(out[1].first, Full(0x1000));
  EXPECT_EQ(out[2].first, Full(-0x1000));

  chip->Reset();
  out.clear();
  SetUpVoice(2, 0x3000, 0, 0xFFFF, 0, true);
  W(0x40 + 0x10, 0x400);  // FNS 0x400 at OCT 0: no phase increment
  KeyOn(2);
  RunSamples(5);
  for (unsigned k = 1; k < 5; k++) EXPECT_EQ(out[k].first, Full(0x1000)) << k;
}

TEST_F(ChipTest, MixPansBetweenTheSides) {
  // Level 7 is full and each step below it halves, down to 1000 >> 6 = 15 at level 1; level 0 is
  // silent. In the pan, bit 4 chooses the side to lower (set for the right) and the low four bits
  // say by how much: 1 is 3/4, 2 is 1/2, 3 is 3/8, and 15 mutes it.
  struct Case {
    unsigned char level, pan;
    int32_t left, right;
  };
  const Case cases[] = {
      {7, 0x00, 1000, 1000}, {7, 0x0F, 0, 1000},   {7, 0x1F, 1000, 0},
      {7, 0x02, 500, 1000},  {7, 0x01, 750, 1000}, {7, 0x13, 1000, 375},
      {6, 0x00, 500, 500},   {1, 0x00, 15, 15},    {0, 0x00, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " pan " << int(c.pan));
    chip->left = chip->right = 0;
    chip->Mix(1000, c.level, c.pan);
    EXPECT_EQ(chip->left, c.left);
    EXPECT_EQ(chip->right, c.right);
  }
}

TEST_F(ChipTest, MasterVolumeScalesAndClamps) {
  // Two steps of MVOL halve the output, and the odd step between is 3/4: 14 gives 750, 13 gives
  // 500 and 1 gives 1000 >> 7 = 7. Without DAC18B the result is clamped to 16 bits. With it the
  // value is multiplied by 4 and wraps: 10000 becomes 40000, which as a signed 16-bit number is
  // -25536.
  struct Case {
    uint32_t mvol;
    bool dac18;
    int32_t acc;
    int16_t result;
  };
  const Case cases[] = {
      {15, false, 1000, 1000}, {15, false, 40000, 32767}, {15, false, -40000, -32768},
      {14, false, 1000, 750},  {13, false, 1000, 500},    {1, false, 1000, 7},
      {0, false, 30000, 0},    {15, true, 1000, 4000},    {15, true, 10000, -25536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "MVOL " << c.mvol << " acc " << c.acc);
    out.clear();
    chip->MVOL = c.mvol;
    chip->DAC18B = c.dac18;
    chip->left = c.acc;
    chip->right = -c.acc;
    chip->Finish();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, c.result);
    // Finish must leave both sums at zero, or this sample would be carried into the next.
    EXPECT_EQ(chip->left, 0);
    EXPECT_EQ(chip->right, 0);
  }
}

bool g_sourceOn = false;
// It fills in both values even when it returns false, so a test can tell that the return value
// decides whether they are used.
bool FakeCd(int16_t& l, int16_t& r) {
  l = 1234;
  r = -4321;
  return g_sourceOn;
}

TEST_F(ChipTest, CdInputComesFromTheSourceOrTheRing) {
  // The leftover 77s prove that Finish writes silence rather than leaving the inputs untouched.
  chip->dsp.EXTS[0] = chip->dsp.EXTS[1] = 77;
  chip->cdSource = music::Next;  // the player the port installs, stopped: nothing
  chip->Finish();
  EXPECT_EQ(chip->dsp.EXTS[0], 0);
  EXPECT_EQ(chip->dsp.EXTS[1], 0);

  chip->cdSource = FakeCd;
  g_sourceOn = true;
  chip->Finish();
  EXPECT_EQ(int16_t(chip->dsp.EXTS[0]), 1234);
  EXPECT_EQ(int16_t(chip->dsp.EXTS[1]), -4321);

  g_sourceOn = false;  // the source has nothing: the ring, still inactive, gives silence
  unsigned char sector[kCdSectorBytes];
  for (unsigned k = 0; k < kCdSectorBytes; k++) sector[k] = uint8_t(k);
  // The ring stays inactive until the fourth sector, so that playback starts with some data in
  // reserve. The check comes before each delivery, which covers zero to three sectors.
  for (int n = 0; n < 4; n++) {
    EXPECT_FALSE(chip->cdRingActive) << n;
    chip->ReceiveCDDA(sector);
  }
  EXPECT_TRUE(chip->cdRingActive);  // more than 9,407 bytes
  chip->Finish();
  // Ring samples are little-endian, left before right, four bytes per output sample: bytes 0 and 1
  // make 0x0100, bytes 2 and 3 make 0x0302.
  EXPECT_EQ(chip->dsp.EXTS[0], 0x0100);
  EXPECT_EQ(chip->dsp.EXTS[1], 0x0302);
  chip->Finish();
  EXPECT_EQ(chip->dsp.EXTS[0], 0x0504);

  // The third read of the ring gives bytes 8 and 9, 0x0908. The source is on again, so its 1234
  // would show here if it were still asked.
  chip->outputOn = false;  // no sink, no source: straight from the ring
  g_sourceOn = true;
  out.clear();
  chip->Finish();
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(chip->dsp.EXTS[0], 0x0908);
}

TEST_F(ChipTest, CdInputIsMixedThroughSlots16And17) {
  W(16 * 0x20 + 0x16, (7 << 5) | 0x1F);  // EFSDL 7, all left
  W(17 * 0x20 + 0x16, (7 << 5) | 0x0F);  // EFSDL 7, all right
  W(0x400, 15);
  chip->cdSource = FakeCd;
  g_sourceOn = true;
  // The counter is global and other tests advance it too, so only the increase is checked.
  const uint64_t seen = g_cdInputSamples;
  RunSamples(2);
  ASSERT_EQ(out.size(), 2u);
  // The pair taken at the first output is mixed into the second.
  EXPECT_EQ(out[0], std::make_pair(int16_t(0), int16_t(0)));
  // The CD values arrive exactly: the effect send at level 7 has none of the 127/128 scaling that
  // Full describes for voices.
  EXPECT_EQ(out[1], std::make_pair(int16_t(1234), int16_t(-4321)));
  EXPECT_GE(g_cdInputSamples, seen + 2);
}

// --- Timers and interrupts -------------------------------------------------------------------

TEST_F(ChipTest, TimersFireWhenTheyReach0xFF) {
  W(0x418, 0x00FE);  // timer A: every sample, from 0xFE
  RunSamples(1);
  EXPECT_EQ(chip->SCIPD & 0x40, 0);
  RunSamples(1);
  EXPECT_EQ(chip->SCIPD & 0x40, 0x40);
  EXPECT_EQ(chip->MCIPD & 0x40, 0x40);

  // The 2 in bits 8-10 sets one tick per 2^2 = 4 samples. Ticks follow the chip's running sample
  // count, not the moment of the write, so after two samples the first tick falls on sample 4.
  W(0x41A, 0x02FF);  // timer B: every 4 samples, fires on its first tick
  W(0x422, 0x80);
  W(0x42E, 0x80);
  RunSamples(1);  // sample 3
  EXPECT_EQ(chip->SCIPD & 0x80, 0);
  RunSamples(1);  // sample 4
  EXPECT_EQ(chip->SCIPD & 0x80, 0x80);
  W(0x422, 0x80);
  // After firing, the count runs on from zero instead of going back to the written 0xFF. The next
  // time is therefore 256 ticks of 4 samples away, 1024 in all, and 1023 must not be enough.
  RunSamples(1023);
  EXPECT_EQ(chip->SCIPD & 0x80, 0);
  RunSamples(1);  // 256 ticks later
  EXPECT_EQ(chip->SCIPD & 0x80, 0x80);
}

TEST_F(ChipTest, SoundCpuLevelComesFromTheLevelMasks) {
  // Each source has a bit in the three masks, which supply bits 0, 1 and 2 of its level. Software
  // uses mask bit 5; sample end, pending bit 10, uses mask bit 7. The highest level wins and
  // levels are not combined: in the case with both sources, software has 3 and sample end 5, and
  // the result is 5, not 7.
  struct Case {
    uint16_t scieb;
    uint8_t lv0, lv1, lv2;
    bool software, sampleEnd;
    uint8_t level;
  };
  const Case cases[] = {
      {0x020, 0x20, 0x00, 0x00, true, false, 1}, {0x020, 0x20, 0x20, 0x20, true, false, 7},
      {0x000, 0x20, 0x20, 0x20, true, false, 0}, {0x400, 0x00, 0x00, 0x80, false, true, 4},
      {0x400, 0x80, 0x80, 0x00, false, true, 3}, {0x420, 0xA0, 0x20, 0x80, true, true, 5},
      {0x420, 0x20, 0x00, 0x00, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "SCIEB " << c.scieb << " levels " << int(c.lv0)
                                    << " " << int(c.lv1) << " " << int(c.lv2));
    chip->Reset();
    levels.clear();
    W(0x424, c.lv0);
    W(0x426, c.lv1);
    W(0x428, c.lv2);
    W(0x41E, c.scieb);
    if (c.software) W(0x420, 0x20);
    if (c.sampleEnd) RunSamples(1);
    // Writing 0x41E reports the level even when it is 0, so the list has an entry in the cases
    // where nothing is raised.
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back(), c.level);
    EXPECT_EQ(chip->soundCpuLevel, c.level);
  }
}

TEST_F(ChipTest, PendingBitsClearThroughTheResetRegisters) {
  W(0x420, 0x20);
  RunSamples(1);
  // 0x420 is the software bit 0x20 plus the sample-end bit 0x400 set by the one sample run. No
  // more samples run in this test, or the second bit would come back after being cleared.
  EXPECT_EQ(chip->SCIPD, 0x420);
  chip->Write(0x422, 0xFF, false);  // even byte: bits 8-15 only
  EXPECT_EQ(chip->SCIPD, 0x020);
  chip->Write(0x423, 0xFF, false);
  EXPECT_EQ(chip->SCIPD, 0);
  chip->Write(0x420, 0xFF, false);  // the high byte sets nothing
  EXPECT_EQ(chip->SCIPD, 0);
  W(0x420, 0xFFFF);  // only the software bit can be written
  EXPECT_EQ(chip->SCIPD, 0x20);
}

TEST_F(ChipTest, ScuLineFollowsEnabledPendingBits) {
  RunSamples(1);
  EXPECT_TRUE(lines.empty() || !lines.back());
  W(0x42A, 0x400);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back());  // the sample-end bit was already pending
  W(0x42E, 0x400);
  EXPECT_FALSE(lines.back());
  lines.clear();
  RunSamples(1);
  ASSERT_EQ(lines.size(), 1u);  // newly pending and enabled
  EXPECT_TRUE(lines.back());
  W(0x42E, 0xFFFF);
  // Enabling the software bit alone takes sample end out of the picture, so the line can only rise
  // through the write to 0x42C.
  W(0x42A, 0x020);
  W(0x42C, 0x20);
  EXPECT_TRUE(lines.back());
  EXPECT_EQ(R(0x42C), 0x20);
}

// --- DMA -------------------------------------------------------------------------------------

TEST_F(ChipTest, DmaCopiesMemoryIntoRegisters) {
  for (unsigned k = 0; k < 4; k++) PutWord(0x10000 + 2 * k, uint16_t(0x1111 * (k + 1)));
  W(0x42A, 0x10);
  W(0x412, 0x0000);          // DMEA 0x10000
  W(0x414, 0x1000 | 0x600);  // DMEA bits 16-19 = 1, DRGA 0x600 (sound stack)
  // This write has to come last: setting DEXE (bit 12) runs the whole transfer before W returns,
  // with the addresses as they stand. Afterwards both addresses have moved on by the 8 bytes and
  // the length has run down to zero.
  W(0x416, 0x1000 | 8);      // DEXE, memory to registers, 8 bytes
  for (unsigned k = 0; k < 4; k++) EXPECT_EQ(chip->stack[k], 0x1111 * (k + 1)) << k;
  EXPECT_EQ(chip->stack[4], 0);
  EXPECT_FALSE(chip->DEXE);
  EXPECT_EQ(chip->SCIPD & 0x10, 0x10);
  EXPECT_EQ(chip->MCIPD & 0x10, 0x10);
  EXPECT_TRUE(lines.back());
  EXPECT_EQ(chip->DMEA, 0x10008u);
  EXPECT_EQ(chip->DRGA, 0x608);
  EXPECT_EQ(R(0x416), 0);
}

TEST_F(ChipTest, DmaCopiesRegistersIntoMemoryOrClears) {
  W(0x600, 0xCAFE);
  W(0x602, 0xBEEF);
  W(0x412, 0x0100);
  W(0x414, 0x0600);
  W(0x416, 0x3000 | 4);  // registers to memory
  EXPECT_EQ(WordAt(0x100), 0xCAFE);
  EXPECT_EQ(WordAt(0x102), 0xBEEF);
  EXPECT_EQ(R(0x416), 0x2000);

  // The first transfer left the addresses at 0x104 and 0x604, so they are set again. 0x7000 is the
  // gate (0x4000), the direction (0x2000) and DEXE; the first two stay readable afterwards, which
  // gives 0x6000.
  W(0x412, 0x0100);
  W(0x414, 0x0600);
  W(0x416, 0x7000 | 2);  // gated: zeros
  EXPECT_EQ(WordAt(0x100), 0);
  EXPECT_EQ(WordAt(0x102), 0xBEEF);
  EXPECT_EQ(R(0x416), 0x6000);
}

TEST_F(ChipTest, DmaLengthZeroMovesTheWholeRange) {
  // The 0xAA fill distinguishes memory the transfer cleared from memory it did not reach. Length 0
  // means 0x10000 bytes, so the word at 0xFFFE is the last one cleared.
  std::memset(ram.data(), 0xAA, ram.size());
  W(0x412, 0);
  W(0x414, 0);
  W(0x416, 0x7000);  // gated registers-to-memory, length 0
  EXPECT_EQ(WordAt(0), 0);
  EXPECT_EQ(WordAt(0xFFFE), 0);
  EXPECT_EQ(WordAt(0x10000), 0xAAAA);
  EXPECT_FALSE(chip->DEXE);
}

TEST_F(ChipTest, DmaIntoTheProgramUpdatesItsLength) {
  for (unsigned k = 0; k < 8; k++) PutWord(2 * k, 0x0101);
  W(0x412, 0);
  W(0x414, 0x0800);
  W(0x416, 0x1000 | 16);
  EXPECT_EQ(chip->dsp.MPRO[0], 0x0101010101010101u);
  EXPECT_EQ(chip->dsp.MPRO[1], 0x0101010101010101u);
  EXPECT_EQ(chip->dsp.programLength, 9);  // one more with every word written
}

// The transfer's own writes reach 0x416 and restart the length on every lap of the window.
TEST_F(ChipTest, DmaThatRewritesItsOwnRegistersEnds) {
  // With the same word throughout RAM, whatever source address the transfer reaches, the value
  // landing on 0x416 is again DEXE with length 0xFFE. That the test returns at all is part of what
  // it checks.
  for (unsigned at = 0; at < kRamSize; at += 2) PutWord(at, 0x1FFE);
  W(0x412, 0);
  W(0x414, 0x0416);
  W(0x416, 0x1FFE);
  EXPECT_FALSE(chip->DEXE);
  EXPECT_EQ(chip->SCIPD & 0x10, 0x10);
}

// --- Reset and state -------------------------------------------------------------------------

TEST_F(ChipTest, ResetClearsRegistersAndKeepsCallbacks) {
  W(0x400, 0x030F);
  W(0x41E, 0x7FF);
  W(0x600, 0x1234);
  W(0x20, 0x1800);
  RunSamples(3);
  chip->Reset();
  EXPECT_EQ(chip->MVOL, 0u);
  EXPECT_FALSE(chip->DAC18B);
  EXPECT_EQ(R(0x41E), 0);
  EXPECT_EQ(R(0x600), 0);
  EXPECT_EQ(R(0x20), 0);
  EXPECT_EQ(chip->slots[1].index, 1u);
  EXPECT_FALSE(chip->slots[1].active);
  EXPECT_EQ(chip->slots[1].envLevel, 1023);
  EXPECT_EQ(chip->noise, 1u);
  EXPECT_EQ(chip->sampleCounter, 0u);
  EXPECT_EQ(chip->dsp.step, 104);
  EXPECT_EQ(chip->dsp.soundRam, ram.data());
  levels.clear();
  // The single report shows that the interrupt callback outlived the reset. The list is emptied
  // first so that earlier reports do not count.
  W(0x41E, 0);
  EXPECT_EQ(levels.size(), 1u);
}

// Saving and loading both go through Chip::Serialize and differ only in the archive's third field,
// true to write and false to read. Load returns the archive's ok flag, which turns false when the
// section is refused.
class ChipStateTest : public ChipTest {
 protected:
  // A looping voice with envelope and LFO, a second one on noise, CD data in the ring.
  void StartMusic() {
    // Multiples of 517 up to 63 * 517 = 32571 stay within the positive 16-bit range and differ
    // from sample to sample, so a position that is off by one is heard.
    for (unsigned k = 0; k < 64; k++) PutWord(0x4000 + 2 * k, uint16_t(k * 517));
    // SetUpVoice writes plain defaults to the same words as the lines below, so it must come
    // first, and KeyOn follows once they are all in place.
    SetUpVoice(0, 0x4000, 8, 60, 3);
    W(0x08, (4 << 11) | (6 << 6) | 14);
    W(0x0A, (3 << 10) | (4 << 5) | 10);
    W(0x10, (1 << 11) | 0x155);
    W(0x12, (20 << 10) | (2 << 8) | (3 << 5) | (1 << 3) | 2);
    W(0x16, (6 << 13) | (0x03 << 8));
    KeyOn(0);
    W(0x20 + 0x16, (4 << 13) | (0x12 << 8));
    W(0x20 + 0x0A, 0x8000);
    W(0x20, 0x1880);  // noise
    W(0x41E, 0x7FF);
    W(0x424, 0x40);
    W(0x418, 0x0380);
    unsigned char sector[kCdSectorBytes];
    for (unsigned k = 0; k < kCdSectorBytes; k++) sector[k] = uint8_t(k * 7);
    for (int n = 0; n < 5; n++) chip->ReceiveCDDA(sector);
    W(0x20 * 16 + 0x16, (5 << 5) | 0x05);
    RunSamples(777);
  }

  std::vector<unsigned char> Save() {
    std::vector<unsigned char> bytes;
    Archive archive{&bytes, 0, true, true};
    chip->Serialize(archive);
    return bytes;
  }
  bool Load(std::vector<unsigned char>& bytes) {
    Archive archive{&bytes, 0, false, true};
    chip->Serialize(archive);
    return archive.ok;
  }
};

TEST_F(ChipStateTest, SectionHasItsTagAndSize) {
  const std::vector<unsigned char> bytes = Save();
  // The size is fixed: 4 bytes of tag, 32 slots of 144, 2088 for the DSP, 264 of single values,
  // 35280 of CD ring and 9 after it make 42253. A change to what Serialize writes changes this
  // number and the offsets used in the tests below.
  ASSERT_EQ(bytes.size(), 42253u);
  EXPECT_EQ(std::memcmp(bytes.data(), "PSCS", 4), 0);
  // Slot 1's record: index at its start, regs after it.
  EXPECT_EQ(bytes[4 + 144], 1);
}

TEST_F(ChipStateTest, LoadingResumesExactly) {
  StartMusic();
  std::vector<unsigned char> saved = Save();
  out.clear();
  RunSamples(3000);
  const auto first = out;

  // The section does not contain sound RAM, so an exact replay also relies on the RAM being as it
  // was at the save.
  ASSERT_TRUE(Load(saved));
  out.clear();
  RunSamples(3000);
  EXPECT_EQ(out, first);

  // A fresh chip loaded from the same bytes plays the same, and saves the same bytes.
  chip = std::make_unique<Chip>(ram.data());
  chip->sampleSink = [this](int16_t l, int16_t r) { out.emplace_back(l, r); };
  ASSERT_TRUE(Load(saved));
  EXPECT_EQ(Save(), saved);
  EXPECT_EQ(chip->dsp.soundRam, ram.data());
  bool nonZero = false;
  for (const auto& pair : first) nonZero = nonZero || pair.first != 0 || pair.second != 0;
  // Two silent runs would also compare equal, so some sound is required.
  EXPECT_TRUE(nonZero);
}

TEST_F(ChipStateTest, BadDataFailsToLoad) {
  StartMusic();
  std::vector<unsigned char> bytes = Save();
  std::vector<unsigned char> wrongTag = bytes;
  wrongTag[0] = 'X';
  EXPECT_FALSE(Load(wrongTag));

  // The last byte of the section is the ring's active flag, so cutting it off leaves just that
  // item unread.
  std::vector<unsigned char> cut(bytes.begin(), bytes.end() - 1);
  const bool ringWas = chip->cdRingActive;
  EXPECT_FALSE(Load(cut));
  EXPECT_EQ(chip->cdRingActive, ringWas);  // the missing item keeps its value
}

TEST_F(ChipStateTest, LoadedValuesAreCutToTheirWidths) {
  std::vector<unsigned char> bytes = Save();
  const size_t slot0 = 4;
  // These fields have a fixed width, so excess bits are dropped instead of refusing the section:
  // 0xFF becomes 15 in the four bits of ISEL and 7 in the three of DISDL.
  bytes[slot0 + 0x59] = 0xFF;  // ISEL
  bytes[slot0 + 0x5A] = 0xFF;  // DISDL
  ASSERT_TRUE(Load(bytes));
  EXPECT_EQ(chip->slots[0].ISEL, 15);
  EXPECT_EQ(chip->slots[0].DISDL, 7);
  RunSamples(2);
}

// A position or state that would index past its table refuses the whole section, and the chip
// plays on exactly as before the attempt.
TEST_F(ChipStateTest, OutOfRangePositionsRefuseTheSection) {
  // These offsets mirror the order in which Serialize writes: tag, slots, DSP at 4612, single
  // values from 6700 and the ring at 6964. The size check below catches a changed length, but not
  // two items that swapped places.
  const size_t slot0 = 4;
  const size_t dsp = 4 + 32 * 144;
  const size_t afterDsp = dsp + 2088;
  const size_t ring = afterDsp + 128 + 4 + 2 + 4 + 3 + 72 + 8 + 3 + 1 + 3 + 4 + 4 + 8 + 4 + 16;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    unsigned bytes;
  };
  // Most rows hold the first value past the end, such as 4 for the envelope state or 32 for MSLC;
  // a program length of 128 is still allowed, so 129 is used. The alignment rows are within range
  // but off the step: 6 is not a multiple of 4, and 100 is one yet is refused, because the write
  // position keeps to a coarser step.
  const Case cases[] = {
      {"envelope state", slot0 + 0x5F, 4, 1},
      {"DSP step", dsp + 0x7E6, 128, 1},
      {"program length", dsp + 0x7F0, 129, 1},
      {"MIXS bank", dsp + 0x808, 8, 1},
      {"stack position", afterDsp + 128, 64, 4},
      {"MSLC", afterDsp + 128 + 4 + 2 + 4 + 2, 32, 1},
      {"CD read position", ring + kCdRingBytes, kCdRingBytes, 4},
      {"CD read alignment", ring + kCdRingBytes, 6, 4},
      {"CD write position", ring + kCdRingBytes + 4, kCdRingBytes, 4},
      {"CD write alignment", ring + kCdRingBytes + 4, 100, 4},
  };
  StartMusic();
  const std::vector<unsigned char> good = Save();
  ASSERT_EQ(good.size(), ring + kCdRingBytes + 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> bad = good;
    std::memcpy(bad.data() + c.at, &c.value, c.bytes);
    // This moves the chip away from the saved state, so a load that changed anything before
    // refusing would show in the comparison.
    RunSamples(5);
    const std::vector<unsigned char> before = Save();
    EXPECT_FALSE(Load(bad));
    EXPECT_EQ(Save(), before);
  }
  // The unchanged section still loads, so the refusals above come from the altered bytes alone.
  std::vector<unsigned char> copy = good;
  EXPECT_TRUE(Load(copy));
}

// Sections with bytes changed at random either fail to load or load into a chip that plays on
// without reaching outside its tables and memory.
TEST_F(ChipStateTest, DamagedSectionsNeverReachOutside) {
  StartMusic();
  const std::vector<unsigned char> good = Save();
  // A fixed seed gives the same damage on each run, so a failure can be repeated. The shift drops
  // the generator's low bits, which vary least.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  unsigned loaded = 0;
  for (unsigned round = 0; round < 150; round++) {
    std::vector<unsigned char> bad = good;
    // Every other round only in the slot and DSP records.
    const size_t span = (round & 1) ? 32 * 144 + 2088 : bad.size() - 4;
    // Starting at 4 spares the tag, since a damaged tag would refuse the section before the other
    // values were looked at.
    for (unsigned k = 0; k < 24; k++) bad[4 + next() % span] = uint8_t(next());
    if (Load(bad)) {
      loaded++;
      // Running samples puts the loaded positions to use, which is where an index outside its
      // table would do harm.
      RunSamples(20);
    }
  }
  // If every round were refused, the playing step would not have been exercised.
  EXPECT_GT(loaded, 0u);
}

}  // namespace
}  // namespace quorvalin::sound
