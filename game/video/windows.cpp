// Windows: per line, one mask per layer (1 = hidden) from windows 0 and 1, their line tables
// and the sprite window, combined by OR or AND.
#include <algorithm>
#include <cstring>

#include "game/video/renderer.h"

namespace quorvalin::video {

namespace {

// The high byte comes first, and bit 15 is the sign.
int16_t Load16s(const uint8_t* m, uint32_t a) { return int16_t((m[a] << 8) | m[a + 1]); }

// The four normal layers use 1 to 4, between the two mask numbers named here first.
enum WindowLineIndex : unsigned { kMaskRbg0 = 0, kMaskRotation = 5, kMaskSprite = 6 };

}  // namespace

void Renderer::WindowLine(unsigned line, const WindowSet& set, uint8_t* mask, bool threeWay) {
  WindowLine(line, set, mask, threeWay, spriteMsb);
}

// `threeWay` sets also use the sprite window, whose flags are the sprite line's MSB dots `msb`.
void Renderer::WindowLine(unsigned line, const WindowSet& set, uint8_t* mask, bool threeWay,
                          const std::vector<uint8_t>& spriteMsb) const {
  const unsigned w = width;
  const bool spriteWindow = threeWay && set.spriteEnable;
  if (!set.w0Enable && !set.w1Enable && !spriteWindow) {
    std::memset(mask, 0, w);
    return;
  }
  const bool andLogic = set.logic != 0;
  // For OR the mask starts at 0 and windows write 1; for AND it starts at 1 and windows write 0.
  // Writes of one value give the combination in any order.
  const uint8_t value = andLogic ? 0 : 1;
  std::memset(mask, andLogic ? 1 : 0, w);

  // With lsmd 2 a window line spans two picture lines: 50 becomes 100.
  const int f = vdp2.lsmd == 2 ? 2 : 1;
  for (unsigned n = 0; n < 2; ++n) {
    if (!(n == 0 ? set.w0Enable : set.w1Enable)) continue;
    const unsigned area = n == 0 ? set.w0Area : set.w1Area;
    const Vdp2Window& win = vdp2.window[n];
    // True when `value` goes outside the window's range: OR with the area bit set, or AND with it
    // clear.
    const bool outside = (!andLogic && area) || (andLogic && !area);
    const int top = int16_t(win.startY) * f;
    const int bottom = int16_t(win.endY) * f;
    const bool covers = top <= int(line) && int(line) <= bottom;
    if (!covers) {
      if (!outside) continue;
      std::memset(mask, value, w);
      // The whole line now holds the value that decides the combination, so no later window can
      // change it.
      return;
    }
    int start = int16_t(win.startX);
    int end = int16_t(win.endX);
    if (win.lineWindow) {
      // The table has four bytes per line, start then end; the masks wrap it inside VDP2 memory.
      const uint32_t a = win.lineTable + line * 4;
      start = Load16s(memory.vdp2Vram, a & 0x7FFFE);
      end = Load16s(memory.vdp2Vram, (a + 2) & 0x7FFFE);
    }
    if (end < 0) {
      // Makes an empty range: writing inside then touches nothing, and writing outside covers the
      // line.
      start = 1023;
      end = 0;
    } else {
      start = std::max(start, 0);
    }
    // Window columns count in the finer dots here, so 639 becomes 319.
    if (vdp2.hreso < 2) {
      start >>= 1;
      end >>= 1;
    }
    if (outside) {
      std::memset(mask, value, size_t(std::min<int>(int(w), start)));
      for (int x = std::max(end + 1, 0); x < int(w); ++x) mask[x] = value;
    } else if (start < int(w) && end >= start) {
      // `end` is part of the window, hence the + 1.
      std::memset(mask + start, value, size_t(std::min<int>(end, int(w) - 1) - start + 1));
    }
  }

  if (!spriteWindow) return;
  const uint8_t area = set.spriteArea;
  const bool flags = vdp2.spwinen != 0;
  for (unsigned x = 0; x < w; ++x) {
    // The area bit inverts the sprite flag; dots beyond the flags' length count as unflagged.
    const uint8_t s = uint8_t(((flags && x < spriteMsb.size() && spriteMsb[x]) ? 1 : 0) ^ area);
    mask[x] = andLogic ? uint8_t(mask[x] & s) : uint8_t(mask[x] | s);
  }
}

void Renderer::WindowLines(unsigned line) {
  LineWork work = OwnWork(current);
  WindowLines(work, line);
}

void Renderer::WindowLines(LineWork& work, unsigned line) {
  std::vector<uint8_t>* const masks = work.windowLines;
  const std::vector<uint8_t>& msb = *work.spriteMsb;
  WindowLine(line, vdp2.rbg0.window, masks[kMaskRbg0].data(), true, msb);
  for (unsigned n = 0; n < 4; ++n)
    WindowLine(line, vdp2.nbg[n].window, masks[1 + n].data(), true, msb);
  WindowLine(line, vdp2.rotationWindow, masks[kMaskRotation].data(), false, msb);
  if (WideColumns() == 0) return;
  // Widens the five layer masks; the rotation mask keeps the plain width.
  for (unsigned i = 0; i < 5; ++i) WidenWindow(masks[i]);
}

void Renderer::SpriteWindowLine(unsigned line) {
  LineWork work = OwnWork(current);
  SpriteWindowLine(work, line);
}

void Renderer::SpriteWindowLine(LineWork& work, unsigned line) {
  std::vector<uint8_t>& mask = work.windowLines[kMaskSprite];
  WindowLine(line, vdp2.spriteWindow, mask.data(), false, *work.spriteMsb);
  if (WideColumns() != 0) WidenWindow(mask);
}

void Renderer::WidenWindow(std::vector<uint8_t>& mask) const {
  const unsigned e = WideColumns();
  const unsigned w = width;
  if (e == 0 || w == 0 || mask.size() < w + 2 * e) return;
  // With w 320 and e 40, columns 0..319 move to 40..359, then 0..39 repeat the first value and
  // 360..399 the last. The ranges overlap, hence memmove, and the edges are filled after it
  // because it still reads them.
  std::memmove(mask.data() + e, mask.data(), w);
  std::memset(mask.data(), mask[e], e);
  std::memset(mask.data() + e + w, mask[e + w - 1], e);
}

}  // namespace quorvalin::video
