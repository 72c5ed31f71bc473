// GPU mode: per-line layer rows, the window mask and back screen, and the frame record handed to
// the frame sink at the end of each frame.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game/video/renderer.h"

namespace quorvalin::video {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr unsigned kRows = 512;
constexpr size_t kFloorFloats = kRows * 8;

// "QUORVALIN_HIDE_LAYERS": bit n hides layer n (1 RBG0 .. 5 NBG3), read once.
unsigned long HiddenLayers() {
  // Later changes to the variable have no effect. Base 0 accepts hexadecimal too: 0x4 sets bit 2
  // and hides NBG0.
  static const unsigned long hidden = [] {
    const char* text = std::getenv("QUORVALIN_HIDE_LAYERS");
    return text ? std::strtoul(text, nullptr, 0) : 0ul;
  }();
  return hidden;
}

}  // namespace

void Renderer::SetFrameSink(FrameSink sink) { frameSink = std::move(sink); }

unsigned Renderer::GpuLayerWidth() const { return width + 2 * WideColumns(); }

void Renderer::GpuLine(unsigned line) {
  const size_t L = GpuLayerWidth();
  const size_t n = L * height;
  // The window mask's size stands for all the layer images, which are resized and cleared along
  // with it. GpuEndFrame uses the same size to tell whether lines were composed for the present
  // format.
  if (gpuWindow.size() != n) {
    for (std::vector<uint32_t>& image : gpuLayers) image.assign(n, 0);
    gpuWindow.assign(n, 0);
  }
  gpuBack.resize(kRows);
  ++linesComposed;
  unsigned row = line;
  if ((vdp2.lsmd == 2 || vdp2.lsmd == 3) && !exclusive) {
    row = 2 * line + (vdp2.field ? 1 : 0);
    // The partner row goes first, so it still sees the floor entry from the last time this line
    // was drawn; the real row then overwrites it.
    if (bothFields) GpuRow(row ^ 1, line, true);
  }
  GpuRow(row, line, false);
}

void Renderer::GpuRow(unsigned row, unsigned line, bool other) {
  if (row >= height || row >= kRows) return;
  const Vdp2Regs& v = vdp2;
  if (!v.latchedDisplayOn) {
    // With the display off only the back colour is stored, without the opaque alpha that displayed
    // rows get, and the layer rows are left alone.
    gpuBack[row] = v.latchedBorderColorMode ? (backColor & 0xFFFFFFu) : 0;
    return;
  }
  gpuBack[row] = backColor | kOpaque;
  const unsigned L = GpuLayerWidth();
  SpriteWindowLine(row);  // into window line 6, the sprite mask
  // Copied before WindowLines runs, so it holds the sprite mask just as SpriteWindowLine left it.
  std::memcpy(gpuWindow.data() + size_t(row) * L, windowLines[6].data(),
              std::min<size_t>(L, windowLines[6].size()));
  WindowLines(row);

  float* floor = nullptr;
  if (!other) {
    gpuFloor.resize(kFloorFloats);
    floor = gpuFloor.data() + size_t(line & 0x1FF) * 8;
    std::fill_n(floor, 8, 0.0f);
    if (v.shown[kLayerRbg0]) {
      // The value 2 asks for RotationLine. The layer loop tests it after FloorLine has had its
      // chance to replace it.
      floor[4] = 2.0f;
      if (floorLines && FloorLine(floor)) ++layerStats[kLayerRbg0].linesDrawn;
    }
  } else {
    floor = gpuFloor.size() == kFloorFloats ? gpuFloor.data() + size_t(line & 0x1FF) * 8 : nullptr;
  }

  const unsigned long hidden = HiddenLayers();
  for (unsigned n = 1; n <= 5; ++n) {
    uint32_t* out = gpuLayers[n - 1].data() + size_t(row) * L;
    const unsigned index = kLayerRbg0 + (n - 1);
    // While RBG1 is on it takes NBG0's place, so NBG0 is not drawn.
    const bool shown = v.shown[index] && !(index == kLayerNbg0 && v.r1on) && !((hidden >> n) & 1);
    bool drawn = false;
    if (shown && n == 1) {
      if (floor && floor[4] == 2.0f) {
        RotationLine();
        ++layerStats[kLayerRbg0].linesDrawn;
        drawn = true;
      }
    } else if (shown) {
      const unsigned layer = n - 2;
      if (other) {
        // The key -1 matches no address. Resetting it before and after keeps pattern names from
        // being shared between the two rows.
        patternCaches[layer].key = -1;
        // One row down for an odd row, one up for an even one. Steps have eight fraction bits, so
        // 256 is one whole dot for the layers without zoom.
        const int step = layer < 2 ? vdp2.nbg[layer].zoomY : 256;
        NormalLine(layer, (row & 1) ? step : -step);
        patternCaches[layer].key = -1;
      } else {
        ++layerStats[index].linesDrawn;
        NormalLine(layer, 0);
      }
      drawn = true;
    }
    if (!drawn) {
      // The images persist between frames, so a layer that isn't drawn has to be blanked.
      std::fill_n(out, L, 0u);
      continue;
    }
    const LayerLine& source = layerLines[index];
    const unsigned count = std::min<unsigned>(L, unsigned(source.color.size()));
    // Packs the priority above the colour: priority 5 with 0x102030 gives 0x05102030. Hidden dots
    // carry priority 0.
    for (unsigned x = 0; x < count; ++x)
      out[x] = (uint32_t(source.priority[x]) << 24) | (source.color[x] & 0xFFFFFFu);
    std::fill(out + count, out + L, 0u);
    if (n >= 2 && WideColumns() != 0) SplitLine(n - 2, row, out);
  }
}

