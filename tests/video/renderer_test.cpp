// The renderer's modes and sinks, register writes, the display latch, the picture size, the
// widescreen split, reset, the statistics report and the 'VIDE' state section.

#include "game/video/renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/machine/state.h"
#include "tests/video/video_memory.h"

namespace quorvalin::video {
namespace {

using test::VideoMemory;

// Offsets count bytes into the VDP2 register file, while `registers` holds 16-bit words, so a
// check there indexes by offset / 2. `kDisplayOn` and `kBorderColour` are bits of the value
// written at `kTvmd`.
constexpr unsigned kTvmd = 0x00;
constexpr unsigned kRamctl = 0x0E;
constexpr unsigned kRprctl = 0xB2;
constexpr uint16_t kDisplayOn = 0x8000;
constexpr uint16_t kBorderColour = 0x0100;

// `pixels` keeps only the address, to show which buffer was handed over; `copy` keeps the
// contents, because later drawing changes that buffer.
struct Sunk {
  int calls = 0;
  const unsigned* pixels = nullptr;
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned> copy;
};

class RendererTest : public ::testing::Test {
 protected:
  RendererTest() : r(mem.View()) {}

  // Switches on with a sink that records what it was handed; then resets as the machine does.
  void TurnOn(Renderer::Mode mode = Renderer::Mode::Software) {
    // The sink captures the fixture, so a copied renderer still reports into the same `sunk`.
    r.SetMode(
        mode,
        [this](unsigned* pixels, unsigned w, unsigned h) {
          ++sunk.calls;
          sunk.pixels = pixels;
          sunk.width = w;
          sunk.height = h;
          sunk.copy.assign(pixels, pixels + size_t(w) * h);
        },
        nullptr);
    MachineReset();
  }

  // Leaves a known start: cleared picture, every register zero, 320 x 224, field 1. Tests that
  // need the other field or a shown display must set them afterwards.
  void MachineReset() {
    r.Reset(true);
    // 256 word writes through the normal path, so each one also runs the decoding.
    for (unsigned a = 0; a < 512; a += 2) r.WriteVdp2Reg(a, 0);
    r.SetResolution(320, 224, false);
    r.SetField(true);
  }

  // Relies on a new `Archive` being set to save; only `Load` changes the direction.
  std::vector<unsigned char> Save(Renderer& from) {
    std::vector<unsigned char> bytes;
    Archive a;
    a.buffer = &bytes;
    from.Serialize(a);
    EXPECT_TRUE(a.ok);
    return bytes;
  }

  // Takes the bytes by value, so a test can load the same section again. The result is returned,
  // not expected, because some tests want a refusal.
  bool Load(Renderer& into, std::vector<unsigned char> bytes) {
    Archive a;
    a.buffer = &bytes;
    a.saving = false;
    into.Serialize(a);
    return a.ok;
  }

