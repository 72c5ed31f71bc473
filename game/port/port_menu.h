#pragma once
// The game program's in-game menu: a razori::Menu with the port's rows (state slots, the feature
// pages, speed, mute, reset point, quit, resume) and the game's features, and the translation of
// key flags and pad words into menu steps and of menu results into the port's actions.

#include <cstdint>
#include <functional>
#include <string>

#include "common/menu.h"

namespace port {

class Menu {
 public:
  enum Action : int {
    kNothing = 0,
    kSaveState = 1,  // in the menu's slot
    kLoadState = 2,  // of the menu's slot
    kSetResetPoint = 3,
    kGoToResetPoint = 4,
    kQuit = 5,
  };

  Menu() = default;
  Menu(const Menu&) = delete;  // the configuration's callbacks point here
  Menu& operator=(const Menu&) = delete;

  // Builds the port's configuration; `states` offers the state and reset-point rows.
  void Configure(bool states);
  // Configure, then open; the rows are rebuilt on every opening.
  void Open(bool states);
  // Navigation flags (razori::kMenuUp ... razori::kMenuBack) to an action.
  Action Press(uint32_t flags);
  // One new press of a Saturn pad word: Up, Down, Left, Right move, B, C, A and Start confirm.
  Action Buttons(uint16_t pad);
  // The speed in percent: 100, 50 or 25.
  int Speed() const;
  // The speed index nearest to a percentage.
  void SetSpeed(int percent);

  bool muted = false;
  razori::Menu menu;
  bool configured = false;
};

// The Saturn button of a --menu script key: 'u' Up, 'd' Down, 'l' Left, 'r' Right, 'a' A,
// 's' Start; any other character presses nothing.
uint16_t MenuScriptButton(char key);

// What carries out the menu's state actions; an empty function makes its action report that it
// is not available. `error` receives the text the menu shows on failure.
struct MenuStates {
  std::function<bool(int slot, std::string& error)> save;
  std::function<bool(int slot, std::string& error)> load;
  std::function<void()> set_reset_point;
  std::function<bool(std::string& error)> go_to_reset_point;
};

// Carries out one action: success closes the menu, a failure puts its text in the message line
// and keeps it open; quitting sets `quit` and closes it.
void CarryOut(Menu& menu, Menu::Action action, const MenuStates& states, bool& quit);

}  // namespace port
