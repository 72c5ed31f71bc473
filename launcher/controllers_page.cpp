// The Controllers page: the connected gamepads and their test, and the key and gamepad bindings
// of each player with their capture, written into the game's settings.ini.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/app.h"
#include "launcher/layout.h"
#include "launcher/ui.h"

namespace {

// Both halves are -1 because 0 is a real value in SDL, for a button (the bottom face button) as
// well as for an axis (the left stick's X).
constexpr razori::PadInput kNone{-1, -1};

// Gives SDL's own name for an input, which is also the form write_bindings stores. The axis is
// looked at when no button is set, so {-1, 4} becomes "lefttrigger". An unset input and a null or
// empty SDL name both become "none", so the result is never null.
const char* pad_name(razori::PadInput input) {
  const char* name = nullptr;
  if (input.button >= 0) {
    name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(input.button));
  } else if (input.axis >= 0) {
    name = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(input.axis));
  }
  return name != nullptr && *name != '\0' ? name : "none";
}

// Looks SDL's name up in a table of display texts. The first column must match SDL's strings
// exactly; a name without an entry is shown as SDL spells it, and "none" comes out as "Not set".
std::string pad_label(razori::PadInput input) {
  static constexpr const char* kLabels[][2] = {
      {"a", "A / Cross (bottom)"},
      {"b", "B / Circle (right)"},
      {"x", "X / Square (left)"},
      {"y", "Y / Triangle (top)"},
      {"leftshoulder", "Left shoulder"},
      {"rightshoulder", "Right shoulder"},
      {"lefttrigger", "Left trigger"},
      {"righttrigger", "Right trigger"},
      {"dpup", "D-pad up"},
      {"dpdown", "D-pad down"},
      {"dpleft", "D-pad left"},
      {"dpright", "D-pad right"},
      {"start", "Start"},
      {"back", "Back / Select"},
      {"guide", "Guide"},
      {"leftstick", "Left stick click"},
      {"rightstick", "Right stick click"},
      {"none", "Not set"},
  };
  const char* name = pad_name(input);
  for (const auto& [sdl, shown] : kLabels) {
    if (std::strcmp(sdl, name) == 0) return shown;
  }
  return name;
}

// The table's defaults for every player and action it has; the rest unset.
razori::Bindings defaults_of(const razori::BindTable& table) {
  razori::Bindings b;
  for (int p = 0; p < razori::kMaxPlayers; ++p) {
    // Runs over the full array size, not the table's, so that cells outside the table also get a
    // defined value: 0 for a key, kNone for a gamepad input.
    for (int a = 0; a < razori::kMaxActions; ++a) {
      const bool in = p < table.players && a < table.count;
      b.keyboard[p][a] = in ? table.rows[a].keyboard[p] : 0;
      b.gamepad[p][a] = in ? table.rows[a].gamepad[p] : kNone;
    }
  }
  return b;
}

// These two clamps keep a table's counts inside the fixed Bindings arrays. A negative count gives
// no rounds in the loops that use them, and one that is too large stops at the end of the array.
int players_of(const razori::BindTable& t) { return std::clamp(t.players, 0, razori::kMaxPlayers); }
int actions_of(const razori::BindTable& t) { return std::clamp(t.count, 0, razori::kMaxActions); }

}  // namespace

// The table behind shared_layout: the collection's when it has rows, otherwise that of the current
// description. Callers compare its address, so it has to stay a reference to the stored table, not
// a copy.
const razori::BindTable& App::shared_table() const {
  if (collection != nullptr && collection->buttons.count > 0) return collection->buttons;
  return description->buttons;
}

// Says whether a game could have a layout of its own, not whether it uses one. Without a
// collection this is false, so bindings then go through the shared table and shared layout.
bool App::has_own_layout(size_t index) const {
  return collection != nullptr && index < slots.size() &&
         slots[index]->description->buttons.count > 0;
}

// The choice is kept in launcher.ini under the slot's name; any value but "own" means the shared
// layout.
bool App::own_layout(size_t index) const {
  return has_own_layout(index) && launcher_ini.get("controls", slots[index]->name) == "own";
}

