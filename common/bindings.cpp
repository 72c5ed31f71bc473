/*
 * Turns settings text into per-player key and gamepad bindings, and supplies the port's own table
 * of bindable actions. The reader starts from a table's defaults and overwrites single slots as it
 * meets matching lines, so text that matches nothing changes nothing. The port's table is put
 * together on first use from the fixed pad actions followed by the parsed combos, and is then kept
 * for the life of the program. Its row numbers are also the action numbers that ActionBits turns
 * into pad bits, so the order of rows must agree between the two.
 */
#include "common/bindings.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>

#include <fstream>
#include <iterator>

namespace razori {

namespace {

// Carriage returns count as blanks, so files with CRLF line ends read the same as those with plain
// newlines.
std::string Trim(const std::string& text) {
  const char* const blanks = " \t\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Only "none" clears the slot. An empty value or a name SDL does not know leaves the key that was
// there.
void ApplyKeyboard(int32_t& slot, const std::string& value) {
  if (value == "none") {
    slot = 0;
    return;
  }
  if (value.empty()) return;
  const SDL_Scancode code = SDL_GetScancodeFromName(value.c_str());
  if (code != SDL_SCANCODE_UNKNOWN) slot = code;
}

// The slot is cleared first, so unlike the keyboard case an empty or unknown value ends up
// unbound. A button name is tried before an axis name, and only the two trigger axes are accepted,
// so a stick axis also leaves the slot unbound.
void ApplyGamepad(PadInput& slot, const std::string& value) {
  slot = PadInput{};
  if (value == "none" || value.empty()) return;
  const SDL_GamepadButton button = SDL_GetGamepadButtonFromString(value.c_str());
  if (button != SDL_GAMEPAD_BUTTON_INVALID) {
    slot.button = button;
    return;
  }
  const SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(value.c_str());
  if (axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)
    slot.axis = axis;
}

}  // namespace

// Walks the full fixed-size arrays but reads the table only within its count and players. Slots
// outside them stay unbound.
Bindings DefaultBindings(const BindTable& table) {
  Bindings b;
  for (int p = 0; p < kMaxPlayers; ++p)
    for (int a = 0; a < kMaxActions; ++a)
      if (a < table.count && p < table.players) {
        b.keyboard[p][a] = table.rows[a].keyboard[p];
        b.gamepad[p][a] = table.rows[a].gamepad[p];
      }
  return b;
}

// Reads line by line. Lines without "=", unknown sections and unknown keys are skipped, and when a
// key is repeated the later line is applied over the earlier one.
Bindings ParseBindings(const std::string& text, const BindTable& table) {
  Bindings b = DefaultBindings(table);
  std::string section;
  size_t at = 0;
  // With at equal to the size the last line is empty and is skipped; at then moves past the size,
  // which ends the loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // For "[keyboard1]" the bracket closes at index 10, so 9 characters from index 1 give
      // "keyboard1". Without a closing bracket the rest of the line is the name.
      section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      continue;
    }
    // Splits at the first "=", so a value may itself be "=", as for the key of that name.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    // Players count from 1 in section names and from 0 in the arrays.
    for (int p = 1; p <= table.players && p <= kMaxPlayers; ++p) {
      const bool keyboard = section == "keyboard" + std::to_string(p);
      const bool gamepad = section == "gamepad" + std::to_string(p);
      if (!keyboard && !gamepad) continue;
      for (int a = 0; a < table.count && a < kMaxActions; ++a) {
        if (key != table.rows[a].key) continue;
        if (keyboard)
          ApplyKeyboard(b.keyboard[p - 1][a], value);
        else
          ApplyGamepad(b.gamepad[p - 1][a], value);
      }
    }
  }
  return b;
}

Bindings LoadBindings(const std::string& path, const BindTable& table) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return DefaultBindings(table);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseBindings(text, table);
}

}  // namespace razori

