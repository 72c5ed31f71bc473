/*
 * Paints the launcher's widgets on Dear ImGui's draw lists while ImGui itself decides layout,
 * hover, presses and navigation. A typical widget gets its rectangle and input from item_at(),
 * runs hover and selection through animate(), mixes palette colours by the results, draws, and
 * ends with focus_ring(). Scale, theme, fonts, frame counters and animation values are globals
 * shared by all of them, without locks. begin_frame() has to run before a frame's widgets, and
 * apply_style() again after a change of theme or scale.
 */
#include "launcher/ui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace ui {

// `extern` is needed because a const at namespace scope is otherwise private to its own source
// file.
extern const unsigned char k_font_regular[];
extern const unsigned long k_font_regular_size;
extern const unsigned char k_font_semibold[];
extern const unsigned long k_font_semibold_size;

namespace {

// Unpacks 0xRRGGBB into ImGui's channel order: 0xff4f9a gives red 255, green 79, blue 154. Alpha
// is separate, so six-digit values stay opaque by default.
constexpr ImU32 rgb(unsigned hex, unsigned alpha = 255) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

// The values fill Palette by position, so a field added or moved in the struct must be added or
// moved in both tables. `accent_soft` is the accent at a low alpha, and `shade` is translucent
// black.
constexpr Palette kDark = {
    rgb(0x121214), rgb(0x1a1a1d), rgb(0x1c1c1f),     rgb(0xf5f5f7), rgb(0xa1a1a6), rgb(0x636366),
    rgb(0x2c2c30), rgb(0x26262a), rgb(0x303035),     rgb(0x3a3a40), rgb(0xf5f5f7), rgb(0xffffff),
    rgb(0x121214), rgb(0xff4f9a), rgb(0xff4f9a, 40), rgb(0xff453a), rgb(0x30d158), rgb(0, 128),
};
constexpr Palette kLight = {
    rgb(0xffffff), rgb(0xf5f5f7), rgb(0xf5f5f7),     rgb(0x1d1d1f), rgb(0x6e6e73), rgb(0xaeaeb2),
    rgb(0xe5e5ea), rgb(0xededf0), rgb(0xe3e3e8),     rgb(0xd6d6dc), rgb(0x1d1d1f), rgb(0x3a3a3c),
    rgb(0xffffff), rgb(0xe0287d), rgb(0xe0287d, 36), rgb(0xd70015), rgb(0x248a3d), rgb(0, 72),
};

float g_scale = 1.0f;
bool g_dark = false;
// Indexed by font_of(); null until load_fonts() has run.
ImFont* g_fonts[2] = {nullptr, nullptr};
int g_frames = 0;
float g_delta = 0.0f;
bool g_animating = false;
bool g_focus_next = false;
// Current animation values, keyed by a widget's id plus a small offset for each effect. Entries
// are not removed, so a widget that comes back goes on from the value it had when it was last
// drawn.
std::unordered_map<unsigned, float> g_values;

ImFont* font_of(Font font) { return g_fonts[font == semibold ? 1 : 0]; }

ImVec4 unpacked(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// Registers the rectangle as an item and runs the button behaviour.
bool behavior(const ImRect& rect, ImGuiID id, bool enabled, bool& hovered, bool& held,
              bool focusable) {
  // ItemSize advances the layout cursor even when the item turns out to be clipped, so scrolling
  // content keeps its full height.
  ImGui::ItemSize(rect.GetSize());
  // The flag has to be in force during ItemAdd, which is where navigation considers the item; the
  // push and pop therefore enclose only that call.
  if (!focusable) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  const bool added = ImGui::ItemAdd(rect, id);
  if (!focusable) ImGui::PopItemFlag();
  // ItemAdd refuses a clipped item. The outputs are cleared here because ButtonBehavior, which
  // would set them, is skipped.
  if (!added) {
    hovered = held = false;
    return false;
  }
  // The first focusable item to get this far uses up the request made by focus_next_item();
  // non-focusable ones leave it for a later widget.
  if (g_focus_next && focusable) {
    g_focus_next = false;
    ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
    ImGui::SetNavCursorVisible(true);
  }
  bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held, 0);
  // Cleared after ButtonBehavior has run, so a disabled widget still covers its area but reports
  // nothing and animates no hover.
  if (!enabled) hovered = held = pressed = false;
  // ButtonBehavior also reports the item under keyboard or gamepad navigation as hovered. The hand
  // cursor is meant for the mouse alone.
  if (hovered && !ImGui::GetCurrentContext()->NavHighlightItemUnderNav) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return pressed;
}

// One widget's rectangle at the cursor and what the mouse and the navigation did to it.
struct Item {
  ImGuiID id = 0;
  ImRect rect;
  bool hovered = false;
  bool held = false;
  bool pressed = false;
};

Item item_at(ImGuiID id, float w, float h, bool enabled, bool focusable) {
  Item item;
  item.id = id;
  // Must be read before behavior(), whose ItemSize call moves the cursor past the widget.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  item.rect = ImRect(at, ImVec2(at.x + w, at.y + h));
  item.pressed = behavior(item.rect, id, enabled, item.hovered, item.held, focusable);
  return item;
}

// Draws the navigation ring that stands in for ImGui's own. It looks at the flags of the last
// submitted item, so a widget calls it before submitting anything else.
void focus_ring(const ImRect& rect, ImGuiID id, float rounding, bool inset) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.NavId != id || !g.NavCursorVisible) return;
  if (g.LastItemData.ItemFlags & ImGuiItemFlags_NoNav) return;
  const float t = std::max(px(2.5f), 2.0f);
  // Offsets the stroke's centre line. At scale 1, t is 3: an outer ring lies 4.5 pixels out,
  // leaving a gap of 3, and an inset one lies 1.5 pixels in, so its outer edge meets the
  // rectangle. Rows use the inset form, as an outer ring would reach over their neighbours.
  const float o = inset ? -t / 2 : px(3) + t / 2;
  ImRect ring = rect;
  ring.Expand(o);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImRect clip = ring;
  clip.Expand(t);
  draw->PushClipRect(clip.Min, clip.Max, true);
  draw->AddRect(ring.Min, ring.Max, palette().accent, std::max(rounding + o, 0.0f), 0, t);
  draw->PopClipRect();
}

