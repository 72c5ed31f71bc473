// Writes the machine makes in the middle of the display period: VDP2 VRAM, colour RAM and a
// VDP2 register written between two lines show on exactly the lines drawn after them, whether
// the lines are drawn on the caller alone or with helper threads.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/machine/machine.h"
#include "tests/video/scene.h"

namespace quorvalin::video::test {
namespace {

constexpr uint32_t kVdp2Regs = 0x05F80000;
constexpr uint32_t kVram = 0x05E00000;
constexpr uint32_t kCram = 0x05F00000;

class MidFrame {
 public:
  explicit MidFrame(unsigned helpers) : owned_(std::make_unique<machine::Machine>()), m(*owned_) {
    m.now = 1000;
    m.Reset(true);
    m.renderer->SetMode(
        Renderer::Mode::Software,
        [this](unsigned* pixels, unsigned width, unsigned height) {
          shown.assign(pixels, pixels + size_t(width) * height);
          shownWidth = width;
        },
        nullptr);
    m.renderer->SetLineHelpers(helpers);
  }

  void Reg(unsigned offset, uint16_t value) { m.BusWrite16(kVdp2Regs + offset, value); }

  // Runs the raster until line `line - 1` is drawn and line `line` is not.
  void RunToBefore(unsigned line) {
    for (int i = 0; i < 4 * 2000; ++i) {
      m.now = m.vdp.nextPhaseTime;
      m.VdpPhase();
      if (m.vdp.currentLine == line - 1 && m.vdp.linePhase == 1) return;
    }
    FAIL() << "line " << line << " never came";
  }

  // Runs the raster to the end of the frame in progress.
  void RunToFrameEnd() {
    const uint64_t before = m.renderer->frames;
    for (int i = 0; i < 4 * 2000 && m.renderer->frames == before; ++i) {
      m.now = m.vdp.nextPhaseTime;
      m.VdpPhase();
    }
  }

  std::unique_ptr<machine::Machine> owned_;
  machine::Machine& m;
  std::vector<uint32_t> shown;
  unsigned shownWidth = 0;
};

TEST(MidFrameWrites, ShowOnTheLinesAfterThem) {
  const uint16_t red = Rgb(31, 0, 0), green = Rgb(0, 31, 0), blue = Rgb(0, 0, 31),
                 white = Rgb(31, 31, 31);
  struct Band {
    unsigned first, end;  // rows
    uint16_t colour;
  };
  const Band bands[] = {{0, 60, red}, {60, 120, green}, {120, 180, blue}, {180, 224, white}};

  for (unsigned helpers : {0u, 1u, 3u}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    MidFrame f(helpers);
    // NBG0: a 512 x 256 bitmap of 256 colours at 0; vertical zoom 0, so every line shows the
    // bitmap's row 0; dots of colour 1.
    for (unsigned b = 0; b < 4; ++b) {
      f.Reg(kCYCA0L + 4 * b, 0x0123);
      f.Reg(kCYCA0U + 4 * b, 0x4567);
    }
    f.Reg(kRAMCTL, 0x0300);
    f.Reg(kCHCTLA, 0x0012);
    f.Reg(kZMXIN0, 1);
    f.Reg(kPRINA, 0x0007);
    f.Reg(kBGON, 0x0001);
    for (unsigned x = 0; x < 320; x += 2) f.m.BusWrite16(kVram + x, 0x0101);
    f.m.BusWrite16(kCram + 2, red);
    f.m.BusWrite16(kCram + 4, green);
    f.m.BusWrite16(kCram + 6, blue);
    f.m.BusWrite16(kCram + 2 * 259, white);
    f.Reg(kTVMD, 0x8000);
    // One whole frame first, so that the display latch has seen the display on.
    f.RunToFrameEnd();
    f.RunToFrameEnd();
    ASSERT_EQ(f.shownWidth, 320u);

    f.RunToBefore(60);
    f.m.BusWrite16(kCram + 2, green);  // colour RAM
    f.RunToBefore(120);
    for (unsigned x = 0; x < 320; x += 2) f.m.BusWrite16(kVram + x, 0x0303);  // VRAM: dots of colour 3
    f.RunToBefore(180);
    f.Reg(kCRAOFA, 0x0001);  // a register: NBG0's colours from entry 256 on
    f.RunToFrameEnd();

    ASSERT_EQ(f.shown.size(), 320u * 224u);
    for (const Band& band : bands) {
      for (unsigned row = band.first; row < band.end; ++row) {
        ASSERT_EQ(f.shown[size_t(row) * 320], Word(band.colour)) << "row " << row;
        ASSERT_EQ(f.shown[size_t(row) * 320 + 319], Word(band.colour)) << "row " << row;
      }
    }
  }
}

}  // namespace
}  // namespace quorvalin::video::test
