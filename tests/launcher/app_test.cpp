// The App on a real (hidden) window: launcher.ini and settings.ini, the disc check on its
// worker, playing a fake game program and reading the feature list.
#include "launcher/app.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "launcher/touch.h"
#include "launcher/ui.h"
#include "launcher/wake.h"
#include "launcher/window.h"
#include "launcher_test_util.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::read_file;
using launcher_test::ScopedEnv;
using launcher_test::write_file;

std::string good_disc() { return launcher_test::game_disc(); }

// Members are built from top to bottom and torn down in reverse, so `dir` comes first: the paths
// below are made from it, and its folder outlives the window. An App in a test body ends before
// any of these members.
struct AppTest : ::testing::Test {
  quorvalin::test::TempDir dir{"launcher-app"};
  fs::path base = dir / "launcher";      // where the game program lies
  fs::path player = dir / "player";      // the player folder
  fs::path record = dir / "record.txt";  // what the fake game saw
  // `record` has to be declared above this line, because its path is read here.
  ScopedEnv record_env{"FAKE_GAME_RECORD", record.c_str()};
  ScopedEnv exit_env{"FAKE_GAME_EXIT", nullptr};
  ScopedEnv features_env{"FAKE_GAME_FEATURES", nullptr};
  ScopedEnv widescreen_env{"FAKE_GAME_WIDESCREEN", nullptr};
  // This must be in place before SetUp opens the window, since SDL reads the variable when it
  // creates a renderer. Software rendering needs no graphics hardware.
  ScopedEnv renderer_env{"SDL_RENDER_DRIVER", "software"};
  launcher::Window window;

  // A fatal failure here keeps the test body from running, so the tests may count on an open
  // window and on both folders being there.
  void SetUp() override {
    fs::create_directories(base);
    fs::create_directories(player);
    std::string error;
    ASSERT_TRUE(window.open(980, 660, error)) << error;
  }

  // The link carries the same name as the target's id in setup(), which is how the App finds it in
  // `base`. Call it before building an App, because the constructor already asks the program for
  // its features, and call it once per test: create_symlink throws if the name is taken.
  void with_program(const char* program = FAKE_GAME) {
    fs::create_symlink(program, base / "korvane_drifthawk");
  }

  // The setup holds a single target, so index 0 is the game throughout these tests. The
  // description is passed on as a pointer: a test that brings its own must declare it before the
  // App, so that it lives longer.
  App::Setup setup(const launcher::Description* description = launcher::describe()) {
    App::Setup s;
    s.base = base;
    launcher::Target target;
    target.description = description;
    target.title = "Korvane Drifthawk";
    target.id = "korvane_drifthawk";
    target.game_section = "game";
    target.display_section = "video";
    target.folder = player;
    s.games = {target};
    s.features_timeout_ms = 2000;
    return s;
  }