// The label up to "##".
const char* label_end(const char* label) { return ImGui::FindRenderedTextEnd(label); }

// Centres text in a box and rounds to a whole pixel so that glyphs stay sharp: a box at 100 of
// height 36 with text of height 14 gives 111.
float text_y(float y0, float h, float text_height) {
  return std::round(y0 + (h - text_height) / 2);
}

}  // namespace

Blob blob(const char* name) {
  if (std::strcmp(name, "font_regular") == 0) return {k_font_regular, k_font_regular_size};
  if (std::strcmp(name, "font_semibold") == 0) return {k_font_semibold, k_font_semibold_size};
  return {};
}

void set_dark(bool dark) { g_dark = dark; }
bool dark() { return g_dark; }
const Palette& palette() { return g_dark ? kDark : kLight; }
float scale() { return g_scale; }
// Turns design units into whole pixels: 5 units at a scale of 1.5 are 7.5, rounded to 8. Very
// small lengths can round to 0, which is why some callers set a minimum.
float px(float units) { return std::round(units * g_scale); }

// Builds the style from a fresh ImGuiStyle, since ScaleAllSizes multiplies what it finds and would
// compound if applied to the live style again. Colours are copied out of the palette, so
// set_dark() alone does not change ImGui's own widgets. A scale of zero or less becomes 1.
void apply_style(float scale) {
  g_scale = scale > 0.0f ? scale : 1.0f;
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = ImVec2(0, 0);
  style.WindowRounding = 0;
  style.WindowBorderSize = 0;
  style.ChildBorderSize = 0;
  style.PopupRounding = 12;
  style.PopupBorderSize = 1;
  style.FramePadding = ImVec2(0, 0);
  style.FrameRounding = 10;
  style.ItemSpacing = ImVec2(0, 0);
  style.ItemInnerSpacing = ImVec2(0, 0);
  style.ScrollbarSize = 10;
  style.ScrollbarRounding = 5;
  style.GrabMinSize = 32;
  // Must come after the sizes above, which are in design units: at 1.5 the scrollbar goes from 10
  // to 15. Font size is left out of this and scaled through FontScaleDpi instead, 14 becoming 21.
  style.ScaleAllSizes(g_scale);
  style.FontSizeBase = 14;
  style.FontScaleDpi = g_scale;
  const Palette& p = palette();
  style.Colors[ImGuiCol_Text] = unpacked(p.text);
  style.Colors[ImGuiCol_WindowBg] = unpacked(p.background);
  style.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  style.Colors[ImGuiCol_PopupBg] = unpacked(g_dark ? rgb(0x242428) : rgb(0xffffff));
  style.Colors[ImGuiCol_Border] = unpacked(p.separator);
  style.Colors[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  ImVec4 grab = unpacked(p.text_tertiary);
  grab.w *= 0.55f;
  style.Colors[ImGuiCol_ScrollbarGrab] = grab;
  style.Colors[ImGuiCol_ScrollbarGrabHovered] = unpacked(p.text_tertiary);
  style.Colors[ImGuiCol_ScrollbarGrabActive] = unpacked(p.text_secondary);
  style.Colors[ImGuiCol_TextSelectedBg] = unpacked(p.accent_soft);
  style.Colors[ImGuiCol_NavCursor] = unpacked(p.accent);
  style.Colors[ImGuiCol_ModalWindowDimBg] = unpacked(p.shade);
  ImGui::GetStyle() = style;
}

// Replaces all fonts of the atlas. Clear() invalidates the old ImFont pointers, so both slots are
// filled again at once. The order of `names` must match the indices used by font_of().
void load_fonts() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  const char* names[] = {"font_regular", "font_semibold"};
  for (int i = 0; i < 2; ++i) {
    const Blob b = blob(names[i]);
    ImFontConfig config;
    // The bytes are constant data in the program, so the atlas must not free them; it would by
    // default.
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 2;
    config.OversampleV = 2;
    g_fonts[i] = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(b.data),
                                             static_cast<int>(b.size), 14.0f, &config);
  }
}

