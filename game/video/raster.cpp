// The VDP1 software rasteriser: sprites, polygons, lines and the drawing-state commands, drawn
// pixel for pixel into the frame buffer not shown.
#include "game/video/raster.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "game/video/renderer.h"

// Per-pixel lambdas go into the walk that calls them.
#if defined(__GNUC__)
#define QUORVALIN_INLINE __attribute__((always_inline))
#else
#define QUORVALIN_INLINE
#endif

namespace quorvalin::video {

namespace {

// Every error term and delta of the walks is a 13-bit signed value.
int Wrap13(int v) { return int(unsigned(v) << 19) >> 19; }
// Keeps the low 13 bits with their sign and ignores the top three: 0x1FFF gives -1 and 0x1000
// gives -4096.
int Coordinate13(uint16_t word) { return Wrap13(word); }
// Zero counts as positive, so a walk step is +1 or -1 even on an axis that does not move.
int Sign(int v) { return v < 0 ? -1 : 1; }

// Reads a big-endian word. It touches m[a + 1] too, so callers mask the address to an even one
// inside the memory.
uint16_t Load16(const uint8_t* m, uint32_t a) { return uint16_t((m[a] << 8) | m[a + 1]); }

// How a command's pixels reach the frame buffer, decided once per line walk.
struct Plot {
  uint8_t* fb;
  uint32_t width;  // frame-buffer pixels per line
  int clipX1, clipY1, clipX2, clipY2;
  uint16_t pmod;
  uint8_t die;
  uint8_t dil;
  uint8_t eightBit;
  // Neither clip, mesh, interlace, 8-bit buffer, MSB on nor colour calculation: a plain store.
  bool plain;
};

// One pixel inside the system clip rectangle, through user clip, mesh, interlace and the colour
// calculation of the command.
void PlotPixel(const Plot& p, int x, int y, uint16_t colour) {
  // The tests run in a fixed order: user clip, mesh and interlace may drop the pixel before
  // anything is read or written. Mesh and user clip use the y of the picture, not the halved line
  // of the interlaced buffer.
  const uint16_t pmod = p.pmod;
  // Bit 0x400 turns the user clip on and 0x200 turns it inside out, so that the pixels inside the
  // rectangle are the ones dropped. Both corners belong to the rectangle.
  if (pmod & 0x400) {
    const bool inside = x >= p.clipX1 && x <= p.clipX2 && y >= p.clipY1 && y <= p.clipY2;
    if ((pmod & 0x200) ? inside : !inside) return;
  }
  // Mesh keeps the pixels whose x and y are both even or both odd.
  if ((pmod & 0x100) && ((x ^ y) & 1)) return;
  int line = y;
  if (p.die) {
    if ((y & 1) != p.dil) return;
    line = y >> 1;
  }
  uint8_t* fb = p.fb;
  const uint32_t address = uint32_t(x) + uint32_t(line) * p.width;
  if (p.eightBit) {
    if (pmod & 0x8000) {
      // The bit goes into the even byte of the pair, the one that holds the high half of a 16-bit
      // pixel, whichever of the two 8-bit pixels is plotted.
      fb[address & 0x3FFFE] |= 0x80;
      return;
    }
    fb[address & 0x3FFFF] = uint8_t(colour);
    return;
  }
  // The mask clears the low bit and holds the address inside the buffer, so a + 1 is inside it as
  // well.
  const uint32_t a = (address * 2) & (kFrameBufferSize - 2);
  const uint16_t stored = Load16(fb, a);
  uint16_t out = colour;
  if (pmod & 0x8000) {
    // This comes before the colour calculation: the command's colour and the low two mode bits are
    // ignored, and the pixel already there keeps its colour.
    out = stored | 0x8000;
  } else {
    switch (pmod & 3) {
      case 1:  // shadow
        // The mask 0x3DEF drops the bit each channel would shift into its neighbour: a stored
        // 0xFFFF becomes 0xBDEF, every channel going from 31 to 15. A pixel with bit 15 clear is
        // written back as it was.
        out = (stored & 0x8000) ? uint16_t((stored & 0x8000) | ((stored >> 1) & 0x3DEF)) : stored;
        break;
      case 2:  // half luminance
        out = uint16_t((colour & 0x8000) | ((colour >> 1) & 0x3DEF));
        break;
      case 3:  // half transparency
        // Mixes only with a stored pixel that has bit 15 set; over others the new colour is
        // written whole. Each channel is the average rounded down: 31 and 10 give 20.
        if (stored & 0x8000) {
          unsigned mixed = 0x8000;
          for (int i = 0; i < 3; ++i) {
            const unsigned s = (stored >> (5 * i)) & 31;
            const unsigned n = (colour >> (5 * i)) & 31;
            mixed |= ((s + n) >> 1) << (5 * i);
          }
          out = uint16_t(mixed);
        }
        break;
      default:
        break;
    }
  }
  fb[a] = uint8_t(out >> 8);
  fb[a + 1] = uint8_t(out);
}

// Copies the registers and clip for one line, so a Plot must be made again after a command that
// changes them.
Plot MakePlot(uint8_t* fb, const Vdp1Regs& regs, const Renderer& r, uint16_t pmod) {
  Plot p;
  p.fb = fb;
  p.width = regs.width;
  p.clipX1 = r.userClipX1;
  p.clipY1 = r.userClipY1;
  p.clipX2 = r.userClipX2;
  p.clipY2 = r.userClipY2;
  p.pmod = pmod;
  p.die = regs.die;
  p.dil = regs.dil;
  p.eightBit = regs.eightBit;
  // Gouraud shading (bit 4) is not in the mask, because the colour is shaded before it is stored.
  // A command that has any of the masked bits must go through PlotPixel.
  p.plain = (pmod & 0x8703) == 0 && !p.die && !p.eightBit;
  return p;
}

// PlotPixel of a plain command.
QUORVALIN_INLINE inline void PlotPlain(const Plot& p, int x, int y, uint16_t colour) {
  // The same address as in PlotPixel; the two must stay alike or plain and other commands would
  // land on different pixels.
  const uint32_t a = ((uint32_t(x) + uint32_t(y) * p.width) * 2) & (kFrameBufferSize - 2);
  p.fb[a] = uint8_t(colour >> 8);
  p.fb[a + 1] = uint8_t(colour);
}

// A texel of colour mode M (CMDPMOD bits 3-5): its colour, and whether it is transparent or an
// end code.
struct TexelOf {
  uint16_t color;
  bool transparent;
  bool endCode;
};

// Reads texel `index`, counted from the pattern's first texel at byte address `base`. `color` is
// the command's colour word: a bank for modes 0 and 2 to 4, a table address in units of 8 bytes
// for mode 1, unused in mode 5.
template <unsigned M>
inline TexelOf FetchOf(const uint8_t* vram, uint32_t base, uint32_t index, uint16_t color) {
  TexelOf out{0, false, false};
  if constexpr (M <= 1) {
    // Two texels share a byte, the high half first: index 5 is the low half of byte 2.
    const uint8_t byte = vram[(base + index / 2) & 0x7FFFF];
    const unsigned texel = (index & 1) ? (byte & 0xF) : (byte >> 4);
    out.endCode = texel == 0xF;
    out.transparent = texel == 0;
    if constexpr (M == 0) {
      // The texel replaces the low four bits of the bank: 0x1234 with texel 7 gives 0x1237.
      out.color = uint16_t((color & 0xFFF0) | texel);
    } else {
      // The look-up table wraps at the end of VDP1 memory like every VDP1 address.
      out.color = Load16(vram, (uint32_t(color) * 8 + texel * 2) & (kVdp1VramSize - 2));
    }
  } else if constexpr (M <= 4) {
    // Modes 2 and 3 use 6 and 7 bits of the byte for the colour, but the tests for end code and
    // transparency look at the whole byte: in mode 2 a byte 0x40 has zero colour bits and is still
    // not transparent.
    constexpr uint16_t kKeep = M == 2 ? 0xFFC0 : M == 3 ? 0xFF80 : 0xFF00;
    constexpr uint8_t kData = M == 2 ? 0x3F : M == 3 ? 0x7F : 0xFF;
    const uint8_t texel = vram[(base + index) & 0x7FFFF];
    out.endCode = texel == 0xFF;
    out.transparent = texel == 0;
    out.color = uint16_t((color & kKeep) | (texel & kData));
  } else if constexpr (M == 5) {
    // A 16-bit texel is its own colour, transparent when bit 15 is clear, which holds for the end
    // code 0x7FFF too. The pattern address is rounded down to 16 bytes.
    const uint16_t texel =
        Load16(vram, ((base & ~uint32_t(0xF)) + index * 2) & (kVdp1VramSize - 2));
    out.endCode = texel == 0x7FFF;
    out.transparent = (texel & 0x8000) == 0;
    out.color = texel;
  } else {
    out.transparent = true;
  }
  return out;
}

// One channel stepped from a start value to an end value over n steps with its own counter.
struct Ramp {
  int value = 0;
  int quotient = 0;
  int remainder = 0;  // |delta| mod n
  int sign = 1;
  int counter = 0;
  int n = 1;

