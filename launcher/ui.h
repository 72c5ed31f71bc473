#pragma once
// The launcher's drawing basics over Dear ImGui: the display scale, the palettes and the frame
// budget of the idle loop.

#include <imgui.h>

namespace ui {

// Palette roles.
struct Palette {
  ImVec4 background;
  ImVec4 sidebar;
  ImVec4 separator;
  ImVec4 text;
  ImVec4 text_secondary;
  ImVec4 accent;
  ImVec4 success;
  ImVec4 danger;
};

void set_dark(bool dark);
bool dark();
const Palette& palette();

// Applies the palette and the sizes at a display scale.
void apply_style(float scale);
float scale();
// Design units to whole pixels at the display scale.
float px(float units);

// Loads the launcher's fonts into the current Dear ImGui context.
void load_fonts();

// The loop draws at least this many more frames before it may sleep again.
void request_frames(int count);
// Counts one drawn frame.
void begin_frame(float delta_seconds);
// Whether frames are still wanted (requested frames left).
bool animating();

// A line of text in a palette colour, wrapped at `wrap` pixels (0: no wrapping).
void text(const char* text, const ImVec4& colour, float wrap = 0.0f);
// Vertical space in design units.
void gap(float units);

}  // namespace ui
