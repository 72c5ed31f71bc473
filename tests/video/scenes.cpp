// Scenes shared by the picture tests and the renderer benchmark.
#include "tests/video/scenes.h"

namespace quorvalin::video::test {

void Palette(Scene& s) {
  static constexpr unsigned kHues[8][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                           {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {1, 0, 0}};
  for (unsigned i = 0; i < 1024; ++i) {
    const unsigned* h = kHues[(i >> 4) & 7];
    const unsigned k = (i & 15) * 2 + 1;
    s.Cram16(i, Rgb(h[0] * k, h[1] * k, h[2] * k + ((i >> 7) & 1) * 8));
  }
}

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
void Cell256(Scene& s, uint32_t address, unsigned p) {
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; ++x)
      s.Vram8(address + y * 8 + x, x == 7 && y == 7 ? 0 : uint8_t(p * 16 + 1 + (x + y)));
}

void RotationParams::Write(Scene& s, uint32_t at) const {
  auto fixed = [&](uint32_t o, int32_t v) { s.Vram32(at + o, uint32_t(v) << 6); };
  fixed(0x00, xst), fixed(0x04, yst), fixed(0x08, zst), fixed(0x0C, dxst), fixed(0x10, dyst);
  fixed(0x14, dx), fixed(0x18, dy), fixed(0x1C, a), fixed(0x20, b), fixed(0x24, c);
  fixed(0x28, d), fixed(0x2C, e), fixed(0x30, f);
  for (uint32_t o = 0x34; o < 0x44; o += 2) s.Vram16(at + o, 0);
  fixed(0x44, mx), fixed(0x48, my);
  s.Vram32(at + 0x4C, uint32_t(kx) & 0xFFFFFF);
  s.Vram32(at + 0x50, uint32_t(ky) & 0xFFFFFF);
  s.Vram32(at + 0x54, kast << 6);
  fixed(0x58, dkast), fixed(0x5C, dkax);
}

void FourLayers(Scene& s) {
  s.OpenAllBanks();
  Palette(s);
  s.Reg(kPRINA, 0x0504);  // NBG0 4, NBG1 5
  s.Reg(kPRINB, 0x0302);  // NBG2 2, NBG3 3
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
}

void Floor(Scene& s) {
  s.OpenAllBanks();
  s.Reg(kRPTAU, 0x0003);
  s.Reg(kRPTAL, 0x8000);  // 0x70000
  s.Reg(kPRIR, 7);
  for (unsigned c = 0; c < 2; ++c)
    for (unsigned i = 0; i < 64; ++i) s.Vram8(0x1000 + c * 64 + i, uint8_t(c ? 2 : 1));
  for (unsigned row = 0; row < 64; ++row)
    for (unsigned col = 0; col < 64; ++col)
      s.Vram16(0x40000 + (row * 64 + col) * 2, uint16_t(0x80 + ((row ^ col) & 1) * 2));
  s.Cram16(1, Rgb(28, 24, 8));
  s.Cram16(2, Rgb(4, 10, 20));
  s.Reg(kCHCTLB, 0x1000);  // RBG0 256 colours, cells
  s.Reg(kPNCR, 0x8000);
  for (unsigned i = 0; i < 8; ++i) s.Reg(kMPABRA + 2 * i, 0x2020);
  RotationParams p;
  // About 30 degrees: cos 887/1024, sin 512/1024; centred on the screen.
  p.a = 887, p.b = -512, p.d = 512, p.e = 887;
  p.xst = -160 * kOne, p.yst = -40 * kOne;
  p.mx = 1024 * kOne, p.my = 1024 * kOne;
  p.kast = 0;
  p.dkast = 2 * kOne;
  p.Write(s, kRotationTable);
  // Line coefficients: scale grows toward the top (far away), 8.16 fixed point.
  for (unsigned line = 0; line < 224; ++line)
    s.Vram32(0x40000 + 0x8000 + line * 8, uint32_t(0x10000 * 48 / (line + 24)) & 0x7FFFFF);
  s.Reg(kRAMCTL, 0x0310);
  s.Reg(kKTCTL, 0x0001);
  s.Reg(kKTAOF, 0x0001);
  // Coefficient entries start at 0x10000 + 0x2000 (byte 0x48000): KAst = 0x2000 entries.
  p.kast = 0x2000 << 10;
  p.Write(s, kRotationTable);
  s.Reg(kBKTAU, 0x0003);
  s.Vram16(0x60000, Rgb(8, 16, 31));
  s.Reg(kBGON, 0x0010);
}

void SpriteField(Scene& s, unsigned frame) {
  // 16 x 16 4-bit textures at VDP1 0x20000 with a look-up table at 0x30000.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; x += 2)
      s.Vdp1Vram8(0x20000 + y * 8 + x / 2, uint8_t((((x + y) & 15) << 4) | ((x * y + 1) & 15)));
  for (unsigned i = 0; i < 16; ++i) s.Vdp1Vram16(0x30000 + 2 * i, Rgb(i * 2, 31 - i, 16));
  s.Vdp1Vram16(0x30100, Rgb(31, 4, 4, false));
  s.Vdp1Vram16(0x30102, Rgb(4, 31, 4, false));
  s.Vdp1Vram16(0x30104, Rgb(4, 4, 31, false));
  s.Vdp1Vram16(0x30106, Rgb(31, 31, 4, false));
  s.Reg(kSPCTL, 0x0020);  // RGB dots shown directly
  s.Reg(kPRISA, 0x0606);
  s.ClearDrawBuffer();
  s.r.BeginDrawing();
  uint32_t address = 0x10000;
  auto put = [&](const Cmd& c) {
    for (unsigned i = 0; i < 16; ++i) Put16(s.mem.vdp1Vram, address + 2 * i, c.w[i]);
    s.r.DrawCommand(address);
    address += 32;
  };
  for (unsigned i = 0; i < 48; ++i) {
    const int x = int((i * 37 + frame * 3) % 300);
    const int y = int((i * 23 + frame * 2) % 200);
    if (i % 3 == 0)
      put(Cmd().Ctrl(0).Pmod(1 << 3).Colr(0x30000 / 8).Src(0x20000).Size(16, 16).A(x, y));
    else if (i % 3 == 1)
      put(Cmd()
              .Ctrl(1)
              .Pmod(1 << 3)
              .Colr(0x30000 / 8)
              .Src(0x20000)
              .Size(16, 16)
              .A(x, y)
              .C(x + 24 + int(i % 5) * 4, y + 20));
    else
      put(Cmd()
              .Ctrl(2)
              .Pmod(1 << 3 | 4)
              .Colr(0x30000 / 8)
              .Src(0x20000)
              .Size(16, 16)
              .Grda(0x30100)
              .A(x, y)
              .B(x + 20, y + 4)
              .C(x + 16, y + 24)
              .D(x - 2, y + 18));
  }
  put(Cmd()
          .Ctrl(4)
          .Pmod(4)
          .Colr(Rgb(16, 16, 16))
          .Grda(0x30100)
          .A(20, 150)
          .B(120, 140)
          .C(130, 210)
          .D(10, 215));
  put(Cmd().Ctrl(4).Pmod(3).Colr(Rgb(31, 31, 31)).A(150, 20).B(250, 30).C(240, 90).D(160, 80));
  put(Cmd().Ctrl(5).Colr(Rgb(31, 31, 0)).A(5, 5).B(315, 5).C(315, 218).D(5, 218));
  s.r.EndDrawing();
  s.r.SwapFramebuffer();
}

}  // namespace quorvalin::video::test
