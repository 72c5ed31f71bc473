// The Features page: the preset, one row per feature with its search and pages, the choices the
// game's own menu goes through, and the features several games share.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/app.h"
#include "launcher/feature_list.h"
#include "launcher/layout.h"
#include "launcher/ui.h"

namespace {

// The order is that of the entries in the preset dropdown, whose index picks the name to store.
constexpr const char* kPresetNames[] = {"pure", "enhanced", "custom"};

// Runs of blanks give no empty words, and the last word is added after the loop, as no blank need
// follow it. Blank text gives an empty list, which matches() accepts for any feature.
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

// Each word must occur somewhere, in any field and also inside a longer word: "wide" finds
// "widescreen". The words must be lower case already. The newlines between fields stop a word from
// matching across two of them, since words hold no blanks.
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

// Without a collection only the first slot is changed; with one, every slot is changed and saved
// in turn.
void App::set_preset(const std::string& name) {
  for (size_t i = 0; i < slots.size(); ++i) {
    if (collection == nullptr && i > 0) break;
    Slot& s = *slots[i];
    razori::SetPreset(s.ini, s.features, name);
    s.ini.save();
  }
}

// Saves the ini at once, so no separate step is needed after a click. The index is a position in
// this slot's own feature list.
void App::set_feature(Slot& s, size_t index, int32_t value) {
  razori::SetFeature(s.ini, s.features, index, value);
  s.ini.save();
}

void App::set_menu_choices(Slot& s, size_t index, const std::vector<bool>& offered) {
  if (index >= s.features.size()) return;
  razori::SetMenuChoices(s.ini, s.features[index], offered);
  s.ini.save();
}

// Each pair is a slot and the feature's position in that slot: {{0, 2}, {1, 5}} sets feature 2 of
// the first slot and feature 5 of the second.
void App::set_shared(size_t row, int32_t value) {
  if (row >= shared.size()) return;
  for (const auto& [k, j] : shared[row].games) set_feature(*slots[k], j, value);
}

// Groups the features of all slots into rows. The rows hold positions, so this has to run again
// after the slots or their feature lists change; set_shared, after_game and the page index with
// them.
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
        // A value is an index into choices, so equal keys aren't enough: with different lists the
        // same number would mean different things. Such features get separate rows.
        if (row.feature.key == f.key && row.feature.choices == f.choices) {
          row.games.emplace_back(i, j);
          found = true;
          break;
        }
      }
      if (!found) shared.push_back({f, {{i, j}}});
    }
  }
  // This has to wait until all slots are counted; a row with a single game isn't shared.
  std::erase_if(shared, [](const Shared& row) { return row.games.size() < 2; });
}

// Carries what changed during a game's run to the other games, then applies what was queued for
// it. Changes must be in s.ini before the call, as its values are compared with baseline: {0, 2}
// before and {0, 3} now passes on 3 for feature 1. A baseline of another size ends the call with
// nothing done and pending kept.
void App::after_game(Slot& s) {
  if (collection == nullptr || s.baseline.size() != s.features.size()) return;
  // Rows name games by slot index, so the slot is looked up by its address.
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
        // A running game's ini isn't written; the value waits in pending until that game's own
        // after_game. An older entry for the same key is removed first, so the latest change wins.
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
  // The game's own change wins over a queued one: with a baseline of 1, a current 1 takes the
  // queued 2, but a current 0 stays. The test needs baseline, so that is cleared last.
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
  // The code below uses slots[0] and slots.size() - 1, so an empty list must end here.
  if (slots.empty()) return;
  if (d.has_presets) {
    std::string preset;
    if (collection == nullptr) {
      preset = razori::Preset(slots[0]->ini);
    } else {
      // The first game with a program sets the preset, and another that differs turns it into
      // custom for good: pure, enhanced, pure gives custom. With no such game the name stays empty
      // and the dropdown shows entry 0.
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
    // The rows point into s.features and index is the position there; in the collection's list
    // below it is the position in shared instead.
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
    // The first game's value stands for the whole row; the note tells when another game's differs.
    const int32_t v = values[kept[0].first][kept[0].second];
    bool different = false;
    for (const auto& [g, j] : kept) different = different || values[g][j] != v;
    std::string note;
    if (kept.size() < shown) {
      note = "Only in ";
      for (size_t i = 0; i < kept.size(); ++i) {
        // Commas, with "and" before the last: three of four games give "Only in A, B and C."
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
        // The first game's list is shown, but a change goes to all games of the row, which makes
        // them equal. find_shared only joins features with equal choices, so one list fits each
        // game.
        const auto [g, j] = shared[row.index].games[0];
        return razori::MenuChoices(slots[g]->ini, slots[g]->features[j]);
      },
      [&](const FeatureRow& row, const std::vector<bool>& offered) {
        for (const auto& [g, j] : shared[row.index].games) set_menu_choices(*slots[g], j, offered);
      },
      true);
}
