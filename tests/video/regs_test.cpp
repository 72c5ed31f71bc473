// VDP1 register writes and the VDP2 register file decoding: geometry tables, erase area, colour
// counts, shown layers, plane addresses, scroll and colour-offset fields and VRAM access slots.

#include "game/video/regs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorvalin::video {
namespace {

TEST(Vdp1Regs, FrameBufferGeometryFollowsTvmr) {
  struct Case {
    uint16_t tvmr;
    uint32_t width, height, shift;
  };
  const Case cases[] = {{0, 512, 256, 9}, {1, 1024, 256, 9}, {2, 512, 256, 9},
                        {3, 512, 512, 8}, {4, 512, 512, 9},  {5, 512, 512, 8},
                        {6, 512, 512, 9}, {7, 512, 512, 8},  {0xF, 512, 512, 8}};
  for (const Case& c : cases) {
    Vdp1Regs v;
    v.Clear();
    v.Write(0x00, c.tvmr);
    EXPECT_EQ(v.width, c.width) << c.tvmr;
    EXPECT_EQ(v.height, c.height) << c.tvmr;
    EXPECT_EQ(v.eraseShift, c.shift) << c.tvmr;
  }
  Vdp1Regs v;
  v.Clear();
  v.Write(0x00, 0xF);
  EXPECT_EQ(v.vbe, 1);
  EXPECT_EQ(v.hdtv, 1);
  EXPECT_EQ(v.rotation, 1);
  EXPECT_EQ(v.eightBit, 1);
}

TEST(Vdp1Regs, FbcrAndEraseRegisters) {
  Vdp1Regs v;
  v.Clear();
  v.Write(0x02, 0x1A);  // EOS, DIE, FCM
  EXPECT_EQ(v.fct, 0);
  EXPECT_EQ(v.fcm, 1);
  EXPECT_EQ(v.dil, 0);
  EXPECT_EQ(v.die, 1);
  EXPECT_EQ(v.eos, 1);

  v.Write(0x06, 0x8421);
  v.Write(0x08, 0x0401);
  EXPECT_EQ(v.eraseData, 0x8421);
  EXPECT_EQ(v.eraseX1, 16);
  EXPECT_EQ(v.eraseY1, 1);
  v.Write(0x0A, uint16_t((40 << 9) | 223));  // right edge 320, bottom 223
  EXPECT_EQ(v.eraseX3, 320);
  EXPECT_EQ(v.eraseY3, 223);
  // Offsets are taken & 0x1E.
  v.Write(0x28, 0x0000);
  EXPECT_EQ(v.eraseX1, 0);
}

TEST(Vdp1Regs, PtmrAndHigherOffsetsChangeNothing) {
  Vdp1Regs v;
  v.Clear();
  v.Write(0x08, 0x0401);
  Vdp1Regs before = v;
  for (unsigned offset : {0x04u, 0x0Cu, 0x0Eu, 0x10u, 0x16u, 0x1Eu}) v.Write(offset, 0xFFFF);
  EXPECT_EQ(std::memcmp(&before, &v, sizeof v), 0);
}

class Vdp2Decode : public ::testing::Test {
 protected:
  Vdp2Decode() { std::memset(&regs, 0, sizeof regs); }

  void Set(unsigned offset, uint16_t value) { file[offset / 2] = value; }
  const Vdp2Regs& Decode() {
    regs.Decode(file);
    return regs;
  }

