// Keys and gamepads to Saturn pad words, menu steps and the look record; the gamepad list and
// its hot keys through SDL's virtual joysticks.

#include "game/port/input_sdl.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using port::InputMapper;
using port::InputSnapshot;
using port::PadState;

// A menu and a reset point that only record what happened.
struct FakeLoop {
  bool open = false;
  bool picture = true;  // a kept picture exists
  std::vector<uint32_t> steps;
  int toggles = 0;
  int cleared = 0;
  int resetPoints = 0;
  bool closeOnConfirm = true;

  // Each lambda holds the address of this FakeLoop, so the loop must outlive the hooks and stay
  // where it is. The tests change the flags afterwards and the hooks see the new values.
  port::InputHooks Hooks() {
    port::InputHooks h;
    h.menuOpen = [this] { return open; };
    // Opening succeeds only with a kept picture; the result is the new state of the menu, so false
    // means it stayed closed.
    h.openMenu = [this] { return open = picture; };
    h.closeMenu = [this] { open = false; };
    // The count goes up even when there is no picture and the menu stays closed.
    h.toggleMenu = [this] {
      ++toggles;
      open = open ? false : picture;
    };
    // With closeOnConfirm a confirm closes the menu inside the mapper's own pass, which is the
    // case AStepThatClosesTheMenuPublishesNothingThatPass needs.
    h.step = [this](uint32_t flags) {
      steps.push_back(flags);
      if (closeOnConfirm && (flags & port::kStepConfirm)) open = false;
    };
    h.clearMessage = [this] { ++cleared; };
    h.resetPoint = [this] { ++resetPoints; };
    return h;
  }
};

// The keyboard as an array indexed by SDL scancode. A snapshot points into this array instead of
// holding a copy of it, so the Keys object must live until the mapper has taken its step.
struct Keys {
  bool state[SDL_SCANCODE_COUNT] = {};
  InputSnapshot Snapshot(std::vector<PadState> pads = {}, bool alt = false) const {
    InputSnapshot in;
    in.keys = state;
    in.keyCount = SDL_SCANCODE_COUNT;
    in.alt = alt;
    in.pads = std::move(pads);
    return in;
  }
};

// Sets bit n for SDL gamepad button n: Pad({6, 4}), which is Start and Back, gives 0x50.
PadState Pad(std::initializer_list<int> buttons) {
  PadState p;
  for (int b : buttons) p.buttons |= 1u << b;
  return p;
}

// Built anew on each call, so a test can rebind keys without touching the bindings of another.
razori::Bindings Defaults() { return razori::DefaultBindings(port::BindingTable()); }

// One set of held keys and the pad words that a single pass must give for both players.
struct KeyCase {
  const char* name;
  std::vector<int> keys;
  bool alt;
  uint16_t pad1;
  uint16_t pad2;
};

class KeyboardWords : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyboardWords, Map) {
  const KeyCase& c = GetParam();
  razori::Bindings b = Defaults();
  // The first index is the player and the second the Saturn button, so these two keys must give
  // 0x0800 + 0x1000 = 0x1800 in pad 2 and nothing in pad 1.
  b.keyboard[1][4] = SDL_SCANCODE_KP_ENTER;  // player 2's Start
  b.keyboard[1][0] = SDL_SCANCODE_W;         // and Up
  InputMapper mapper(b);
  FakeLoop loop;
  Keys k;
  for (int code : c.keys) k.state[code] = true;
  const port::InputResult r = mapper.Step(k.Snapshot({}, c.alt), loop.Hooks());
  EXPECT_EQ(r.pad1, c.pad1);
  EXPECT_EQ(r.pad2, c.pad2);
}