  // Each frame is given a fixed step of 1/60 second instead of the measured time, so what the App
  // does over time follows the number of frames and not the speed of the machine.
  void draw(App& app, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      window.begin_frame(1.0f / 60);
      app.frame();
      window.render();
    }
  }

  // Draws frames until `done` holds (the workers and watchers end by themselves).
  template <typename Done>
  void draw_until(App& app, Done done) {
    // The limit is 3000 rounds with a sleep of at least 5 ms each, so a condition that never holds
    // fails after 15 seconds or more instead of hanging the test run.
    for (int i = 0; i < 3000 && !done(); ++i) {
      draw(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A failed ASSERT returns from this helper, not from the test that called it; the test is
    // marked as failed and goes on with its next line.
    ASSERT_TRUE(done());
    // One more frame lets the page take up the state that has just been reached.
    draw(app);
  }

  // Program, disc and launcher.ini have to exist before the App is built, since its constructor
  // starts the check of the stored disc. The App is handed back with that check finished.
  std::unique_ptr<App> playable_app() {
    with_program();
    write_file(dir / "game.iso", good_disc());
    write_file(player / "launcher.ini", "[game]\ndisc=" + (dir / "game.iso").string() + "\n");
    auto app = std::make_unique<App>(window.window, setup());
    draw_until(*app, [&] { return !app->busy(); });
    return app;
  }
};

TEST_F(AppTest, FirstSightChoosesTheEnhancedPresetOnce) {
  {
    App app(window.window, setup());
    draw(app);
  }
  EXPECT_EQ(read_file(player / "settings.ini"), "[features]\npreset=enhanced\n");
  EXPECT_EQ(read_file(player / "launcher.ini"), "[launcher]\npreset_chosen=1\n");
  // This stands for a later choice by the player. The preset_chosen=1 that the first App left in
  // launcher.ini is what keeps the second one from writing the enhanced preset again.
  write_file(player / "settings.ini", "[features]\npreset=pure\n");
  App again(window.window, setup());
  EXPECT_EQ(read_file(player / "settings.ini"), "[features]\npreset=pure\n");
}

TEST_F(AppTest, TheStoredDiscIsCheckedAtStart) {
  auto app = playable_app();
  // Level 0 goes with a verified disc. It isn't the only playable level: the slow check below
  // returns 1 and can_play still holds.
  EXPECT_EQ(app->check_of(0).level, 0);
  EXPECT_EQ(app->check_of(0).message, "Korvane Drifthawk (Japan), verified.");
  EXPECT_TRUE(app->can_play(0));
  EXPECT_EQ(app->play_note(0), "");
}

TEST_F(AppTest, ASlowCheckRunsOnItsWorkerWhileFramesGoOn) {
  std::promise<void> release;
  // The check waits on this future until the test sets `release`. It is a shared_future because
  // the lambda that captures it must be copyable, which a plain future would prevent.
  std::shared_future<void> released = release.get_future().share();
  launcher::Description description;
  description.has_game_page = true;
  description.features_title = "Features";
  description.file_title = "GAME DISC";
  description.file_key = "disc";
  description.slow_check = true;
  // The check merely repeats the path it was given and opens nothing, so /big.iso and /other.iso
  // needn't exist. The message tells which of the two paths was checked.
  description.check_file = [released](const std::string& path) {
    released.wait();
    return launcher::FileCheck{1, "checked " + path};
  };
  description.command_line = launcher::arguments;
  with_program();
  App app(window.window, setup(&description));
  app.use_game_file(0, "/big.iso");
  // The worker can't get past its wait before release.set_value(), so busy() has to hold in all
  // five frames, however fast the machine is.
  for (int i = 0; i < 5; ++i) {
    draw(app);  // the window keeps drawing while the check runs
    EXPECT_TRUE(app.busy());
    EXPECT_FALSE(app.can_play(0));
  }
  app.use_game_file(0, "/other.iso");  // ignored while the check runs
  // Only from here on can the check return. Drawing until the App is idle before this line would
  // use up all rounds of draw_until and fail.
  release.set_value();
  draw_until(app, [&] { return !app.busy(); });
  EXPECT_EQ(app.check_of(0).message, "checked /big.iso");
  EXPECT_TRUE(app.can_play(0));
  EXPECT_NE(read_file(player / "launcher.ini").find("disc=/big.iso"), std::string::npos);
}

TEST_F(AppTest, ClosingWaitsForARunningCheck) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Written on the check's worker and read on the test's thread, hence atomic.
  std::atomic<bool> finished{false};
  launcher::Description description;
  description.has_game_page = true;
  description.file_key = "disc";
  description.slow_check = true;
  description.check_file = [&](const std::string&) {
    released.wait();
    finished = true;
    return launcher::FileCheck{};
  };
  description.command_line = launcher::arguments;
  // Declared outside the block, so that the thread object is still there to be joined after the
  // App has ended. The promise and the flag lie outside it too, because the check uses them by
  // reference while the App is closing.
  std::thread releaser;
  {
    App app(window.window, setup(&description));
    app.use_game_file(0, "/slow.iso");
    // The release has to come from another thread: the test's own thread leaves the block at once
    // and then waits in the App's destructor. The 100 ms give the destructor time to get there
    // while the check is still held.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      release.set_value();
    });
  }
  EXPECT_TRUE(finished);  // the App's end joined the check
  releaser.join();
}

