/*
 * Rasterises the HUD on the CPU into 32-bit pixels and hands the result to the GPU as a layer.
 * UpdateHud runs the chain: it compares a serial and the picture size with those of its last
 * drawing, and on a change clears a buffer, has DrawHud fill it and passes it on. DrawHud paints
 * circles, then the diagram, then text, so later items cover earlier ones. Positions arrive as
 * fractions of the picture and pass through Whole before pixels are indexed, which keeps boxes and
 * circles inside the buffer.
 */
#include "game/port/hud.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/text.h"
#include "game/port/port.h"
#include "game/runtime/hud.h"
#include "game/video/gpu.h"

namespace port {

namespace {

// The serial counts changes of the note, so UpdateHud can notice a new text without comparing
// strings.
std::string g_note;
uint64_t g_noteSerial = 0;

// The alpha of 215 leaves 40 of 255 for what lies beneath, the 40 that Darken's formulas use.
constexpr uint32_t kBoxRed = 20, kBoxGreen = 22, kBoxBlue = 30, kBoxAlpha = 215;

struct Picture {
  unsigned* pixels;
  int width;
  int height;
  unsigned& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A float position truncated to a whole pixel inside lo .. hi (NaN gives lo).
int Whole(float v, int lo, int hi) {
  // Written as a negated comparison because any comparison with NaN is false, so NaN lands here
  // and never reaches the cast, which would be undefined for it.
  if (!(v > static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

// Red sits in the lowest byte and alpha in the highest. Nothing is masked, so each argument must
// already be within 0..255 or it spills into its neighbour.
unsigned Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return a << 24 | b << 16 | g << 8 | r;
}

// The box colour laid over x0..x1, y0..y1 with alpha 215, under the old pixel's own alpha.
void Darken(const Picture& p, float x0, float y0, float x1, float y1) {
  // Right and bottom are exclusive, so they may equal the width and height without a pixel outside
  // being touched.
  const int left = Whole(x0, 0, p.width), right = Whole(x1, 0, p.width);
  const int top = Whole(y0, 0, p.height), bottom = Whole(y1, 0, p.height);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      unsigned& px = p.at(x, y);
      const uint32_t a = px >> 24;
      // The result's alpha is at least 215, so the division in mix cannot be by zero. Over a clear
      // pixel the box colour comes out unchanged; over an opaque one with red 200 the red becomes
      // (200 * 40 + 20 * 215) / 255 = 48.
      const uint32_t na = kBoxAlpha + a * 40 / 255;
      auto mix = [&](uint32_t old, uint32_t box) {
        return (old * a * 40 / 255 + box * kBoxAlpha) / na;
      };
      px = Pack(mix(px & 0xFF, kBoxRed), mix(px >> 8 & 0xFF, kBoxGreen),
                mix(px >> 16 & 0xFF, kBoxBlue), na);
    }
}

// Pixels of a disc or ring of radius r around (cx, cy), searched inside the given bounds; a
// disc pixel is blended with alpha 120 unless `opaque`, a ring pixel always takes the colour.
void Circle(const Picture& p, float cx, float cy, float r, float thickness, bool filled,
            uint32_t red, uint32_t green, uint32_t blue, bool opaque, int minX, int minY, int maxX,
            int maxY) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) return;
  // The extra 1 and 2 widen the search past truncation and the exclusive end; the distance test
  // below decides which pixels really belong.
  const int x0 = Whole(cx - r - 1, minX, maxX), x1 = Whole(cx + r + 2, minX, maxX);
  const int y0 = Whole(cy - r - 1, minY, maxY), y1 = Whole(cy + r + 2, minY, maxY);
  const float inner = r - thickness;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Distance is measured from the pixel's centre, hence the half added to each coordinate.
      const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d > r || (!filled && d < inner)) continue;
      unsigned& px = p.at(x, y);
      if (!filled || opaque) {
        px = Pack(red, green, blue, 255);
        continue;
      }
      const uint32_t a = px >> 24;
      // Same blend as in Darken with 120 and 135 as the two shares: a clear pixel ends with alpha
      // 120, an opaque one stays at 255.
      const uint32_t na = 120 + a * 135 / 255;
      auto mix = [&](uint32_t old, uint32_t c) { return (old * a * 135 / 255 + c * 120) / na; };
      px = Pack(mix(px & 0xFF, red), mix(px >> 8 & 0xFF, green), mix(px >> 16 & 0xFF, blue), na);
    }
}

