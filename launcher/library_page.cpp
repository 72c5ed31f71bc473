// A collection's pages: the Games library, a series' page and the Multi game page, with the
// sidebar order and the multi-game run they work on. Nothing here is drawn without a collection.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "launcher/app.h"
#include "launcher/layout.h"
#include "launcher/library.h"
#include "launcher/ui.h"

namespace {

// The two buttons of a game row, 110 x 36 each and 10 apart.
constexpr float kButtons = 230;

}  // namespace

// Gives one entry per slot in slot order, so an index found in `order` addresses this list and
// `slots` alike. The result is a snapshot: each caller builds a new one, because files and checks
// can change between two calls.
std::vector<launcher::OrderedGame> App::ordered_games() const {
  std::vector<launcher::OrderedGame> games;
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = *slots[i];
    const launcher::FileCheck check = check_of(i);
    bool file = false;
    {
      // The lock covers only this read and ends with the block, before the entry is built and
      // appended.
      std::lock_guard<std::mutex> lock(mutex);
      file = !s.file.empty();
    }
    // `set_up` needs all four conditions at once. A game whose file is being checked therefore
    // drops out of titled() until the check ends, although shown() keeps its row in the library.
    games.push_back(
        {s.name, s.series, s.has_program() && file && !s.checking.load() && check.level != 2});
  }
  return games;
}

// Changes only the `order` member; launcher.ini is written by reorder. Series are grouped by which
// games are set up at the moment of this call.
void App::load_order() {
  order = launcher::load_order(launcher_ini.get("games", "order"), ordered_games());
}

std::vector<size_t> App::titled() const { return launcher::titled(order, ordered_games()); }

// The setting counts only while at least one game is set up. Without that last condition the
// library would be empty, and the switch that turns the setting off would be gone too, as
// library_page draws it under the same condition.
bool App::installed_only() const {
  return collection != nullptr && launcher_ini.get("games", "installed_only") == "1" &&
         !titled().empty();
}

// Decides whether a game gets a row. With the setting on it is looser than `set_up`: a game under
// check stays, so its row does not vanish while it reads "Checking…". installed_only() has to be
// called before the lock is taken, since it reaches ordered_games, which locks the same
// non-recursive mutex.
bool App::shown(size_t index) const {
  const Slot& s = *slots[index];
  if (!s.has_program()) return false;
  if (!installed_only()) return true;
  std::lock_guard<std::mutex> lock(mutex);
  return !s.file.empty() && (s.checking.load() || s.check.level != 2);
}

// `titled_order` names the set-up games only; the others hold their places until the grouping.
// Without series, order 0,1,2,3 with game 1 not set up and `titled_order` 3,0,2 becomes 3,1,0,2.
// This is also where a changed order is saved, so both move methods end here.
void App::reorder(const std::vector<size_t>& titled_order) {
  order = launcher::reorder(order, titled_order, ordered_games());
  launcher_ini.set("games", "order", launcher::order_text(order, ordered_games()));
  launcher_ini.save();
}

// `from` and `to` count units, not slots or places in `order`. A move that changes nothing returns
// before launcher.ini is written.
void App::move_unit(size_t from, int to) {
  const std::vector<size_t> moved = launcher::move_unit(order, ordered_games(), from, to);
  if (moved == order) return;
  // Assigned before the call below because reorder starts from the `order` member and not from an
  // argument.
  order = moved;
  reorder(launcher::titled(order, ordered_games()));
}

// Unlike move_unit, this takes a slot index; `to` is a place within that game's unit. Saving goes
// through reorder in the same way.
void App::move_game(size_t index, int to) {
  const std::vector<size_t> moved = launcher::move_game(order, ordered_games(), index, to);
  if (moved == order) return;
  order = moved;
  reorder(launcher::titled(order, ordered_games()));
}

// Compares whole items, so a saved "Alpha" does not open a series called "Alp".
bool App::series_open(const std::string& name) const {
  const std::vector<std::string> open = launcher::split_list(launcher_ini.get("games", "open"));
  return std::find(open.begin(), open.end(), name) != open.end();
}