// The plain numbers are SDL scancodes: 82, 81, 80 and 79 are Up, Down, Left and Right, whose bits
// 0x1000, 0x2000, 0x4000 and 0x8000 add up to 0xF000. Space gives no bit here although it confirms
// in the menu. The case names become test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Defaults, KeyboardWords,
    testing::Values(
        KeyCase{"Nothing", {}, false, 0, 0}, KeyCase{"Arrows", {82, 81, 80, 79}, false, 0xF000, 0},
        KeyCase{"Return", {40}, false, 0x0800, 0}, KeyCase{"ZXC", {29, 27, 6}, false, 0x0700, 0},
        KeyCase{"ASD", {4, 22, 7}, false, 0x0070, 0}, KeyCase{"QE", {20, 8}, false, 0x0088, 0},
        KeyCase{"AltHidesKeys", {40, 29}, true, 0, 0},
        KeyCase{"Player2", {SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_W}, false, 0, 0x1800},
        KeyCase{"UnboundKey", {SDL_SCANCODE_SPACE}, false, 0, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

struct PadCase {
  const char* name;
  PadState pad;
  uint16_t word;
};

// A pad with a single axis moved and no button down; the other axes keep the value PadState starts
// with.
PadState Axis(int axis, int16_t value) {
  PadState p;
  p.axes[axis] = value;
  return p;
}

class GamepadWords : public testing::TestWithParam<PadCase> {};

TEST_P(GamepadWords, Map) {
  InputMapper mapper(Defaults());
  FakeLoop loop;
  Keys k;
  const port::InputResult r = mapper.Step(k.Snapshot({GetParam().pad}), loop.Hooks());
  EXPECT_EQ(r.pad1, GetParam().word);
  EXPECT_EQ(r.pad2, 0);
}

// An axis counts as pressed only beyond 16000, so 16001 gives the bit and 16000 does not. Negative
// values are left on axis 0 and up on axis 1. Axes 4 and 5 are the triggers. Back has no Saturn
// button by default, hence the word 0.
INSTANTIATE_TEST_SUITE_P(Defaults, GamepadWords,
                         testing::Values(PadCase{"DPad", Pad({11, 12, 13, 14}), 0xF000},
                                         PadCase{"FaceButtons", Pad({0, 1, 2, 3}), 0x0720},
                                         PadCase{"Shoulders", Pad({9, 10}), 0x0050},
                                         PadCase{"Start", Pad({6}), 0x0800},
                                         PadCase{"LeftTriggerAbove", Axis(4, 16001), 0x0008},
                                         PadCase{"LeftTriggerAt", Axis(4, 16000), 0},
                                         PadCase{"RightTrigger", Axis(5, 32767), 0x0080},
                                         PadCase{"StickLeft", Axis(0, -16001), 0x4000},
                                         PadCase{"StickRight", Axis(0, 16001), 0x8000},
                                         PadCase{"StickUp", Axis(1, -16001), 0x1000},
                                         PadCase{"StickDown", Axis(1, 16001), 0x2000},
                                         PadCase{"StickAtThreshold", Axis(1, 16000), 0},
                                         PadCase{"BackAlone", Pad({4}), 0}),
                         [](const testing::TestParamInfo<PadCase>& info) {
                           return std::string(info.param.name);
                         });

// Each pad presses a different button, so a bit from the wrong pad would show in one of the two
// words. The third pad's press must appear in neither.
TEST(Gamepads, SecondPlaysAsPlayer2AndThirdOnlyForTheMenu) {
  InputMapper mapper(Defaults());
  FakeLoop loop;
  Keys k;
  const port::InputResult r = mapper.Step(k.Snapshot({Pad({6}), Pad({0}), Pad({2})}), loop.Hooks());
  EXPECT_EQ(r.pad1, 0x0800);
  EXPECT_EQ(r.pad2, 0x0100);
}

// Key 40 is Return, which plays Start. Were it not hidden by Alt, the word would be 0x0900 and not
// 0x0100.
TEST(Gamepads, AltLeavesGamepadsPressed) {
  InputMapper mapper(Defaults());
  FakeLoop loop;
  Keys k;
  k.state[40] = true;
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({0})}, true), loop.Hooks()).pad1, 0x0100);
}