// Hands the frame to the sink by pointers into the renderer's own buffers, which the next frame
// overwrites, so the sink must finish with them or copy them before returning. The command lists
// are emptied even when nothing is delivered.
void Renderer::GpuEndFrame() {
  const unsigned e = WideColumns();
  const unsigned L = GpuLayerWidth();
  Frame& f = gpuFrame;
  if (gpuWindow.size() == size_t(L) * height && frameSink) {
    const bool half =
        ((vdp2.hreso & 6) == 2 && !vdp1.hdtv && !vdp1.eightBit) || (vdp2.hreso & 4) != 0;
    f.spriteWidth = (half ? width / 2 : width) + 2 * extraColumns;
    f.pairedRows = (vdp2.lsmd == 2 || vdp2.lsmd == 3) && !exclusive;
    // Paired rows share one sprite row: 448 picture rows need 224.
    f.spriteHeight = f.pairedRows ? height / 2 : height;
    f.layerWidth = L;
    f.layerHeight = height;
    f.extraColumns = vdp2.shown[kLayerRbg0] ? 0 : e;
    for (unsigned i = 0; i < 5; ++i) f.layers[i] = gpuLayers[i].data();
    f.window = gpuWindow.data();
    f.backScreen = gpuBack.data();
    gpuColors.resize(2048);
    Colors(gpuColors.data());
    f.colors = gpuColors.data();

    const Vdp2Regs& v = vdp2;
    f.spriteType = v.spriteType & 15;
    f.spriteFlags = uint32_t(v.spclmd & 1) | (uint32_t(v.spwinen & 1) << 8) |
                    (uint32_t(v.spriteWindow.spriteEnable & 1) << 16) |
                    (uint32_t(v.spriteWindow.spriteArea & 1) << 24);
    f.spriteShown = v.shown[kLayerSprite];
    f.spriteColorRamOffset = v.spriteColorRamOffset;
    std::copy_n(v.spritePriority, 8, f.spritePriority);
    // The slots run sprite, RBG0, NBG0 to NBG3, back screen.
    f.shadow[0] = 0;
    f.shadow[1] = v.rbg0.shadow;
    for (unsigned n = 0; n < 4; ++n) f.shadow[2 + n] = v.nbg[n].shadow;
    f.shadow[6] = v.backShadow;

    gpuFloor.resize(kFloorFloats);
    gpuVdp2.resize(kVdp2VramSize);
    std::memcpy(gpuVdp2.data(), memory.vdp2Vram, kVdp2VramSize);
    f.floorLines = gpuFloor.data();
    f.vdp2Memory = gpuVdp2.data();
    f.floorRows = f.spriteHeight;
    f.floorWidth = (width > 352 ? width / 2 : width) + 2 * extraColumns;
    FloorSettings(f);

    for (unsigned i = 0; i < 7; ++i) {
      const ColorOffset& o = v.colorOffset[v.colorOffsetSelect[i] & 1];
      // A disabled offset is stored as zeros, so a reader can add it without a test.
      const bool on = v.colorOffsetEnable[i] && o.any;
      f.colorOffset[i][0] = on ? o.red : 0;
      f.colorOffset[i][1] = on ? o.green : 0;
      f.colorOffset[i][2] = on ? o.blue : 0;
    }
    frameSink(f);
  }
  f.events.clear();
  f.quads.clear();
  // The snapshot buffers go back to the pool and serve the next frame's draws.
  for (std::vector<uint8_t>& s : f.snapshots) snapshotPool.push_back(std::move(s));
  f.snapshots.clear();
  f.clearSprites = false;
}

// Drops commands recorded before the state was loaded, and keeps their snapshot buffers for reuse.
// clearSprites stays set until GpuEndFrame has closed the frame.
void Renderer::GpuStateLoaded() {
  gpuFrame.events.clear();
  gpuFrame.quads.clear();
  for (std::vector<uint8_t>& s : gpuFrame.snapshots) snapshotPool.push_back(std::move(s));
  gpuFrame.snapshots.clear();
  gpuFrame.clearSprites = true;
}

}  // namespace quorvalin::video
