// The update card on a real (hidden) window: a newer release found, installed and started.
#include "launcher/updater_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launcher/app.h"
#include "launcher/ui.h"
#include "launcher/window.h"
#include "tests/support/picture.h"
#include "updater_test_util.h"

namespace {

using namespace updater_test;
using launcher_test::ScopedEnv;

// Each test gets its own install folder, player folder and window. The renderer variable stands
// above the window, so it is set by the time SetUp opens it.
struct UpdaterCard : ::testing::Test {
  quorvalin::test::TempDir dir{"launcher-update-card"};
  fs::path base = dir / "launcher";
  fs::path player = dir / "player";
  ScopedEnv renderer_env{"SDL_RENDER_DRIVER", "software"};
  launcher::Window window;
  Releases releases;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(window.open(980, 660, error)) << error;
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
    s.features_timeout_ms = 2000;
    return s;
  }

  void draw(App& app) {
    window.begin_frame(1.0f / 60);
    app.frame();
    window.render();
  }

  // Draws until the updater is idle in `state` and nothing moves any more.
  void settle(App& app, Updater::State state) {
    // The folder is what leads to the updater: setup() gives the app the same base, so this is the
    // updater whose state the card shows.
    Updater& updater = launcher::app_updater(base);
    // Being idle is not enough, because the updater can also be idle before its check has begun or
    // in the state left by the step before.
    while (updater.busy() || updater.status().state != state) {
      draw(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Three frames are drawn in any case, so that the new state's animations have started before
    // ui::animating() is trusted. The limit of 600 frames is 10 seconds of animation time.
    for (int i = 0; i < 600 && (i < 3 || ui::animating()); ++i) draw(app);
  }

  void expect_picture(const char* name) {
    quorvalin::test::Picture picture;
    ASSERT_TRUE(window.read_pixels(picture.pixels, picture.width, picture.height));
    EXPECT_TRUE(quorvalin::test::MatchesBaseline(std::string("launcher/") + name, picture));
  }
};

TEST_F(UpdaterCard, NewVersionFoundInstalledAndStarted) {
  const Files v1 = {{kProgram, {"#!/bin/sh\n", true}}};
  // The new program writes its arguments to a file named "started" beside itself, which is the
  // sign the test waits for at the end.
  const Files v2 = {{kProgram, {"#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started\"\n", true}},
                    {"notes.txt", {std::string(40000, 'n')}}};
  lay_out(base, v1);
  releases.add({.tag = "v0.1.0", .files = v1});
  releases.add({.tag = "v0.2.0", .files = v2});
  // Set before the app is created, so that its check for a new version reads the list published
  // here.
  ScopedEnv list("RAZORI_UPDATE_RELEASES", releases.publish().c_str());
  App app(window.window, setup());
  settle(app, Updater::available);
  expect_picture("update_available");

  // Calls the updater directly instead of pressing the card's button; the app notices the new
  // state while it draws.
  launcher::app_updater(base).install();
  settle(app, Updater::restarting);
  expect_picture("update_installed");
  // The card started the new program, which left its mark.
  while (!fs::exists(base / "started")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // This file belongs to v0.2.0 alone, so finding it whole shows that the install brought in more
  // than the program.
  EXPECT_EQ(read_file(base / "notes.txt"), std::string(40000, 'n'));
}

TEST_F(UpdaterCard, FailedCheckStaysInTheBottomCard) {
  ScopedEnv list("RAZORI_UPDATE_RELEASES", ("file://" + (dir / "none.json").string()).c_str());
  App app(window.window, setup());
  settle(app, Updater::failed);
  EXPECT_EQ(launcher::app_updater(base).status().message,
            "Couldn't check for a new version: the download failed (curl 37).");
  // A failed check does not count as news, unlike a version that was found.
  EXPECT_FALSE(launcher::update_news(launcher::app_updater(base).status()));
}

}  // namespace
