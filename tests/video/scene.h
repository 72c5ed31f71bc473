#pragma once
// The scene builder of the picture tests: writes VDP1 and VDP2 registers, VDP1 command tables,
// VRAM and colour RAM, then renders a frame in software as the machine drives the renderer.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "game/video/renderer.h"
#include "tests/support/picture.h"
#include "tests/video/video_memory.h"

namespace quorvalin::video::test {

// VDP2 register offsets the scenes write.
enum Vdp2Offset : unsigned {
  kTVMD = 0x00,
  kRAMCTL = 0x0E,
  kCYCA0L = 0x10,
  kCYCA0U = 0x12,
  kCYCA1L = 0x14,
  kCYCA1U = 0x16,
  kCYCB0L = 0x18,
  kCYCB0U = 0x1A,
  kCYCB1L = 0x1C,
  kCYCB1U = 0x1E,
  kBGON = 0x20,
  kMZCTL = 0x22,
  kSFSEL = 0x24,
  kSFCODE = 0x26,
  kCHCTLA = 0x28,
  kCHCTLB = 0x2A,
  kBMPNA = 0x2C,
  kBMPNB = 0x2E,
  kPNCN0 = 0x30,
  kPNCN1 = 0x32,
  kPNCN2 = 0x34,
  kPNCN3 = 0x36,
  kPNCR = 0x38,
  kPLSZ = 0x3A,
  kMPOFN = 0x3C,
  kMPOFR = 0x3E,
  kMPABN0 = 0x40,
  kMPCDN0 = 0x42,
  kMPABN1 = 0x44,
  kMPCDN1 = 0x46,
  kMPABN2 = 0x48,
  kMPCDN2 = 0x4A,
  kMPABN3 = 0x4C,
  kMPCDN3 = 0x4E,
  kMPABRA = 0x50,
  kMPABRB = 0x60,
  kSCXIN0 = 0x70,
  kSCXDN0 = 0x72,
  kSCYIN0 = 0x74,
  kSCYDN0 = 0x76,
  kZMXIN0 = 0x78,
  kZMXDN0 = 0x7A,
  kZMYIN0 = 0x7C,
  kZMYDN0 = 0x7E,
  kSCXIN1 = 0x80,
  kSCYIN1 = 0x84,
  kZMXIN1 = 0x88,
  kZMYIN1 = 0x8C,
  kSCXN2 = 0x90,
  kSCYN2 = 0x92,
  kSCXN3 = 0x94,
  kSCYN3 = 0x96,
  kSCRCTL = 0x9A,
  kVCSTAU = 0x9C,
  kLSTA0U = 0xA0,
  kLSTA0L = 0xA2,
  kLSTA1U = 0xA4,
  kLSTA1L = 0xA6,
  kLCTAU = 0xA8,
  kBKTAU = 0xAC,
  kBKTAL = 0xAE,
  kRPMD = 0xB0,
  kRPRCTL = 0xB2,
  kKTCTL = 0xB4,
  kKTAOF = 0xB6,
  kOVPNRA = 0xB8,
  kOVPNRB = 0xBA,
  kRPTAU = 0xBC,
  kRPTAL = 0xBE,
  kWPSX0 = 0xC0,
  kWPSY0 = 0xC2,
  kWPEX0 = 0xC4,
  kWPEY0 = 0xC6,
  kWPSX1 = 0xC8,
  kWPSY1 = 0xCA,
  kWPEX1 = 0xCC,
  kWPEY1 = 0xCE,
  kWCTLA = 0xD0,
  kWCTLB = 0xD2,
  kWCTLC = 0xD4,
  kWCTLD = 0xD6,
  kLWTA0U = 0xD8,
  kLWTA0L = 0xDA,
  kLWTA1U = 0xDC,
  kLWTA1L = 0xDE,
  kSPCTL = 0xE0,
  kSDCTL = 0xE2,
  kCRAOFA = 0xE4,
  kCRAOFB = 0xE6,
  kLNCLEN = 0xE8,
  kSFPRMD = 0xEA,
  kCCCTL = 0xEC,
  kPRISA = 0xF0,
  kPRISB = 0xF2,
  kPRISC = 0xF4,
  kPRISD = 0xF6,
  kPRINA = 0xF8,
  kPRINB = 0xFA,
  kPRIR = 0xFC,
  kCLOFEN = 0x110,
  kCLOFSL = 0x112,
  kCOAR = 0x114,
  kCOAG = 0x116,
  kCOAB = 0x118,
  kCOBR = 0x11A,
  kCOBG = 0x11C,
  kCOBB = 0x11E,
};

// A 15-bit colour from 5-bit channels.
constexpr uint16_t Rgb(unsigned r, unsigned g, unsigned b, bool msb = true) {
  return uint16_t((msb ? 0x8000 : 0) | (b << 10) | (g << 5) | r);
}
// The picture word of a 15-bit colour.
constexpr uint32_t Word(uint16_t c) {
  return 0xFF000000u | ((c & 31u) << 3) | (((c >> 5) & 31u) << 11) | (((c >> 10) & 31u) << 19);
}

// One VDP1 command table entry.
struct Cmd {
  uint16_t w[16] = {};
  Cmd& Ctrl(uint16_t v) { return w[0] = v, *this; }
  Cmd& Pmod(uint16_t v) { return w[2] = v, *this; }
  Cmd& Colr(uint16_t v) { return w[3] = v, *this; }
  Cmd& Src(uint32_t byteAddress) { return w[4] = uint16_t(byteAddress / 8), *this; }
  Cmd& Size(unsigned width, unsigned height) {
    return w[5] = uint16_t(((width / 8) << 8) | height), *this;
  }
  Cmd& A(int x, int y) { return w[6] = uint16_t(x), w[7] = uint16_t(y), *this; }
  Cmd& B(int x, int y) { return w[8] = uint16_t(x), w[9] = uint16_t(y), *this; }
  Cmd& C(int x, int y) { return w[10] = uint16_t(x), w[11] = uint16_t(y), *this; }
  Cmd& D(int x, int y) { return w[12] = uint16_t(x), w[13] = uint16_t(y), *this; }
  Cmd& Grda(uint32_t byteAddress) { return w[14] = uint16_t(byteAddress / 8), *this; }
};

class Scene {
 public:
  // A renderer in software mode after the machine's reset, 320 x 224, display on, NBG0 and
  // NBG1 zoom 1.0.
  Scene();

