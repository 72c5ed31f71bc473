// The HUD over the picture: the note and its serial, what counts as something to show, and the
// drawing of lines, circles and the diagram, checked by pixel and against baselines.

#include "game/port/hud.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/port/port.h"
#include "game/runtime/hud.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace port {
namespace {

using quorvalin::HudCircle;
using quorvalin::HudDiagram;
using quorvalin::HudLine;
using quorvalin::test::MatchesBaseline;
using quorvalin::test::Picture;

// Clears the game's records and the note around each test.
class HudTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    quorvalin::SetHud({});
    quorvalin::SetHudCircles({});
    quorvalin::SetHudDiagram(HudDiagram{});
    SetHudNote("");
  }
};

TEST_F(HudTest, TheSerialCountsRealChangesOfNoteAndRecords) {
  const unsigned long start = HudShownSerial();
  SetHudNote("PAUSED");
  SetHudNote("PAUSED");
  EXPECT_EQ(HudShownSerial(), start + 1);
  EXPECT_EQ(HudNote(), "PAUSED");
  SetHudNote("");
  EXPECT_EQ(HudShownSerial(), start + 2);
  quorvalin::SetHud({HudLine{0.1f, 0.1f, -1, "3"}});
  EXPECT_EQ(HudShownSerial(), start + 3);
}

TEST_F(HudTest, ShowsWhenAnythingIsThere) {
  EXPECT_FALSE(HudShows());
  SetHudNote("SPEED 50%");
  EXPECT_TRUE(HudShows());
  SetHudNote("");
  quorvalin::SetHud({HudLine{}});
  EXPECT_TRUE(HudShows());
  quorvalin::SetHud({});
  quorvalin::SetHudCircles({HudCircle{}});
  EXPECT_TRUE(HudShows());
  quorvalin::SetHudCircles({});
  HudDiagram d;
  d.height = 0.5f;
  quorvalin::SetHudDiagram(d);
  EXPECT_FALSE(HudShows()) << "a diagram needs a width";
  d.width = 0.1f;
  quorvalin::SetHudDiagram(d);
  EXPECT_TRUE(HudShows());
}

TEST_F(HudTest, NoteBoxAndGlyphsLieWhereTheyShould) {
  // At 224 lines s is 1: "I" is 6 + 6 wide and 8 + 6 tall, centred at 0.5, top at 0.02 * 224.
  SetHudNote("I");
  Picture pic(100, 224, 0xFF000000u);
  DrawHud(pic.pixels.data(), pic.width, pic.height);
  // Box: left 50 - 6 = 44 to 56, top 4.48 to 18.48 (rows 4 to 17). Over an opaque pixel each
  // channel is (old * 40 + box * 215) / 255.
  const uint32_t box = 0xFF191210u;
  EXPECT_EQ(pic.at(44, 4), box);
  EXPECT_EQ(pic.at(55, 17), box);
  EXPECT_EQ(pic.at(43, 10), 0xFF000000u);
  EXPECT_EQ(pic.at(56, 10), 0xFF000000u);
  EXPECT_EQ(pic.at(50, 3), 0xFF000000u);
  EXPECT_EQ(pic.at(50, 17), box);
  EXPECT_EQ(pic.at(50, 18), 0xFF000000u);
  // "I" (.###.): columns 1-3 of row 0 at x 48..50, y 7.48 -> 7.
  EXPECT_EQ(pic.at(48, 7), 0xFFFFFFFFu);
  EXPECT_EQ(pic.at(47, 7), box);
  EXPECT_EQ(pic.at(50, 7), 0xFFFFFFFFu);
  EXPECT_EQ(pic.at(51, 7), box);
}

TEST_F(HudTest, CirclesBlendDiscsAndPaintRingsOneLineThick) {
  // A disc at the centre of a 100 x 100 picture and a ring beside it; radius 10 pixels.
  quorvalin::SetHudCircles({HudCircle{0.25f, 0.5f, 0.1f, 200, 100, 50, 1},
                            HudCircle{0.75f, 0.5f, 0.1f, 10, 250, 10, 0}});
  Picture pic(100, 100, 0xFF404040u);
  DrawHud(pic.pixels.data(), pic.width, pic.height);
  // Disc over opaque grey: new alpha 255, channel (64 * 135 + c * 120) / 255.
  EXPECT_EQ(pic.at(25, 50), 0xFF395080u);
  EXPECT_EQ(pic.at(25, 39), 0xFF404040u) << "outside the radius";
  // Ring: pixel centres between 9 and 10 from the centre, opaque.
  EXPECT_EQ(pic.at(84, 50), 0xFF0AFA0Au);
  EXPECT_EQ(pic.at(83, 50), 0xFF404040u);
  EXPECT_EQ(pic.at(75, 50), 0xFF404040u);
  EXPECT_EQ(pic.at(85, 50), 0xFF404040u);
  // Over a transparent layer the disc keeps its own alpha: 120.
  Picture layer(100, 100, 0);
  DrawHud(layer.pixels.data(), layer.width, layer.height);
  EXPECT_EQ(layer.at(25, 50), 0x783264C8u);
}