  // Splits the way into a whole part per step and a remainder that the counter spreads out. From 0
  // to 10 over 4 steps, quotient and remainder are both 2, and the values after each step are 3,
  // 5, 8 and 10.
  void Start(int from, int to, int steps) {
    value = from;
    // A line of one pixel asks for 0 steps; n = 1 avoids a division by zero.
    n = steps < 1 ? 1 : steps;
    const int delta = to - from;
    sign = delta < 0 ? -1 : 1;
    quotient = delta / n;
    remainder = std::abs(delta) % n;
    counter = n - 1;
  }
  void Step() {
    value += quotient;
    // The remainder is below n, so one step takes less than 2n off the counter and a single
    // correction brings it back to zero or more.
    counter -= 2 * remainder;
    if (counter < 0) {
      value += sign;
      counter += 2 * n;
    }
  }
  // `steps` calls of Step at once.
  void Skip(int steps) {
    // Must end in the same state as that many calls of Step. The carries are the deficit divided
    // by 2n, rounded up: from 0 to 10 over 4 steps, skipping 3 gives total 3 - 12 = -9, 2 carries,
    // counter 7 and value 6 + 2 = 8.
    const int64_t total = int64_t(counter) - int64_t(2) * remainder * steps;
    int64_t carries = 0;
    if (total < 0) carries = (-total + 2 * int64_t(n) - 1) / (2 * int64_t(n));
    counter = int(total + carries * 2 * n);
    value = int(value + int64_t(quotient) * steps + carries * sign);
  }
};

// Three 5-bit channels of a gouraud colour.
struct GouraudRamp {
  Ramp c[3];
  void Start(uint16_t from, uint16_t to, int steps) {
    for (int i = 0; i < 3; ++i) c[i].Start((from >> (5 * i)) & 31, (to >> (5 * i)) & 31, steps);
  }
  void Step() {
    for (Ramp& r : c) r.Step();
  }
  void Skip(int steps) {
    for (Ramp& r : c) r.Skip(steps);
  }
  // Packs the channels with the lowest five bits first and leaves bit 15 clear; Shade takes that
  // bit from the colour it shades.
  uint16_t Color() const {
    unsigned out = 0;
    for (int i = 0; i < 3; ++i) out |= unsigned(std::clamp(c[i].value, 0, 31)) << (5 * i);
    return uint16_t(out);
  }
};

// The VDP1's row and column stepping of a texture of `size` texels over `count` spans or pixels.
struct TexelStepper {
  int position = 0;
  int direction = 1;
  int error = 0;
  int loss = 0;
  int gain = 0;