// Gives the table being edited. bind_layout makes the same test and the two must stay in step,
// because row a of this table describes column a of that layout.
const razori::BindTable& App::bind_table() const {
  if (layout_for >= 0 && own_layout(static_cast<size_t>(layout_for))) {
    return slots[static_cast<size_t>(layout_for)]->description->buttons;
  }
  return shared_table();
}

razori::Bindings& App::bind_layout() {
  if (layout_for >= 0 && own_layout(static_cast<size_t>(layout_for))) {
    return own_layouts[static_cast<size_t>(layout_for)];
  }
  return shared_layout;
}

// Sets one binding in the layout being edited and saves at once. An unknown key or an unbound
// input clears the binding. Indexes outside the table are dropped, which also covers a capture row
// of -1.
void App::bind(int player, bool gamepad, int action, SDL_Scancode key, razori::PadInput input) {
  const razori::BindTable& t = bind_table();
  razori::Bindings& b = bind_layout();
  if (player < 0 || player >= players_of(t) || action < 0 || action >= actions_of(t)) return;
  if (!gamepad) {
    const int32_t old = b.keyboard[player][action];
    if (key != SDL_SCANCODE_UNKNOWN) {
      // A key belongs to one action across all players, since they share the keyboard. Within the
      // same player the two actions swap: with A on Z and B on X, giving X to A leaves B on Z.
      // Another player who held the key is left with none.
      for (int i = 0; i < players_of(t); ++i) {
        for (int j = 0; j < actions_of(t); ++j) {
          if ((i != player || j != action) && b.keyboard[i][j] == key) {
            b.keyboard[i][j] = i == player ? old : 0;
          }
        }
      }
    }
    b.keyboard[player][action] = key;
  } else {
    const razori::PadInput old = b.gamepad[player][action];
    if (input.Bound()) {
      // Gamepad inputs are compared within one player, so two players can both use the same
      // button. The other action takes the old input, which may be unset.
      for (int j = 0; j < actions_of(t); ++j) {
        if (j != action && b.gamepad[player][j] == input) b.gamepad[player][j] = old;
      }
    }
    b.gamepad[player][action] = input;
  }
  save_bindings();
}

// Writes one layout into the slot's settings and saves them. The bindings must belong to the given
// table, as rows and columns are matched by position.
void App::write_bindings(Slot& s, const razori::BindTable& table,
                         const razori::Bindings& bindings) {
  const razori::BindTable& all = shared_table();
  // With a layout of its own, the game's shared actions are first set to "none", so that old
  // shared keys don't stay active beside the new ones. This has to come before the main loop,
  // which then fills in the actions whose key is in both tables.
  if (collection != nullptr && &table != &all) {
    for (int n = 1; n <= players_of(all); ++n) {
      for (int a = 0; a < actions_of(all); ++a) {
        s.ini.set("keyboard" + std::to_string(n), all.rows[a].key, "none");
        s.ini.set("gamepad" + std::to_string(n), all.rows[a].key, "none");
      }
    }
  }
  // Sections count players from 1 and the arrays from 0, so player index 0 goes to "keyboard1" and
  // "gamepad1".
  for (int n = 1; n <= players_of(table); ++n) {
    for (int a = 0; a < actions_of(table); ++a) {
      const int32_t code = bindings.keyboard[n - 1][a];
      // SDL gives an empty string for a scancode it has no name for, so an empty name is stored as
      // "none", just like code 0.
      const char* name = code != 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
      s.ini.set("keyboard" + std::to_string(n), table.rows[a].key,
                name != nullptr && *name != '\0' ? name : "none");
      s.ini.set("gamepad" + std::to_string(n), table.rows[a].key,
                pad_name(bindings.gamepad[n - 1][a]));
    }
  }
  s.ini.save();
}

// Saves what bind_layout edits. A layout of a game's own goes to that game alone; a change to the
// shared layout goes to each slot that doesn't have its own, so those games stay alike.
void App::save_bindings() {
  if (layout_for >= 0 && static_cast<size_t>(layout_for) < slots.size() &&
      own_layout(static_cast<size_t>(layout_for))) {
    const size_t i = static_cast<size_t>(layout_for);
    write_bindings(*slots[i], slots[i]->description->buttons, own_layouts[i]);
    return;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    if (own_layout(i)) continue;
    write_bindings(*slots[i], shared_table(), shared_layout);
  }
}

