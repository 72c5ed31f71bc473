#include "launcher/ui.h"

#include <cmath>

namespace ui {
namespace {

constexpr Palette kDark = {
    {0.071f, 0.078f, 0.094f, 1.0f}, {0.047f, 0.051f, 0.063f, 1.0f}, {0.160f, 0.170f, 0.200f, 1.0f},
    {0.930f, 0.940f, 0.960f, 1.0f}, {0.620f, 0.650f, 0.700f, 1.0f}, {0.360f, 0.560f, 1.000f, 1.0f},
    {0.300f, 0.780f, 0.450f, 1.0f}, {0.950f, 0.360f, 0.360f, 1.0f},
};
constexpr Palette kLight = {
    {0.965f, 0.969f, 0.976f, 1.0f}, {0.910f, 0.918f, 0.933f, 1.0f}, {0.820f, 0.830f, 0.860f, 1.0f},
    {0.070f, 0.080f, 0.100f, 1.0f}, {0.380f, 0.410f, 0.460f, 1.0f}, {0.150f, 0.380f, 0.900f, 1.0f},
    {0.100f, 0.560f, 0.260f, 1.0f}, {0.780f, 0.160f, 0.160f, 1.0f},
};

bool g_dark = true;
float g_scale = 1.0f;
int g_frames = 0;

}  // namespace

void set_dark(bool dark) { g_dark = dark; }
bool dark() { return g_dark; }
const Palette& palette() { return g_dark ? kDark : kLight; }

void apply_style(float scale) {
  g_scale = scale > 0.0f ? scale : 1.0f;
  ImGuiStyle style;
  if (g_dark) {
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  const Palette& p = palette();
  style.Colors[ImGuiCol_WindowBg] = p.background;
  style.Colors[ImGuiCol_ChildBg] = p.background;
  style.Colors[ImGuiCol_Text] = p.text;
  style.Colors[ImGuiCol_TextDisabled] = p.text_secondary;
  style.Colors[ImGuiCol_Separator] = p.separator;
  style.FrameRounding = 8.0f;
  style.ScaleAllSizes(g_scale);
  style.FontScaleDpi = g_scale;
  ImGui::GetStyle() = style;
}

float scale() { return g_scale; }
float px(float units) { return std::round(units * g_scale); }

void load_fonts() { ImGui::GetIO().Fonts->AddFontDefault(); }

void request_frames(int count) {
  if (count > g_frames) g_frames = count;
}
void begin_frame(float) {
  if (g_frames > 0) --g_frames;
}
bool animating() { return g_frames > 0; }

void text(const char* text, const ImVec4& colour, float wrap) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  if (wrap > 0.0f) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(text);
  if (wrap > 0.0f) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void gap(float units) { ImGui::Dummy(ImVec2(1.0f, px(units))); }

}  // namespace ui