// Starts the frame's animation clock. The step is capped at 0.1 s so that a long pause does not
// make animations jump straight to their end. A focus request that no widget took in the previous
// frame is dropped, so focus_next_item() has to be called after this and before its widget.
void begin_frame(float dt) {
  g_delta = std::min(dt, 0.1f);
  g_focus_next = false;
  // Read before the countdown: request_frames(2) makes animating() true for the next two frames.
  // Widgets may still set it to true later in the frame, so its answer is complete only once they
  // are drawn.
  g_animating = g_frames > 0;
  if (g_frames > 0) --g_frames;
}

bool animating() { return g_animating; }
// Keeps the longer of two requests rather than their sum, so repeated calls do not pile up.
void request_frames(int n) { g_frames = std::max(g_frames, n); }

// Moves a stored value towards `target` and returns it. An id seen for the first time starts at
// its target, so new widgets appear settled; set_value() gives another starting point.
float animate(unsigned id, float target, float speed) {
  auto it = g_values.find(id);
  if (it == g_values.end()) {
    g_values.emplace(id, target);
    return target;
  }
  // Exponential approach, so the pace hardly depends on the frame rate. With speed 22 at 60 frames
  // a second, each frame covers about 31 % of the remaining distance.
  float v = it->second + (target - it->second) * (1.0f - std::exp(-speed * g_delta));
  // The approach would never quite arrive. Snapping to the target ends it, and g_animating is then
  // no longer raised for this value.
  if (std::fabs(target - v) < 0.002f) {
    it->second = target;
    return target;
  }
  it->second = v;
  g_animating = true;
  return v;
}

void set_value(unsigned id, float v) {
  g_values[id] = v;
  g_animating = true;
}

float ease_out(float t) {
  if (t < 0) return 0;
  if (t > 1) return 1;
  const float u = 1 - t;
  // A cubic that starts fast and settles slowly: t = 0.5 already gives 0.875.
  return 1 - u * u * u;
}

// Blends each channel linearly, alpha included, so mixing with a transparent colour also fades.
// `t` is not clamped here; 0 gives `a` and 1 gives `b`.
ImU32 mix(ImU32 a, ImU32 b, float t) {
  const ImVec4 x = unpacked(a);
  const ImVec4 y = unpacked(b);
  return ImGui::ColorConvertFloat4ToU32(ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t,
                                               x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t));
}

// Scales the alpha a colour already has instead of setting it: an opaque colour at 0.4 gets alpha
// 102, a translucent one less.
ImU32 fade(ImU32 c, float f) {
  ImVec4 x = unpacked(c);
  x.w *= f;
  return ImGui::ColorConvertFloat4ToU32(x);
}

// Acts on the last submitted item, so it belongs directly after the widget that is to be focused.
void focus_item() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
  ImGui::SetNavCursorVisible(true);
}
void focus_next_item() { g_focus_next = true; }
void show_focus() { ImGui::SetNavCursorVisible(true); }
bool focus_shown() { return ImGui::GetCurrentContext()->NavCursorVisible; }
bool gamepad_in_use() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return g.NavCursorVisible && g.NavInputSource == ImGuiInputSource_Gamepad;
}

// `size` is passed unscaled, because ImGui applies FontScaleDpi to it. Putting it through px()
// first would scale the text twice.
void push_font(Font font, float size) { ImGui::PushFont(font_of(font), size); }
void pop_font() { ImGui::PopFont(); }

