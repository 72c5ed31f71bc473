// The renderer's GPU frame record: VDP1 commands as quads and events, and the frame's sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/video/scenes.h"

namespace quorvalin::video::test {
namespace {

// A scene in GPU mode whose frame records are copied out at the end of each frame.
struct GpuScene : Scene {
  // The sink captures this, so a GpuScene must stay where it was built and not be copied.
  GpuScene() {
    r.SetMode(Renderer::Mode::Gpu, nullptr, nullptr);
    r.SetFrameSink([this](const Frame& f) {
      frames.push_back(f);
      snapshots = f.snapshots.size();
    });
  }
  std::vector<Frame> frames;
  // Overwritten at each frame, so it holds the count of the latest one only.
  size_t snapshots = 0;
};

TEST(GpuRecord, CommandsBecomeQuads) {
  struct Case {
    const char* name;
    Cmd command;
    size_t quads;
    float x0, y0, x1, y1;  // bounds of the first quad's corners
  };
  // The expected far edges lie one past the last coordinate because the end pixel is covered too:
  // a corner at x=20 gives a bound of 21, and the polyline's first segment from (0, 0) to (9, 0)
  // spans 10 by 1.
  const Case cases[] = {
      {"a sprite of size 0 is one pixel", Cmd().Ctrl(0).A(10, 20), 1, 10, 20, 11, 21},
      {"a 16 x 8 sprite covers whole pixels", Cmd().Ctrl(0).Size(16, 8).A(4, 6), 1, 4, 6, 20, 14},
      {"a polygon left of the picture gives none",
       Cmd().Ctrl(4).A(-40, 10).B(-20, 10).C(-20, 30).D(-40, 30), 0, 0, 0, 0, 0},
      {"a polygon partly inside keeps its corners",
       Cmd().Ctrl(4).A(-40, 10).B(20, 10).C(20, 30).D(-40, 30), 1, -40, 10, 21, 31},
      {"a line of length 0 is a one-pixel square", Cmd().Ctrl(6).A(7, 9).B(7, 9), 1, 7, 9, 8, 10},
      {"a polyline is four segments", Cmd().Ctrl(5).A(0, 0).B(9, 0).C(9, 9).D(0, 9), 4, 0, 0, 10,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuScene s;
    s.Draw({c.command});
    s.Render();
    s.Render();
    ASSERT_FALSE(s.frames.empty());
    const Frame& f = s.frames.front();
    ASSERT_EQ(f.quads.size(), c.quads);
    if (c.quads == 0) continue;
    const Quad& q = f.quads[0];
    // The bounds grow from the first corner, so the check does not depend on the order of the
    // corners.
    float x0 = q.corners[0][0], x1 = x0, y0 = q.corners[0][1], y1 = y0;
    for (const auto& p : q.corners) {
      x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
      y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
    }
    EXPECT_FLOAT_EQ(x0, c.x0);
    EXPECT_FLOAT_EQ(y0, c.y0);
    EXPECT_FLOAT_EQ(x1, c.x1);
    EXPECT_FLOAT_EQ(y1, c.y1);
  }
}

TEST(GpuRecord, EventsInOrderWithASnapshotPerDraw) {
  GpuScene s;
  s.Render();
  // Drops what the first Render recorded, so that frames[0] below belongs to the two draws.
  s.frames.clear();
  s.Draw({});
  s.Draw({Cmd().Ctrl(0).A(1, 1)});
  s.Render();
  ASSERT_EQ(s.frames.size(), 1u);
  const Frame& f = s.frames[0];
  ASSERT_EQ(f.events.size(), 4u);
  EXPECT_EQ(f.events[0].type, Vdp1Event::kDraw);
  EXPECT_EQ(f.events[0].quadCount, 0u);
  EXPECT_EQ(f.events[1].type, Vdp1Event::kSwap);
  EXPECT_EQ(f.events[2].type, Vdp1Event::kDraw);
  EXPECT_EQ(f.events[2].quadCount, 1u);
  // Snapshots are counted from 0: the empty first draw has one as well, so the second draw refers
  // to number 1 and the total is 2.
  EXPECT_EQ(f.events[2].snapshot, 1u);
  EXPECT_EQ(s.snapshots, 2u);
  // The lists are emptied for the next frame; the snapshot buffers are kept for reuse.
  s.Render();
  ASSERT_EQ(s.frames.size(), 2u);
  EXPECT_TRUE(s.frames[1].events.empty());
  EXPECT_TRUE(s.frames[1].snapshots.empty());
  EXPECT_EQ(s.r.snapshotPool.size(), 2u);
}

TEST(GpuRecord, AFullWidthEraseCoversTheWidescreenColumns) {
  GpuScene s;
  s.r.extraColumns = 59;
  s.Vdp1Reg(0x08, 0);       // EWLR: from (0, 0)
  // The upper seven bits count units of 8 columns and the lower nine are the line: 0x50DF >> 9 is
  // 40, and 0x50DF & 0x1FF is 223. The registers must be written before the swap that latches
  // them.
  s.Vdp1Reg(0x0A, 0x50DF);  // EWRR: to column 40 x 8 = 320, line 223
  s.r.SwapFramebuffer();    // latches the erase values
  s.r.EraseFramebuffer(0);
  s.Render();
  s.Render();
  ASSERT_FALSE(s.frames.empty());
  const Frame& f = s.frames[0];
  ASSERT_EQ(f.quads.size(), 1u);
  EXPECT_EQ(f.quads[0].kind, 9);
  // The erase reaches the full 320 columns, so it is widened by 59 on both sides: 320 + 118 = 438.
  EXPECT_FLOAT_EQ(f.quads[0].corners[1][0], 320 + 2 * 59);
}

TEST(GpuRecord, SizesOfTheFrame) {
  {
    SCOPED_TRACE("a 704-wide interlaced picture");
    GpuScene s;
    s.Reg(kTVMD, 0x80C2);  // display on, LSMD 3, HRESO 2
    s.Render(704, 448);
    s.Render(704, 448);
    ASSERT_FALSE(s.frames.empty());
    // Both sprite sizes are half of the rendered picture: 704 / 2 and 448 / 2.
    EXPECT_EQ(s.frames[0].spriteWidth, 352u);
    EXPECT_EQ(s.frames[0].spriteHeight, 224u);
    EXPECT_TRUE(s.frames[0].pairedRows);
  }
  {
    SCOPED_TRACE("RBG0 shown: no blanked columns in widescreen");
    GpuScene s;
    s.r.extraColumns = 59;
    Floor(s);
    s.Render();
    s.Render();
    ASSERT_FALSE(s.frames.empty());
    // The layer is still widened to 320 + 118 = 438 columns, while the frame's own extraColumns is
    // 0.
    EXPECT_EQ(s.frames[0].layerWidth, 320u + 2 * 59);
    EXPECT_EQ(s.frames[0].extraColumns, 0u);
  }
  {
    SCOPED_TRACE("display off: rows without picture");
    GpuScene s;
    s.Reg(kTVMD, 0x0000);
    s.Render();
    s.Render();
    ASSERT_FALSE(s.frames.empty());
    // The top byte of the row's back screen word is what tells a row without picture; only row 0
    // is looked at.
    EXPECT_EQ(s.frames[0].backScreen[0] >> 24, 0u);
  }
}

}  // namespace
}  // namespace quorvalin::video::test
