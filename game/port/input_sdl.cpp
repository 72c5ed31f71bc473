/*
 * Turns key and gamepad state into two pad words, menu steps and a look vector. Gamepads owns the
 * opened SDL pads, forwards button presses to InputMapper::ButtonDown as events arrive, and builds
 * the snapshot that InputMapper::Step reads. Events should be handled before the pass's Step,
 * because ButtonDown leaves a mark that Step uses to avoid toggling the menu twice for one
 * Back+Start press. Step compares each pass with the previous one, so it is meant to run once per
 * pass.
 */
#include "game/port/input_sdl.h"

#include <SDL3/SDL_keyboard.h>

#include <algorithm>

namespace port {

namespace {

constexpr int kBack = SDL_GAMEPAD_BUTTON_BACK;
constexpr int kStart = SDL_GAMEPAD_BUTTON_START;

// Only the positive side of an axis counts, and a value of exactly 16000 is not yet pressed. An
// axis index out of range is ignored.
bool Held(const PadState& pad, const razori::PadInput& input) {
  if (input.button != -1 && pad.Down(input.button)) return true;
  return input.axis >= 0 && input.axis < SDL_GAMEPAD_AXIS_COUNT &&
         pad.axes[input.axis] > kAxisPressed;
}

// Deflections under a fifth read as zero, so 6000 gives 0 while 16384 gives about 0.5. The value
// -32768 lands just below -1, which the caller clamps.
float Stick(int16_t value) {
  const float v = value / 32767.0f;
  return v > -0.2f && v < 0.2f ? 0.0f : v;
}

float Clamp(float v) { return std::clamp(v, -1.0f, 1.0f); }

}  // namespace

// The bindings are copied but the table is held by reference, so it must outlive the mapper.
InputMapper::InputMapper(const razori::Bindings& bindings, const razori::BindTable& table)
    : bindings_(bindings), table_(table) {}

// A button bound to an action of any player loses its hot key role, so playing cannot open the
// menu by accident.
void InputMapper::ButtonDown(int button, const InputHooks& hooks) {
  for (int p = 0; p < table_.players && p < razori::kMaxPlayers; ++p)
    for (int a = 0; a < table_.count && a < razori::kMaxActions; ++a)
      if (bindings_.gamepad[p][a] == razori::PadInput{button, -1}) return;
  if (button == kBack || button == SDL_GAMEPAD_BUTTON_LEFT_STICK) {
    hooks.toggleMenu();
    // Marks that this Back press has already toggled the menu, whichever way it went. A left stick
    // click does not set the mark, nor does it clear one.
    if (!backOpened_) backOpened_ = button == kBack;
  } else if (button == SDL_GAMEPAD_BUTTON_RIGHT_STICK && !hooks.menuOpen()) {
    hooks.resetPoint();
  }
}

InputResult InputMapper::Step(const InputSnapshot& in, const InputHooks& hooks) {
  const int count = std::min<int>(table_.count, razori::kMaxActions);
  uint16_t raw[2] = {0, 0};

  // Keyboard, unless Alt is held.
  if (!in.alt)
    for (int a = 0; a < count; ++a)
      for (int p = 0; p < 2; ++p)
        if (bindings_.keyboard[p][a] != 0 && in.Key(bindings_.keyboard[p][a]))
          raw[p] |= ActionBits(a);

  // The first two gamepads play as players 1 and 2.
  for (size_t p = 0; p < 2 && p < in.pads.size(); ++p) {
    // Bindings and the left stick are merged into the same word, so the stick steers whatever the
    // bindings say. Negative y is up.
    const PadState& pad = in.pads[p];
    for (int a = 0; a < count; ++a)
      if (Held(pad, bindings_.gamepad[p][a])) raw[p] |= ActionBits(a);
    const int16_t x = pad.axes[SDL_GAMEPAD_AXIS_LEFTX];
    const int16_t y = pad.axes[SDL_GAMEPAD_AXIS_LEFTY];
    if (x < -kAxisPressed) raw[p] |= 0x4000;
    if (x > kAxisPressed) raw[p] |= 0x8000;
    if (y < -kAxisPressed) raw[p] |= 0x1000;
    if (y > kAxisPressed) raw[p] |= 0x2000;
  }

  bool back = false;
  bool chord = false;
  for (const PadState& pad : in.pads) {
    // Back may be down on any pad, but the chord needs both buttons on the same one.
    back = back || pad.Down(kBack);
    chord = chord || (pad.Down(kBack) && pad.Down(kStart));
  }

  // Back+Start toggles the menu once per press.
  bool chordPress = false;
  // Acts only in the pass where the chord appears. If Back is bound to an action, ButtonDown sets
  // no mark and the toggling happens here.
  if (chord && !chordHeld_) {
    chordPress = true;
    if (backOpened_) {
      // Back already toggled the menu when it went down.
    } else if (hooks.menuOpen()) {
      hooks.closeMenu();
    } else if (hooks.openMenu()) {
      backOpened_ = false;
    }
    chordHeld_ = true;
  } else {
    // The mark lasts while some pad still holds Back, so Start may follow several passes later
    // without toggling the menu again.
    backOpened_ = backOpened_ && back;
    chordHeld_ = chord;
  }

  // Menu steps, read from the keys and buttons whatever the bindings.
  bool padUp = false, padDown = false, padLeft = false, padRight = false;
  bool south = false, east = false;
  for (const PadState& pad : in.pads) {
    padUp = padUp || pad.Down(SDL_GAMEPAD_BUTTON_DPAD_UP);
    padDown = padDown || pad.Down(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    padLeft = padLeft || pad.Down(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    padRight = padRight || pad.Down(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    south = south || pad.Down(SDL_GAMEPAD_BUTTON_SOUTH);
    east = east || pad.Down(SDL_GAMEPAD_BUTTON_EAST);
  }
  uint32_t flags = 0;
  if ((raw[0] & 0x1000) || in.Key(SDL_SCANCODE_UP) || padUp) flags |= kStepUp;
  if ((raw[0] & 0x2000) || in.Key(SDL_SCANCODE_DOWN) || padDown) flags |= kStepDown;
  if ((raw[0] & 0x4000) || in.Key(SDL_SCANCODE_LEFT) || padLeft) flags |= kStepLeft;
  if ((raw[0] & 0x8000) || in.Key(SDL_SCANCODE_RIGHT) || padRight) flags |= kStepRight;
  // Return with Alt held does not confirm.
  if (in.Key(SDL_SCANCODE_SPACE) || (in.Key(SDL_SCANCODE_RETURN) && !in.alt) || south)
    flags |= kStepConfirm;
  if (in.Key(SDL_SCANCODE_BACKSPACE) || east) flags |= kStepBack;

  bool closedByStep = false;
  if (hooks.menuOpen()) {
    // Only newly set flags make a step, so a held key does not repeat: previous 0x01 and current
    // 0x11 give 0x10. During the chord nothing steps, yet the flags are still remembered, so a key
    // held through it does not fire on release.
    const uint32_t fresh = chordHeld_ ? 0 : flags & ~previousFlags_;
    if (fresh != 0) {
      hooks.step(fresh);
      // Remembered so that the press which closed the menu is not also passed to the game in this
      // pass.
      closedByStep = !hooks.menuOpen();
    } else if ((raw[0] & ~previousPad1_) != 0) {
      // A new player 1 press that makes no step still dismisses the message.
      hooks.clearMessage();
    }
  }

  InputResult out;
  const bool open = hooks.menuOpen();
  uint16_t word = raw[0];
  if (open || closedByStep) {
    word = 0;
    raw[1] = 0;
  }
  // After a chord press that left the menu closed the buttons then down stay hidden.
  if (chordPress && !open) {
    heldMask_ = raw[0];
    word = 0;
  } else {
    // A button stays hidden until it is released once. With mask 0x0030 and only 0x0010 still
    // down, the mask shrinks to 0x0010, and a later press of 0x0020 gets through.
    heldMask_ &= word;
    word &= static_cast<uint16_t>(~heldMask_);
  }
  out.pad1 = word;
  out.pad2 = raw[1];

  if (!open) {
    // A key bound for either player is not available for looking around, so one press cannot do
    // both.
    auto free = [&](int code) {
      for (int p = 0; p < 2; ++p)
        for (int a = 0; a < count; ++a)
          if (bindings_.keyboard[p][a] == code) return false;
      return in.Key(code);
    };
    // Opposite keys held together cancel out to zero.
    float x = static_cast<float>(free(SDL_SCANCODE_L) - free(SDL_SCANCODE_J));
    float y = static_cast<float>(free(SDL_SCANCODE_K) - free(SDL_SCANCODE_I));
    const float z = static_cast<float>(free(SDL_SCANCODE_U) - free(SDL_SCANCODE_O));
    // Every pad's right stick adds to the keys, with the sum held within -1..1 after each pad; z
    // comes from the keys alone.
    for (const PadState& pad : in.pads) {
      x = Clamp(x + Stick(pad.axes[SDL_GAMEPAD_AXIS_RIGHTX]));
      y = Clamp(y + Stick(pad.axes[SDL_GAMEPAD_AXIS_RIGHTY]));
    }
    out.look[0] = x;
    out.look[1] = y;
    out.look[2] = z;
  }

  // The raw word is kept, not the masked one, so hidden buttons do not look newly pressed in the
  // next pass.
  previousPad1_ = raw[0];
  previousFlags_ = flags;
  return out;
}

bool Gamepads::Handle(const SDL_Event& event, InputMapper& mapper, const InputHooks& hooks) {
  switch (event.type) {
    case SDL_EVENT_GAMEPAD_ADDED:
      // SDL may report a pad connected at start twice; one pad is one player.
      for (SDL_Gamepad* pad : pads_)
        if (SDL_GetGamepadID(pad) == event.gdevice.which) return true;
      // A pad that fails to open is left out, so the list holds no null pointers.
      if (SDL_Gamepad* pad = SDL_OpenGamepad(event.gdevice.which)) pads_.push_back(pad);
      return true;
    case SDL_EVENT_GAMEPAD_REMOVED:
      for (size_t i = 0; i < pads_.size(); ++i)
        if (SDL_GetGamepadID(pads_[i]) == event.gdevice.which) {
          SDL_CloseGamepad(pads_[i]);
          // Later pads move up one place, so when the first pad is unplugged the second one
          // becomes player 1.
          pads_.erase(pads_.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      mapper.ButtonDown(event.gbutton.button, hooks);
      return true;
    default:
      return false;
  }
}

InputSnapshot Gamepads::Snapshot() const {
  InputSnapshot in;
  // This points at SDL's own key array rather than a copy, so it follows the keyboard as SDL
  // processes events, while the pad states are copied.
  in.keys = SDL_GetKeyboardState(&in.keyCount);
  in.alt = (SDL_GetModState() & SDL_KMOD_ALT) != 0;
  for (SDL_Gamepad* pad : pads_) {
    PadState state;
    // The limit of 32 matches the width of the button word and keeps the shift defined.
    for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT && b < 32; ++b)
      if (SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b))) state.buttons |= 1u << b;
    for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a)
      state.axes[a] = SDL_GetGamepadAxis(pad, static_cast<SDL_GamepadAxis>(a));
    in.pads.push_back(state);
  }
  return in;
}

void Gamepads::CloseAll() {
  for (SDL_Gamepad* pad : pads_) SDL_CloseGamepad(pad);
  // Emptying the list lets the destructor call this again without closing a pad twice.
  pads_.clear();
}

}  // namespace port