void text(const char* text, Font font, float size, ImU32 colour, float wrap) {
  push_font(font, size);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // ImGui wants the wrap position as an x in the window, so the cursor's x is added to the width.
  // `wrap` is in pixels, and zero or less means no wrapping.
  if (wrap > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(text);
  if (wrap > 0) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  pop_font();
}

ImVec2 text_size(const char* text, Font font, float size, float wrap) {
  push_font(font, size);
  const ImVec2 s = ImGui::CalcTextSize(text, nullptr, false, wrap > 0 ? wrap : -1.0f);
  pop_font();
  return s;
}

// Shortens from the front and keeps the tail, trying ever later cuts until an ellipsis plus the
// rest fits. If nothing fits, the ellipsis is returned alone, even where it is wider than `width`.
std::string fit_start(const std::string& text, Font font, float size, float width) {
  if (text_size(text.c_str(), font, size).x <= width) return text;
  for (size_t cut = 1; cut < text.size(); ++cut) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so a cut there would split it. In
    // "é", C3 A9, the second byte is skipped.
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) continue;
    const std::string candidate = "\xE2\x80\xA6" + text.substr(cut);
    if (text_size(candidate.c_str(), font, size).x <= width) return candidate;
  }
  return "\xE2\x80\xA6";
}

// The counterpart of fit_start(): keeps the beginning and takes characters off the end, with the
// same rule for UTF-8. Spaces before the cut go too, so "Open file" cut after the space becomes
// "Open…" rather than "Open …".
std::string fit_end(const std::string& text, Font font, float size, float width) {
  if (text_size(text.c_str(), font, size).x <= width) return text;
  for (size_t cut = text.size() - 1; cut > 0; --cut) {
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) continue;
    std::string candidate = text.substr(0, cut);
    while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    candidate += "\xE2\x80\xA6";
    if (text_size(candidate.c_str(), font, size).x <= width) return candidate;
  }
  return "\xE2\x80\xA6";
}

// The style's ItemSpacing is zero, so the space between widgets is just what is asked for here.
void gap(float units) { ImGui::Dummy(ImVec2(0, px(units))); }

void chevron(ImVec2 c, float size, ImU32 colour, bool down) {
  const float h = size / 2;
  // The sign flips the figure about its centre. With size 8 and `down`, the ends lie 2 pixels
  // above the centre and the tip 2 below.
  const float s = down ? 1.0f : -1.0f;
  const ImVec2 points[] = {
      {c.x - h, c.y - s * h / 2}, {c.x, c.y + s * h / 2}, {c.x + h, c.y - s * h / 2}};
  ImGui::GetWindowDrawList()->AddPolyline(points, 3, colour, 0, px(1.6f));
}

void spinner(ImVec2 c, float r, ImU32 colour) {
  const float t = static_cast<float>(ImGui::GetTime());
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // An arc of 4.2 radians, about two thirds of a circle, turning 5.5 radians a second, or once in
  // about 1.1 s.
  draw->PathArcTo(c, r, 5.5f * t, 5.5f * t + 4.2f, 24);
  draw->PathStroke(colour, 0, px(1.8f));
  // The angle comes from the clock and not from animate(), so the frame has to be marked as
  // animating here.
  g_animating = true;
}

void check_mark(ImVec2 c, float size, ImU32 colour) {
  const float h = size / 2;
  const ImVec2 points[] = {
      {c.x - h, c.y}, {c.x - 0.3f * h, c.y + 0.65f * h}, {c.x + h, c.y - 0.6f * h}};
  ImGui::GetWindowDrawList()->AddPolyline(points, 3, colour, 0, px(1.8f));
}

void cross_mark(ImVec2 c, float size, ImU32 colour) {
  const float r = 0.45f * size;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddLine(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), colour, px(1.8f));
  draw->AddLine(ImVec2(c.x - r, c.y + r), ImVec2(c.x + r, c.y - r), colour, px(1.8f));
}

void separator(float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Rounds down to whole pixels but keeps at least one: scale 1.5 gives 1 pixel, 2 gives 2.
  const float t = std::max(std::floor(g_scale), 1.0f);
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + px(width), at.y + t),
                                            palette().separator);
  ImGui::Dummy(ImVec2(px(width), t));
}

