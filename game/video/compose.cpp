// Software line composition: the sprite line from the shown VDP1 frame buffer, the layers by
// priority, shadow and colour offset, one row of the picture.
#include <algorithm>
#include <cstring>

#include "game/video/renderer.h"

namespace quorvalin::video {

namespace {

// Sprite data types: colour bits, priority shift, priority bits, has an MSB shadow bit.
struct SpriteFormat {
  uint8_t colorBits;
  uint8_t priorityShift;
  uint8_t priorityBits;
  uint8_t msb;
};
constexpr SpriteFormat kSpriteFormats[16] = {
    {11, 14, 2, 0}, {11, 13, 3, 0}, {11, 14, 1, 1}, {11, 13, 2, 1}, {10, 13, 2, 1}, {11, 12, 3, 1},
    {10, 12, 3, 1}, {9, 12, 3, 1},  {7, 7, 1, 0},   {6, 7, 1, 0},   {6, 6, 2, 0},   {6, 0, 0, 0},
    {8, 7, 1, 0},   {8, 7, 1, 0},   {8, 6, 2, 0},   {8, 0, 0, 0},
};

enum Special : uint8_t { kNormalDot = 0, kShadowDot = 1, kTransparentDot = 2 };

constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t Half(uint32_t c) { return (c >> 1) & 0x7F7F7F7Fu; }

}  // namespace

void Renderer::SpriteLine(LineWork& work, unsigned line) {
  if (vdp1.rotation) ++work.layerStats[kLayerSprite].linesUnsupported;
  const unsigned w = width;
  if (work.spriteColor->size() < w) {
    work.spriteColor->resize(w);
    work.spritePriorityLine->resize(w);
    work.spriteSpecial->resize(w);
    work.spriteMsb->resize(w);
  }

  // Frame-buffer columns to output positions.
  unsigned count = w;
  unsigned columnStep = 1;
  unsigned positionStep = 1;
  bool doubled = false;
  if (vdp2.hreso & 4) {
    count = w / 2;
    positionStep = 2;
    doubled = true;  // exclusive monitor: the odd positions repeat the even ones
  } else if (vdp1.eightBit && !vdp1.hdtv && !(vdp2.hreso & 6)) {
    columnStep = 2;
  } else if (!vdp1.hdtv && !vdp1.eightBit && (vdp2.hreso & 2)) {
    count = w / 2;
    positionStep = 2;
    doubled = true;
  }

  const SpriteFormat& format = kSpriteFormats[vdp2.spriteType & 15];
  const unsigned type = vdp2.spriteType & 15;
  const uint32_t dotMask = (1u << format.colorBits) - 1;
  const uint32_t priorityMask = (1u << format.priorityBits) - 1;
  const uint8_t* fb = displayBuffer ? memory.frameBuffer1 : memory.frameBuffer0;
  const uint8_t* window = work.windowLines[6].data();
  const uint32_t lineStart = line * vdp1.width;

  uint32_t* const colours = work.spriteColor->data();
  uint8_t* const priorities = work.spritePriorityLine->data();
  uint8_t* const specials = work.spriteSpecial->data();
  uint8_t* const msbs = work.spriteMsb->data();
  // A row of the 16-bit frame buffer with nothing drawn in it: every dot transparent.
  if (!vdp1.eightBit && columnStep == 1) {
    const uint32_t start = (lineStart * 2) & 0x3FFFE;
    if (start + count * 2 <= kFrameBufferSize) {
      bool empty = true;
      unsigned b = 0;
      for (; b + 8 <= count * 2 && empty; b += 8) {
        uint64_t eight;
        std::memcpy(&eight, fb + start + b, 8);
        empty = eight == 0;
      }
      for (; b < count * 2 && empty; ++b) empty = fb[start + b] == 0;
      if (empty) {
        std::fill_n(colours, w, 0u);
        std::fill_n(priorities, w, uint8_t(0));
        std::fill_n(specials, w, uint8_t(kTransparentDot));
        std::fill_n(msbs, w, uint8_t(0));
        return;
      }
    }
  }
  for (unsigned i = 0; i < count; ++i) {
    const unsigned p = i * positionStep;
    uint32_t colour = 0;
    uint8_t priority = 0;
    uint8_t special = kTransparentDot;
    uint8_t msb = 0;
    const uint32_t index = lineStart + i * columnStep;
    const unsigned word =
        unsigned(fb[(index * 2) & 0x3FFFE] << 8) | fb[((index * 2) & 0x3FFFE) + 1];
    if (window[p] || (word == 0 && !vdp1.eightBit)) {
      // hidden by the sprite layer's window, or nothing drawn there
    } else if (vdp2.spclmd && (word & 0x8000) && !vdp1.eightBit) {
      const bool clear = type >= 8 ? (word & 0xFF) == 0 : (vdp2.spwinen && word == 0x8000);
      if (!clear) {
        colour = ColorWord(uint16_t(word)) | 0x80000000u;
        priority = vdp2.spritePriority[0];
        special = kNormalDot;
      }
    } else {
      uint32_t data = word;
      if (vdp1.eightBit) {
        const uint8_t byte = fb[index & 0x3FFFF];
        data = type >= 8 ? byte : (0xFF00u | byte);
      }
      const uint32_t dot = data & dotMask;
      msb = format.msb ? uint8_t((data >> 15) & 1) : 0;
      if ((data & 0x7FFF) != 0) {
        special = dot == dotMask - 1 ? kShadowDot : kNormalDot;
        if (vdp2.spwinen && vdp2.spriteWindow.spriteEnable && msb != vdp2.spriteWindow.spriteArea) {
          special = kTransparentDot;
          msb = 1;
        } else {
          colour = ColorRamLookup(dot + vdp2.spriteColorRamOffset);
          priority = vdp2.spritePriority[(data >> format.priorityShift) & priorityMask];
        }
      }
    }
    colours[p] = colour;
    priorities[p] = priority;
    specials[p] = special;
    msbs[p] = msb;
    if (doubled && p + 1 < w) {
      colours[p + 1] = colour;
      priorities[p + 1] = priority;
      specials[p + 1] = special;
      msbs[p + 1] = msb;
    }
  }
}

namespace {

constexpr unsigned kMergeBlock = 16;

// One layer over a pixel of the front-most dots: the pixel is taken only by a strictly greater
// priority.
inline void MergePixel(uint8_t layer, uint8_t p, uint32_t colour, uint8_t& front, uint8_t& chosen,
                       uint32_t& out) {
  const bool wins = p > front;
  front = wins ? p : front;
  chosen = wins ? layer : chosen;
  out = wins ? colour : out;
}

// The same for 16 pixels at once, without branches: which layer wins is not predictable.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Mask16 = int8_t __attribute__((vector_size(16)));
using Mask4 = int8_t __attribute__((vector_size(4)));
using Words4 = uint32_t __attribute__((vector_size(16)));
using WordMask4 = int32_t __attribute__((vector_size(16)));

// out[i] = colour[i] where mask[i] is set, for 16 words.
inline void SelectWords(Mask16 mask, const uint32_t* colour, uint32_t* out) {
  for (unsigned j = 0; j < 4; ++j) {
    Mask4 m4;
    std::memcpy(&m4, reinterpret_cast<const int8_t*>(&mask) + 4 * j, 4);
    const Words4 m = Words4(__builtin_convertvector(m4, WordMask4));
    Words4 a, b;
    std::memcpy(&a, colour + 4 * j, 16);
    std::memcpy(&b, out + 4 * j, 16);
    b = (a & m) | (b & ~m);
    std::memcpy(out + 4 * j, &b, 16);
  }
}

inline void MergeBlock(uint8_t layer, const uint8_t* priority, const uint32_t* colour,
                       uint8_t* front, uint8_t* chosen, uint32_t* out) {
  Bytes16 p, f, c;
  std::memcpy(&p, priority, 16);
  std::memcpy(&f, front, 16);
  std::memcpy(&c, chosen, 16);
  const Bytes16 wins = Bytes16(p > f);
  const Bytes16 keep = ~wins;
  f = (p & wins) | (f & keep);
  c = ((Bytes16{} + layer) & wins) | (c & keep);
  std::memcpy(front, &f, 16);
  std::memcpy(chosen, &c, 16);
  SelectWords(Mask16(wins), colour, out);
}

// The sprite's normal dots over the back screen, for 16 pixels.
inline void StartBlock(const uint8_t* specials, const uint8_t* spritePriorities,
                       const uint32_t* spriteColours, uint32_t back, uint8_t* front,
                       uint8_t* chosen, uint32_t* out) {
  Bytes16 s, p;
  std::memcpy(&s, specials, 16);
  std::memcpy(&p, spritePriorities, 16);
  const Bytes16 sprite = Bytes16(s == (Bytes16{} + uint8_t(kNormalDot))) & ~Bytes16(p == Bytes16{});
  const Bytes16 f = p & sprite;
  const Bytes16 c = ((Bytes16{} + uint8_t(kLayerSprite)) & sprite) |
                    ((Bytes16{} + uint8_t(kLayerBack)) & ~sprite);
  std::memcpy(front, &f, 16);
  std::memcpy(chosen, &c, 16);
  const Words4 fill = Words4{} + back;
  for (unsigned j = 0; j < 4; ++j) std::memcpy(out + 4 * j, &fill, 16);
  SelectWords(Mask16(sprite), spriteColours, out);
}

}  // namespace

void Renderer::ComposeLine(LineWork& work, unsigned line) {
  unsigned row = line;
  if ((vdp2.lsmd == 2 || vdp2.lsmd == 3) && !exclusive) row = 2 * line + (vdp2.field ? 1 : 0);
  const unsigned w = width;
  // A mode change in the middle of a frame or a loaded size: never outside the picture or the
  // line buffers.
  if (row >= height || size_t(row + 1) * w > picture.size() || w > work.windowLines[6].size())
    return;
  ++*work.linesComposed;
  const Vdp2Regs& v = vdp2;
  if (v.spriteColorCalc || v.rbg0.colorCalc || v.nbg[0].colorCalc || v.nbg[1].colorCalc ||
      v.nbg[2].colorCalc || v.nbg[3].colorCalc)
    ++*work.linesWithoutColorCalc;

  uint32_t* out = picture.data() + size_t(row) * w;
  const uint32_t back = work.state->backColor;
  if (!v.latchedDisplayOn) {
    std::fill_n(out, w, v.latchedBorderColorMode ? (back | kOpaque) : kOpaque);
    return;
  }

  SpriteWindowLine(work, row);
  SpriteLine(work, line);
  WindowLines(work, row);

  LayerStats* const stats = work.layerStats;
  // The layers drawn this line, in priority-tie order.
  unsigned drawn[5];
  unsigned layers = 0;
  if (v.shown[kLayerRbg0]) {
    if (v.r0on || v.r1on) RotationPlanes(work);
    RotationLine(work);
    ++stats[kLayerRbg0].linesDrawn;
    drawn[layers++] = kLayerRbg0;
  }
  for (unsigned n = 0; n < 4; ++n) {
    const unsigned index = kLayerNbg0 + n;
    if (!v.shown[index] || (n == 0 && v.r1on)) continue;
    NormalLine(work, n, 0);
    ++stats[index].linesDrawn;
    if (v.r1on) ++stats[kLayerRbg0].linesUnsupported;
    drawn[layers++] = index;
  }

  const uint8_t shadow[7] = {0,
                             v.rbg0.shadow,
                             v.nbg[0].shadow,
                             v.nbg[1].shadow,
                             v.nbg[2].shadow,
                             v.nbg[3].shadow,
                             v.backShadow};
  // Front-most dot per pixel, layer by layer: the sprite (when a normal dot), else the back
  // screen; a layer replaces it only with a strictly greater priority.
  if (work.best->size() < w) {
    work.best->resize(w);
    work.candidates->resize(w);
  }
  uint8_t* const front = work.best->data();
  uint8_t* const chosen = work.candidates->data();
  const uint8_t* const specials = work.spriteSpecial->data();
  const uint8_t* const msbs = work.spriteMsb->data();
  const uint8_t* const spritePriorities = work.spritePriorityLine->data();
  const uint32_t* const spriteColours = work.spriteColor->data();
  unsigned start = 0;
  for (; start + kMergeBlock <= w; start += kMergeBlock)
    StartBlock(specials + start, spritePriorities + start, spriteColours + start, back,
               front + start, chosen + start, out + start);
  for (unsigned x = start; x < w; ++x) {
    const bool sprite = specials[x] == kNormalDot && spritePriorities[x] != 0;
    front[x] = sprite ? spritePriorities[x] : 0;
    chosen[x] = uint8_t(sprite ? kLayerSprite : kLayerBack);
    out[x] = sprite ? spriteColours[x] : back;
  }
  for (unsigned k = 0; k < layers; ++k) {
    const LayerLine& l = work.layerLines[drawn[k]];
    const uint8_t* priority = l.priority.data();
    const uint32_t* colour = l.color.data();
    const uint8_t layer = uint8_t(drawn[k]);
    // Blocks of 16 pixels, then the rest one by one.
    unsigned x = 0;
    for (; x + kMergeBlock <= w; x += kMergeBlock)
      MergeBlock(layer, priority + x, colour + x, front + x, chosen + x, out + x);
    for (; x < w; ++x) MergePixel(layer, priority[x], colour[x], front[x], chosen[x], out[x]);
  }

  bool offsets = false;
  for (unsigned i = 0; i < 7; ++i)
    offsets |= v.colorOffsetEnable[i] && v.colorOffset[v.colorOffsetSelect[i] & 1].any;
  // Without an MSB or normal-shadow sprite dot on the line and without offsets, nothing changes.
  const bool shadows =
      std::memchr(msbs, 1, w) != nullptr || std::memchr(specials, kShadowDot, w) != nullptr;
  // The picture is opaque as it is drawn, so the frame's end leaves it as it is.
  if (!offsets && !shadows) {
    for (unsigned x = 0; x < w; ++x) out[x] |= kOpaque;
    return;
  }
  const uint8_t spwinen = v.spwinen;
  for (unsigned x = 0; x < w; ++x) {
    const unsigned candidate = chosen[x];
    uint32_t colour = out[x];
    if (!spwinen && msbs[x]) {
      if (candidate == kLayerSprite || shadow[candidate]) colour = Half(colour);
    } else if (specials[x] == kShadowDot && shadow[candidate]) {
      colour = Half(colour);
    }
    if (offsets && v.colorOffsetEnable[candidate]) {
      const ColorOffset& o = v.colorOffset[v.colorOffsetSelect[candidate] & 1];
      if (o.any) {
        const int r = std::clamp(int(colour & 0xFF) + o.red, 0, 255);
        const int g = std::clamp(int((colour >> 8) & 0xFF) + o.green, 0, 255);
        const int b = std::clamp(int((colour >> 16) & 0xFF) + o.blue, 0, 255);
        colour = uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
      }
    }
    out[x] = colour | kOpaque;
  }
}

}  // namespace quorvalin::video