// One mapper runs through the whole table, so the order of the rows matters: a row is judged
// against the keys and pads of the row before it.
TEST(MenuSteps, ArrowsEnterAndBackWhateverTheBindings) {
  razori::Bindings b = Defaults();
  b.keyboard[0][0] = SDL_SCANCODE_W;  // Up is W now
  InputMapper mapper(b);
  FakeLoop loop;
  loop.open = true;
  // Otherwise the first confirm row would close the menu and no later row could produce a step.
  loop.closeOnConfirm = false;
  Keys k;
  struct Step {
    std::vector<int> keys;
    bool alt;
    std::vector<PadState> pads;
    uint32_t flags;  // 0: no step
  };
  // The empty rows release the keys. Without the one before W, Up would still count as held from
  // the arrow and give no step; without the one before Alt+Enter, the missing step could come from
  // Enter being held and not from Alt. Space comes straight after Alt+Enter, so an Enter hidden by
  // Alt must not count as a held confirm.
  const Step steps[] = {
      {{82}, false, {}, port::kStepUp},  // the Up arrow
      {{82}, false, {}, 0},              // held: no repeat
      {{}, false, {}, 0},
      {{SDL_SCANCODE_W}, false, {}, port::kStepUp},  // the bound key too
      {{81}, false, {}, port::kStepDown},
      {{40}, false, {}, port::kStepConfirm},  // Enter
      {{}, false, {}, 0},
      {{40}, true, {}, 0},                              // Alt+Enter does not
      {{44}, false, {}, port::kStepConfirm},            // Space
      {{42}, false, {}, port::kStepBack},               // Backspace
      {{}, false, {Pad({0})}, port::kStepConfirm},      // south face button
      {{}, false, {Pad({1})}, port::kStepBack},         // east face button
      {{}, false, {Pad({13})}, port::kStepLeft},        // D-pad
      {{}, false, {Axis(0, 20000)}, port::kStepRight},  // the left stick through pad 1
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    // Only the key array starts afresh for each row; the mapper still remembers the last pass,
    // which is how the held row is told from a new press.
    for (bool& key : k.state) key = false;
    for (int code : steps[i].keys) k.state[code] = true;
    loop.steps.clear();
    const port::InputResult r = mapper.Step(k.Snapshot(steps[i].pads, steps[i].alt), loop.Hooks());
    // A row may cause one call of the step hook at most, with exactly these flags.
    EXPECT_EQ(loop.steps,
              steps[i].flags ? std::vector<uint32_t>{steps[i].flags} : std::vector<uint32_t>{});
    EXPECT_EQ(r.pad1, 0);  // the game sees nothing while the menu is open
    EXPECT_EQ(r.pad2, 0);
  }
}

// Z stays down for two passes but clears the message once: only the change from released to
// pressed counts.
TEST(MenuSteps, ANewPadPressWithoutAStepClearsTheMessage) {
  InputMapper mapper(Defaults());
  FakeLoop loop;
  loop.open = true;
  Keys k;
  k.state[29] = true;  // Z: Saturn A, no menu flag
  mapper.Step(k.Snapshot(), loop.Hooks());
  mapper.Step(k.Snapshot(), loop.Hooks());
  EXPECT_EQ(loop.cleared, 1);
  EXPECT_TRUE(loop.steps.empty());
}

// Return is still down in the second pass. With the menu closed by then, the same press reaches
// the game as Start, one pass late.
TEST(MenuSteps, AStepThatClosesTheMenuPublishesNothingThatPass) {
  InputMapper mapper(Defaults());
  FakeLoop loop;
  loop.open = true;
  Keys k;
  k.state[40] = true;  // Return confirms and is Saturn Start
  EXPECT_EQ(mapper.Step(k.Snapshot(), loop.Hooks()).pad1, 0);
  EXPECT_FALSE(loop.open);
  EXPECT_EQ(mapper.Step(k.Snapshot(), loop.Hooks()).pad1, 0x0800);
}