// Switches a game between the shared layout and its own, then rewrites its settings. A call that
// changes nothing returns early; without that, turning on a layout already in use would reset it.
void App::set_own_layout(size_t index, bool on) {
  if (!has_own_layout(index) || on == own_layout(index)) return;
  Slot& s = *slots[index];
  launcher_ini.set("controls", s.name, on ? "own" : "");
  launcher_ini.save();
  if (!on) {
    write_bindings(s, shared_table(), shared_layout);
    return;
  }
  const razori::BindTable& own = s.description->buttons;
  const razori::BindTable& all = shared_table();
  razori::Bindings& b = own_layouts[index];
  // The own layout starts from the table's defaults each time it is turned on, so actions the
  // shared table lacks still have a binding.
  b = defaults_of(own);
  const int players = std::min(players_of(own), players_of(all));
  for (int a = 0; a < actions_of(own); ++a) {
    for (int j = 0; j < actions_of(all); ++j) {
      // Actions are paired by key text because the two tables may order them differently. If
      // "start" is row 5 here and row 2 in the shared table, column 2 of the shared layout is
      // copied to column 5, for the players both tables have.
      if (std::strcmp(own.rows[a].key, all.rows[j].key) != 0) continue;
      for (int p = 0; p < players; ++p) {
        b.keyboard[p][a] = shared_layout.keyboard[p][j];
        b.gamepad[p][a] = shared_layout.gamepad[p][j];
      }
    }
  }
  write_bindings(s, own, b);
}

// Resets the selected player alone, in the layout being edited. It indexes by bind_player without
// a check, so the page clamps that value before offering the button.
void App::back_to_usual_layout() {
  const razori::BindTable& t = bind_table();
  razori::Bindings& b = bind_layout();
  const int p = bind_player;
  const razori::Bindings d = defaults_of(t);
  for (int a = 0; a < actions_of(t); ++a) {
    b.keyboard[p][a] = d.keyboard[p][a];
    b.gamepad[p][a] = d.gamepad[p][a];
  }
  // The restored keys win over other players' bindings: if player 2 had taken player 1's default
  // key, resetting player 1 leaves that action of player 2 unset. Gamepad inputs need no such
  // pass, as players may share them.
  for (int i = 0; i < players_of(t); ++i) {
    if (i == p) continue;
    for (int j = 0; j < actions_of(t); ++j) {
      const int32_t k = b.keyboard[i][j];
      if (k == 0) continue;
      for (int a = 0; a < actions_of(t); ++a) {
        if (b.keyboard[p][a] == k) b.keyboard[i][j] = 0;
      }
    }
  }
  // Ends a running capture, so the next key press isn't taken as a binding over the restored
  // layout.
  capture_row = -1;
  save_bindings();
}