  unsigned short file[256] = {};
  Vdp2Regs regs;
};

TEST_F(Vdp2Decode, ColourCountCodesAboveFourDecodeAsFour) {
  for (unsigned code = 0; code < 8; ++code) {
    Set(0x28, uint16_t(code << 4));   // CHCTLA N0CHCN
    Set(0x2A, uint16_t(code << 12));  // CHCTLB R0CHCN
    Decode();
    const unsigned expected = code > 4 ? 4 : code;
    EXPECT_EQ(regs.nbg[0].colorCount, expected) << code;
    EXPECT_EQ(regs.rbg0.colorCount, expected) << code;
  }
}

TEST_F(Vdp2Decode, ShownLayers) {
  struct Case {
    uint16_t bgon, chctla;
    uint8_t shown[6];  // sprite, RBG0, NBG0-NBG3
  };
  const Case cases[] = {
      {0x000F, 0x0000, {1, 0, 1, 1, 1, 1}},
      {0x0030, 0x0000, {1, 1, 1, 0, 0, 0}},  // RBG0 + RBG1: NBG0 stands for RBG1
      {0x003F, 0x0000, {1, 1, 1, 0, 0, 0}},  // ... whatever N1ON-N3ON say
      {0x0020, 0x0000, {1, 0, 1, 0, 0, 0}},  // RBG1 alone in the NBG0 slot
      {0x000F, 0x0020, {1, 0, 1, 0, 1, 1}},  // NBG0 2048 colours: no NBG1
      {0x000F, 0x0040, {1, 0, 1, 0, 0, 0}},  // NBG0 16M colours: no NBG1-NBG3
      {0x000F, 0x0010, {1, 0, 1, 1, 1, 1}},  // NBG0 256 colours
      {0x000F, 0x2000, {1, 0, 1, 1, 1, 0}},  // NBG1 colour code bit 1: no NBG3
      {0x0000, 0x0000, {1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Set(0x20, c.bgon);
    Set(0x28, c.chctla);
    Decode();
    for (unsigned i = 0; i < 6; ++i) {
      EXPECT_EQ(regs.shown[i], c.shown[i]) << std::hex << c.bgon << " " << c.chctla << " " << i;
    }
  }
}

TEST_F(Vdp2Decode, PlaneAddresses) {
  // NBG0: 1 x 1 cells, one-word names, one-page planes, map offset 1, plane A = 5, B = 0x3F.
  Set(0x30, 0x8000);  // PNCN0 PNB
  Set(0x3C, 0x0001);  // MPOFN
  Set(0x40, 0x3F05);  // MPABN0
  Decode();
  EXPECT_EQ(regs.nbg[0].planeNumbers[0], 5 | (1 << 6));
  EXPECT_EQ(regs.nbg[0].planeAddresses[0], uint32_t(69) << 13);
  EXPECT_EQ(regs.nbg[0].planeAddresses[1], uint32_t(127) << 13);
  EXPECT_EQ(regs.nbg[0].bitmapBase, 0x20000u);

  // Two pages wide: the plane number loses its low bit.
  Set(0x3A, 0x0001);  // PLSZ N0PLSZ = 1
  Decode();
  EXPECT_EQ(regs.nbg[0].planeAddresses[0], uint32_t(68) << 13);

  // NBG1: 2 x 2 cells, two-word names, four-page planes: mask 252, page shift 12.
  Set(0x28, 0x0100);  // CHCTLA N1CHSZ
  Set(0x32, 0x0000);  // PNCN1: two-word names
  Set(0x3A, 0x000C);  // PLSZ N1: two pages wide and high
  Set(0x3C, 0x0030);  // MPOFN N1 = 3
  Set(0x46, 0x0007);  // MPCDN1 plane C = 7
  Decode();
  EXPECT_EQ(regs.nbg[1].twoWord, 1);
  EXPECT_EQ(regs.nbg[1].planeNumbers[2], 7 | (3 << 6));
  EXPECT_EQ(regs.nbg[1].planeAddresses[2], uint32_t((7 | (3 << 6)) & 252) << 12);

  // Rotation parameter A plane P (MPOPRA high byte) through RBG0's settings.
  Set(0x3E, 0x0002);  // MPOFR A = 2
  Set(0x5E, 0x2100);  // MPOPRA plane P = 0x21
  Decode();
  EXPECT_EQ(regs.rotation[0].planeNumbers[15], 0x21 | (2 << 6));
  EXPECT_EQ(regs.rotation[0].mapOffset, 2u << 17);
  EXPECT_EQ(regs.rotationPlanes[0][0][15], uint32_t((0x21 | (2 << 6)) & 63) << 14);
}

TEST_F(Vdp2Decode, ScrollZoomAndTables) {
  Set(0x70, 0x0123);  // SCXIN0
  Set(0x72, 0x80FF);  // SCXDN0: only the upper byte counts
  Set(0x78, 0x0001);  // ZMXIN0
  Set(0x7A, 0x8000);  // ZMXDN0
  Set(0x90, 0xFFFF);  // SCXN2
  Set(0xA0, 0x0007);  // LSTA0U
  Set(0xA2, 0x1235);  // LSTA0L
  Set(0xAC, 0x8003);  // BKTAU: per line, upper bits 3
  Set(0xAE, 0x4000);  // BKTAL
  Decode();
  EXPECT_EQ(regs.nbg[0].scrollX, 0x12380);
  EXPECT_EQ(regs.nbg[0].zoomX, 0x180);
  EXPECT_EQ(regs.nbg[2].scrollX, 0x7FF << 8);
  EXPECT_EQ(regs.nbg[2].zoomX, 0x100);
  EXPECT_EQ(regs.nbg[3].zoomY, 0x100);
  EXPECT_EQ(regs.nbg[0].lineScrollTable, (7u << 17) | (0x1234u << 1));
  EXPECT_EQ(regs.backTable, (3u << 17) | 0x8000u);
  EXPECT_EQ(regs.backPerLine, 1);
}

TEST_F(Vdp2Decode, ColourOffsetsAreNineBitSigned) {
  Set(0x114, 0x01FF);  // COAR -1
  Set(0x116, 0x0100);  // COAG -256
  Set(0x118, 0xFEFF);  // COAB: bits above 8 ignored, +255
  Set(0x110, 0x0041);  // CLOFEN sprite, NBG0
  Set(0x112, 0x0040);  // CLOFSL sprite uses B
  Decode();
  EXPECT_EQ(regs.colorOffset[0].red, -1);
  EXPECT_EQ(regs.colorOffset[0].green, -256);
  EXPECT_EQ(regs.colorOffset[0].blue, 255);
  EXPECT_EQ(regs.colorOffset[0].any, 1);
  EXPECT_EQ(regs.colorOffset[1].any, 0);
  EXPECT_EQ(regs.colorOffsetEnable[kLayerSprite], 1);
  EXPECT_EQ(regs.colorOffsetEnable[kLayerNbg0], 1);
  EXPECT_EQ(regs.colorOffsetEnable[kLayerRbg0], 0);
  EXPECT_EQ(regs.colorOffsetSelect[kLayerSprite], 1);
}

TEST_F(Vdp2Decode, DecodeKeepsFieldLatchesAndRereadFlags) {
  regs.field = 1;
  regs.latchedDisplayOn = 1;
  regs.latchedBorderColorMode = 1;
  regs.rotation[1].rereadKast = 1;
  Set(0x0E, 0x3000);  // RAMCTL CRMD 3
  Decode();
  EXPECT_EQ(regs.field, 1);
  EXPECT_EQ(regs.latchedDisplayOn, 1);
  EXPECT_EQ(regs.latchedBorderColorMode, 1);
  EXPECT_EQ(regs.rotation[1].rereadKast, 1);
  EXPECT_EQ(regs.displayOn, 0);
  EXPECT_EQ(regs.colorRamMode, 3);
}

TEST_F(Vdp2Decode, CoefficientTableInUse) {
  struct Case {
    uint16_t ramctl;
    uint8_t inUse;
  };
  const Case cases[] = {
      {0x0000, 0}, {0x8000, 1},  // CRKTE
      {0x0001, 1},               // A0 coefficients
      {0x0004, 0},               // A1 while VRAM A is not split
      {0x0104, 1},               // ... and while it is
      {0x0010, 1},               // B0
      {0x0040, 0}, {0x0240, 1},  // B1 unsplit, split
      {0x0002, 0},               // A0 used for something else
  };
  for (const Case& c : cases) {
    Set(0x0E, c.ramctl);
    Decode();
    EXPECT_EQ(regs.coefTableInUse, c.inUse) << std::hex << c.ramctl;
  }
}

// Cycle patterns: CYCA0L/U (0x10, 0x12), CYCA1 (0x14, 0x16), CYCB0 (0x18, 0x1A), CYCB1 (0x1C,
// 0x1E); T0 in the top nibble of L. 0xF = no access.
class AccessCycle : public Vdp2Decode {
 protected:
  AccessCycle() {
    for (unsigned offset = 0x10; offset < 0x20; offset += 2) Set(offset, 0xFFFF);
  }
};

TEST_F(AccessCycle, CharacterReadInTimeIsNotLate) {
  Set(0x10, 0x04FF);  // A0: T0 NBG0 name, T1 NBG0 character
  const Vdp2Layer& l = Decode().nbg[0];
  EXPECT_EQ(l.patternNameRead[kBankA0], 1);
  EXPECT_EQ(l.characterRead[kBankA0], 1);
  EXPECT_EQ(l.late[kBankA0], 0);
  // VRAM A not split: A1 is read like A0.
  EXPECT_EQ(l.patternNameRead[kBankA1], 1);
  EXPECT_EQ(l.characterRead[kBankA1], 1);
  EXPECT_EQ(l.patternNameRead[kBankB0], 0);
  EXPECT_EQ(l.characterRead[kBankB0], 0);
}

TEST_F(AccessCycle, CharacterReadOutsideTheWindowMakesNamesLate) {
  Set(0x10, 0x0FF4);  // T0 name, T3 character: T3 cannot follow a T0 name
  const Vdp2Layer& l = Decode().nbg[0];
  for (unsigned b = 0; b < 4; ++b) EXPECT_EQ(l.late[b], 1) << b;
  EXPECT_EQ(l.characterRead[kBankA0], 1);
}

TEST_F(AccessCycle, TwoHundredFiftySixColoursNeedTwoReadsInTime) {
  Set(0x28, 0x0010);  // NBG0 256 colours
  Set(0x10, 0x04F4);  // T0 name, T1 and T3 characters: one in time
  EXPECT_EQ(Decode().nbg[0].late[kBankA0], 1);
  Set(0x10, 0x044F);  // T1 and T2: both in time
  EXPECT_EQ(Decode().nbg[0].late[kBankA0], 0);
}

TEST_F(AccessCycle, SplitBanksCountOnlyWhenSplit) {
  Set(0x14, 0x15FF);  // A1: NBG1 name, NBG1 character
  EXPECT_EQ(Decode().nbg[1].patternNameRead[kBankA1], 0);
  Set(0x0E, 0x0100);  // VRAMD
  const Vdp2Layer& l = Decode().nbg[1];
  EXPECT_EQ(l.patternNameRead[kBankA1], 1);
  EXPECT_EQ(l.characterRead[kBankA1], 1);
  EXPECT_EQ(l.patternNameRead[kBankA0], 0);
}

TEST_F(AccessCycle, HighResolutionCountsFourSlots) {
  Set(0x00, 0x0002);  // HRESO 2
  Set(0x10, 0xFFFF);
  Set(0x12, 0x04FF);  // T4 name, T5 character: not counted
  const Vdp2Layer& l = Decode().nbg[0];
  EXPECT_EQ(l.patternNameRead[kBankA0], 0);
  EXPECT_EQ(l.characterRead[kBankA0], 0);
}

TEST_F(AccessCycle, HighResolutionBitmapSplitOverBanksIsDisplaced) {
  Set(0x00, 0x0002);  // HRESO 2
  Set(0x28, 0x0002);  // NBG0 bitmap
  Set(0x0E, 0x0300);  // both VRAMs split
  Set(0x10, 0x4FFF);  // A0: character read at T0
  Set(0x18, 0xFF4F);  // B0: character read at T2
  const Vdp2Layer& l = Decode().nbg[0];
  EXPECT_EQ(l.displacement[kBankA0], 0u);
  EXPECT_EQ(l.displacement[kBankB0], 8u);
  EXPECT_EQ(l.characterRead[kBankB0], 1);
  // Normal resolution: no displacement.
  Set(0x00, 0x0000);
  EXPECT_EQ(Decode().nbg[0].displacement[kBankB0], 0u);
}

}  // namespace
}  // namespace quorvalin::video
