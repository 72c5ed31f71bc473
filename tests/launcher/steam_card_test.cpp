// The game page's Steam card on a real (hidden) window: Add to Steam hands the entries to a fake
// steam program while the launcher keeps drawing, and the result sentence replaces the help.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "launcher/app.h"
#include "launcher/ui.h"
#include "launcher/window.h"
#include "launcher_test_util.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::ScopedEnv;
using launcher_test::write_file;

// Height of the part of the window that is compared with the baseline.
constexpr int kRows = 760;

TEST(SteamCard, AddToSteamRunsWhileTheWindowGoesOnDrawing) {
  quorvalin::test::TempDir dir("launcher-steam-card");
  const fs::path base = dir / "launcher";
  const fs::path bin = dir / "bin";
  const fs::path hold = dir / "hold";
  fs::create_directories(base);
  fs::create_directories(bin);
  fs::copy_file(STEAM_FAKE, bin / "steam");
  // While this file exists the fake steam waits, so the test decides when the hand-over may
  // finish.
  write_file(hold, "");
  // Set before the window opens, because the renderer is picked when it is created.
  ScopedEnv renderer("SDL_RENDER_DRIVER", "software");
  ScopedEnv home("HOME", (dir / "home").c_str());
  ScopedEnv player("KORVANE_DRIFTHAWK_HOME", (dir / "player").c_str());
  // The fake's folder is the whole PATH, so an installed Steam cannot be found and started.
  ScopedEnv path("PATH", bin.c_str());
  ScopedEnv appimage("APPIMAGE", "/opt/kd/Korvane Drifthawk.AppImage");
  ScopedEnv appdir("APPDIR", nullptr);
  ScopedEnv hold_env("FAKE_STEAM_HOLD", hold.c_str());
  ScopedEnv log("FAKE_STEAM_LOG", (dir / "calls.log").c_str());

  launcher::Window window;
  std::string error;
  ASSERT_TRUE(window.open(980, 1080, error)) << error;
  App::Setup setup;
  setup.base = base;
  launcher::Target target;
  target.description = launcher::describe();
  target.title = "Korvane Drifthawk";
  target.id = "korvane_drifthawk";
  target.game_section = "game";
  target.display_section = "video";
  target.folder = dir / "player";
  setup.games = {target};
  App app(window.window, setup);
  const auto draw = [&](int frames, float dt) {
    for (int i = 0; i < frames; ++i) {
      window.begin_frame(dt);
      app.frame();
      window.render();
    }
  };
  draw(3, 1.0f / 60);

  app.add_to_steam(0);
  draw(5, 1.0f / 60);  // steam holds; the frames go on
  EXPECT_TRUE(app.steam.running());
  EXPECT_TRUE(app.steam_message.empty());
  fs::remove(hold);
  // Frames go on between the pauses, so the page is drawn both while the job runs and when its
  // message arrives. The limit is 3000 rounds of at least 10 ms.
  for (int i = 0; i < 3000 && app.steam_message.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    draw(1, 1.0f / 60);
  }
  EXPECT_EQ(app.steam_message,
            "Added \"Korvane Drifthawk\" and \"Korvane Drifthawk Launcher\" to Steam (Library, "
            "Non-Steam). If you move this file, add them again.");

  // Three frames are drawn in any case, so that animations set off by the new message have begun
  // before ui::animating() is asked. After that it draws until they rest, or for 40 frames at
  // most, which is 4 seconds of animation time.
  for (int i = 0; i < 40 && (i < 3 || ui::animating()); ++i) draw(1, 0.1f);
  quorvalin::test::Picture picture;
  ASSERT_TRUE(window.read_pixels(picture.pixels, picture.width, picture.height));
  // Below the Steam card the page names the test's temporary folders.
  picture.height = std::min(picture.height, kRows);
  // Pixels lie row after row, so cutting the tail drops the bottom rows. With a width of 980 and
  // 760 rows, 744800 pixels remain.
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  EXPECT_TRUE(quorvalin::test::MatchesBaseline("launcher/steam_card_added", picture));
}

}  // namespace