  void Reg(unsigned offset, uint16_t value) { r.WriteVdp2Reg(offset, value); }
  void Vdp1Reg(unsigned offset, uint16_t value) { r.WriteVdp1Reg(offset, value); }
  void Vram16(uint32_t address, uint16_t value) { Put16(mem.vdp2Vram, address & 0x7FFFF, value); }
  void Vram32(uint32_t address, uint32_t value);
  void Vram8(uint32_t address, uint8_t value) { mem.vdp2Vram[address & 0x7FFFF] = value; }
  // Colour RAM as the bus stores it: 16-bit colours (modes 0, 1), 32-bit colours (modes 2, 3).
  void Cram16(unsigned index, uint16_t value);
  void Cram32(unsigned index, uint32_t value);
  void Vdp1Vram16(uint32_t address, uint16_t value) { Put16(mem.vdp1Vram, address, value); }
  void Vdp1Vram8(uint32_t address, uint8_t value) { mem.vdp1Vram[address] = value; }

  // One command-list walk at VDP1 address 0x10000, drawn into the buffer not shown; with
  // `show` the buffers swap afterwards so the next frame shows it.
  void Draw(std::initializer_list<Cmd> commands, bool show = true);
  // Clears the drawn frame buffer to `value`.
  void ClearDrawBuffer(uint16_t value = 0);
  // The frame buffer not shown (drawn), word at (x, y).
  uint16_t Drawn(int x, int y) const;

  // Every VRAM bank reads pattern names and characters of every layer.
  void OpenAllBanks();
  // A frame as the machine drives it: the latch at VBlank, the frame's lines, the end.
  quorvalin::test::Picture Render(unsigned width = 320, unsigned height = 224,
                                  bool exclusive = false);
  // The drawn frame buffer as a picture: RGB555 words, 0 black.
  quorvalin::test::Picture DrawnPicture(int width, int height) const;

  VideoMemory mem;
  Renderer r;
  unsigned frameWidth = 0;
  unsigned frameHeight = 0;
  std::vector<uint32_t> frame;
};

}  // namespace quorvalin::video::test
