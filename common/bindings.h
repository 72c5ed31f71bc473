#pragma once
// Bindable actions, their default keys and gamepad inputs, combos, and the reader of the
// bindings sections of the settings file. The game program and the launcher share them.

#include <cstdint>
#include <string>
#include <vector>

namespace razori {

// One gamepad input: an SDL gamepad button, or a trigger axis (4 left, 5 right); -1 for none.
struct PadInput {
  int32_t button = -1;
  int32_t axis = -1;
  bool Bound() const { return button != -1 || axis != -1; }
  bool operator==(const PadInput&) const = default;
};

inline constexpr int kMaxPlayers = 4;
inline constexpr int kMaxActions = 32;

// One bindable action with its defaults for players 1 to 4.
struct BindRow {
  const char* key = nullptr;
  const char* label = nullptr;
  int32_t keyboard[kMaxPlayers] = {};  // SDL scancodes; 0 none
  PadInput gamepad[kMaxPlayers];
};

struct BindTable {
  const BindRow* rows = nullptr;
  int32_t count = 0;    // at most kMaxActions
  int32_t players = 0;  // at most kMaxPlayers
};

// The bindings in force, per player and action row.
struct Bindings {
  int32_t keyboard[kMaxPlayers][kMaxActions] = {};
  PadInput gamepad[kMaxPlayers][kMaxActions];
};

// The table's defaults.
Bindings DefaultBindings(const BindTable& table);

// The defaults with the sections keyboardN and gamepadN of the settings file at path applied.
// A missing file gives the defaults.
Bindings LoadBindings(const std::string& path, const BindTable& table);

// The same from the file's text.
Bindings ParseBindings(const std::string& text, const BindTable& table);

}  // namespace razori

namespace port {

struct BoundAction {
  const char* key;
  const char* label;
  uint16_t bit;  // Saturn pad bit
};

// The thirteen pad actions, the first rows of the binding table.
inline constexpr BoundAction kBoundActions[13] = {
    {"up", "Up", 0x1000},       {"down", "Down", 0x2000},   {"left", "Left", 0x4000},
    {"right", "Right", 0x8000}, {"start", "Start", 0x0800}, {"a", "A", 0x0400},
    {"b", "B", 0x0100},         {"c", "C", 0x0200},         {"x", "X", 0x0040},
    {"y", "Y", 0x0020},         {"z", "Z", 0x0010},         {"l", "L", 0x0008},
    {"r", "R", 0x0080},
};

// Several Saturn buttons pressed by one binding.
struct ComboAction {
  std::string key;    // button letters; the settings-file key
  std::string label;  // shown to the player
  uint16_t buttons = 0;
};

inline constexpr size_t kMaxCombos = 19;

// Items separated by "|": "KEY LABEL" where KEY is made of the letters a b c x y z l r.
std::vector<ComboAction> ParseCombos(const std::string& text);

// The port's combos, from its built-in text; built once.
const std::vector<ComboAction>& Combos();

// The port's binding table: the pad actions, then the combos; two players. Built once.
const razori::BindTable& BindingTable();

// The Saturn pad bits of row `action` of the port's table (0 past its count).
uint16_t ActionBits(int action);

}  // namespace port