namespace port {

namespace {

// Whether the port offers combos is the port's choice; this text's first word is not made of
// button letters, so it offers none.
const char* const kComboText = "A+B = A, B";

// These bits must match those in kBoundActions, so that a combo presses the same buttons as the
// single actions. Capitals and other characters give 0, which marks a combo key as invalid.
uint16_t LetterBit(char c) {
  switch (c) {
    case 'a':
      return 0x0400;
    case 'b':
      return 0x0100;
    case 'c':
      return 0x0200;
    case 'x':
      return 0x0040;
    case 'y':
      return 0x0020;
    case 'z':
      return 0x0010;
    case 'l':
      return 0x0008;
    case 'r':
      return 0x0080;
    default:
      return 0;
  }
}

struct PortTable {
  razori::BindRow rows[razori::kMaxActions];
  razori::BindTable table;
};

// Fills t in place. Player 2 gets gamepad defaults but no keys, and combo rows keep the unbound
// defaults of BindRow.
void BuildTable(PortTable& t) {
  // Player 1's keys and the gamepad inputs of players 1 and 2, in kBoundActions order.
  static const int32_t kKeys[13] = {82, 81, 80, 79, 40, 29, 27, 6, 4, 22, 7, 20, 8};
  static const razori::PadInput kPads[13] = {{11, -1}, {12, -1}, {13, -1}, {14, -1}, {6, -1},
                                             {2, -1},  {0, -1},  {1, -1},  {9, -1},  {3, -1},
                                             {10, -1}, {-1, 4},  {-1, 5}};
  for (int a = 0; a < 13; ++a) {
    razori::BindRow& row = t.rows[a];
    row.key = kBoundActions[a].key;
    row.label = kBoundActions[a].label;
    row.keyboard[0] = kKeys[a];
    row.gamepad[0] = kPads[a];
    row.gamepad[1] = kPads[a];
  }
  const std::vector<ComboAction>& combos = Combos();
  for (size_t i = 0; i < combos.size(); ++i) {
    // The rows borrow these strings from the static vector in Combos(), which must therefore stay
    // unchanged. The last possible row is 13 + 18 = 31, which just fits kMaxActions because
    // kMaxCombos is 19.
    t.rows[13 + i].key = combos[i].key.c_str();
    t.rows[13 + i].label = combos[i].label.c_str();
  }
  t.table.rows = t.rows;
  t.table.count = static_cast<int32_t>(13 + combos.size());
  t.table.players = 2;
}

}  // namespace

// Empty items are dropped, as are items whose key has a character other than the eight letters,
// and anything past kMaxCombos. "ac Jump" gives key "ac", label "Jump" and buttons 0x0400 | 0x0200
// = 0x0600.
std::vector<ComboAction> ParseCombos(const std::string& text) {
  std::vector<ComboAction> combos;
  size_t at = 0;
  for (;;) {
    const size_t bar = text.find('|', at);
    std::string item = text.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    const size_t first = item.find_first_not_of(' ');
    item = first == std::string::npos ? ""
                                      : item.substr(first, item.find_last_not_of(' ') - first + 1);
    if (!item.empty()) {
      ComboAction combo;
      const size_t space = item.find(' ');
      combo.key = item.substr(0, space);
      if (space == std::string::npos) {
        // A key with no label after it is shown as itself.
        combo.label = item;
      } else {
        const size_t label = item.find_first_not_of(' ', space);
        combo.label = label == std::string::npos ? "" : item.substr(label);
      }
      bool valid = true;
      for (char c : combo.key) {
        const uint16_t bit = LetterBit(c);
        if (bit == 0) valid = false;
        combo.buttons |= bit;
      }
      if (valid && combos.size() < kMaxCombos) combos.push_back(std::move(combo));
    }
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return combos;
}

const std::vector<ComboAction>& Combos() {
  static const std::vector<ComboAction> combos = ParseCombos(kComboText);
  return combos;
}

const razori::BindTable& BindingTable() {
  // Rows point into the table itself, so it is filled in place.
  static PortTable table;
  // Initialising a static runs BuildTable exactly once, on the first call, even when threads race
  // to make it.
  static const bool built = (BuildTable(table), true);
  (void)built;
  return table.table;
}

// Row 4 gives Start's 0x0800, and row 13 is the first combo. Negative rows are turned away before
// the cast to size_t below.
uint16_t ActionBits(int action) {
  if (action < 0) return 0;
  if (action < 13) return kBoundActions[action].bit;
  const std::vector<ComboAction>& combos = Combos();
  const size_t i = static_cast<size_t>(action - 13);
  return i < combos.size() ? combos[i].buttons : 0;
}

}  // namespace port
