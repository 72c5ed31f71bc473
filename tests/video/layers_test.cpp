// The normal background layers and the software line composition: cell and bitmap modes,
// pattern names, scroll, priorities, shadow, colour offset, interlace, display off.

#include <gtest/gtest.h>

#include <vector>

#include "tests/video/scene.h"
#include "tests/video/scenes.h"

namespace quorvalin::video {
namespace {

using namespace test;  // NOLINT: the scene builder's register names
using quorvalin::test::MatchesBaseline;
using quorvalin::test::Picture;

class LayerTest : public ::testing::Test {
 protected:
  LayerTest() { s.OpenAllBanks(); }
  Scene s;
};

// One 320 x 224 frame with every layer in use: cell layers of each colour count and character
// size, one- and two-word names with flips and supplement bits, bitmaps, scroll, priorities.
TEST_F(LayerTest, FourLayerScene) {
  FourLayers(s);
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

// With 2x2 characters the late name shows only in the pattern's left cell column; from the
// right column on the pattern shows its own name.
TEST_F(LayerTest, LateNamesOfTwoByTwoCharactersShowInTheLeftColumnOnly) {
  Scene t;
  for (unsigned b = 0; b < 4; ++b) t.Reg(kCYCA0L + 4 * b, 0x0FF4), t.Reg(kCYCA0U + 4 * b, 0xFFFF);
  t.Reg(kRAMCTL, 0x0300);
  t.Reg(kCHCTLA, 0x0011);  // 256 colours, 2x2 characters
  t.Reg(kPNCN0, 0x8000);
  t.Reg(kMPABN0, 0x0010);  // names at plane 16 x 2 KiB = 0x8000
  t.Reg(kPRINA, 7);
  ASSERT_TRUE(t.r.vdp2.nbg[0].late[0]);
  // Character 0x100 (cells 0x100..0x107): all dots 5; character 0x200: all dots 9.
  for (unsigned i = 0; i < 256; ++i) t.Vram8(0x2000 + i, 5), t.Vram8(0x4000 + i, 9);
  const uint32_t names = t.r.vdp2.nbg[0].planeAddresses[0];
  t.Vram16(names + 0, 0x0040);  // pattern 0: character 0x100
  t.Vram16(names + 2, 0x0080);  // pattern 1: character 0x200
  t.Cram16(5, Rgb(31, 0, 0));
  t.Cram16(9, Rgb(0, 31, 0));
  t.Reg(kBGON, 1);
  const Picture p = t.Render();
  // A pattern is 16 dots wide: its left cell column x 0-7, its right one x 8-15.
  EXPECT_EQ(p.at(4, 0), 0xFF000000u) << "pattern 0, left column: the empty name before it";
  EXPECT_EQ(p.at(12, 0), Word(Rgb(31, 0, 0))) << "pattern 0, right column: its own name";
  EXPECT_EQ(p.at(20, 0), Word(Rgb(31, 0, 0))) << "pattern 1, left column: pattern 0's name";
  EXPECT_EQ(p.at(28, 0), Word(Rgb(0, 31, 0))) << "pattern 1, right column: its own name";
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

// The sprite line read from the shown frame buffer: data types, RGB dots, the column mapping
// of each resolution and frame-buffer mode, and MSB shadow.
TEST(SpriteLine, DotsAndColumnMapping) {
  struct Case {
    const char* name;
    uint16_t spctl, tvmd, tvmr;
    std::vector<std::pair<uint32_t, uint16_t>> words;  // frame-buffer byte offset, word
    unsigned width;
    int x;
    uint32_t expected;
  };
  const uint32_t red = Word(Rgb(31, 0, 0)), blue = Word(Rgb(0, 0, 31));
  const Case cases[] = {
      {"type 0 palette dot", 0x0000, 0x8000, 0, {{0, 0x0010}}, 320, 0, red},
      {"type 0 transparent dot shows the back screen",
       0x0000,
       0x8000,
       0,
       {{0, 0x0000}},
       320,
       0,
       0xFF000000u},
      {"RGB dot with SPCLMD", 0x0020, 0x8000, 0, {{0, 0x801F}}, 320, 0, red},
      {"type 3 priority bits 13-14", 0x0003, 0x8000, 0, {{0, 0x2011}}, 320, 0, blue},
      {"high resolution doubles each frame-buffer pixel",
       0x0000,
       0x8002,
       0,
       {{2, 0x0010}},
       640,
       3,
       red},
      {"exclusive monitor: odd positions repeat the even one",
       0x0000,
       0x8004,
       0,
       {{2, 0x0010}},
       704,
       3,
       red},
      {"8-bit frame buffer, type 8: column 2i", 0x0008, 0x8000, 1, {{4, 0x1000}}, 320, 2, red},
      {"8-bit frame buffer, type 8: byte 0 transparent",
       0x0008,
       0x8000,
       1,
       {{4, 0x0010}},
       320,
       2,
       0xFF000000u},
  };
  for (const Case& c : cases) {
    Scene s;
    s.Cram16(0x10, Rgb(31, 0, 0));
    s.Cram16(0x11, Rgb(0, 0, 31));
    s.Reg(kTVMD, c.tvmd);
    s.Reg(kSPCTL, c.spctl);
    s.Reg(kPRISA, 0x0101);
    s.Reg(kPRISB, 0x0101);
    s.Vdp1Reg(0x00, c.tvmr);
    std::vector<uint8_t>& fb = s.mem.frameBuffer[s.r.displayBuffer & 1];
    for (const auto& [offset, word] : c.words) Put16(fb, offset, word);
    const Picture p = s.Render(c.width, 224, (c.tvmd & 4) != 0);
    EXPECT_EQ(p.at(c.x, 0), c.expected) << c.name;
  }
}

TEST(SpriteLine, MsbShadowHalvesALayerWithItsShadowBit) {
  Scene s;
  s.OpenAllBanks();
  s.Reg(kCHCTLA, 0x0012);  // NBG0 256-colour bitmap of colour 1
  for (unsigned x = 0; x < 16; ++x) s.Vram8(x, 1);
  s.Cram16(1, Rgb(20, 20, 20));
  s.Reg(kPRINA, 3);
  s.Reg(kBGON, 1);
  s.Reg(kSPCTL, 0x0002);  // type 2: MSB shadow bit
  s.Reg(kSDCTL, 0x0001);
  Put16(s.mem.frameBuffer[s.r.displayBuffer & 1], 2, 0x8000);  // MSB alone: transparent
  const Picture p = s.Render();
  EXPECT_EQ(p.at(1, 0), Word(Rgb(10, 10, 10)));
  EXPECT_EQ(p.at(0, 0), Word(Rgb(20, 20, 20)));
}

TEST(Composition, SpritesOverFourLayers) {
  Scene s;
  FourLayers(s);
  SpriteField(s, 0);
  EXPECT_TRUE(MatchesBaseline("video/sprites_over_layers", s.Render()));
}

// NBG0 as a 256-colour bitmap whose dot (x, y) is colour index x & 0xFF (0 -> 1), colour index
// i shown as red i / 8, green y & 31.
void Ruler(Scene& s, unsigned width = 512) {
  s.OpenAllBanks();
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < width; ++x) s.Vram8(y * width + x, uint8_t((x & 0xFF) ? x & 0xFF : 1));
  for (unsigned i = 0; i < 256; ++i) s.Cram16(i, Rgb(i / 8, i & 7, 0));
  s.Reg(kPRINA, 6);
  s.Reg(kBGON, 1);
}
uint32_t RulerAt(unsigned x) { return Word(Rgb((x & 0xFF) / 8, x & 7, 0)); }

TEST(NormalLayers, ScrollZoomLineScrollAndWrap) {
  struct Case {
    const char* name;
    void (*setup)(Scene&);
    int x, y;
    unsigned dot;
  };
  const Case cases[] = {
      {"scroll X", [](Scene& s) { s.Reg(kSCXIN0, 9); }, 2, 0, 11},
      {"bitmap wraps at its width", [](Scene& s) { s.Reg(kSCXIN0, 512 + 9); }, 2, 0, 11},
      {"1024-wide bitmap does not wrap at 512",
       [](Scene& s) {
         Ruler(s, 1024);
         for (unsigned x = 512; x < 1024; ++x) s.Vram8(x, 200);
         s.Reg(kCHCTLA, 0x001A);  // BMSZ 2: 1024 x 256
         s.Reg(kSCXIN0, 512 + 9);
       },
       2, 0, 200},
      {"zoom 2.0 steps two dots", [](Scene& s) { s.Reg(kZMXIN0, 2); }, 3, 0, 6},
      {"zoom 0 repeats one dot", [](Scene& s) { s.Reg(kZMXIN0, 0); }, 100, 0, 1},
      {"line scroll X from the table",
       [](Scene& s) {
         s.Reg(kSCRCTL, 0x0002);
         s.Reg(kLSTA0U, 0x0003);  // table at 0x60000
         for (unsigned line = 0; line < 16; ++line) s.Vram32(0x60000 + line * 4, (line * 3) << 16);
       },
       1, 5, 16},
      {"line zoom from the table",
       [](Scene& s) {
         s.Reg(kSCRCTL, 0x0008);
         s.Reg(kLSTA0U, 0x0003);
         for (unsigned line = 0; line < 16; ++line) s.Vram32(0x60000 + line * 4, 0x300 << 8);
       },
       4, 2, 12},
      {"line scroll every 2 lines reads one entry per step",
       [](Scene& s) {
         s.Reg(kSCRCTL, 0x0012);  // LSCX, interval 2 lines
         s.Reg(kLSTA0U, 0x0003);
         for (unsigned k = 0; k < 16; ++k) s.Vram32(0x60000 + k * 4, (k * 10) << 16);
       },
       0, 5, 20},
  };
  for (const Case& c : cases) {
    Scene s;
    Ruler(s);
    s.Reg(kCHCTLA, 0x0012);  // 512 x 256, 256 colours
    c.setup(s);
    const Picture p = s.Render();
    EXPECT_EQ(p.at(c.x, c.y) & 0xFFF8F8F8u, RulerAt(c.dot) & 0xFFF8F8F8u) << c.name;
  }
}

TEST(NormalLayers, SpecialPriorityModesAndCountedFeatures) {
  // 256-colour cells, one-word names; character 0x80 has dots 2 and 3 alternating.
  Scene s;
  s.OpenAllBanks();
  for (unsigned i = 0; i < 64; ++i) s.Vram8(0x1000 + i, uint8_t(2 + (i & 1)));
  for (unsigned i = 0; i < 64 * 64; ++i) s.Vram16(0x40000 + i * 2, 0x80);
  s.Cram16(2, Rgb(10, 0, 0));
  s.Cram16(3, Rgb(0, 10, 0));
  s.Reg(kCHCTLA, 0x0010);
  s.Reg(kPNCN0, 0x8000 | 0x0200);  // one word, SPR set
  s.Reg(kMPABN0, 0x2020);
  s.Reg(kMPCDN0, 0x2020);
  s.Reg(kPRINA, 0x0006);
  s.Reg(kBGON, 0x0001);
  s.Reg(kSFCODE, 0x0002);  // code A: bit 1 -> dots with (code >> 1) & 7 == 1
  // The layer priority of each dot, read from the line buffer of the last line drawn.
  s.Render();
  EXPECT_EQ(s.r.layerLines[kLayerNbg0].priority[0], 6) << "per layer";
  s.Reg(kSFPRMD, 1);
  s.Render();
  EXPECT_EQ(s.r.layerLines[kLayerNbg0].priority[0], 7) << "per character: SPR is bit 0";
  s.Reg(kSFPRMD, 2);
  s.Render();
  EXPECT_EQ(s.r.layerLines[kLayerNbg0].priority[0], 7) << "dot 2: (2 >> 1) & 7 = 1 is in SFCODE";
  EXPECT_EQ(s.r.layerLines[kLayerNbg0].priority[1], 7) << "dot 3: also code 1";
  s.Reg(kSFCODE, 0x0001);
  s.Render();
  EXPECT_EQ(s.r.layerLines[kLayerNbg0].priority[0], 6) << "code 1 not in SFCODE";
  s.Reg(kPNCN0, 0x8000);
  s.Reg(kSFCODE, 0x0002);
  s.Render();
  EXPECT_EQ(s.r.layerLines[kLayerNbg0].priority[0], 6) << "per dot needs the character's SPR";

  // Mosaic and vertical cell scroll are drawn without and counted.
  const uint64_t before = s.r.layerStats[kLayerNbg0].linesUnsupported;
  s.Reg(kMZCTL, 0x0001);
  s.Render();
  s.Reg(kMZCTL, 0);
  s.Reg(kSCRCTL, 0x0001);
  s.Render();
  EXPECT_EQ(s.r.layerStats[kLayerNbg0].linesUnsupported - before, 2u * 224u);
}

}  // namespace
}  // namespace quorvalin::video