// list_with drops an earlier mention before it appends, so opening a series twice leaves one
// entry. The file is saved on each call, changed or not.
void App::open_series(const std::string& name, bool open) {
  launcher_ini.set("games", "open",
                   launcher::list_with(launcher_ini.get("games", "open"), name, open));
  launcher_ini.save();
}

// One game row of the library: title and status on the left, Play and Choose… on the right
// (or under the texts on a narrow page).
void App::library_row(size_t index, float width) {
  Slot& s = *slots[index];
  const ui::Palette& p = ui::palette();
  const launcher::FileCheck check = check_of(index);
  std::string file;
  {
    // Copied so that the rest of the row, whose buttons call other App methods, runs without the
    // lock held.
    std::lock_guard<std::mutex> lock(mutex);
    file = s.file;
  }
  const bool checking = s.checking.load();
  // A running check comes first, then the result for the chosen file; the collection's own "no
  // file" text is left for a slot without one.
  const std::string status = checking        ? "Checking…"
                             : !file.empty() ? check.message
                                             : s.description->no_file;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The texts get what two margins of 18, the buttons' 230 and a gap of 24 leave, 290 in all. At
  // scale 1 a row 600 wide leaves 310, and the buttons stand beside the texts. A row 500 wide
  // leaves 210, below the limit of 230, so the buttons go underneath and the texts wrap at 464.
  float wrap = width - 2 * ui::px(18) - ui::px(kButtons) - ui::px(24);
  const bool under = wrap < ui::px(230);
  if (under) wrap = width - 2 * ui::px(18);
  ImGui::SetCursorScreenPos(ImVec2(top.x + ui::px(18), top.y + ui::px(14)));
  // The group turns both texts into one item, so the rectangle read after it ends below the status
  // line however many lines either text wraps to.
  ImGui::BeginGroup();
  ui::text(s.title.c_str(), ui::regular, 14, p.text, wrap);
  ui::text(status.c_str(), ui::regular, 12.5f, p.text_secondary, wrap);
  ImGui::EndGroup();
  const float texts_bottom = ImGui::GetItemRectMax().y;
  if (under) {
    ImGui::SetCursorScreenPos(ImVec2(top.x + ui::px(18), texts_bottom + ui::px(12)));
  } else {
    // On a whole pixel: the software renderer cuts vertices to whole pixels, and the edges of a
    // button half a pixel off then come out differently from one CPU to another.
    const float y = top.y + std::floor((texts_bottom + ui::px(14) - top.y - ui::px(36)) / 2);
    // The buttons are centred in the height that the texts give the row: texts ending 60 below the
    // top make it 74 high, so a button of 36 starts at 19.
    ImGui::SetCursorScreenPos(ImVec2(top.x + width - ui::px(18) - ui::px(kButtons), y));
  }
  // Every row uses the same button labels; the slot's name keeps their ImGui IDs apart.
  ImGui::PushID(s.name.c_str());
  const bool running = s.process.running();
  const bool playable = !file.empty() && !checking && check.level != 2 && !running;
  // ImGui takes the ID from "###" onwards, so the button stays the same widget when its label
  // changes as the game starts or ends.
  if (ui::button(running ? "Playing…###play" : "Play###play", ui::primary, 110, playable, 36)) {
    play(index, {});
  }
  ImGui::SameLine(0, ui::px(10));
  if (ui::button("Choose…", ui::secondary, 110, !checking, 36)) {
    if (ui::gamepad_in_use()) {
      open_browser(index, false);
    } else {
      choose_game_file(index);
    }
  }
  ImGui::PopID();
  // The last item is the "Choose…" button. On a wide page long texts can reach below it, while on
  // a narrow page it is the lower of the two, hence the maximum.
  const float bottom = std::max(ImGui::GetItemRectMax().y, texts_bottom) + ui::px(14);
  // The mark hangs in the margin left of the row. Level 2 gets the cross, level 0 a check in the
  // success colour and any other level a check in the accent colour; a slot with no file, or one
  // still being checked, gets none.
  if (!file.empty() && !checking) {
    const ImVec2 mark(top.x - ui::px(14), top.y + ui::px(24));
    if (check.level == 2) {
      ui::cross_mark(mark, ui::px(12), p.danger);
    } else {
      ui::check_mark(mark, ui::px(12), check.level == 0 ? p.success : p.accent);
    }
  }
  // Moving the cursor alone does not extend the content in ImGui. The empty item makes the bottom
  // padding count and leaves the next row starting at the left edge.
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  ImGui::Dummy(ImVec2(width, 0));
}