// In the pad lists 6 is Start and 4 is Back. The chord acts on the pass in which both are first
// down together, and Start then stays hidden even after Back is let go.
TEST(Chord, BackAndStartToggleOnceAndHideStartUntilReleased) {
  InputMapper mapper(Defaults());
  FakeLoop loop;
  Keys k;
  const port::InputHooks hooks = loop.Hooks();
  // Start first (the game sees it), then Back joins: the chord opens the menu once.
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({6})}), hooks).pad1, 0x0800);
  mapper.Step(k.Snapshot({Pad({6, 4})}), hooks);
  EXPECT_TRUE(loop.open);
  mapper.Step(k.Snapshot({Pad({6, 4})}), hooks);
  EXPECT_TRUE(loop.open);
  EXPECT_TRUE(loop.steps.empty());  // no step while the chord is held
  mapper.Step(k.Snapshot({Pad({})}), hooks);
  // The chord again closes it; Start stays hidden from the game until released.
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({6, 4})}), hooks).pad1, 0);
  EXPECT_FALSE(loop.open);
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({6})}), hooks).pad1, 0);
  // Only Start is masked while it is hidden: the south button pressed beside it still gives
  // 0x0100. The next pass releases everything, which ends the masking.
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({6, 0})}), hooks).pad1, 0x0100);
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({})}), hooks).pad1, 0);
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({6})}), hooks).pad1, 0x0800);
}

// The chord hides Start even when the menu cannot open, so a failed attempt does not pause or
// start anything in the game.
TEST(Chord, WithoutAPictureTheMenuStaysClosed) {
  InputMapper mapper(Defaults());
  FakeLoop loop;
  loop.picture = false;
  Keys k;
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({6, 4})}), loop.Hooks()).pad1, 0);
  EXPECT_FALSE(loop.open);
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({6})}), loop.Hooks()).pad1, 0);
}

// ButtonDown is the event path and Step the polled one, and both see the same Back press. When
// Start joins a Back that has already toggled, the chord must not toggle a second time, which
// would close the menu at once.
TEST(BackButton, TogglesAndAChordWhileHeldDoesNotToggleAgain) {
  InputMapper mapper(Defaults());
  FakeLoop loop;
  Keys k;
  const port::InputHooks hooks = loop.Hooks();
  mapper.ButtonDown(SDL_GAMEPAD_BUTTON_BACK, hooks);
  EXPECT_TRUE(loop.open);
  mapper.Step(k.Snapshot({Pad({4})}), hooks);
  mapper.Step(k.Snapshot({Pad({4, 6})}), hooks);  // Start joins the held Back
  EXPECT_TRUE(loop.open);
  // The count covers the toggle hook; the check of open before it would also catch a change made
  // through openMenu or closeMenu.
  EXPECT_EQ(loop.toggles, 1);
  mapper.Step(k.Snapshot({Pad({})}), hooks);
  mapper.ButtonDown(SDL_GAMEPAD_BUTTON_BACK, hooks);
  EXPECT_FALSE(loop.open);
  mapper.ButtonDown(SDL_GAMEPAD_BUTTON_LEFT_STICK, hooks);
  EXPECT_TRUE(loop.open);
}

// Once Back is bound, its press belongs to the game: ButtonDown leaves the menu alone and Step
// reports 0x0100. Start joining the held Back still opens the menu, since no toggle has used up
// that press.
TEST(BackButton, BoundToASaturnButtonItPlaysButTheChordStillOpens) {
  razori::Bindings b = razori::ParseBindings("[gamepad1]\nb = back\n", port::BindingTable());
  InputMapper mapper(b);
  FakeLoop loop;
  Keys k;
  const port::InputHooks hooks = loop.Hooks();
  mapper.ButtonDown(SDL_GAMEPAD_BUTTON_BACK, hooks);
  EXPECT_FALSE(loop.open);
  EXPECT_EQ(mapper.Step(k.Snapshot({Pad({4})}), hooks).pad1, 0x0100);
  mapper.Step(k.Snapshot({Pad({4, 6})}), hooks);
  EXPECT_TRUE(loop.open);
}

TEST(RightStickClick, ResetPointOnlyWithTheMenuClosed) {
  InputMapper mapper(Defaults());
  FakeLoop loop;
  mapper.ButtonDown(SDL_GAMEPAD_BUTTON_RIGHT_STICK, loop.Hooks());
  mapper.ButtonDown(SDL_GAMEPAD_BUTTON_RIGHT_STICK, loop.Hooks());
  loop.open = true;
  mapper.ButtonDown(SDL_GAMEPAD_BUTTON_RIGHT_STICK, loop.Hooks());
  // Three clicks but two reset points, because the last one came with the menu open.
  EXPECT_EQ(loop.resetPoints, 2);
  mapper.ButtonDown(SDL_GAMEPAD_BUTTON_SOUTH, loop.Hooks());  // bound: nothing here
  EXPECT_EQ(loop.toggles, 0);
}

