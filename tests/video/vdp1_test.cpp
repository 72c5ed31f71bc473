// The VDP1 command list, the frame-buffer swap and the erase of the shown frame buffer.

#include <gtest/gtest.h>

#include <vector>

#include "game/video/renderer.h"
#include "tests/video/video_memory.h"

namespace quorvalin::video {
namespace {

using test::Get16;
using test::Put16;
using test::VideoMemory;

class Vdp1Test : public ::testing::Test {
 protected:
  explicit Vdp1Test(Renderer::Mode mode = Renderer::Mode::Software) : r(mem.View()) {
    r.SetMode(mode, nullptr, nullptr);
    r.Reset(true);
    for (unsigned a = 0; a < 512; a += 2) r.WriteVdp2Reg(a, 0);
    r.SetResolution(320, 224, false);
    r.SetField(true);
  }

  // Erase registers as the game writes them, latched by a swap (which also flips the buffers:
  // swap twice to keep buffer 1 shown).
  void EraseArea(uint16_t data, unsigned x1, unsigned y1, unsigned x3, unsigned y3) {
    r.WriteVdp1Reg(0x06, data);
    r.WriteVdp1Reg(0x08, uint16_t(((x1 / 8) << 9) | y1));
    r.WriteVdp1Reg(0x0A, uint16_t(((x3 / 8) << 9) | y3));
    r.SwapFramebuffer();
    r.SwapFramebuffer();
  }

  // Words of frame buffer `index` equal to `value`.
  unsigned Count(unsigned index, uint16_t value) const {
    unsigned n = 0;
    for (uint32_t a = 0; a < kFrameBufferSize; a += 2)
      n += Get16(mem.frameBuffer[index], a) == value;
    return n;
  }

