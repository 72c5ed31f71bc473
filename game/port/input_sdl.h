#pragma once
// Keyboard and gamepads to the two Saturn pad words, the in-game menu's steps and the look
// record, once per pass of the window loop. The mapping itself works on a snapshot of the
// keys and pads, so it runs without SDL's devices; Gamepads reads the snapshot from SDL.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "common/bindings.h"

namespace port {

// Menu flags of a menu step.
inline constexpr uint32_t kStepUp = 0x01;
inline constexpr uint32_t kStepDown = 0x02;
inline constexpr uint32_t kStepLeft = 0x04;
inline constexpr uint32_t kStepRight = 0x08;
inline constexpr uint32_t kStepConfirm = 0x10;
inline constexpr uint32_t kStepBack = 0x20;

// The threshold past which a trigger or stick counts as pressed.
inline constexpr int kAxisPressed = 16000;

// One gamepad's state in a pass.
struct PadState {
  uint32_t buttons = 0;  // bit b: SDL gamepad button b is down
  int16_t axes[SDL_GAMEPAD_AXIS_COUNT] = {};
  bool Down(int button) const { return button >= 0 && button < 32 && (buttons >> button & 1); }
};

// Everything the per-pass read looks at.
struct InputSnapshot {
  const bool* keys = nullptr;  // indexed by SDL scancode
  int keyCount = 0;
  bool alt = false;
  std::vector<PadState> pads;  // in the order they were connected
  bool Key(int code) const { return keys != nullptr && code > 0 && code < keyCount && keys[code]; }
};

// What the input needs of the window loop and its menu.
struct InputHooks {
  std::function<bool()> menuOpen;
  std::function<void()> toggleMenu;  // as Esc: close, or open when a kept picture exists
  std::function<bool()> openMenu;    // opens it when a kept picture exists
  std::function<void()> closeMenu;
  std::function<void(uint32_t)> step;  // one menu step (the menu's press and what follows)
  std::function<void()> clearMessage;  // the menu's message line, and a redraw
  std::function<void()> resetPoint;    // set the reset point, or go to it
};

// What the game sees from one pass.
struct InputResult {
  uint16_t pad1 = 0;
  uint16_t pad2 = 0;
  float look[3] = {};
};

// The mapping with what it keeps from one pass to the next.
class InputMapper {
 public:
  explicit InputMapper(const razori::Bindings& bindings,
                       const razori::BindTable& table = BindingTable());

  // A gamepad button went down (the hot keys: Back and the stick clicks).
  void ButtonDown(int button, const InputHooks& hooks);
  // The per-pass read.
  InputResult Step(const InputSnapshot& in, const InputHooks& hooks);

  const razori::Bindings& bindings() const { return bindings_; }

 private:
  razori::Bindings bindings_;
  const razori::BindTable& table_;
  uint16_t previousPad1_ = 0;
  uint32_t previousFlags_ = 0;
  uint16_t heldMask_ = 0;
  bool chordHeld_ = false;
  bool backOpened_ = false;
};

// The open gamepads, in the order they were connected, and their snapshot.
class Gamepads {
 public:
  Gamepads() = default;
  ~Gamepads() { CloseAll(); }
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // Handles added and removed events; button-down events go to the mapper. False for any
  // other event.
  bool Handle(const SDL_Event& event, InputMapper& mapper, const InputHooks& hooks);
  // The keyboard and every gamepad as they are now.
  InputSnapshot Snapshot() const;
  void CloseAll();
  size_t size() const { return pads_.size(); }

 private:
  std::vector<SDL_Gamepad*> pads_;
};

}  // namespace port
