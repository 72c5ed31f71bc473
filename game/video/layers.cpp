// The normal background layers NBG0-NBG3, one line at a time, with their per-frame and per-line
// bookkeeping, the back-screen colour of the line and the colour-RAM look-ups.
#include <algorithm>
#include <cstring>

#include "game/video/layer_dot.h"
#include "game/video/renderer.h"

namespace quorvalin::video {

namespace {

uint32_t Rgb555(uint16_t c) { return ColorWord(c); }

// Dot size in bits, cell row bytes, and 32-byte units per cell, by colour count.
constexpr unsigned kDotBits[5] = {4, 8, 16, 16, 32};
constexpr unsigned kCellStride[5] = {1, 2, 4, 4, 8};

// Whether any of the first `n` bytes is set, eight at a time.
bool AnyNonZero(const uint8_t* bytes, unsigned n) {
  uint64_t any = 0;
  unsigned i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    any |= word;
  }
  for (; i < n; ++i) any |= bytes[i];
  return any != 0;
}

// Writes pixel `i` of a layer line from its dot value, with the settings the line holds: a clear
// dot leaves no priority, palette codes go through the colour table, and special priority per
// dot takes its bit from the special code.
struct DotWriter {
  const uint32_t* colors;
  uint32_t colorMask;
  const uint8_t* code;
  uint8_t layerPriority;
  bool clearOn;
  bool perDot;
  uint32_t* colourOut;
  uint8_t* priorityOut;

  template <unsigned CC>
  __attribute__((always_inline)) void Put(unsigned i, uint32_t value, uint32_t base,
                                          uint8_t plainPriority, bool dotSpecial) const {
    constexpr bool kPalette = CC < 3;
    if (clearOn) {
      const bool clear = kPalette  ? value == 0
                         : CC == 3 ? (value & 0x8000u) == 0
                                   : (value & 0x80000000u) == 0;
      if (clear) {
        priorityOut[i] = 0;
        return;
      }
    }
    if constexpr (kPalette) {
      colourOut[i] = colors[(base + value) & colorMask];
    } else if constexpr (CC == 3) {
      colourOut[i] = Rgb555(uint16_t(value));
    } else {
      colourOut[i] = value;
    }
    if (perDot) {
      const unsigned bit = dotSpecial && kPalette ? code[(value >> 1) & 7] : 0;
      priorityOut[i] = uint8_t((layerPriority & ~1u) | bit);
    } else {
      priorityOut[i] = plainPriority;
    }
  }
};

}  // namespace

void Renderer::RefreshColors() {
  const uint8_t* cram = memory.colorRam;
  const uint8_t mode = vdp2.colorRamMode & 3;
  if (mode == colorTableMode && std::memcmp(colorRamCopy.data(), cram, kColorRamSize) == 0) return;
  std::memcpy(colorRamCopy.data(), cram, kColorRamSize);
  colorTableMode = mode;
  for (uint32_t i = 0; i < 2048; ++i) {
    switch (mode) {
      case 0:
        colorTable[i] = Rgb555(LayerLoad16(cram, (i * 2) & 0x7FE));
        break;
      case 1:
        colorTable[i] = Rgb555(LayerLoad16(cram, (i * 2) & 0xFFE));
        break;
      default: {
        // Modes 2 and 3 alike: a 32-bit colour, high word at 2n, low word at 2048 + 2n.
        const uint32_t o = (i * 2) & 0x7FE;
        colorTable[i] = (uint32_t(LayerLoad16(cram, o)) << 16) | LayerLoad16(cram, 0x800 | o);
        break;
      }
    }
  }
}

void Renderer::Colors(uint32_t* out) const {
  const uint8_t* cram = memory.colorRam;
  for (uint32_t i = 0; i < 2048; ++i) {
    uint32_t c;
    if (vdp2.colorRamMode < 2) {
      const uint32_t o = vdp2.colorRamMode == 0 ? (2 * i) & 0x7FE : 2 * i;
      c = Rgb555(LayerLoad16(cram, o));
    } else {
      const uint32_t o = (2 * i) & 0x7FE;
      c = (uint32_t(LayerLoad16(cram, o)) << 16) | LayerLoad16(cram, 0x800 | o);
    }
    out[i] = (c & 0x00FFFFFFu) | 0xFF000000u;
  }
}

