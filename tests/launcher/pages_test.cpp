// The Features and Controllers pages on a real (hidden) window: presets, feature values and the
// in-game menu's choices written at once and read by the game program; the bindings capture,
// written into settings.ini and read by the game program's own binding code; gamepads on SDL's
// virtual joystick; the pages' pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui_impl_sdl3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/bindings.h"
#include "common/features.h"
#include "game/port/input_sdl.h"
#include "launcher/app.h"
#include "launcher/ui.h"
#include "launcher/window.h"
#include "launcher_test_util.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::read_file;
using launcher_test::ScopedEnv;
using launcher_test::write_file;

// Switches and choices on two pages: an exclusive pair, a menu-subset choice feature.
constexpr const char* kFeatures =
    "widen\tDisplay\t2\tWider view\tShows more of the course.\n"
    "filter\tDisplay\t128\tScreen filter\tSoftens the picture.\tOff|Scanlines|CRT Royale|Sharp\n"
    "scale\tDisplay\t4\tInteger scaling\tWhole-pixel scaling.\n"
    "smooth\tDisplay\t4\tSmooth scaling\tBlends the pixels.\n"
    "turbo\tGame\t0\tQuick restart\tSkips the retry screen.\n";

struct PagesTest : ::testing::Test {
  quorvalin::test::TempDir dir{"launcher-pages"};
  fs::path base = dir / "launcher";
  fs::path player = dir / "player";
  fs::path list = dir / "features.txt";
  ScopedEnv features_env{"FAKE_GAME_FEATURES", nullptr};
  ScopedEnv renderer_env{"SDL_RENDER_DRIVER", "software"};
  launcher::Window window;

  void SetUp() override {
    fs::create_directories(base);
    fs::create_directories(player);
    // The hidden window never has the focus; the virtual pads' presses count all the same.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    std::string error;
    ASSERT_TRUE(window.open(980, 1080, error)) << error;
  }

  void with_program(const char* program) {
    fs::create_symlink(program, base / "korvane_drifthawk");
  }

  // The fake game program listing `text` as its features.
  std::string fake_list(const std::string& text) {
    write_file(list, text);
    with_program(FAKE_GAME);
    return "file:" + list.string();
  }

  App::Setup setup() {
    App::Setup s;
    s.base = base;
    launcher::Target target;
    target.description = launcher::describe();
    target.title = "Korvane Drifthawk";
    target.id = "korvane_drifthawk";
    target.game_section = "game";
    target.display_section = "video";
    target.folder = player;
    s.games = {target};
    s.features_timeout_ms = 4000;
    return s;
  }

  // Two games "one" and "two" of a collection, each in a folder of its own.
  App::Setup two_games(const launcher::Collection& collection) {
    App::Setup two = setup();
    two.collection = &collection;
    two.games.push_back(two.games[0]);
    const char* names[] = {"one", "two"};
    for (size_t i = 0; i < 2; ++i) {
      two.games[i].name = two.games[i].title = names[i];
      two.games[i].folder = player / names[i];
    }
    return two;
  }

  void draw(App& app, int frames = 1, float dt = 1.0f / 60) {
    for (int i = 0; i < frames; ++i) {
      window.begin_frame(dt);
      app.frame();
      window.render();
    }
  }

  // Settles the animations in long steps (a live page asks for frames for ever), then compares
  // the window with the baseline.
  void expect_picture(App& app, const std::string& name) {
    for (int i = 0; i < 40 && (i < 3 || ui::animating()); ++i) draw(app, 1, 0.1f);
    quorvalin::test::Picture picture;
    ASSERT_TRUE(window.read_pixels(picture.pixels, picture.width, picture.height));
    EXPECT_TRUE(quorvalin::test::MatchesBaseline("launcher/" + name, picture));
  }

  // What the settings file on disk says of every feature.
  std::vector<int32_t> values_on_disk(const App& app) {
    razori::Ini ini(player / "settings.ini");
    ini.load();
    return razori::FeatureValues(ini, app.slots[0]->features);
  }
};

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs a program with an argument vector, its standard error into a file.
Outcome run(const std::vector<std::string>& args, const fs::path& err_file) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err_file)};
}

