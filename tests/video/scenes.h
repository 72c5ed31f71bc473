#pragma once
// Scenes shared by the picture tests and the renderer benchmark.

#include <cstdint>

#include "tests/video/scene.h"

namespace quorvalin::video::test {

inline constexpr uint32_t kRotationTable = 0x70000;  // parameter table A; B at + 0x80
inline constexpr int32_t kOne = 1024;                // 1.0 with 10 fractional bits

// Colour RAM: sixteen-entry palettes p, each a ramp of one hue from dark (1) to bright (15).
void Palette(Scene& s);
// A 16-colour 8 x 8 cell: border of colour b, inside c, a diagonal of colour d.
void Cell16(Scene& s, uint32_t address, unsigned b, unsigned c, unsigned d);
// A 256-colour cell: a diagonal ramp of palette `p` (indices p x 16 + 1 .. 15), dot (7, 7)
// transparent.
void Cell256(Scene& s, uint32_t address, unsigned p);

// A rotation parameter table in the hardware layout.
struct RotationParams {
  int32_t xst = 0, yst = 0, zst = 0, dxst = 0, dyst = kOne, dx = kOne, dy = 0;
  int32_t a = kOne, b = 0, c = 0, d = 0, e = kOne, f = 0;
  int32_t mx = 0, my = 0;
  int32_t kx = 0x10000, ky = 0x10000;  // 16 fractional bits
  uint32_t kast = 0;
  int32_t dkast = 0, dkax = 0;

  void Write(Scene& s, uint32_t at) const;
};

// Four cell layers of every colour count and character size, one- and two-word names with flips
// and supplement bits, scroll and priorities, over a back colour.
void FourLayers(Scene& s);
// RBG0 as a perspective floor: a rotated cell map scaled by one coefficient per line.
void Floor(Scene& s);
// One frame of moving sprites, polygons and lines over whatever the layers show.
void SpriteField(Scene& s, unsigned frame);

}  // namespace quorvalin::video::test