  // Must stay declared before `r`: members are built in declaration order, and `r` is constructed
  // from this memory's view.
  VideoMemory mem;
  Renderer r;
  Sunk sunk;
};

TEST_F(RendererTest, ModeOffIgnoresLinesAndFramesAndOnlyStoresTheSize) {
  // Set directly, since `SetMode` would switch the renderer on. With a sink in place, a count of 0
  // shows that `EndFrame` held back and not merely that nobody listened.
  r.pictureSink = [this](unsigned*, unsigned, unsigned) { ++sunk.calls; };
  MachineReset();
  r.SetResolution(704, 480, true);
  for (unsigned line = 0; line < 224; ++line) r.RenderLine(line);
  r.EndFrame();
  EXPECT_EQ(sunk.calls, 0);
  EXPECT_EQ(r.frames, 0u);
  EXPECT_TRUE(r.picture.empty());
  EXPECT_EQ(r.width, 704u);
  EXPECT_EQ(r.height, 480u);
  EXPECT_TRUE(r.exclusive);
}

TEST_F(RendererTest, SetModeSizesAndClearsThePicture) {
  TurnOn();
  EXPECT_TRUE(r.on);
  EXPECT_FALSE(r.compare);
  EXPECT_FALSE(r.gpu);
  // The buffer has the full 704 x 512 pixels although the reset chose 320 x 224; smaller pictures
  // use its beginning.
  ASSERT_EQ(r.picture.size(), 704u * 512u);
  for (unsigned p : r.picture) ASSERT_EQ(p, 0xFF000000u);
}

TEST_F(RendererTest, EndFrameHandsTheOpaquePictureToTheSink) {
  // The lines come out opaque both where nothing alters the colour and after a colour offset.
  struct Case {
    const char* name;
    uint16_t clofen;  // colour offset enable: bit 5 the back screen
    int red;          // offset A's red
  };
  const Case cases[] = {{"plain", 0, 0}, {"colour offset", 1u << 5, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the record is emptied to make `calls` count this case
    // alone.
    sunk = Sunk{};
    TurnOn();
    // The word is stored high byte first: 0x00, 0x10 reads as 0x0010, whose low five bits are the
    // red.
    mem.vdp2Vram[0] = 0x00;  // back screen: one colour at address 0, red 16 of 31
    mem.vdp2Vram[1] = 0x10;
    r.WriteVdp2Reg(0x110, c.clofen);
    // Offset A applies because the select register at 0x112 is still zero from the reset.
    r.WriteVdp2Reg(0x114, uint16_t(c.red));
    r.WriteVdp2Reg(kTvmd, kDisplayOn);
    // Writing the display bit is not enough; without this call the latched display stays off.
    r.LatchDisplayMode();
    // Index 71680 is the first pixel after 320 x 224 but still inside the 704 x 512 buffer, so it
    // catches a fill that runs over the whole buffer.
    r.picture[320 * 224] = 0x00000001;  // beyond the picture: left alone
    // The check below uses the difference, so it does not depend on what the previous case left in
    // the counter.
    const uint64_t frames = r.frames;
    r.BeginFrame();
    for (unsigned line = 0; line < 224; ++line) r.RenderLine(line);
    r.EndFrame();
    ASSERT_EQ(sunk.calls, 1);
    EXPECT_EQ(sunk.pixels, r.picture.data());
    EXPECT_EQ(sunk.width, 320u);
    EXPECT_EQ(sunk.height, 224u);
    ASSERT_EQ(sunk.copy.size(), 320u * 224u);
    size_t notOpaque = 0;
    for (unsigned p : sunk.copy) notOpaque += (p >> 24) != 0xFF;
    EXPECT_EQ(notOpaque, 0u);
    const uint32_t back = r.backColor & 0xFFFFFF;
    // Red is the low byte of a pixel. The addition is done on that byte alone and is only right
    // while the sum stays below 256; a larger one would carry into green.
    const uint32_t expected = (back & 0xFFFF00) | ((back & 0xFF) + uint32_t(c.red));
    EXPECT_EQ(sunk.copy.front(), 0xFF000000u | expected);
    EXPECT_EQ(sunk.copy.back(), 0xFF000000u | expected);
    EXPECT_EQ(r.picture[320 * 224], 0x00000001u);
    EXPECT_EQ(r.frames, frames + 1);
  }
}

TEST_F(RendererTest, GpuModeHandsNoPictureToThePictureSink) {
  TurnOn(Renderer::Mode::Gpu);
  // `TurnOn` installs the sink in this mode too, so it is `EndFrame` that passes it over; the
  // frame is still counted.
  r.EndFrame();
  EXPECT_EQ(sunk.calls, 0);
  EXPECT_EQ(r.frames, 1u);
}

TEST_F(RendererTest, SmallerResolutionKeepsTheBufferAndFillsOnlyItsSize) {
  TurnOn();
  r.SetResolution(704, 480, false);
  // A marker value, so that pixels the next size change does not fill can be recognised.
  r.picture.assign(r.picture.size(), 0x11111111);
  // The alpha byte is 0 here; the fill has to add the 0xFF expected below.
  r.backColor = 0x00405060;
  r.WriteVdp2Reg(kTvmd, kBorderColour);
  // With the border bit set the new area takes `backColor`; with it clear, as further down, black.
  // Rows are packed at the new width, so the fill covers indices 0 to 352 * 240 - 1 = 84479 and
  // leaves 84480 alone.
  r.SetResolution(352, 240, false);
  EXPECT_EQ(r.picture.size(), 704u * 512u);
  EXPECT_EQ(r.picture[0], 0xFF405060u);
  EXPECT_EQ(r.picture[352 * 240 - 1], 0xFF405060u);
  EXPECT_EQ(r.picture[352 * 240], 0x11111111u);
  r.WriteVdp2Reg(kTvmd, 0);
  r.SetResolution(320, 224, false);
  EXPECT_EQ(r.picture[0], 0xFF000000u);
  r.EndFrame();
  EXPECT_EQ(sunk.width, 320u);
  EXPECT_EQ(sunk.height, 224u);
  EXPECT_EQ(sunk.copy.size(), 320u * 224u);
}

// The latch is one-sided: clearing the display bit lowers `latchedDisplayOn` in the write itself,
// while setting it has no effect there until `LatchDisplayMode`. The border bit waits in both
// directions.
TEST_F(RendererTest, DisplayOffShowsAtOnceDisplayOnWaitsForTheLatch) {
  TurnOn();
  r.WriteVdp2Reg(kTvmd, kDisplayOn | kBorderColour);
  EXPECT_EQ(r.vdp2.latchedDisplayOn, 0);
  r.LatchDisplayMode();
  EXPECT_EQ(r.vdp2.latchedDisplayOn, 1);
  EXPECT_EQ(r.vdp2.latchedBorderColorMode, 1);

  r.WriteVdp2Reg(kTvmd, 0);
  EXPECT_EQ(r.vdp2.latchedDisplayOn, 0);
  EXPECT_EQ(r.vdp2.latchedBorderColorMode, 1);  // waits for the latch

  r.WriteVdp2Reg(kTvmd, kDisplayOn);
  EXPECT_EQ(r.vdp2.latchedDisplayOn, 0);
  // The display bit is already set in the register file at this point, so a write that refreshed
  // the latch from the decoded registers would raise it too early.
  r.WriteVdp2Reg(0x20, 0x0001);  // another register: the latch stays
  EXPECT_EQ(r.vdp2.latchedDisplayOn, 0);
  r.LatchDisplayMode();
  EXPECT_EQ(r.vdp2.latchedDisplayOn, 1);
  EXPECT_EQ(r.vdp2.latchedBorderColorMode, 0);
}

TEST_F(RendererTest, RegisterWritesStoreAndDecode) {
  TurnOn();
  // 0x20E wraps to 0x0E, word 7. Bits 12 and 13 of 0x2000 give colour RAM mode 2.
  r.WriteVdp2Reg(0x200 + kRamctl, 0x2000);  // offsets wrap at 512 bytes
  EXPECT_EQ(r.registers[kRamctl / 2], 0x2000);
  EXPECT_EQ(r.colorRamMode(), 2);
  r.WriteVdp1Reg(0x00, 0x0003);
  EXPECT_EQ(r.vdp1.height, 512u);
}

TEST_F(RendererTest, RprctlSetsRereadFlagsThatLaterWritesKeep) {
  TurnOn();
  // The low byte belongs to parameter A, the high byte to B; in each, bit 0 is X, bit 1 Y and bit
  // 2 KAST. 0x0501 therefore asks for X on A, and X and KAST on B.
  r.WriteVdp2Reg(kRprctl, 0x0501);
  EXPECT_EQ(r.vdp2.rotation[0].rereadX, 1);
  EXPECT_EQ(r.vdp2.rotation[0].rereadY, 0);
  EXPECT_EQ(r.vdp2.rotation[0].rereadKast, 0);
  EXPECT_EQ(r.vdp2.rotation[1].rereadX, 1);
  EXPECT_EQ(r.vdp2.rotation[1].rereadY, 0);
  EXPECT_EQ(r.vdp2.rotation[1].rereadKast, 1);
  r.WriteVdp2Reg(kTvmd, kDisplayOn);
  EXPECT_EQ(r.vdp2.rotation[1].rereadKast, 1);
  // A new write to this register replaces the flags and does not add to them: 0x0002 sets Y on A
  // and drops A's X and B's KAST.
  r.WriteVdp2Reg(kRprctl, 0x0002);
  EXPECT_EQ(r.vdp2.rotation[0].rereadX, 0);
  EXPECT_EQ(r.vdp2.rotation[0].rereadY, 1);
  EXPECT_EQ(r.vdp2.rotation[1].rereadKast, 0);
}

TEST_F(RendererTest, ResetKeepsTheFieldAndRestoresTheDrawingState) {
  TurnOn();
  // The reset in `TurnOn` left the field at 1, so 0 is the value that shows whether the next reset
  // keeps it.
  r.SetField(false);
  r.WriteVdp2Reg(kTvmd, kDisplayOn);
  r.LatchDisplayMode();
  r.WriteVdp2Reg(kRprctl, 0x0707);
  r.WriteVdp1Reg(0x00, 0x0003);
  r.SwapFramebuffer();
  // One finished drawing, then one left open, so the reset has to deal with both the previous and
  // the current command list.
  r.BeginDrawing();
  r.DrawCommand(0);
  r.EndDrawing();
  r.BeginDrawing();
  r.DrawCommand(0);
  r.systemClipX = 10;
  r.localY = -4;
  r.picture[5] = 0x12345678;

  r.Reset(true);
  EXPECT_EQ(r.vdp2.field, 0);
  EXPECT_EQ(r.vdp2.latchedDisplayOn, 0);
  EXPECT_EQ(r.vdp2.rotation[0].rereadX, 0);
  EXPECT_EQ(r.registers[0], 0);
  // The sprite layer counts as shown even with all registers zero, so 1 here needs a decode after
  // the clearing; zeroed fields alone would give 0.
  EXPECT_EQ(r.vdp2.shown[kLayerSprite], 1);  // decoded again
  EXPECT_EQ(r.vdp1.width, 512u);
  EXPECT_EQ(r.vdp1.height, 256u);
  EXPECT_EQ(r.vdp1.eraseShift, 9u);
  EXPECT_EQ(r.displayBuffer, 1u);
  EXPECT_TRUE(r.commands.empty());
  EXPECT_TRUE(r.previousCommands.empty());
  EXPECT_EQ(r.systemClipX, 512);
  EXPECT_EQ(r.systemClipY, 256);
  EXPECT_EQ(r.userClipX2, 512);
  EXPECT_EQ(r.userClipY2, 256);
  EXPECT_EQ(r.localY, 0);
  EXPECT_EQ(r.picture[5], 0xFF000000u);
  EXPECT_TRUE(r.on);  // the mode stays

  r.picture[5] = 0x12345678;
  // The argument decides whether the picture is cleared; false leaves the pixels as they are.
  r.Reset(false);
  EXPECT_EQ(r.picture[5], 0x12345678u);
}

class SplitLineTest : public RendererTest {
 protected:
  // A GPU renderer with `extra` columns per side; a row of w + 2e pixels numbered from 1.
  std::vector<unsigned> Row(unsigned width, unsigned extra) {
    TurnOn(Renderer::Mode::Gpu);
    r.SetResolution(width, 224, false);
    r.extraColumns = extra;
    // The margin comes from `WideColumns()`, not from `extra`: above a width of 352 it is doubled,
    // so 704 with 4 extra gives 704 + 2 * 8 = 720.
    std::vector<unsigned> row(width + 2 * r.WideColumns());
    // Numbering from 1 keeps 0 free to mean a cleared pixel, and each value tells where a moved
    // pixel came from.
    for (unsigned i = 0; i < row.size(); ++i) row[i] = i + 1;
    return row;
  }
};

TEST_F(SplitLineTest, WithoutARuleNothingChanges) {
  std::vector<unsigned> row = Row(320, 8);
  const std::vector<unsigned> before = row;
  r.SplitLine(0, 10, row.data());
  EXPECT_EQ(row, before);
}

TEST_F(SplitLineTest, FullRuleKeepsThePictureAndClearsBothSides) {
  std::vector<unsigned> row = Row(320, 8);
  // A rule holds the layer, the range of lines, then the left and right edge in picture columns.
  // With edges 0 and 320 nothing lies outside them, so no pixels move and both margins become
  // gaps.
  r.wideSplits = {{0, 0, 512, 0, 320}};
  r.SplitLine(0, 100, row.data());
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(row[i], 0u) << i;
  for (unsigned i = 8; i < 328; ++i) EXPECT_EQ(row[i], i + 1) << i;
  for (unsigned i = 328; i < 336; ++i) EXPECT_EQ(row[i], 0u) << i;
}

TEST_F(SplitLineTest, EdgesMoveOutwardAndOnlyTheFirstMatchingRuleApplies) {
  std::vector<unsigned> row = Row(704, 4);  // above 352: e = 8
  ASSERT_EQ(row.size(), 720u);
  // With a margin of e = 8, picture column c sits at row index c + 8. Columns 0-9 move from 8-17
  // to 0-9, and columns 600-703 from 608-711 to 616-719; the places they leave become the gaps.
  r.wideSplits = {
      {1, 0, 512, 100, 100},  // another layer
      {0, 20, 30, 100, 100},  // other rows
      {0, 0, 512, 10, 600},
      {0, 0, 512, 0, 704},  // would match too
  };
  r.SplitLine(0, 5, row.data());
  for (unsigned j = 0; j < 10; ++j) EXPECT_EQ(row[j], 8 + j + 1) << j;     // left part at the edge
  for (unsigned j = 10; j < 18; ++j) EXPECT_EQ(row[j], 0u) << j;           // gap after it
  for (unsigned j = 18; j < 608; ++j) EXPECT_EQ(row[j], j + 1) << j;       // middle untouched
  for (unsigned j = 608; j < 616; ++j) EXPECT_EQ(row[j], 0u) << j;         // gap before the right
  for (unsigned k = 616; k < 720; ++k) EXPECT_EQ(row[k], k - 8 + 1) << k;  // right part at the edge
}

TEST_F(SplitLineTest, SoftwareRowsAreNotWidened) {
  TurnOn();
  r.extraColumns = 8;
  r.wideSplits = {{0, 0, 512, 0, 320}};
  // There are no margins here: 320 entries, where the GPU row would have 336. A split done on this
  // row would write past its end.
  std::vector<unsigned> row(320, 7);
  r.SplitLine(0, 0, row.data());
  EXPECT_EQ(row, std::vector<unsigned>(320, 7));
}

// Hands out the same stored pixels every frame; they must cover the whole current picture, as the
// bare pointer carries no size.
class StillReference : public Reference {
 public:
  const uint32_t* Picture() const override { return pixels.data(); }
  std::vector<uint32_t> pixels;
};

TEST_F(RendererTest, CompareModeCountsFramesThatDifferInColour) {
  StillReference reference;
  reference.pixels.assign(320 * 224, 0);
  r.SetMode(Renderer::Mode::Compare, nullptr, &reference);
  MachineReset();
  std::fill_n(r.picture.begin(), 320 * 224, 0x00000000u);
  r.EndFrame();  // alpha does not count
  EXPECT_EQ(r.framesDiffer, 0u);
  // Index 321 is 1 * 320 + 1, hence x=1 y=1 in the message. Two differing pixels make one
  // differing frame.
  reference.pixels[321] = 0x00000100;
  reference.pixels[322] = 0x00000100;
  ::testing::internal::CaptureStderr();
  r.EndFrame();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.framesDiffer, 1u);
  EXPECT_EQ(r.pixelsDiffer, 2u);
  // It is frame 2 because the matching `EndFrame` above was counted as well.
  EXPECT_NE(err.find("video: frame 2 differs in 2 pixels (320x224), first at x=1 y=1: 000000, "
                     "reference 000100; display 0"),
            std::string::npos)
      << err;
}

TEST_F(RendererTest, ReportIsQuietWhenOffAndShortWhenNothingWasLeftUndone) {
  ::testing::internal::CaptureStderr();
  r.Report();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  TurnOn();
  r.EndFrame();
  r.BeginDrawing();
  r.EndDrawing();
  ::testing::internal::CaptureStderr();
  r.Report();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "video: 1 frames, the VDP1 drew 1 times\n");

