#pragma once
// Types of the VDP1 software rasteriser.

#include <cstdint>

namespace quorvalin::video {

// A VDP1 colour: bit 15 MSB, blue bits 10-14, green 5-9, red 0-4.
using Color555 = uint16_t;

struct CoordS32 {
  int32_t x;
  int32_t y;
};

// A 15-bit colour as a picture colour word (channel x 8); its MSB goes to bit 31.
inline uint32_t ColorWord(uint16_t c) {
  return ((c & 31u) << 3) | (((c >> 5) & 31u) << 11) | (((c >> 10) & 31u) << 19) |
         (uint32_t(c & 0x8000u) << 16);
}

// One axis of a scaled sprite by its zoom point (CMDCTRL bits 8-9 across, 10-11 down): 0 from A
// to the C corner, 1 from A, 2 centred on A, 3 ending at A; size is XB or YB.
void ZoomSpan(unsigned zoom, int at, int size, int corner, int& low, int& high);

// A colour shaded by a gouraud value: per channel c + g - 16, clamped; the MSB of the colour.
Color555 Shade(Color555 colour, Color555 gouraud);

}  // namespace quorvalin::video
