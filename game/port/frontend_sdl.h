#pragma once
// The SDL window loop: one window, keyboard and gamepads, the frame's sound, pacing, the
// function keys, the in-game menu over the kept picture, state slots and the reset point.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace port {

class Port;

// What the loop asks of the port beyond its members. Empty entries get the port's operations
// (state slots, the reset point, stop signals, the shader preset).
struct WindowServices {
  std::function<bool(int slot, std::string& message)> saveState;
  std::function<bool(int slot, std::string& message)> loadState;
  std::function<bool(std::string& message)> setResetPoint;
  std::function<bool(std::string& message)> goToResetPoint;
  // The preset path (--shader or "display_shader") and the folder its files must stay in.
  std::function<std::string(std::string& folder)> shaderPreset;
  std::function<bool()> stopRequested;  // a stop signal arrived
};

// Plays in a window until the player quits: 0 for a normal end, 1 when SDL or the first
// window cannot start, 1 when the window cannot be made again after a preset switch. The menu
// is the port's (its open flag, slot, speed, mute and message line). SDL stays
// initialised for the port's shutdown; ShutDownHost ends it afterwards.
int RunWindowed(Port& port, WindowServices services = {});

// SDL's end, after the port has written everything the run owes the player.
void ShutDownHost();

// Window key script: "PASS:KEY" items separated by ",".
struct KeyScriptEntry {
  uint64_t pass = 0;
  std::string key;
};
std::vector<KeyScriptEntry> ParseKeyScript(const std::string& text);

}  // namespace port
