// GPU mode: VDP1 commands become quads, frame-buffer operations become events.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/video/renderer.h"

namespace quorvalin::video {

namespace {

// Sign-extends the low 13 bits and ignores the top three: 0x0FFF gives 4095, 0x1000 gives -4096
// and 0x1FFF gives -1.
int Coordinate13(uint16_t word) { return int((word & 0x1FFF) ^ 0x1000) - 0x1000; }

// VDP1 memory is big-endian, so the high byte comes first.
uint16_t Load16(const uint8_t* memory, uint32_t address) {
  return uint16_t((memory[address] << 8) | memory[address + 1]);
}

}  // namespace

// Sprite coordinates span half the dots of a high-resolution line: 704 becomes 352, while 320
// stays.
unsigned Renderer::GpuLineWidth() const { return width > 352 ? width / 2 : width; }

// Moves a quad into the widened picture. A clip edge on the screen border stretches to the new
// border, while one inside only shifts: with a width of 320 and 40 extra columns, 0 to 320 becomes
// 0 to 400, but 50 to 200 becomes 90 to 240.
void Renderer::WidenQuad(Quad& q) const {
  const float e = float(WideColumns() > 0 ? extraColumns : 0);
  if (e == 0) return;
  const float w = float(GpuLineWidth());
  for (auto& c : q.corners) c[0] += e;
  q.clip[0] = q.clip[0] <= 0 ? 0 : q.clip[0] + e;
  q.clip[2] = q.clip[2] >= w ? w + 2 * e : q.clip[2] + e;
  // An empty outer rectangle means there is none, and it has to stay all zero.
  if (q.outer[2] > q.outer[0] && q.outer[3] > q.outer[1]) {
    q.outer[0] += e;
    q.outer[2] += e;
  }
}

void Renderer::Vdp1FinishQuad(Quad& q, const Command& command, uint16_t kind,
                              const uint16_t* gouraud) {
  const uint16_t* w = command.words;
  // Clip registers name the last pixel inside, so adding 1 gives an exclusive edge: 319 becomes
  // 320.
  const float sx = float(systemClipX) + 1;
  const float sy = float(systemClipY) + 1;
  q.clip[0] = 0;
  q.clip[1] = 0;
  q.clip[2] = sx;
  q.clip[3] = sy;
  std::fill_n(q.outer, 4, 0.0f);
  const uint16_t pmod = w[kCmdPmod];
  // Bit 0x400 turns user clipping on and 0x200 reverses it. Reversed, the user rectangle goes to
  // q.outer and the system clip stays in force; otherwise the two are intersected.
  if (pmod & 0x400) {
    if (pmod & 0x200) {
      q.outer[0] = userClipX1;
      q.outer[1] = userClipY1;
      q.outer[2] = float(userClipX2) + 1;
      q.outer[3] = float(userClipY2) + 1;
    } else {
      q.clip[0] = userClipX1;
      q.clip[1] = userClipY1;
      q.clip[2] = std::min(float(userClipX2) + 1, sx);
      q.clip[3] = std::min(float(userClipY2) + 1, sy);
    }
  }
  const unsigned colorMode = (pmod >> 3) & 7;
  uint32_t address = uint32_t(w[kCmdSrca]) * 8;
  // Mode 5 textures start on a 16-byte boundary, so a source word of 3, byte address 24, reads
  // from 16.
  if (colorMode == 5) address &= ~15u;
  q.texture = address;
  // The width is stored in units of eight dots: a size word of 0x0420 means 32 by 32.
  q.textureWidth = uint16_t(((w[kCmdSize] >> 8) & 0x3F) * 8);
  q.textureHeight = uint16_t(w[kCmdSize] & 0xFF);
  q.color = w[kCmdColr];
  q.mode = pmod;
  q.kind = uint16_t(kind | (vdp1.eos << 4));
  if (gouraud)
    std::copy_n(gouraud, 4, q.gouraud);
  else
    std::fill_n(q.gouraud, 4, uint16_t(0));
  // These commands are only counted; their quads are still recorded.
  if ((pmod & 1) || (pmod & 0x8000)) ++gpuUnsupportedCommands;
}

// Records a four-cornered shape and returns its span count, the longer side's length plus one, or
// 0 if it lies wholly off screen. Corners name pixels, so each is pushed outward from the centre
// to cover the last pixel too: 10 to 25 becomes 10 to 26, 16 pixels wide.
float Renderer::Vdp1AddQuad(const Command& command, const float corners[4][2], uint16_t kind,
                            const uint16_t* gouraud) {
  const float e = float(WideColumns() > 0 ? extraColumns : 0);
  auto all = [&](auto test) {
    return test(corners[0]) && test(corners[1]) && test(corners[2]) && test(corners[3]);
  };
  // Dropped only when all four corners lie beyond the same edge, as a quad with corners past
  // different edges can still cross the screen. The extra columns count as visible.
  if (all([&](const float* p) { return p[0] < -e; }) ||
      all([&](const float* p) { return p[0] > e + systemClipX; }) ||
      all([](const float* p) { return p[1] < 0; }) ||
      all([&](const float* p) { return p[1] > systemClipY; }))
    return 0;
  Quad q{};
  float u = 0;
  float v = 0;
  for (unsigned i = 0; i < 4; ++i) {
    u += corners[i][0] / 4;
    v += corners[i][1] / 4;
  }
  // Directions for corners level with the centre, in the order top left, top right, bottom right,
  // bottom left. Four corners at (5, 5) thus still make the square from (5, 5) to (6, 6) instead
  // of vanishing.
  static constexpr float kTieX[4] = {-1, 1, 1, -1};
  static constexpr float kTieY[4] = {-1, -1, 1, 1};
  for (unsigned i = 0; i < 4; ++i) {
    const float x = corners[i][0];
    const float y = corners[i][1];
    const bool tie = std::fabs(x - u) < 0.01f && std::fabs(y - v) < 0.01f;
    const float dx = tie ? kTieX[i] : (x < u ? -1.0f : x > u ? 1.0f : kTieX[i]);
    const float dy = tie ? kTieY[i] : (y < v ? -1.0f : y > v ? 1.0f : kTieY[i]);
    q.corners[i][0] = x + 0.5f + 0.5f * dx;
    q.corners[i][1] = y + 0.5f + 0.5f * dy;
  }
  Vdp1FinishQuad(q, command, kind, gouraud);
  float longest = 0;
  // Only the sides from corner 0 to 3 and from 1 to 2 count, each by its larger axis distance.
  longest = std::max(longest, std::fabs(corners[3][0] - corners[0][0]));
  longest = std::max(longest, std::fabs(corners[3][1] - corners[0][1]));
  longest = std::max(longest, std::fabs(corners[2][0] - corners[1][0]));
  longest = std::max(longest, std::fabs(corners[2][1] - corners[1][1]));
  q.spans = uint16_t(std::min(longest + 1, float(0x3FFF)));
  // Widening comes last because the off-screen test and the clip set by Vdp1FinishQuad use
  // unshifted coordinates.
  WidenQuad(q);
  gpuFrame.quads.push_back(q);
  return longest + 1;
}

// Turns a line into a quad one pixel thick, extended by half a pixel at both ends. From (10, 5) to
// (20, 5) it covers x 10 to 21 and y 5 to 6, which is 11 pixels.
void Renderer::Vdp1AddLine(const Command& command, const float start[2], const float end[2],
                           uint16_t gouraudStart, uint16_t gouraudEnd) {
  const float e = float(WideColumns() > 0 ? extraColumns : 0);
  if ((start[0] < -e && end[0] < -e) || (start[0] > e + systemClipX && end[0] > e + systemClipX) ||
      (start[1] < 0 && end[1] < 0) || (start[1] > systemClipY && end[1] > systemClipY))
    return;
  float dx = end[0] - start[0];
  float dy = end[1] - start[1];
  const float length = std::sqrt(dx * dx + dy * dy);
  // A line of no length has no direction and would divide by zero; a horizontal one makes it a
  // single pixel.
  if (length < 0.01f) {
    dx = 1;
    dy = 0;
  } else {
    dx /= length;
    dy /= length;
  }
  const float hx = dx / 2;
  const float hy = dy / 2;
  const float nx = -hy;
  const float ny = hx;
  Quad q{};
  const float c[4][2] = {{start[0] - hx - nx, start[1] - hy - ny},
                         {end[0] + hx - nx, end[1] + hy - ny},
                         {end[0] + hx + nx, end[1] + hy + ny},
                         {start[0] - hx + nx, start[1] - hy + ny}};
  for (unsigned i = 0; i < 4; ++i) {
    q.corners[i][0] = c[i][0] + 0.5f;
    q.corners[i][1] = c[i][1] + 0.5f;
  }
  // Follows the corner order of the quad above: start, end, end, start.
  const uint16_t g[4] = {gouraudStart, gouraudEnd, gouraudEnd, gouraudStart};
  Vdp1FinishQuad(q, command, Quad::kUntextured, (command.words[kCmdPmod] & 4) ? g : nullptr);
  q.spans = 1;
  WidenQuad(q);
  gpuFrame.quads.push_back(q);
}

void Renderer::Vdp1Command(const Command& command) {
  const uint16_t* w = command.words;
  auto vertex = [&](unsigned xi, unsigned yi, float* out) {
    out[0] = float(Coordinate13(w[xi]) + localX);
    out[1] = float(Coordinate13(w[yi]) + localY);
  };
  uint16_t gouraud[4] = {};
  const bool shaded = (w[kCmdPmod] & 4) != 0;
  if (shaded) {
    const uint32_t table = uint32_t(w[kCmdGrda]) * 8;
    // The mask wraps the table at the end of VDP1 memory and keeps the address even.
    for (unsigned i = 0; i < 4; ++i)
      gouraud[i] = Load16(memory.vdp1Vram, (table + 2 * i) & (kVdp1VramSize - 2));
  }
  const uint16_t* g = shaded ? gouraud : nullptr;
  // The two flip bits move from bits 4 and 5 of the control word to bits 1 and 2 of the quad's
  // kind.
  const uint16_t flips = uint16_t(((w[kCmdCtrl] >> 4) & 3) << 1);
  float p[4][2];
  auto corners = [&] {
    vertex(kCmdXa, kCmdYa, p[0]);
    vertex(kCmdXb, kCmdYb, p[1]);
    vertex(kCmdXc, kCmdYc, p[2]);
    vertex(kCmdXd, kCmdYd, p[3]);
  };
  switch (command.Type()) {
    case 0: {
      // A zero size counts as one, which keeps the far corner from falling before the near one.
      const float width = float(std::max(1, int((w[kCmdSize] >> 8) & 0x3F) * 8));
      const float height = float(std::max(1, int(w[kCmdSize] & 0xFF)));
      vertex(kCmdXa, kCmdYa, p[0]);
      p[1][0] = p[0][0] + width - 1, p[1][1] = p[0][1];
      p[2][0] = p[0][0] + width - 1, p[2][1] = p[0][1] + height - 1;
      p[3][0] = p[0][0], p[3][1] = p[0][1] + height - 1;
      Vdp1AddQuad(command, p, flips, g);
      return;
    }
    case 1: {
      float a[2];
      float c[2];
      vertex(kCmdXa, kCmdYa, a);
      vertex(kCmdXc, kCmdYc, c);
      // Unlike corners A and C, these two are read without the local origin.
      const int bx = Coordinate13(w[kCmdXb]);
      const int by = Coordinate13(w[kCmdYb]);
      int l, r, t, b;
      ZoomSpan(w[kCmdCtrl] >> 8, int(a[0]), bx, int(c[0]), l, r);
      ZoomSpan(w[kCmdCtrl] >> 10, int(a[1]), by, int(c[1]), t, b);
      const float q[4][2] = {
          {float(l), float(t)}, {float(r), float(t)}, {float(r), float(b)}, {float(l), float(b)}};
      Vdp1AddQuad(command, q, flips, g);
      return;
    }
    case 2:
    case 3:
    case 4:
      corners();
      Vdp1AddQuad(command, p, command.Type() == 4 ? uint16_t(Quad::kUntextured) : flips, g);
      return;
    case 5:
    case 6:
    case 7:
      corners();
      if (command.Type() == 6) {
        Vdp1AddLine(command, p[0], p[1], gouraud[0], gouraud[1]);
        return;
      }
      // The four edges close the outline: index 3 wraps round to 0. Type 6 has returned by now
      // with its single line.
      for (unsigned i = 0; i < 4; ++i) {
        const unsigned j = (i + 1) & 3;
        Vdp1AddLine(command, p[i], p[j], gouraud[i], gouraud[j]);
      }
      return;
    default:
      // Clip and local-coordinate commands: the rasteriser's own handling sets the state.
      RasterCommand(command);
      return;
  }
}

// Marks where the quads of this draw start; Vdp1EndDraw turns the mark into a range, so the two
// have to be called as a pair.
void Renderer::Vdp1BeginDraw() { firstQuad = uint32_t(gpuFrame.quads.size()); }

// Records the quads since Vdp1BeginDraw as one event, with a copy of VDP1 memory, so later writes
// to the textures can't alter this draw. The event takes the snapshot index before the snapshot is
// pushed.
void Renderer::Vdp1EndDraw() {
  Frame& f = gpuFrame;
  f.events.push_back({Vdp1Event::kDraw, firstQuad, uint32_t(f.quads.size()) - firstQuad,
                      uint32_t(f.snapshots.size())});
  std::vector<uint8_t> snapshot;
  if (!snapshotPool.empty()) {
    snapshot = std::move(snapshotPool.back());
    snapshotPool.pop_back();
  }
  snapshot.resize(kVdp1VramSize);
  std::memcpy(snapshot.data(), memory.vdp1Vram, kVdp1VramSize);
  f.snapshots.push_back(std::move(snapshot));
}

void Renderer::Vdp1Swap() { gpuFrame.events.push_back({Vdp1Event::kSwap, 0, 0, 0}); }

void Renderer::Vdp1Erase() {
  const unsigned limit = (vdp2.hreso & 1) ? 428 : 400;
  const unsigned s = vdp2.lsmd == 3 ? 1 : 0;
  const unsigned lines = height >> s;
  const unsigned x0 = std::min<unsigned>(limit, vdp1.latchedEraseX1);
  const unsigned x1 = std::min<unsigned>(limit, vdp1.latchedEraseX3);
  const unsigned y0 = std::min<unsigned>(lines, vdp1.latchedEraseY1) << s;
  // The last line is inclusive, so 223 gives an exclusive edge of 224. The right edge is exclusive
  // already.
  const unsigned y1 = (std::min<unsigned>(lines, vdp1.latchedEraseY3) << s) + 1;
  if (x0 >= x1 || y0 >= y1) return;
  Frame& f = gpuFrame;
  // The event names the quad pushed at the end of this method, so it must read the list's size
  // first.
  f.events.push_back({Vdp1Event::kErase, uint32_t(f.quads.size()), 1, 0});
  const unsigned E = WideColumns() > 0 ? extraColumns : 0;
  // An erase over the full line also covers the extra columns: 0 to 320 with 40 extra on each side
  // becomes 0 to 400.
  const unsigned right = (x0 == 0 && x1 >= GpuLineWidth()) ? x1 + 2 * E : x1;
  Quad q{};
  const float fx0 = float(x0), fx1 = float(right), fy0 = float(y0), fy1 = float(y1);
  const float c[4][2] = {{fx0, fy0}, {fx1, fy0}, {fx1, fy1}, {fx0, fy1}};
  std::memcpy(q.corners, c, sizeof c);
  q.clip[0] = 0;
  q.clip[1] = 0;
  // Erasing ignores the system and user clip, so the clip is left wide open.
  q.clip[2] = 4096;
  q.clip[3] = 4096;
  q.color = vdp1.latchedEraseData;
  q.kind = 9;
  q.spans = 1;
  f.quads.push_back(q);
}

}  // namespace quorvalin::video