bool button(const char* label, Kind kind, float min_width, bool enabled, float height) {
  // The id is hashed from the whole label, while only the part before "##" is measured and drawn.
  // Buttons with the same caption can thus be told apart by a suffix.
  const ImGuiID id = ImGui::GetID(label);
  const char* end = label_end(label);
  const float size = height >= 44 ? 16.0f : 14.0f;
  push_font(semibold, size);
  const ImVec2 ts = ImGui::CalcTextSize(label, end);
  pop_font();
  const float h = px(height);
  // The text is already in pixels; only the padding and the minimum are converted. At scale 1, a
  // text 60 wide with a minimum of 80 gives 100.
  const float w = std::max(ts.x + px(40), px(min_width));
  // `enabled` is passed twice, so a disabled button also drops out of keyboard and gamepad
  // navigation.
  const Item item = item_at(id, w, h, enabled, enabled);
  const ImRect& rect = item.rect;
  const ImVec2 at = rect.Min;
  const bool hovered = item.hovered;
  const bool held = item.held;
  const float hv = animate(id + 1, hovered ? 1.0f : 0.0f, 22);
  const float pv = animate(id + 2, held ? 1.0f : 0.0f, 30);
  const Palette& p = palette();
  ImU32 fill;
  ImU32 colour;
  switch (kind) {
    case primary:
      fill = mix(p.strong, p.strong_hover, hv);
      colour = p.on_strong;
      break;
    case secondary:
      fill = mix(p.control, p.control_hover, hv);
      colour = p.text;
      break;
    default:
      // A quiet button has no fill at rest; its background appears with the hover value.
      fill = fade(p.control, hv);
      colour = p.text;
      break;
  }
  if (!enabled) {
    fill = fade(fill, 0.4f);
    colour = fade(colour, 0.4f);
  }
  // While held, the fill draws in by 1.5 % on each side, 3 pixels at a width of 200. Only the
  // painting shrinks: hit area, text and focus ring keep the full rectangle.
  ImRect shrunk = rect;
  shrunk.Min.x += 0.015f * w * pv;
  shrunk.Max.x -= 0.015f * w * pv;
  shrunk.Min.y += 0.015f * h * pv;
  shrunk.Max.y -= 0.015f * h * pv;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(shrunk.Min, shrunk.Max, fill, shrunk.GetHeight() / 2);
  push_font(semibold, size);
  draw->AddText(ImVec2(std::round(at.x + (w - ts.x) / 2), std::round(at.y + (h - ts.y) / 2)),
                colour, label, end);
  pop_font();
  focus_ring(rect, id, h / 2, false);
  return item.pressed;
}

// Returns the press and leaves `on` alone; the caller flips its own state, and the knob then
// slides there over the next frames.
bool toggle(const char* id_label, bool on) {
  const ImGuiID id = ImGui::GetID(id_label);
  const float h = px(24);
  const float w = px(42);
  const Item item = item_at(id, w, h, true, true);
  const ImRect& rect = item.rect;
  const ImVec2 at = rect.Min;
  const bool hovered = item.hovered;
  const float t = animate(id + 1, on ? 1.0f : 0.0f, 18);
  const float hv = animate(id + 2, hovered ? 1.0f : 0.0f, 22);
  const float e = ease_out(t);
  const Palette& p = palette();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(rect.Min, rect.Max,
                      mix(mix(p.toggle_off, p.text_tertiary, 0.35f * hv), p.strong, e), h / 2);
  const float r = h / 2 - px(2);
  // The knob's centre runs from h / 2 inside the left edge to h / 2 inside the right: at scale 1
  // from 12 to 30 of 42.
  const ImVec2 centre(at.x + h / 2 + (w - h) * e, at.y + h / 2);
  draw->AddCircleFilled(ImVec2(centre.x, centre.y + px(1)), r, IM_COL32(0, 0, 0, 30), 32);
  const ImU32 knob = g_dark ? p.text : rgb(0xffffff);
  draw->AddCircleFilled(centre, r, mix(knob, p.background, t), 32);
  focus_ring(rect, id, h / 2, false);
  return item.pressed;
}