// Handles an event while a row waits for input, using the row, player and device picked on the
// page. True means the event was used up here; false leaves it to the caller.
bool App::capture(const SDL_Event& event) {
  const int r = capture_row;
  const int p = bind_player;
  const bool g = capture_pad;
  switch (event.type) {
    case SDL_EVENT_KEY_DOWN: {
      // A held key repeats, and the repeats are swallowed so that the press that was already down
      // isn't taken as the answer.
      if (event.key.repeat) return true;
      const SDL_Scancode code = event.key.scancode;
      // These keys clear the waiting binding, keyboard or gamepad, and Escape cancels. They are
      // tested before the general case, so none of the three can itself be bound.
      if (code == SDL_SCANCODE_BACKSPACE || code == SDL_SCANCODE_DELETE) {
        bind(p, g, r, SDL_SCANCODE_UNKNOWN, kNone);
        capture_row = -1;
      } else if (code == SDL_SCANCODE_ESCAPE) {
        capture_row = -1;
      } else if (!g) {
        bind(p, false, r, code, kNone);
        capture_row = -1;
      }
      return true;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      // A gamepad button pressed while a key is awaited binds nothing but still ends the capture.
      // wait_release is set in both cases, as the button is still down at this point.
      if (g) bind(p, true, r, SDL_SCANCODE_UNKNOWN, {event.gbutton.button, -1});
      capture_row = -1;
      wait_release = true;
      return true;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
      // Triggers report as axes from 0 to 32767, so one has to be pulled about halfway to count; a
      // light touch is ignored. Stick axes are not accepted as bindings.
      if (g &&
          (event.gaxis.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ||
           event.gaxis.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) &&
          event.gaxis.value > 16000) {
        bind(p, true, r, SDL_SCANCODE_UNKNOWN, {-1, event.gaxis.axis});
        capture_row = -1;
        wait_release = true;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// SDL sends gamepad events for opened gamepads, so capture depends on this. It can run each frame:
// ids already in the list are skipped, and a gamepad connected later is picked up then.
void App::open_gamepads() {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  for (int i = 0; ids != nullptr && i < count; ++i) {
    if (std::find(opened_pads.begin(), opened_pads.end(), ids[i]) != opened_pads.end()) continue;
    if (SDL_OpenGamepad(ids[i]) != nullptr) opened_pads.push_back(ids[i]);
  }
  SDL_free(ids);
}

// SDL counts opens per gamepad. The tested one was opened once more for the test card, so it gets
// its own close besides the one for its entry in opened_pads.
void App::close_gamepads() {
  if (test_gamepad != nullptr) SDL_CloseGamepad(test_gamepad);
  test_gamepad = nullptr;
  test_gamepad_id = 0;
  for (SDL_JoystickID id : opened_pads) {
    if (SDL_Gamepad* pad = SDL_GetGamepadFromID(id)) SDL_CloseGamepad(pad);
  }
  opened_pads.clear();
}

void App::controllers_page(float width) {
  static constexpr const char* kNth[] = {"first", "second", "third", "fourth"};
  const ui::Palette& p = ui::palette();
  layout::heading("Controllers",
                  "The keyboard always works. Gamepads show up here when connected; press "
                  "buttons and move the sticks to check they work.",
                  width);

  layout::label("CONNECTED");
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  {
    layout::Card card(width);
    if (count <= 0) {
      layout::setting_row(width, "No controllers connected", nullptr, 0, 0, [] {});
    }
    for (int i = 0; i < count && i < 4; ++i) {
      if (i > 0) layout::inset_separator(width);
      const char* name = SDL_GetGamepadNameForID(ids[i]);
      const std::string help = "Controller " + std::to_string(i + 1);
      ImGui::PushID(i);
      layout::setting_row(width, name != nullptr ? name : "?", help.c_str(), 110, 36, [&] {
        const bool tested = i == test_pad;
        // The text after "###" is what ImGui takes as the id, so the button keeps its identity
        // when its label changes.
        if (ui::button(tested ? "Testing###test" : "Test###test",
                       tested ? ui::primary : ui::secondary, 110, true, 36)) {
          test_pad = i;
        }
      });
      ImGui::PopID();
    }
    card.end();
  }
  ui::gap(24);

  // The tested gamepad stays open while it is tested; it is opened again only for another one.
  const SDL_JoystickID tested = count > 0 ? ids[std::min(test_pad, count - 1)] : 0;
  SDL_free(ids);
  if (tested != test_gamepad_id) {
    if (test_gamepad != nullptr) SDL_CloseGamepad(test_gamepad);
    test_gamepad = tested != 0 ? SDL_OpenGamepad(tested) : nullptr;
    test_gamepad_id = test_gamepad != nullptr ? tested : 0;
  }
  if (test_gamepad != nullptr) {
    layout::label("TEST");
    layout::Card card(width);
    std::string pressed;
    for (int b = 0; b <= 25; ++b) {
      if (!SDL_GetGamepadButton(test_gamepad, static_cast<SDL_GamepadButton>(b))) continue;
      const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(b));
      if (!pressed.empty()) pressed += "  ";
      pressed += name != nullptr ? name : "?";
    }
    if (pressed.empty()) pressed = "(press any button)";
    layout::setting_row(width, "Buttons", pressed.c_str(), 0, 0, [] {});
    layout::inset_separator(width);
    const auto axis = [&](SDL_GamepadAxis a) {
      // Scales the raw value to about -1 to 1, so 16384 is shown as +0.50.
      return SDL_GetGamepadAxis(test_gamepad, a) / 32767.0;
    };
    char sticks[96];
    std::snprintf(sticks, sizeof sticks, "left %+.2f %+.2f   right %+.2f %+.2f",
                  axis(SDL_GAMEPAD_AXIS_LEFTX), axis(SDL_GAMEPAD_AXIS_LEFTY),
                  axis(SDL_GAMEPAD_AXIS_RIGHTX), axis(SDL_GAMEPAD_AXIS_RIGHTY));
    layout::setting_row(width, "Sticks", sticks, 0, 0, [] {});
    card.end();
    ui::gap(24);
    // The card reads the gamepad's state while drawing, so it asks for more frames to keep the
    // values current.
    ui::request_frames(2);
  }

  // A selected game that is gone from the slots or has no program falls back to "Every game". The
  // range test comes first because the second half indexes the slots.
  if (layout_for >= 0 && (static_cast<size_t>(layout_for) >= slots.size() ||
                          !slots[static_cast<size_t>(layout_for)]->has_program())) {
    layout_for = -1;
  }
  if (shared_table().count > 0) {
    open_gamepads();
    layout::label("BUTTONS");
    if (collection != nullptr) {
      std::vector<size_t> listed;
      for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]->description->buttons.count > 0) listed.push_back(i);
      }
      // A game without a table of its own isn't in the dropdown, so it can't stay selected either.
      if (layout_for >= 0 && std::find(listed.begin(), listed.end(),
                                       static_cast<size_t>(layout_for)) == listed.end()) {
        layout_for = -1;
      }
      if (!listed.empty()) {
        layout::Card card(width);
        // Entry 0 stands for every game, so listed games are shifted by one. With slots 2 and 5
        // listed, slot 5 is entry 3 - 1 = 2, and picking entry 1 gives listed[0], slot 2.
        std::vector<std::string> items = {"Every game"};
        int chosen = 0;
        for (size_t k = 0; k < listed.size(); ++k) {
          items.push_back(slots[listed[k]]->title + (own_layout(listed[k]) ? "  (its own)" : ""));
          if (static_cast<int>(listed[k]) == layout_for) chosen = static_cast<int>(k) + 1;
        }
        layout::setting_row(
            width, "Layout for",
            "Every game has the same keys and buttons, unless it is given a layout of its own.",
            280, 36, [&] {
              if (ui::dropdown("##layout-for", items, chosen, 280)) {
                layout_for = chosen == 0 ? -1 : static_cast<int>(listed[chosen - 1]);
                // The waiting row belonged to the previous table, where the same number may mean
                // another action.
                capture_row = -1;
              }
            });
        if (layout_for >= 0) {
          const size_t i = static_cast<size_t>(layout_for);
          const bool own = own_layout(i);
          layout::inset_separator(width);
          layout::setting_row(
              width, "Its own layout",
              own ? "This game has keys and buttons of its own, with its own names for its "
                    "buttons. Off: every game's again."
                  : "Off: this game has every game's layout (Every game, above). On: keys and "
                    "buttons of its own, starting as every game's are.",
              42, 24, [&] {
                if (ui::toggle("##own-layout", own)) {
                  set_own_layout(i, !own);
                  capture_row = -1;
                }
              });
        }
        card.end();
        ui::gap(10);
      }
      // A game that follows the shared layout shows no binding rows. bind_layout would return the
      // shared layout here, so an edit made under this game's name would change the other games
      // too.
      if (layout_for >= 0 && !own_layout(static_cast<size_t>(layout_for))) {
        ui::gap(14);
        return;
      }
    }
    const razori::BindTable& t = bind_table();
    // At least one player is assumed so that the clamp below has a valid range. The clamp matters
    // when the table changes: player index 3 becomes 1 in a table for two.
    const int players = std::max(players_of(t), 1);
    bind_player = std::clamp(bind_player, 0, players - 1);
    // A click anywhere cancels the capture. This runs before the chips are drawn, so a click on a
    // chip can still start a new one further down.
    if (capture_row >= 0 && ImGui::IsMouseClicked(0)) capture_row = -1;
    if (players > 1) {
      for (int n = 0; n < players; ++n) {
        if (n > 0) ImGui::SameLine(0, ui::px(8));
        const std::string label = "Player " + std::to_string(n + 1);
        if (ui::button(label.c_str(), n == bind_player ? ui::primary : ui::secondary, 110, true,
                       36)) {
          bind_player = n;
          capture_row = -1;
        }
      }
      ImGui::SameLine(0, ui::px(8));
    }
    if (ui::button("Back to the usual layout", ui::quiet, 200, true, 36)) back_to_usual_layout();
    ui::gap(10);

    // Taken after the dropdown and the toggle have been handled, so the rows show the layout that
    // is selected now. It is a reference, and a reset or a new binding shows up without copying.
    razori::Bindings& b = bind_layout();
    layout::Card card(width);
    const std::string title = players > 1 ? "Player " + std::to_string(bind_player + 1) : "Buttons";
    const std::string help =
        players > 1 ? std::string("The keyboard and the ") + kNth[bind_player] +
                          " gamepad. Click a button here, then press the key or the gamepad "
                          "button for it."
                    : "The keyboard and the gamepad. Click a button here, then press the key or "
                      "the gamepad button for it.";
    layout::setting_row(width, title.c_str(), help.c_str(), 350, 18, [&] {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ui::text("Keyboard", ui::semibold, 12.5f, p.text_secondary);
      ImGui::SetCursorScreenPos(ImVec2(at.x + ui::px(180), at.y));
      ui::text("Gamepad", ui::semibold, 12.5f, p.text_secondary);
    });
    for (int a = 0; a < actions_of(t); ++a) {
      layout::inset_separator(width);
      // The chips have the same ids in each row; the pushed row number keeps them apart.
      ImGui::PushID(a);
      layout::setting_row(width, t.rows[a].label, nullptr, 350, 34, [&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImRect rect;
        const bool key_waits = capture_row == a && !capture_pad;
        const int32_t code = b.keyboard[bind_player][a];
        std::string key_text = "Not set";
        if (key_waits) {
          key_text = "Press a key...";
        } else if (code != 0) {
          const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
          key_text = name != nullptr && *name != '\0' ? name : "none";
        }
        // The click just records the row and the device. The binding itself is made in capture
        // when the next fitting event arrives.
        if (ui::key_chip("##key", key_text.c_str(), key_waits, 170, rect)) {
          capture_row = a;
          capture_pad = false;
        }
        ImGui::SetCursorScreenPos(ImVec2(at.x + ui::px(180), at.y));
        const bool pad_waits = capture_row == a && capture_pad;
        const std::string pad_text =
            pad_waits ? "Press a button..." : pad_label(b.gamepad[bind_player][a]);
        if (ui::key_chip("##pad", pad_text.c_str(), pad_waits, 170, rect)) {
          capture_row = a;
          capture_pad = true;
        }
      });
      ImGui::PopID();
    }
    card.end();
    ui::gap(8);
    ui::text(
        "While a button waits: Esc leaves it as it was, Backspace leaves it with nothing. "
        "Giving a key or a button that is in use swaps the two. A gamepad's left stick "
        "always works as the directions.",
        ui::regular, 12.5f, p.text_secondary, width);
    ui::gap(24);
    // Keeps the page drawing while a row waits for its key or button.
    if (capture_row >= 0) ui::request_frames(2);
  }

  if (!description->help.empty()) {
    layout::label(description->help_title);
    layout::Card card(width);
    for (size_t i = 0; i < description->help.size(); ++i) {
      if (i > 0) layout::inset_separator(width);
      layout::setting_row(width, description->help[i].first.c_str(),
                          description->help[i].second.c_str(), 0, 0, [] {});
    }
    card.end();
  }
}
