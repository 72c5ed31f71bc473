// The renderer's modes and sinks, register writes, and the frame and line driving.
#include "game/video/renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace quorvalin::video {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kPictureMax = 704 * 512;
constexpr unsigned kTvmd = 0x00 / 2;
constexpr unsigned kRprctl = 0xB2 / 2;
// A widened line: 704 pixels and 256 widescreen columns on each side.
constexpr size_t kLineMax = 1216;

}  // namespace

Renderer::Renderer(const Memory& memory_) : memory(memory_) {
  vdp1.Clear();
  ownFrameBuffer[0].assign(kFrameBufferSize, 0);
  ownFrameBuffer[1].assign(kFrameBufferSize, 0);
  for (LayerLine& l : layerLines) {
    l.color.assign(kLineMax, 0);
    l.priority.assign(kLineMax, 0);
  }
  for (std::vector<uint8_t>& w : windowLines) w.assign(kLineMax, 0);
  for (ScrollState& s : scroll) s = ScrollState{0, 0, 256, 0};
  for (PatternCache& c : patternCaches) {
    c = PatternCache{};
    c.key = -1;
    c.cellColumn = 255;
  }
  for (Rotation& r : rotations) r = Rotation{};
}

void Renderer::SetMode(Mode mode, PictureSink sink, Reference* reference_) {
  FinishLines();
  FinishDrawing();
  on = mode != Mode::Off;
  compare = mode == Mode::Compare;
  gpu = mode == Mode::Gpu;
  pictureSink = std::move(sink);
  reference = reference_;
  if (on) picture.assign(kPictureMax, kOpaque);
}

void Renderer::Reset(bool cold) {
  FinishLines();
  FinishDrawing();
  vdp1Thread.whole = true;  // the machine may fill its memory without marking it
  if (cold) std::fill(picture.begin(), picture.end(), kOpaque);
  commands.clear();
  previousCommands.clear();

  const uint8_t field = vdp2.field;
  std::memset(registers, 0, sizeof registers);
  std::memset(&vdp2, 0, sizeof vdp2);
  vdp2.field = field;
  vdp2.Decode(registers);

  vdp1.Clear();

  systemClipX = 512;
  systemClipY = 256;
  userClipX1 = 0;
  userClipY1 = 0;
  userClipX2 = 512;
  userClipY2 = 256;
  localX = 0;
  localY = 0;
  displayBuffer = 1;
}

void Renderer::WriteVdp1Reg(unsigned offset, unsigned short value) {
  FinishLines();
  vdp1.Write(offset, value);
}

void Renderer::WriteVdp2Reg(unsigned offset, unsigned short value) {
  FinishLines();
  const unsigned index = (offset / 2) & 0xFF;
  registers[index] = value;
  vdp2.Decode(registers);
  if (index == kTvmd) {
    // Switching the display off shows at once; switching it on waits for the next latch.
    vdp2.latchedDisplayOn = uint8_t(vdp2.latchedDisplayOn & vdp2.displayOn);
  } else if (index == kRprctl) {
    // RPRCTL: bits 0-2 XSTRE, YSTRE, KSTRE of parameter A; bits 8-10 of parameter B.
    for (unsigned s = 0; s < 2; ++s) {
      Vdp2Rotation& p = vdp2.rotation[s];
      p.rereadX = uint8_t((value >> (8 * s)) & 1);
      p.rereadY = uint8_t((value >> (8 * s + 1)) & 1);
      p.rereadKast = uint8_t((value >> (8 * s + 2)) & 1);
    }
  }
}

void Renderer::SetField(bool odd) {
  FinishLines();
  vdp2.field = odd ? 1 : 0;
}

void Renderer::SetResolution(unsigned width_, unsigned height_, bool exclusive_) {
  FinishLines();
  width = width_;
  height = height_;
  exclusive = exclusive_;
  if (!on) return;
  GrowPicture();
  const uint32_t fill = vdp2.borderColorMode ? (backColor | kOpaque) : kOpaque;
  std::fill_n(picture.begin(), size_t(width) * height, fill);
}

