// The widget toolkit on a real Dear ImGui context with the Inter fonts.
#include "launcher/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "launcher/window.h"

namespace {

// Each test body runs inside an open frame, which text measuring and widgets need: SetUp begins it
// and TearDown finishes it.
struct UiTest : ::testing::Test {
  launcher::Window window;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(window.open(980, 660, error)) << error;
    window.begin_frame(1.0f / 60);
  }
  void TearDown() override {
    // When the window could not be opened there is no frame to finish, so rendering is left out
    // after a fatal failure.
    if (!HasFatalFailure()) window.render();
  }
};

TEST_F(UiTest, FontsAreCompiledIn) {
  EXPECT_GT(ui::blob("font_regular").size, 100000u);
  EXPECT_GT(ui::blob("font_semibold").size, 100000u);
  EXPECT_NE(ui::blob("font_regular").data, ui::blob("font_semibold").data);
  // A name that was not compiled in gives a null pointer, and an empty name gives size 0, rather
  // than an error.
  EXPECT_EQ(ui::blob("font_bold").data, nullptr);
  EXPECT_EQ(ui::blob("").size, 0u);
  // SemiBold is wider than Regular for the same text.
  EXPECT_GT(ui::text_size("Korvane Drifthawk", ui::semibold, 14).x,
            ui::text_size("Korvane Drifthawk", ui::regular, 14).x);
}

TEST_F(UiTest, FitTextToAWidth) {
  // The ellipsis is one character but three bytes in UTF-8, which is why the checks below split
  // the result at 3.
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string text = "/home/player/discs/Korvane Drifthawk (Japan).cue";
  const float full = ui::text_size(text.c_str(), ui::regular, 14).x;
  EXPECT_EQ(ui::fit_start(text, ui::regular, 14, full + 1), text);
  EXPECT_EQ(ui::fit_end(text, ui::regular, 14, full + 1), text);

  // fit_start cuts at the front, so the ellipsis leads and what follows must be an unchanged end
  // of the text. For a path this keeps the file name in view.
  const std::string start = ui::fit_start(text, ui::regular, 14, full / 2);
  EXPECT_EQ(start.substr(0, 3), ellipsis);
  EXPECT_TRUE(text.ends_with(start.substr(3)));
  EXPECT_LE(ui::text_size(start.c_str(), ui::regular, 14).x, full / 2);

  // One pixel is too narrow even for the ellipsis, yet it is still returned rather than an empty
  // string.
  EXPECT_EQ(ui::fit_start(text, ui::regular, 14, 1), ellipsis);
  EXPECT_EQ(ui::fit_end(text, ui::regular, 14, 1), ellipsis);

  // Never inside a character; spaces before the cut go.
  const std::string wide = "\xC3\xBC\xC3\xBC\xC3\xBC \xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";
  const float w = ui::text_size(wide.c_str(), ui::regular, 14).x;
  // Tries the widths below the full one in steps of a pixel, so the cut falls at many places, the
  // space included.
  for (float width = 1; width < w; width += 1) {
    for (const std::string& fitted :
         {ui::fit_end(wide, ui::regular, 14, width), ui::fit_start(wide, ui::regular, 14, width)}) {
      EXPECT_EQ(fitted.find(" " + ellipsis), std::string::npos) << fitted;
      size_t continuation = 0;
      for (size_t i = 0; i < fitted.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(fitted[i]);
        if ((c & 0xC0) == 0x80) {
          ++continuation;
        } else {
          EXPECT_TRUE(continuation == 0 || continuation == 1 || continuation == 2) << fitted;
          continuation = 0;
        }
      }
    }
  }
}