void App::library_page(float width) {
  const ui::Palette& p = ui::palette();
  layout::heading("Games", collection->library_intro, width);
  update_card(width, true, true);
  ui::text("FIND YOUR GAMES", ui::semibold, 12.5f, p.text_secondary);
  ui::gap(10);
  {
    layout::Card card(width);
    // A running search hides the message of an earlier one, and the collection's standing hint
    // shows only when there is neither.
    const std::string hint = searching.load()          ? std::string("Looking…")
                             : !search_message.empty() ? search_message
                                                       : std::string(collection->find_hint);
    layout::setting_row(width, collection->find_text, hint.c_str(), 150, 36, [&] {
      if (ui::button("Choose folder…", ui::secondary, 150, !searching.load(), 36)) {
        if (ui::gamepad_in_use()) open_browser(size_t(-1), true);
      }
    });
    card.end();
  }
  ui::gap(24);
  ui::text("GAMES", ui::semibold, 12.5f, p.text_secondary);
  ui::gap(10);
  {
    layout::Card card(width);
    // The same condition as in installed_only(): with no game set up the setting has no effect, so
    // its row is left out.
    if (!titled().empty()) {
      const bool on = installed_only();
      std::string help =
          "Leave out the games you have not set up, here and on the Features and Controllers "
          "pages.";
      if (on) {
        size_t hidden = 0;
        // Adds 0 or 1 per slot. Slots without a program are not counted, as they have no row with
        // the setting off either. Five games with a program and three of them shown give "2 games
        // you have not set up are left out."
        for (size_t i = 0; i < slots.size(); ++i) hidden += slots[i]->has_program() && !shown(i);
        help = hidden == 0 ? std::string("Every game is set up.")
                           : std::to_string(hidden) +
                                 (hidden == 1 ? " game you have not set up is"
                                              : " games you have not set up are") +
                                 " left out. Choose folder… above still finds them.";
      }
      layout::setting_row(width, "Only the games you have", help.c_str(), 42, 24, [&] {
        // `on` is the state read before the click, so its opposite is stored. The rows below ask
        // shown() again, which reads the setting anew, and so follow within the same frame.
        if (ui::toggle("##installed-only", on)) {
          launcher_ini.set("games", "installed_only", on ? "0" : "1");
          launcher_ini.save();
        }
      });
    }
    // False when the switch was drawn above, so that a separator parts it from the first game;
    // true when the first game opens the card.
    bool first = titled().empty();
    std::string last_series;
    for (const size_t index : order) {
      if (!shown(index)) continue;
      if (!first) layout::inset_separator(width);
      first = false;
      const std::string& series = slots[index]->series;
      // The heading appears where the series changes, which works because `order` keeps a series
      // together; a scattered series would get its heading several times.
      if (!series.empty() && series != last_series) {
        size_t count = 0;
        // Counts only games with a row. A series of three of which two are left out gets no
        // heading, since one game needs none.
        for (const size_t other : order) count += shown(other) && slots[other]->series == series;
        if (count > 1) {
          std::string caps = series;
          // A plain char can be negative, and toupper is defined only for unsigned char values and
          // EOF.
          for (char& c : caps) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          ui::gap(12);
          ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ui::px(18));
          ui::text(caps.c_str(), ui::semibold, 11.5f, p.text_secondary);
        }
      }
      last_series = series;
      library_row(index, width);
    }
    card.end();
  }
  // Goes through all slots, including those left out of the list above. A slot's message takes
  // precedence over its exit code, and a running game or a code of 0 adds no line.
  for (const auto& s : slots) {
    std::string line;
    if (!s->message.empty()) {
      line = s->name + ": " + s->message;
    } else if (!s->process.running() && s->process.exit_code() != 0) {
      line = s->name + " stopped with code " + std::to_string(s->process.exit_code()) + ".";
    }
    if (line.empty()) continue;
    ui::gap(10);
    ui::text(line.c_str(), ui::regular, 12.5f, p.danger, width);
  }
  files_card(width);
}

