#pragma once
// A rotation parameter table as it lies in VDP2 memory, decoded.

#include <cstdint>

namespace quorvalin::video {

struct RotationParamTable {
  int32_t xst, yst, zst;     // 12.10
  int32_t dxst, dyst;        // per line, 2.10
  int32_t dx, dy;            // per pixel, 2.10
  int32_t a, b, c, d, e, f;  // 3.10
  int32_t px, py, pz;        // integers
  int32_t cx, cy, cz;
  int32_t mx, my;       // 13.10
  int32_t kx, ky;       // 7.16
  int32_t kast;         // 16.10, unsigned
  int32_t dkast, dkax;  // 9.10

  // Decodes the 0x60 bytes of one table (big-endian).
  void ReadFrom(const unsigned char* table);
};

}  // namespace quorvalin::video