  // Only counters above zero get a line, and the order is fixed: layers first, composition last.
  r.layerStats[kLayerSprite].linesUnsupported = 3;
  r.layerStats[kLayerNbg2].linesUnsupported = 4;
  r.linesWithoutColorCalc = 5;
  ::testing::internal::CaptureStderr();
  r.Report();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "video: 1 frames, the VDP1 drew 1 times\n"
            "video: sprites (framebuffer rotation): 3 lines drawn without something they ask for\n"
            "video: NBG2: 4 lines drawn without something they ask for\n"
            "video: composition (colour calculation): 5 lines drawn without something they ask "
            "for\n");
}

TEST_F(RendererTest, GpuReportNamesTheCommandsItCouldNotDraw) {
  TurnOn(Renderer::Mode::Gpu);
  r.layerStats[kLayerNbg0].linesUnsupported = 1;  // a software count: not shown
  r.gpuUnsupportedCommands = 6;
  ::testing::internal::CaptureStderr();
  r.Report();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "video: 0 frames, the VDP1 drew 0 times\n"
            "video: 6 VDP1 commands in a drawing mode not done on the GPU (shadow, half "
            "transparency, MSB on)\n");
}

TEST_F(RendererTest, CompareSpritesSortsEachPixel) {
  TurnOn(Renderer::Mode::Gpu);
  // Shown buffer 1, pitch 512 words.
  const uint16_t shown[6] = {0x0000, 0x8421, 0x8421, 0x8000 | 3, 0x0000, 0x1234};
  // Column by column against `shown`: both empty, equal, missing on the GPU, both with the MSB and
  // red 3 against 5 (close), only on the GPU, and different words without the MSB.
  const uint16_t gpu[6] = {0x0000, 0x8421, 0x0000, 0x8000 | 5, 0x7FFF, 0x1235};
  // Byte 1024 is the start of row 1. Row 0 stays empty on both sides, which checks that the two
  // different pitches are applied: 512 words here, 6 in the read-back.
  for (unsigned x = 0; x < 6; ++x) test::Put16(mem.frameBuffer[1], 512 * 2 + x * 2, shown[x]);
  std::vector<unsigned short> readBack(2 * 6, 0);
  for (unsigned x = 0; x < 6; ++x) readBack[6 + x] = gpu[x];
  r.CompareSprites(readBack.data(), 6, 2);
  // Columns 1 to 5; a pixel empty on both sides is not counted. The five results below add up to
  // this number.
  EXPECT_EQ(r.spritePixelsEither, 5u);
  EXPECT_EQ(r.spritePixelsSame, 1u);
  EXPECT_EQ(r.spritePixelsOnlyReference, 1u);
  EXPECT_EQ(r.spritePixelsClose, 1u);
  EXPECT_EQ(r.spritePixelsOnlyHere, 1u);
  EXPECT_EQ(r.spritePixelsDifferent, 1u);  // no MSB: not close
}

