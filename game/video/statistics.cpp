// What the renderer left undone, printed at shutdown, and its save-state section.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/machine/state.h"
#include "game/video/renderer.h"

namespace quorvalin::video {

namespace {

constexpr const char* kLayerNames[6] = {
    "sprites (framebuffer rotation)", "RBG0", "NBG0", "NBG1", "NBG2", "NBG3"};

double Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : double(part) * 100.0 / double(whole);
}

unsigned long long U(uint64_t v) { return (unsigned long long)v; }

// "QUORVALIN_GPU_DUMP" = "frame:prefix", read once.
struct GpuDump {
  bool set = false;
  unsigned long long frame = 0;
  std::string prefix;
};

const GpuDump& TheGpuDump() {
  static const GpuDump dump = [] {
    GpuDump d;
    const char* text = std::getenv("QUORVALIN_GPU_DUMP");
    if (!text) return d;
    char* end = nullptr;
    d.frame = std::strtoull(text, &end, 10);
    if (end == text || *end != ':') return d;
    d.prefix = end + 1;
    d.set = true;
    return d;
  }();
  return dump;
}

bool WriteRaw(const std::string& path, const uint16_t* data, size_t count) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, sizeof *data, count, f) == count;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

void Renderer::Report() const {
  if (!on) return;
  if (compare) {
    std::fprintf(
        stderr,
        "video: composition: %llu frames, %llu lines, %llu left to the reference (%.2f%%)\n",
        U(frames), U(linesComposed), U(linesToReference), Percent(linesToReference, linesComposed));
    std::fprintf(stderr, "video: sprite layer: %llu lines left to the reference\n",
                 U(spriteLinesToReference));
    for (unsigned i = kLayerRbg0; i <= kLayerNbg3; ++i) {
      const LayerStats& s = layerStats[i];
      if (s.linesDrawn == 0) continue;
      std::fprintf(
          stderr,
          "video: %s: %llu lines, %llu left to the reference, %llu pixels differ from its\n",
          kLayerNames[i], U(s.linesDrawn), U(s.linesToReference), U(s.pixelsDiffer));
    }
  } else {
    std::fprintf(stderr, "video: %llu frames, the VDP1 drew %llu times\n", U(frames), U(drawCount));
  }

  if (!gpu) {
    for (unsigned i = 0; i < 6; ++i) {
      if (layerStats[i].linesUnsupported == 0) continue;
      std::fprintf(stderr, "video: %s: %llu lines drawn without something they ask for\n",
                   kLayerNames[i], U(layerStats[i].linesUnsupported));
    }
    if (linesWithoutColorCalc != 0) {
      std::fprintf(stderr, "video: %s: %llu lines drawn without something they ask for\n",
                   "composition (colour calculation)", U(linesWithoutColorCalc));
    }
  } else {
    if (spritePixelsEither != 0) {
      const uint64_t n = spritePixelsEither;
      std::fprintf(stderr,
                   "video: GPU's VDP1 framebuffer against the reference's, of the pixels either "
                   "drew: %.2f%% the same, %.2f%% close, %.2f%% different, %.2f%% drawn only "
                   "here, %.2f%% only by the reference\n",
                   Percent(spritePixelsSame, n), Percent(spritePixelsClose, n),
                   Percent(spritePixelsDifferent, n), Percent(spritePixelsOnlyHere, n),
                   Percent(spritePixelsOnlyReference, n));
    }
    if (gpuUnsupportedCommands != 0) {
      std::fprintf(stderr,
                   "video: %llu VDP1 commands in a drawing mode not done on the GPU (shadow, half "
                   "transparency, MSB on)\n",
                   U(gpuUnsupportedCommands));
    }
  }

  if (compare) {
    std::fprintf(stderr,
                 "video: VDP1 framebuffer against the reference's: %llu of %llu frames differ, "
                 "%llu bytes in all\n",
                 U(framebufferFramesDiffer), U(framebufferFramesCompared),
                 U(framebufferBytesDiffer));
    std::fprintf(stderr, "video: sprite layer against the reference's: %llu pixels differ\n",
                 U(spritePixelsDiffer));
    std::fprintf(stderr, "video: against the reference: %llu frames differ, %llu pixels in all\n",
                 U(framesDiffer), U(pixelsDiffer));
  }
}