// `index` may be any game of the series, as only its series name is used. The page then works on
// the whole unit that holds those games.
void App::series_page(size_t index, float width) {
  const std::string name = slots[index]->series;
  const std::vector<std::vector<size_t>> units = launcher::units(order, ordered_games());
  size_t position = 0;
  if (units.size() >= 2) {
    for (size_t u = 0; u < units.size(); ++u) {
      // The games of a unit share one series, so the first of them is enough to recognise it.
      if (slots[units[u].front()]->series == name) {
        position = u;
        break;
      }
    }
  }
  // With no units at all, `units[position]` would read past the end, so the page gets an empty
  // list.
  const std::vector<size_t> games = units.empty() ? std::vector<size_t>{} : units[position];
  const std::string subtitle =
      std::to_string(games.size()) + " of your games are " + name + " games. Play one here, or " +
      "go to its page for its ROM set, its Display switches and what only it has.";
  layout::heading(name.c_str(), subtitle.c_str(), width);
  layout::label("ITS GAMES");
  {
    layout::Card card(width);
    for (size_t i = 0; i < games.size(); ++i) {
      const size_t g = games[i];
      if (i > 0) layout::inset_separator(width);
      ImGui::PushID(slots[g]->name.c_str());
      const std::string help = check_of(g).message;
      layout::setting_row(width, slots[g]->title.c_str(), help.empty() ? nullptr : help.c_str(),
                          kButtons, 36, [&] {
                            const bool running = slots[g]->process.running();
                            if (ui::button(running ? "Playing…###play" : "Play###play", ui::primary,
                                           110, can_play(g), 36)) {
                              play(g, {});
                            }
                            ImGui::SameLine(0, ui::px(10));
                            if (ui::button("Its page", ui::secondary, 110, true, 36)) {
                              set_page(slots[g]->name);
                            }
                          });
      ImGui::PopID();
    }
    card.end();
  }
  // A single unit has nowhere to move, so the card is left out.
  if (units.size() > 1) {
    ui::gap(36);
    layout::label("YOUR GAMES");
    layout::Card card(width);
    // `position` counts from 0 and the text from 1: position 1 of four units reads "2 of 4".
    const std::string help = std::to_string(position + 1) + " of " + std::to_string(units.size()) +
                             " in the sidebar, its games with it. Its row there can be dragged up "
                             "or down too.";
    layout::setting_row(width, "Its place in the list", help.c_str(), kButtons, 36, [&] {
      // Signed, because subtracting 1 from a size_t of 0 would wrap round to a huge number.
      // `units` and `position` are local copies, so a move made by the first button does not
      // disturb the rest of this frame.
      const int at = static_cast<int>(position);
      if (ui::button("Move up", ui::secondary, 110, position > 0, 36)) move_unit(position, at - 1);
      ImGui::SameLine(0, ui::px(10));
      if (ui::button("Move down", ui::secondary, 110, position + 1 < units.size(), 36)) {
        move_unit(position, at + 1);
      }
    });
    card.end();
  }
}

// The set-up games that the mode names, as slot indices. The outer loop runs over titled(), so the
// result follows the sidebar and not the mode's own list, and the break keeps a name listed twice
// from adding its game twice.
std::vector<size_t> App::multi_games(size_t mode) const {
  const launcher::MultiMode& m = collection->multi_modes[mode];
  std::vector<size_t> games;
  for (const size_t index : titled()) {
    for (const char* name : m.games) {
      if (slots[index]->name == name) {
        games.push_back(index);
        break;
      }
    }
  }
  return games;
}