TEST_F(AppTest, WakingStopsBeforeSdlShutsDown) {
  SDL_Event event;
  // Opening the window leaves events in the queue. They are drained so that the next one polled
  // can only come from wake().
  while (SDL_PollEvent(&event)) {
  }
  launcher::wake();
  ASSERT_TRUE(SDL_PollEvent(&event));
  EXPECT_EQ(event.type, SDL_EVENT_USER);
  // From here on wake() queues nothing. It is switched off before the window closes, so that a
  // late wake() can't reach SDL after it has shut down.
  launcher::set_waking(false);
  launcher::wake();
  EXPECT_FALSE(SDL_PollEvent(&event));
  window.close();
  launcher::wake();  // after SDL_Quit: nothing happens
}

TEST_F(AppTest, PlayStartsTheGameInThePlayerFolderAndShowsItsExitCode) {
  auto app = playable_app();
  // Set before play(), because a new process gets its environment when it starts; a change made
  // later wouldn't reach the game.
  ScopedEnv exit_as("FAKE_GAME_EXIT", "3");
  app->play(0, {"--extra"});
  // No frame has been drawn since play(), so the App must count the game as running by the time
  // the call returns.
  EXPECT_TRUE(app->busy());
  EXPECT_TRUE(app->navigation_paused());
  draw_until(*app, [&] { return !app->any_running(); });
  EXPECT_EQ(app->play_note(0), "The game stopped with code 3.");
  // The fake game writes its working folder as cwd= and each argument as its own arg= line.
  // Searching for a flag and its value as one string, such as "arg=--disc\narg=...", also proves
  // that the value directly follows its flag.
  const std::string rec = read_file(record);
  EXPECT_NE(rec.find("cwd=" + player.string() + "\n"), std::string::npos);
  EXPECT_NE(rec.find("arg=--disc\narg=" + (dir / "game.iso").string() + "\n"), std::string::npos);
  EXPECT_NE(rec.find("arg=--backup\narg=" + (player / "saves/backup.bin").string() + "\n"),
            std::string::npos);
  EXPECT_NE(rec.find("arg=--settings\narg=" + (player / "settings.ini").string() + "\n"),
            std::string::npos);
  EXPECT_NE(rec.find("arg=--extra\n"), std::string::npos);
  // SetUp made just the player folder itself, so `saves` must have come from this run.
  EXPECT_TRUE(fs::is_directory(player / "saves"));
  // The whole file is compared: both lines of the fake game belong in the one log, in this order
  // and with nothing added.
  EXPECT_EQ(read_file(player / "logs/game.log"), "fake game out\nfake game err\n");

  // The next good end clears the line.
  ScopedEnv clean("FAKE_GAME_EXIT", "0");
  app->play(0, {});
  draw_until(*app, [&] { return !app->any_running(); });
  EXPECT_EQ(app->play_note(0), "");
}

TEST_F(AppTest, LauncherIniIsReadAgainAfterTheGame) {
  auto app = playable_app();
  ScopedEnv widescreen("FAKE_GAME_WIDESCREEN", "1");
  app->play(0, {});
  draw_until(*app, [&] { return !app->any_running(); });
  // The game changed the file on disk while the App held the copy it had loaded earlier. This
  // reads the App's copy, so a "1" shows that it was loaded again after the game ended.
  EXPECT_EQ(app->launcher_ini.get("video", "widescreen"), "1");
  // A later change of the launcher's keeps what the game wrote.
  app->use_game_file(0, (dir / "game.iso").string());
  draw_until(*app, [&] { return !app->busy(); });
  EXPECT_NE(read_file(player / "launcher.ini").find("widescreen=1"), std::string::npos);
}

TEST_F(AppTest, AGameThatCannotStartSaysWhy) {
  write_file(base / "korvane_drifthawk", "not a program");
  // Without the execute bit the system refuses to start the file with EACCES, which is the 13 in
  // the note below. The file does exist, so this isn't the case of a missing program.
  chmod((base / "korvane_drifthawk").c_str(), 0644);
  write_file(dir / "game.iso", good_disc());
  App app(window.window, setup());
  app.use_game_file(0, (dir / "game.iso").string());
  draw_until(app, [&] { return !app.busy(); });
  app.play(0, {});
  EXPECT_EQ(app.play_note(0), "The game could not be started (13).");
  EXPECT_FALSE(app.any_running());
}

