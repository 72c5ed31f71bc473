// HUD records, their change count and the picture hooks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "game/runtime/hud.h"

namespace quorvalin {
namespace {

// Reads the global records as they are at program start, so it has to run before tests that leave
// something behind.
TEST(Hud, InitialRecords) {
  EXPECT_TRUE(Hud().empty());
  EXPECT_TRUE(HudCircles().empty());
  const HudDiagram& d = TheHudDiagram();
  EXPECT_EQ(d.width, 0.0f);
  EXPECT_EQ(d.rangeX, 1.0f);
  EXPECT_EQ(d.rangeY, 1.0f);
  EXPECT_TRUE(d.points.empty());
  float aspect = PictureAspect();
  uint32_t bits = 0;
  // Compares the bits, so the value must be exactly the float nearest to 4/3 and not just close to
  // it.
  std::memcpy(&bits, &aspect, 4);
  EXPECT_EQ(bits, 0x3FAAAAABu);
  EXPECT_EQ(Look().x, 0.0f);
}

TEST(Hud, LinesCountOnlyRealChangesAndLogThem) {
  ::setenv("QUORVALIN_HUD_LOG", "1", 1);
  const uint64_t start = HudSerial();
  std::vector<HudLine> lines = {{0.1f, 0.2f, -1, ""}, {0.5f, 0.2f, 0, "a"}, {0.9f, 0.2f, 1, "b"}};
  ::testing::internal::CaptureStderr();
  // The first call is a change, the second sets equal lines and adds neither to the count nor to
  // the log. The line with empty text is left out of the log, which shows "a | b" for three lines.
  SetHud(lines);
  SetHud(lines);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "hud: a | b\n");
  EXPECT_EQ(HudSerial(), start + 1);
  ASSERT_EQ(Hud().size(), 3u);
  EXPECT_EQ(Hud()[1].text, "a");

  struct Change {
    const char* what;
    void (*apply)(HudLine&);
  };
  const Change changes[] = {
      {"x", [](HudLine& l) { l.x += 0.01f; }},
      {"y", [](HudLine& l) { l.y = 0.3f; }},
      {"align", [](HudLine& l) { l.align = 1; }},
      {"text", [](HudLine& l) { l.text = "c"; }},
  };
  for (const Change& c : changes) {
    // Starts from the lines as last set, so the changes add up. Each apply still gives its field a
    // new value, such as align from 0 to 1.
    std::vector<HudLine> changed = Hud();
    c.apply(changed[1]);
    const uint64_t before = HudSerial();
    ::testing::internal::CaptureStderr();
    SetHud(changed);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(HudSerial(), before + 1) << c.what;
  }
  ::testing::internal::CaptureStderr();
  uint64_t before = HudSerial();
  // An empty list after three lines is a change, and its log line has no text after the colon.
  SetHud({});
  EXPECT_EQ(HudSerial(), before + 1) << "fewer lines";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "hud: \n");
  ::unsetenv("QUORVALIN_HUD_LOG");
}

// The fields are compared as floats, so a record holding NaN counts as changed each time it is
// set. A comparison of raw bytes would count only the first call.
TEST(Hud, NaNNeverEqualsItself) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<HudCircle> circles = {{nan, 0.5f, 0.1f, 1, 2, 3, 0}};
  const uint64_t before = HudSerial();
  SetHudCircles(circles);
  SetHudCircles(circles);
  EXPECT_EQ(HudSerial(), before + 2);
}

TEST(Hud, CirclesDifferingInAnyFieldAreAChange) {
  const HudCircle base{0.5f, 0.5f, 0.1f, 10, 20, 30, 0};
  SetHudCircles({base});
  uint64_t before = HudSerial();
  SetHudCircles({base});
  EXPECT_EQ(HudSerial(), before);
  // One variant for each field, so a field left out of the comparison shows up as a missing count.
  HudCircle variants[7] = {base, base, base, base, base, base, base};
  variants[0].x = 0.4f;
  variants[1].y = 0.4f;
  variants[2].radius = 0.2f;
  variants[3].red = 11;
  variants[4].green = 21;
  variants[5].blue = 31;
  variants[6].filled = 1;
  for (const HudCircle& v : variants) {
    // Back to the base first, so that the next call differs in one field only. The count is read
    // after this step because the step itself can raise it.
    SetHudCircles({base});
    before = HudSerial();
    SetHudCircles({v});
    EXPECT_EQ(HudSerial(), before + 1);
  }
  EXPECT_EQ(HudCircles()[0].filled, 1);
  SetHudCircles({});
}

TEST(Hud, DiagramIsKeptAndCompared) {
  HudDiagram d;
  d.x = 0.9f;
  d.align = 1;
  d.width = 0.0f;  // stored, draws nothing
  d.height = 0.2f;
  d.rangeX = 100.0f;
  d.points = {{10.0f, 20.0f, 1.0f, 255, 0, 0, 1}};
  uint64_t before = HudSerial();
  SetHudDiagram(d);
  EXPECT_EQ(HudSerial(), before + 1);
  EXPECT_EQ(TheHudDiagram().rangeX, 100.0f);
  ASSERT_EQ(TheHudDiagram().points.size(), 1u);
  SetHudDiagram(d);
  EXPECT_EQ(HudSerial(), before + 1);
  // Changes the local diagram only. The stored one has points of its own, so the difference is
  // seen at the next call.
  d.points[0].blue = 1;
  SetHudDiagram(d);
  EXPECT_EQ(HudSerial(), before + 2) << "a point changed";
  d.rangeY = 2.0f;
  SetHudDiagram(d);
  EXPECT_EQ(HudSerial(), before + 3);
  // Puts the default back, because the diagram outlives the test.
  SetHudDiagram(HudDiagram{});
}

TEST(Hud, LookAndAspectAreKept) {
  // Look gives a reference to the stored value, so it is set by assignment.
  Look() = {0.5f, -1.0f, 1.0f};
  EXPECT_EQ(Look().y, -1.0f);
  EXPECT_EQ(Look().z, 1.0f);
  SetPictureAspect(16.0f / 9.0f);
  EXPECT_EQ(PictureAspect(), 16.0f / 9.0f);
  // Back to the 4/3 that InitialRecords expects.
  SetPictureAspect(4.0f / 3.0f);
  Look() = {};
}

}  // namespace
}  // namespace quorvalin
