// The command-list diagnostics switched by QUORVALIN_VDP1_DUMP and QUORVALIN_VDP1_INFO. They are
// read once per run, so this program sets them before anything runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/video/renderer.h"
#include "tests/video/video_memory.h"

namespace quorvalin::video {
namespace {

using test::Put16;
using test::VideoMemory;

const bool kEnvironment = [] {
  setenv("QUORVALIN_VDP1_DUMP", "0", 1);
  setenv("QUORVALIN_VDP1_INFO", "1", 1);
  return true;
}();

void Entry(VideoMemory& mem, uint32_t a, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) {
    Put16(mem.vdp1Vram, a, w);
    a += 2;
  }
}

TEST(Vdp1Diagnostics, FirstWalkIsListedAndEveryFiveHundredthSummarised) {
  ASSERT_TRUE(kEnvironment);
  VideoMemory mem;
  Renderer r(mem.View());
  r.SetMode(Renderer::Mode::Software, nullptr, nullptr);
  r.Reset(true);
  // CTRL, LINK, PMOD, COLR, SRCA, SIZE, XA, YA, XB, YB, XC, YC, XD, YD
  Entry(mem, 0x00, {0x0000, 0, 0x0080, 0x1234, 0x0010, 0x0210, 0xFFF8, 5});  // 16 x 16 sprite
  Entry(mem, 0x20, {0x0004, 0, 0, 0x8000, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4});    // polygon: not listed
  Entry(mem, 0x40, {0x000A, 0, 0, 0, 0, 0, 0xFFF0, 0x0010, 0, 0, 9, 9});     // local coordinates
  Entry(mem, 0x60, {0x0006, 0, 0, 0, 0, 0, 0x1FFF, 0, 300, 7});              // line, 13-bit x

  ::testing::internal::CaptureStderr();
  r.BeginDrawing();
  for (uint32_t a = 0; a < 0x80; a += 0x20) r.DrawCommand(a);
  r.EndDrawing();
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "cmd 00000 type 0 mode 0080 colr 1234 src 00080 size 16x16 A -8,5 B 0,0 C 0,0 D 0,0\n"
      "cmd 00040 type A: -16,16 9,9\n"
      "cmd 00060 type 6 mode 0000 colr 0000 src 00000 size 0x0 A 8191,0 B 300,7 C 0,0 D 0,0\n");

  ::testing::internal::CaptureStderr();
  for (int walk = 2; walk < 500; ++walk) {
    r.BeginDrawing();
    r.EndDrawing();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // The summary shows the drawing state the walk left: its local-coordinate command's.
  ::testing::internal::CaptureStderr();
  r.BeginDrawing();
  for (uint32_t a = 0; a < 0x80; a += 0x20) r.DrawCommand(a);
  r.EndDrawing();
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "vdp1: fb 512x256 8bit 0 rot 0 hdtv 0 DIE 0 DIL 0 swapmode 0 vbe 0 erase (0,0)-(0,0)=0000 "
      "sysclip 512,256 userclip 0,0-512,256 local -16,16 | 4 cmds, texels 256, max 16x16, "
      "coords x -8..300 y 0..7, vram writes while drawing 0, vdp2 320x224\n");
  EXPECT_EQ(r.drawCount, 500u);
}

}  // namespace
}  // namespace quorvalin::video