void Renderer::LatchDisplayMode() {
  FinishLines();
  vdp2.latchedDisplayOn = vdp2.displayOn;
  vdp2.latchedBorderColorMode = vdp2.borderColorMode;
}

void Renderer::BeginFrame() {
  FinishLines();
  LayersBeginFrame();
}

void Renderer::RenderLine(unsigned line) {
  if (!on) return;
  if (erasingBehind) FinishDrawing();  // the line reads the display frame buffer
  // A line again without a new frame: the lines before it are drawn first, so that no batch
  // writes a row twice.
  if (LinesPending() && line <= newestLine) FinishLines();
  newestLine = line;
  LayersBeforeLine();
  LayersPrepareLine(line);
  if (gpu) {
    if (vdp2.latchedDisplayOn && (vdp2.r0on || vdp2.r1on)) {
      LineWork work = OwnWork(current);
      RotationPlanes(work);
    }
    GpuLine(line);
  } else if (compare) {
    LineWork work = OwnWork(current);
    DrawLine(work);
  } else {
    pendingLines.push_back(current);
    DrawLinesBehind();
  }
  LayersFinishLine();
}

void Renderer::EndFrame() {
  FinishLines();
  if (!on) return;
  ++frames;
  if (gpu) {
    GpuEndFrame();
    return;
  }
  GrowPicture();
  if (compare) ComparePicture();
  // Every pixel is opaque already: composed lines set it, the fills use it.
  if (pictureSink) pictureSink(picture.data(), width, height);
}

void Renderer::GrowPicture() {
  const size_t n = size_t(width) * height;
  if (picture.size() < n) picture.resize(n, kOpaque);
}

unsigned Renderer::WideColumns() const {
  if (!gpu) return 0;
  return width > 352 ? extraColumns << 1 : extraColumns;
}

void Renderer::SplitLine(unsigned layer, unsigned row, unsigned* pixels) const {
  const unsigned e = WideColumns();
  const unsigned w = width;
  for (const WideSplit& rule : wideSplits) {
    if (rule.layer != layer || row < rule.firstRow || row >= rule.endRow) continue;
    // Both edges are columns of the 4:3 picture; the row holds w + 2e pixels.
    const unsigned left = std::min(rule.leftWidth, w);
    const unsigned right = std::min(rule.rightStart, w);
    // The left part goes to the left edge, the part from `right` on to the right edge.
    for (unsigned j = 0; j < left; ++j) pixels[j] = pixels[e + j];
    for (unsigned j = left; j < left + e; ++j) pixels[j] = 0;
    for (unsigned k = w + 2 * e; k-- > right + 2 * e;) pixels[k] = pixels[k - e];
    for (unsigned j = right + e; j < right + 2 * e; ++j) pixels[j] = 0;
    return;
  }
}

void Renderer::ComparePicture() {
  if (!reference) return;
  const uint32_t* theirs = reference->Picture();
  if (!theirs) return;
  const size_t n = size_t(width) * height;
  uint64_t differ = 0;
  size_t first = 0;
  for (size_t i = 0; i < n; ++i) {
    if (((picture[i] ^ theirs[i]) & 0xFFFFFF) == 0) continue;
    if (differ == 0) first = i;
    ++differ;
  }
  if (differ == 0) return;
  ++framesDiffer;
  pixelsDiffer += differ;
  if (framesDiffer <= 8) {
    std::fprintf(stderr,
                 "video: frame %llu differs in %llu pixels (%ux%u), first at x=%zu y=%zu: %06X, "
                 "reference %06X; display %d\n",
                 (unsigned long long)frames, (unsigned long long)differ, width, height,
                 first % width, first / width, unsigned(picture[first] & 0xFFFFFF),
                 unsigned(theirs[first] & 0xFFFFFF), int(vdp2.displayOn));
  }
}

}  // namespace quorvalin::video