// Collects the games and settings from launcher.ini at the moment of starting. It does not check
// for an active run or an empty choice itself; multi_card's button is disabled in both cases.
void App::start_multi(size_t mode) {
  const launcher::MultiMode& m = collection->multi_modes[mode];
  std::vector<size_t> games;
  for (const size_t index : multi_games(mode)) {
    if (launcher::multi_chosen(launcher_ini, m, slots[index]->name)) games.push_back(index);
  }
  std::vector<int> values;
  // One value for each setting, including those that multi_card hides, so that `values[i]` belongs
  // to `m.settings[i]`.
  for (size_t i = 0; i < m.settings.size(); ++i) {
    values.push_back(launcher::multi_value(launcher_ini, m, i));
  }
  // The run works in slot indices and reaches the processes only through these two callbacks. Both
  // capture `this`, so they must not be called once the App is gone.
  run.start(
      static_cast<int>(mode), m, games, values, launcher::multi_shuffled(launcher_ini, m),
      [this](size_t g, const std::vector<std::string>& extra) { play(g, extra); },
      [this](size_t g) { return slots[g]->process.running(); });
}

// Passes the end of a game on to the run. Games started outside it are ignored, because only the
// slot that the run is at counts, and the list is tested for being empty before current() is
// asked.
void App::multi_after(size_t index) {
  if (!run.active() || run.games().empty() || run.current() != index) return;
  const Slot& s = *slots[index];
  run.after(
      s.process.exit_code(), s.title,
      [this](size_t g, const std::vector<std::string>& extra) { play(g, extra); },
      [this](size_t g) { return slots[g]->process.running(); });
}

// `separator_first` is true when another row already stands above in the same card, as on the "NOW
// PLAYING" card.
void App::multi_buttons(const launcher::MultiMode& mode, float width, bool separator_first) {
  for (size_t i = 0; i < mode.hints.size(); ++i) {
    const launcher::MultiHint& hint = mode.hints[i];
    if (i > 0 || separator_first) layout::inset_separator(width);
    layout::setting_row(width, hint.title, hint.help, 230, 24, [&] {
      // Adds up the keycaps first so that they can be set flush right. Three short keys take 3 x
      // 30 plus two gaps of 8, which is 106, so at scale 1 the row starts 124 in. The maximum with
      // 0 keeps a row wider than 230 from starting left of its column.
      float total = 0;
      for (size_t k = 0; k < hint.keys.size(); ++k) {
        total +=
            std::max(ui::px(30), ui::text_size(hint.keys[k], ui::semibold, 11.5f).x + ui::px(14));
        if (k > 0) total += ui::px(8);
      }
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ui::px(230) - total));
      for (size_t k = 0; k < hint.keys.size(); ++k) {
        if (k > 0) ImGui::SameLine(0, ui::px(8));
        ui::keycap(hint.keys[k]);
      }
    });
  }
}