void Renderer::LayersBeginFrame() {
  const bool doubleDensity = vdp2.lsmd == 3;
  const bool odd = vdp2.field != 0;
  for (unsigned n = 0; n < 4; ++n) {
    if (n == 0 && vdp2.r1on) continue;  // NBG0's slot is RBG1
    const Vdp2Layer& l = vdp2.nbg[n];
    ScrollState& s = scroll[n];
    s.lineScrollX = 0;
    s.vertical = doubleDensity && odd ? (n < 2 ? l.zoomY : 256) : 0;
    if (n < 2) s.table = int32_t(l.lineScrollTable);
  }
}

void Renderer::LayersPrepareLine(unsigned line) {
  // The border shows the line's back colour while the display is off, so it is read first.
  const uint32_t back = (vdp2.backTable + (vdp2.backPerLine ? line * 2 : 0)) & 0x7FFFE;
  backColor = Rgb555(LayerLoad16(memory.vdp2Vram, back));
  current.line = line;
  current.backColor = backColor;
  if (!vdp2.latchedDisplayOn) return;
  // Colour RAM as the layers and sprites of this line read it. While lines wait nothing has
  // changed it since the first of them: every write to it or its mode draws them first.
  if (!LinesPending()) RefreshColors();
  if (vdp2.r0on || vdp2.r1on) RotationStep(line);

  const bool doubleDensity = vdp2.lsmd == 3;
  for (unsigned n = 0; n < 2; ++n) {
    const Vdp2Layer& l = vdp2.nbg[n];
    ScrollState& s = scroll[n];
    s.step = l.zoomX;
    if (line & ((1u << l.lineScrollInterval) - 1)) continue;
    if (!(l.lineScrollX || l.lineScrollY || l.lineZoom)) continue;
    unsigned count = 1;
    if (doubleDensity) count = (line == 0 && !vdp2.field) ? 1 : 2;
    auto entry = [&] {
      const uint32_t a = uint32_t(s.table) & 0x7FFFC;
      s.table = int32_t(a + 4);
      return LayerLoad32(memory.vdp2Vram, a);
    };
    for (unsigned i = 0; i < count; ++i) {
      if (l.lineScrollX) s.lineScrollX = int32_t((entry() >> 8) & 0x7FFFF);
      if (l.lineScrollY) s.vertical = int32_t((entry() >> 8) & 0x7FFFF);
      if (l.lineZoom) s.step = int32_t((entry() >> 8) & 2047);
    }
  }
  scroll[2].step = 256;
  scroll[3].step = 256;
  std::memcpy(current.scroll, scroll, sizeof scroll);
  if (!gpu) return;  // a software line starts its own caches empty (DrawLine)
  for (PatternCache& c : patternCaches) {
    c = PatternCache{};
    c.key = -1;
    c.cellColumn = 255;
  }
}

void Renderer::LayersFinishLine() {
  const int factor = vdp2.lsmd == 3 ? 2 : 1;
  for (unsigned n = 0; n < 4; ++n) scroll[n].vertical += factor * (n < 2 ? vdp2.nbg[n].zoomY : 256);
}

Renderer::PatternName Renderer::DecodePatternName(const Vdp2Layer& l, uint32_t data) {
  Renderer::PatternName p{};
  if (l.twoWord) {
    p.vflip = uint8_t((data >> 31) & 1);
    p.hflip = uint8_t((data >> 30) & 1);
    p.specialPriority = uint8_t((data >> 29) & 1);
    p.palette = uint8_t((data >> 16) & 0x7F);
    p.character = uint16_t(data & 0x7FFF);
    return p;
  }
  const uint32_t supp = l.supplementCharacter;
  uint32_t character;
  if (!l.cnsm) {
    character = l.charSize ? (((supp >> 2) & 7) << 12) | ((data & 0x3FF) << 2) | (supp & 3)
                           : (supp << 10) | (data & 0x3FF);
    p.hflip = uint8_t((data >> 10) & 1);
    p.vflip = uint8_t((data >> 11) & 1);
  } else {
    character = l.charSize ? (((supp >> 4) & 1) << 14) | ((data & 0xFFF) << 2) | (supp & 3)
                           : (((supp >> 2) & 7) << 12) | (data & 0xFFF);
  }
  p.character = uint16_t(character & 0x7FFF);
  p.palette = l.colorCount == 0 ? uint8_t(((data >> 12) & 0xF) | l.supplementPalette)
                                : uint8_t(((data >> 12) & 7) << 4);
  p.specialPriority = l.spr;
  return p;
}

