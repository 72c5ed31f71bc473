/*
 * Draws in ImGui's immediate mode: it takes the search text, marks the rows that match, gathers
 * the page names of those rows and draws one card per page. Row values are only shown here; a
 * click leaves through on_choice or set_offered, and a new value appears when the caller passes
 * fresh rows. The search text, the focus request and the list of opened choice lists live in App,
 * so they last from frame to frame.
 */
#pragma once
// The feature list every features page draws: its search box, its pages of rows, and the
// choices the game's own menu goes through. The page gives the rows and what a change does.

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "launcher/app.h"
#include "launcher/layout.h"
#include "launcher/ui.h"

// on_choice gets the row and its new value: 0 or 1 for a switch, otherwise an index into choices.
// The callbacks run in the middle of the loops, so they must not resize rows or the features the
// rows point to.
template <typename Choice, typename OfferedOf, typename SetOffered>
void App::feature_list(float width, const std::vector<FeatureRow>& rows, const char* empty_text,
                       Choice on_choice, OfferedOf offered_of, SetOffered set_offered,
                       bool searchable) {
  const ui::Palette& p = ui::palette();
  if (rows.empty()) {
    ui::text(empty_text, ui::regular, 14, p.text_secondary, width);
    return;
  }
  bool searching = false;  // the search text holds a word
  if (searchable) {
    if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_F) ||
        ImGui::IsKeyChordPressed(ImGuiMod_Super | ImGuiKey_F)) {
      filter_focus = true;
    }
    // The focus call acts on the next widget, so it has to stand right before the search box.
    // Clearing the flag stops it from taking the focus again in every frame.
    if (filter_focus) {
      ImGui::SetKeyboardFocusHere(0);
      filter_focus = false;
    }
    ui::search_box("##search", feature_filter, sizeof feature_filter, "Search features",
                   width / ui::scale());
    // A text of blanks alone isn't a search: all rows stay and no count is shown.
    for (const char* c = feature_filter; *c != '\0' && !searching; ++c) {
      searching = std::isspace(static_cast<unsigned char>(*c)) == 0;
    }
  }
  std::vector<bool> match(rows.size(), true);
  if (searching) {
    size_t count = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      match[i] = matches_filter(*rows[i].feature, feature_filter);
      count += match[i] ? 1 : 0;
    }
    ui::gap(8);
    const std::string line =
        count > 0 ? std::to_string(count) + " of " + std::to_string(rows.size()) + " features"
                  : "No features match.";
    ui::text(line.c_str(), ui::regular, 12.5f, p.text_secondary);
  }
  ui::gap(20);
  // Pages come in order of first appearance and only with a matching row, so no card is empty.
  // Rows of pages A, B, A give two cards, the first with two rows.
  std::vector<std::string> pages;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!match[i]) continue;
    const std::string& page = rows[i].feature->page;
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
  }
  for (const std::string& page : pages) {
    std::string caption = page;
    for (char& c : caption) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    layout::label(caption.c_str());
    layout::Card card(width);
    bool first = true;
    for (size_t i = 0; i < rows.size(); ++i) {
      const FeatureRow& row = rows[i];
      const razori::FeatureInfo& f = *row.feature;
      if (!match[i] || f.page != page) continue;
      if (!first) layout::inset_separator(width);
      first = false;
      // Labels such as ##on repeat from row to row; the feature's key keeps their ImGui ids apart.
      ImGui::PushID(f.key.c_str());
      const std::string help = row.note.empty() ? f.help : f.help + " " + row.note;
      if (f.choices.empty()) {
        layout::setting_row(width, f.title.c_str(), help.c_str(), 42, 24, [&] {
          if (ui::toggle("##on", row.value != 0)) on_choice(row, row.value == 0 ? 1 : 0);
        });
      } else {
        layout::setting_row(width, f.title.c_str(), help.c_str(), 190, 36, [&] {
          int value = row.value;
          if (ui::dropdown("##choice", f.choices, value, 190)) on_choice(row, value);
        });
        if ((f.flags & razori::kFeatureMenuSubset) != 0) {
          std::vector<bool> offered = offered_of(row);
          // Missing entries count as offered, and the resize makes each index below valid. choices
          // isn't empty in this branch, so n can't wrap below zero.
          offered.resize(f.choices.size(), true);
          const size_t n = f.choices.size() - 1;
          size_t k = 0;
          // Choice 0 is left out, as it is always offered. With four choices and the third
          // switched off, n is 3 and k is 2, shown as "2 of 3".
          for (size_t c = 1; c <= n; ++c) k += offered[c] ? 1 : 0;
          const std::string summary =
              "In the game's menu: " + (k == n ? "all " + std::to_string(n)
                                               : std::to_string(k) + " of " + std::to_string(n));
          // The state is taken before the button is drawn, so a click shows or hides the list in
          // the next frame. The iterator must not be used once open_choices has changed.
          const auto at = std::find(open_choices.begin(), open_choices.end(), f.key);
          const bool open = at != open_choices.end();
          layout::inset_separator(width);
          ImGui::PushID("menu choices");
          layout::setting_row(
              width, summary.c_str(),
              "The ones Left and Right go through in the game's own menu, for a shorter list "
              "there. Off always is.",
              120, 36, [&] {
                if (ui::button(open ? "Done" : "Choose", ui::secondary, 120, true, 36)) {
                  if (open) {
                    open_choices.erase(at);
                  } else {
                    open_choices.push_back(f.key);
                  }
                }
              });
          if (open && n >= 1) {
            for (size_t c = 1; c <= n; ++c) {
              layout::inset_separator(width);
              ImGui::PushID(static_cast<int>(c));
              layout::setting_row(width, f.choices[c].c_str(), nullptr, 42, 24, [&] {
                if (ui::toggle("##offered", offered[c])) {
                  offered[c] = !offered[c];
                  set_offered(row, offered);
                }
              });
              ImGui::PopID();
            }
          }
          ImGui::PopID();
        }
      }
      ImGui::PopID();
    }
    card.end();
    ui::gap(24);
  }
}