// Left edge of something w wide anchored at ax by align (< 0 starts, 0 centred, > 0 ends there).
float Anchor(float ax, int align, float w) {
  // With ax 160 and w 40 the left edge is 160, 140 or 120 for align below, at or above zero.
  return align == 0 ? ax - w / 2 : align > 0 ? ax - w : ax;
}

void Line(const Picture& p, float s, const quorvalin::HudLine& line) {
  if (line.text.empty()) return;
  const float width = static_cast<float>(p.width), height = static_cast<float>(p.height);
  const float pad = 3 * s;
  // A character takes a cell of 6 units, five glyph columns and one blank. Ten characters at scale
  // 1 with padding 3 give a box 66 wide and 14 high.
  const float bw = static_cast<float>(line.text.size()) * 6 * s + 2 * pad;
  const float bh = 8 * s + 2 * pad;
  // The inner max keeps clamp's upper bound from falling below its lower one. A line wider than
  // the picture therefore starts at the left edge and runs off the right.
  const float left =
      std::clamp(Anchor(line.x * width, line.align, bw), 0.0f, std::max(0.0f, width - bw));
  const float top = std::clamp(line.y * height, 0.0f, std::max(0.0f, height - bh));
  // A NaN position passes through clamp unchanged, so it has to be caught here.
  if (!std::isfinite(left) || !std::isfinite(top)) return;
  Darken(p, left, top, left + bw, top + bh);
  const razori::text::Canvas canvas{p.pixels, p.width, p.height};
  for (size_t i = 0; i < line.text.size(); ++i) {
    const float cell = left + pad + static_cast<float>(i * 6) * s;
    if (cell >= width) break;
    const uint8_t* glyph = razori::text::Glyph(line.text[i]);
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 8; ++k) {
        // Each glyph byte is one column, with bit 0 as its top row.
        if ((glyph[j] >> k & 1) == 0) continue;
        const float x = cell + static_cast<float>(j) * s, y = top + pad + static_cast<float>(k) * s;
        razori::text::Fill(canvas, x, y, x + s, y + s, 0xFFFFFFFFu);
      }
  }
}

}  // namespace

void SetHudNote(const std::string& text) {
  if (text == g_note) return;
  g_note = text;
  ++g_noteSerial;
}

const std::string& HudNote() { return g_note; }

// Adding the two counters lets a step in either one show up in a single number.
unsigned long HudShownSerial() {
  return static_cast<unsigned long>(quorvalin::HudSerial() + g_noteSerial);
}

bool HudShows() {
  return !g_note.empty() || !quorvalin::Hud().empty() || !quorvalin::HudCircles().empty() ||
         quorvalin::TheHudDiagram().width > 0;
}

