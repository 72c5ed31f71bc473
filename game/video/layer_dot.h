/*
 * Turns a VDP2 memory address into a dot, then into a colour and a priority. ReadDotOf fetches the
 * raw value, LayerDotOf drops clear dots and works out the rest, and LayerDot picks the right
 * instance from the layer's colour count. A loop that handles a whole line can make that choice
 * once through ForColorCount instead. Addresses are masked on the way, so reads wrap inside video
 * memory.
 */
#pragma once
// One dot of a normal or rotation layer: read from VDP2 memory, made a colour and a priority.
// Inline: both layers call it for every pixel.

#include <cstdint>

#include "game/video/renderer.h"

namespace quorvalin::video {

inline uint16_t LayerLoad16(const uint8_t* m, uint32_t a) {
  return uint16_t((m[a] << 8) | m[a + 1]);
}
// The second half is masked separately, so a read at the last half-word continues at address 0.
inline uint32_t LayerLoad32(const uint8_t* m, uint32_t a) {
  return (uint32_t(LayerLoad16(m, a)) << 16) | LayerLoad16(m, (a + 2) & (kVdp2VramSize - 2));
}

// One dot of a layer: palette code or direct colour, read from `address`.
struct Dot {
  uint32_t value;
  bool palette;
};

// Runs `run.template operator()<CC>()` for a colour count chosen once per line (4 and above:
// the 32-bit count).
template <typename Run>
inline void ForColorCount(unsigned colorCount, Run&& run) {
  switch (colorCount) {
    case 0:
      run.template operator()<0>();
      break;
    case 1:
      run.template operator()<1>();
      break;
    case 2:
      run.template operator()<2>();
      break;
    case 3:
      run.template operator()<3>();
      break;
    default:
      run.template operator()<4>();
      break;
  }
}

// The column matters only for 4-bit dots, where an even column takes the high half of the byte:
// 0xA5 gives 10, then 5.
template <unsigned CC>
inline Dot ReadDotOf(const uint8_t* vram, uint32_t address, unsigned column, bool readable) {
  // An unreadable bank yields 0, which counts as clear when transparency is on.
  if (!readable) return {0, CC < 3};
  if constexpr (CC == 0) {
    const uint8_t b = vram[address & 0x7FFFF];
    return {(column & 1) ? (b & 0xFu) : (b >> 4), true};
  } else if constexpr (CC == 1) {
    return {vram[address & 0x7FFFF], true};
  } else if constexpr (CC == 2) {
    return {LayerLoad16(vram, address & 0x7FFFE) & 0x7FFu, true};
  } else if constexpr (CC == 3) {
    return {LayerLoad16(vram, address & 0x7FFFE), false};
  } else {
    return {LayerLoad32(vram, address & 0x7FFFC), false};
  }
}

// Returns false for a clear dot and leaves colour and priority unwritten, so the caller has to set
// priority 0 itself.
template <unsigned CC>
inline bool Renderer::LayerDotOf(const Vdp2Layer& l, uint32_t address, unsigned column,
                                 bool readable, uint32_t paletteBase, uint8_t special,
                                 uint32_t& colour, uint8_t& priority) const {
  const Dot dot = ReadDotOf<CC>(memory.vdp2Vram, address, column, readable);
  if (l.transparencyOn) {
    // Palette dots are clear at code 0, direct colours when their top bit is unset.
    const bool clear = dot.palette ? dot.value == 0
                       : CC == 3   ? (dot.value & 0x8000u) == 0
                                   : (dot.value & 0x80000000u) == 0;
    if (clear) return false;
  }
  if (dot.palette)
    colour = ColorRamLookup(paletteBase + dot.value + l.colorRamOffset);
  else
    colour = CC == 3 ? ColorWord(uint16_t(dot.value)) : dot.value;
  priority = l.priority;
  // Mode 1 replaces the lowest priority bit: 6 with the special bit set becomes 7.
  if (l.specialPriorityMode == 1) priority = uint8_t((priority & ~1u) | (special & 1));
  if (l.specialPriorityMode == 2) {
    // Mode 2 decides per dot. Neighbouring codes share an entry, so 6 and 7 both use entry 3;
    // direct colours get 0.
    unsigned bit = 0;
    if (special && dot.palette)
      bit = vdp2.specialCode[l.specialFunctionSelect & 1][(dot.value >> 1) & 7];
    priority = uint8_t((priority & ~1u) | bit);
  }
  return true;
}

inline bool Renderer::LayerDot(const Vdp2Layer& l, uint32_t address, unsigned column, bool readable,
                               uint32_t paletteBase, uint8_t special, uint32_t& colour,
                               uint8_t& priority) const {
  switch (l.colorCount) {
    case 0:
      return LayerDotOf<0>(l, address, column, readable, paletteBase, special, colour, priority);
    case 1:
      return LayerDotOf<1>(l, address, column, readable, paletteBase, special, colour, priority);
    case 2:
      return LayerDotOf<2>(l, address, column, readable, paletteBase, special, colour, priority);
    case 3:
      return LayerDotOf<3>(l, address, column, readable, paletteBase, special, colour, priority);
    default:
      return LayerDotOf<4>(l, address, column, readable, paletteBase, special, colour, priority);
  }
}

}  // namespace quorvalin::video