class StateTest : public RendererTest {
 protected:
  // A renderer with something in every saved item.
  void Fill() {
    // The values differ from the reset state, so an item the section forgets shows up after a
    // load. The swap, for example, takes the displayed buffer from 1 to 0.
    TurnOn();
    r.WriteVdp2Reg(kTvmd, kDisplayOn | 0x0013);
    r.WriteVdp2Reg(0x20, 0x0013);
    r.LatchDisplayMode();
    r.SetField(false);
    r.WriteVdp1Reg(0x00, 0x0001);
    r.WriteVdp1Reg(0x08, 0x0401);
    r.SwapFramebuffer();
    r.systemClipX = 319;
    r.userClipY2 = 200;
    r.localX = -7;
    r.SetResolution(352, 240, false);
    r.backColor = 0x00102030;
  }
};

// 2009 bytes, packed without padding. The registers start at 4, the decoded VDP2 image at 560, the
// display-buffer index at 1904 and the width at 1908. The tests below patch bytes at these
// offsets, so a change to the saved items must be carried into all of them.
constexpr size_t kSectionSize = 4 + 512 + 44 + 1324 + 20 + 4 + 4 + 4 + 1 + 4 + 64 + 12 + 12;

TEST_F(StateTest, SectionLayout) {
  Fill();
  const std::vector<unsigned char> bytes = Save(r);
  ASSERT_EQ(bytes.size(), kSectionSize);
  // The tag is stored as a number, low byte first, so its letters appear reversed.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "EDIV");
  uint16_t tvmd = 0;
  std::memcpy(&tvmd, bytes.data() + 4, 2);
  EXPECT_EQ(tvmd, kDisplayOn | 0x0013);
  uint32_t display = 0;
  std::memcpy(&display, bytes.data() + 4 + 512 + 44 + 1324 + 20, 4);
  EXPECT_EQ(display, 0u);
}

