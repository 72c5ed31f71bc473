#pragma once
// The launcher's widget set over Dear ImGui: two palettes, the Inter fonts, a style scaled to
// the display, animations keyed by widget id, focus operations for gamepads, drawn marks and
// widgets that paint themselves. Lengths given to widgets are design units; centres, corners
// and the sizes of marks are pixels.

#include <imgui.h>

#include <cstddef>
#include <string>
#include <vector>

struct ImRect;

namespace ui {

enum Font { regular = 0, semibold = 1 };
enum Kind { primary = 0, secondary = 1, quiet = 2 };

// The 18 colours of a palette, packed as Dear ImGui colours.
struct Palette {
  ImU32 background, sidebar, card, text, text_secondary, text_tertiary, separator, control,
      control_hover, toggle_off, strong, strong_hover, on_strong, accent, accent_soft, danger,
      success, shade;
};

// A constant byte array compiled into the launcher.
struct Blob {
  const unsigned char* data = nullptr;
  size_t size = 0;
};
// "font_regular" and "font_semibold"; anything else is empty.
Blob blob(const char* name);

void set_dark(bool dark);
bool dark();
const Palette& palette();
float scale();
float px(float units);
void apply_style(float scale);
void load_fonts();

void begin_frame(float dt);
bool animating();
void request_frames(int n);
float animate(unsigned id, float target, float speed);
void set_value(unsigned id, float v);
float ease_out(float t);
ImU32 mix(ImU32 a, ImU32 b, float t);
ImU32 fade(ImU32 c, float f);

void focus_item();
void focus_next_item();
void show_focus();
bool focus_shown();
bool gamepad_in_use();

void push_font(Font font, float size);
void pop_font();
void text(const char* text, Font font, float size, ImU32 colour, float wrap = 0.0f);
ImVec2 text_size(const char* text, Font font, float size, float wrap = 0.0f);
std::string fit_start(const std::string& text, Font font, float size, float width);
std::string fit_end(const std::string& text, Font font, float size, float width);
void gap(float units);

void chevron(ImVec2 centre, float size, ImU32 colour, bool down);
void spinner(ImVec2 centre, float radius, ImU32 colour);
void check_mark(ImVec2 centre, float size, ImU32 colour);
void cross_mark(ImVec2 centre, float size, ImU32 colour);
void separator(float width);
// A key name drawn as a key cap at the cursor; returns its width in pixels.
float keycap(const char* name);

bool button(const char* label, Kind kind, float min_width, bool enabled = true,
            float height = 36.0f);
bool toggle(const char* id_label, bool on);
bool nav_item(const char* label, bool selected, float width, bool focusable, float indent = 0.0f,
              int expand = -1);
bool list_item(const char* label, bool selected, float width);
// A text input with a magnifier and a clear button; true when the text changed.
bool search_box(const char* id_label, char* buffer, size_t capacity, const char* hint, float width);
// A text input without marks; true when the text changed.
bool text_field(const char* id_label, char* buffer, size_t capacity, const char* hint, float width);
// A binding chip; `rect_out` gets its rectangle. A waiting chip cannot be pressed.
bool key_chip(const char* id_label, const char* text, bool waiting, float width, ImRect& rect_out);
// A choice box with its popup list; true when a row is picked, also the chosen one.
bool dropdown(const char* id_label, const std::vector<std::string>& items, int& index, float width);
void progress_bar(unsigned id, float fraction, float width, float height);

}  // namespace ui
