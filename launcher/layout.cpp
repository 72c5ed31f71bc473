/*
 * Draws the parts of a page with ImGui: headings, captions, separators, setting rows and the cards
 * around them. A card is opened first, its contents are drawn at the cursor, and `end` then reads
 * the cursor to learn the card's height. The other functions also start at the cursor and leave it
 * below what they drew, so calls stack downwards.
 */
#include "launcher/layout.h"

#include <algorithm>
#include <cmath>

#include "launcher/ui.h"

namespace layout {

Card::Card(float width_, bool marked_)
    : draw(ImGui::GetWindowDrawList()),
      start(ImGui::GetCursorScreenPos()),
      width(width_),
      marked(marked_) {
  // The panel's height isn't known yet, so contents go to channel 1 and channel 0 is kept for the
  // panel. ImGui doesn't nest such splits on one draw list, so a card must end before the next
  // begins.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
}

void Card::end() {
  const float bottom = ImGui::GetCursorScreenPos().y;
  draw->ChannelsSetCurrent(0);
  const ImVec2 corner(start.x + width, bottom);
  if (marked) {
    draw->AddRectFilled(start, corner, ui::palette().accent_soft, ui::px(14));
    draw->AddRect(start, corner, ui::palette().accent, ui::px(14), 0, std::max(ui::px(1.5f), 1.0f));
  } else {
    draw->AddRectFilled(start, corner, ui::palette().card, ui::px(14));
  }
  // Merging puts channel 0 first, which places the panel behind the contents.
  draw->ChannelsMerge();
}

void heading(const char* title, const char* subtitle, float width) {
  ui::text(title, ui::semibold, 28, ui::palette().text);
  if (subtitle != nullptr) {
    ui::gap(8);
    ui::text(subtitle, ui::regular, 15, ui::palette().text_secondary, std::min(ui::px(620), width));
  }
  ui::gap(26);
}

void label(const char* text) { label(text, ui::palette().text_secondary); }

void label(const char* text, ImU32 colour) {
  ui::text(text, ui::semibold, 12.5f, colour);
  ui::gap(10);
}

void inset_separator(float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A whole number of pixels, at least one: a scale of 1.5 gives 1, and 0.8 gives 1 as well.
  const float t = std::max(std::floor(ui::scale()), 1.0f);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x + ui::px(18), at.y),
                                            ImVec2(at.x + width - ui::px(18), at.y + t),
                                            ui::palette().separator);
  ImGui::Dummy(ImVec2(width, t));
}

void setting_row(float width, const char* label, const char* help, float control_w, float control_h,
                 const std::function<void()>& control) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + ui::px(18), start.y + ui::px(14)));
  ImGui::BeginGroup();
  const float inner = width - 2 * ui::px(18);
  // With one pixel to the unit, a width of 600 and a control of 200 leave 564 - 200 - 24 = 340, so
  // the control goes beside the text. A width of 400 leaves 140, and it goes below.
  const float beside = inner - ui::px(control_w) - ui::px(24);
  const bool right = beside >= ui::px(230);
  const float wrap = right ? beside : inner;
  ui::text(label, ui::regular, 14, ui::palette().text, wrap);
  if (help != nullptr && *help != '\0') {
    ui::gap(3);
    ui::text(help, ui::regular, 12.5f, ui::palette().text_secondary, wrap);
  }
  ImGui::EndGroup();
  // The group makes label and help one item, so this is the lower edge of both.
  float bottom = ImGui::GetItemRectMax().y + ui::px(14);
  if (right) {
    ImGui::SetCursorScreenPos(
        ImVec2(start.x + width - ui::px(18) - ui::px(control_w),
               start.y + std::round((bottom - start.y - ui::px(control_h)) / 2)));
  } else {
    ImGui::SetCursorScreenPos(ImVec2(start.x + ui::px(18), bottom - ui::px(2)));
    bottom += ui::px(control_h) + ui::px(12);
  }
  control();
  // Sets the cursor by the computed height, wherever the control left it.
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  ImGui::Dummy(ImVec2(width, 0));
}

}  // namespace layout