TEST_F(AppTest, WithoutTheGameProgram) {
  write_file(dir / "game.iso", good_disc());
  App app(window.window, setup());
  app.use_game_file(0, (dir / "game.iso").string());
  draw_until(app, [&] { return !app.busy(); });
  // A good disc isn't enough to play. The missing program is reported in two places, the play note
  // and the note of the feature list, with the same words.
  EXPECT_FALSE(app.can_play(0));
  EXPECT_EQ(app.play_note(0), "The game program wasn't found next to the launcher.");
  EXPECT_EQ(app.slots[0]->features_note, "The game program wasn't found next to the launcher.");
  EXPECT_TRUE(app.slots[0]->features.empty());
}

TEST_F(AppTest, TheFeatureListOfTheFakeProgram) {
  const struct {
    const char* mode;
    size_t features;
    const char* note;
  } cases[] = {
      {nullptr, 2, ""},
      {"hang", 0, "The game program didn't list its features in time."},
      {"garbage", 0, "The game program's list of features couldn't be read."},
  };
  with_program();
  for (const auto& c : cases) {
    // The mode is set before the App is built, because the features are asked for in its
    // constructor. In the "hang" case that wait is ended by the 2000 ms from setup().
    ScopedEnv mode("FAKE_GAME_FEATURES", c.mode);
    App app(window.window, setup());
    draw(app, 2);  // usable either way
    EXPECT_EQ(app.slots[0]->features.size(), c.features) << (c.mode ? c.mode : "-");
    EXPECT_EQ(app.slots[0]->features_note, c.note);
  }
}

TEST_F(AppTest, TheFeatureListOfTheRealProgram) {
  with_program(REAL_GAME);
  App app(window.window, setup());
  // No frame is drawn here: the list and its note are complete once the constructor returns.
  EXPECT_EQ(app.slots[0]->features_note, "");
  ASSERT_FALSE(app.slots[0]->features.empty());
  for (const razori::FeatureInfo& feature : app.slots[0]->features) {
    // The mask joins both flags, so a result of 0 means that neither is set. Features that carry
    // one of them must not reach the launcher's list.
    EXPECT_EQ(feature.flags & (razori::kFeatureHidden | razori::kFeatureLauncher), 0u)
        << feature.key;
  }
}

TEST_F(AppTest, ADroppedFileBecomesTheGameDisc) {
  auto app = playable_app();
  write_file(dir / "dropped.cue", "FILE \"dropped.bin\" BINARY\n");
  // One raw CD sector of 2352 zero bytes: the cue sheet points to a file that exists and can be
  // read, but holds nothing the check recognises.
  write_file(dir / "dropped.bin", std::string(2352, '\0'));
  // Starting away from page 0 makes it visible that the drop leads back to the game's page.
  app->page_index = 2;
  // The event carries a bare pointer to these characters, so the string has to live until
  // consume() has returned.
  std::string name = (dir / "dropped.cue").string();
  SDL_Event event{};
  event.type = SDL_EVENT_DROP_FILE;
  event.drop.data = name.c_str();
  EXPECT_TRUE(app->consume(event));
  draw_until(*app, [&] { return !app->busy(); });
  EXPECT_EQ(app->page_index, 0);
  EXPECT_EQ(app->check_of(0).message, "This isn't a Sega Saturn disc.");
  EXPECT_FALSE(app->can_play(0));
  // The path is stored although the check turned the disc down.
  EXPECT_NE(read_file(player / "launcher.ini").find("disc=" + name), std::string::npos);
}

TEST_F(AppTest, TheRealGameProgramOnADiscItCannotRead) {
  with_program(REAL_GAME);
  write_file(dir / "game.iso", good_disc());  // a system area and nothing more
  App app(window.window, setup());
  app.use_game_file(0, (dir / "game.iso").string());
  draw_until(app, [&] { return !app.busy(); });
  // The launcher's check is content with the system area, so this disc passes it. It's the game
  // program that gives up later, with code 1 and some text in its log.
  ASSERT_TRUE(app.can_play(0));
  app.play(0, {});
  draw_until(app, [&] { return !app.any_running(); });
  EXPECT_EQ(app.play_note(0), "The game stopped with code 1.");
  EXPECT_FALSE(read_file(player / "logs/game.log").empty());
}