  // Sets the error term so that the first Advance already picks the first pixel's texel.
  void Start(int size, int count, bool flip) {
    const int d = std::abs(size - 1);
    const int f = (flip && size > 1) ? 1 : 0;
    position = flip ? size - 1 : 0;
    direction = flip ? -1 : 1;
    // Stretching reaches the last texel on the last pixel: 8 texels over 16 pixels start with
    // error -16, loss 30 and gain 14, and make 7 moves in 15 rounds.
    if (d < count) {
      error = f - count;
      loss = 2 * (count - 1);
      gain = 2 * d;
    } else {
      // Shrinking moves several texels per pixel and may move before the first one: 16 texels over
      // 4 pixels start with error 8, loss 8 and gain 32, and show texels 2, 6, 10 and 14.
      error = d + 1 - f - 2 * count;
      loss = 2 * count;
      gain = 2 * d + 2;
    }
  }
  // Advances before a span or pixel; returns how many texels it moved past.
  template <typename Visit>
  void Advance(Visit&& visit) {
    while (error >= 0) {
      error -= loss;
      position += direction;
      visit(position);
      // With no loss the error would stay at zero or above and the loop would not end.
      if (loss <= 0) break;
    }
  }
  // Order matters: Advance, use the position, then After. The first pixel has no After before it.
  void After() { error += gain; }
  // `pixels` rounds of After and Advance at once; every texel passed is still visited in order
  // when `visits` is set.
  template <typename Visit>
  void Skip(int pixels, bool visits, Visit&& visit) {
    if (loss <= 0) {
      for (int i = 0; i < pixels; ++i) After(), Advance(visit);
      return;
    }
    const int64_t total = int64_t(error) + int64_t(gain) * pixels;
    if (total < 0) {
      error = int(total);
      return;
    }
    // The fewest moves that bring the error below zero, as the loop in Advance would. Stretching 8
    // texels over 16 pixels, 3 rounds from error -16 give total 26, one move and error -4.
    const int64_t moves = total / loss + 1;
    error = int(total - moves * loss);
    if (!visits) {
      position = int(position + moves * direction);
      return;
    }
    for (int64_t i = 0; i < moves; ++i) {
      position += direction;
      visit(position);
    }
  }
};

// The first step from `at` on at which a coordinate moving by `step` (+1 or -1) comes within
// one pixel of 0..clip; 0 when it is there or past it.
int64_t StepsToReach(int at, int step, int clip) {
  // For example, -5 moving by +1 takes 4 steps to reach -1. A coordinate past the far edge also
  // gives 0; the walk's own loop ends that line.
  if (step > 0) return at < -1 ? int64_t(-1) - at : 0;
  return at > clip + 1 ? int64_t(at) - (clip + 1) : 0;
}

}  // namespace

// Finds one axis of a scaled sprite from its two zoom bits: `at` is the low end, the middle or the
// high end of `size`, or, for 0, one of two opposite corners. Centred on 10, size 5 gives 8 to 13.
// With 0 the ends may come out reversed, which mirrors the sprite.
void ZoomSpan(unsigned zoom, int at, int size, int corner, int& low, int& high) {
  switch (zoom & 3) {
    case 1:
      low = at, high = at + size;
      break;
    case 2:
      low = at - (size >> 1), high = at + ((size + 1) >> 1);
      break;
    case 3:
      low = at - size, high = at;
      break;
    default:
      low = at, high = corner;
      break;
  }
}

// A gouraud channel of 16 changes nothing, which makes 0x4210 the neutral colour; 20 shaded with
// 31 gives 35 and is held at 31. Bit 15 comes from `colour` alone.
Color555 Shade(Color555 colour, Color555 gouraud) {
  unsigned out = colour & 0x8000u;
  for (int i = 0; i < 3; ++i) {
    const int c = int((colour >> (5 * i)) & 31) + int((gouraud >> (5 * i)) & 31) - 16;
    out |= unsigned(std::clamp(c, 0, 31)) << (5 * i);
  }
  return Color555(out);
}

// With `compare` set, pixels go to the renderer's own buffers and leave the frame buffers in
// `memory` alone. The line functions pass displayBuffer ^ 1, the buffer that is not on display.
uint8_t* Renderer::RasterTarget(unsigned index) {
  if (compare) return ownFrameBuffer[index & 1].data();
  return (index & 1) ? memory.frameBuffer1 : memory.frameBuffer0;
}

// True only when both ends lie beyond the same edge. A line that passes a corner of the clip
// without touching it gives false, and the walk finds no pixel inside.
bool Renderer::RasterLineOutside(int x1, int y1, int x2, int y2) const {
  return (x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 > systemClipX && x2 > systemClipX) ||
         (y1 > systemClipY && y2 > systemClipY);
}

// The VDP1 line walk. `pixel(i, x, y)` plots the i-th pixel of the walk (extra pixels repeat the
// index of the pixel they belong to). Returns true when a pixel lay inside the system clip.
template <typename Pixel>
bool Renderer::RasterWalk(CoordS32 start, CoordS32 end, bool extraPixel, bool clipOutside,
                          Pixel&& pixel) {
  if (RasterLineOutside(start.x, start.y, end.x, end.y)) return false;
  const int dx = end.x - start.x;
  const int dy = end.y - start.y;
  const int adx = std::abs(dx);
  const int ady = std::abs(dy);
  // Equal lengths count as x-major. The major axis moves on every step, the minor one when the
  // error term says so.
  const bool yMajor = adx < ady;
  const int major = yMajor ? ady : adx;
  const int minor = yMajor ? adx : ady;
  const int stepX = Sign(dx);
  const int stepY = Sign(dy);
  const int majorStep = yMajor ? stepY : stepX;
  const int count = major + 1;
  const bool sameDirection = (dx < 0) == (dy < 0);

  int error = Wrap13(2 * minor + major + (extraPixel ? 0 : 1));
  // On an exact tie the direction decides, so that a line without extra pixels covers the same
  // pixels both ways: (0,0) to (4,2) and (4,2) to (0,0) both pass (1,0), (2,1) and (3,1).
  const int threshold = extraPixel ? -1 : (majorStep < 0 ? 1 : 0);
  const int twoMajor = (2 * major) & 0xFFF;
  int x = start.x;
  int y = start.y;
  auto minorStep = [&] {
    if (yMajor)
      x += stepX;
    else
      y += stepY;
  };
  // This takes off the 2 x minor put in above and leaves major, or major + 1. The minor step
  // before the first pixel therefore happens only when that value has wrapped at 13 bits.
  error = Wrap13(error - 2 * minor);
  if (error <= threshold) {
    error = Wrap13(error + twoMajor);
    minorStep();
  }

  bool reached = false;
  bool tookMinor = false;
  const int clipX = systemClipX;
  const int clipY = systemClipY;
  int i = 0;
  // Leading pixels away from the clip are passed at once where the error term cannot wrap: it
  // then stays in threshold + 1 .. threshold + 2 x major.
  const int64_t u = int64_t(error) - threshold - 1;
  // Up to 2047 the doubled length passes its 12-bit mask unchanged and the error stays below 4096.
  // Other lines are walked pixel by pixel, so that their wrapped error terms keep their effect.
  if (walkSkip && major >= 1 && major <= 2047 && u >= 0 && u < 2 * major) {
    const int minorDirection = yMajor ? stepX : stepY;
    // The skip is the longer of the waits on the two axes. On the minor axis it is the first step
    // by which enough minor steps are taken; a line with no minor movement that starts too far out
    // is skipped whole.
    int64_t skip = StepsToReach(yMajor ? y : x, majorStep, yMajor ? clipY : clipX);
    const int64_t minorNeeded =
        StepsToReach(yMajor ? x : y, minorDirection, yMajor ? clipX : clipY);
    if (minorNeeded > 0)
      skip =
          minor == 0
              ? count
              : std::max(skip,
                         (2 * int64_t(major) * (minorNeeded - 1) + u) / (2 * int64_t(minor)) + 1);
    skip = std::min<int64_t>(skip, count);
    if (skip > 0) {
      // Minor steps taken in the first k steps.
      auto minorSteps = [&](int64_t k) {
        // Rounds up; u is below 2 x major, so the dividend is not negative. From (-5,0) to (5,3)
        // with extra pixels, u is 10 and the skip is 4: one minor step is taken, and the walk goes
        // on at (-1,1) with error 6.
        return (2 * int64_t(minor) * k - u + 2 * major - 1) / (2 * int64_t(major));
      };
      const int64_t n = minorSteps(skip);
      // Whether the last step skipped was a minor one, since the pixel landed on then still owes
      // its extra pixel.
      tookMinor = n > minorSteps(skip - 1);
      error = int(threshold + 1 + u - 2 * int64_t(minor) * skip + 2 * int64_t(major) * n);
      if (yMajor) {
        y = int(y + skip * majorStep);
        x = int(x + n * minorDirection);
      } else {
        x = int(x + skip * majorStep);
        y = int(y + n * minorDirection);
      }
      // The index moves too: callers work out shading and texels from it, not from the pixels they
      // have seen.
      i = int(skip);
    }
  }
  auto inside = [&](int px, int py) { return px >= 0 && py >= 0 && px <= clipX && py <= clipY; };
  const int first = i;
  for (; i < count; ++i) {
    // Both coordinates only move away once past the clip; an extra pixel is one step behind.
    if ((stepX > 0 ? x - 1 > clipX : x + 1 < 0) || (stepY > 0 ? y - 1 > clipY : y + 1 < 0)) break;
    if (inside(x, y)) {
      reached = true;
      pixel(i, x, y);
    } else if (reached && !clipOutside) {
      // Leaving here also drops this step's extra pixel, even if it lies inside the clip. Commands
      // that draw outside the user clip go on and plot it.
      break;
    }
    // Fills one corner of a diagonal step so that neighbouring spans leave no holes: from (2,1) to
    // (3,2) it adds (3,1), from (2,2) to (3,1) it adds (2,1). It has the index of the new pixel
    // and so the same colour.
    if (tookMinor && extraPixel) {
      const int ex = sameDirection ? x : x - stepX;
      const int ey = sameDirection ? y - stepY : y;
      if (inside(ex, ey)) {
        reached = true;
        pixel(i, ex, ey);
      }
    }
    error = Wrap13(error - 2 * minor);
    if (yMajor)
      y += majorStep;
    else
      x += majorStep;
    tookMinor = false;
    if (error <= threshold) {
      error = Wrap13(error + twoMajor);
      minorStep();
      tookMinor = true;
    }
  }
  // Counts the steps really walked, without those skipped at the start.
  walkSteps += uint64_t(i - first);
  return reached;
}

bool Renderer::RasterLine(CoordS32 start, CoordS32 end, const Command& command, uint16_t colour,
                          Color555 gouraudStart, Color555 gouraudEnd, bool extraPixel) {
  const uint16_t pmod = command.words[kCmdPmod];
  const bool gouraud = (pmod & 4) != 0;
  // Must agree with the walk's own pixel count, since the ramp is set over the same indices; the
  // last pixel then gets the end colour.
  const int count = std::max(std::abs(end.x - start.x), std::abs(end.y - start.y)) + 1;
  const Plot plot = MakePlot(RasterTarget(displayBuffer ^ 1), drawRegs, *this, pmod);
  const bool clipOutside = (pmod & 0x200) != 0;
  if (!gouraud) {
    if (plot.plain)
      return RasterWalk(start, end, extraPixel, clipOutside,
                        [&](int, int x, int y) QUORVALIN_INLINE { PlotPlain(plot, x, y, colour); });
    return RasterWalk(start, end, extraPixel, clipOutside,
                      [&](int, int x, int y) QUORVALIN_INLINE { PlotPixel(plot, x, y, colour); });
  }
  GouraudRamp ramp;
  ramp.Start(gouraudStart, gouraudEnd, count - 1);
  int at = 0;
  const bool skip = walkSkip;
  // Brings the ramp to pixel i before shading. Indices may jump over clipped pixels, and an extra
  // pixel repeats its index, which moves nothing. Indices must not go backwards.
  auto shaded = [&](int i) QUORVALIN_INLINE {
    if (!skip || i - at == 1) {
      for (; at < i; ++at) ramp.Step();
    } else if (at < i) {
      ramp.Skip(i - at);
      at = i;
    }
    return Shade(colour, ramp.Color());
  };
  if (plot.plain)
    return RasterWalk(start, end, extraPixel, clipOutside,
                      [&](int i, int x, int y)
                          QUORVALIN_INLINE { PlotPlain(plot, x, y, shaded(i)); });
  return RasterWalk(start, end, extraPixel, clipOutside, [&](int i, int x, int y) QUORVALIN_INLINE {
    PlotPixel(plot, x, y, shaded(i));
  });
}

bool Renderer::RasterTexturedLine(CoordS32 start, CoordS32 end, const Command& command,
                                  const Texture& texture, Color555 gouraudStart,
                                  Color555 gouraudEnd) {
  // One span of colour mode M; the mode's texel fetch is chosen once.
  auto span = [&](auto mode) -> bool {
    constexpr unsigned M = decltype(mode)::value;
    const uint16_t pmod = command.words[kCmdPmod];
    const bool gouraud = (pmod & 4) != 0;
    const bool hflip = (command.words[kCmdCtrl] & 0x10) != 0;
    const bool endCodes = (pmod & 0x80) == 0;
    const bool drawTransparent = (pmod & 0x40) != 0;
    const int count = std::max(std::abs(end.x - start.x), std::abs(end.y - start.y)) + 1;
    const int w = std::max(1, int(texture.width));
    // A shrunk line may read every second texel: 16 texels over 10 pixels step through 8 columns,
    // and `eos` picks the even or odd texel of each pair, so column 3 is texel 6 or 7.
    const bool halfSpeed = (pmod & 0x1000) && count < w;
    const Plot plot = MakePlot(RasterTarget(displayBuffer ^ 1), drawRegs, *this, pmod);
    const uint8_t* const vram = rasterVram;
    const uint32_t base = texture.base;
    const uint32_t rowStart = uint32_t(texture.row) * texture.width;
    const uint16_t color = texture.color;
    const int eos = drawRegs.eos;
    const bool skip = walkSkip;

    GouraudRamp ramp;
    if (gouraud) ramp.Start(gouraudStart, gouraudEnd, count - 1);
    TexelStepper column;
    column.Start(halfSpeed ? w / 2 : w, count, hflip);
    auto actual = [&](int c) { return halfSpeed ? ((c * 2) & ~1) | eos : c; };
    auto fetch = [&](int c) { return FetchOf<M>(vram, base, rowStart + uint32_t(c), color); };

    int endCodesSeen = 0;
    bool ended = false;
    // Texels passed over are read for end codes too.
    auto visit = [&](int c) {
      // At half speed no end codes are counted. Positions outside the row are not read.
      if (!endCodes || halfSpeed || c < 0 || c >= (halfSpeed ? w / 2 : w)) return;
      if (fetch(actual(c)).endCode && ++endCodesSeen >= 2) ended = true;
    };
    // Advance reports just the texels it moves to, so the one it starts on is counted here.
    visit(column.position);

    int at = -1;
    TexelOf texel{0, true, false};
    int texelAt = -1;
    // Whether the texel fetched last is drawn.
    bool shows = drawTransparent;
    auto pixel = [&](int i, int x, int y, auto store) QUORVALIN_INLINE {
      // The first pixel plotted still needs the stepper's opening Advance, even when its index is
      // above 0; the rounds up to that index follow.
      if (at < 0) {
        at = 0;
        column.Advance(visit);
      }
      // One pixel on is stepped: the same as skipping it, without the division.
      if (!skip || i - at == 1) {
        for (; at < i; ++at) {
          column.After();
          if (gouraud) ramp.Step();
          column.Advance(visit);
        }
      } else if (at < i) {
        // Skipped texels are visited one by one while end codes count, because the second one may
        // lie among them.
        column.Skip(i - at, endCodes && !halfSpeed, visit);
        if (gouraud) ramp.Skip(i - at);
        at = i;
      }
      // The second end code hides the pixel on which it is found and the rest of the line. The
      // walk goes on and still reports that it was inside the clip, which RasterQuad relies on.
      if (ended) return;
      // A stretched texel covers several pixels and is fetched once.
      if (texelAt != column.position) {
        texel = fetch(actual(column.position));
        texelAt = column.position;
        shows = !texel.endCode && (!texel.transparent || drawTransparent);
      }
      if (!shows) return;
      store(x, y, gouraud ? Shade(texel.color, ramp.Color()) : texel.color);
    };
    const bool clipOutside = (pmod & 0x200) != 0;
    if (plot.plain)
      return RasterWalk(start, end, true, clipOutside, [&](int i, int x, int y) QUORVALIN_INLINE {
        pixel(i, x, y,
              [&](int px, int py, uint16_t c) QUORVALIN_INLINE { PlotPlain(plot, px, py, c); });
      });
    return RasterWalk(start, end, true, clipOutside, [&](int i, int x, int y) QUORVALIN_INLINE {
      pixel(i, x, y,
            [&](int px, int py, uint16_t c) QUORVALIN_INLINE { PlotPixel(plot, px, py, c); });
    });
  };
  // The mode is bits 3 to 5 of the command's mode word. Values 6 and 7 share one span, whose
  // texels are all transparent.
  switch ((texture.mode >> 3) & 7) {
    case 0:
      return span(std::integral_constant<unsigned, 0>{});
    case 1:
      return span(std::integral_constant<unsigned, 1>{});
    case 2:
      return span(std::integral_constant<unsigned, 2>{});
    case 3:
      return span(std::integral_constant<unsigned, 3>{});
    case 4:
      return span(std::integral_constant<unsigned, 4>{});
    case 5:
      return span(std::integral_constant<unsigned, 5>{});
    default:
      return span(std::integral_constant<unsigned, 6>{});
  }
}

// Draws the shape as spans from the left edge to the right one. The longer edge sets the number of
// spans; the shorter moves on some of them, so that both reach their ends together.
void Renderer::RasterQuad(const Command& command, CoordS32 a, CoordS32 b, CoordS32 c, CoordS32 d,
                          bool textured) {
  const int xs[4] = {a.x, b.x, c.x, d.x};
  const int ys[4] = {a.y, b.y, c.y, d.y};
  if (std::all_of(xs, xs + 4, [](int v) { return v < 0; }) ||
      std::all_of(ys, ys + 4, [](int v) { return v < 0; }) ||
      *std::min_element(xs, xs + 4) > systemClipX || *std::min_element(ys, ys + 4) > systemClipY)
    return;

  const uint16_t pmod = command.words[kCmdPmod];
  const bool gouraud = (pmod & 4) != 0;
  Color555 g[4] = {0x4210, 0x4210, 0x4210, 0x4210};
  if (gouraud) {
    // The table address is in units of 8 bytes; its four words belong to corners A, B, C and D in
    // turn.
    const uint32_t table = uint32_t(command.words[kCmdGrda]) * 8;
    for (unsigned i = 0; i < 4; ++i)
      g[i] = Load16(rasterVram, (table + 2 * i) & (kVdp1VramSize - 2));
  }

  // The left edge runs A to D, the right edge B to C.
  struct Edge {
    CoordS32 p;
    int dx, dy, adx, ady, m;
    int span, xError, yError;
    GouraudRamp color;
  };
  auto makeEdge = [](CoordS32 from, CoordS32 to) {
    Edge e{};
    e.p = from;
    e.dx = Wrap13(to.x - from.x);
    e.dy = Wrap13(to.y - from.y);
    e.adx = std::abs(e.dx);
    e.ady = std::abs(e.dy);
    e.m = std::max(e.adx, e.ady);
    e.xError = -e.m - 1;
    e.yError = -e.m - 1;
    return e;
  };
  Edge left = makeEdge(a, d);
  Edge right = makeEdge(b, c);
  const int spans = (std::max(left.m, right.m) & 0xFFF) + 1;
  // Both edges start from the same counter, from which stepEdge spreads the shorter edge's moves
  // over the spans.
  left.span = right.span = -spans;
  if (gouraud) {
    left.color.Start(g[0], g[3], left.m);
    right.color.Start(g[1], g[2], right.m);
  }

  Texture texture{};
  TexelStepper row;
  if (textured) {
    const uint16_t size = command.words[kCmdSize];
    texture.base = uint32_t(command.words[kCmdSrca]) * 8;
    // The width is in units of 8 texels, the height in rows: 0x0410 is 32 by 16.
    texture.width = ((size >> 8) & 0x3F) * 8u;
    texture.color = command.words[kCmdColr];
    texture.mode = pmod;
    const int h = size & 0xFF;
    row.Start(h, spans, (command.words[kCmdCtrl] & 0x20) != 0);
    // With no width the row stays at 0 and each span reads the single texel at the pattern's
    // start.
    if (texture.width == 0) row.loss = row.gain = 0, row.error = -1, row.position = 0;
  }

  auto stepEdge = [&](Edge& e) {
    const int major = e.adx >= e.ady ? e.dx : e.dy;
    // With edges of 4 and 2 there are 5 spans and the counters start at -5. The short edge goes to
    // -1 and waits, then to 3 and moves, which puts it back at -5: it moves on every second span.
    // The long edge moves each time.
    e.span = Wrap13(e.span + 2 * e.m);
    if (e.span < (major < 0 ? -1 : 0)) return;
    e.span = Wrap13(e.span - 2 * (spans - 1));
    e.xError = Wrap13(e.xError + 2 * e.adx);
    if (e.xError >= (e.dy < 0 ? -1 : 0)) {
      e.p.x += Sign(e.dx);
      e.xError = Wrap13(e.xError - 2 * e.m);
    }
    e.yError = Wrap13(e.yError + 2 * e.ady);
    if (e.yError >= (e.dx < 0 ? -1 : 0)) {
      e.p.y += Sign(e.dy);
      e.yError = Wrap13(e.yError - 2 * e.m);
    }
    // The ramp was set over the edge's own length, so it steps only when the edge moves.
    if (gouraud) e.color.Step();
  };

  // Corners turning as (0,0) (10,0) (10,10) (0,10) do allow a second run of spans.
  auto cross = [](CoordS32 p, CoordS32 q, CoordS32 r) {
    return int64_t(q.x - p.x) * (r.y - q.y) - int64_t(q.y - p.y) * (r.x - q.x);
  };
  // All four turns must be strictly positive; a shape with a flat or folded corner is allowed one
  // run.
  const bool clockwise =
      cross(a, b, c) > 0 && cross(b, c, d) > 0 && cross(c, d, a) > 0 && cross(d, a, b) > 0;
  const int runsAllowed = clockwise ? 2 : 1;
  int runs = 0;
  bool inRun = false;

  for (int s = 0; s < spans; ++s) {
    bool reached;
    const Color555 gl = gouraud ? left.color.Color() : 0;
    const Color555 gr = gouraud ? right.color.Color() : 0;
    if (textured) {
      // Rows passed over need no visit, as end codes are looked for along a row.
      row.Advance([](int) {});
      texture.row = row.position;
      reached = RasterTexturedLine(left.p, right.p, command, texture, gl, gr);
      row.After();
    } else {
      reached = RasterLine(left.p, right.p, command, command.words[kCmdColr], gl, gr, true);
    }
    if (reached) {
      if (!inRun) ++runs;
      inRun = true;
    } else {
      // Spans that leave the clip after the last run allowed end the shape. Spans before the first
      // run do not count, so a shape that starts outside is still reached.
      if (inRun && runs >= runsAllowed) break;
      inRun = false;
    }
    // The edges move after the span is drawn, so the first span joins A and B.
    stepEdge(left);
    stepEdge(right);
  }
}

void Renderer::RasterCommand(const Command& command) {
  const uint16_t* w = command.words;
  auto vertex = [&](unsigned xi, unsigned yi) {
    // The local offset is added after the 13-bit wrap, so a corner may lie beyond the 13-bit
    // range.
    return CoordS32{Coordinate13(w[xi]) + localX, Coordinate13(w[yi]) + localY};
  };
  switch (command.Type()) {
    case 0: {
      const int width = std::max(1, int((w[kCmdSize] >> 8) & 0x3F) * 8);
      const int height = std::max(1, int(w[kCmdSize] & 0xFF));
      const CoordS32 a = vertex(kCmdXa, kCmdYa);
      RasterQuad(command, a, {a.x + width - 1, a.y}, {a.x + width - 1, a.y + height - 1},
                 {a.x, a.y + height - 1}, true);
      return;
    }
    case 1: {
      const CoordS32 a = vertex(kCmdXa, kCmdYa);
      const CoordS32 c = vertex(kCmdXc, kCmdYc);
      // With a zoom point, B holds the size on screen, not a position, so the local offset is not
      // added.
      const int bx = Coordinate13(w[kCmdXb]);
      const int by = Coordinate13(w[kCmdYb]);
      int l, r, t, bottom;
      ZoomSpan(w[kCmdCtrl] >> 8, a.x, bx, c.x, l, r);
      ZoomSpan(w[kCmdCtrl] >> 10, a.y, by, c.y, t, bottom);
      RasterQuad(command, {l, t}, {r, t}, {r, bottom}, {l, bottom}, true);
      return;
    }
    case 2:
    case 3:
    case 4:
      // Types 2 and 3 draw a texture on the four corners; type 4 fills them with the command's
      // colour.
      RasterQuad(command, vertex(kCmdXa, kCmdYa), vertex(kCmdXb, kCmdYb), vertex(kCmdXc, kCmdYc),
                 vertex(kCmdXd, kCmdYd), command.Type() != 4);
      return;
    case 5:
    case 6:
    case 7: {
      const CoordS32 p[4] = {vertex(kCmdXa, kCmdYa), vertex(kCmdXb, kCmdYb), vertex(kCmdXc, kCmdYc),
                             vertex(kCmdXd, kCmdYd)};
      Color555 g[4] = {0x4210, 0x4210, 0x4210, 0x4210};
      if (w[kCmdPmod] & 4) {
        const uint32_t table = uint32_t(w[kCmdGrda]) * 8;
        for (unsigned i = 0; i < 4; ++i)
          g[i] = Load16(rasterVram, (table + 2 * i) & (kVdp1VramSize - 2));
      }
      // A single line uses the first two corners and their gouraud colours.
      if (command.Type() == 6) {
        RasterLine(p[0], p[1], command, w[kCmdColr], g[0], g[1], false);
        return;
      }
      auto all = [&](auto test) { return std::all_of(p, p + 4, test); };
      if (all([](CoordS32 q) { return q.x < 0; }) || all([](CoordS32 q) { return q.y < 0; }) ||
          all([&](CoordS32 q) { return q.x > systemClipX; }) ||
          all([&](CoordS32 q) { return q.y > systemClipY; }))
        return;
      for (unsigned i = 0; i < 4; ++i) {
        // The last line runs from D back to A. Each corner is plotted by both lines that meet
        // there, so half transparency mixes it twice.
        const unsigned j = (i + 1) & 3;
        RasterLine(p[i], p[j], command, w[kCmdColr], g[i], g[j], false);
      }
      return;
    }
    case 8:
    case 11:
      // The clip corners are taken without the local offset and hold for the commands after this
      // one, until the next such command.
      userClipX1 = int16_t(Coordinate13(w[kCmdXa]));
      userClipY1 = int16_t(Coordinate13(w[kCmdYa]));
      userClipX2 = int16_t(Coordinate13(w[kCmdXc]));
      userClipY2 = int16_t(Coordinate13(w[kCmdYc]));
      return;
    case 9:
      // Only the far corner is set; the near one is (0,0), as the walk tests.
      systemClipX = int16_t(Coordinate13(w[kCmdXc]));
      systemClipY = int16_t(Coordinate13(w[kCmdYc]));
      return;
    case 10:
      // Replaces the offset, without adding to the one before; corners already worked out do not
      // move.
      localX = Coordinate13(w[kCmdXa]);
      localY = Coordinate13(w[kCmdYa]);
      return;
    default:
      return;
  }
}

}  // namespace quorvalin::video
