// The normal background layers and the software line composition: cell and bitmap modes,
// pattern names, scroll, priorities, shadow, colour offset, interlace, display off.

#include <gtest/gtest.h>

#include <vector>

#include "tests/video/scene.h"

namespace quorvalin::video {
namespace {

using namespace test;  // NOLINT: the scene builder's register names
using quorvalin::test::MatchesBaseline;
using quorvalin::test::Picture;

// Colour RAM: sixteen-entry palettes p, each a ramp of one hue from dark (1) to bright (15).
void Palette(Scene& s) {
  static constexpr unsigned kHues[8][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                           {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {1, 0, 0}};
  for (unsigned i = 0; i < 1024; ++i) {
    const unsigned* h = kHues[(i >> 4) & 7];
    const unsigned k = (i & 15) * 2 + 1;
    s.Cram16(i, Rgb(h[0] * k, h[1] * k, h[2] * k + ((i >> 7) & 1) * 8));
  }
}

// A 16-colour 8 x 8 cell: border of colour b, inside c, a diagonal of colour d.
void Cell16(Scene& s, uint32_t address, unsigned b, unsigned c, unsigned d) {
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; x += 2) {
      auto at = [&](unsigned px) {
        if (px == y) return d;
        return (y == 0 || y == 7 || px == 0 || px == 7) ? b : c;
      };
      s.Vram8(address + y * 4 + x / 2, uint8_t((at(x) << 4) | at(x + 1)));
    }
}
// A 256-colour cell: a diagonal ramp of palette `p` (indices p x 16 + 1 .. 15), dot (7, 7)
// transparent.
void Cell256(Scene& s, uint32_t address, unsigned p) {
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; ++x)
      s.Vram8(address + y * 8 + x, x == 7 && y == 7 ? 0 : uint8_t(p * 16 + 1 + (x + y)));
}

class LayerTest : public ::testing::Test {
 protected:
  LayerTest() {
    s.OpenAllBanks();
    Palette(s);
    s.Reg(kPRINA, 0x0504);  // NBG0 4, NBG1 5
    s.Reg(kPRINB, 0x0302);  // NBG2 2, NBG3 3
  }
  Scene s;
};

// One 320 x 224 frame with every layer in use: cell layers of each colour count and character
// size, one- and two-word names with flips and supplement bits, bitmaps, scroll, priorities.
TEST_F(LayerTest, FourLayerScene) {
  // Characters from 0x01000 (16 colours, character 0x80) and 0x02000 (256 colours, 0x100);
  // character 0 stays blank. Planes in bank B0.
  s.Reg(kCHCTLA, 0x1001);  // NBG0 16 colours 2x2; NBG1 256 colours 1x1
  s.Reg(kCHCTLB, 0x0030);  // NBG2 16 colours 1x1; NBG3 256 colours 2x2
  s.Reg(kPNCN0, 0x0000);   // two-word names
  s.Reg(kPNCN1, 0x8000);
  s.Reg(kPNCN2, 0x8000 | 0x0020);  // supplementary palette bits: 0x10
  s.Reg(kPNCN3, 0x8000);
  s.Reg(kMPOFN, 0x2001);   // NBG0 map offset 1, NBG3 map offset 2
  s.Reg(kMPABN0, 0x0000);  // 0x40000 (4 KiB pages)
  s.Reg(kMPCDN0, 0x0000);
  s.Reg(kMPABN1, 0x2222);  // 0x44000 (8 KiB pages)
  s.Reg(kMPCDN1, 0x2222);
  s.Reg(kMPABN2, 0x2424);  // 0x48000
  s.Reg(kMPCDN2, 0x2424);
  s.Reg(kMPABN3, 0x1818);  // (2 x 64 + 24) x 2 KiB = 0x4C000
  s.Reg(kMPCDN3, 0x1818);
  s.Reg(kSCXN2, 4);
  s.Reg(kSCYN2, 3);
  s.Reg(kSCXIN1, 2);
  s.Reg(kBGON, 0x000F);
  s.Reg(kBKTAU, 0x0003);  // back colour at 0x60000
  s.Vram16(0x60000, Rgb(2, 2, 8));

  for (unsigned c = 0; c < 8; ++c) Cell16(s, 0x1000 + c * 32, 15, 4 + c, 9);
  for (unsigned c = 0; c < 8; ++c) Cell256(s, 0x2000 + c * 64, c);

  // NBG0: a band of 2x2 characters on pattern rows 4-5, palette and flips by column.
  for (unsigned col = 0; col < 32; ++col) {
    const uint32_t name = (uint32_t(col & 3) << 30) | (uint32_t(col % 8) << 16) | 0x80;
    for (unsigned row = 4; row < 6; ++row) s.Vram32(0x40000 + (row * 32 + col) * 4, name);
  }
  // NBG1: blocks of 256-colour cells on the left.
  for (unsigned row = 0; row < 28; ++row)
    for (unsigned col = 0; col < 20; ++col)
      if (((row / 4) + (col / 4)) % 2 == 0)
        s.Vram16(0x44000 + (row * 64 + col) * 2, uint16_t(0x100 + ((row + col) % 8) * 2));
  // NBG2: diagonal stripes of flipped cells, palette 3 with the supplement: palette 0x13.
  for (unsigned row = 0; row < 32; ++row)
    for (unsigned col = 0; col < 64; ++col)
      if ((row + col) % 5 == 0)
        s.Vram16(0x48000 + (row * 64 + col) * 2, uint16_t(0x3000 | 0x400 | (0x80 + col % 4)));
  // NBG3: 2x2 256-colour characters (name n: character n << 2) on pattern rows 9-13.
  for (unsigned row = 9; row < 14; ++row)
    for (unsigned col = 0; col < 20; ++col)
      s.Vram16(0x4C000 + (row * 32 + col) * 2, uint16_t(0x40 + (col % 2) * 2));

  EXPECT_TRUE(MatchesBaseline("video/four_layers", s.Render()));
}

// Exact dots: each case sets one layer up and reads one pixel of the frame.
TEST_F(LayerTest, DotRules) {
  struct Case {
    const char* name;
    void (*setup)(Scene&);
    int x, y;
    uint32_t expected;
  };
  const Case cases[] = {
      {"2x2 2048-colour characters take their cells 4 units apart",
       [](Scene& s) {
         s.Reg(kCHCTLA, 0x0021);  // NBG0 2x2, 2048 colours
         s.Reg(kPNCN0, 0x8000);
         s.Vram16(0, 0x0100);  // character 0x100 << 2 = 0x400: byte 0x8000
         // Lower-right cell = cell 3 at 0x8000 + 3 x 128; its dot (0, 0).
         s.Vram16(0x8000 + 3 * 128, 0x0123);
         s.Cram16(0x123, Rgb(31, 0, 31));
         s.Reg(kBGON, 1);
       },
       8, 8, Word(Rgb(31, 0, 31))},
      {"no pattern-name reads: character 0 palette 0",
       [](Scene& s) {
         s.Reg(kCYCA0L, 0x4FFF), s.Reg(kCYCA0U, 0xFFFF), s.Reg(kCYCA1L, 0x4FFF);
         s.Reg(kCYCA1U, 0xFFFF);
         s.Reg(kCYCB0L, 0x4FFF), s.Reg(kCYCB0U, 0xFFFF);  // character reads only, bank B0
         s.Reg(kCYCB1L, 0x4FFF), s.Reg(kCYCB1U, 0xFFFF);
         s.Reg(kRAMCTL, 0x0300);
         s.Reg(kCHCTLA, 0x0010);  // 256 colours
         s.Reg(kPNCN0, 0x8000);
         s.Reg(kMPABN0, 0x1010);  // plane 16 x 8 KiB = 0x20000 (bank B0)
         s.Reg(kMPCDN0, 0x1010);
         s.Vram16(0x20000, 0x0005);  // would be character 5
         s.Vram8(3, 9);              // character 0, row 0, dot 3
         s.Cram16(9, Rgb(1, 2, 3));
         s.Reg(kBGON, 1);
       },
       3, 0, Word(Rgb(1, 2, 3))},
      {"no character reads and transparency off: colour index 0 plus the offset",
       [](Scene& s) {
         for (unsigned b = 0; b < 4; ++b)
           s.Reg(kCYCA0L + 4 * b, 0x0FFF), s.Reg(kCYCA0U + 4 * b, 0xFFFF);
         s.Reg(kRAMCTL, 0x0300);
         s.Reg(kCHCTLA, 0x0010);
         s.Reg(kPNCN0, 0x8000);
         s.Reg(kCRAOFA, 0x0001);  // NBG0 offset 0x100
         s.Cram16(0x100, Rgb(7, 7, 7));
         s.Reg(kBGON, 0x0101);
       },
       5, 5, Word(Rgb(7, 7, 7))},
      {"32768-colour bitmap dot with MSB 0 is transparent",
       [](Scene& s) {
         s.Reg(kCHCTLA, 0x0032);  // bitmap 512 x 256, 32768 colours
         s.Vram16(2 * (512 * 1 + 1), Rgb(31, 31, 0, false));
         s.Vram16(2 * (512 * 1 + 2), Rgb(31, 31, 0));
         s.Reg(kBGON, 1);
       },
       1, 1, 0xFF000000u},
      {"32768-colour bitmap dot with MSB",
       [](Scene& s) {
         s.Reg(kCHCTLA, 0x0032);
         s.Vram16(2 * (512 * 1 + 2), Rgb(31, 31, 0));
         s.Reg(kBGON, 1);
       },
       2, 1, Word(Rgb(31, 31, 0))},
      {"16M-colour bitmap wraps at its width",
       [](Scene& s) {
         s.Reg(kCHCTLA, 0x0042);  // 512 x 256, 16M colours
         s.Vram32(4 * (512 * 2 + 3), 0x80123456u);
         s.Reg(kSCXIN0, 512);
         s.Reg(kBGON, 1);
       },
       3, 2, 0xFF123456u},
      {"bitmap palette number and 16 colours high nibble first",
       [](Scene& s) {
         s.Reg(kCHCTLA, 0x0002);  // bitmap 512 x 256, 16 colours
         s.Reg(kBMPNA, 0x0002);   // palette 2 -> 0x200
         s.Vram8((512 * 4 + 6) / 2, 0x3C);
         s.Reg(kRAMCTL, 0x1300);  // 2048-colour RAM mode
         s.Cram16(0x203, Rgb(3, 30, 3));
         s.Reg(kBGON, 1);
       },
       6, 4, Word(Rgb(3, 30, 3))},
      {"colour RAM mode 3 reads 32-bit colours like mode 2",
       [](Scene& s) {
         s.Reg(kRAMCTL, 0x3300);
         s.Reg(kCHCTLA, 0x0012);  // 256-colour bitmap
         s.Vram8(512 * 1 + 1, 5);
         s.Cram32(5, 0x80AABBCCu);
         s.Reg(kBGON, 1);
       },
       1, 1, 0xFFAABBCCu},
  };
  for (const Case& c : cases) {
    Scene s;
    s.OpenAllBanks();
    s.Reg(kPRINA, 0x0007);
    c.setup(s);
    const Picture p = s.Render();
    EXPECT_EQ(p.at(c.x, c.y), c.expected) << c.name;
  }
}

// Late pattern names: a character read outside the slots after the name read shows each name
// one pattern late.
TEST_F(LayerTest, LateNamesShowOnePatternLate) {
  Scene t;
  for (unsigned b = 0; b < 4; ++b) t.Reg(kCYCA0L + 4 * b, 0x0FF4), t.Reg(kCYCA0U + 4 * b, 0xFFFF);
  t.Reg(kRAMCTL, 0x0300);
  t.Reg(kCHCTLA, 0x0010);          // 256 colours
  t.Reg(kPNCN0, 0x8000 | 0x0004);  // character = 4 << 10 | name
  t.Reg(kPRINA, 7);
  ASSERT_TRUE(t.r.vdp2.nbg[0].late[0]);
  Cell256(t, 0x20000, 0);  // character 0x1000: dot (0, 0) = 1
  Cell256(t, 0x20040, 2);  // character 0x1002: dot (0, 0) = 33
  t.Vram16(0, 0x0000);
  t.Vram16(2, 0x0002);
  t.Vram16(4, 0x0000);
  for (unsigned i = 0; i < 256; ++i) t.Cram16(i, Rgb(i & 31, (i >> 3) & 31, 1));
  t.Reg(kBGON, 1);
  const Picture p = t.Render();
  EXPECT_EQ(p.at(8, 0), Word(Rgb(1, 0, 1))) << "pattern 1 shows pattern 0's name";
  EXPECT_EQ(p.at(16, 0), Word(Rgb(1, 4, 1))) << "pattern 2 shows pattern 1's name";
}

TEST_F(LayerTest, PrioritiesTiesShadowAndColourOffset) {
  // NBG0 and NBG1 full-screen 256-colour bitmaps of one colour each; one sprite dot.
  s.Reg(kCHCTLA, 0x1212);  // both bitmaps 512 x 256, 256 colours
  s.Reg(kMPOFN, 0x0010);   // NBG1 bitmap at 0x20000
  for (uint32_t a = 0; a < 512 * 8; ++a) {
    s.Vram8(a, 1);
    s.Vram8(0x20000 + a, 2);
  }
  s.Cram16(1, Rgb(16, 0, 0));
  s.Cram16(2, Rgb(0, 16, 0));
  s.Cram16(0x7FE, 0);
  s.Reg(kSPCTL, 0x0000);  // sprite type 0: priority bits 14-15, 11-bit colour
  s.Reg(kPRISA, 0x0002);  // priority number 0 -> 2
  s.Reg(kPRISB, 0x0006);  // number 2 -> 6
  s.Cram16(0x10, Rgb(0, 0, 31));
  s.ClearDrawBuffer();
  auto dot = [&](int x, uint16_t v) {
    Put16(s.mem.frameBuffer[s.r.displayBuffer ^ 1], uint32_t(x) * 2, v);
  };
  dot(0, 0x0010);           // priority 2 sprite dot
  dot(1, 0x8000 | 0x0010);  // priority number 2 (bits 14-15 = 2)
  dot(2, 0x07FE);           // normal-shadow dot, priority 2
  dot(3, 0x07FE);
  s.Draw({}, true);

  struct Case {
    const char* name;
    uint16_t prina, sdctl, clofen, coar, coag;
    int x;
    uint32_t expected;
  };
  const Case cases[] = {
      {"sprite priority 2 ties NBG0 priority 2: the sprite shows", 0x0102, 0, 0, 0, 0, 0,
       Word(Rgb(0, 0, 31))},
      {"NBG1 strictly above", 0x0302, 0, 0, 0, 0, 0, Word(Rgb(0, 16, 0))},
      {"NBG0 ties NBG1: NBG0 shows", 0x0303, 0, 0, 0, 0, 5, Word(Rgb(16, 0, 0))},
      {"sprite priority 6", 0x0505, 0, 0, 0, 0, 1, Word(Rgb(0, 0, 31))},
      {"shadow dot over NBG1 with its shadow bit halves it", 0x0301, 0x0002, 0, 0, 0, 2,
       Word(Rgb(0, 8, 0))},
      {"shadow dot over NBG1 without the bit", 0x0301, 0x0001, 0, 0, 0, 2, Word(Rgb(0, 16, 0))},
      {"colour offset +255 saturates red", 0x0001, 0, 0x0001, 0x00FF, 0, 6, 0xFF0000FFu},
      {"colour offset -256 gives 0 green", 0x0100, 0, 0x0002, 0, 0x0100, 6, 0xFF000000u},
  };
  for (const Case& c : cases) {
    s.Reg(kPRINA, c.prina);
    s.Reg(kSDCTL, c.sdctl);
    s.Reg(kCLOFEN, c.clofen);
    s.Reg(kCOAR, c.coar);
    s.Reg(kCOAG, c.coag);
    s.Reg(kBGON, 0x0003);
    const Picture p = s.Render();
    EXPECT_EQ(p.at(c.x, 0), c.expected) << c.name;
  }
}

TEST_F(LayerTest, BackScreenDisplayOffAndInterlaceRows) {
  s.Reg(kBKTAU, 0x8003);  // per line at 0x60000
  for (unsigned y = 0; y < 240; ++y) s.Vram16(0x60000 + y * 2, Rgb(y & 31, 0, 4));
  Picture p = s.Render();
  EXPECT_EQ(p.at(10, 7), Word(Rgb(7, 0, 4))) << "no layer: the line's back colour";

  s.Reg(kTVMD, 0x0100);  // display off, border colour mode
  p = s.Render();
  EXPECT_EQ(p.at(3, 9), Word(Rgb(9, 0, 4))) << "display off shows the border colour";
  s.Reg(kTVMD, 0x0000);
  p = s.Render();
  EXPECT_EQ(p.at(3, 9), 0xFF000000u) << "display off without border colour mode";

  s.Reg(kTVMD, 0x80C0);  // double-density interlace
  s.r.SetField(true);
  p = s.Render(320, 448);
  EXPECT_EQ(p.at(0, 21), Word(Rgb(10, 0, 4))) << "odd field: line 10 at row 21";
  s.r.SetField(false);
  p = s.Render(320, 448);
  EXPECT_EQ(p.at(0, 20), Word(Rgb(10, 0, 4))) << "even field: line 10 at row 20";
}

TEST_F(LayerTest, ModeChangeInTheFrameStaysInsideThePicture) {
  // Interlace switched on after the picture was sized for 224 lines: rows past it are dropped,
  // so nothing beyond the 320 x 224 picture changes.
  s.Reg(kBKTAU, 0x0003);
  s.Vram16(0x60000, Rgb(31, 0, 0));
  s.r.SetResolution(320, 224, false);
  s.r.LatchDisplayMode();
  s.Reg(kTVMD, 0x80C0);
  s.r.BeginFrame();
  for (unsigned line = 0; line < 224; ++line) s.r.RenderLine(line);
  s.r.EndFrame();
  EXPECT_EQ(s.frameHeight, 224u);
  size_t changed = 0;
  for (size_t i = 320 * 224; i < s.r.picture.size(); ++i) changed += s.r.picture[i] != 0xFF000000u;
  EXPECT_EQ(changed, 0u);
}

}  // namespace
}  // namespace quorvalin::video
