// A test build of the launcher serving a collection of three fake games: the Games library, a
// series' page and a multi-game run on a real (hidden) window, the run's games started as child
// processes that end with the codes the test plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app.h"
#include "launcher/ui.h"
#include "launcher/window.h"
#include "launcher_test_util.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::ScopedEnv;

// The names in the relay's game list must match the target names given in SetUp. The collection is
// built by value and kept by the fixture.
launcher::Collection test_collection() {
  launcher::Collection c;
  c.title = "Test Collection";
  c.library_intro = "Three small games to try the library with.";
  c.find_text = "Choose the folder that holds your game files.";
  c.find_hint = "Each game is found by its file's name.";
  launcher::MultiMode relay;
  relay.key = "relay";
  relay.title = "Relay";
  relay.description = "The games in turn: finish one and the next begins.";
  relay.games = {"sky", "sea", "surf"};
  relay.settings = {
      {"laps", "Laps", "How many laps each game runs.", {"1", "2", "3"}, 1, nullptr, 0}};
  relay.hints = {{"Next game", "Ends this game's turn.", {"Ctrl", "N"}}};
  relay.arguments = [](const std::vector<int>& v) {
    // The value is an index into the choices, so index 1 gives "--laps 2". The list must hold a
    // value for the one setting.
    return std::vector<std::string>{"--laps", std::to_string(v[0] + 1)};
  };
  // This equals the exit code the fixture gives the fake game, so by default a game's end passes
  // the turn on; another code ends the run.
  relay.turn_over_code = 10;
  c.multi_modes = {relay};
  c.multi_intro = "Several games, one after another.";
  return c;
}

// Member order matters here. The environment is set before SetUp opens the window, and destruction
// runs in reverse: the app goes first, then the window, then the description and collection the
// app points to, and the temporary folder last.
struct LibraryPageTest : ::testing::Test {
  quorvalin::test::TempDir dir{"launcher-library"};
  fs::path base = dir / "launcher";
  ScopedEnv renderer_env{"SDL_RENDER_DRIVER", "software"};
  ScopedEnv exit_env{"FAKE_GAME_EXIT", "10"};
  ScopedEnv home_env{"KORVANE_DRIFTHAWK_HOME", (dir / "home").c_str()};
  launcher::Collection collection = test_collection();
  launcher::Description pages;  // the test build's pages: one drawn by `show`
  std::function<void(float)> show;
  launcher::Window window;
  std::unique_ptr<App> app;

  void SetUp() override {
    fs::create_directories(base);
    std::string error;
    ASSERT_TRUE(window.open(980, 1200, error)) << error;
    App::Setup setup;
    setup.base = base;
    setup.collection = &collection;
    setup.features_timeout_ms = 4000;
    // The third column is the series: Sky One stands alone, while the other two share Tide.
    const char* games[][3] = {
        {"sky", "Sky One", ""}, {"sea", "Sea Two", "Tide"}, {"surf", "Surf Three", "Tide"}};
    for (const auto& g : games) {
      launcher::Target t;
      t.description = launcher::describe();
      t.name = g[0];
      t.title = g[1];
      t.series = g[2];
      t.id = std::string("fake_") + g[0];
      t.game_section = std::string("game.") + g[0];
      t.display_section = std::string("video.") + g[0];
      t.folder = dir / "players" / g[0];
      fs::create_directories(t.folder);
      // The link to the fake game carries the target's id as its name, so each game has a program
      // of its own beside the launcher.
      fs::create_symlink(FAKE_GAME, base / t.id);
      setup.games.push_back(t);
    }
    app = std::make_unique<App>(window.window, setup);
    // Every game set up: a file chosen and checked.
    for (size_t i = 0; i < app->slots.size(); ++i) {
      // The app's mutex is held while a slot's file and check result are replaced, and released at
      // the end of each pass.
      std::lock_guard<std::mutex> lock(app->mutex);
      app->slots[i]->file = (dir / (app->slots[i]->name + ".cue")).string();
      // The third game gets status 1 instead of 0, so the pages also show a release that is not
      // the known one. The .cue paths are only names; no such file is written here.
      app->slots[i]->check = {i == 2 ? 1 : 0, i == 2 ? "Another release of the game."
                                                     : "The release this launcher knows."};
    }
    const launcher::Description& d = *app->description;
    pages.subtitle = d.subtitle;
    pages.features_title = d.features_title;
    pages.intro = d.intro;
    pages.help_title = d.help_title;
    pages.check_file = d.check_file;
    pages.files_in = d.files_in;
    pages.extensions = d.extensions;
    pages.file_key = d.file_key;
    pages.buttons = d.buttons;
    pages.own_pages = {{"Collection",
                        [this] {
                          // Until a test sets a drawing function the page stays empty; calling an
                          // empty std::function would throw.
                          if (show) {
                            show(std::min(ui::px(720), ImGui::GetContentRegionAvail().x));
                          }
                        },
                        nullptr, nullptr}};
    app->description = &pages;
    app->page_index = 0;
  }