TEST_F(PagesTest, EveryChangeIsOnDiskAtOnceAndTheRealGameProgramReadsIt) {
  with_program(REAL_GAME);
  App app(window.window, setup());
  App::Slot& s = *app.slots[0];
  ASSERT_EQ(s.features_note, "");
  ASSERT_FALSE(s.features.empty());
  // Two features of three choices or more: one given choice 2 and its menu narrowed, one 1.
  std::vector<size_t> picked;
  for (size_t i = 0; i < s.features.size() && picked.size() < 2; ++i) {
    if (s.features[i].choices.size() > 2) picked.push_back(i);
  }
  ASSERT_EQ(picked.size(), 2u);

  app.set_preset("pure");
  {
    razori::Ini ini(player / "settings.ini");
    ini.load();
    EXPECT_EQ(razori::Preset(ini), "pure");
  }
  std::vector<int32_t> expected(s.features.size(), 0);
  app.set_feature(s, picked[0], 2);
  expected[picked[0]] = 2;
  app.set_feature(s, picked[1], 1);
  expected[picked[1]] = 1;
  std::vector<bool> offered(s.features[picked[0]].choices.size(), false);
  offered[0] = offered[2] = true;
  app.set_menu_choices(s, picked[0], offered);
  EXPECT_EQ(values_on_disk(app), expected);
  EXPECT_EQ(razori::FeatureValues(s.ini, s.features), expected);
  const launcher::Toggle& widescreen = s.description->toggles[2];
  app.set_toggle(s, widescreen, true);
  EXPECT_NE(read_file(player / "launcher.ini").find("widescreen=1"), std::string::npos);

  // Written through a temporary file and a rename: nothing else is left in the folder.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(player)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"launcher.ini", "settings.ini"}));

  // The game program takes every key the launcher wrote, and keeps the values.
  const std::string settings = (player / "settings.ini").string();
  const Outcome r = run({REAL_GAME, "--disc", std::string(DISC_DIR) + "/boot.iso", "--headless",
                         "--frames", "2", "--settings", settings},
                        dir / "err.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("no feature is named"), std::string::npos) << r.err;
  EXPECT_EQ(values_on_disk(app), expected);
  razori::Ini disk(player / "settings.ini");
  disk.load();
  EXPECT_EQ(disk.get("menu", s.features[picked[0]].key), "2");
}

TEST_F(PagesTest, PresetsSingleValuesAndMenuChoices) {
  ScopedEnv mode("FAKE_GAME_FEATURES", fake_list(kFeatures).c_str());
  App app(window.window, setup());  // first sight: enhanced
  App::Slot& s = *app.slots[0];
  ASSERT_EQ(s.features.size(), 5u) << s.features_note;
  EXPECT_EQ(values_on_disk(app), (std::vector<int32_t>{1, 0, 0, 0, 0}));

  // One value under "enhanced": the others are pinned as they were shown.
  app.set_feature(s, 3, 1);
  EXPECT_EQ(values_on_disk(app), (std::vector<int32_t>{1, 0, 0, 1, 0}));
  razori::Ini disk(player / "settings.ini");
  disk.load();
  EXPECT_EQ(disk.get("features", "preset"), "custom");
  EXPECT_EQ(disk.get("features", "widen"), "1");
  // The exclusive pair: switching one on switches the other off.
  app.set_feature(s, 2, 1);
  EXPECT_EQ(values_on_disk(app), (std::vector<int32_t>{1, 0, 1, 0, 0}));

  const struct {
    std::vector<bool> offered;
    const char* stored;
  } menus[] = {
      {{true, true, false, true}, "1,3"},
      {{true, false, false, false}, "0"},
      {{true, true, true, true}, ""},
  };
  for (const auto& m : menus) {
    app.set_menu_choices(s, 1, m.offered);
    disk.load();
    EXPECT_EQ(disk.get("menu", "filter"), m.stored);
    EXPECT_EQ(razori::MenuChoices(disk, s.features[1]), m.offered);
  }

  app.set_preset("custom");  // only the name: the pinned values stay
  EXPECT_EQ(values_on_disk(app), (std::vector<int32_t>{1, 0, 1, 0, 0}));
  app.set_preset("pure");
  EXPECT_EQ(values_on_disk(app), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  app.set_feature(s, 99, 1);  // past the list: nothing
  EXPECT_EQ(values_on_disk(app), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  // Without a collection the end of a game carries nothing over and keeps the baseline.
  s.baseline = {1, 1, 1, 1, 1};
  app.after_game(s);
  EXPECT_EQ(s.baseline.size(), 5u);
}

// Two games of a collection with the same features: one row each, set in both, and a change
// made in one game's own menu carried over when that game ends.
TEST_F(PagesTest, SharedFeaturesCarryOverAfterAGameEnds) {
  ScopedEnv mode(
      "FAKE_GAME_FEATURES",
      fake_list(std::string(kFeatures) + "mine\tGame\t64\tOwn\tNever shared.\n").c_str());
  launcher::Collection collection;
  collection.buttons = port::BindingTable();
  App app(window.window, two_games(collection));
  App::Slot& a = *app.slots[0];
  App::Slot& b = *app.slots[1];
  ASSERT_EQ(app.shared.size(), 5u);  // "mine" stays on its own game's page
  EXPECT_EQ(app.shared[4].feature.key, "turbo");
  EXPECT_EQ(app.shared[4].games, (std::vector<std::pair<size_t, size_t>>{{0, 4}, {1, 4}}));

  const auto on_disk = [&](const App::Slot& s) {
    razori::Ini ini(s.ini.path);
    ini.load();
    return razori::FeatureValues(ini, s.features);
  };
  app.set_shared(0, 0);  // widen off in both
  EXPECT_EQ(on_disk(a)[0], 0);
  EXPECT_EQ(on_disk(b)[0], 0);

  // Game one's run: its menu switched turbo on; game two gets it when one ends.
  a.baseline = razori::FeatureValues(a.ini, a.features);
  razori::SetFeature(a.ini, a.features, 4, 1);
  a.ini.save();
  app.after_game(a);
  EXPECT_EQ(on_disk(b)[4], 1);
  EXPECT_TRUE(a.baseline.empty());

  // A value left for game two while it ran is taken when it ends, unless its player changed
  // that feature during the run.
  const struct {
    bool changed_in_run;
    int32_t after;
  } runs[] = {{false, 0}, {true, 1}};
  for (const auto& run : runs) {
    razori::SetFeature(b.ini, b.features, 4, run.changed_in_run ? 0 : 1);
    b.baseline = razori::FeatureValues(b.ini, b.features);
    razori::SetFeature(b.ini, b.features, 4, 1);  // as the game leaves it
    b.ini.save();
    b.pending = {{"turbo", 0}};
    app.after_game(b);
    EXPECT_EQ(on_disk(b)[4], run.after) << run.changed_in_run;
    EXPECT_TRUE(b.pending.empty());
  }
}

TEST_F(PagesTest, TheSearchMatchesEveryWordAnywhere) {
  const razori::FeatureInfo filter{"filter",
                                   "Display",
                                   "Screen filter",
                                   "Softens the picture.",
                                   0x80,
                                   {"Off", "Scanlines", "CRT Royale"}};
  const struct {
    const char* text;
    bool match;
  } cases[] = {
      {"crt", true},
      {"CRT royale", true},
      {"display royale", true},
      {"  picture   ", true},
      {"filter screen", true},
      {"display scal", false},
      {"", true},
      {"   ", true},
      {"xyz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(App::matches_filter(filter, c.text), c.match) << c.text;
}

TEST_F(PagesTest, FeaturesPagePictures) {
  ScopedEnv mode("FAKE_GAME_FEATURES", fake_list(kFeatures).c_str());
  ui::set_dark(true);
  ui::apply_style(1.0f);
  App app(window.window, setup());
  app.page_index = 1;
  app.open_choices = {"filter"};
  app.set_menu_choices(*app.slots[0], 1, {true, true, false, true});
  expect_picture(app, "features_menu_choices");
  std::snprintf(app.feature_filter, sizeof app.feature_filter, "display scal");
  expect_picture(app, "features_search");
  std::snprintf(app.feature_filter, sizeof app.feature_filter, "nothing like it");
  expect_picture(app, "features_no_match");
}

TEST_F(PagesTest, CtrlFPutsTheTypingIntoTheSearchBox) {
  ScopedEnv mode("FAKE_GAME_FEATURES", fake_list(kFeatures).c_str());
  App app(window.window, setup());
  app.page_index = 1;
  draw(app, 2);
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_FALSE(io.WantTextInput);
  io.AddKeyEvent(ImGuiMod_Ctrl, true);
  io.AddKeyEvent(ImGuiKey_F, true);
  draw(app);
  io.AddKeyEvent(ImGuiKey_F, false);
  io.AddKeyEvent(ImGuiMod_Ctrl, false);
  draw(app, 2);
  EXPECT_TRUE(io.WantTextInput);
  io.AddInputCharactersUTF8("CRT");
  draw(app, 2);
  EXPECT_STREQ(app.feature_filter, "CRT");
}

// One frame of a plain window holding what `widgets` draws at (0, 0).
template <typename Widgets>
void widget_frame(launcher::Window& window, Widgets widgets) {
  window.begin_frame(1.0f / 60);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(600, 400));
  ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::SetCursorScreenPos(ImVec2(0, 0));
  widgets();
  ImGui::End();
  window.render();
}

// A press and release of the left button at (x, y), a frame each, then one more frame.
template <typename Widgets>
void click(launcher::Window& window, float x, float y, Widgets widgets) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(x, y);
  widget_frame(window, widgets);
  io.AddMouseButtonEvent(0, true);
  widget_frame(window, widgets);
  io.AddMouseButtonEvent(0, false);
  widget_frame(window, widgets);
  widget_frame(window, widgets);
}

TEST_F(PagesTest, TheDropdownAndTheSearchBoxByMouse) {
  ui::apply_style(1.0f);
  const std::vector<std::string> items = {"One", "Two"};
  int index = -1;
  int picks = 0;
  char buffer[16] = "abc";
  int changes = 0;
  const auto widgets = [&] {
    if (ui::dropdown("##d", items, index, 200)) ++picks;
    ImGui::SetCursorScreenPos(ImVec2(0, 200));
    if (ui::search_box("##s", buffer, sizeof buffer, "Search", 300)) ++changes;
  };
  widget_frame(window, widgets);
  // Open, then the second row (rows start 6 below the box and 6 inside the popup, 34 high).
  const auto pick = [&](float row_y) {
    click(window, 20, 18, widgets);
    click(window, 20, 36 + 12 + row_y, widgets);
  };
  pick(34 + 17);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(picks, 1);
  pick(34 + 17);  // the chosen row again still counts
  EXPECT_EQ(index, 1);
  EXPECT_EQ(picks, 2);
  pick(17);
  EXPECT_EQ(index, 0);
  // The search box's clear button at its right end.
  click(window, 300 - 17, 200 + 18, widgets);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(changes, 1);
}

// --- Controllers -------------------------------------------------------------------------------

SDL_Event key_down(SDL_Scancode code, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = code;
  e.key.repeat = repeat;
  return e;
}

SDL_Event button_down(int button) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  e.gbutton.button = static_cast<Uint8>(button);
  return e;
}

SDL_Event axis_motion(int axis, int value) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.axis = static_cast<Uint8>(axis);
  e.gaxis.value = static_cast<Sint16>(value);
  return e;
}

// Actions of the game's table.
constexpr int kUp = 0, kStart = 4, kA = 5, kB = 6, kL = 11;

TEST_F(PagesTest, TheCaptureRules) {
  with_program(FAKE_GAME);
  App app(window.window, setup());
  razori::Bindings& b = app.shared_layout;
  ASSERT_EQ(b.keyboard[0][kA], SDL_SCANCODE_Z);
  // Clicking a chip starts the wait; each event, then what it left.
  const auto wait = [&](int player, int row, bool pad) {
    app.bind_player = player;
    app.capture_row = row;
    app.capture_pad = pad;
  };

  wait(0, kA, false);
  EXPECT_TRUE(app.navigation_paused());
  EXPECT_TRUE(app.consume(key_down(SDL_SCANCODE_X)));  // B's key: the two swap
  EXPECT_EQ(app.capture_row, -1);
  EXPECT_EQ(b.keyboard[0][kA], SDL_SCANCODE_X);
  EXPECT_EQ(b.keyboard[0][kB], SDL_SCANCODE_Z);

  b.keyboard[1][kUp] = SDL_SCANCODE_I;
  wait(0, kStart, false);
  app.consume(key_down(SDL_SCANCODE_I));  // player 2's key: player 2 loses it
  EXPECT_EQ(b.keyboard[0][kStart], SDL_SCANCODE_I);
  EXPECT_EQ(b.keyboard[1][kUp], 0);

  wait(0, kA, false);
  EXPECT_TRUE(app.consume(key_down(SDL_SCANCODE_K, true)));  // a held key does not bind
  EXPECT_EQ(app.capture_row, kA);
  EXPECT_TRUE(app.consume(key_down(SDL_SCANCODE_ESCAPE)));  // unchanged
  EXPECT_EQ(app.capture_row, -1);
  EXPECT_EQ(b.keyboard[0][kA], SDL_SCANCODE_X);

  wait(0, kA, false);
  app.consume(key_down(SDL_SCANCODE_RETURN));  // Return can be given
  EXPECT_EQ(b.keyboard[0][kA], SDL_SCANCODE_RETURN);
  EXPECT_EQ(b.keyboard[0][kStart], SDL_SCANCODE_I);
  wait(0, kA, false);
  app.consume(key_down(SDL_SCANCODE_DELETE));  // Delete clears, never binds
  EXPECT_EQ(b.keyboard[0][kA], 0);

  // A gamepad button while the key chip waits: the wait ends, nothing changes, and navigation
  // waits for the release.
  const razori::Bindings before = b;
  wait(0, kA, false);
  EXPECT_TRUE(app.consume(button_down(SDL_GAMEPAD_BUTTON_SOUTH)));
  EXPECT_EQ(app.capture_row, -1);
  EXPECT_TRUE(app.wait_release);
  EXPECT_TRUE(app.navigation_paused());
  EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
  draw(app);  // nothing held: navigation goes on
  EXPECT_FALSE(app.wait_release);

  // The gamepad chip: same player's button swaps; player 2's never change.
  wait(0, kA, true);
  EXPECT_TRUE(app.consume(key_down(SDL_SCANCODE_K)));  // a key: still waiting
  EXPECT_EQ(app.capture_row, kA);
  app.consume(button_down(SDL_GAMEPAD_BUTTON_SOUTH));  // B's button
  EXPECT_EQ(b.gamepad[0][kA], (razori::PadInput{SDL_GAMEPAD_BUTTON_SOUTH, -1}));
  EXPECT_EQ(b.gamepad[0][kB], (razori::PadInput{SDL_GAMEPAD_BUTTON_WEST, -1}));
  EXPECT_EQ(b.gamepad[1][kA], (razori::PadInput{SDL_GAMEPAD_BUTTON_WEST, -1}));

  // Triggers bind past 16000; sticks never.
  wait(1, kA, true);
  EXPECT_FALSE(app.consume(axis_motion(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16000)));
  EXPECT_FALSE(app.consume(axis_motion(SDL_GAMEPAD_AXIS_LEFTX, 32767)));
  EXPECT_EQ(app.capture_row, kA);
  EXPECT_TRUE(app.consume(axis_motion(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16001)));
  EXPECT_EQ(b.gamepad[1][kA], (razori::PadInput{-1, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER}));
  wait(1, kL, true);
  app.consume(key_down(SDL_SCANCODE_BACKSPACE));
  EXPECT_FALSE(b.gamepad[1][kL].Bound());

  // settings.ini holds every action of both players, unbound ones as "none".
  razori::Ini disk(player / "settings.ini");
  disk.load();
  for (const char* section : {"keyboard1", "gamepad1", "keyboard2", "gamepad2"}) {
    EXPECT_EQ(disk.keys(section).size(), 13u) << section;
  }
  EXPECT_EQ(disk.get("keyboard1", "a"), "none");
  EXPECT_EQ(disk.get("keyboard1", "start"), "I");
  EXPECT_EQ(disk.get("keyboard2", "up"), "none");
  EXPECT_EQ(disk.get("gamepad1", "a"), "a");
  EXPECT_EQ(disk.get("gamepad2", "a"), "righttrigger");
  EXPECT_EQ(disk.get("gamepad2", "l"), "none");
  // Read back at the next start as they are.
  App again(window.window, setup());
  EXPECT_EQ(std::memcmp(&again.shared_layout, &b, sizeof b), 0);
}

TEST_F(PagesTest, BackToTheUsualLayoutTakesPlayerOnesDefaultKeysFromPlayerTwo) {
  with_program(FAKE_GAME);
  App app(window.window, setup());
  razori::Bindings& b = app.shared_layout;
  b.keyboard[0][kA] = SDL_SCANCODE_K;
  b.keyboard[1][kB] = SDL_SCANCODE_Z;  // player 1's default A
  b.keyboard[1][kUp] = SDL_SCANCODE_W;
  b.gamepad[1][kA] = {SDL_GAMEPAD_BUTTON_GUIDE, -1};
  app.bind_player = 0;
  app.capture_row = kB;
  app.back_to_usual_layout();
  EXPECT_EQ(app.capture_row, -1);
  EXPECT_EQ(b.keyboard[0][kA], SDL_SCANCODE_Z);
  EXPECT_EQ(b.keyboard[1][kB], 0);
  EXPECT_EQ(b.keyboard[1][kUp], SDL_SCANCODE_W);
  EXPECT_EQ(b.gamepad[1][kA], (razori::PadInput{SDL_GAMEPAD_BUTTON_GUIDE, -1}));
}

// A game of a collection given a layout of its own: edits reach its settings.ini only, and
// taking the layout away gives it every game's again.
TEST_F(PagesTest, AGameWithALayoutOfItsOwn) {
  with_program(FAKE_GAME);
  launcher::Collection collection;
  collection.buttons = port::BindingTable();
  App app(window.window, two_games(collection));
  const auto key_of = [&](size_t slot, const char* action) {
    razori::Ini ini(app.slots[slot]->ini.path);
    ini.load();
    return ini.get("keyboard1", action);
  };
  app.set_own_layout(1, true);
  EXPECT_TRUE(app.own_layout(1));
  EXPECT_EQ(app.launcher_ini.get("controls", "two"), "own");
  EXPECT_EQ(key_of(1, "a"), "Z");  // starts as every game's
  app.layout_for = 1;
  app.capture_row = kA;
  app.consume(key_down(SDL_SCANCODE_K));
  EXPECT_EQ(key_of(1, "a"), "K");
  EXPECT_EQ(key_of(0, "a"), "");  // the other game's file is not touched
  app.set_own_layout(1, false);
  EXPECT_EQ(key_of(1, "a"), "Z");
  EXPECT_EQ(app.launcher_ini.get("controls", "two"), "");
}

// Bound on the page, read by the game program's binding code into its Saturn pad words.
TEST_F(PagesTest, TheGameProgramsPadWordsFollowThePage) {
  with_program(FAKE_GAME);
  {
    App app(window.window, setup());
    app.capture_row = kA;
    app.consume(key_down(SDL_SCANCODE_K));
    app.bind_player = 1;
    app.capture_row = kStart;
    app.capture_pad = true;
    app.consume(axis_motion(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 30000));
  }
  const razori::Bindings b =
      razori::LoadBindings((player / "settings.ini").string(), port::BindingTable());
  port::InputMapper mapper(b);
  port::InputHooks hooks;
  hooks.menuOpen = [] { return false; };
  hooks.toggleMenu = hooks.closeMenu = hooks.clearMessage = hooks.resetPoint = [] {};
  hooks.openMenu = [] { return false; };
  hooks.step = [](uint32_t) {};
  bool keys[SDL_SCANCODE_COUNT] = {};
  keys[SDL_SCANCODE_K] = true;
  port::InputSnapshot in;
  in.keys = keys;
  in.keyCount = SDL_SCANCODE_COUNT;
  in.pads.resize(2);
  in.pads[1].axes[SDL_GAMEPAD_AXIS_LEFT_TRIGGER] = 20000;
  const port::InputResult r = mapper.Step(in, hooks);
  EXPECT_EQ(r.pad1, port::ActionBits(kA));
  EXPECT_EQ(r.pad2, port::ActionBits(kStart));
}

struct VirtualPads {
  std::vector<SDL_JoystickID> ids;
  ~VirtualPads() {
    for (SDL_JoystickID id : ids) SDL_DetachVirtualJoystick(id);
  }
  SDL_JoystickID attach(const char* name) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.button_mask = 0x7FFF;
    desc.axis_mask = 0x3F;
    desc.name = name;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(id, 0u) << SDL_GetError();
    ids.push_back(id);
    SDL_UpdateJoysticks();
    return id;
  }
};