TEST(Look, KeysAndRightSticksUnlessBound) {
  razori::Bindings b = Defaults();
  InputMapper plain(b);
  // The first mapper is built before this change and must not see it: the test expects L to move
  // the look there and to do nothing in the second one.
  b.keyboard[1][5] = SDL_SCANCODE_L;  // player 2's A on L
  InputMapper bound(b);
  FakeLoop loop;
  Keys k;
  k.state[SDL_SCANCODE_L] = true;
  k.state[SDL_SCANCODE_I] = true;
  k.state[SDL_SCANCODE_U] = true;
  port::InputResult r = plain.Step(k.Snapshot(), loop.Hooks());
  EXPECT_EQ(r.look[0], 1.0f);
  EXPECT_EQ(r.look[1], -1.0f);
  EXPECT_EQ(r.look[2], 1.0f);
  r = bound.Step(k.Snapshot(), loop.Hooks());
  EXPECT_EQ(r.look[0], 0.0f);
  // Sticks: a dead zone of 0.2, each pad added and clamped.
  PadState a = Axis(SDL_GAMEPAD_AXIS_RIGHTX, 6000);  // 0.18: nothing
  // About half the range. The second pad adds a full 1, so the sum passes 1 and shows the clamp.
  a.axes[SDL_GAMEPAD_AXIS_RIGHTY] = 16384;
  PadState c = Axis(SDL_GAMEPAD_AXIS_RIGHTY, 32767);
  Keys none;
  r = plain.Step(none.Snapshot({a, c}), loop.Hooks());
  EXPECT_EQ(r.look[0], 0.0f);
  EXPECT_EQ(r.look[1], 1.0f);
  // With the menu open the keys and the stick both still point somewhere, yet the whole look
  // record must be zero.
  loop.open = true;
  r = plain.Step(k.Snapshot({a}), loop.Hooks());
  EXPECT_EQ(r.look[0], 0.0f);
  EXPECT_EQ(r.look[1], 0.0f);
  EXPECT_EQ(r.look[2], 0.0f);
}

// SDL's virtual joysticks as real gamepads.
class VirtualPads : public testing::Test {
 protected:
  // The hint has to come before SDL_Init to take effect; with the dummy driver the tests need no
  // display.
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  // The order matters: handles are closed first, then the devices go, then SDL itself. The
  // fixture's members are destroyed only after this, when SDL is already shut down, so the
  // gamepads cannot wait for their destructor.
  void TearDown() override {
    gamepads.CloseAll();
    for (SDL_JoystickID id : ids) SDL_DetachVirtualJoystick(id);
    SDL_Quit();
  }
  SDL_JoystickID Attach() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    // Fifteen buttons, bits 0 to 14, and six axes, bits 0 to 5, are marked as present for SDL's
    // gamepad mapping.
    desc.button_mask = 0x7FFF;
    desc.axis_mask = 0x3F;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(id, 0u) << SDL_GetError();
    ids.push_back(id);
    // Delivers the added event, so the gamepad is in the list when Attach returns.
    Pump();
    return id;
  }
  // SDL finds a joystick by id only while it is open, so this works after Attach has let the
  // gamepad list open it.
  SDL_Joystick* Stick(SDL_JoystickID id) { return SDL_GetJoystickFromID(id); }
  // Events reach the list and, for button presses, the mapper and its hooks. A menu toggle by Back
  // therefore happens here and not in Read.
  void Pump() {
    SDL_UpdateJoysticks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) gamepads.Handle(e, mapper, hooks);
  }
  // Polls the current state without taking events from the queue. A test that wants a press
  // handled as an event calls Pump first.
  port::InputResult Read() {
    SDL_UpdateJoysticks();
    return mapper.Step(keys.Snapshot(gamepads.Snapshot().pads), hooks);
  }
  // Declared before the hooks, which are made from it and keep its address.
  FakeLoop loop;
  port::InputHooks hooks = loop.Hooks();
  InputMapper mapper{Defaults()};
  port::Gamepads gamepads;
  Keys keys;
  std::vector<SDL_JoystickID> ids;
};