TEST_F(StateTest, LoadRestoresAndSavesTheSameBytes) {
  Fill();
  const std::vector<unsigned char> bytes = Save(r);

  VideoMemory otherMem;
  Renderer other(otherMem.View());
  other.SetMode(Renderer::Mode::Software, nullptr, nullptr);
  // An open drawing and an empty picture, both of which the load has to put right.
  other.BeginDrawing();
  other.DrawCommand(0);
  other.picture.clear();
  ASSERT_TRUE(Load(other, bytes));
  // Compared before anything else touches `other`, so every saved item is covered, including those
  // not checked by name below.
  EXPECT_EQ(Save(other), bytes);

  EXPECT_EQ(other.displayBuffer, 0u);
  EXPECT_EQ(other.width, 352u);
  EXPECT_EQ(other.height, 240u);
  EXPECT_EQ(other.vdp1.width, 1024u);
  // 0x0401 is 2 * 512 + 1: the X field 2 counts units of 8 pixels, giving 16, and Y is 1.
  EXPECT_EQ(other.vdp1.eraseX1, 16u);
  EXPECT_EQ(other.vdp1.latchedEraseY1, 1u);
  EXPECT_EQ(other.vdp2.field, 0);
  EXPECT_EQ(other.vdp2.latchedDisplayOn, 1);
  EXPECT_EQ(other.vdp2.hreso, 3);
  EXPECT_EQ(other.localX, -7);
  EXPECT_EQ(other.backColor, 0x00102030u);
  // After a load: no walk in progress, the picture holds the loaded size.
  EXPECT_TRUE(other.commands.empty());
  EXPECT_FALSE(other.drawing);
  EXPECT_GE(other.picture.size(), 352u * 240u);
}

