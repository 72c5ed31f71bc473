// The rotation background and the windows: parameter tables, coefficients, parameter modes,
// screen-over modes, window masks and their logic.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/machine/state.h"
#include "tests/video/scene.h"
#include "tests/video/scenes.h"

namespace quorvalin::video {
namespace {

using namespace test;  // NOLINT: the scene builder's register names
using quorvalin::test::MatchesBaseline;
using quorvalin::test::Picture;

constexpr uint32_t kTable = kRotationTable;

using Params = RotationParams;

// The colour of bitmap dot (x, y) in the test bitmaps.
uint16_t Dot(unsigned x, unsigned y) { return Rgb(x & 31, y & 31, (x >> 5) & 15); }

class RotationTest : public ::testing::Test {
 protected:
  RotationTest() {
    s.OpenAllBanks();
    s.Reg(kRPTAU, 0x0003);
    s.Reg(kRPTAL, 0x8000);  // 0x70000
    s.Reg(kPRIR, 7);
  }
  // RBG0 as a 512 x 256 bitmap of 32768 colours at VRAM 0.
  void Bitmap() {
    s.Reg(kCHCTLB, 0x3200);
    for (unsigned y = 0; y < 256; ++y)
      for (unsigned x = 0; x < 512; ++x) s.Vram16((y * 512 + x) * 2, Dot(x, y));
    s.Reg(kBGON, 0x0010);
  }
  Scene s;
};

TEST_F(RotationTest, TableDecodesEveryField) {
  Params p;
  p.xst = -5 * kOne, p.yst = 7, p.dxst = -3, p.a = -kOne, p.mx = 123456, p.kx = -0x8000;
  p.kast = 0x123456, p.dkast = -77, p.dkax = 9;
  p.Write(s, kTable);
  s.Vram16(kTable + 0x34, 0x3FFF);  // Px = -1 (14 bits)
  const RotationParamTable t = s.r.ReadRotationTable(0);
  EXPECT_EQ(t.xst, -5 * kOne);
  EXPECT_EQ(t.yst, 7);
  EXPECT_EQ(t.dxst, -3);
  EXPECT_EQ(t.a, -kOne);
  EXPECT_EQ(t.mx, 123456);
  EXPECT_EQ(t.kx, -0x8000);
  EXPECT_EQ(t.kast, 0x123456);
  EXPECT_EQ(t.dkast, -77);
  EXPECT_EQ(t.dkax, 9);
  EXPECT_EQ(t.px, -1);
}

TEST_F(RotationTest, IdentityMatrixReproducesTheNormalLayer) {
  // The same 16-colour cell map as NBG0 and as RBG0 (plane at 0x40000 for both).
  for (unsigned c = 0; c < 4; ++c)
    for (unsigned i = 0; i < 32; ++i)
      s.Vram8(0x1000 + c * 32 + i, uint8_t(((c * 3 + i) & 15) << 4 | ((i * 5 + c) & 15)));
  for (unsigned row = 0; row < 64; ++row)
    for (unsigned col = 0; col < 64; ++col)
      s.Vram16(0x40000 + (row * 64 + col) * 2,
               uint16_t(((row + col) % 4 == 3 ? 0 : 0x80 + (row * 7 + col) % 4) |
                        ((col & 1) << 10) | (((row + col) & 7) << 12)));
  for (unsigned i = 0; i < 256; ++i) s.Cram16(i, Rgb(i & 31, (i >> 2) & 31, (i >> 4) * 2));
  s.Reg(kPNCN0, 0x8000);
  s.Reg(kPNCR, 0x8000);
  s.Reg(kMPABN0, 0x2020);  // 32 x 8 KiB = 0x40000
  s.Reg(kMPCDN0, 0x2020);
  for (unsigned i = 0; i < 8; ++i) s.Reg(kMPABRA + 2 * i, 0x2020);
  s.Reg(kPRINA, 7);
  s.Reg(kBGON, 0x0001);
  const Picture normal = s.Render();

  Params().Write(s, kTable);
  s.Reg(kBGON, 0x0010);
  const Picture rotated = s.Render();
  size_t differ = 0;
  for (size_t i = 0; i < normal.pixels.size(); ++i) differ += normal.pixels[i] != rotated.pixels[i];
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(s.r.layerStats[kLayerRbg0].linesDrawn, 224u);
}

TEST_F(RotationTest, NinetyDegreeRotation) {
  Bitmap();
  // Plane X = line, plane Y = 319 - pixel.
  Params p;
  p.a = 0, p.b = kOne, p.d = -kOne, p.e = 0;
  p.dx = kOne, p.dyst = kOne, p.my = 319 * kOne;
  p.Write(s, kTable);
  const Picture pic = s.Render();
  for (unsigned y = 0; y < 224; y += 7)
    for (unsigned x = 0; x < 320; x += 3)
      ASSERT_EQ(pic.at(int(x), int(y)), Word(Dot(y, (319 - x) & 255))) << x << "," << y;
}

// RPMD 2: parameter A with one coefficient per pixel in bank B0 (offset 1: entry 0x10000, byte
// 0x40000), marked transparent from pixel 160 on; parameter B shifted by 100 dots.
void SwitchByCoefficient(Scene& s, uint16_t offset) {
  Params a;
  a.dkax = kOne;
  a.Write(s, kTable);
  Params b;
  b.mx = 100 * kOne;
  b.Write(s, kTable + 0x80);
  for (unsigned i = 0; i < 400; ++i)
    s.Vram32(0x40000 + i * 4, (i >= 160 ? 0x80000000u : 0) | 0x10000);
  s.Reg(kRAMCTL, 0x0310);  // B0 holds coefficients
  s.Reg(kKTCTL, 0x0001);
  s.Reg(kKTAOF, offset);
  s.Reg(kRPMD, 2);
}
int SwitchedAt160(unsigned x, unsigned y, unsigned* sx, unsigned* sy) {
  *sx = x < 160 ? x : (x + 100) & 511, *sy = y;
  return 0;
}

TEST_F(RotationTest, ParameterModesCoefficientsAndScreenOver) {
  struct Case {
    const char* name;
    void (*setup)(Scene&);
    // Expected dot of the bitmap at screen (x, y), or -1 for the back screen.
    int (*source)(unsigned x, unsigned y, unsigned* sx, unsigned* sy);
  };
  const Case cases[] = {
      {"RPMD 1 draws with parameter B",
       [](Scene& s) {
         Params().Write(s, kTable);
         Params b;
         b.mx = 100 * kOne;
         b.Write(s, kTable + 0x80);
         s.Reg(kRPMD, 1);
       },
       [](unsigned x, unsigned y, unsigned* sx, unsigned* sy) {
         *sx = (x + 100) & 511, *sy = y;
         return 0;
       }},
      {"RPMD 2 switches to B where A's coefficient is transparent",
       [](Scene& s) { SwitchByCoefficient(s, 1); }, SwitchedAt160},
      {"a coefficient address past the end of VRAM wraps (offset 7 reads as 1)",
       [](Scene& s) { SwitchByCoefficient(s, 7); }, SwitchedAt160},
      {"one-word coefficients in colour RAM scale by one half",
       [](Scene& s) {
         Params().Write(s, kTable);
         for (unsigned i = 0; i < 1024; ++i) s.Cram16(1024 + i, 0x0200);  // 0.5
         s.Reg(kRAMCTL, 0x9300);  // CRKTE, colour RAM mode 1
         s.Reg(kKTCTL, 0x0003);   // enabled, one word, mode 0
       },
       [](unsigned x, unsigned y, unsigned* sx, unsigned* sy) {
         *sx = x / 2, *sy = y / 2;
         return 0;
       }},
      {"screen over 2 leaves the outside transparent",
       [](Scene& s) {
         Params p;
         p.mx = 400 * kOne;
         p.Write(s, kTable);
         s.Reg(kPLSZ, 0x0800);  // RAOVR 2
       },
       [](unsigned x, unsigned y, unsigned* sx, unsigned* sy) {
         *sx = x + 400, *sy = y;
         return x + 400 >= 512 ? -1 : 0;
       }},
      {"screen over 0 repeats the bitmap",
       [](Scene& s) {
         Params p;
         p.mx = 400 * kOne;
         p.Write(s, kTable);
       },
       [](unsigned x, unsigned y, unsigned* sx, unsigned* sy) {
         *sx = (x + 400) & 511, *sy = y;
         return 0;
       }},
  };
  for (const Case& c : cases) {
    Scene t;
    t.OpenAllBanks();
    t.Reg(kRPTAU, 0x0003);
    t.Reg(kRPTAL, 0x8000);
    t.Reg(kPRIR, 7);
    t.Reg(kCHCTLB, 0x3200);
    for (unsigned y = 0; y < 256; ++y)
      for (unsigned x = 0; x < 512; ++x) t.Vram16((y * 512 + x) * 2, Dot(x, y));
    t.Reg(kBGON, 0x0010);
    c.setup(t);
    const Picture pic = t.Render();
    unsigned bad = 0;
    for (unsigned y = 0; y < 224; y += 5)
      for (unsigned x = 0; x < 320; x += 3) {
        unsigned sx = 0, sy = 0;
        const uint32_t want = c.source(x, y, &sx, &sy) < 0 ? 0xFF000000u : Word(Dot(sx, sy));
        if (pic.at(int(x), int(y)) != want && bad++ < 3)
          ADD_FAILURE() << c.name << " at " << x << "," << y;
      }
    EXPECT_EQ(bad, 0u) << c.name;
  }
}

// The perspective floor: a line coefficient per line scales a cell map; parameter A rotated.
TEST_F(RotationTest, PerspectiveFloorScene) {
  Floor(s);
  EXPECT_TRUE(MatchesBaseline("video/rotation_floor", s.Render()));
}

// A state saved in the middle of a frame and loaded into another renderer goes on drawing the
// same lines: the rotation and scroll accumulators travel with it.
TEST_F(RotationTest, PictureAfterALoadEqualsTheUninterruptedOne) {
  Bitmap();
  Params p;
  p.dxst = 300, p.dyst = 900, p.a = 1000, p.b = 200, p.d = -200, p.e = 1000;
  p.Write(s, kTable);
  // NBG0 zoomed in Y by 0.75 under the rotation layer.
  s.Reg(kCHCTLA, 0x0012);
  s.Reg(kMPOFN, 0x0002);  // NBG0 bitmap at 0x40000
  for (unsigned i = 0; i < 512 * 256; ++i) s.Vram8(0x40000 + i, uint8_t(1 + (i / 512 + i) % 200));
  for (unsigned i = 1; i < 256; ++i) s.Cram16(i, Rgb(i & 31, (i >> 3) & 31, 9));
  s.Reg(kZMYIN0, 0), s.Reg(kZMYDN0, 0xC000);
  s.Reg(kPRINA, 3);
  s.Reg(kBGON, 0x0011);
  // Parameter A's dots at x < 100 are transparent by window: NBG0 shows there.
  s.Reg(kWPSX0, 0), s.Reg(kWPEX0, 199), s.Reg(kWPEY0, 300);
  s.Reg(kWCTLC, 0x0002);

  const Picture whole = s.Render();
  s.r.SetResolution(320, 224, false);
  s.r.LatchDisplayMode();
  s.r.BeginFrame();
  for (unsigned line = 0; line < 100; ++line) s.r.RenderLine(line);
  std::vector<unsigned char> bytes;
  Archive save;
  save.buffer = &bytes;
  s.r.Serialize(save);

  Scene t;
  t.mem = s.mem;
  Archive load;
  load.buffer = &bytes;
  load.saving = false;
  t.r.Serialize(load);
  ASSERT_TRUE(load.ok);
  for (unsigned line = 100; line < 224; ++line) t.r.RenderLine(line);
  t.r.EndFrame();
  size_t differ = 0;
  for (size_t i = 320 * 100; i < 320 * 224; ++i) differ += (t.frame[i] != whole.pixels[i]);
  EXPECT_EQ(differ, 0u);
}

// Window masks of one line, read straight from the renderer.
TEST(Windows, MasksOfOneLine) {
  struct Case {
    const char* name;
    uint16_t wctla;  // NBG0 low byte, NBG1 high byte
    int w0[4];       // start X, start Y, end X, end Y (register values, half pixels)
    int w1[4];
    std::vector<int> hidden;  // hidden pixels of line 5 in 0..15, pixel-doubled registers
  };
  const Case cases[] = {
      {"no window hides nothing", 0x0000, {0, 0, 20, 10}, {0, 0, 0, 0}, {}},
      {"inside of window 0", 0x0002, {4, 0, 10, 10}, {0, 0, 0, 0}, {2, 3, 4, 5}},
      {"outside of window 0", 0x0003, {4, 0, 26, 10}, {0, 0, 0, 0}, {0, 1, 14, 15}},
      {"end X below 0, inside: nothing", 0x0002, {4, 0, -2, 10}, {0, 0, 0, 0}, {}},
      {"end X below 0, outside: everything",
       0x0003,
       {4, 0, -2, 10},
       {0, 0, 0, 0},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"start beyond the line hides nothing", 0x0002, {2000, 0, 2100, 10}, {0, 0, 0, 0}, {}},
      {"line not covered, inside: nothing", 0x0002, {0, 6, 30, 10}, {0, 0, 0, 0}, {}},
      {"OR is the union", 0x000A, {0, 0, 6, 10}, {10, 0, 14, 10}, {0, 1, 2, 3, 5, 6, 7}},
      {"AND is the overlap", 0x008A, {0, 0, 12, 10}, {8, 0, 20, 10}, {4, 5, 6}},
  };
  for (const Case& c : cases) {
    Scene s;
    s.Reg(kWCTLA, c.wctla);
    const int* w[2] = {c.w0, c.w1};
    for (unsigned n = 0; n < 2; ++n)
      for (unsigned k = 0; k < 4; ++k) s.Reg(kWPSX0 + 8 * n + 2 * k, uint16_t(w[n][k]));
    std::vector<uint8_t> mask(320, 7);
    s.r.WindowLine(5, s.r.vdp2.nbg[0].window, mask.data(), true);
    std::vector<int> hidden;
    for (int x = 0; x < 16; ++x)
      if (mask[size_t(x)]) hidden.push_back(x);
    EXPECT_EQ(hidden, c.hidden) << c.name;
  }
}

TEST(Windows, LineWindowTableAndSpriteWindow) {
  Scene s;
  s.Reg(kWCTLA, 0x0002);  // NBG0: inside window 0
  s.Reg(kWPSY0, 0), s.Reg(kWPEY0, 100);
  s.Reg(kLWTA0U, 0x8003);  // line window table at 0x60000
  s.Reg(kLWTA0L, 0x0000);
  s.Vram16(0x60000 + 3 * 4, 8);  // line 3: X 8..12 (pixels 4..6)
  s.Vram16(0x60000 + 3 * 4 + 2, 12);
  std::vector<uint8_t> mask(320);
  s.r.WindowLine(3, s.r.vdp2.nbg[0].window, mask.data(), true);
  EXPECT_EQ(std::vector<uint8_t>(mask.begin(), mask.begin() + 8),
            (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 0}));