TEST_F(VirtualPads, TwoPadsThenRemovingTheFirstMakesTheSecondPlayer1) {
  const SDL_JoystickID first = Attach();
  const SDL_JoystickID second = Attach();
  ASSERT_EQ(gamepads.size(), 2u);
  // An added event for a pad already in the list changes nothing.
  SDL_Event again{};
  again.type = SDL_EVENT_GAMEPAD_ADDED;
  again.gdevice.which = first;
  gamepads.Handle(again, mapper, hooks);
  ASSERT_EQ(gamepads.size(), 2u);
  SDL_SetJoystickVirtualButton(Stick(first), SDL_GAMEPAD_BUTTON_START, true);
  SDL_SetJoystickVirtualAxis(Stick(second), SDL_GAMEPAD_AXIS_LEFTX, -20000);
  port::InputResult r = Read();
  EXPECT_EQ(r.pad1, 0x0800);
  EXPECT_EQ(r.pad2, 0x4000);
  SDL_DetachVirtualJoystick(first);
  // Keeps TearDown from detaching the same device twice.
  ids.erase(ids.begin());
  Pump();
  ASSERT_EQ(gamepads.size(), 1u);
  r = Read();
  // The stick is still held to the left; its word has moved from pad 2 to pad 1 because the place
  // in the list decides the player.
  EXPECT_EQ(r.pad1, 0x4000);
  EXPECT_EQ(r.pad2, 0);
}

TEST_F(VirtualPads, BackOpensTheMenuAndTheChordDoesNotToggleAgain) {
  const SDL_JoystickID id = Attach();
  SDL_SetJoystickVirtualButton(Stick(id), SDL_GAMEPAD_BUTTON_BACK, true);
  Pump();
  EXPECT_TRUE(loop.open);
  Read();
  SDL_SetJoystickVirtualButton(Stick(id), SDL_GAMEPAD_BUTTON_START, true);
  Pump();
  Read();
  EXPECT_TRUE(loop.open);
  EXPECT_EQ(loop.toggles, 1);
  SDL_SetJoystickVirtualButton(Stick(id), SDL_GAMEPAD_BUTTON_BACK, false);
  SDL_SetJoystickVirtualButton(Stick(id), SDL_GAMEPAD_BUTTON_START, false);
  // The release has to pass through both the events and a polled step, so that the next Back
  // counts as a new press.
  Pump();
  Read();
  SDL_SetJoystickVirtualButton(Stick(id), SDL_GAMEPAD_BUTTON_BACK, true);
  Pump();
  EXPECT_FALSE(loop.open);
}

TEST_F(VirtualPads, RightStickClickAndTriggersAsAxes) {
  const SDL_JoystickID id = Attach();
  SDL_SetJoystickVirtualButton(Stick(id), SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
  Pump();
  EXPECT_EQ(loop.resetPoints, 1);
  // The joystick value at which the gamepad's trigger reads 16000 and the next one above.
  SDL_Gamepad* pad = SDL_GetGamepadFromID(id);
  ASSERT_NE(pad, nullptr);
  // Searched step by step, because SDL maps the joystick's full range onto the trigger's range
  // from 0 upwards and several joystick values can give the same reading.
  int at = -32768;
  for (; at < 32767; ++at) {
    SDL_SetJoystickVirtualAxis(Stick(id), SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, static_cast<int16_t>(at));
    SDL_UpdateJoysticks();
    if (SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) >= 16000) break;
  }
  const int16_t reached = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
  // The scale may skip 16000 exactly, so the expected word follows the value that was really
  // reached.
  EXPECT_EQ(Read().pad1, reached > 16000 ? 0x0080 : 0);
  for (; at < 32767; ++at) {
    SDL_SetJoystickVirtualAxis(Stick(id), SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, static_cast<int16_t>(at));
    SDL_UpdateJoysticks();
    if (SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > 16000) break;
  }
  EXPECT_EQ(Read().pad1, 0x0080);
  // The lowest joystick value is a released trigger, not a negative one.
  SDL_SetJoystickVirtualAxis(Stick(id), SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
  EXPECT_EQ(Read().pad1, 0);
}

}  // namespace