// The game's records and a note, as a game with a HUD would set them.
void SetScene() {
  quorvalin::SetHud({HudLine{0.02f, 0.9f, -1, "P1 3"}, HudLine{0.98f, 0.9f, 1, "TIME 59"},
                     HudLine{0.5f, 0.5f, 0, "Caf\xC3\xA9 ~ \x7F"}});
  quorvalin::SetHudCircles({HudCircle{0.2f, 0.3f, 0.05f, 250, 60, 60, 1},
                            HudCircle{0.8f, 0.3f, 0.08f, 60, 200, 250, 0}});
  HudDiagram d;
  d.x = 1.0f;
  d.y = 0.1f;
  d.align = 1;
  d.width = 0.3f;
  d.height = 0.2f;
  d.rangeX = 10;
  d.rangeY = 5;
  d.points = {HudCircle{2, 1, 0.5f, 255, 255, 0, 1}, HudCircle{8, 4, 0.8f, 0, 255, 255, 0},
              HudCircle{10, 5, 2, 255, 0, 255, 1}};
  quorvalin::SetHudDiagram(d);
  SetHudNote("STATE 1 SAVED");
}

Picture Gradient(int width, int height) {
  Picture pic(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pic.at(x, y) = 0xFF000000u | uint32_t(60 + (x * 120 / width)) << 8 |
                     uint32_t(y * 200 / height) << 16 | uint32_t(((x / 16 + y / 16) & 1) * 90);
  return pic;
}

TEST_F(HudTest, PicturesMatchTheirBaselines) {
  struct Case {
    const char* name;
    int width, height;
    bool scene;
    const char* note;
  } cases[] = {
      {"hud_note_320x224", 320, 224, false, "PAUSED"},
      {"hud_scene_320x224", 320, 224, true, nullptr},
      {"hud_scene_1280x720", 1280, 720, true, nullptr},
      {"hud_wide_note_160x120", 160, 120, false,
       "A NOTE FAR WIDER THAN THE PICTURE IT IS DRAWN ON, CUT AT THE RIGHT"},
  };
  for (const Case& c : cases) {
    Clear();
    if (c.scene) SetScene();
    if (c.note != nullptr) SetHudNote(c.note);
    Picture pic = Gradient(c.width, c.height);
    DrawHud(pic.pixels.data(), pic.width, pic.height);
    EXPECT_TRUE(MatchesBaseline(std::string("port/") + c.name, pic));
  }
}

TEST_F(HudTest, SoftwareScreenshotsHoldTheHud) {
  quorvalin::test::TempDir dir("hud-shot");
  Port port;
  port.shownPixels.assign(100 * 224, 0xFF000000u);
  port.shownWidth = 100;
  port.shownHeight = 224;
  SetHudNote("I");
  port.SaveShot((dir / "shot.png").string());
  Picture shot;
  ASSERT_TRUE(quorvalin::test::ReadPng(dir / "shot.png", shot));
  Picture drawn(100, 224, 0xFF000000u);
  DrawHud(drawn.pixels.data(), 100, 224);
  EXPECT_EQ(shot.pixels, drawn.pixels);
  EXPECT_EQ(port.shownPixels[size_t(10) * 100 + 50], 0xFF000000u) << "the shown picture stays";
}

TEST_F(HudTest, OddPicturesAndRecordsNeverWriteOutside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  SetScene();
  quorvalin::SetHudCircles(
      {HudCircle{nan, 0.5f, 0.1f, 1, 2, 3, 1}, HudCircle{0.5f, inf, 0.1f, 1, 2, 3, 0},
       HudCircle{0.5f, 0.5f, 1e30f, 1, 2, 3, 1}, HudCircle{-3, 7, 0.1f, 1, 2, 3, 0}});
  quorvalin::SetHud({HudLine{nan, nan, 0, "NAN"}, HudLine{-5, 9, 1, "FAR"}});
  const struct { int width, height; } sizes[] = {{1, 1}, {10, 10}, {3, 500}, {700, 2}, {100, 1000}};
  const uint32_t guard = 0x5A5A5A5Au;
  for (const auto& size : sizes) {
    const size_t n = size_t(size.width) * size_t(size.height);
    std::vector<unsigned> buffer(n + 64, guard);
    std::fill(buffer.begin() + 32, buffer.begin() + 32 + long(n), 0xFF808080u);
    DrawHud(buffer.data() + 32, size.width, size.height);
    for (size_t i = 0; i < 32; ++i) {
      ASSERT_EQ(buffer[i], guard) << size.width << "x" << size.height;
      ASSERT_EQ(buffer[n + 32 + i], guard) << size.width << "x" << size.height;
    }
  }
  // A diagram with no range draws its box and no points.
  Clear();
  HudDiagram d;
  d.width = 0.5f;
  d.height = 0.5f;
  d.rangeX = 0;
  d.points = {HudCircle{0, 0, 1, 255, 255, 255, 1}};
  quorvalin::SetHudDiagram(d);
  Picture pic(20, 20, 0xFF000000u);
  DrawHud(pic.pixels.data(), 20, 20);
  EXPECT_EQ(pic.at(5, 5), 0xFF191210u);
  EXPECT_EQ(pic.at(15, 15), 0xFF000000u);
  DrawHud(nullptr, 10, 10);
}

}  // namespace
}  // namespace port
