// The VDP1 software rasteriser: the line walk, quads and spans, texel modes, end codes, clipping,
// the colour calculations and the drawing-state commands.

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "tests/video/scene.h"

namespace quorvalin::video {
namespace {

using quorvalin::test::MatchesBaseline;
using test::Cmd;
using test::Rgb;
using test::Scene;

// Rgb sets the top bit (MSB) unless its fourth argument is false. The tests rely on this: a mode 5
// texel without MSB is not drawn, and shadow and half transparency change a stored pixel only
// where its MSB is set.
constexpr uint16_t kRed = Rgb(31, 0, 0);
constexpr uint16_t kGreen = Rgb(0, 31, 0);
constexpr uint16_t kBlue = Rgb(0, 0, 31);

// Command kinds by CMDCTRL.
constexpr uint16_t kNormal = 0, kScaled = 1, kDistorted = 2, kPolygon = 4, kPolyline = 5, kLine = 6,
                   kUserClip = 8, kSystemClip = 9, kLocal = 10;
// CMDPMOD bits.
constexpr uint16_t kMsbOn = 0x8000, kHss = 0x1000, kUserClipOn = 0x400, kClipOutside = 0x200,
                   kMesh = 0x100, kEcd = 0x80, kSpd = 0x40, kGouraud = 4;

using Points = std::set<std::pair<int, int>>;

// GoogleTest builds a new fixture for each test, so memory, registers and clip settings changed in
// one test do not reach the next. Within a test they stay, which is why loops over cases clear the
// draw buffer themselves.
class RasterTest : public ::testing::Test {
 protected:
  RasterTest() { s.ClearDrawBuffer(); }

  // Pixels of the drawn buffer in 0..63 x 0..63 that are not 0.
  Points Drawn() const {
    // A pixel counts as drawn when its value is not 0, so callers need colours that are not 0 on a
    // buffer cleared to 0. Anything drawn outside the 64 x 64 window goes unnoticed here.
    Points p;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (s.Drawn(x, y) != 0) p.insert({x, y});
    return p;
  }
  // A 16 x 1 sprite of 4-bit texels at VDP1 0x20000.
  void Texels4(std::initializer_list<uint8_t> nibbles) {
    // The high nibble of a byte is the left texel, so {1, 0xF, 2} gives 0x1F and then 2 in the
    // high half of the next byte. The address moves on only after a low nibble, and an odd count
    // leaves the last low nibble as it was.
    uint32_t a = 0x20000;
    bool high = true;
    for (uint8_t n : nibbles) {
      uint8_t& b = s.mem.vdp1Vram[a];
      b = high ? uint8_t((b & 0x0F) | (n << 4)) : uint8_t((b & 0xF0) | n);
      if (!high) ++a;
      high = !high;
    }
  }

