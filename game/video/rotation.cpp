// The rotation background RBG0: both parameter sets per line, then the layer's line.
#include "game/video/rotation.h"

#include <algorithm>
#include <cstring>

#include "game/video/layer_dot.h"
#include "game/video/renderer.h"

namespace quorvalin::video {

namespace {

// Bits lo..hi of a word, sign-extended from hi.
int32_t Signed(uint32_t v, unsigned lo, unsigned hi) {
  // The mask is built with a 32-bit shift, so a field may be at most 31 bits wide. The left shift
  // puts the field's top bit in the sign position and the arithmetic shift back copies it down:
  // bits 6-18 of 0x7FFC0 are 0x1FFF, thirteen ones, which gives -1.
  const unsigned bits = hi - lo + 1;
  const uint32_t field = (v >> lo) & ((1u << bits) - 1);
  return int32_t(field << (32 - bits)) >> (32 - bits);
}

// Bits of a dot and 32-byte units of a cell, by colour count.
constexpr unsigned kDotBits[5] = {4, 8, 16, 16, 32};
// Follows from kDotBits: a cell of 64 dots at 16 bits takes 128 bytes, which is 4 units. Both
// tables are indexed by the same colour count and must agree.
constexpr unsigned kStride[5] = {1, 2, 4, 4, 8};

// A line's screen coordinates at its first pixel, their steps per pixel and the displacement,
// from a parameter table and the line's accumulated Xst and Yst.
struct LineStart {
  // Every value has 10 fractional bits, so 1024 is one dot. They are 64 bits wide because they are
  // multiplied by the scales later.
  int64_t xs, ys, xp, yp, dxs, dys;
};

// RotationStep and RotationPlanes both start from this, so the line ends given to the GPU and the
// per-pixel coordinates come from the same arithmetic.
LineStart StartOfLine(const RotationParamTable& t, int32_t xst, int32_t yst) {
  const int64_t a = t.a, b = t.b, c = t.c, d = t.d, ee = t.e, f = t.f;
  // px, py and pz are whole numbers, so they are scaled by 1024 to match the 10 fractional bits of
  // the start coordinates.
  const int64_t x0 = int64_t(xst) - 1024 * int64_t(t.px);
  const int64_t y0 = int64_t(yst) - 1024 * int64_t(t.py);
  const int64_t z0 = int64_t(t.zst) - 1024 * int64_t(t.pz);
  LineStart l;
  // A product of two values with 10 fractional bits has 20, and the shift brings it back to 10.
  l.xs = (a * x0 + b * y0 + c * z0) >> 10;
  l.ys = (d * x0 + ee * y0 + f * z0) >> 10;
  // No shift here, as the matrix terms are multiplied by whole numbers. With a = 1024 (1.0), px =
  // cx = 160 and the other inputs zero, xs is -163840 and xp is 163840, so at a scale of 1.0 the
  // first pixel lands on texture column 0.
  l.xp = int64_t(t.mx) + a * (t.px - t.cx) + b * (t.py - t.cy) + c * (t.pz - t.cz) +
         1024 * int64_t(t.cx);
  l.yp = int64_t(t.my) + d * (t.px - t.cx) + ee * (t.py - t.cy) + f * (t.pz - t.cz) +
         1024 * int64_t(t.cy);
  l.dxs = (a * t.dx + b * t.dy) >> 10;
  l.dys = (d * t.dx + ee * t.dy) >> 10;
  return l;
}

// A coefficient as its mode uses it: both scales, one of them, or the X displacement.
inline void ApplyCoefficient(unsigned mode, int32_t k, int64_t& kx, int64_t& ky, int64_t& xp) {
  // What a mode does not name keeps its earlier value, so mode 1 leaves ky as the parameter table
  // gave it. In the default case the coefficient replaces xp and is not added to it.
  switch (mode) {
    case 0:
      kx = ky = k;
      break;
    case 1:
      kx = k;
      break;
    case 2:
      ky = k;
      break;
    default:
      xp = 4 * int64_t(k);
      break;
  }
}

}  // namespace

// Fixed-point fields keep their fraction: bits 6-n of a 32-bit entry hold value x 1024 / 64.
void RotationParamTable::ReadFrom(const unsigned char* t) {
  auto w32 = [&](unsigned o) {
    return (uint32_t(t[o]) << 24) | (uint32_t(t[o + 1]) << 16) | (uint32_t(t[o + 2]) << 8) |
           t[o + 3];
  };
  auto w16 = [&](unsigned o) { return uint32_t((t[o] << 8) | t[o + 1]); };
  // Bits 6-28 etc.: the value with 10 fractional bits is the field with its low 6 bits cleared,
  // shifted down by 6.
  auto fixed = [&](unsigned o, unsigned hi) { return Signed(w32(o), 6, hi); };
  xst = fixed(0x00, 28);
  yst = fixed(0x04, 28);
  zst = fixed(0x08, 28);
  dxst = fixed(0x0C, 18);
  dyst = fixed(0x10, 18);
  dx = fixed(0x14, 18);
  dy = fixed(0x18, 18);
  a = fixed(0x1C, 19);
  b = fixed(0x20, 19);
  c = fixed(0x24, 19);
  d = fixed(0x28, 19);
  e = fixed(0x2C, 19);
  f = fixed(0x30, 19);
  // The px to cz fields are whole numbers of 14 bits, from -8192 to 8191, unlike the fixed-point
  // fields around them.
  px = Signed(w16(0x34), 0, 13);
  py = Signed(w16(0x36), 0, 13);
  pz = Signed(w16(0x38), 0, 13);
  cx = Signed(w16(0x3C), 0, 13);
  cy = Signed(w16(0x3E), 0, 13);
  cz = Signed(w16(0x40), 0, 13);
  mx = fixed(0x44, 29);
  my = fixed(0x48, 29);
  // The scales have 16 fractional bits: 0x10000 is 1.0, which is why their products are shifted
  // down by 16.
  kx = Signed(w32(0x4C), 0, 23);
  ky = Signed(w32(0x50), 0, 23);
  // The start address is unsigned, so it is masked and not sign-extended. Its steps dkast and dkax
  // are signed and can walk the coefficient table backwards.
  kast = int32_t((w32(0x54) >> 6) & 0x3FFFFFF);
  dkast = fixed(0x58, 25);
  dkax = fixed(0x5C, 25);
}

namespace {

uint32_t RotationTableAddress(uint32_t rotationTable, unsigned set) {
  // The mask clears bit 7, which then selects the set: from 0x12380, set 0 reads at 0x12300 and
  // set 1 at 0x12380. The last mask wraps the sum within 512 KiB.
  return ((rotationTable & 0xFFF7C) + (set ? 0x80 : 0)) & 0x7FFFF;
}

void RotationTableBytes(const uint8_t* vram, uint32_t address, unsigned char* bytes) {
  // Each byte address is wrapped on its own, so a table that runs past the end of VRAM continues
  // at its start. 0x60 bytes reach the end of the last field, dkax at 0x5C.
  for (unsigned i = 0; i < 0x60; ++i) bytes[i] = vram[(address + i) & 0x7FFFF];
}

}  // namespace

RotationParamTable Renderer::ReadRotationTable(unsigned set) const {
  unsigned char bytes[0x60];
  RotationTableBytes(memory.vdp2Vram, RotationTableAddress(vdp2.rotationTable, set), bytes);
  RotationParamTable t;
  t.ReadFrom(bytes);
  return t;
}

// The reference points into the cache entry, so a later call for the same set can change what it
// shows. RotationStep copies the table into the line state for that reason.
const RotationParamTable& Renderer::CachedRotationTable(unsigned set) {
  RotationTableCache& c = rotationTableCache[set & 1];
  const uint32_t address = RotationTableAddress(vdp2.rotationTable, set);
  const uint8_t* vram = memory.vdp2Vram;
  // A table that does not wrap is compared in place, without a copy. Both the address and the
  // bytes must match, because VRAM can change under an unchanged address.
  if (address + sizeof c.bytes <= kVdp2VramSize) {
    if (address == c.address && std::memcmp(c.bytes, vram + address, sizeof c.bytes) == 0)
      return c.table;
    std::memcpy(c.bytes, vram + address, sizeof c.bytes);
  } else {
    unsigned char bytes[sizeof c.bytes];
    RotationTableBytes(vram, address, bytes);
    if (address == c.address && std::memcmp(c.bytes, bytes, sizeof c.bytes) == 0) return c.table;
    std::memcpy(c.bytes, bytes, sizeof c.bytes);
  }
  c.address = address;
  c.table.ReadFrom(c.bytes);
  return c.table;
}

// One coefficient at coefficient address `ka` (10 fractional bits); false when its bank holds no
// coefficients.
bool Renderer::Coefficient(const Vdp2Rotation& p, uint32_t ka, int32_t& value,
                           bool& transparent) const {
  // The fraction is dropped: ka = 2560 is 2.5 and reads entry 2, at byte 4 for one-word
  // coefficients or byte 8 for two-word ones.
  const uint32_t entry = ka >> 10;
  if (vdp2.crkte) {
    // Colour RAM: the upper 2 KiB of guest offsets, stored as the colour-RAM mode lays them out.
    auto word = [&](uint32_t guest) {
      guest = 0x800 | (guest & 0x7FE);
      if (vdp2.colorRamMode < 2) return LayerLoad16(memory.colorRam, guest);
      // In the remaining modes the two words of a colour lie in separate halves 0x800 bytes apart.
      // Guest 0x804 is colour 0x201 and reads offset 0x402, while guest 0x806 is the same colour
      // and reads 0xC02.
      const uint32_t colour = (guest >> 2) & 1023;
      return LayerLoad16(memory.colorRam, (guest & 2) ? 0x800 | (2 * colour) : 2 * colour);
    };
    if (p.coefWordSize) {
      // The top bit is the transparency flag and the 15 bits below it are the signed value.
      // Outside mode 3 the shift by 6 gives it the 16 fractional bits of a scale: 0x0400 becomes
      // 0x10000, or 1.0.
      const uint16_t w = word(entry * 2);
      transparent = (w & 0x8000) != 0;
      value = Signed(w, 0, 14) << (p.coefMode == 3 ? 14 : 6);
    } else {
      const uint32_t w = (uint32_t(word(entry * 4)) << 16) | word(entry * 4 + 2);
      transparent = (w & 0x80000000u) != 0;
      value = Signed(w, 0, 23) << (p.coefMode == 3 ? 8 : 0);
    }
    return true;
  }
  const uint32_t address = (p.coefWordSize ? entry * 2 : entry * 4) & (kVdp2VramSize - 2);
  // Each bank is 128 KiB, so address bits 17 and 18 give its number. An undivided pair is governed
  // by the even bank's setting: bank 3 then looks at rdbs[2].
  const unsigned bank = (address >> 17) & 3;
  const bool split = bank == kBankA0 || bank == kBankB0 || (bank == kBankA1 && vdp2.vramd) ||
                     (bank == kBankB1 && vdp2.vrbmd);
  const unsigned owner = split ? bank : bank & ~1u;
  // On false the outputs are left untouched, so callers test the result and go on with the values
  // they already had.
  if (vdp2.rdbs[owner] != 1) return false;
  if (p.coefWordSize) {
    const uint16_t word = LayerLoad16(memory.vdp2Vram, address);
    transparent = (word & 0x8000) != 0;
    value = Signed(word, 0, 14) << (p.coefMode == 3 ? 14 : 6);
  } else {
    const uint32_t word = LayerLoad32(memory.vdp2Vram, address);
    transparent = (word & 0x80000000u) != 0;
    value = Signed(word, 0, 23) << (p.coefMode == 3 ? 8 : 0);
  }
  return true;
}

// Hands the reread requests of the registers to the line state. It must run before RotationStep,
// which acts on these copies and clears them.
void Renderer::LayersBeforeLine() {
  // If the line does not consume the requests they stay in the registers, and the next call copies
  // them again.
  const bool consume = vdp2.latchedDisplayOn && (vdp2.r0on || vdp2.r1on);
  for (unsigned s = 0; s < 2; ++s) {
    Vdp2Rotation& p = vdp2.rotation[s];
    Rotation& r = rotations[s];
    r.rereadX = p.rereadX;
    r.rereadY = p.rereadY;
    r.rereadKast = p.rereadKast;
    // Written only when set: the drawing threads read the registers next to them.
    if (consume && (p.rereadX | p.rereadY | p.rereadKast))
      p.rereadX = p.rereadY = p.rereadKast = 0;
  }
}

// Advances the accumulators of both sets by one line. Each line builds on the previous one's
// result, so the calls must come once per line and in order; a skipped call loses one step.
void Renderer::RotationStep(unsigned line) {
  const unsigned n = width > 352 ? width / 2 : width;
  for (unsigned s = 0; s < 2; ++s) {
    const Vdp2Rotation& p = vdp2.rotation[s];
    Rotation& r = rotations[s];
    const RotationParamTable& t = CachedRotationTable(s);
    const int32_t kaStart = int32_t(uint32_t(t.kast) + p.coefOffset);
    // Worked out in locals: the line state takes them without reading them back.
    int32_t xst = t.xst, yst = t.yst, ka = kaStart;
    if (line != 0) {
      if (!r.rereadX) xst = r.xst + t.dxst;
      if (!r.rereadY) yst = r.yst + t.dyst;
      if (!r.rereadKast) ka = int32_t(uint32_t(r.ka) + uint32_t(t.dkast));
    }
    r.xst = xst;
    r.yst = yst;
    r.ka = ka;
    r.rereadX = r.rereadY = r.rereadKast = 0;
    // RotationPlanes works from this copy in the line state and not from the running accumulators,
    // which the next step overwrites.
    current.table[s] = t;
    current.rotation[s][0] = xst;
    current.rotation[s][1] = yst;
    current.rotation[s][2] = ka;

    // Texture coordinates of the line's ends, and whether one set of coefficients serves it:
    // what the GPU's floor needs.
    const bool table = p.coefEnable && vdp2.coefTableInUse;
    r.lineOnly = !(table && t.dkax != 0);
    // Only the end points below are skipped without a GPU; the accumulators above must advance in
    // either case.
    if (!gpu) continue;
    int64_t kx = t.kx;
    int64_t ky = t.ky;
    const LineStart l = StartOfLine(t, r.xst, r.yst);
    const int64_t xs = l.xs, ys = l.ys, yp = l.yp, dxs = l.dxs, dys = l.dys;
    int64_t xp = l.xp;
    if (table) {
      int32_t k = 0;
      bool tr = false;
      // Only the coefficient at the start of the line is applied to both ends. If its bank holds
      // none, the table's own scales and displacement stay.
      if (Coefficient(p, uint32_t(r.ka), k, tr)) ApplyCoefficient(p.coefMode, k, kx, ky, xp);
    }
    // The fraction is kept here, while RotationPlanes rounds down to whole dots.
    auto texel = [&](int64_t sx, int64_t sy, double* outPoint) {
      outPoint[0] = double(((kx * sx) >> 16) + xp) / 1024.0;
      outPoint[1] = double(yp + ((ky * sy) >> 16)) / 1024.0;
    };
    texel(xs, ys, r.first);
    // The last pixel is n - 1 steps after the first. The extra wide columns are not part of these
    // end points.
    texel(xs + dxs * (n - 1), ys + dys * (n - 1), r.last);
  }
}

// Fills the texture coordinates and transparency flags that RotationLine reads, so it has to run
// first for the same work. Index 0 is the leftmost extra column and index e the first screen
// pixel.
void Renderer::RotationPlanes(LineWork& work) {
  const unsigned n = width > 352 ? width / 2 : width;
  const unsigned e = WideColumns();
  const unsigned pixels = n + 2 * e;
  for (unsigned s = 0; s < 2; ++s) {
    const Vdp2Rotation& p = vdp2.rotation[s];
    std::vector<int32_t>& planeXs = *work.planeX[s];
    std::vector<int32_t>& planeYs = *work.planeY[s];
    std::vector<uint8_t>& transparents = *work.transparent[s];
    // Sizing comes before the test for use below: RotationLine limits itself to the smaller of
    // both sets' arrays, so an unsized set would cut the line short even if no pixel chose it.
    if (planeXs.size() < pixels) {
      planeXs.resize(pixels);
      planeYs.resize(pixels);
      transparents.resize(pixels);
    }
    // The per-pixel coordinates of a set that no pixel can choose are not needed.
    const bool used = vdp2.rpmd >= 2 || vdp2.rpmd == s || (s == 1 && vdp2.r1on);
    if (!used) continue;
    const RotationParamTable& t = work.state->table[s];
    const int32_t xst = work.state->rotation[s][0];
    const int32_t yst = work.state->rotation[s][1];
    const uint32_t lineKa = uint32_t(work.state->rotation[s][2]);

    const bool table = p.coefEnable && vdp2.coefTableInUse;
    int64_t kx = t.kx;
    int64_t ky = t.ky;
    bool lineTransparent = false;
    int32_t coefficient = 0;
    bool coefRead = false;
    if (table) {
      bool tr = false;
      coefRead = Coefficient(p, lineKa, coefficient, tr);
      if (coefRead) lineTransparent = tr;
    }
    const LineStart l = StartOfLine(t, xst, yst);
    int64_t xs = l.xs, ys = l.ys, xp = l.xp;
    const int64_t yp = l.yp, dxs = l.dxs, dys = l.dys;

    // Per-pixel coefficients: the table is on and its coefficients change along the line.
    const bool lineOnly = !(table && t.dkax != 0);
    auto apply = [&](int32_t k) { ApplyCoefficient(p.coefMode, k, kx, ky, xp); };
    if (table && coefRead) apply(coefficient);

    // Steps back over the extra columns on the left, so that the loop reaches the line's true
    // start at i = e.
    xs -= int64_t(e) * dxs;
    ys -= int64_t(e) * dys;
    uint32_t ka = lineKa;
    bool pixelTransparent = lineTransparent;
    // The arrays written through raw pointers, so that the byte stores make nothing be read
    // again.
    int32_t* const planeX = planeXs.data();
    int32_t* const planeY = planeYs.data();
    uint8_t* const transparent = transparents.data();
    if (lineOnly) {
      // One set of coefficients for the line: held in locals.
      const uint8_t lineClear = uint8_t(table ? pixelTransparent : 0);
      const int64_t lineKx = kx, lineKy = ky, lineXp = xp;
      for (unsigned i = 0; i < pixels; ++i) {
        transparent[i] = lineClear;
        // The arithmetic shift rounds towards minus infinity, so -0.5 becomes -1 and counts as
        // outside the map, not as column 0. With xs = 1536, kx = 0x8000 and xp = 2048 the sum is
        // 768 + 2048 = 2816, which is column 2.
        planeX[i] = int32_t((lineXp + ((lineKx * xs) >> 16)) >> 10);
        planeY[i] = int32_t((yp + ((lineKy * ys) >> 16)) >> 10);
        xs += dxs;
        ys += dys;
      }
      continue;
    }
    for (unsigned i = 0; i < pixels; ++i) {
      transparent[i] = uint8_t(table ? pixelTransparent : 0);
      planeX[i] = int32_t((xp + ((kx * xs) >> 16)) >> 10);
      planeY[i] = int32_t((yp + ((ky * ys) >> 16)) >> 10);
      xs += dxs;
      ys += dys;
      // The coefficient read after pixel i serves pixel i + 1, as the first screen pixel already
      // has the line's own. The left extra columns share that first one, and the right extra
      // columns keep the last one read.
      if (i >= e && i < n + e) {
        ka += uint32_t(t.dkax);
        int32_t k = 0;
        bool tr = false;
        // When nothing can be read, the previous pixel's scales, displacement and transparency
        // carry on.
        if (Coefficient(p, ka, k, tr)) {
          apply(k);
          pixelTransparent = tr;
        }
      }
    }
  }
}

bool Renderer::RotationLine() {
  LineWork work = OwnWork(current);
  return RotationLine(work);
}

bool Renderer::RotationLine(LineWork& work) {
  LayerLine& out = work.layerLines[kLayerRbg0];
  const Vdp2Layer& l = vdp2.rbg0;
  // These effects are only counted here; the line is still drawn.
  if (l.mosaic || l.lineColorInsert) ++work.layerStats[kLayerRbg0].linesUnsupported;
  const unsigned n = width > 352 ? width / 2 : width;
  const unsigned e = WideColumns();
  const bool high = width > 352;
  // Pixels both sets computed, and whose output positions the line holds.
  const unsigned pixels = std::min<unsigned>({n + 2 * e, unsigned(work.planeX[0]->size()),
                                              unsigned(work.planeX[1]->size()),
                                              unsigned(out.priority.size()) >> (high ? 1 : 0)});
  uint32_t* const colourOut = out.color.data();
  uint8_t* const priorityOut = out.priority.data();
  const int32_t* const planeXs[2] = {work.planeX[0]->data(), work.planeX[1]->data()};
  const int32_t* const planeYs[2] = {work.planeY[0]->data(), work.planeY[1]->data()};
  const uint8_t* const clearA = work.transparent[0]->data();
  const uint8_t* const clears[2] = {clearA, work.transparent[1]->data()};
  const unsigned rpmd = vdp2.rpmd;
  const bool coefA = vdp2.rotation[0].coefEnable != 0;
  const uint8_t* mask = work.windowLines[0].data();
  const uint8_t* parameterMask = work.windowLines[5].data();
  const uint8_t* vram = memory.vdp2Vram;
  const unsigned cc = l.colorCount;
  const unsigned cs = l.charSize & 1;

  auto write = [&](unsigned p, uint32_t colour, uint8_t priority) {
    colourOut[p] = colour;
    priorityOut[p] = priority;
  };
  auto clear = [&](unsigned i) {
    if (high) {
      write(2 * i, 0, 0);
      write(2 * i + 1, 0, 0);
    } else {
      write(i, 0, 0);
    }
  };
  // One dot as the normal layers read it, written to the pixel's output positions.
  auto dotAt = [&]<unsigned CC>(uint32_t address, unsigned column, uint32_t paletteBase,
                                uint8_t special, unsigned i) {
    uint32_t colour = 0;
    uint8_t priority = 0;
    if (!LayerDotOf<CC>(l, address, column, true, paletteBase, special, colour, priority))
      return clear(i);
    // Each pixel covers two output positions, and each has its own window mask entry. In the other
    // widths the pixel loop has already tested the mask.
    if (high) {
      if (!mask[2 * i])
        write(2 * i, colour, priority);
      else
        write(2 * i, 0, 0);
      if (!mask[2 * i + 1])
        write(2 * i + 1, colour, priority);
      else
        write(2 * i + 1, 0, 0);
    } else {
      write(i, colour, priority);
    }
  };

  // The pixels of one colour count.
  auto run = [&]<unsigned CC>() {
    constexpr unsigned dotBits = kDotBits[CC];
    // No key can equal this value: set is 0 or 1 and sits at bit 62, so bit 63 of a key is always
    // clear.
    uint64_t rowKey = ~uint64_t(0);
    uint32_t rowAddress = 0;
    uint32_t rowPalette = 0;
    uint8_t rowSpecial = 0;
    bool rowFlip = false;
    for (unsigned i = 0; i < pixels; ++i) {
      // 1. The parameter set of the pixel.
      unsigned set = 0;
      switch (rpmd) {
        case 1:
          set = 1;
          break;
        case 2:
          // Set 1 shows through where the coefficient of set 0 is transparent. Its own
          // transparency is still tested below and can clear the pixel.
          set = coefA && clearA[i] ? 1 : 0;
          break;
        case 3:
          set = parameterMask[std::min(i, n ? n - 1 : 0)] ? 1 : 0;
          break;
        default:
          break;
      }
      const Vdp2Rotation& p = vdp2.rotation[set];
      if (p.coefEnable && clears[set][i]) {
        clear(i);
        continue;
      }
      // A double-width pixel is dropped here only if both halves are masked. If one is, dotAt
      // blanks just that half.
      if (high ? (mask[2 * i] && mask[2 * i + 1]) : mask[i]) {
        clear(i);
        continue;
      }
      int32_t x = planeXs[set][i];
      int32_t y = planeYs[set][i];

      if (l.bitmap) {
        const int32_t bw = int32_t(l.bitmapWidth ? l.bitmapWidth : 512);
        const int32_t bh = int32_t(l.bitmapHeight ? l.bitmapHeight : 256);
        // Mode 3 uses a fixed limit of 512 by 512 whatever the bitmap's size, and mode 0 has no
        // limit and repeats the bitmap.
        const int32_t limitW = p.overMode == 3 ? 512 : bw;
        const int32_t limitH = p.overMode == 3 ? 512 : bh;
        if ((x < 0 || y < 0 || x >= limitW || y >= limitH) && p.overMode != 0) {
          clear(i);
          continue;
        }
        // The wrap by mask relies on power-of-two sizes: column -1 of a 512-wide bitmap is 511. In
        // mode 3 with a height of 256, row 300 passes the limit and reads row 44.
        const uint32_t xx = uint32_t(x) & uint32_t(bw - 1);
        const uint32_t yy = uint32_t(y) & uint32_t(bh - 1);
        const uint32_t index = uint32_t(bw) * yy + xx;
        // With 4-bit dots, dot 5 starts at bit 20 and so lies in byte 2; the low bit of the column
        // then tells the two dots of that byte apart.
        const uint32_t address = (l.bitmapBase + ((index * dotBits) >> 3)) & 0x7FFFF;
        dotAt.template operator()<CC>(address, xx & 1, CC == 2 ? 0 : l.bitmapPalette,
                                      l.bitmapPriority, i);
        continue;
      }

      // The unsigned comparison also catches negative coordinates, which become very large.
      if (p.overMode == 3 && (uint32_t(x) > 511 || uint32_t(y) > 511)) {
        clear(i);
        continue;
      }
      const unsigned wbit = p.planeSize & 1;
      const unsigned hbit = (p.planeSize >> 1) & 1;
      // The map is 4 by 4 planes of 512 dots a side, and each plane size bit doubles one side.
      const int32_t mapW = 2048 << wbit;
      const int32_t mapH = 2048 << hbit;
      uint32_t nameData = 0;
      bool haveName = false;
      PatternName name{};
      // Mode 0 falls through with its coordinates unchanged, and the masks on plane, page and cell
      // below make the map repeat.
      if (x < 0 || y < 0 || x >= mapW || y >= mapH) {
        if (p.overMode == 2) {
          clear(i);
          continue;
        }
        if (p.overMode == 1) {
          Vdp2Layer oneWord = l;
          oneWord.twoWord = 0;
          nameData = p.overPattern;
          name = DecodePatternName(oneWord, nameData);
          haveName = true;
          // Keeps only the position within a cell, so the over pattern repeats every 8 dots; -1
          // becomes 7.
          x &= 7;
          y &= 7;
        }
      }
      const uint32_t ux = uint32_t(x);
      const uint32_t uy = uint32_t(y);
      // The dot row of the last cell drawn serves every pixel that falls in it again.
      const uint64_t key = (uint64_t(set) << 62) | (uint64_t(ux >> 3) << 32) | uy;
      // Pixels of the over pattern bypass the stored row, because their coordinates were cut to
      // 0-7 and would match the key of the map's first cell. For the same reason they leave no key
      // behind.
      if (haveName || key != rowKey) {
        const unsigned index = cs * 2 + (l.twoWord & 1);
        if (!haveName) {
          // With double-width planes, x = 1500 gives plane column 1, page 0 within it and cell
          // column 59, or character column 29 when characters are 2 by 2 cells.
          const unsigned plane = ((uy >> (9 + hbit)) & 3) * 4 + ((ux >> (9 + wbit)) & 3);
          const uint32_t planeAddress = vdp2.rotationPlanes[0][set][plane];
          const uint32_t column = ((ux >> 3) & 63) >> cs;
          const uint32_t row = ((uy >> 3) & 63) >> cs;
          const uint32_t pattern = row * (64u >> cs) + column;
          const uint32_t page = (((ux >> 9) & wbit) | (((uy >> 9) & hbit) << 1))
                                << kPageBytesShift[index];
          const uint32_t nameAddress =
              (planeAddress + page + pattern * (l.twoWord ? 4 : 2)) & (kVdp2VramSize - 2);
          PatternCache& cache = work.patternCaches[4 + set];
          // A decoded name is reused for as long as the address stays the same; the name data
          // itself is not compared. Each set has its own entry, so pixels that alternate between
          // sets do not evict each other's.
          if (int32_t(nameAddress) != cache.key) {
            cache.key = int32_t(nameAddress);
            const uint32_t data =
                l.twoWord ? LayerLoad32(vram, nameAddress) : LayerLoad16(vram, nameAddress);
            cache.shown = cache.fetched = DecodePatternName(l, data);
          }
          name = cache.shown;
        }
        unsigned cellColumn = (ux >> 3) & 1;
        unsigned cellRow = (uy >> 3) & 1;
        unsigned dotRow = uy & 7;
        // A flip mirrors the whole character, so it swaps the cells of a 2 by 2 character as well
        // as the dots within each cell.
        if (name.hflip) cellColumn ^= 1;
        if (name.vflip) cellRow ^= 1, dotRow = 7 - dotRow;
        const uint32_t cell = cs ? cellRow * 2 + cellColumn : 0;
        // A row of 8 dots takes as many bytes as a dot has bits. At 8 bits, character 0x100, cell
        // 3 and row 2 give (256 + 6) * 32 + 16 = 8400.
        rowAddress = (name.character + cell * kStride[CC]) * 32u + dotRow * dotBits;
        rowFlip = name.hflip != 0;
        rowSpecial = name.specialPriority;
        // Palette 0x25 starts at colour 0x250 with 4-bit dots. With 8-bit dots only its upper bits
        // count and it starts at 0x200.
        rowPalette = CC == 0   ? uint32_t(name.palette) << 4
                     : CC == 1 ? uint32_t(name.palette >> 4) << 8
                               : 0;
        rowKey = haveName ? ~uint64_t(0) : key;
      }
      const unsigned dotColumn = rowFlip ? 7 - (ux & 7) : ux & 7;
      dotAt.template operator()<CC>((rowAddress + ((dotColumn * dotBits) >> 3)) & 0x7FFFF,
                                    dotColumn, rowPalette, rowSpecial, i);
    }
  };
  // The colour count is a template argument of run, so the dot size and cell stride are constants
  // inside the pixel loop.
  ForColorCount(cc, run);
  return true;
}

}  // namespace quorvalin::video
