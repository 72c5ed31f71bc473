#pragma once
// Page layout: headed sections of rounded cards holding setting rows. Widths are pixels; the
// sizes of controls are design units.

#include <imgui.h>

#include <functional>

namespace layout {

// A card begun at the cursor; `end` paints the panel behind what was drawn since.
struct Card {
  Card(float width, bool marked = false);
  void end();

  ImDrawList* draw = nullptr;
  ImVec2 start;
  float width = 0;
  bool marked = false;
};

void heading(const char* title, const char* subtitle, float width);
// The caption over a card.
void label(const char* text);
// A caption with its own colour (the update card's).
void label(const char* text, ImU32 colour);
void inset_separator(float width);

// One setting row of a card of width `width`: the label and help beside (or above) a control of
// control_w x control_h design units, which `control` draws at the cursor.
void setting_row(float width, const char* label, const char* help, float control_w, float control_h,
                 const std::function<void()>& control);

}  // namespace layout