TEST_F(AppTest, PlayRunsTheRealGameProgramOnTheDemoDisc) {
  // The demo disc under the product number and version of the known release, so that the
  // check lets it play.
  std::string disc = read_file(std::string(DISC_DIR) + "/demo.iso");
  // std::string::replace throws when its position lies past the end, so a demo disc that is too
  // short should fail here with a clear message.
  ASSERT_GT(disc.size(), 0x40u);
  // Each replacement is as long as what it replaces: 10 bytes from 0x20 to 0x29, padded with two
  // spaces, then 6 bytes from 0x2A to 0x2F. Nothing after them moves.
  disc.replace(0x20, 10, "T-57113G  ");
  disc.replace(0x2A, 6, "V1.002");
  write_file(dir / "demo.iso", disc);
  with_program(REAL_GAME);
  App app(window.window, setup());
  app.use_game_file(0, (dir / "demo.iso").string());
  draw_until(app, [&] { return !app.busy(); });
  ASSERT_EQ(app.check_of(0).level, 0);
  // The frame count lets the game end by itself, which draw_until below depends on.
  app.play(0, {"--headless", "--frames", "120"});
  ASSERT_TRUE(app.any_running()) << app.play_note(0);
  draw_until(app, [&] { return !app.any_running(); });
  EXPECT_EQ(app.slots[0]->process.exit_code(), 0) << read_file(player / "logs/game.log");
  EXPECT_EQ(app.play_note(0), "");
  EXPECT_TRUE(fs::exists(player / "saves/backup.bin"));
}

TEST_F(AppTest, TheBrowserListsFoldersThenDiscs) {
  // Of the seven entries made here three may stay. The text file, the name without an extension
  // and both names with a leading dot drop out, while the upper-case .CUE counts as a disc.
  write_file(dir / "list/b.CUE", "");
  write_file(dir / "list/a.iso", "");
  write_file(dir / "list/x.txt", "");
  write_file(dir / "list/noext", "");
  write_file(dir / "list/.hidden.cue", "");
  fs::create_directories(dir / "list/Sub");
  fs::create_directories(dir / "list/.cache");
  fs::create_directories(dir / "empty");
  write_file(dir / "empty/.only.iso", "");
  App app(window.window, setup());
  // The slash at the end must be removed: std::filesystem treats "list/" and "list" as different
  // paths, so the comparison below would fail otherwise.
  app.list_folder((dir / "list").string() + "/");
  EXPECT_EQ(app.browse_folder, dir / "list");
  ASSERT_EQ(app.browse_entries.size(), 3u);
  EXPECT_EQ(app.browse_entries[0].name, "Sub");
  EXPECT_TRUE(app.browse_entries[0].is_folder);
  EXPECT_EQ(app.browse_entries[1].name, "a.iso");
  EXPECT_EQ(app.browse_entries[2].name, "b.CUE");
  app.list_folder(dir / "empty");
  EXPECT_TRUE(app.browse_entries.empty());
  // The root is the case where the slash at the end has to stay, or the folder would become an
  // empty path.
  app.list_folder("/");
  EXPECT_EQ(app.browse_folder, fs::path("/"));
}

TEST_F(AppTest, TheBrowserChoosesADiscByKeyboard) {
  with_program();
  write_file(dir / "pick/game.iso", good_disc());
  App app(window.window, setup());
  app.open_browser(0, false);
  // Replaces the folder that the browser opened with, so that the keys below act on a list with a
  // single disc.
  app.list_folder(dir / "pick");
  draw(app, 3);
  ASSERT_TRUE(app.popup_open);
  ImGuiIO& io = ImGui::GetIO();
  // ImGui queues key events and takes them up at the start of a frame, so press and release each
  // get frames of their own. The arrow moves to an entry and Enter chooses it.
  for (const ImGuiKey key : {ImGuiKey_DownArrow, ImGuiKey_Enter}) {
    io.AddKeyEvent(key, true);
    draw(app, 2);
    io.AddKeyEvent(key, false);
    draw(app, 2);
  }
  draw_until(app, [&] { return !app.busy(); });
  EXPECT_FALSE(app.popup_open);
  EXPECT_EQ(app.check_of(0).level, 0);
  EXPECT_NE(read_file(player / "launcher.ini").find("disc=" + (dir / "pick/game.iso").string()),
            std::string::npos);
}