  // Sprite window on its own: hidden where the sprite line's MSB flags are set.
  s.Reg(kSPCTL, 0x0010);  // SPWINEN
  s.Reg(kWCTLA, 0x0020);
  s.r.spriteMsb.assign(320, 0);
  s.r.spriteMsb[2] = 1;
  s.r.WindowLine(3, s.r.vdp2.nbg[0].window, mask.data(), true);
  EXPECT_EQ(std::vector<uint8_t>(mask.begin(), mask.begin() + 4),
            (std::vector<uint8_t>{0, 0, 1, 0}));
}

// Window masks on the layers and the sprite layer in one picture.
TEST(Windows, MasksOnLayersAndSprites) {
  Scene s;
  s.OpenAllBanks();
  // NBG0: a 256-colour bitmap of a gradient; a sprite rectangle over it.
  s.Reg(kCHCTLA, 0x0012);
  for (unsigned y = 0; y < 256; ++y)
    for (unsigned x = 0; x < 512; ++x) s.Vram8(y * 512 + x, uint8_t(1 + ((x / 4 + y / 4) & 63)));
  for (unsigned i = 1; i < 65; ++i) s.Cram16(i, Rgb(i / 2, 31 - i / 3, 10));
  s.Cram16(0x100, Rgb(31, 31, 31));
  s.Reg(kPRINA, 3);
  s.Reg(kBGON, 0x0001);
  s.Reg(kPRISA, 0x0005);
  s.Reg(kSPCTL, 0x0000);
  s.ClearDrawBuffer();
  s.Draw({Cmd().Ctrl(4).Colr(0x100).A(100, 60).B(220, 60).C(220, 160).D(100, 160)});
  // Window 0: a rectangle; window 1: a line window shaped as a diamond.
  s.Reg(kWPSX0, 40 * 2), s.Reg(kWPSY0, 20), s.Reg(kWPEX0, 200 * 2), s.Reg(kWPEY0, 120);
  s.Reg(kWPSY1, 100), s.Reg(kWPEY1, 200);
  s.Reg(kLWTA1U, 0x8003);
  s.Reg(kLWTA1L, 0x0000);
  for (unsigned line = 0; line < 224; ++line) {
    const int half = 50 - std::abs(int(line) - 150);
    s.Vram16(0x60000 + line * 4, uint16_t((240 - half) * 2));
    s.Vram16(0x60000 + line * 4 + 2, uint16_t((240 + half) * 2));
  }
  s.Reg(kWCTLA, 0x000A);  // NBG0: inside W0 or inside W1
  s.Reg(kWCTLC, 0x0300);  // sprite: outside W0
  s.Reg(kBKTAU, 0x0003);
  s.Reg(kBKTAL, 0x1000);
  s.Vram16(0x62000, Rgb(6, 0, 10));
  EXPECT_TRUE(MatchesBaseline("video/windows", s.Render()));
}

}  // namespace
}  // namespace quorvalin::video