// A bitmap line without fetch displacement: the dots of one colour count, the line's settings
// held outside the pixel loop.
void Renderer::BitmapLine(const Vdp2Layer& l, unsigned w, uint32_t rowIndex, uint32_t columnMask,
                          int32_t xFixed, int32_t step, const uint8_t* mask, LayerLine& out) const {
  const uint8_t* vram = memory.vdp2Vram;
  const uint32_t* colors = colorTable.data();
  const uint32_t colorMask = colorTableMode == 1 ? 2047u : 1023u;
  const uint8_t spm = l.specialPriorityMode;
  const uint8_t layerPriority = l.priority;
  const uint8_t linePriority =
      spm == 1 ? uint8_t((layerPriority & ~1u) | (l.bitmapPriority & 1)) : layerPriority;
  const bool perDot = spm == 2;
  const bool dotSpecial = l.bitmapPriority != 0;
  const uint8_t* code = vdp2.specialCode[l.specialFunctionSelect & 1];
  const bool clearOn = l.transparencyOn != 0;
  const uint32_t bitmapBase = l.bitmapBase;
  const uint8_t* characterRead = l.characterRead;
  uint8_t* const priorityOut = out.priority.data();
  const DotWriter put{colors, colorMask,        code,       layerPriority, clearOn,
                      perDot, out.color.data(), priorityOut};
  auto run = [&]<unsigned CC>() {
    constexpr uint32_t kBits = kDotBits[CC];
    const uint32_t base = (CC == 2 ? 0 : l.bitmapPalette) + l.colorRamOffset;
    int32_t fixed = xFixed;
    for (unsigned i = 0; i < w; ++i, fixed += step) {
      if (mask[i]) {
        priorityOut[i] = 0;
        continue;
      }
      const uint32_t x = uint32_t(fixed >> 8);
      const uint32_t address =
          (bitmapBase + (((rowIndex + (x & columnMask)) * kBits) >> 3)) & 0x7FFFF;
      const uint32_t value =
          ReadDotOf<CC>(vram, address, x, characterRead[(address >> 17) & 3] != 0).value;
      put.Put<CC>(i, value, base, linePriority, dotSpecial);
    }
  };
  ForColorCount(l.colorCount, run);
}

bool Renderer::NormalLine(unsigned layer, int rowOffset) {
  LineWork work = OwnWork(current);
  return NormalLine(work, layer, rowOffset);
}