  // Drawing also moves the app on: after a game has ended, a frame must be drawn before the run's
  // state is looked at again.
  void draw(int frames = 1, float dt = 1.0f / 60) {
    for (int i = 0; i < frames; ++i) {
      window.begin_frame(dt);
      app->frame();
      window.render();
    }
  }

  // The window's top `rows` rows (below them the page names the test's own temporary folder).
  void expect_picture(const std::string& name, int rows = 1200) {
    // Draws at least 3 frames and at most 40, each counting as a tenth of a second, so that
    // animations come to rest before the picture is taken.
    for (int i = 0; i < 40 && (i < 3 || ui::animating()); ++i) draw(1, 0.1f);
    quorvalin::test::Picture picture;
    ASSERT_TRUE(window.read_pixels(picture.pixels, picture.width, picture.height));
    picture.height = std::min(picture.height, rows);
    // Pixels are stored row by row, so shortening the list keeps the top rows.
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    EXPECT_TRUE(quorvalin::test::MatchesBaseline("launcher/" + name, picture));
  }

  // Polls every 10 ms, for about 30 seconds at most, so a game that hangs fails the test instead
  // of blocking it.
  void wait_until_ended(size_t slot) {
    for (int i = 0; i < 3000 && app->slots[slot]->process.running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(app->slots[slot]->process.running());
  }
};

TEST_F(LibraryPageTest, GamesPageAndSeriesPageShowTheCollection) {
  // The saved order splits the series; it comes back together at its first set-up game.
  app->launcher_ini.set("games", "order", "surf,sky,sea");
  app->load_order();
  // As saved the order is 2, 0, 1; sea then joins surf at the front, which leaves sky last.
  EXPECT_EQ(app->order, std::vector<size_t>({2, 1, 0}));
  show = [this](float width) { app->library_page(width); };
  expect_picture("library_games", 700);
  show = [this](float width) { app->series_page(1, width); };
  expect_picture("library_series");
  // Moving the series down writes the new order at once.
  app->move_unit(0, 1);
  // The units were Tide (surf, sea) and sky. Tide moves as a whole and keeps surf before sea,
  // giving 0, 2, 1.
  EXPECT_EQ(app->order, std::vector<size_t>({0, 2, 1}));
  // A second reader loads the file afresh, which shows that the order reached the disk and not
  // just the app's memory.
  razori::Ini saved(app->launcher_ini.path);
  saved.load();
  EXPECT_EQ(saved.get("games", "order"), "sky,surf,sea");
}

TEST_F(LibraryPageTest, AMultiGameRunTurnsOverOnItsCodeAndEndsWhenAGameIsQuit) {
  show = [this](float width) { app->multi_page(width); };
  const fs::path hold = dir / "hold";
  // Unset for now. The plain setenv calls below are undone at the end by this object and by the
  // fixture's own one for the exit code.
  ScopedEnv hold_env("FAKE_GAME_HOLD", nullptr);
  draw();
  app->start_multi(0);
  ASSERT_TRUE(app->run.active());
  const char* helps[] = {"Sky One: game 1 of 3.", "Sea Two: game 2 of 3.",
                         "Surf Three: game 3 of 3.", "Sky One: game 1 of 3 (round 2)."};
  // Slot expected at each turn; after the third game the run wraps round to the first for round 2.
  const size_t order[] = {0, 1, 2, 0};
  for (int turn = 0; turn < 4; ++turn) {
    ASSERT_TRUE(app->run.active()) << turn;
    const size_t current = app->run.current();
    EXPECT_EQ(current, order[turn]);
    // Only the start of the help text is compared, so whatever follows it is left open.
    EXPECT_EQ(app->run.help(app->slots[current]->title).substr(0, strlen(helps[turn])),
              helps[turn]);
    if (turn == 3) {
      expect_picture("library_multi_round_two");
      launcher_test::write_file(hold, "");
    }
    // The game after the third is quit (code 0), and held until its picture is taken.
    if (turn == 2) {
      // The third game is already running with the old environment and still ends with 10, so the
      // new values reach only the game started after it.
      setenv("FAKE_GAME_EXIT", "0", 1);
      setenv("FAKE_GAME_HOLD", hold.c_str(), 1);
    }
    wait_until_ended(current);
    draw();
  }
  EXPECT_FALSE(app->run.active());
  EXPECT_EQ(app->run.message(), "Sky One was quit: the run is over.");
  // The turn that was quit counts as well: three passed on and one quit make four.
  EXPECT_EQ(app->run.turns(), 4u);
  expect_picture("library_multi_over");
}

}  // namespace
