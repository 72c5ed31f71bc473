// The Features page: the preset, one row per feature with its search and pages, the choices the
// game's own menu goes through, and the features several games share.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/app.h"
#include "launcher/layout.h"
#include "launcher/ui.h"

namespace {

constexpr const char* kPresetNames[] = {"pure", "enhanced", "custom"};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool matches(const razori::FeatureInfo& f, const std::vector<std::string>& words) {
  std::string text = f.title + "\n" + f.help + "\n" + f.page + "\n" + f.key;
  for (const std::string& choice : f.choices) text += "\n" + choice;
  text = launcher::lower(text);
  for (const std::string& word : words) {
    if (text.find(word) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

bool App::matches_filter(const razori::FeatureInfo& feature, const char* filter) {
  return matches(feature, words_of(launcher::lower(filter)));
}

void App::set_preset(const std::string& name) {
  for (size_t i = 0; i < slots.size(); ++i) {
    if (collection == nullptr && i > 0) break;
    Slot& s = *slots[i];
    razori::SetPreset(s.ini, s.features, name);
    s.ini.save();
  }
}

void App::set_feature(Slot& s, size_t index, int32_t value) {
  razori::SetFeature(s.ini, s.features, index, value);
  s.ini.save();
}

void App::set_menu_choices(Slot& s, size_t index, const std::vector<bool>& offered) {
  if (index >= s.features.size()) return;
  razori::SetMenuChoices(s.ini, s.features[index], offered);
  s.ini.save();
}

void App::set_shared(size_t row, int32_t value) {
  if (row >= shared.size()) return;
  for (const auto& [k, j] : shared[row].games) set_feature(*slots[k], j, value);
}

void App::find_shared() {
  shared.clear();
  if (collection == nullptr) return;
  for (size_t i = 0; i < slots.size(); ++i) {
    const std::vector<razori::FeatureInfo>& features = slots[i]->features;
    for (size_t j = 0; j < features.size(); ++j) {
      const razori::FeatureInfo& f = features[j];
      if ((f.flags & razori::kFeatureOwnGame) != 0) continue;
      bool found = false;
      for (Shared& row : shared) {
        if (row.feature.key == f.key && row.feature.choices == f.choices) {
          row.games.emplace_back(i, j);
          found = true;
          break;
        }
      }
      if (!found) shared.push_back({f, {{i, j}}});
    }
  }
  std::erase_if(shared, [](const Shared& row) { return row.games.size() < 2; });
}

void App::after_game(Slot& s) {
  if (collection == nullptr || s.baseline.size() != s.features.size()) return;
  size_t self = 0;
  while (self < slots.size() && slots[self].get() != &s) ++self;
  const std::vector<int32_t> now = razori::FeatureValues(s.ini, s.features);
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] == s.baseline[i]) continue;
    for (const Shared& row : shared) {
      bool has = false;
      for (const auto& [k, j] : row.games) has = has || (k == self && j == i);
      if (!has) continue;
      for (const auto& [k, j] : row.games) {
        if (k == self) continue;
        Slot& other = *slots[k];
        if (other.process.running()) {
          const std::string& key = other.features[j].key;
          std::erase_if(other.pending, [&](const auto& entry) { return entry.first == key; });
          other.pending.emplace_back(key, now[i]);
        } else if (razori::FeatureValues(other.ini, other.features)[j] != now[i]) {
          set_feature(other, j, now[i]);
        }
      }
    }
  }
  const std::vector<int32_t> current = razori::FeatureValues(s.ini, s.features);
  for (const auto& [key, value] : s.pending) {
    for (size_t i = 0; i < s.features.size(); ++i) {
      if (s.features[i].key == key && current[i] == s.baseline[i] && current[i] != value) {
        set_feature(s, i, value);
      }
    }
  }
  s.pending.clear();
  s.baseline.clear();
}

template <typename Choice, typename OfferedOf, typename SetOffered>
void App::feature_list(float width, const std::vector<FeatureRow>& rows, const char* empty_text,
                       Choice on_choice, OfferedOf offered_of, SetOffered set_offered,
                       bool searchable) {
  const ui::Palette& p = ui::palette();
  if (rows.empty()) {
    ui::text(empty_text, ui::regular, 14, p.text_secondary, width);
    return;
  }
  std::vector<std::string> words;
  if (searchable) {
    if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_F) ||
        ImGui::IsKeyChordPressed(ImGuiMod_Super | ImGuiKey_F)) {
      filter_focus = true;
    }
    if (filter_focus) {
      ImGui::SetKeyboardFocusHere(0);
      filter_focus = false;
    }
    ui::search_box("##search", feature_filter, sizeof feature_filter, "Search features",
                   width / ui::scale());
    words = words_of(launcher::lower(feature_filter));
  }
  std::vector<bool> match(rows.size(), true);
  if (!words.empty()) {
    size_t count = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      match[i] = matches(*rows[i].feature, words);
      count += match[i] ? 1 : 0;
    }
    ui::gap(8);
    const std::string line =
        count > 0 ? std::to_string(count) + " of " + std::to_string(rows.size()) + " features"
                  : "No features match.";
    ui::text(line.c_str(), ui::regular, 12.5f, p.text_secondary);
  }
  ui::gap(20);
  std::vector<std::string> pages;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!match[i]) continue;
    const std::string& page = rows[i].feature->page;
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
  }
  for (const std::string& page : pages) {
    layout::label(upper(page).c_str());
    layout::Card card(width);
    bool first = true;
    for (size_t i = 0; i < rows.size(); ++i) {
      const FeatureRow& row = rows[i];
      const razori::FeatureInfo& f = *row.feature;
      if (!match[i] || f.page != page) continue;
      if (!first) layout::inset_separator(width);
      first = false;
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
          offered.resize(f.choices.size(), true);
          const size_t n = f.choices.size() - 1;
          size_t k = 0;
          for (size_t c = 1; c <= n; ++c) k += offered[c] ? 1 : 0;
          const std::string summary =
              "In the game's menu: " + (k == n ? "all " + std::to_string(n)
                                               : std::to_string(k) + " of " + std::to_string(n));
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

void App::features_page(float width) {
  const launcher::Description& d = *description;
  std::string intro;
  if (collection != nullptr) {
    intro = std::string("For every game that has them. Pure plays each game exactly as it was ") +
            d.pure_as +
            ". Enhanced turns on the improvements; or pick your own. What only one game has is "
            "on that game's page.";
  } else if (d.features_text != nullptr) {
    intro = d.features_text;
  } else {
    intro = std::string("Pure plays the game exactly as it was ") + d.pure_as +
            ". Enhanced turns on the improvements; or pick your own.";
  }
  layout::heading(d.features_title, intro.c_str(), width);
  if (slots.empty()) return;
  if (d.has_presets) {
    std::string preset;
    if (collection == nullptr) {
      preset = razori::Preset(slots[0]->ini);
    } else {
      for (const auto& s : slots) {
        if (!s->has_program()) continue;
        const std::string one = razori::Preset(s->ini);
        if (preset.empty()) {
          preset = one;
        } else if (one != preset) {
          preset = "custom";
        }
      }
    }
    int selected = 0;
    for (int i = 0; i < 3; ++i) {
      if (preset == kPresetNames[i]) selected = i;
    }
    const std::vector<std::string> entries = {std::string("Pure: as ") + d.pure_as,
                                              "Enhanced: recommended", "Custom"};
    if (ui::dropdown("##preset", entries, selected, 280)) set_preset(kPresetNames[selected]);
    ui::gap(26);
  }
  if (collection == nullptr) {
    Slot& s = *slots[std::min(slot, slots.size() - 1)];
    if (!s.features_note.empty()) {
      ui::text(s.features_note.c_str(), ui::regular, 14, ui::palette().danger, width);
      return;
    }
    const std::vector<int32_t> values = razori::FeatureValues(s.ini, s.features);
    std::vector<FeatureRow> rows;
    for (size_t i = 0; i < s.features.size(); ++i)
      rows.push_back({&s.features[i], values[i], "", i});
    feature_list(
        width, rows, "No optional features yet.",
        [&](const FeatureRow& row, int32_t v) { set_feature(s, row.index, v); },
        [&](const FeatureRow& row) { return razori::MenuChoices(s.ini, s.features[row.index]); },
        [&](const FeatureRow& row, const std::vector<bool>& offered) {
          set_menu_choices(s, row.index, offered);
        },
        true);
    return;
  }
  std::vector<std::vector<int32_t>> values;
  for (const auto& s : slots) values.push_back(razori::FeatureValues(s->ini, s->features));
  const size_t shown = slots.size();
  std::vector<FeatureRow> rows;
  for (size_t k = 0; k < shared.size(); ++k) {
    const auto& kept = shared[k].games;
    if (kept.empty()) continue;
    const int32_t v = values[kept[0].first][kept[0].second];
    bool different = false;
    for (const auto& [g, j] : kept) different = different || values[g][j] != v;
    std::string note;
    if (kept.size() < shown) {
      note = "Only in ";
      for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) note += i + 1 == kept.size() ? " and " : ", ";
        note += slots[kept[i].first]->title;
      }
      note += ".";
    }
    if (different) {
      if (!note.empty()) note += " ";
      note += "Not the same in every game yet: what you choose here is.";
    }
    rows.push_back({&shared[k].feature, v, note, k});
  }
  feature_list(
      width, rows,
      shown > 1 ? "The games have no features in common."
                : "With one game, its features are on its own page.",
      [&](const FeatureRow& row, int32_t v) { set_shared(row.index, v); },
      [&](const FeatureRow& row) {
        const auto [g, j] = shared[row.index].games[0];
        return razori::MenuChoices(slots[g]->ini, slots[g]->features[j]);
      },
      [&](const FeatureRow& row, const std::vector<bool>& offered) {
        for (const auto& [g, j] : shared[row.index].games) set_menu_choices(*slots[g], j, offered);
      },
      true);
}