  VideoMemory mem;
  Renderer r;
};

TEST_F(Vdp1Test, DrawCommandReadsTheEntryBigEndianAndWraps) {
  for (unsigned i = 0; i < 16; ++i)
    Put16(mem.vdp1Vram, (0x7FFF0 + 2 * i) & 0x7FFFF, uint16_t(0x1100 + i));
  r.BeginDrawing();
  EXPECT_TRUE(r.drawing);
  r.DrawCommand(0x7FFF0);
  ASSERT_EQ(r.commands.size(), 1u);
  const Command& c = r.commands[0];
  EXPECT_EQ(c.address, 0x7FFF0u);
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(c.words[i], 0x1100 + i) << i;
  // Words 8-15 came from the start of VDP1 memory.
  EXPECT_EQ(Get16(mem.vdp1Vram, 0), 0x1108);
  // An odd address reads whole words.
  r.DrawCommand(0x00021);
  EXPECT_EQ(r.commands[1].words[0], Get16(mem.vdp1Vram, 0x20));
}

TEST_F(Vdp1Test, WalksExchangeTheListsAndCount) {
  Put16(mem.vdp1Vram, 0x00, 0x0004);
  Put16(mem.vdp1Vram, 0x20, 0x0006);
  r.BeginDrawing();
  r.DrawCommand(0x00);
  r.DrawCommand(0x20);
  r.EndDrawing();
  EXPECT_FALSE(r.drawing);
  EXPECT_EQ(r.drawCount, 1u);
  ASSERT_EQ(r.previousCommands.size(), 2u);
  EXPECT_EQ(r.previousCommands[1].Type(), 6u);

  r.BeginDrawing();
  EXPECT_TRUE(r.commands.empty());
  r.DrawCommand(0x20);
  r.EndDrawing();
  EXPECT_EQ(r.drawCount, 2u);
  ASSERT_EQ(r.previousCommands.size(), 1u);
  EXPECT_EQ(r.commands.size(), 2u);  // the list before, until the next walk begins
}

TEST_F(Vdp1Test, SwapsFlipTheShownBufferAndLatchTheEraseValues) {
  EXPECT_EQ(r.displayBuffer, 1u);
  r.WriteVdp1Reg(0x06, 0x1234);
  r.WriteVdp1Reg(0x08, 0x0401);
  r.SwapFramebuffer();
  EXPECT_EQ(r.displayBuffer, 0u);
  EXPECT_EQ(r.vdp1.latchedEraseData, 0x1234);
  EXPECT_EQ(r.vdp1.latchedEraseX1, 16);
  EXPECT_EQ(r.vdp1.latchedEraseY1, 1);
  r.WriteVdp1Reg(0x06, 0x5678);  // waits for the next swap
  EXPECT_EQ(r.vdp1.latchedEraseData, 0x1234);
  r.SwapFramebuffer();
  EXPECT_EQ(r.displayBuffer, 1u);
  EXPECT_EQ(r.vdp1.latchedEraseData, 0x5678);
}

TEST_F(Vdp1Test, EraseFillsTheLatchedAreaOfTheShownBuffer) {
  EraseArea(0x8001, 16, 2, 40, 5);
  r.WriteVdp1Reg(0x06, 0x7777);  // not latched: not used
  r.EraseFramebuffer(0);
  // Lines 2..5 inclusive, columns 16..39: 4 x 24 words, in buffer 1 only.
  EXPECT_EQ(Count(1, 0x8001), 4u * 24u);
  EXPECT_EQ(Count(0, 0x8001), 0u);
  EXPECT_EQ(Get16(mem.frameBuffer[1], (2 * 512 + 16) * 2), 0x8001);
  EXPECT_EQ(Get16(mem.frameBuffer[1], (5 * 512 + 39) * 2), 0x8001);
  EXPECT_EQ(Get16(mem.frameBuffer[1], (5 * 512 + 40) * 2), 0x0000);
  EXPECT_EQ(Get16(mem.frameBuffer[1], (6 * 512 + 16) * 2), 0x0000);
  EXPECT_EQ(Get16(mem.frameBuffer[1], (1 * 512 + 16) * 2), 0x0000);
}

TEST_F(Vdp1Test, EraseIsLimitedToThePictureAndTheColumnLimit) {
  struct Case {
    uint16_t tvmd;
    unsigned height;
    unsigned columns;
    unsigned lines;
  };
  const Case cases[] = {
      {0x0000, 224, 400, 225},  // columns up to 400, lines 0..224
      {0x0001, 224, 428, 225},  // 352-dot mode: columns up to 428
      {0x00C0, 448, 400, 225},  // double-density interlace: one field's lines
  };
  for (const Case& c : cases) {
    mem.frameBuffer[1].assign(kFrameBufferSize, 0);
    r.WriteVdp2Reg(0x00, c.tvmd);
    r.SetResolution(320, c.height, false);
    EraseArea(0xFFFF, 0, 0, 504, 511);
    r.EraseFramebuffer(0);
    EXPECT_EQ(Count(1, 0xFFFF), c.columns * c.lines) << std::hex << c.tvmd;
  }
}

TEST_F(Vdp1Test, BudgetStopsTheEraseAfterOneWordMore) {
  EraseArea(0x00AA, 0, 0, 320, 223);
  r.EraseFramebuffer(1000);
  EXPECT_EQ(Count(1, 0x00AA), 1001u);
  // Over the lines: 320 words per line, so the last one lands on line 3.
  EXPECT_EQ(Get16(mem.frameBuffer[1], (3 * 512 + 40) * 2), 0x00AA);
  EXPECT_EQ(Get16(mem.frameBuffer[1], (3 * 512 + 41) * 2), 0x0000);
}

// Which words an erase writes, over buffer lines that run past the buffer's end and budgets
// that stop within a line: each line's words in order, at (line << shift) + column, wrapped.
TEST_F(Vdp1Test, EraseWritesEachLineOfTheAreaInOrderUpToTheBudget) {
  struct Case {
    uint16_t tvmr;
    unsigned width, height;
    bool exclusive;
    unsigned x1, y1, x3, y3;
    unsigned long budget;
  };
  const Case cases[] = {
      {0x0000, 320, 224, false, 16, 3, 104, 9, 0},
      {0x0000, 320, 224, false, 16, 3, 104, 9, 300},  // stops inside line 6
      {0x0000, 640, 480, true, 8, 250, 400, 300, 0},  // lines 256 on wrap to the start
      {0x0000, 640, 480, true, 8, 250, 400, 300, 9000},
      {0x0003, 640, 480, true, 0, 470, 392, 479, 0},  // 256 words a line: lines overlap
      {0x0003, 320, 224, false, 320, 0, 200, 20, 0},  // X3 below X1: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.tvmr << " " << c.y1 << "-" << c.y3 << " budget " << c.budget);
    mem.frameBuffer[1].assign(kFrameBufferSize, 0);
    r.WriteVdp1Reg(0x00, c.tvmr);
    r.SetResolution(c.width, c.height, c.exclusive);
    EraseArea(0x8421, c.x1, c.y1, c.x3, c.y3);
    r.EraseFramebuffer(c.budget);
    std::vector<uint8_t> expected(kFrameBufferSize, 0);
    const unsigned shift = r.vdp1.eraseShift;
    unsigned long left = c.budget ? c.budget + 1 : ~0ul;
    for (unsigned y = c.y1; y <= c.y3; ++y)
      for (unsigned x = c.x1; x < c.x3 && left != 0; ++x, --left)
        Put16(expected, (((y << shift) + x) * 2) & (kFrameBufferSize - 2), 0x8421);
    EXPECT_TRUE(mem.frameBuffer[1] == expected);
  }
}

TEST_F(Vdp1Test, EmptyAreaErasesNothing) {
  EraseArea(0x1111, 40, 0, 40, 100);  // X3 = X1
  r.EraseFramebuffer(0);
  EXPECT_EQ(Count(1, 0x1111), 0u);
}

TEST(Vdp1Off, EraseNeedsTheRendererOn) {
  VideoMemory mem;
  Renderer r(mem.View());
  r.Reset(true);
  r.WriteVdp1Reg(0x06, 0x2222);
  r.WriteVdp1Reg(0x0A, uint16_t((40 << 9) | 10));
  r.SwapFramebuffer();
  r.EraseFramebuffer(0);
  for (auto& fb : mem.frameBuffer) {
    for (uint8_t b : fb) ASSERT_EQ(b, 0);
  }
}

class Vdp1CompareTest : public Vdp1Test {
 protected:
  Vdp1CompareTest() : Vdp1Test(Renderer::Mode::Compare) {}
};

TEST_F(Vdp1CompareTest, EraseGoesToTheOwnBufferAndWalksCompareTheDrawnOne) {
  EraseArea(0x3333, 0, 0, 8, 0);
  r.EraseFramebuffer(0);
  EXPECT_EQ(Count(1, 0x3333), 0u);
  EXPECT_EQ(Get16(r.ownFrameBuffer[1], 0), 0x3333);

  // Buffer 0 is drawn: equal first, then three bytes apart.
  r.BeginDrawing();
  r.EndDrawing();
  EXPECT_EQ(r.framebufferFramesCompared, 1u);
  EXPECT_EQ(r.framebufferFramesDiffer, 0u);
  mem.frameBuffer[0][10] = 1;
  mem.frameBuffer[0][11] = 1;
  r.ownFrameBuffer[0][kFrameBufferSize - 1] = 9;
  r.BeginDrawing();
  r.EndDrawing();
  EXPECT_EQ(r.framebufferFramesCompared, 2u);
  EXPECT_EQ(r.framebufferFramesDiffer, 1u);
  EXPECT_EQ(r.framebufferBytesDiffer, 3u);
}

}  // namespace
}  // namespace quorvalin::video