namespace quorvalin::video {
namespace {

using namespace test;  // NOLINT

// Each layer's window set hides that layer and no other: all five layers show one colour each
// at (x, 0), stacked by priority, and window 0 over x 0-9 hides the layer its set belongs to.
TEST(Windows, EachLayerHasItsOwnWindowSet) {
  struct Case {
    const char* name;
    unsigned reg;
    uint16_t value;
    unsigned hidden;  // LayerIndex
  };
  const Case cases[] = {
      {"WCTLA low byte: NBG0", kWCTLA, 0x0002, kLayerNbg0},
      {"WCTLA high byte: NBG1", kWCTLA, 0x0200, kLayerNbg1},
      {"WCTLB low byte: NBG2", kWCTLB, 0x0002, kLayerNbg2},
      {"WCTLB high byte: NBG3", kWCTLB, 0x0200, kLayerNbg3},
      {"WCTLC low byte: RBG0", kWCTLC, 0x0002, kLayerRbg0},
  };
  for (const Case& c : cases) {
    Scene s;
    s.OpenAllBanks();
    // NBG0, NBG1: 256-colour bitmaps; NBG2, NBG3: 16-colour cells of character 0x80; RBG0: a
    // 256-colour bitmap through the identity.
    s.Reg(kCHCTLA, 0x1212);
    s.Reg(kMPOFN, 0x0010);  // NBG1 bitmap at 0x20000
    for (unsigned x = 0; x < 16; ++x) s.Vram8(x, 1), s.Vram8(0x20000 + x, 2);
    for (unsigned i = 0; i < 32; ++i) s.Vram8(0x1000 + i, 0x33);
    s.Reg(kCHCTLB, 0x1200);  // NBG2/NBG3 16 colours; RBG0 256-colour bitmap
    s.Reg(kMPOFR, 0x0003);   // RBG0 bitmap at 0x60000
    for (unsigned x = 0; x < 16; ++x) s.Vram8(0x60000 + x, 5);
    s.Reg(kPNCN2, 0x8000);
    s.Reg(kPNCN3, 0x8000);
    s.Reg(kMPABN2, 0x0404), s.Reg(kMPCDN2, 0x0404);  // 0x8000
    s.Reg(kMPABN3, 0x0505), s.Reg(kMPCDN3, 0x0505);  // 0xA000
    s.Vram16(0x8000, 0x1080);                        // palette 1: colour 0x13
    s.Vram16(0x8002, 0x1080);
    s.Vram16(0xA000, 0x2080);  // palette 2: colour 0x23
    s.Vram16(0xA002, 0x2080);
    RotationParams().Write(s, kRotationTable);
    s.Reg(kRPTAU, 0x0003), s.Reg(kRPTAL, 0x8000);
    for (unsigned i = 0; i < 64; ++i) s.Cram16(i, Rgb(i & 31, 0, 0));
    // Priorities: RBG0 7 over NBG0 6 over NBG1 5 over NBG2 4 over NBG3 3.
    s.Reg(kPRIR, 7), s.Reg(kPRINA, 0x0506), s.Reg(kPRINB, 0x0304);
    s.Reg(kWPSX0, 0), s.Reg(kWPEX0, 19), s.Reg(kWPSY0, 0), s.Reg(kWPEY0, 10);
    s.Reg(c.reg, c.value);
    const uint32_t colours[6] = {0,
                                 Word(Rgb(5, 0, 0)),
                                 Word(Rgb(1, 0, 0)),
                                 Word(Rgb(2, 0, 0)),
                                 Word(Rgb(0x13, 0, 0)),
                                 Word(Rgb(0x23 & 31, 0, 0))};
    const unsigned expect = c.hidden == kLayerRbg0 ? kLayerNbg0 : kLayerRbg0;
    s.Reg(kBGON, 0x001F);
    const quorvalin::test::Picture p = s.Render(320, 1);  // one line: the layer lines are line 0's
    EXPECT_EQ(p.at(3, 0), colours[expect]) << c.name;
    EXPECT_EQ(p.at(12, 0), colours[kLayerRbg0]) << c.name << ": outside the window";
    // The hidden layer's own line has no dot inside the window; the others do.
    for (unsigned layer : {kLayerRbg0, kLayerNbg0, kLayerNbg1, kLayerNbg2, kLayerNbg3}) {
      const bool dot = s.r.layerLines[layer].priority[3] != 0;
      EXPECT_EQ(dot, layer != c.hidden) << c.name << " layer " << layer;
    }
  }
}

// The sprite window: MSB dots of a sprite type with an MSB bit, with SPWINEN, hide the layers
// whose set enables the sprite window; the dots themselves are not drawn as sprites.
TEST(Windows, SpriteWindowFromMsbDots) {
  Scene s;
  s.OpenAllBanks();
  s.Reg(kCHCTLA, 0x0012);
  for (unsigned x = 0; x < 16; ++x) s.Vram8(x, 1);
  s.Cram16(1, Rgb(20, 20, 20));
  s.Reg(kPRINA, 3);
  s.Reg(kBGON, 1);
  s.Reg(kBKTAU, 0x0003);  // a black back screen at 0x60000
  s.Reg(kSPCTL, 0x0012);  // type 2, SPWINEN
  s.Reg(kWCTLA, 0x0020);  // NBG0: sprite window, inside
  Put16(s.mem.frameBuffer[s.r.displayBuffer & 1], 2 * 2, 0x8000);
  const quorvalin::test::Picture p = s.Render();
  EXPECT_EQ(p.at(2, 0), 0xFF000000u) << "inside the sprite window: NBG0 hidden, back screen";
  EXPECT_EQ(p.at(1, 0), Word(Rgb(20, 20, 20)));
  s.Reg(kWCTLA, 0x0030);  // outside
  const quorvalin::test::Picture q = s.Render();
  EXPECT_EQ(q.at(2, 0), Word(Rgb(20, 20, 20)));
  EXPECT_EQ(q.at(1, 0), 0xFF000000u);
}

}  // namespace
}  // namespace quorvalin::video
