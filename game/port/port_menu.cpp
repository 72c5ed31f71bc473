/*
 * Builds the in-game menu's rows and settings, turns pad bits into menu presses and carries out
 * what they choose. Configure hands the row groups, features, speeds and callbacks to the inner
 * menu; a pad word then goes through Buttons and Press, which returns an action, and CarryOut runs
 * it through the callbacks it is given. MenuAct supplies the port's own save, load and reset
 * functions for that, and MenuScript drives the same path from a text script. Open configures
 * before it opens.
 */
#include "game/port/port_menu.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "game/port/png.h"
#include "game/port/port.h"
#include "game/runtime/game.h"

namespace port {

namespace {

// Indexed by menu.speed and parallel to kSpeedNames, so both need the same order and length; Speed
// and SetSpeed also have the indices 0 to 2 written in.
const int kSpeeds[] = {100, 50, 25};
const char* const kSpeedNames[] = {"100%", "50%", "25%"};

const char* const kSpeedHelp =
    "Left/Right: how fast the game runs (- and = keys). F4 stops it and F8 goes on a frame at a "
    "time.";
const char* const kSetResetHelp = "Keeps the game as it is now as the point to practise from (F2).";
const char* const kGoToResetHelp = "Goes back to the reset point (F3, or the right stick's click).";
const char* const kNotAvailable = "This build cannot keep states yet.";
const char* const kNotWritten = "The settings file could not be written.";

// Constructing a std::string from a null pointer is undefined, so a null text becomes an empty
// one.
std::string Text(const char* text) { return text != nullptr ? text : std::string(); }

razori::MenuRow Row(int32_t kind, int32_t value = 0, const char* text = "", const char* help = "") {
  return razori::MenuRow{kind, value, text, help};
}

// The key of the game description's feature i, or null when the list has changed under us.
const char* FeatureKey(uint64_t i) {
  // Looks the list up again on each call instead of keeping a pointer into it, which growth of the
  // vector would leave dangling.
  const std::vector<quorvalin::Feature>& list = quorvalin::TheGame().features;
  return i < list.size() ? list[i].key : nullptr;
}

}  // namespace

// Direction letters give one direction bit each; 'a' and 's' give A and Start, which Menu::Buttons
// both takes as confirm. Other characters give 0, a press of nothing.
uint16_t MenuScriptButton(char key) {
  switch (key) {
    case 'u':
      return 0x1000;
    case 'd':
      return 0x2000;
    case 'l':
      return 0x4000;
    case 'r':
      return 0x8000;
    case 'a':
      return 0x0400;
    case 's':
      return 0x0800;
    default:
      return 0;
  }
}

// Without states, the save, load, slot and reset point rows are left out. The callbacks set below
// capture this, so the Menu must stay at the same address while the inner menu can call them.
void Menu::Configure(bool states) {
  configured = true;
  razori::MenuConfig config;
  config.choose_keys = "Enter or A";
  config.back_keys = "Esc";
  // An index into the speeds, not a percentage: 0 is 100%.
  config.default_speed = 0;

  if (states)
    config.groups.push_back(
        {Row(razori::kRowSaveState), Row(razori::kRowLoadState), Row(razori::kRowSlot)});
  std::vector<razori::MenuRow> middle = {Row(razori::kRowAllPages), Row(razori::kRowSpeed),
                                         Row(razori::kRowMute)};
  if (states) {
    // The values 1 and 2 come back from the inner menu with the action code, and Press tells the
    // two rows apart by them.
    middle.push_back(Row(razori::kRowAction, 1, "Set reset point", kSetResetHelp));
    middle.push_back(Row(razori::kRowAction, 2, "Go to reset point", kGoToResetHelp));
  }
  config.groups.push_back(std::move(middle));
  config.groups.push_back({Row(razori::kRowQuit), Row(razori::kRowResume)});

  // Features go in unfiltered and in list order, because the callbacks below use the menu's
  // feature number as an index into the same list.
  for (const quorvalin::Feature& f : quorvalin::TheGame().features) {
    razori::MenuFeature feature{Text(f.page), Text(f.title), Text(f.help), {}};
    for (const char* choice : f.choices) feature.choices.push_back(Text(choice));
    config.features.push_back(std::move(feature));
  }

  for (const char* name : kSpeedNames) config.speeds.push_back(name);
  config.speed_help = kSpeedHelp;

  config.feature_value = [](uint64_t i) -> int32_t {
    const char* key = FeatureKey(i);
    return key != nullptr ? quorvalin::FeatureSetting(key) : 0;
  };
  config.set_feature_value = [this](uint64_t i, int32_t value) {
    const char* key = FeatureKey(i);
    // The choice holds in memory either way; a file that could not be written is said.
    if (key != nullptr && !quorvalin::SetFeatureValue(key, value)) menu.message = kNotWritten;
  };
  config.is_muted = [this] { return muted; };
  config.set_muted = [this](bool on) { muted = on; };
  menu.Configure(std::move(config));
}

void Menu::Open(bool states) {
  Configure(states);
  menu.Open();
}

// The result packs two numbers: the low 32 bits say what happened, the high 32 bits carry the
// chosen action row's value. A high half of 1 sets the reset point; another value goes back to it.
Menu::Action Menu::Press(uint32_t flags) {
  const uint64_t result = menu.Buttons(flags);
  switch (static_cast<uint32_t>(result)) {
    case razori::kMenuSave:
      return kSaveState;
    case razori::kMenuLoad:
      return kLoadState;
    case razori::kMenuQuit:
      return kQuit;
    case razori::kMenuActionRow:
      return (result >> 32) == 1 ? kSetResetPoint : kGoToResetPoint;
    default:
      return kNothing;
  }
}

Menu::Action Menu::Buttons(uint16_t pad) {
  uint32_t flags = 0;
  if ((pad & 0x1000) != 0) flags |= razori::kMenuUp;
  if ((pad & 0x2000) != 0) flags |= razori::kMenuDown;
  if ((pad & 0x4000) != 0) flags |= razori::kMenuLeft;
  if ((pad & 0x8000) != 0) flags |= razori::kMenuRight;
  // The mask covers bits 8 to 11, so B, C, A and Start all confirm.
  if ((pad & 0x0F00) != 0) flags |= razori::kMenuConfirm;
  // A button with no menu meaning, such as R alone (0x0080), only dismisses the message.
  if (pad != 0 && flags == 0 && menu.open) menu.message.clear();
  return Press(flags);
}

int Menu::Speed() const { return menu.speed >= 0 && menu.speed <= 2 ? kSpeeds[menu.speed] : 100; }

// Rounds down to an offered speed: 100 or more gives index 0, 50 to 99 gives 1, less gives 2, so
// 75 runs at 50%. The speed list must be configured first, as this can be called before the menu
// was ever opened.
void Menu::SetSpeed(int percent) {
  if (!configured) Configure(true);
  menu.SetSpeed(percent >= 100 ? 0 : percent < 50 ? 2 : 1);
}

// An empty callback counts as a failure: the comma expression stores the text and yields false.
// Success closes the menu, while failure leaves it open with the reason as its message.
void CarryOut(Menu& menu, Menu::Action action, const MenuStates& states, bool& quit) {
  razori::Menu& m = menu.menu;
  std::string error;
  bool done = false;
  switch (action) {
    case Menu::kNothing:
      return;
    case Menu::kSaveState:
      done = states.save ? states.save(m.slot, error) : (error = kNotAvailable, false);
      break;
    case Menu::kLoadState:
      done = states.load ? states.load(m.slot, error) : (error = kNotAvailable, false);
      break;
    case Menu::kSetResetPoint:
      if (states.set_reset_point) states.set_reset_point();
      done = static_cast<bool>(states.set_reset_point);
      if (!done) error = kNotAvailable;
      break;
    case Menu::kGoToResetPoint:
      done = states.go_to_reset_point ? states.go_to_reset_point(error)
                                      : (error = kNotAvailable, false);
      break;
    case Menu::kQuit:
      quit = true;
      done = true;
      break;
  }
  if (done) {
    m.open = false;
  } else {
    m.message = error;
  }
}

void Port::MenuAct(Menu::Action action) {
  MenuStates states;
  states.save = [this](int slot, std::string& error) { return SaveState(StatePath(slot), error); };
  states.load = [this](int slot, std::string& error) { return LoadState(StatePath(slot), error); };
  states.set_reset_point = [this] {
    std::string error;
    SetResetPoint(error);
  };
  states.go_to_reset_point = [this](std::string& error) { return GoToResetPoint(error); };
  CarryOut(menu, action, states, quit);
}

void Port::MenuScript() {
  // strtoull stops at the first colon, so the number in front is compared with the current frame.
  if (menuScript.empty() || std::strtoull(menuScript.c_str(), nullptr, 10) != frame) return;
  const size_t first = menuScript.find(':');
  const size_t second = first == std::string::npos ? first : menuScript.find(':', first + 1);
  // In "120:dda:menu.png" the colons are at 3 and 7, so the keys are "dda" and the path starts at
  // 8. Later colons stay in the path. With no colon the whole text serves as keys, and its digits
  // press nothing.
  const std::string keys = first == std::string::npos ? menuScript
                           : second == std::string::npos
                               ? menuScript.substr(first + 1)
                               : menuScript.substr(first + 1, second - first - 1);
  menu.Open(true);
  for (const char key : keys) MenuAct(menu.Buttons(MenuScriptButton(key)));
  // An action that succeeded has closed the menu, and then no picture is written.
  if (second != std::string::npos && menu.menu.open) {
    const std::string path = menuScript.substr(second + 1);
    std::vector<uint32_t> pixels;
    unsigned width = 0, height = 0;
    if (MenuPicture(pixels, width, height)) {
      menu.menu.Draw(pixels.data(), static_cast<int>(width), static_cast<int>(height));
      const std::vector<uint8_t> png = EncodePng(pixels.data(), width, height);
      if (png.empty() || !WriteWholeFile(path, png.data(), png.size())) {
        std::fprintf(stderr, "Cannot write the menu picture '%s'\n", path.c_str());
        // Makes WriteFailed true, while a missing picture is passed over without being counted.
        ++shotFailures;
      }
    }
  }
  menu.menu.open = false;
}

}  // namespace port