bool nav_item(const char* label, bool selected, float width, bool focusable, float indent,
              int expand) {
  const ImGuiID id = ImGui::GetID(label);
  const float h = px(36);
  const float w = px(width);
  const Item item = item_at(id, w, h, true, focusable);
  const ImRect& rect = item.rect;
  const ImVec2 at = rect.Min;
  const bool hovered = item.hovered;
  // A selected row takes no hover fill, so hover fades out as the selection comes in.
  const float hv = animate(id + 1, hovered && !selected ? 1.0f : 0.0f, 22);
  const float s = animate(id + 2, selected ? 1.0f : 0.0f, 18);
  const Palette& p = palette();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (hv > 0) draw->AddRectFilled(rect.Min, rect.Max, fade(p.control, 0.6f * hv), px(10));
  // The weight changes halfway through the selection animation. Fitting and drawing use the same
  // font, because semibold text is wider.
  const Font font = s > 0.5f ? semibold : regular;
  const std::string shown = fit_end(std::string(label, label_end(label)), font, 14,
                                    w - px(16) - px(indent) - (expand >= 0 ? px(22) : 0));
  push_font(font, 14);
  const ImVec2 ts = ImGui::CalcTextSize(shown.c_str());
  draw->AddText(ImVec2(at.x + px(14) + px(indent), text_y(at.y, h, ts.y)),
                mix(p.text_secondary, p.text, s), shown.c_str());
  pop_font();
  if (expand >= 0) {
    // `expand` is -1 for no arrow, 0 for closed and 1 for open. The animated value becomes an
    // angle from 0 to 90 degrees, turning the arrow from right to down.
    const float c = animate(id + 3, float(expand), 18);
    const float k = px(3.5f);
    const float angle = c * 3.14159265f / 2;
    const ImVec2 centre(rect.Max.x - px(18), at.y + h / 2);
    const auto rotated = [&](float x, float y) {
      return ImVec2(centre.x + x * std::cos(angle) - y * std::sin(angle),
                    centre.y + x * std::sin(angle) + y * std::cos(angle));
    };
    const ImVec2 points[] = {rotated(-k / 2, -k), rotated(k / 2, 0), rotated(-k / 2, k)};
    draw->AddPolyline(points, 3, mix(p.text_tertiary, p.text_secondary, s), 0,
                      std::max(px(1.5f), 1.0f));
  }
  focus_ring(rect, id, px(10), true);
  return item.pressed;
}

bool list_item(const char* label, bool selected, float width) {
  const ImGuiID id = ImGui::GetID(label);
  const float h = px(34);
  const float w = px(width);
  const Item item = item_at(id, w, h, true, true);
  const ImRect& rect = item.rect;
  const ImVec2 at = rect.Min;
  const bool hovered = item.hovered;
  const float hv = animate(id + 1, hovered ? 1.0f : 0.0f, 22);
  const float s = animate(id + 2, selected ? 1.0f : 0.0f, 18);
  const Palette& p = palette();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The inner fade gives the hover fill, and the selection value then carries it over to the full
  // hover colour, so a selected row looks the same with or without the mouse.
  draw->AddRectFilled(rect.Min, rect.Max, mix(fade(p.control, 0.7f * hv), p.control_hover, s),
                      px(8));
  const Font font = selected ? semibold : regular;
  push_font(font, 14);
  // Measures and draws the whole label, "##" included, unlike button().
  const ImVec2 ts = ImGui::CalcTextSize(label);
  draw->AddText(ImVec2(at.x + px(12), text_y(at.y, h, ts.y)), p.text, label);
  pop_font();
  focus_ring(rect, id, px(8), true);
  return item.pressed;
}

void progress_bar(unsigned id, float fraction, float width, float height) {
  const float w = px(width);
  const float h = px(height);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, h));
  // The id itself is the animation key, with no offset, so it must differ from the keys of other
  // widgets. The first call shows the fraction at once; later changes glide.
  const float v = animate(id, std::clamp(fraction, 0.0f, 1.0f), 6);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, ImVec2(at.x + w, at.y + h), palette().control, h / 2);
  if (v > 0.001f) {
    // The filled part is never narrower than the bar is high, which keeps its ends round: 1 % of a
    // 200 by 6 bar is drawn 6 wide, not 2.
    draw->AddRectFilled(at, ImVec2(at.x + std::max(v * w, h), at.y + h), palette().accent, h / 2);
  }
}

namespace {

// The ImGui text input of a field whose box the caller painted: at `at` (x, the box's top) in a
// box of height h, with the field's colours; Back on a gamepad ends the editing.
bool input_at(const char* id_label, char* buffer, size_t capacity, const char* hint, ImVec2 at,
              float h, float width, ImGuiInputTextFlags flags, bool active) {
  const Palette& p = palette();
  if (active && ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) ImGui::ClearActiveID();
  push_font(regular, 14);
  // With the frame padding set to zero below, the input is as high as its font, so centring the
  // font size centres the input.
  ImGui::SetCursorScreenPos(ImVec2(at.x, text_y(at.y, h, ImGui::GetFontSize())));
  ImGui::SetNextItemWidth(width);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, unpacked(p.text_tertiary));
  ImGui::PushStyleColor(ImGuiCol_Text, unpacked(p.text));
  ImGui::PushStyleColor(ImGuiCol_NavCursor, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  // SetKeyboardFocusHere(0) applies to the next widget submitted, so it has to stand right before
  // the input. This is the same request that behavior() takes for buttons; whichever comes first
  // gets it.
  if (g_focus_next) {
    g_focus_next = false;
    ImGui::SetKeyboardFocusHere(0);
  }
  const bool changed = ImGui::InputTextWithHint(id_label, hint, buffer, capacity, flags);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  pop_font();
  return changed;
}

}  // namespace