TEST_F(PagesTest, GamepadsAreListedTestedAndClosedWithTheLauncher) {
  with_program(FAKE_GAME);
  VirtualPads pads;
  SDL_JoystickID first = 0;
  {
    // Only the page holds the pads: the window's own gamepad reading is given none.
    ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_Manual, nullptr, 0);
    App app(window.window, setup());
    app.page_index = 2;
    ui::set_dark(true);
    ui::apply_style(1.0f);
    first = pads.attach("Virtual pad one");
    pads.attach("Virtual pad two");
    SDL_Joystick* stick = SDL_GetJoystickFromID(first);
    ASSERT_EQ(stick, nullptr);  // nobody has opened it yet
    draw(app, 3);
    EXPECT_EQ(app.opened_pads.size(), 2u);
    ASSERT_NE(app.test_gamepad, nullptr);
    EXPECT_EQ(app.test_gamepad_id, first);
    // Pressed buttons and sticks show live on the test card.
    SDL_Joystick* joystick = SDL_GetJoystickFromID(first);
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFTX, 16384);
    SDL_UpdateJoysticks();
    EXPECT_TRUE(SDL_GetGamepadButton(app.test_gamepad, SDL_GAMEPAD_BUTTON_SOUTH));
    app.capture_row = kB;  // a waiting chip
    app.capture_pad = true;
    expect_picture(app, "controllers_test_card");
    // A tested index beyond the list shows the last pad.
    app.test_pad = 7;
    draw(app);
    EXPECT_EQ(app.test_gamepad_id, pads.ids[1]);
  }
  // The page's handles, the test card's included, are closed with the launcher.
  EXPECT_EQ(SDL_GetGamepadFromID(first), nullptr);
  EXPECT_EQ(SDL_GetGamepadFromID(pads.ids[1]), nullptr);
}

TEST_F(PagesTest, ControllersPageWithoutGamepads) {
  with_program(FAKE_GAME);
  ui::set_dark(true);
  ui::apply_style(1.0f);
  App app(window.window, setup());
  app.page_index = 2;
  app.bind_player = 1;
  expect_picture(app, "controllers_player_two");
  EXPECT_EQ(app.test_gamepad, nullptr);
}

}  // namespace