TEST_F(StateTest, ForeignOrShortSectionsFail) {
  Fill();
  std::vector<unsigned char> bytes = Save(r);

  std::vector<unsigned char> otherTag = bytes;
  otherTag[0] = 'X';
  EXPECT_FALSE(Load(r, otherTag));

  std::vector<unsigned char> shortSection(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(Load(r, shortSection));

  // A display-buffer index no renderer writes: refused, and the bus still sees 0 or 1.
  std::vector<unsigned char> badIndex = bytes;
  const uint32_t seven = 7;
  std::memcpy(badIndex.data() + 4 + 512 + 44 + 1324 + 20, &seven, 4);
  EXPECT_FALSE(Load(r, badIndex));
  EXPECT_LE(r.displayBuffer, 1u);

  // A picture size the renderer cannot make: refused, the running renderer unchanged.
  const size_t widthAt = 4 + 512 + 44 + 1324 + 20 + 4;
  // Nothing, an unsupported width, one too large, and one whose product with 240 lines wraps to 0
  // in 32 bits, so checking only the product would miss it.
  for (const uint32_t w : {0u, 321u, 4096u, 0x80000000u}) {
    std::vector<unsigned char> badWidth = bytes;
    std::memcpy(badWidth.data() + widthAt, &w, 4);
    // Differs from the 0x0013 in the section, so a load that copied the registers before refusing
    // the width would be noticed.
    r.WriteVdp2Reg(0x20, 0x0001);
    EXPECT_FALSE(Load(r, badWidth)) << w;
    EXPECT_EQ(r.width, 352u);
    EXPECT_EQ(r.registers[0x20 / 2], 0x0001);
  }
}

TEST_F(StateTest, LoadedDecodedImagesAreDecodedAgain) {
  Fill();
  std::vector<unsigned char> bytes = Save(r);
  // Garbage in the decoded VDP2 image: the loaded registers decide.
  for (size_t i = 4 + 512 + 44; i < 4 + 512 + 44 + 1324; ++i) bytes[i] = 0xA5;
  Renderer other(mem.View());
  ASSERT_TRUE(Load(other, bytes));
  EXPECT_EQ(other.vdp2.hreso, 3);
  EXPECT_EQ(other.vdp2.nbg[0].colorCount, 0);
  EXPECT_EQ(other.vdp2.field, 1);  // 0xA5 & 1
  EXPECT_EQ(other.vdp2.latchedDisplayOn, 1);
}

TEST_F(RendererTest, CopiesAreIndependent) {
  TurnOn();
  r.WriteVdp2Reg(kTvmd, kDisplayOn);
  Renderer copy(r);
  r.WriteVdp2Reg(kTvmd, 0);
  // Changed only in the original: the copy must own its picture and its registers.
  r.picture[0] = 1;
  EXPECT_EQ(copy.vdp2.displayOn, 1);
  EXPECT_EQ(copy.picture[0], 0xFF000000u);
  copy.EndFrame();
  EXPECT_EQ(sunk.calls, 1);  // the sink was copied with it
}

}  // namespace
}  // namespace quorvalin::video