void DrawHud(unsigned* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  const Picture p{pixels, width, height};
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Text is sized for a picture 240 lines high: 720 lines give scale 3 and a ring thickness of
  // 1.8. Neither value drops below 1, so small pictures still get whole strokes.
  const float s = std::max(1.0f, h / 240.0f);
  const float t = height < 240 ? 1.0f : std::max(1.0f, 0.6f * h / 240.0f);

  // 1. Circles.
  for (const quorvalin::HudCircle& c : quorvalin::HudCircles()) {
    // The radius is a fraction of the height alone, so circles stay round at any aspect ratio; the
    // minimum keeps tiny ones visible.
    const float r = std::max(1.5f, c.radius * h);
    Circle(p, c.x * w, c.y * h, r, t, c.filled != 0, c.red, c.green, c.blue, false, 0, 0, width,
           height);
  }

  // 2. The diagram, when its box fits in the picture.
  const quorvalin::HudDiagram& d = quorvalin::TheHudDiagram();
  const float bw = d.width * h, bh = d.height * h;
  // Requiring the box to fit also keeps w - bw and h - bh from being negative, as the clamps below
  // need.
  if (bw > 0 && bh > 0 && w >= bw && h >= bh) {
    const float left = std::clamp(Anchor(d.x * w, d.align, bw), 0.0f, w - bw);
    const float top = std::clamp(d.y * h, 0.0f, h - bh);
    if (std::isfinite(left) && std::isfinite(top)) {
      Darken(p, left, top, left + bw, top + bh);
      // The box's own pixel bounds clip the points, so one near the border cannot spill outside
      // the diagram.
      const int bx0 = Whole(left, 0, width), bx1 = Whole(left + bw, 0, width);
      const int by0 = Whole(top, 0, height), by1 = Whole(top + bh, 0, height);
      // A diagram without a positive range has no scale to place its points by.
      if (d.rangeX > 0 && d.rangeY > 0) {
        // Pixels per diagram unit. A box 200 wide with a range of 50 gives 4, so a point at x 10
        // lies 40 pixels from the left. Y is subtracted from the bottom edge because diagram
        // values grow upwards.
        const float kx = bw / d.rangeX, ky = bh / d.rangeY;
        for (const quorvalin::HudCircle& pt : d.points)
          Circle(p, left + kx * pt.x, top + bh - ky * pt.y, std::max(1.0f, pt.radius * kx), t,
                 pt.filled != 0, pt.red, pt.green, pt.blue, true, bx0, by0, bx1, by1);
      }
    }
  }

  // 3. The game's lines, then the note.
  for (const quorvalin::HudLine& line : quorvalin::Hud()) Line(p, s, line);
  // Centred near the top and drawn last, so the note stays readable over the game's lines.
  if (!g_note.empty()) Line(p, s, quorvalin::HudLine{0.5f, 0.02f, 0, g_note});
}

// The GPU's HUD layer, drawn again only when the HUD or the picture size changed; at most 720
// lines tall, stretched over the picture by the GPU.
void Port::UpdateHud() {
  if (gpu == nullptr) return;
  // These statics outlive the call and are shared by all Port objects; they describe the last
  // layer handled.
  static unsigned long serial = ~0ul;
  static unsigned outputWidth = 0, outputHeight = 0;
  static std::vector<unsigned> layer;
  const unsigned long now = HudShownSerial();
  const unsigned pw = gpu->pictureWidth, ph = gpu->pictureHeight;
  if (now == serial && pw == outputWidth && ph == outputHeight) return;
  serial = now;
  outputWidth = pw;
  outputHeight = ph;
  if (HudShows() && pw != 0 && ph != 0) {
    // The width shrinks in the same proportion as the height: a 1920 x 1080 picture gets a 1280 x
    // 720 layer. The product is 64-bit so it cannot overflow, and a very narrow picture still gets
    // one column.
    const unsigned lh = std::min(ph, 720u);
    const uint64_t product = uint64_t{pw} * lh;
    const unsigned lw = product < ph ? 1u : static_cast<unsigned>(product / ph);
    // Zeroing the whole buffer removes the previous drawing and leaves undrawn pixels fully
    // transparent.
    layer.assign(size_t{lw} * lh, 0u);
    DrawHud(layer.data(), static_cast<int>(lw), static_cast<int>(lh));
    gpu->SetHudLayer(layer.data(), lw, lh);
  } else {
    // The change is flagged only if a layer was present, so an already absent HUD causes no
    // further update.
    if (gpu->hudPresent) gpu->hudChanged = true;
    gpu->hudPresent = false;
  }
}

}  // namespace port
