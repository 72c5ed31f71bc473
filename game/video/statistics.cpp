// What the renderer left undone, printed at shutdown, and its save-state section.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/machine/state.h"
#include "game/video/renderer.h"

namespace quorvalin::video {

namespace {

constexpr const char* kLayerNames[6] = {
    "sprites (framebuffer rotation)", "RBG0", "NBG0", "NBG1", "NBG2", "NBG3"};

// A zero whole gives 0.0, as the division would print nan or inf; 1 of 4 gives 25.0.
double Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : double(part) * 100.0 / double(whole);
}

// Variadic arguments are not converted to the format's type, and uint64_t is unsigned long on some
// platforms, so a count goes through here to match %llu.
unsigned long long U(uint64_t v) { return (unsigned long long)v; }

// "QUORVALIN_GPU_DUMP" = "frame:prefix", read once.
struct GpuDump {
  bool set = false;
  unsigned long long frame = 0;
  std::string prefix;
};

// The lambda runs on the first call, and later changes to the environment have no effect. `set`
// stays false unless digits are followed by a colon: "120:out/" gives frame 120 and prefix "out/",
// while "120" alone leaves the dump off.
const GpuDump& TheGpuDump() {
  static const GpuDump dump = [] {
    GpuDump d;
    const char* text = std::getenv("QUORVALIN_GPU_DUMP");
    if (!text) return d;
    char* end = nullptr;
    d.frame = std::strtoull(text, &end, 10);
    if (end == text || *end != ':') return d;
    // The prefix is joined to the file names as it is, so a directory needs its trailing slash.
    d.prefix = end + 1;
    d.set = true;
    return d;
  }();
  return dump;
}

// Writes the words in the host's byte order, without a header.
bool WriteRaw(const std::string& path, const uint16_t* data, size_t count) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, sizeof *data, count, f) == count;
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // because buffered data may fail to reach the disk only at that point.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

void Renderer::Report() const {
  const_cast<Renderer*>(this)->FinishLines();  // the counts of every line come
  FinishDrawing();
  if (!on) return;
  if (compare) {
    std::fprintf(
        stderr,
        "video: composition: %llu frames, %llu lines, %llu left to the reference (%.2f%%)\n",
        U(frames), U(linesComposed), U(linesToReference), Percent(linesToReference, linesComposed));
    std::fprintf(stderr, "video: sprite layer: %llu lines left to the reference\n",
                 U(spriteLinesToReference));
    // Starts past the sprites, whose count has its own line just above; layers that drew no line
    // are left out.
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
    // Runs from 0, so the sprites' entry in kLayerNames is included here.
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
    // The five counts split spritePixelsEither between them, as CompareSprites puts a counted
    // pixel in exactly one, so the percentages add up to 100 apart from rounding.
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

// `pixels` holds w x h words with no gap between rows. They are held against the machine's buffer
// being shown, whereas CompareFramebuffer looks at the other one.
void Renderer::CompareSprites(const unsigned short* pixels, unsigned w, unsigned h) {
  const uint8_t* shown = displayBuffer ? memory.frameBuffer1 : memory.frameBuffer0;
  const GpuDump& dump = TheGpuDump();
  const bool write = dump.set && dump.frame == frames;
  std::vector<uint16_t> theirs;
  // The reference picture is gathered only for the frame to be dumped; on other frames the vector
  // stays empty.
  if (write) theirs.resize(size_t(w) * h);

  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const unsigned r = pixels[size_t(y) * w + x];
      // The reference's rows are vdp1.width words apart, which may differ from w. With a width of
      // 512, x = 3 and y = 2 give (1024 + 3) * 2 = byte 2054. The mask wraps the address inside
      // the buffer and keeps it even.
      const uint32_t a = ((y * vdp1.width + x) * 2) & (kFrameBufferSize - 2);
      const unsigned m = unsigned(shown[a] << 8) | shown[a + 1];
      if (write) theirs[size_t(y) * w + x] = uint16_t(m);
      // Zero counts as not drawn, so a pixel empty on both sides enters no count.
      if (r == 0 && m == 0) continue;
      ++spritePixelsEither;
      if (r == 0) {
        ++spritePixelsOnlyReference;
      } else if (m == r) {
        ++spritePixelsSame;
      } else if (m == 0) {
        ++spritePixelsOnlyHere;
      } else {
        // Closeness applies where both words have the top bit set; otherwise two unequal words
        // count as different.
        bool close = (r & 0x8000) && (m & 0x8000);
        for (unsigned shift = 0; close && shift < 15; shift += 5) {
          // Compares one 5-bit channel per pass and stops at the first that is off by more than 2:
          // 10 against 12 is close, 10 against 13 is not.
          const int d = int((r >> shift) & 31) - int((m >> shift) & 31);
          close = d >= -2 && d <= 2;
        }
        ++(close ? spritePixelsClose : spritePixelsDifferent);
      }
    }
  }

  // The second file is written only if the first succeeded, and the message needs both.
  if (write && WriteRaw(dump.prefix + "gpu.raw", pixels, size_t(w) * h) &&
      WriteRaw(dump.prefix + "reference.raw", theirs.data(), theirs.size())) {
    std::fprintf(stderr, "video: frame %llu's VDP1 framebuffers written, %ux%u\n", U(frames), w, h);
  }
}

