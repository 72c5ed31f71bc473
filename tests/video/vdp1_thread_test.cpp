// VDP1 walks drawn on the renderer's thread give what drawing in place gives, and everything
// after a walk (the bus, register and memory writes, a swap, a copy, a state) sees the walk
// finished and cannot change it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "game/machine/state.h"
#include "tests/video/scene.h"
#include "tests/video/scenes.h"

namespace quorvalin::video::test {
namespace {

// The drawing state a walk leaves.
struct Left {
  std::vector<uint8_t> frameBuffers[2];
  int16_t clip[6];
  int32_t local[2];
  uint64_t walkSteps;

  explicit Left(const Scene& s) {
    s.r.FinishDrawing();
    frameBuffers[0] = s.mem.frameBuffer[0];
    frameBuffers[1] = s.mem.frameBuffer[1];
    const Renderer& r = s.r;
    const int16_t c[6] = {r.systemClipX, r.systemClipY, r.userClipX1,
                          r.userClipY1,  r.userClipX2,  r.userClipY2};
    std::copy(c, c + 6, clip);
    local[0] = r.localX;
    local[1] = r.localY;
    walkSteps = r.walkSteps;
  }
  bool operator==(const Left& o) const {
    return frameBuffers[0] == o.frameBuffers[0] && frameBuffers[1] == o.frameBuffers[1] &&
           std::equal(clip, clip + 6, o.clip) && local[0] == o.local[0] && local[1] == o.local[1] &&
           walkSteps == o.walkSteps;
  }
};

// Every command type and drawing mode, with the state commands between them.
void EveryKind(Scene& s) {
  for (uint32_t i = 0; i < 0x400; ++i) s.Vdp1Vram8(0x20000 + i, uint8_t(i * 7 + (i >> 4)));
  for (unsigned i = 0; i < 16; ++i) s.Vdp1Vram16(0x30000 + 2 * i, Rgb(i * 2, 31 - i, 9));
  for (unsigned i = 0; i < 4; ++i) s.Vdp1Vram16(0x30100 + 2 * i, Rgb(6 + 8 * i, 20, 31 - 7 * i));
  s.Draw({
      Cmd().Ctrl(9).C(300, 200),
      Cmd().Ctrl(10).A(8, -4),
      Cmd().Ctrl(0).Pmod(0 << 3).Colr(0x120).Src(0x20000).Size(16, 16).A(3, 5),
      Cmd().Ctrl(0x10).Pmod(1 << 3 | 0x40).Colr(0x30000 / 8).Src(0x20000).Size(16, 16).A(30, 5),
      Cmd().Ctrl(0x20).Pmod(2 << 3 | 0x80).Colr(0x300).Src(0x20000).Size(24, 12).A(60, 7),
      Cmd().Ctrl(1).Pmod(3 << 3 | 0x1000).Colr(0x200).Src(0x20000).Size(32, 8).A(90, 9).C(100, 30),
      Cmd().Ctrl(1 | 0x500).Pmod(4 << 3).Src(0x20000).Size(16, 8).A(150, 40).B(40, 30),
      Cmd()
          .Ctrl(2)
          .Pmod(5 << 3 | 4)
          .Src(0x20000)
          .Size(8, 8)
          .Grda(0x30100)
          .A(10, 60)
          .B(70, 50)
          .C(80, 110)
          .D(0, 100),
      Cmd().Ctrl(8).A(20, 20).C(200, 150),
      Cmd().Ctrl(4).Pmod(0x400 | 3).Colr(Rgb(31, 10, 10)).A(0, 0).B(250, 10).C(240, 190).D(5, 180),
      Cmd()
          .Ctrl(4)
          .Pmod(0x600 | 0x100 | 2)
          .Colr(Rgb(10, 31, 10))
          .A(100, 90)
          .B(280, 95)
          .C(290, 210)
          .D(90, 200),
      Cmd().Ctrl(5).Pmod(1).Colr(Rgb(31, 31, 0)).A(5, 5).B(295, 8).C(290, 190).D(9, 185),
      Cmd().Ctrl(6).Pmod(4).Grda(0x30100).Colr(Rgb(16, 16, 16)).A(-30, 170).B(330, 20),
      Cmd().Ctrl(7).Pmod(0x8000).A(40, 40).B(140, 60).C(120, 160).D(30, 120),
      Cmd().Ctrl(11).A(50, 50).C(60, 60),
  });
}

TEST(Vdp1Thread, WalksDrawTheSameAsInPlace) {
  struct Case {
    const char* name;
    std::function<void(Scene&, unsigned)> walk;
    unsigned frames;
  };
  const Case cases[] = {
      {"sprite field", [](Scene& s, unsigned f) { SpriteField(s, f); }, 6},
      {"every kind", [](Scene& s, unsigned) { EveryKind(s); }, 3},
      {"every kind, 8-bit and double interlace",
       [](Scene& s, unsigned f) {
         s.Vdp1Reg(0x00, 1);
         s.Vdp1Reg(0x02, uint16_t(0x08 | (f & 1) << 2 | (f & 2) << 3));
         EveryKind(s);
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene here;
    Scene behind;
    behind.r.drawBehind = true;
    FourLayers(here);
    FourLayers(behind);
    for (unsigned f = 0; f < c.frames; ++f) {
      c.walk(here, f);
      c.walk(behind, f);
      const quorvalin::test::Picture a = here.Render();
      const quorvalin::test::Picture b = behind.Render();
      EXPECT_TRUE(a.pixels == b.pixels) << "frame " << f;
      EXPECT_TRUE(Left(here) == Left(behind)) << "frame " << f;
    }
  }
}

// An erase of the frame buffer being shown, done on the thread: the lines drawn next and the
// walk after see it finished, as when it is done in place.
TEST(Vdp1Thread, ErasesBehindGiveWhatErasingInPlaceGives) {
  struct Case {
    const char* name;
    unsigned long budget;  // 0: the whole area
  };
  const Case cases[] = {{"the whole area", 0}, {"stopped by the budget", 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene here;
    Scene behind;
    behind.r.drawBehind = true;
    for (Scene* s : {&here, &behind}) {
      FourLayers(*s);
      s->Vdp1Reg(0x06, Rgb(3, 20, 9));
      s->Vdp1Reg(0x08, uint16_t(2 << 9 | 10));    // from word 16, line 10
      s->Vdp1Reg(0x0A, uint16_t(30 << 9 | 150));  // to word 240, line 150
      SpriteField(*s, 1);  // shown, with the erase values latched
      const Left before(*s);
      s->r.EraseFramebuffer(c.budget);
      EXPECT_FALSE(Left(*s) == before);  // the erase reached the frame buffer
    }
    const quorvalin::test::Picture a = here.Render();
    const quorvalin::test::Picture b = behind.Render();
    EXPECT_TRUE(a.pixels == b.pixels);
    EXPECT_TRUE(Left(here) == Left(behind));
    EveryKind(here);
    EveryKind(behind);
    EXPECT_TRUE(here.Render().pixels == behind.Render().pixels);
    EXPECT_TRUE(Left(here) == Left(behind));
  }
}

// Writes right after a walk ends, before the thread can have drawn it: the walk draws what the
// memories and registers held when it ended.
TEST(Vdp1Thread, WritesAfterAWalkDoNotReachIt) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> after;
  };
  const Case cases[] = {
      {"textures, tables and commands overwritten",
       [](Scene& s) {
         for (uint32_t a = 0x10000; a < 0x40000; ++a) s.Vdp1Vram8(a, 0x5A);
       }},
      {"frame-buffer modes changed",
       [](Scene& s) {
         s.Vdp1Reg(0x00, 1);
         s.Vdp1Reg(0x02, 0x1C);
       }},
      {"nothing", [](Scene&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene here;
    Scene behind;
    behind.r.drawBehind = true;
    for (Scene* s : {&here, &behind}) {
      SpriteField(*s, 1);
      // The field swapped; one more walk, not swapped, then the writes.
      for (uint32_t i = 0; i < 0x400; ++i) s->Vdp1Vram8(0x20000 + i, uint8_t(i * 5));
      EveryKind(*s);
    }
    // EveryKind swaps: draw it again unshown so the writes follow a walk in progress.
    for (Scene* s : {&here, &behind}) {
      s->Draw({Cmd().Ctrl(9).C(319, 223), Cmd().Ctrl(10).A(0, 0),
               Cmd()
                   .Ctrl(2)
                   .Pmod(1 << 3 | 4)
                   .Colr(0x30000 / 8)
                   .Src(0x20000)
                   .Size(16, 16)
                   .Grda(0x30100)
                   .A(0, 0)
                   .B(319, 0)
                   .C(319, 223)
                   .D(0, 223)},
              false);
      c.after(*s);
    }
    EXPECT_TRUE(Left(here) == Left(behind));
  }
}

// A copy made right after a walk holds the finished walk, and draws on its own afterwards.
TEST(Vdp1Thread, CopiesHoldTheFinishedWalk) {
  Scene here;
  Scene behind;
  behind.r.drawBehind = true;
  SpriteField(here, 2);
  SpriteField(behind, 2);
  EveryKind(here);
  EveryKind(behind);
  Renderer copy = behind.r;
  EXPECT_FALSE(copy.vdp1Thread.Pending());
  EXPECT_EQ(copy.systemClipX, here.r.systemClipX);
  EXPECT_EQ(copy.userClipX1, here.r.userClipX1);
  EXPECT_EQ(copy.localX, here.r.localX);
  EXPECT_EQ(copy.walkSteps, here.r.walkSteps);
  Renderer moved = std::move(copy);
  EXPECT_EQ(moved.walkSteps, here.r.walkSteps);
  EXPECT_TRUE(Left(here) == Left(behind));
}

// --- through the machine ---

constexpr uint32_t kVdp1Vram = 0x05C00000;
constexpr uint32_t kFrame = 0x05C80000;
constexpr uint32_t kVdp1Regs = 0x05D00000;

// A machine in software mode, a command list of `layers` full-screen polygons through the
// bus, the last one of colour `top`; PTMR 1 draws it at once.
std::unique_ptr<machine::Machine> DrawnMachine(bool behind, unsigned layers, uint16_t top) {
  auto m = std::make_unique<machine::Machine>();
  m->Reset(true);
  m->renderer->SetMode(Renderer::Mode::Software, nullptr, nullptr);
  m->renderer->drawBehind = behind;
  m->renderer->SetResolution(320, 224, false);
  uint32_t a = 0;
  auto put = [&](const Cmd& c) {
    for (unsigned i = 0; i < 16; ++i) m->BusWrite16(kVdp1Vram + a + 2 * i, c.w[i]);
    a += 32;
  };
  put(Cmd().Ctrl(9).C(319, 223));
  for (unsigned i = 0; i < layers; ++i) {
    const uint16_t colour = i + 1 == layers ? top : Rgb(i & 31, 7, 9);
    put(Cmd().Ctrl(4).Colr(colour).A(0, 0).B(319, 0).C(319, 223).D(0, 223));
  }
  put(Cmd().Ctrl(0x8000));
  m->BusWrite16(kVdp1Regs + 0x04, 1);
  return m;
}

TEST(Vdp1ThreadMachine, TheBusSeesTheFinishedWalk) {
  const uint16_t top = Rgb(3, 29, 17);
  const uint32_t last = kFrame + (223 * 512 + 319) * 2;  // the last pixel drawn
  struct Case {
    const char* name;
    std::function<uint32_t(machine::Machine&)> access;
    uint32_t expected;
  };
  const Case cases[] = {
      {"8-bit read", [&](machine::Machine& m) { return uint32_t(m.BusRead8(last + 1)); },
       uint32_t(top & 0xFF)},
      {"16-bit read", [&](machine::Machine& m) { return uint32_t(m.BusRead16(last)); }, top},
      {"32-bit read", [&](machine::Machine& m) { return m.BusRead32(last - 2); },
       uint32_t(top) << 16 | top},
      // A write lands after the walk: the walk does not paint over it.
      {"16-bit write",
       [&](machine::Machine& m) {
         m.BusWrite16(last, 0x1234);
         return uint32_t(m.BusRead16(last));
       },
       0x1234},
      {"8-bit write",
       [&](machine::Machine& m) {
         m.BusWrite8(last, 0x56);
         return uint32_t(m.BusRead16(last));
       },
       uint32_t(0x5600 | (top & 0xFF))},
      {"a state saved",
       [&](machine::Machine& m) {
         std::vector<uint8_t> bytes;
         Archive save;
         save.buffer = &bytes;
         save.saving = true;
         m.Serialize(save);
         machine::Machine other;
         Archive load;
         load.buffer = &bytes;
         load.saving = false;
         other.Serialize(load);
         const unsigned drawn = (other.renderer->displayBuffer ^ 1) & 1;
         const uint32_t at = (223 * 512 + 319) * 2;
         return uint32_t(other.frameBuffer[drawn][at] << 8 | other.frameBuffer[drawn][at + 1]);
       },
       top},
  };
  for (const Case& c : cases) {
    for (bool behind : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (behind ? ", on the thread" : ", in place"));
      std::unique_ptr<machine::Machine> m = DrawnMachine(behind, 40, top);
      EXPECT_EQ(c.access(*m), c.expected);
    }
  }
}

// The walk thread's copy of VDP1 memory is brought up to date by the pages written since the
// last walk: a walk after each way of changing a texture draws what drawing in place draws.
TEST(Vdp1ThreadMachine, WalksSeeEveryChangeSinceTheLastWalk) {
  constexpr uint32_t kTexture = 0x20000;
  auto texture = [](machine::Machine& m, uint16_t seed) {
    for (uint32_t i = 0; i < 16 * 16; ++i)
      m.BusWrite16(kVdp1Vram + kTexture + 2 * i, uint16_t(0x8000 | ((i * seed) & 0x7FFF)));
  };
  struct Case {
    const char* name;
    // Changes the texture of a walk drawn already; may use the state `saved` before it.
    std::function<void(machine::Machine&, const std::vector<uint8_t>& saved)> change;
  };
  const Case cases[] = {
      {"16-bit writes", [&](machine::Machine& m, const std::vector<uint8_t>&) { texture(m, 7); }},
      {"8-bit writes, one texel in another page",
       [&](machine::Machine& m, const std::vector<uint8_t>&) {
         m.BusWrite8(kVdp1Vram + kTexture + 2 * 200, 0x95);
         m.BusWrite8(kVdp1Vram + kTexture + 2 * 200 + 1, 0x5A);
       }},
      {"32-bit writes",
       [&](machine::Machine& m, const std::vector<uint8_t>&) {
         for (uint32_t i = 0; i < 16 * 16; i += 2)
           m.BusWrite32(kVdp1Vram + kTexture + 2 * i, 0xFC00FC1Fu ^ i);
       }},
      {"a state loaded",
       [&](machine::Machine& m, const std::vector<uint8_t>& saved) {
         std::vector<uint8_t> bytes = saved;
         Archive load;
         load.buffer = &bytes;
         load.saving = false;
         m.Serialize(load);
         ASSERT_TRUE(load.ok);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frameBuffers[2];
    for (bool behind : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (behind ? ", on the thread" : ", in place"));
      machine::Machine m;
      m.Reset(true);
      m.renderer->SetMode(Renderer::Mode::Software, nullptr, nullptr);
      m.renderer->drawBehind = behind;
      m.renderer->SetResolution(320, 224, false);
      const Cmd list[] = {Cmd().Ctrl(9).C(319, 223),
                          Cmd().Ctrl(0).Pmod(5 << 3).Src(kTexture).Size(16, 16).A(10, 10),
                          Cmd().Ctrl(0x8000)};
      for (unsigned k = 0; k < 3; ++k)
        for (unsigned i = 0; i < 16; ++i)
          m.BusWrite16(kVdp1Vram + 32 * k + 2 * i, list[k].w[i]);
      texture(m, 3);
      std::vector<uint8_t> saved;
      Archive save;
      save.buffer = &saved;
      save.saving = true;
      m.Serialize(save);
      texture(m, 5);
      m.BusWrite16(kVdp1Regs + 0x04, 1);  // the walk with the texture of seed 5
      c.change(m, saved);
      m.BusWrite16(kVdp1Regs + 0x04, 1);  // and after the change
      m.renderer->FinishDrawing();
      const unsigned drawn = (m.renderer->displayBuffer ^ 1) & 1;
      if (!behind) {
        frameBuffers[drawn] = m.frameBuffer[drawn];
        continue;
      }
      EXPECT_TRUE(m.frameBuffer[drawn] == frameBuffers[drawn]);
    }
  }
}

}  // namespace
}  // namespace quorvalin::video::test