bool search_box(const char* id_label, char* buffer, size_t capacity, const char* hint,
                float width) {
  // InputTextWithHint hashes the same label in the same id scope, so this id equals the input's
  // own and can be compared with ActiveId.
  const ImGuiID id = ImGui::GetID(id_label);
  const float h = px(36);
  const float w = px(width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect rect(at, ImVec2(at.x + w, at.y + h));
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool active = g.ActiveId == id;
  const float a = animate(id + 1, active || ImGui::IsMouseHoveringRect(rect.Min, rect.Max), 22);
  const Palette& p = palette();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(rect.Min, rect.Max, mix(p.control, p.control_hover, a), px(10));
  const ImVec2 c(at.x + px(19), at.y + h / 2 - px(1));
  draw->AddCircle(c, px(5), p.text_secondary, 0, px(1.6f));
  draw->AddLine(ImVec2(c.x + px(3.6f), c.y + px(3.6f)), ImVec2(c.x + px(7.5f), c.y + px(7.5f)),
                p.text_secondary, px(1.8f));
  // Of the 70 units taken off the width, 34 on the left hold the magnifier and the rest keeps the
  // text clear of the button on the right.
  bool changed = input_at(id_label, buffer, capacity, hint, ImVec2(at.x + px(34), at.y), h,
                          w - px(70), ImGuiInputTextFlags_EscapeClearsAll, active);
  if (buffer[0] != '\0') {
    const ImRect clear(ImVec2(rect.Max.x - px(34), rect.Min.y), rect.Max);
    ImGui::SetCursorScreenPos(clear.Min);
    bool hovered = false;
    bool held = false;
    // The clear button is for the mouse only; navigation stops once per field, at the input. It is
    // added without ItemSize because the whole box is reserved below.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    ImGui::ItemAdd(clear, id + 2);
    ImGui::PopItemFlag();
    if (ImGui::ButtonBehavior(clear, id + 2, &hovered, &held, 0)) {
      buffer[0] = '\0';
      changed = true;
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    cross_mark(clear.GetCenter(), px(10), hovered ? p.text : p.text_secondary);
  }
  // The input and the clear button left the cursor inside the box. Going back and reserving the
  // full rectangle lets the layout go on as if the box were one item.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(w, h));
  focus_ring(rect, id, px(10), false);
  return changed;
}

bool text_field(const char* id_label, char* buffer, size_t capacity, const char* hint,
                float width) {
  const ImGuiID id = ImGui::GetID(id_label);
  const float h = px(36);
  const float w = px(width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect rect(at, ImVec2(at.x + w, at.y + h));
  const bool active = ImGui::GetCurrentContext()->ActiveId == id;
  const float a = animate(id + 1, active || ImGui::IsMouseHoveringRect(rect.Min, rect.Max), 22);
  const Palette& p = palette();
  ImGui::GetWindowDrawList()->AddRectFilled(rect.Min, rect.Max, mix(p.control, p.control_hover, a),
                                            px(10));
  const bool changed = input_at(id_label, buffer, capacity, hint, ImVec2(at.x + px(12), at.y), h,
                                w - px(24), 0, active);
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(w, h));
  focus_ring(rect, id, px(10), false);
  return changed;
}

float keycap(const char* name) {
  push_font(semibold, 11.5f);
  const ImVec2 ts = ImGui::CalcTextSize(name);
  const float h = px(24);
  // Short names share a minimum width, so single letters get caps of equal size; a text 40 wide
  // gets 54 at scale 1.
  const float w = std::max(px(30), ts.x + px(14));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, h));
  const Palette& p = palette();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, ImVec2(at.x + w, at.y + h), p.control, px(6));
  draw->AddLine(ImVec2(at.x + px(3), at.y + h - px(0.5f)),
                ImVec2(at.x + w - px(3), at.y + h - px(0.5f)), p.separator, px(1.5f));
  draw->AddText(ImVec2(std::round(at.x + (w - ts.x) / 2), std::round(at.y + (h - ts.y) / 2)),
                p.text, name);
  pop_font();
  return w;
}