void App::multi_card(size_t mode, float width) {
  static const std::vector<std::string> kOrders = {"As in the sidebar", "Shuffled"};
  const ui::Palette& p = ui::palette();
  const launcher::MultiMode& m = collection->multi_modes[mode];
  std::string caps = m.title;
  for (char& c : caps) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  layout::label(caps.c_str());
  ui::text(m.description, ui::regular, 12.5f, p.text_secondary, width);
  ui::gap(12);
  const std::string section = launcher::multi_section(m);
  {
    layout::Card card(width);
    for (size_t i = 0; i < m.settings.size(); ++i) {
      if (!launcher::multi_setting_shown(launcher_ini, m, i)) continue;
      const launcher::MultiSetting& setting = m.settings[i];
      // Each dropdown has the same hidden label, so the setting's key has to tell them apart.
      ImGui::PushID(setting.key);
      const std::vector<std::string> choices(setting.choices.begin(), setting.choices.end());
      int value = launcher::multi_value(launcher_ini, m, i);
      layout::setting_row(width, setting.label, setting.help, 190, 36, [&] {
        // The index of the choice is what gets saved, not its text. Reordering a mode's choices
        // would change the meaning of values already stored.
        if (ui::dropdown("##choice", choices, value, 190)) {
          launcher_ini.set(section, setting.key, std::to_string(value));
          launcher_ini.save();
        }
      });
      ImGui::PopID();
      // Follows each setting without a test for the last one, because the row for the games' order
      // comes after them in any case.
      layout::inset_separator(width);
    }
    // Used as the index into `kOrders`, so 1 has to remain "Shuffled" there.
    int shuffled = launcher::multi_shuffled(launcher_ini, m) ? 1 : 0;
    layout::setting_row(width, "Order of the games",
                        "As the games are in the sidebar (drag them there to change it), or "
                        "shuffled, anew each time round.",
                        190, 36, [&] {
                          if (ui::dropdown("##order", kOrders, shuffled, 190)) {
                            launcher_ini.set(section, "order", shuffled == 1 ? "1" : "0");
                            launcher_ini.save();
                          }
                        });
    card.end();
  }
  if (!m.hints.empty()) {
    ui::gap(24);
    layout::label("WHILE IT PLAYS");
    layout::Card card(width);
    multi_buttons(m, width, false);
    card.end();
  }
  ui::gap(24);
  layout::label("GAMES");
  const std::vector<size_t> games = multi_games(mode);
  bool any_chosen = false;
  if (games.empty()) {
    ui::text(
        "None of your games has it yet: choose the ROM set of a game that does on the Games page.",
        ui::regular, 12.5f, p.text_secondary, width);
  } else {
    layout::Card card(width);
    for (size_t i = 0; i < games.size(); ++i) {
      const Slot& s = *slots[games[i]];
      if (i > 0) layout::inset_separator(width);
      const bool chosen = launcher::multi_chosen(launcher_ini, m, s.name);
      // Taken before the toggle acts, so the Start button below follows a click one frame later.
      any_chosen = any_chosen || chosen;
      ImGui::PushID(s.name.c_str());
      layout::setting_row(width, s.title.c_str(), nullptr, 42, 24, [&] {
        if (ui::toggle("##on", chosen))
          launcher::set_multi_chosen(launcher_ini, m, s.name, !chosen);
      });
      ImGui::PopID();
    }
    card.end();
  }
  ui::gap(20);
  // Only the card of the running mode reads "Playing…", but an active run disables Start on all of
  // them.
  const bool this_one = run.active() && run.mode() == static_cast<int>(mode);
  if (ui::button(this_one ? "Playing…###start" : "Start###start", ui::primary, 200,
                 !run.active() && any_chosen, 48)) {
    start_multi(mode);
  }
  ui::gap(36);
}

void App::multi_page(float width) {
  const ui::Palette& p = ui::palette();
  layout::heading("Multi game", collection->multi_intro, width);
  if (run.active()) {
    const launcher::MultiMode& m = collection->multi_modes[static_cast<size_t>(run.mode())];
    // While a run is active its current game is a slot index; the title is used for the help text
    // and handed to stop_after.
    const std::string title = slots[run.current()]->title;
    layout::label("NOW PLAYING");
    layout::Card card(width);
    const std::string help = run.help(title);
    layout::setting_row(width, m.title, help.c_str(), 200, 36, [&] {
      if (ui::button("Stop after this game", ui::secondary, 200, true, 36)) run.stop_after(title);
    });
    multi_buttons(m, width, true);
    card.end();
    ui::gap(28);
  } else if (!run.message().empty()) {
    ui::text(run.message().c_str(), ui::regular, 12.5f, p.text_secondary, width);
    ui::gap(20);
  }
  for (size_t i = 0; i < collection->multi_modes.size(); ++i) {
    // The cards share IDs such as "###start" and "##order"; the mode's index keeps them apart.
    ImGui::PushID(static_cast<int>(i));
    multi_card(i, width);
    ImGui::PopID();
  }
}