bool Renderer::NormalLine(LineWork& work, unsigned layer, int rowOffset) {
  const unsigned n = layer & 3;
  const Vdp2Layer& l = vdp2.nbg[n];
  LayerLine& out = work.layerLines[kLayerNbg0 + n];
  if (l.mosaic || (n < 2 && l.verticalCellScroll))
    ++work.layerStats[kLayerNbg0 + n].linesUnsupported;

  const unsigned e = WideColumns();
  const unsigned w = std::min<unsigned>(width + 2 * e, unsigned(out.priority.size()));
  const ScrollState& s = work.state->scroll[n];
  const uint32_t y = uint32_t(rowOffset + s.vertical + l.scrollY) >> 8;
  int32_t xFixed = l.scrollX + s.lineScrollX - int32_t(e) * s.step;
  const uint8_t* mask = work.windowLines[1 + n].data();
  const uint8_t* vram = memory.vdp2Vram;
  const unsigned cc = l.colorCount;
  const unsigned dotBits = kDotBits[cc];
  const bool transparency = l.transparencyOn != 0;
  const uint8_t* code = vdp2.specialCode[l.specialFunctionSelect & 1];

  if (l.bitmap) {
    const uint32_t bw = l.bitmapWidth ? l.bitmapWidth : 512;
    const uint32_t bh = l.bitmapHeight ? l.bitmapHeight : 256;
    const uint32_t yy = y & (bh - 1);
    if (!(l.displacement[0] | l.displacement[1] | l.displacement[2] | l.displacement[3])) {
      BitmapLine(l, w, bw * yy, bw - 1, xFixed, s.step, mask, out);
      return true;
    }
    for (unsigned i = 0; i < w; ++i, xFixed += s.step) {
      if (mask[i]) {
        out.priority[i] = 0;
        continue;
      }
      uint32_t x = uint32_t(xFixed >> 8);
      auto addressOf = [&](uint32_t px) {
        const uint32_t index = bw * yy + (px & (bw - 1));
        return (l.bitmapBase + ((index * dotBits) >> 3)) & 0x7FFFF;
      };
      uint32_t address = addressOf(x);
      unsigned bank = (address >> 17) & 3;
      if (l.displacement[bank]) {
        x += l.displacement[bank];
        address = addressOf(x);
        bank = (address >> 17) & 3;
      }
      const uint32_t base = cc == 2 ? 0 : l.bitmapPalette;
      if (!LayerDot(l, address, x & 1, l.characterRead[bank] != 0, base, l.bitmapPriority,
                    out.color[i], out.priority[i]))
        out.priority[i] = 0;
    }
    return true;
  }

  const unsigned cs = l.charSize & 1;
  const unsigned index = cs * 2 + (l.twoWord & 1);
  const uint32_t pw = l.planeSizeH & 1;
  const uint32_t ph = l.planeSizeV & 1;
  const uint32_t rowBytes = dotBits;  // 8 dots of dotBits bits
  const uint32_t stride = kCellStride[cc];
  const bool displaced =
      l.displacement[0] | l.displacement[1] | l.displacement[2] | l.displacement[3];
  // A copy for the line, kept out of memory that the output stores could change.
  PatternCache cache = work.patternCaches[n];
  const uint32_t* colors = colorTable.data();
  const uint32_t colorMask = colorTableMode == 1 ? 2047u : 1023u;
  const uint8_t priorityMode = l.specialPriorityMode;

  // What one cell column of the line needs: the row's first byte, the flip and the name. Kept
  // by value in the pixel loop, so the output's byte stores cannot make it be read again.
  struct Cell {
    uint32_t rowAddress = 0;
    uint32_t paletteBase = 0;
    uint32_t x = 0;  // with the fetch displacement
    bool hflip = false;
    bool readable = false;
    uint8_t special = 0;
    uint8_t priority = 0;
  };

  // Per line: the plane row, the pattern row and the page row.
  const unsigned planeRow = ((y >> (9 + ph)) & 1) * 2;
  const uint32_t patternRow = (((y >> 3) & 63) >> cs) * (64u >> cs);
  const uint32_t pageRow = ((y >> 9) & ph) << 1;
  const uint32_t nameBytes = l.twoWord ? 4 : 2;
  const unsigned pageShift = kPageBytesShift[index];
  uint32_t lastData = 0;
  bool haveLast = false;
  PatternName lastName{};
  auto cellOf = [&](uint32_t x) __attribute__((always_inline))->Cell {
    Cell c;
    const uint32_t planeAddress = l.planeAddresses[planeRow + ((x >> (9 + pw)) & 1)];
    const unsigned bank = (planeAddress >> 17) & 3;
    const uint32_t xx = x + l.displacement[bank];
    c.x = xx;
    const uint32_t pattern = patternRow + (((xx >> 3) & 63) >> cs);
    const uint32_t page = (((xx >> 9) & pw) | pageRow) << pageShift;
    const uint32_t nameAddress = (planeAddress + page + pattern * nameBytes) & (kVdp2VramSize - 2);
    if (int32_t(nameAddress) != cache.key) {
      PatternName name{};
      if (l.patternNameRead[(nameAddress >> 17) & 3]) {
        const uint32_t data =
            l.twoWord ? LayerLoad32(vram, nameAddress) : LayerLoad16(vram, nameAddress);
        // Maps repeat names: one decoded name per distinct word on the line.
        if (data != lastData || !haveLast) {
          lastName = DecodePatternName(l, data);
          lastData = data;
          haveLast = true;
        }
        name = lastName;
      }
      cache.key = int32_t(nameAddress);
      if (l.late[bank]) {
        cache.shown = cache.fetched;
        cache.fetched = name;
      } else {
        cache.shown = cache.fetched = name;
      }
    }
    unsigned cellColumn = (xx >> 3) & 1;
    // A late name shows in the pattern's left cell column; the right one shows its own.
    const PatternName& name = l.late[bank] && cs && cellColumn ? cache.fetched : cache.shown;
    cache.cellColumn = uint8_t(cellColumn);
    unsigned cellRow = (y >> 3) & 1;
    unsigned dotRow = y & 7;
    if (name.hflip) cellColumn ^= 1;
    if (name.vflip) cellRow ^= 1, dotRow = 7 - dotRow;
    const uint32_t cell = cs ? cellRow * 2 + cellColumn : 0;
    c.rowAddress = ((name.character + cell * stride) * 32u + dotRow * rowBytes) & 0x7FFFF;
    c.readable = l.characterRead[(c.rowAddress >> 17) & 3] != 0;
    c.hflip = name.hflip != 0;
    c.special = name.specialPriority;
    c.paletteBase = cc == 0   ? uint32_t(name.palette) << 4
                    : cc == 1 ? uint32_t(name.palette >> 4) << 8
                              : 0;
    c.paletteBase += l.colorRamOffset;
    c.priority = priorityMode == 1 ? uint8_t((l.priority & ~1u) | (c.special & 1)) : l.priority;
    return c;
  };

  // The dots of one colour count; palette modes through the colour table.
  // Raw pointers: the byte stores below would make every vector's pointer be read again.
  uint32_t* const colourOut = out.color.data();
  uint8_t* const priorityOut = out.priority.data();
  auto run = [&]<unsigned CC, bool Displaced>() {
    const int32_t step = s.step;
    const bool clearOn = transparency;
    const bool perDot = priorityMode == 2;
    const uint8_t layerPriority = l.priority;
    int32_t fixed = xFixed;
    auto dotOf = [&](uint32_t row, unsigned dotColumn) __attribute__((always_inline)) {
      return ReadDotOf<CC>(vram, row + ((dotColumn * kDotBits[CC]) >> 3), dotColumn, true).value;
    };
    // Pixels from dot values of a cell whose settings the caller holds.
    const DotWriter put{colors,  colorMask, code,      layerPriority,
                        clearOn, perDot,    colourOut, priorityOut};
    if (!Displaced && step == 256) {
      // A line that no window hides needs no mask test per pixel.
      const bool masked = AnyNonZero(mask, w);
      // One pixel per dot: cell by cell, with the cell's settings held for its run of pixels.
      uint32_t x = uint32_t(fixed >> 8);
      for (unsigned i = 0; i < w;) {
        const Cell cell = cellOf(x);
        const unsigned first = x & 7;
        const unsigned count = std::min(8 - first, w - i);
        const uint32_t row = cell.rowAddress;
        const bool readable = cell.readable;
        const uint32_t base = cell.paletteBase;
        const uint8_t cellPriority = cell.priority;
        const bool dotSpecial = cell.special != 0;
        const int direction = cell.hflip ? -1 : 1;
        int dotColumn = cell.hflip ? 7 - int(first) : int(first);
        const unsigned end = i + count;
        if (!masked && readable) {
          for (; i < end; ++i, dotColumn += direction)
            put.Put<CC>(i, dotOf(row, unsigned(dotColumn)), base, cellPriority, dotSpecial);
        } else {
          for (; i < end; ++i, dotColumn += direction) {
            if (mask[i])
              priorityOut[i] = 0;
            else
              put.Put<CC>(i, readable ? dotOf(row, unsigned(dotColumn)) : 0, base, cellPriority,
                          dotSpecial);
          }
        }
        x += count;
      }
      return;
    }
    int64_t cellKey = -1;
    Cell cell;
    for (unsigned i = 0; i < w; ++i, fixed += step) {
      if (mask[i]) {
        priorityOut[i] = 0;
        continue;
      }
      const uint32_t x = uint32_t(fixed >> 8);
      if (Displaced || int64_t(x >> 3) != cellKey) {
        cellKey = int64_t(x >> 3);
        cell = cellOf(x);
      }
      unsigned dotColumn = (Displaced ? cell.x : x) & 7;
      if (cell.hflip) dotColumn = 7 - dotColumn;
      put.Put<CC>(i, cell.readable ? dotOf(cell.rowAddress, dotColumn) : 0, cell.paletteBase,
                  cell.priority, cell.special != 0);
    }
  };
  auto dispatch = [&]<bool Displaced>() {
    switch (cc) {
      case 0:
        run.template operator()<0, Displaced>();
        break;
      case 1:
        run.template operator()<1, Displaced>();
        break;
      case 2:
        run.template operator()<2, Displaced>();
        break;
      case 3:
        run.template operator()<3, Displaced>();
        break;
      default:
        run.template operator()<4, Displaced>();
        break;
    }
  };
  if (displaced)
    dispatch.template operator()<true>();
  else
    dispatch.template operator()<false>();
  work.patternCaches[n] = cache;
  return true;
}

}  // namespace quorvalin::video