TEST_F(AppTest, TheFolderSearchLooksInsideTheFolder) {
  with_program();
  // Builds a raw sector: 16 bytes stand where sync and header lie, then comes the disc's data, and
  // the whole is brought to 2352 bytes. The check has to look 16 bytes further in than it does for
  // an .iso.
  std::string raw = std::string(16, '\0') + good_disc();
  raw.resize(2352);
  // A disc by its extension alone. The search has to pass over it and go on into the subfolder.
  write_file(dir / "games/other.iso", std::string(4096, 'x'));
  write_file(dir / "games/Drifthawk/game.cue", "FILE \"game.bin\" BINARY\n");
  write_file(dir / "games/Drifthawk/game.bin", raw);
  fs::create_directories(dir / "nothing");
  App app(window.window, setup());
  const struct {
    fs::path folder;
    const char* message;
    fs::path file;
  } cases[] = {
      {dir / "nothing", "None of the games was found there.", ""},
      {dir / "games", "Found Korvane Drifthawk (1 of 1).", dir / "games/Drifthawk/game.cue"},
      {dir / "games/Drifthawk/game.cue", "Found Korvane Drifthawk (1 of 1).",
       dir / "games/Drifthawk/game.cue"},
  };
  // One App serves all the cases in turn, and the last one hands over a file in place of a folder.
  // The expected file is the .cue, not the .bin it names.
  for (const auto& c : cases) {
    app.find_in(c.folder.string());
    draw_until(app, [&] { return !app.busy(); });
    EXPECT_EQ(app.search_message, c.message) << c.folder;
    if (!c.file.empty()) {
      EXPECT_EQ(app.slots[0]->file, c.file.string());
    }
  }
}

TEST_F(AppTest, DisplaySwitchesPullTheirNeedsAlong) {
  App app(window.window, setup());
  App::Slot& s = *app.slots[0];
  const auto& toggles = s.description->toggles;  // fullscreen, high_resolution, widescreen
  // Widescreen needs high resolution, so switching that off also stores widescreen as 0, though it
  // was never set before.
  app.set_toggle(s, toggles[1], false);
  EXPECT_FALSE(app.toggle_on(s, toggles[2]));
  EXPECT_EQ(app.launcher_ini.get("video", "widescreen"), "0");
  // The other direction: switching widescreen on brings back the high resolution it needs. The
  // last check reads the file while the App is still alive, so the change is saved at once.
  app.set_toggle(s, toggles[2], true);
  EXPECT_TRUE(app.toggle_on(s, toggles[1]));
  EXPECT_TRUE(app.toggle_on(s, toggles[2]));
  EXPECT_NE(read_file(player / "launcher.ini").find("high_resolution=1"), std::string::npos);
}

// The game page in the light palette, drawn in this process with paths relative to a working
// folder of the test's own.
TEST_F(AppTest, LightPalettePictures) {
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  // setup() and with_program() read these two members, so they're changed before either is called.
  // With relative paths, the location of the temp folder can't show up in the pictures.
  player = "player";
  base = "launcher";
  with_program();
  write_file("discs/Korvane Drifthawk.iso", good_disc());
  ui::set_dark(false);
  ui::apply_style(1.0f);
  const struct {
    const char* name;
    bool disc;
  } cases[] = {{"game_light_disc", true}, {"game_light_no_disc", false}};
  for (const auto& c : cases) {
    // The first case leaves a launcher.ini behind. If it stayed, the second case would still find
    // a disc and draw the wrong page.
    fs::remove_all(player);
    if (c.disc) write_file(player / "launcher.ini", "[game]\ndisc=discs/Korvane Drifthawk.iso\n");
    App app(window.window, setup());
    draw_until(app, [&] { return !app.busy(); });
    // Draws at least 3 frames, then goes on until no animation is left, so that the picture shows
    // a page at rest. The limit of 600 frames equals 10 seconds of drawn time.
    for (int i = 0; i < 600 && (i < 3 || ui::animating()); ++i) draw(app);
    quorvalin::test::Picture picture;
    ASSERT_TRUE(window.read_pixels(picture.pixels, picture.width, picture.height));
    EXPECT_TRUE(quorvalin::test::MatchesBaseline(std::string("launcher/") + c.name, picture));
  }
  // The working folder belongs to the whole process. It is put back before the fixture removes the
  // folder it points to, and so that later tests start where they expect to.
  fs::current_path(old_cwd);
}