TEST_F(UiTest, AnimationsStartAtTheirTargetAndStepAtMostATenth) {
  // The number is the key under which the current value is kept between calls, so the calls below
  // carry on from this 5.
  EXPECT_EQ(ui::animate(9001, 5.0f, 18), 5.0f);  // first sight: no fade-in
  EXPECT_FALSE(ui::animating());
  ui::begin_frame(30.0f);  // a long idle wait
  const float v = ui::animate(9001, 0.0f, 1.0f);
  // The 30 seconds count as 0.1, so at speed 1 the value falls to 5 * exp(-0.1), about 4.52.
  // Unlimited, it would have been practically at its target after one frame.
  EXPECT_NEAR(v, 5.0f * std::exp(-0.1f), 1e-4);
  EXPECT_TRUE(ui::animating());
  // At speed 18 each step leaves exp(-1.8), about 0.17, of the distance. The exact 0 expected
  // afterwards means that the value snaps to its target once it is close, which is what lets
  // animating() become false.
  for (int i = 0; i < 200; ++i) {
    ui::begin_frame(0.1f);
    ui::animate(9001, 0.0f, 18);
  }
  ui::begin_frame(0.1f);
  EXPECT_EQ(ui::animate(9001, 0.0f, 18), 0.0f);
  EXPECT_FALSE(ui::animating());
  // Asks for two more frames even though nothing moves: the next two begin_frame() calls report
  // animating, the third does not.
  ui::request_frames(2);
  ui::begin_frame(0.01f);
  EXPECT_TRUE(ui::animating());
  ui::begin_frame(0.01f);
  EXPECT_TRUE(ui::animating());
  ui::begin_frame(0.01f);
  EXPECT_FALSE(ui::animating());
}

TEST_F(UiTest, ColoursAndPalettes) {
  EXPECT_EQ(ui::mix(IM_COL32(0, 0, 0, 0), IM_COL32(255, 255, 255, 255), 1.0f),
            IM_COL32(255, 255, 255, 255));
  // Only the alpha is scaled; red, green and blue stay as they are.
  EXPECT_EQ(ui::fade(IM_COL32(10, 20, 30, 255), 0.0f), IM_COL32(10, 20, 30, 0));
  // Input outside 0 to 1 is held at the ends. Halfway the curve has reached 1 - 0.5 * 0.5 * 0.5 =
  // 0.875.
  EXPECT_EQ(ui::ease_out(-1), 0.0f);
  EXPECT_EQ(ui::ease_out(2), 1.0f);
  EXPECT_NEAR(ui::ease_out(0.5f), 0.875f, 1e-6);

  // An untouched style to compare with, separate from the one that apply_style() changes.
  ImGuiStyle dark_default;
  ImGui::StyleColorsDark(&dark_default);
  for (const bool dark : {true, false}) {
    // set_dark() picks the palette and apply_style() copies it into Dear ImGui's style, so the
    // order matters.
    ui::set_dark(dark);
    ui::apply_style(1.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]),
              ui::palette().background);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_NavCursor]),
              ui::palette().accent);
    // Colours the launcher does not set keep Dear ImGui's dark defaults in both modes.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Button]),
              ImGui::ColorConvertFloat4ToU32(dark_default.Colors[ImGuiCol_Button]));
  }
  // The palette follows set_dark() at once, without a call to apply_style().
  ui::set_dark(true);
  EXPECT_EQ(ui::palette().background, IM_COL32(0x12, 0x12, 0x14, 255));
  ui::set_dark(false);
  EXPECT_EQ(ui::palette().background, IM_COL32(255, 255, 255, 255));
  EXPECT_EQ(ui::palette().accent_soft, IM_COL32(0xe0, 0x28, 0x7d, 36));
}

TEST_F(UiTest, ADisabledButtonNeverReportsAPress) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 200));
  ImGui::Begin("test");
  ImGui::GetIO().AddMousePosEvent(20, 20);
  EXPECT_FALSE(ui::button("Off", ui::primary, 200, false, 48));
  // The size is that of the last item submitted, so it has to be read before the next widget. The
  // disabled button still takes up its full size.
  EXPECT_EQ(ImGui::GetItemRectSize().x, ui::px(200));
  EXPECT_EQ(ImGui::GetItemRectSize().y, ui::px(48));
  EXPECT_FALSE(ui::toggle("##t", true));
  EXPECT_EQ(ImGui::GetItemRectSize().x, ui::px(42));
  ImGui::End();
}

}  // namespace
