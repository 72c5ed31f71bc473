// The VDP1 command list, the two frame buffers' roles, the erase, and the walk diagnostics.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "game/video/renderer.h"

namespace quorvalin::video {

namespace {

// A vertex word as the VDP1 reads it: 13-bit signed.
int Coordinate13(uint16_t word) { return int((word & 0x1FFF) ^ 0x1000) - 0x1000; }

// The size word's bits 8 to 13 count units of 8 pixels and its low byte counts lines: 0x0A20 is 80
// wide and 32 high.
unsigned SpriteWidth(const Command& c) { return ((c.words[kCmdSize] >> 8) & 0x3F) * 8u; }
unsigned SpriteHeight(const Command& c) { return c.words[kCmdSize] & 0xFFu; }

// "QUORVALIN_VDP1_DUMP": the walk number to list, read once.
bool DumpWalk(uint64_t drawCount) {
  // EndDrawing asks before it raises drawCount, so "0" lists the first walk. Text without leading
  // digits also reads as 0.
  static const char* const text = std::getenv("QUORVALIN_VDP1_DUMP");
  static const unsigned long long walk = text ? std::strtoull(text, nullptr, 10) : 0;
  return text && drawCount == walk;
}

bool WalkInfo() {
  static const bool info = std::getenv("QUORVALIN_VDP1_INFO") != nullptr;
  return info;
}

}  // namespace

bool Vdp1Thread::Wanted() {
  static const bool wanted = WorkPool::DefaultHelpers(1) > 0;
  return wanted;
}

Renderer::~Renderer() {
  // A walk on the thread runs through `this`, so it has to end before the members it uses are
  // destroyed.
  FinishLines();
  FinishDrawing();
}

void Renderer::BeginDrawing() {
  FinishLines();
  FinishDrawing();
  // EndDrawing swapped in the list of the walk before last; it is emptied here and its storage is
  // used again.
  commands.clear();
  drawing = true;
  // The commands are drawn on the thread at the walk's end; the machine's VDP1 memory and
  // registers cannot change before then.
  drawingBehind = drawBehind && on && !gpu && !compare && Vdp1Thread::Wanted();
  if (on && gpu) Vdp1BeginDraw();
}

void Renderer::DrawCommand(unsigned address) {
  Command command;
  command.address = address & (kVdp1VramSize - 1);
  for (unsigned i = 0; i < 16; ++i) {
    // Words past the end of VDP1 memory come from its start: an entry 16 bytes before the end
    // takes its last eight words from address 0 on.
    const uint32_t a = (address + 2 * i) & (kVdp1VramSize - 2);
    command.words[i] = uint16_t((memory.vdp1Vram[a] << 8) | memory.vdp1Vram[a + 1]);
  }
  // Recorded in every mode, as EndDrawing's thread copy and the diagnostics read this list.
  commands.push_back(command);
  if (on && gpu) Vdp1Command(command);
  if (on && !gpu && !drawingBehind) {
    FinishDrawing();
    // Drawn in place, the command reads the live memory and the registers as they stand now; a
    // walk drawn behind reads the copies EndDrawing makes.
    rasterVram = memory.vdp1Vram;
    drawRegs = vdp1;
    RasterCommand(command);
  }
}

void Renderer::DrawWalk() {
  // Reads the thread's own list, since `commands` is swapped and cleared while this runs.
  for (const Command& command : vdp1Thread.commands) RasterCommand(command);
}

void Renderer::EndDrawing() {
  // An empty walk copies nothing and leaves the page marks set, so they add up until the next
  // copy.
  if (drawingBehind && !commands.empty()) {
    std::vector<uint8_t>& vram = vdp1Thread.vram;
    if (vram.size() != kVdp1VramSize) {
      vram.resize(kVdp1VramSize);
      vdp1Thread.whole = true;
    }
    // The thread is idle: its copy is the memory as the last copy was made, and only the pages
    // written since differ.
    if (vdp1Thread.whole || !vdp1WritesMarked) {
      // Without page marks there is no telling what changed, so all of the memory is copied.
      std::memcpy(vram.data(), memory.vdp1Vram, kVdp1VramSize);
    } else {
      constexpr uint32_t kPage = 1u << kVdp1PageShift;
      for (unsigned w = 0; w < std::size(vdp1Written); ++w) {
        // Takes one set bit per pass, lowest first, and clears it. Bit 3 of word 1 is page 67,
        // copied from 67 * kPage.
        for (uint64_t bits = vdp1Written[w]; bits != 0; bits &= bits - 1) {
          const uint32_t at = (w * 64 + unsigned(__builtin_ctzll(bits))) * kPage;
          std::memcpy(vram.data() + at, memory.vdp1Vram + at, kPage);
        }
      }
    }
    vdp1Thread.whole = false;
    // Cleared after the copy: a mark dropped earlier would leave an old page in the thread's
    // memory.
    std::fill(std::begin(vdp1Written), std::end(vdp1Written), 0);
    // Copied, not moved, because the diagnostics and previousCommands below still need the list.
    vdp1Thread.commands = commands;
    rasterVram = vram.data();
    drawRegs = vdp1;
    // Started last, when the memory, commands and registers the walk reads are all in place.
    vdp1Thread.Start([this] { DrawWalk(); });
  }
  drawingBehind = false;
  // True at every 500th walk, first when drawCount is 499.
  const bool info = WalkInfo() && (drawCount + 1) % 500 == 0;
  const bool dump = DumpWalk(drawCount);
  if (info || dump) FinishDrawing();
  if (info) PrintWalkInfo();
  if (dump) PrintWalk();
  // Comes after the printing, which reads `commands`.
  std::swap(commands, previousCommands);
  drawing = false;
  ++drawCount;
  if (on && gpu) Vdp1EndDraw();
  // With `compare` set no walk is drawn behind, so the commands have already been drawn here.
  if (compare) CompareFramebuffer();
}

void Renderer::EraseFramebuffer(unsigned long budget) {
  FinishLines();
  FinishDrawing();
  if (gpu) {
    if (on) Vdp1Erase();
    return;
  }
  if (!on) return;
  if (drawBehind && !compare && Vdp1Thread::Wanted()) {
    // On the walk thread: what sees the frame buffer next waits for it, as for a walk.
    const EraseArea area = EraseOf(budget);
    // The area is worked out on this thread and captured by value, so later changes to the latched
    // registers or the display buffer do not reach a fill under way.
    vdp1Thread.Start([area] { area.Fill(); });
    erasingBehind = true;
    return;
  }
  RasterErase(budget);
}

void Renderer::SwapFramebuffer() {
  FinishLines();
  FinishDrawing();
  // The erase uses these copies, so register writes after a swap take effect at the next one.
  vdp1.latchedEraseData = vdp1.eraseData;
  vdp1.latchedEraseX1 = vdp1.eraseX1;
  vdp1.latchedEraseY1 = vdp1.eraseY1;
  vdp1.latchedEraseX3 = vdp1.eraseX3;
  vdp1.latchedEraseY3 = vdp1.eraseY3;
  if (on && gpu) Vdp1Swap();
  // Flipped after both waits, as this index decides which buffer is shown, erased or compared.
  displayBuffer ^= 1;
}

// The erase runs over the buffer being shown: it is the next one drawn into. Columns are frame-
// buffer words, lines are frame-buffer lines; in double-density interlace a buffer holds one
// field, so the picture's line count is halved for the limit.
Renderer::EraseArea Renderer::EraseOf(unsigned long count) {
  EraseArea e;
  e.target = RasterTarget(displayBuffer);
  // Both edges are clamped to the limit. With 400, edges of 440 and 504 both become 400, and Fill
  // then erases nothing.
  const unsigned limit = (vdp2.hreso & 1) ? 428 : 400;
  const unsigned lines = vdp2.lsmd == 3 ? height >> 1 : height;
  e.x0 = std::min<unsigned>(limit, vdp1.latchedEraseX1);
  e.x1 = std::min<unsigned>(limit, vdp1.latchedEraseX3);
  e.y0 = std::min<unsigned>(lines, vdp1.latchedEraseY1);
  e.y1 = std::min<unsigned>(lines, vdp1.latchedEraseY3);
  e.data = vdp1.latchedEraseData;
  e.shift = vdp1.eraseShift & 15;
  // A budget stops the erase after budget + 1 words.
  e.words = count != 0 ? uint64_t(count) + 1 : UINT64_MAX;
  return e;
}

void Renderer::EraseArea::Fill() const {
  // x1 is left out but y1 is included: x 0 to 320 and y 0 to 223 fill 320 words in each of 224
  // rows.
  if (x0 >= x1) return;
  uint64_t left = words;
  // The erase word over and over, copied in blocks.
  uint8_t pattern[512];
  for (unsigned i = 0; i < sizeof pattern; i += 2)
    pattern[i] = uint8_t(data >> 8), pattern[i + 1] = uint8_t(data);
  constexpr uint32_t kWords = kFrameBufferSize / 2;
  for (unsigned y = y0; y <= y1 && left != 0; ++y) {
    uint32_t at = ((uint32_t(y) << shift) + x0) & (kWords - 1);
    // The budget may end inside a row: with 100 words left, a 320-word row gets its first 100 and
    // the loop stops.
    uint32_t n = uint32_t(std::min<uint64_t>(x1 - x0, left));
    left -= n;
    // A row runs on from the buffer's end at its start.
    while (n != 0) {
      const uint32_t run = std::min(n, kWords - at);
      uint8_t* p = target + size_t(at) * 2;
      for (uint32_t bytes = run * 2; bytes != 0;) {
        // 320 words are 640 bytes, copied as 512 and 128. The pattern's length is even, so every
        // block starts on a whole word.
        const uint32_t block = std::min<uint32_t>(bytes, sizeof pattern);
        std::memcpy(p, pattern, block);
        p += block;
        bytes -= block;
      }
      n -= run;
      at = 0;
    }
  }
}

void Renderer::RasterErase(unsigned long count) { EraseOf(count).Fill(); }

void Renderer::CompareFramebuffer() {
  // The walk was drawn into the buffer not being shown, so that one is compared.
  const unsigned drawn = displayBuffer ^ 1;
  const uint8_t* machine = drawn ? memory.frameBuffer1 : memory.frameBuffer0;
  const uint8_t* own = ownFrameBuffer[drawn].data();
  uint64_t differ = 0;
  // Counts bytes, so a 16-bit pixel may add two.
  for (uint32_t i = 0; i < kFrameBufferSize; ++i) differ += machine[i] != own[i];
  ++framebufferFramesCompared;
  if (differ != 0) ++framebufferFramesDiffer;
  framebufferBytesDiffer += differ;
}

void Renderer::PrintWalkInfo() const {
  unsigned long long texels = 0;
  unsigned long long maxW = 0;
  unsigned long long maxH = 0;
  bool any = false;
  int minX = 0;
  int maxX = 0;
  int minY = 0;
  int maxY = 0;
  // The first vertex sets both ends of the range, so the zeros they start from do not count as a
  // point. Coordinates are the raw ones, without the local origin.
  auto vertex = [&](uint16_t xw, uint16_t yw) {
    const int x = Coordinate13(xw);
    const int y = Coordinate13(yw);
    if (!any) {
      minX = maxX = x;
      minY = maxY = y;
      any = true;
      return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  for (const Command& c : commands) {
    const unsigned type = c.Type();
    if (type <= 3) {
      const unsigned long long w = SpriteWidth(c);
      const unsigned long long h = SpriteHeight(c);
      texels += w * h;
      maxW = std::max(maxW, w);
      maxH = std::max(maxH, h);
    }
    if (type >= 8) continue;
    vertex(c.words[kCmdXa], c.words[kCmdYa]);
    // A type 0 command gives its A vertex alone, so its size does not widen the printed range.
    if (type != 0) {
      vertex(c.words[kCmdXb], c.words[kCmdYb]);
      vertex(c.words[kCmdXc], c.words[kCmdYc]);
      vertex(c.words[kCmdXd], c.words[kCmdYd]);
    }
  }
  std::fprintf(stderr,
               "vdp1: fb %ux%u 8bit %d rot %d hdtv %d DIE %d DIL %d swapmode %d vbe %d erase "
               "(%u,%u)-(%u,%u)=%04X sysclip %d,%d userclip %d,%d-%d,%d local %d,%d | %zu cmds, "
               "texels %llu, max %llux%llu, coords x %d..%d y %d..%d, vram writes while drawing "
               "%llu, vdp2 %ux%u\n",
               vdp1.width, vdp1.height, int(vdp1.eightBit), int(vdp1.rotation), int(vdp1.hdtv),
               int(vdp1.die), int(vdp1.dil), int(vdp1.fcm), int(vdp1.vbe), unsigned(vdp1.eraseX1),
               unsigned(vdp1.eraseY1), unsigned(vdp1.eraseX3), unsigned(vdp1.eraseY3),
               unsigned(vdp1.eraseData), int(systemClipX), int(systemClipY), int(userClipX1),
               int(userClipY1), int(userClipX2), int(userClipY2), int(localX), int(localY),
               commands.size(), texels, maxW, maxH, minX, maxX, minY, maxY,
               (unsigned long long)vdp1WritesWhileDrawing, width, height);
}

void Renderer::PrintWalk() const {
  for (const Command& c : commands) {
    const unsigned type = c.Type();
    if (type >= 8) {
      // Coordinates are printed as full 16-bit words, unlike in PrintWalkInfo: 0x1FFF shows as
      // 8191 here and as -1 there.
      std::fprintf(stderr, "cmd %05X type %X: %d,%d %d,%d\n", c.address, type,
                   int16_t(c.words[kCmdXa]), int16_t(c.words[kCmdYa]), int16_t(c.words[kCmdXc]),
                   int16_t(c.words[kCmdYc]));
      continue;
    }
    if (type == 2 || type == 4) continue;
    std::fprintf(stderr,
                 "cmd %05X type %X mode %04X colr %04X src %05X size %ux%u A %d,%d B %d,%d "
                 "C %d,%d D %d,%d\n",
                 c.address, type, unsigned(c.words[kCmdPmod]), unsigned(c.words[kCmdColr]),
                 unsigned(c.words[kCmdSrca]) * 8, SpriteWidth(c), SpriteHeight(c),
                 int16_t(c.words[kCmdXa]), int16_t(c.words[kCmdYa]), int16_t(c.words[kCmdXb]),
                 int16_t(c.words[kCmdYb]), int16_t(c.words[kCmdXc]), int16_t(c.words[kCmdYc]),
                 int16_t(c.words[kCmdXd]), int16_t(c.words[kCmdYd]));
  }
}

}  // namespace quorvalin::video