bool key_chip(const char* id_label, const char* text, bool waiting, float width, ImRect& rect_out) {
  const ImGuiID id = ImGui::GetID(id_label);
  const float h = px(34);
  const float w = px(width);
  // A waiting chip is disabled but still focusable, so navigation focus stays on it while it
  // waits.
  const Item item = item_at(id, w, h, !waiting, true);
  rect_out = item.rect;
  const ImRect& rect = item.rect;
  const float hv = animate(id + 1, item.hovered ? 1.0f : 0.0f, 22);
  const float wv = animate(id + 2, waiting ? 1.0f : 0.0f, 20);
  const Palette& p = palette();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(rect.Min, rect.Max,
                      mix(mix(p.control, p.control_hover, hv), p.accent_soft, wv), px(10));
  if (wv > 0.01f) draw->AddRect(rect.Min, rect.Max, fade(p.accent, wv), px(10), 0, px(1.5f));
  push_font(regular, 13);
  const ImVec2 ts = ImGui::CalcTextSize(text);
  // Text too long for the chip is cut off short of the right edge instead of being shortened with
  // an ellipsis.
  draw->PushClipRect(rect.Min, ImVec2(rect.Max.x - px(8), rect.Max.y), true);
  draw->AddText(ImVec2(rect.Min.x + px(12), text_y(rect.Min.y, h, ts.y)),
                waiting ? p.accent : p.text, text);
  draw->PopClipRect();
  pop_font();
  focus_ring(rect, id, px(10), false);
  return item.pressed;
}

bool dropdown(const char* id_label, const std::vector<std::string>& items, int& index,
              float width) {
  const ImGuiID id = ImGui::GetID(id_label);
  const ImGuiID popup = id + 7;
  const float h = px(36);
  const float w = px(width);
  const Item item = item_at(id, w, h, true, true);
  const ImRect& rect = item.rect;
  const bool open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
  const float a = animate(id + 1, item.hovered || open ? 1.0f : 0.0f, 22);
  const Palette& p = palette();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(rect.Min, rect.Max, mix(p.control, p.control_hover, a), px(10));
  // An index outside the list is allowed: the box then shows no text and no row is marked as
  // chosen.
  const bool valid = index >= 0 && index < static_cast<int>(items.size());
  const char* shown = valid ? items[static_cast<size_t>(index)].c_str() : "";
  push_font(regular, 14);
  const ImVec2 ts = ImGui::CalcTextSize(shown);
  draw->PushClipRect(rect.Min, ImVec2(rect.Max.x - px(30), rect.Max.y), true);
  draw->AddText(ImVec2(rect.Min.x + px(14), text_y(rect.Min.y, h, ts.y)), p.text, shown);
  draw->PopClipRect();
  pop_font();
  chevron(ImVec2(rect.Max.x - px(18), rect.Min.y + h / 2), px(8), p.text_secondary, true);
  focus_ring(rect, id, px(10), false);
  if (item.pressed) {
    ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
    // Resets the fade for each opening. Without it the value would still be 1 from the last time,
    // and the list would appear at once.
    set_value(id + 8, 0);
  }
  bool picked = false;
  ImGui::SetNextWindowPos(ImVec2(rect.Min.x, rect.Max.y + px(6)));
  // Fixes the popup's width to that of the box and caps its height; longer lists scroll.
  ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, px(320)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(6), px(6)));
  constexpr ImGuiWindowFlags kPopup = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginPopupEx(popup, kPopup)) {
    for (size_t i = 0; i < items.size(); ++i) {
      // Scopes each row's id by its position, so that two items with the same text do not collide.
      ImGui::PushID(static_cast<int>(i));
      const bool chosen = static_cast<int>(i) == index;
      // list_item() takes design units, so the unscaled width is used, less the popup's padding of
      // 6 on each side.
      if (list_item(items[i].c_str(), chosen, width - 12)) {
        index = static_cast<int>(i);
        picked = true;
        ImGui::CloseCurrentPopup();
      }
      // Applies to the row just submitted, and only as the popup opens, so that navigation starts
      // at the current choice.
      if (chosen && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    const float f = ease_out(animate(id + 8, 1, 20));
    // Drawn after the rows, so it covers them: a veil in the popup's background colour that thins
    // out as f nears 1. With the animation halfway, f is 0.875 and the veil has an eighth of its
    // opacity left.
    if (f < 1) {
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      const ImU32 bg = ImGui::GetColorU32(ImGuiCol_PopupBg);
      ImGui::GetWindowDrawList()->AddRectFilled(
          window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y),
          fade(bg, 1 - f), ImGui::GetStyle().PopupRounding);
    }
    ImGui::EndPopup();
  }
  // Stands outside the branch because the padding is pushed whether or not the popup is open,
  // while EndPopup() is called only after a successful begin.
  ImGui::PopStyleVar();
  return picked;
}

}  // namespace ui