void Renderer::CompareSprites(const unsigned short* pixels, unsigned w, unsigned h) {
  const uint8_t* shown = displayBuffer ? memory.frameBuffer1 : memory.frameBuffer0;
  const GpuDump& dump = TheGpuDump();
  const bool write = dump.set && dump.frame == frames;
  std::vector<uint16_t> theirs;
  if (write) theirs.resize(size_t(w) * h);

  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const unsigned r = pixels[size_t(y) * w + x];
      const uint32_t a = ((y * vdp1.width + x) * 2) & (kFrameBufferSize - 2);
      const unsigned m = unsigned(shown[a] << 8) | shown[a + 1];
      if (write) theirs[size_t(y) * w + x] = uint16_t(m);
      if (r == 0 && m == 0) continue;
      ++spritePixelsEither;
      if (r == 0) {
        ++spritePixelsOnlyReference;
      } else if (m == r) {
        ++spritePixelsSame;
      } else if (m == 0) {
        ++spritePixelsOnlyHere;
      } else {
        bool close = (r & 0x8000) && (m & 0x8000);
        for (unsigned shift = 0; close && shift < 15; shift += 5) {
          const int d = int((r >> shift) & 31) - int((m >> shift) & 31);
          close = d >= -2 && d <= 2;
        }
        ++(close ? spritePixelsClose : spritePixelsDifferent);
      }
    }
  }

  if (write && WriteRaw(dump.prefix + "gpu.raw", pixels, size_t(w) * h) &&
      WriteRaw(dump.prefix + "reference.raw", theirs.data(), theirs.size())) {
    std::fprintf(stderr, "video: frame %llu's VDP1 framebuffers written, %ux%u\n", U(frames), w, h);
  }
}

// 'VIDE': the register file, both decoded register images, the VDP1 drawing state, the display
// buffer, the picture size and the line's back-screen colour.
void Renderer::Serialize(Archive& archive) {
  archive.TagStep(Tag("VIDE"));
  archive.Bytes(registers, sizeof registers);
  archive.Bytes(&vdp1, sizeof vdp1);
  archive.Bytes(&vdp2, sizeof vdp2);
  archive.Scalar(systemClipX);
  archive.Scalar(systemClipY);
  archive.Scalar(userClipX1);
  archive.Scalar(userClipY1);
  archive.Scalar(userClipX2);
  archive.Scalar(userClipY2);
  archive.Scalar(localX);
  archive.Scalar(localY);
  archive.Scalar(displayBuffer);
  archive.Scalar(width);
  archive.Scalar(height);
  uint8_t exclusiveByte = exclusive ? 1 : 0;
  archive.Scalar(exclusiveByte);
  archive.Scalar(backColor);
  // The normal layers' scroll state and the rotation parameters' line state follow here.
  if (archive.saving) return;

  exclusive = exclusiveByte != 0;
  // A section that no renderer wrote: the bus indexes by the display buffer, and the picture is
  // sized from width x height.
  if (displayBuffer > 1 || width > 704 || height > 512) archive.ok = false;
  displayBuffer &= 1;
  if (width > 704) width = 704;
  if (height > 512) height = 512;
  // The decoded forms are those of the loaded registers; this also keeps every decoded index
  // in range whatever the images held.
  vdp2.Decode(registers);
  const unsigned mode = (vdp1.eightBit & 1) | ((vdp1.rotation & 1) << 1) | ((vdp1.hdtv & 1) << 2);
  vdp1.width = kSizesH[mode];
  vdp1.height = kSizesV[mode];
  vdp1.eraseShift = kEraseShifts[mode];

  commands.clear();
  firstQuad = 0;
  drawing = false;
  if (on) GrowPicture();
}

}  // namespace quorvalin::video