namespace {

// Sizes the renderer makes: TVMD's widths, and heights single, doubled and exclusive.
bool PictureSize(uint32_t w, uint32_t h) {
  // Width and height are tested apart, so 640x224 passes although one is a wide mode and the other
  // a single height; 512x224 does not.
  const bool width = w == 320 || w == 352 || w == 640 || w == 704;
  const bool height = h == 224 || h == 240 || h == 448 || h == 480;
  return width && height;
}

}  // namespace

// 'VIDE': the register file, both decoded register images, the VDP1 drawing state, the display
// buffer, the picture size, the line's back-screen colour, the normal layers' scroll state and
// the rotation parameters' line state.
void Renderer::Serialize(Archive& archive) {
  // Lines and walks still under way use the state that is read or replaced below, so both are
  // finished first.
  FinishLines();
  FinishDrawing();
  vdp1Thread.whole = true;  // a state loaded brings VDP1 memory no write marked
  // A refused section leaves the running renderer as it was.
  struct Saved {
    uint16_t registers[256];
    Vdp1Regs vdp1;
    Vdp2Regs vdp2;
    int16_t clip[6];
    int32_t localX, localY;
    uint32_t displayBuffer, width, height, backColor;
    bool exclusive;
    ScrollState scroll[4];
    int32_t rotation[2][3];
  };
  Saved before{};
  // The archive reads straight into the live fields, so their values are kept before the first
  // archive call. Saving changes none of them and needs no copy.
  if (!archive.saving) {
    std::memcpy(before.registers, registers, sizeof registers);
    before.vdp1 = vdp1;
    before.vdp2 = vdp2;
    // The order is system clip, then the user clip's two corners; the refusal branch reads the
    // same indices back.
    const int16_t clip[6] = {systemClipX, systemClipY, userClipX1,
                             userClipY1,  userClipX2,  userClipY2};
    std::memcpy(before.clip, clip, sizeof clip);
    before.localX = localX;
    before.localY = localY;
    before.displayBuffer = displayBuffer;
    before.width = width;
    before.height = height;
    before.backColor = backColor;
    before.exclusive = exclusive;
    std::memcpy(before.scroll, scroll, sizeof scroll);
    // Of a rotation the section holds just these three values, so no others need to be put back.
    for (unsigned i = 0; i < 2; ++i) {
      before.rotation[i][0] = rotations[i].xst;
      before.rotation[i][1] = rotations[i].yst;
      before.rotation[i][2] = rotations[i].ka;
    }
  }

  // Saving and loading run through the same calls, so their order and sizes are the section's
  // format: adding, removing or moving one makes older sections unreadable or misread.
  archive.TagStep(Tag("VIDE"));
  archive.Bytes(registers, sizeof registers);
  // Both register images go in as raw structs, so a change to their members also changes the
  // format.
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
  // The flag travels as a byte, since a loaded value other than 0 or 1 must not land in a bool.
  // `exclusive` takes it once the section is accepted.
  uint8_t exclusiveByte = exclusive ? 1 : 0;
  archive.Scalar(exclusiveByte);
  archive.Scalar(backColor);
  for (ScrollState& st : scroll) {
    archive.Scalar(st.lineScrollX);
    archive.Scalar(st.vertical);
    archive.Scalar(st.step);
    archive.Scalar(st.table);
  }
  for (Rotation& rot : rotations) {
    archive.Scalar(rot.xst);
    archive.Scalar(rot.yst);
    archive.Scalar(rot.ka);
  }
  if (archive.saving) return;

  // Outside input: a section no renderer wrote is refused whole (the bus indexes by the display
  // buffer, the picture is sized from width x height).
  if (!archive.ok || displayBuffer > 1 || !PictureSize(width, height)) {
    std::memcpy(registers, before.registers, sizeof registers);
    vdp1 = before.vdp1;
    vdp2 = before.vdp2;
    systemClipX = before.clip[0];
    systemClipY = before.clip[1];
    userClipX1 = before.clip[2];
    userClipY1 = before.clip[3];
    userClipX2 = before.clip[4];
    userClipY2 = before.clip[5];
    localX = before.localX;
    localY = before.localY;
    displayBuffer = before.displayBuffer;
    width = before.width;
    height = before.height;
    backColor = before.backColor;
    exclusive = before.exclusive;
    std::memcpy(scroll, before.scroll, sizeof scroll);
    for (unsigned i = 0; i < 2; ++i) {
      rotations[i].xst = before.rotation[i][0];
      rotations[i].yst = before.rotation[i][1];
      rotations[i].ka = before.rotation[i][2];
    }
    // Tells the caller of the refusal also when the reads themselves went well.
    archive.ok = false;
    return;
  }

  exclusive = exclusiveByte != 0;
  if (gpu) GpuStateLoaded();
  // The decoded forms are those of the loaded registers, whatever the images held; only the
  // undecoded flags are kept, as 0 or 1.
  const uint8_t field = vdp2.field & 1;
  const uint8_t latchedOn = vdp2.latchedDisplayOn & 1;
  const uint8_t latchedBorder = vdp2.latchedBorderColorMode & 1;
  uint8_t reread[2][3];
  for (unsigned i = 0; i < 2; ++i) {
    reread[i][0] = vdp2.rotation[i].rereadX & 1;
    reread[i][1] = vdp2.rotation[i].rereadY & 1;
    reread[i][2] = vdp2.rotation[i].rereadKast & 1;
  }
  // After this, the loaded image survives only in the nine flags kept above; the other fields
  // start from zero and Decode works from the loaded registers.
  std::memset(&vdp2, 0, sizeof vdp2);
  vdp2.field = field;
  vdp2.latchedDisplayOn = latchedOn;
  vdp2.latchedBorderColorMode = latchedBorder;
  for (unsigned i = 0; i < 2; ++i) {
    vdp2.rotation[i].rereadX = reread[i][0];
    vdp2.rotation[i].rereadY = reread[i][1];
    vdp2.rotation[i].rereadKast = reread[i][2];
  }
  vdp2.Decode(registers);
  // Copied before Clear, as the lines below still read the loaded fields.
  const Vdp1Regs loaded = vdp1;
  vdp1.Clear();
  // Rebuilds the register word from its one-bit fields: hdtv and eightBit set give 0x0005. Width,
  // height and eraseShift are not taken from the loaded image; they are what Clear and Write
  // leave.
  vdp1.Write(0x00, uint16_t((loaded.vbe & 1) << 3 | (loaded.hdtv & 1) << 2 |
                            (loaded.rotation & 1) << 1 | (loaded.eightBit & 1)));
  // Five one-bit fields again: die and dil set give 0x000C.
  vdp1.Write(0x02, uint16_t((loaded.eos & 1) << 4 | (loaded.die & 1) << 3 | (loaded.dil & 1) << 2 |
                            (loaded.fcm & 1) << 1 | (loaded.fct & 1)));
  vdp1.eraseData = loaded.eraseData;
  // The masks hold the columns to multiples of 8, up to 504 on the left and 1016 on the right, and
  // the lines to 0..511. A loaded 0x1FF becomes 0x1F8.
  vdp1.eraseX1 = loaded.eraseX1 & 0x1F8;
  vdp1.eraseY1 = loaded.eraseY1 & 0x1FF;
  vdp1.eraseX3 = loaded.eraseX3 & 0x3F8;
  vdp1.eraseY3 = loaded.eraseY3 & 0x1FF;
  // The latched set is carried apart from the current one because EraseOf works from the values
  // latched at the last swap.
  vdp1.latchedEraseData = loaded.latchedEraseData;
  vdp1.latchedEraseX1 = loaded.latchedEraseX1 & 0x1F8;
  vdp1.latchedEraseY1 = loaded.latchedEraseY1 & 0x1FF;
  vdp1.latchedEraseX3 = loaded.latchedEraseX3 & 0x3F8;
  vdp1.latchedEraseY3 = loaded.latchedEraseY3 & 0x1FF;
  // Keeps the table address inside 512 KB and on a multiple of 4.
  for (ScrollState& st : scroll) st.table &= 0x7FFFC;

  // Commands recorded before the load belong to the replaced state, so a walk in progress is
  // dropped.
  commands.clear();
  firstQuad = 0;
  drawing = false;
  for (PatternCache& c : patternCaches) {
    c = PatternCache{};
    c.key = -1;
    c.cellColumn = 255;
  }
  // Comes last, once the loaded width and height have been accepted.
  if (on) GrowPicture();
}

}  // namespace quorvalin::video