  Scene s;
};

TEST_F(RasterTest, LineWalksMatchTheVdp1) {
  struct Case {
    const char* name;
    Cmd cmd;
    Points expected;
  };
  // In the wrapping case only the low 13 bits count: 0x2002 and 0x4002 both become 2, and 0xE001
  // becomes 1, so both ends are (2, 1) and one pixel is drawn. The shallow line and the one-span
  // polygon share their end points; they differ only in pixel (3, 0), which the span adds as y
  // steps from 0 to 1.
  const Case cases[] = {
      {"length 0 draws one pixel", Cmd().Ctrl(kLine).Colr(kRed).A(3, 4).B(3, 4), {{3, 4}}},
      {"shallow line rounds at the middle",
       Cmd().Ctrl(kLine).Colr(kRed).A(0, 0).B(4, 1),
       {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
      {"steep line walks y",
       Cmd().Ctrl(kLine).Colr(kRed).A(1, 0).B(0, 3),
       {{1, 0}, {1, 1}, {0, 2}, {0, 3}}},
      // A polygon whose one span is that line: spans plot the extra pixel after a minor step.
      {"span adds the extra pixel",
       Cmd().Ctrl(kPolygon).Colr(kRed).A(0, 0).B(4, 1).C(4, 1).D(0, 0),
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {4, 1}}},
      {"13-bit coordinates wrap",
       Cmd().Ctrl(kLine).Colr(kRed).A(0x2002, 0xE001).B(0x4002, 1),
       {{2, 1}}},
      {"all left of 0 draws nothing",
       Cmd().Ctrl(kPolygon).Colr(kRed).A(-9, 0).B(-1, 0).C(-1, 5).D(-9, 5),
       {}},
  };
  for (const Case& c : cases) {
    // Without this the pixels of the case before would still be in the set that Drawn collects.
    s.ClearDrawBuffer();
    s.Draw({c.cmd}, false);
    EXPECT_EQ(Drawn(), c.expected) << c.name;
  }
}

// The clip corner itself is still drawn: C(7, 5) leaves x 0..7 and y 0..5, 48 pixels. The polygon
// passes all four edges, so the cut at 0 is tested along with the cut at the corner.
TEST_F(RasterTest, CommandsAreCutExactlyAtTheSystemClip) {
  s.Draw({Cmd().Ctrl(kSystemClip).C(7, 5),
          Cmd().Ctrl(kPolygon).Colr(kRed).A(-5, -5).B(20, -5).C(20, 20).D(-5, 20)},
         false);
  Points expected;
  for (int y = 0; y <= 5; ++y)
    for (int x = 0; x <= 7; ++x) expected.insert({x, y});
  EXPECT_EQ(Drawn(), expected);
}

TEST_F(RasterTest, UserClipInsideAndOutsideAndLocalCoordinates) {
  const Cmd clip = Cmd().Ctrl(kUserClip).A(2, 2).C(4, 3);
  const Cmd local = Cmd().Ctrl(kLocal).A(10, 20);
  // Both corners belong to the quad, so it covers 6 x 5 = 30 pixels. The clip rectangle 2..4 x
  // 2..3 holds 6 of them, which leaves 24 when drawing outside it.
  const Cmd quad = Cmd().Ctrl(kPolygon).Colr(kRed).A(0, 0).B(5, 0).C(5, 4).D(0, 4);
  Cmd inside = quad, outside = quad;
  inside.Pmod(kUserClipOn);
  outside.Pmod(kUserClipOn | kClipOutside);

  s.Draw({clip, inside}, false);
  Points expected;
  for (int y = 2; y <= 3; ++y)
    for (int x = 2; x <= 4; ++x) expected.insert({x, y});
  EXPECT_EQ(Drawn(), expected);

  s.ClearDrawBuffer();
  s.Draw({clip, outside}, false);
  EXPECT_EQ(Drawn().size(), 30u - 6u);
  EXPECT_EQ(s.Drawn(3, 2), 0);
  EXPECT_EQ(s.Drawn(0, 0), kRed);

  s.ClearDrawBuffer();
  // The local origin is added to the vertices: (1, 1) + (10, 20) = (11, 21). The checks below also
  // require the origin to remain in the renderer once the list is done.
  s.Draw({local, Cmd().Ctrl(kLine).Colr(kRed).A(1, 1).B(1, 1)}, false);
  EXPECT_EQ(Drawn(), (Points{{11, 21}}));
  EXPECT_EQ(s.r.localX, 10);
  EXPECT_EQ(s.r.localY, 20);
}

TEST_F(RasterTest, EndCodesTransparencyAndFlips) {
  // Texels 1 F 2 F 3 3 ...: the first end code is skipped, the second ends the span.
  Texels4({1, 0xF, 2, 0xF, 3, 3, 3, 3, 0, 4, 4, 4, 4, 4, 4, 4});
  // In this 4-bit bank mode a texel is added to the colour bank, so texel 3 is stored as 0x103. A
  // transparent texel 0 that is drawn on request becomes 0x100, which can be told from the cleared
  // 0.
  const Cmd sprite = Cmd().Ctrl(kNormal).Colr(0x0100).Src(0x20000).Size(16, 1).A(0, 0);
  struct Case {
    const char* name;
    uint16_t ctrl;
    uint16_t pmod;
    std::vector<uint16_t> row;
  };
  const Case cases[] = {
      {"second end code ends the span", 0, 0, {0x101, 0, 0x102}},
      {"end codes disabled are still not drawn",
       0,
       kEcd,
       {0x101, 0, 0x102, 0, 0x103, 0x103, 0x103, 0x103, 0, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104,
        0x104}},
      {"transparent texels drawn when asked",
       0,
       kEcd | kSpd,
       {0x101, 0, 0x102, 0, 0x103, 0x103, 0x103, 0x103, 0x100, 0x104, 0x104, 0x104, 0x104, 0x104,
        0x104, 0x104}},
      {"horizontal flip walks from the right",
       0x10,
       kEcd,
       {0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0, 0x103, 0x103, 0x103, 0x103, 0, 0x102, 0,
        0x101}},
  };
  for (const Case& c : cases) {
    s.ClearDrawBuffer();
    Cmd cmd = sprite;
    // The flip bit is merged into the control word so that the command kind already there is kept.
    cmd.w[0] = uint16_t(cmd.w[0] | c.ctrl);
    cmd.Pmod(c.pmod);
    s.Draw({cmd}, false);
    for (int x = 0; x < 16; ++x) {
      // A row shorter than 16 stands for zeros after its end. In the first case this checks that x
      // = 3..15 stay empty once the second end code has been met.
      const uint16_t want = x < int(c.row.size()) ? c.row[size_t(x)] : 0;
      EXPECT_EQ(s.Drawn(x, 0), want) << c.name << " x=" << x;
    }
  }
}

TEST_F(RasterTest, TexelColourModes) {
  // Texel data for every mode at 0x20000; look-up table at 0x30000.
  for (unsigned i = 0; i < 16; ++i) s.Vdp1Vram16(0x30000 + 2 * i, uint16_t(0x8000 | i * 3));
  s.Vdp1Vram8(0x20000, 0x5A);  // 4-bit: 5 then A; 8-bit: 0x5A
  s.Vdp1Vram8(0x20001, 0xC3);
  s.Vdp1Vram16(0x20000, 0x5AC3);
  struct Case {
    uint16_t mode;
    uint16_t colr;
    uint16_t pixel0;
    uint16_t pixel1;
  };
  // The bank modes differ in how many texel bits they keep. From the bytes 0x5A and 0xC3, mode 2
  // keeps 6 bits (0x1A, 0x03), mode 3 keeps 7 (0x5A, 0x43) and mode 4 keeps all 8. Mode 0 takes
  // both pixels from the nibbles of the first byte.
  const Case cases[] = {
      {0, 0x1230, 0x1235, 0x123A},
      {1, 0x30000 / 8, 0x8000 | 15, 0x8000 | 30},
      {2, 0x12C0, 0x12C0 | 0x1A, 0x12C0 | 0x03},
      {3, 0x1280, 0x1280 | 0x5A, 0x1280 | 0x43},
      {4, 0x1200, 0x125A, 0x12C3},
      {5, 0, 0, 0},  // 0x5AC3 has MSB 0: transparent
  };
  for (const Case& c : cases) {
    s.ClearDrawBuffer();
    s.Draw({Cmd()
                .Ctrl(kNormal)
                .Pmod(uint16_t(c.mode << 3))
                .Colr(c.colr)
                .Src(0x20000)
                .Size(8, 1)
                .A(0, 0)},
           false);
    EXPECT_EQ(s.Drawn(0, 0), c.pixel0) << "mode " << c.mode;
    EXPECT_EQ(s.Drawn(1, 0), c.pixel1) << "mode " << c.mode;
  }
  s.ClearDrawBuffer();
  // The same mode 5 sprite with MSB set in its texel must be drawn, so the empty result in the
  // table comes from the missing MSB and not from a mode that draws nothing.
  s.Vdp1Vram16(0x20000, kGreen);
  s.Draw({Cmd().Ctrl(kNormal).Pmod(5 << 3).Src(0x20000).Size(8, 1).A(0, 0)}, false);
  EXPECT_EQ(s.Drawn(0, 0), kGreen);
}

// 0xFFFF * 8 = 0x7FFF8, and entry 5 lies 10 bytes further at 0x80002. VDP1 memory is 0x80000 bytes
// long, so the read must come from 0x00002.
TEST_F(RasterTest, LookUpTableAddressWrapsAtTheEndOfVdp1Memory) {
  // CMDCOLR 0xFFFF: the table starts 8 bytes before the end; texel 5 lies past it.
  s.Vdp1Vram8(0x20000, 0x55);
  s.Vdp1Vram16(0x00002, kBlue);  // (0x7FFF8 + 10) wrapped
  s.Draw({Cmd().Ctrl(kNormal).Pmod(1 << 3).Colr(0xFFFF).Src(0x20000).Size(8, 1).A(0, 0)}, false);
  EXPECT_EQ(s.Drawn(0, 0), kBlue);
}

TEST_F(RasterTest, ColourCalculationsAndMsbOn) {
  const uint16_t stored = Rgb(20, 10, 4);
  const uint16_t plain = Rgb(20, 10, 4, false);
  const uint16_t colour = Rgb(10, 30, 8);
  struct Case {
    const char* name;
    uint16_t pmod;
    uint16_t before;
    uint16_t after;
  };
  // Worked from stored (20, 10, 4) and colour (10, 30, 8): shadow halves the stored pixel and
  // ignores the colour, half luminance halves the colour to (5, 15, 4), and half transparency
  // averages the two to (15, 20, 6). MSB on uses no command colour at all: it turns plain into
  // stored, which differ only in that bit.
  const Case cases[] = {
      {"replace", 0, stored, colour},
      {"shadow halves a pixel with MSB", 1, stored, Rgb(10, 5, 2)},
      {"shadow leaves a pixel without MSB", 1, plain, plain},
      {"half luminance", 2, stored, Rgb(5, 15, 4)},
      {"half transparency mixes over MSB", 3, stored, Rgb(15, 20, 6)},
      {"half transparency replaces without MSB", 3, plain, colour},
      {"MSB on keeps the colour bits", kMsbOn, plain, stored},
      {"MSB on ignores the colour calculation", kMsbOn | 3, plain, stored},
  };
  for (const Case& c : cases) {
    // The buffer is filled with the pixel to be drawn over, because shadow, half transparency and
    // MSB on read what is already there.
    s.ClearDrawBuffer(c.before);
    s.Draw({Cmd().Ctrl(kLine).Pmod(c.pmod).Colr(colour).A(0, 0).B(0, 0)}, false);
    EXPECT_EQ(s.Drawn(0, 0), c.after) << c.name;
  }
}

// Mesh draws where x and y have the same parity. Black mixed over 20 gives 10; a pixel mixed twice
// would come out as 5, so the check also shows that each drawn pixel is written once.
TEST_F(RasterTest, MeshWithHalfTransparencyChangesOnlyEvenPixels) {
  const uint16_t stored = Rgb(20, 20, 20);
  s.ClearDrawBuffer(stored);
  s.Draw({Cmd().Ctrl(kPolygon).Pmod(kMesh | 3).Colr(Rgb(0, 0, 0)).A(0, 0).B(3, 0).C(3, 3).D(0, 3)},
         false);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(s.Drawn(x, y), ((x ^ y) & 1) ? stored : Rgb(10, 10, 10)) << x << "," << y;
}

TEST_F(RasterTest, GouraudStepsEachChannelAcrossTheLine) {
  // A: red 16 + 15, B: red 16 - 16; green and blue unchanged.
  s.Vdp1Vram16(0x30000, Rgb(31, 16, 16, false));
  s.Vdp1Vram16(0x30002, Rgb(0, 16, 16, false));
  s.Draw({Cmd().Ctrl(kLine).Pmod(kGouraud).Colr(Rgb(16, 8, 4)).Grda(0x30000).A(0, 0).B(31, 0)},
         false);
  EXPECT_EQ(s.Drawn(0, 0), Rgb(31, 8, 4));
  EXPECT_EQ(s.Drawn(31, 0), Rgb(0, 8, 4));
  // Red is the low 5 bits of a pixel. It may stay level between neighbours but must not rise on
  // its way from 31 to 0.
  for (int x = 1; x < 32; ++x) EXPECT_LE(s.Drawn(x, 0) & 31, s.Drawn(x - 1, 0) & 31) << x;
  // A table value of 16 changes nothing and the sum is held to 0..31: red 30 + 31 - 16 = 45
  // becomes 31, green 2 + 0 - 16 = -14 becomes 0, and blue stays 16.
  EXPECT_EQ(Shade(Rgb(30, 2, 16), Rgb(31, 0, 16, false)), Rgb(31, 0, 16));
}

// Texel number i holds a value v for which v - 1 has the parity of i, also for the last two, which
// start again at 1 and 2. The values 0 and 0xF are left out, as they would be transparent or an
// end code.
TEST_F(RasterTest, HighSpeedShrinkUsesTexelsOfOneParity) {
  // 16 texels 1..F,1 in 4 bits; a 4-pixel span reads only even (EOS 0) or odd (EOS 1) texels.
  Texels4({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1, 2});
  const Cmd shrunk =
      Cmd().Ctrl(kScaled).Pmod(kHss | kEcd).Colr(0x0100).Src(0x20000).Size(16, 1).A(0, 0).C(3, 0);
  for (unsigned eos = 0; eos < 2; ++eos) {
    // EOS is bit 4 of this register and picks which half of the texels the shrunk span reads.
    s.Vdp1Reg(0x02, uint16_t(eos << 4));
    s.ClearDrawBuffer();
    s.Draw({shrunk}, false);
    for (int x = 0; x < 4; ++x) {
      const unsigned texel = s.Drawn(x, 0) & 0xF;
      EXPECT_NE(texel, 0u) << x;
      EXPECT_EQ((texel - 1) & 1, eos) << "x=" << x;
    }
  }
}

TEST_F(RasterTest, EightBitFrameBufferAndDoubleInterlace) {
  s.Vdp1Reg(0x00, 1);  // 8-bit, 1024 x 256
  s.Draw({Cmd().Ctrl(kLine).Colr(0x1234).A(2, 1).B(2, 1),
          Cmd().Ctrl(kLine).Pmod(kMsbOn).A(4, 0).B(4, 0)},
         false);
  // Drawing goes to the buffer that is not on display, so the index is the display buffer's with
  // its low bit flipped. With 8-bit pixels, (2, 1) is byte 1024 + 2 and holds the low byte of the
  // colour, while MSB on sets the top bit of the single byte 4.
  const std::vector<uint8_t>& fb = s.mem.frameBuffer[s.r.displayBuffer ^ 1];
  EXPECT_EQ(fb[1024 + 2], 0x34);
  EXPECT_EQ(fb[4], 0x80);

  s.Vdp1Reg(0x00, 0);
  s.Vdp1Reg(0x02, 0x0C);  // DIE, DIL = 1: odd lines only, buffer line y / 2
  s.ClearDrawBuffer();
  s.Draw({Cmd().Ctrl(kLine).Colr(kRed).A(0, 0).B(0, 5)}, false);
  EXPECT_EQ(Drawn(), (Points{{0, 0}, {0, 1}, {0, 2}}));
}

TEST_F(RasterTest, ScaledSpriteZoomPoints) {
  const Cmd base = Cmd().Ctrl(kScaled).Pmod(kEcd | kSpd).Colr(0x100).Src(0x20000).Size(8, 1);
  struct Case {
    uint16_t zoom;
    int left, right;
  };
  // The zoom point says which part of the sprite sits at A.x = 10, with B.x = 5 as the width. Left
  // gives 10..15, centre starts at 10 - 5 / 2 = 8 and ends at 13, right gives 5..10. Zoom 0 takes
  // the opposite corner from C.x = 13 instead. Both ends are drawn, so a width of 5 covers 6
  // pixels.
  const Case cases[] = {{0x0, 10, 13}, {0x1, 10, 15}, {0x2, 8, 13}, {0x3, 5, 10}};
  for (const Case& c : cases) {
    s.ClearDrawBuffer();
    Cmd cmd = base;
    // Bits 8 and 9 choose the horizontal zoom point under test; bit 10 fixes the vertical one, and
    // with a height of 0 the sprite stays on row 0.
    cmd.w[0] = uint16_t(kScaled | (c.zoom << 8) | (1 << 10));
    cmd.A(10, 0).B(5, 0).C(13, 0);
    s.Draw({cmd}, false);
    // Both start at -1, which no case expects, so a sprite that draws nothing fails the test.
    int first = -1, last = -1;
    for (int x = 0; x < 64; ++x) {
      if (s.Drawn(x, 0) == 0) continue;
      if (first < 0) first = x;
      last = x;
    }
    EXPECT_EQ(first, c.left) << "zoom " << c.zoom;
    EXPECT_EQ(last, c.right) << "zoom " << c.zoom;
  }
}

// Every command kind in one picture of the drawn buffer.
TEST_F(RasterTest, SceneOfEveryKind) {
  // 16 x 16 texture, 4-bit, a checker of 1 and 2 with an end-code column; colour RAM-free,
  // so CMDCOLR holds RGB bank bits: mode 5 texture beside it.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; x += 2) {
      // One byte holds two texels and a row takes 8 bytes. Swapping 0x21 and 0x12 from byte to
      // byte and from row to row makes the pattern.
      const uint8_t a = ((x / 2 + y / 2) & 1) ? 0x12 : 0x21;
      s.Vdp1Vram8(0x20000 + y * 8 + x / 2, a);
    }
  // x + y is at most 30 in this texture, so blue runs from 31 down to 1.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      s.Vdp1Vram16(0x21000 + (y * 16 + x) * 2, Rgb(x * 2, y * 2, 31 - x - y > 0 ? 31 - x - y : 0));
  for (unsigned i = 0; i < 16; ++i) s.Vdp1Vram16(0x30000 + 2 * i, Rgb(i * 2, 31 - i * 2, 12));
  s.Vdp1Vram16(0x30100, Rgb(31, 0, 0, false));
  s.Vdp1Vram16(0x30102, Rgb(0, 31, 0, false));
  s.Vdp1Vram16(0x30104, Rgb(0, 0, 31, false));
  s.Vdp1Vram16(0x30106, Rgb(31, 31, 0, false));
  // The background colour has MSB set, so the half-transparent and shadow polygons below act on
  // bare background as well as on shapes drawn earlier.
  s.ClearDrawBuffer(Rgb(2, 2, 6));
  // The order matters to the picture: the half-transparent polygon mixes with the gouraud polygon
  // before it, the mesh polygon then covers part of that, and the polyline lies on top of the
  // shadow.
  s.Draw(
      {
          Cmd().Ctrl(kNormal).Pmod(1 << 3).Colr(0x30000 / 8).Src(0x20000).Size(16, 16).A(4, 4),
          Cmd().Ctrl(kNormal | 0x30).Pmod(5 << 3).Src(0x21000).Size(16, 16).A(24, 4),
          Cmd().Ctrl(kScaled).Pmod(5 << 3).Src(0x21000).Size(16, 16).A(44, 4).C(75, 27),
          Cmd()
              .Ctrl(kDistorted)
              .Pmod(5 << 3 | kGouraud)
              .Src(0x21000)
              .Size(16, 16)
              .Grda(0x30100)
              .A(84, 4)
              .B(120, 10)
              .C(110, 40)
              .D(80, 30),
          Cmd()
              .Ctrl(kPolygon)
              .Pmod(kGouraud)
              .Colr(Rgb(16, 16, 16))
              .Grda(0x30100)
              .A(4, 44)
              .B(40, 40)
              .C(50, 70)
              .D(8, 76),
          Cmd()
              .Ctrl(kPolygon)
              .Pmod(3)
              .Colr(Rgb(31, 31, 31))
              .A(30, 50)
              .B(70, 50)
              .C(70, 60)
              .D(30, 60),
          Cmd()
              .Ctrl(kPolygon)
              .Pmod(kMesh)
              .Colr(Rgb(31, 16, 0))
              .A(60, 40)
              .B(80, 40)
              .C(80, 70)
              .D(60, 70),
          Cmd().Ctrl(kPolygon).Pmod(1).Colr(0).A(90, 50).B(120, 50).C(120, 76).D(90, 76),
          Cmd()
              .Ctrl(kPolyline)
              .Pmod(kGouraud)
              .Colr(Rgb(16, 16, 16))
              .Grda(0x30100)
              .A(92, 52)
              .B(118, 54)
              .C(116, 74)
              .D(94, 72),
          Cmd().Ctrl(kLine).Colr(Rgb(31, 31, 31)).A(0, 79).B(127, 60),
      },
      false);
  // 128 x 80 is just large enough for the list, whose last line reaches x = 127 and y = 79. Any
  // change to the textures or commands above changes the picture that is compared.
  EXPECT_TRUE(MatchesBaseline("video/raster_scene", s.DrawnPicture(128, 80)));
}

namespace walk {

// A small deterministic generator for the command tables below.
struct Lcg {
  uint32_t state;
  // The comma makes this update the state first and then return it without its low 8 bits, which
  // repeat after short periods in a generator of this kind. Results are therefore below 2^24.
  uint32_t Next() { return state = state * 1664525u + 1013904223u, state >> 8; }
  // Both ends can come up, so Range(0, 9) can index ten entries. high must not be below low: with
  // high = low - 1 the remainder would be taken by 0.
  int Range(int low, int high) { return low + int(Next() % uint32_t(high - low + 1)); }
};

// The drawn frame buffer and the walk positions stepped, with and without passing the leading
// pixels away from the clip at once.
struct Outcome {
  std::vector<uint8_t> frameBuffer;
  uint64_t steps;
};

// Runs one list in one walk mode from a cleared buffer and a step count of 0, so two calls can be
// compared. The frame buffer is returned as a copy because the next call clears it. The mode and
// the picture of the last call stay in the scene.
Outcome DrawAll(Scene& s, const std::vector<std::pair<Cmd, Cmd>>& list, bool skip) {
  s.r.walkSkip = skip;
  s.r.walkSteps = 0;
  s.ClearDrawBuffer();
  for (const auto& [clip, cmd] : list) s.Draw({clip, cmd}, false);
  return {s.mem.frameBuffer[(s.r.displayBuffer ^ 1) & 1], s.r.walkSteps};
}

}  // namespace walk

// Random lines, polygons and sprites running past small clip rectangles: passing the leading
// pixels at once draws exactly what stepping through them does.
TEST_F(RasterTest, SkippedLeadingPixelsDrawExactlyAsSteppedOnes) {
  walk::Lcg rng{12345};
  // The fill covers whatever a command can read: the highest start is 8 * 64 = 512 bytes in, and
  // the largest sprite, 48 x 40 with 2-byte texels, takes 3840 more, ending at 4352 of 8192.
  for (uint32_t a = 0; a < 0x2000; ++a) s.Vdp1Vram8(0x20000 + a, uint8_t(rng.Next()));
  for (unsigned i = 0; i < 4; ++i) s.Vdp1Vram16(0x30000 + 2 * i, uint16_t(rng.Next() & 0x7FFF));
  const uint16_t kinds[] = {kNormal, kScaled, kDistorted, kPolygon, kPolyline, kLine};
  // The ten entries must match the index range 0..9 used below.
  const uint16_t pmods[] = {0,         kGouraud,        kEcd | kSpd, kSpd | 0x28,
                            kHss,      0x28 | kGouraud, 0x10 | kSpd, kUserClipOn | kClipOutside,
                            kMesh | 3, kEcd | 0x10 | 2};
  std::vector<std::pair<Cmd, Cmd>> list;
  for (unsigned n = 0; n < 400; ++n) {
    const Cmd clip = Cmd().Ctrl(kSystemClip).C(rng.Range(0, 90), rng.Range(0, 60));
    const uint16_t kind = kinds[n % 6];
    Cmd cmd = Cmd()
                  .Ctrl(uint16_t(kind | (rng.Range(0, 15) << 8) | (rng.Range(0, 3) << 4)))
                  .Pmod(pmods[rng.Range(0, 9)])
                  .Colr(uint16_t(rng.Next() | 0x8000))
                  .Src(0x20000 + 8 * rng.Range(0, 64))
                  .Size(8 * rng.Range(1, 6), rng.Range(1, 40))
                  .Grda(0x30000);
    auto point = [&] { return rng.Range(-300, 300); };
    // C++ leaves the order in which the two arguments are evaluated open, so the list may differ
    // between compilers. The test does not depend on it, since one list is built and then drawn in
    // both modes.
    cmd.A(point(), point()).B(point(), point()).C(point(), point()).D(point(), point());
    list.push_back({clip, cmd});
  }
  const walk::Outcome stepped = walk::DrawAll(s, list, false);
  const walk::Outcome skipped = walk::DrawAll(s, list, true);
  EXPECT_TRUE(stepped.frameBuffer == skipped.frameBuffer);
  // Equal pictures alone would also result if the skip never took effect; fewer steps prove that
  // it did.
  EXPECT_LT(skipped.steps, stepped.steps);
}

// Commands two thousand pixels across whose walks start far from a small clip, as a crafted
// state could list them: the walks step only through the pixels near the clip.
TEST_F(RasterTest, HugeCommandsStepOnlyThroughPixelsNearTheClip) {
  const Cmd clip = Cmd().Ctrl(kSystemClip).C(31, 23);
  // 64 x 64 texels of 4 bits, some rows with two end codes; a gouraud table.
  for (uint32_t a = 0; a < 64 * 32; ++a) s.Vdp1Vram8(0x20000 + a, (a % 32 == 20) ? 0xFF : 0x12);
  for (unsigned i = 0; i < 4; ++i) s.Vdp1Vram16(0x30000 + 2 * i, Rgb(4 * i, 16, 20 - 4 * i, false));
  struct Case {
    const char* name;
    Cmd cmd;
    bool drawsInClip;
  };
  // The sprite's spans pass two end codes far away, before the clip.
  const Cmd sprite = Cmd()
                         .Ctrl(kDistorted)
                         .Pmod(kGouraud)
                         .Colr(0x100)
                         .Src(0x20000)
                         .Size(64, 64)
                         .Grda(0x30000)
                         .A(1500, 1400)
                         .B(-100, -20)
                         .C(-20, -100)
                         .D(1400, 1500);
  const Case cases[] = {
      {"polygon, spans from the far right",
       Cmd().Ctrl(kPolygon).Colr(kRed).A(1900, -1800).B(-100, -1790).C(-90, 210).D(1890, 200),
       true},
      {"gouraud polygon, spans from far below",
       Cmd()
           .Ctrl(kPolygon)
           .Pmod(kGouraud)
           .Colr(kRed)
           .Grda(0x30000)
           .A(-1800, 1900)
           .B(-1800, -100)
           .C(200, -110)
           .D(210, 1890),
       true},
      {"distorted sprite, end codes passed far away", sprite, false},
      {"distorted sprite flipped, end codes off",
       Cmd(sprite).Ctrl(kDistorted | 0x10).Pmod(kGouraud | kEcd), true},
      {"line from far up left", Cmd().Ctrl(kLine).Colr(kBlue).A(-1900, -1900).B(100, 100), true},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<Cmd, Cmd>> list(16, {clip, c.cmd});
    const walk::Outcome stepped = walk::DrawAll(s, list, false);
    const walk::Outcome skipped = walk::DrawAll(s, list, true);
    EXPECT_TRUE(stepped.frameBuffer == skipped.frameBuffer) << c.name;
    // Drawn sees the result of the skipped run, the last one made, and its window holds the whole
    // 32 x 24 clip. This keeps a case from passing merely because both buffers are empty.
    EXPECT_EQ(!Drawn().empty(), c.drawsInClip) << c.name;
    // Stepping walks some 1800 pixels before the clip; at most 40 walks per command reach the
    // 32 x 24 clip, each through some 40 pixels near it.
    EXPECT_GT(stepped.steps, 16u * 1700u) << c.name;
    // The two limits do not overlap: stepping must take more than 27200 steps for the 16 copies,
    // skipping fewer than 25600.
    EXPECT_LT(skipped.steps, 16u * 40u * 40u) << c.name;
  }
}

}  // namespace
}  // namespace quorvalin::video