TEST_F(AppTest, TouchDragsThePageAndFlingsOn) {
  App app(window.window, setup());
  launcher::TouchScroll touch;
  // SDL gives finger positions as fractions of the window, so pixels are divided by its size: x =
  // 490 would become 0.5. The result tells whether TouchScroll took the event for itself.
  const auto finger = [&](SDL_EventType type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerID = 7;
    e.tfinger.x = x / 980;
    e.tfinger.y = y / 660;
    return touch.event(e, 980, 660, app);
  };
  ImGui::GetIO().AddMousePosEvent(600, 400);
  draw(app, 3);  // the page is hovered

  // A tap that moves 5 pixels is no drag.
  EXPECT_FALSE(finger(SDL_EVENT_FINGER_DOWN, 600, 400));
  EXPECT_FALSE(finger(SDL_EVENT_FINGER_MOTION, 600, 395));
  EXPECT_FALSE(touch.dragging);
  EXPECT_FALSE(finger(SDL_EVENT_FINGER_UP, 600, 395));

  EXPECT_FALSE(finger(SDL_EVENT_FINGER_DOWN, 600, 400));
  EXPECT_TRUE(finger(SDL_EVENT_FINGER_MOTION, 600, 380));  // 20 pixels: a drag starts
  ASSERT_TRUE(touch.dragging);
  ASSERT_NE(touch.window, nullptr);
  EXPECT_FALSE(touch.sidebar);
  const float before = touch.window->Scroll.y;
  EXPECT_TRUE(finger(SDL_EVENT_FINGER_MOTION, 600, 340));
  draw(app);
  // The finger went up from 380 to 340, so the content follows it and the scroll position grows by
  // 40. The frame drawn before this is needed because ImGui applies a new scroll position when the
  // window is next begun.
  EXPECT_NEAR(touch.window->Scroll.y, before + 40, 0.5f);
  EXPECT_FALSE(finger(SDL_EVENT_FINGER_UP, 600, 340));

  // After release the page scrolls on, slower each frame, and stops.
  float last = touch.window->Scroll.y;
  float step = 0;
  int frames = 0;
  // `dragging` stays true after the finger has left, for as long as the page glides. The loop
  // can't use draw(), because touch.frame() has to run between begin_frame() and app.frame().
  while (touch.dragging && frames < 200) {
    window.begin_frame(1.0f / 60);
    touch.frame(app);
    app.frame();
    window.render();
    const float now = touch.window != nullptr ? touch.window->Scroll.y : last;
    // The first frame has no earlier step to compare with, and a frame without movement proves
    // nothing. The 0.01 allows for rounding.
    if (frames > 0 && now > last) {
      EXPECT_LE(now - last, step + 0.01f);
    }
    step = now - last;
    last = now;
    ++frames;
  }
  EXPECT_FALSE(touch.dragging);
  EXPECT_GT(frames, 5);
  EXPECT_GT(last, before + 40);
}

TEST_F(AppTest, PagesAndVersions) {
  App app(window.window, setup());
  EXPECT_EQ(app.page_count(), 3);
  EXPECT_EQ(app.own_page(0), 0);
  EXPECT_EQ(app.own_page(1), 1);
  EXPECT_EQ(app.own_page(2), 2);
  app.set_page("multi");
  app.set_page("online");
  EXPECT_EQ(app.page_index, 0);
  // An index past the end is brought back by the next frame to the last page, here 3 - 1 = 2.
  app.page_index = 7;
  draw(app);
  EXPECT_EQ(app.page_index, 2);
  EXPECT_TRUE(App::version_matches(""));
  EXPECT_TRUE(App::version_matches("0.1.0"));
  EXPECT_FALSE(App::version_matches("0.1.1"));
}

}  // namespace
