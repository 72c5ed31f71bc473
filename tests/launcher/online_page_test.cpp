// The Online page and a game's ONLINE card on a real (hidden) window, with a collection whose
// online service is the loopback one of the tests: the room, the lobby, invitations, a code
// joined, a service that is down; the pages' pictures.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "launcher/app.h"
#include "launcher/targets.h"
#include "launcher/ui.h"
#include "launcher/window.h"
#include "launcher_test_util.h"
#include "online_test_util.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::read_file;
using launcher_test::ScopedEnv;
using online_test::LobbyServer;

// The order of the members matters. The paths need dir, record_env takes a pointer into record,
// and game_lobby needs the running server. The software renderer is chosen before SetUp opens the
// window. The App of a test points at description and collection, so these must outlive it; they
// do, as each App is local to its test body.
struct OnlinePageTest : ::testing::Test {
  quorvalin::test::TempDir dir{"launcher-online"};
  fs::path base = dir / "launcher";
  fs::path player = dir / "player";
  std::string record = (dir / "record.txt").string();
  ScopedEnv record_env{"FAKE_GAME_RECORD", record.c_str()};
  ScopedEnv exit_env{"FAKE_GAME_EXIT", nullptr};
  ScopedEnv features_env{"FAKE_GAME_FEATURES", nullptr};
  ScopedEnv renderer_env{"SDL_RENDER_DRIVER", "software"};
  LobbyServer server;
  std::string game_lobby = server.url("/lobby/kd");
  launcher::Description description;
  launcher::Collection collection;
  launcher::Window window;

  void SetUp() override {
    fs::create_directories(base);
    fs::create_directories(player);
    // The link bears the target's id from setup(), so playing the game starts the fake one, which
    // writes its arguments to record.
    fs::create_symlink(FAKE_GAME, base / "korvane_drifthawk");
    description.has_game_page = true;
    description.features_title = "Features";
    description.file_title = "GAME DISC";
    description.file_key = "disc";
    // Accepts any path, so the tests can name a game.iso that they never create.
    description.check_file = [](const std::string&) { return launcher::FileCheck{0, "Verified."}; };
    description.command_line = launcher::arguments;
    launcher::Online& online = description.online;
    online.host_option = "--host";
    online.join_option = "--join";
    online.port = 7000;
    online.shows_codes = true;
    online.help = "Two players, two launchers.";
    // A bare pointer into game_lobby: that string must not be changed or destroyed while the
    // description is in use.
    online.lobby = game_lobby.c_str();
    online.list_option = "--list";
    online.name_option = "--name";
    online.arcade_option = "--arcade";
    online.invite_option = "--invite";
    online.invitee_option = "--invitee";
    serve(server.url(""));
    collection.online_subtitle = "Matches between launchers.";
    collection.file_word = "disc image";
    std::string error;
    ASSERT_TRUE(window.open(980, 1500, error)) << error;
  }

  // Sets the addresses of the collection's service only; the game's own lobby stays on the
  // fixture's server. Call it again before the App is made to move the collection elsewhere.
  void serve(const std::string& root) {
    collection.online.room = root + "/room";
    collection.online.lobby = root + "/lobby";
    // Ends in a slash because the code is appended as it is: "/code/" and "KD-1" give
    // "/code/KD-1".
    collection.online.code_lookup = root + "/code/";
    collection.online.protocol = 2;
  }

  App::Setup setup() {
    App::Setup s;
    s.base = base;
    launcher::Target target;
    target.description = &description;
    target.name = "kd";
    target.title = "Korvane Drifthawk";
    target.id = "korvane_drifthawk";
    target.game_section = "game";
    target.display_section = "video";
    target.folder = player;
    s.games = {target};
    s.collection = &collection;
    return s;
  }

  // One whole frame. The app takes finished background answers and notices page changes in
  // frame(), so a test sees their effects only after a draw.
  void draw(App& app, float dt = 1.0f / 60) {
    window.begin_frame(dt);
    app.frame();
    window.render();
  }
  template <typename Done>
  void draw_until(App& app, Done done) {
    // At most 300 frames with 5 ms between them, so a condition that stays false fails after about
    // 1.5 s plus drawing time instead of hanging.
    for (int i = 0; i < 300 && !done(); ++i) {
      draw(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(done());
    // One more frame, so that the window shows the state that was waited for.
    draw(app);
  }
  // `rows`: the top rows only, above what shows this run's folders.
  void expect_picture(App& app, const std::string& name, int rows = 0) {
    // At least 3 frames, then more while something is animating, up to 40. At 0.1 s a step this
    // gives animations up to 4 s of their own time without waiting for it.
    for (int i = 0; i < 40 && (i < 3 || ui::animating()); ++i) draw(app, 0.1f);
    quorvalin::test::Picture picture;
    ASSERT_TRUE(window.read_pixels(picture.pixels, picture.width, picture.height));
    if (rows > 0 && rows < picture.height) {
      picture.height = rows;
      // Pixels are stored row by row from the top, so cutting the tail keeps the top rows. At a
      // width of 980, 700 rows leave 686000 pixels.
      picture.pixels.resize(size_t(picture.width) * size_t(rows));
    }
    EXPECT_TRUE(quorvalin::test::MatchesBaseline("launcher/" + name, picture));
  }
  // The next request the service took that starts with `start`, skipping others.
  std::string line_starting(const std::string& start) {
    // An empty line means that no further request came, and the result is then empty too; callers
    // compare against "" to see that. Requests skipped here are used up and can't be asked for
    // again.
    for (std::string line = server.line(); !line.empty(); line = server.line()) {
      if (line.rfind(start, 0) == 0) return line;
    }
    return "";
  }
  // A ready game, the player named, the Online page shown.
  void open_online(App& app) {
    app.launcher_ini.set("online", "name", "Cy");
    // The file is checked in the background, so the game can be played only once the app is no
    // longer busy.
    app.use_game_file(0, (dir / "game.iso").string());
    draw_until(app, [&] { return !app.busy(); });
    ASSERT_TRUE(app.can_play(0));
    // The Online page is the last one. Setting the index is enough; the next draw acts on it.
    app.page_index = app.page_count() - 1;
    ASSERT_EQ(app.own_page(app.page_index), 6);
  }
};

TEST_F(OnlinePageTest, TheRoomTheLobbyAndInvitations) {
  App app(window.window, setup());
  open_online(app);
  // Waits for both answers, as the room and the lobby list each have their own state.
  draw_until(app, [&] { return app.online.room.ok && app.online.lobby_time != 0; });
  EXPECT_NE(line_starting("POST /room {\"secret\":"), "");
  EXPECT_EQ(app.online.room.players.size(), 2u);
  EXPECT_EQ(app.online.lobby_matches.size(), 2u);
  // No secret was saved before, so the first check-in made one of 32 digits and stored it.
  EXPECT_EQ(app.launcher_ini.get("online", "room").size(), 32u);
  expect_picture(app, "online_page");

  // The exact arguments of the three ways into a match.
  const launcher::Online& online = description.online;
  app.launcher_ini.set("online", "arcade", "1");
  EXPECT_EQ(app.host_arguments(online),
            (std::vector<std::string>{"--host", "--list", "--name", "Cy", "--arcade"}));
  EXPECT_EQ(app.join_arguments(online, "KD-1"),
            (std::vector<std::string>{"--join", "KD-1", "--name", "Cy"}));
  // The invitation names the invited player first and this one second, "p1:me-7". Unlike hosting,
  // it leaves out "--list". It reads the first player of the room, so it comes before that player
  // is blocked below.
  EXPECT_EQ(app.invite_arguments(online, app.online.room.players[0]),
            (std::vector<std::string>{"--host", "--name", "Cy", "--invite", "p1:me-7", "--invitee",
                                      "Ann", "--arcade"}));

  // Blocking the inviting player hides the invitation and declines it.
  app.block("p1");
  EXPECT_NE(line_starting("POST /room/decline {\"secret\":"), "");
  EXPECT_TRUE(app.online.waiting_invitations().empty());
  EXPECT_EQ(app.launcher_ini.get("online", "blocked"), "p1");

  // Leaving the page leaves the room.
  app.page_index = 0;
  // Without this frame the app wouldn't notice the page change and no leave would be sent.
  draw(app);
  EXPECT_NE(line_starting("POST /room/leave {\"secret\":"), "");
  EXPECT_FALSE(app.online.following);
}

TEST_F(OnlinePageTest, TheCodeJoinedIsTheCodeLookedUp) {
  App app(window.window, setup());
  open_online(app);
  draw(app);
  std::snprintf(app.join_code, sizeof app.join_code, "KD-1");
  // Stands in for the page's own lookup: the code asked about is kept apart from the field, and
  // the task gets its own copy of the address.
  app.looked_up_code = "KD-1";
  app.code_lookup = launcher::start_task(
      [url = collection.online.code_lookup + "KD-1"] { return launcher::lookup_code(url); });
  // The field changes while the lookup runs; the match looked up is the one joined.
  std::snprintf(app.join_code, sizeof app.join_code, "ZZ-9");
  // The future stops being valid when a frame takes its answer, which is also when the match is
  // joined.
  draw_until(app, [&] { return !app.code_lookup.valid(); });
  // The record is read only after the fake game has ended, so that it is complete.
  draw_until(app, [&] { return !app.any_running(); });
  const std::string args = read_file(record);
  EXPECT_NE(args.find("arg=--join\narg=KD-1\narg=--name\narg=Cy\n"), std::string::npos) << args;

  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"NOPE",
       "There's no match with that code. Codes last 30 minutes, and each is good for one match."},
      {"FULL-9", "That match has its two players."},
      {"BARE-3", "That match can't be joined."},
  };
  // The service's own words are shown for FULL-9. For NOPE the page puts its fuller text in place
  // of "no such code", and BARE-3, which comes without a reason, gets a general one.
  for (const auto& c : cases) {
    app.looked_up_code = c.code;
    app.code_lookup = launcher::start_task(
        [url = collection.online.code_lookup + c.code] { return launcher::lookup_code(url); });
    draw_until(app, [&] { return !app.code_lookup.valid(); });
    EXPECT_EQ(app.code_message, c.message) << c.code;
  }
}

TEST_F(OnlinePageTest, AServiceThatIsDownLeavesThePageWorking) {
  // A port nobody listens on: the server of this test, stopped.
  std::string root;
  {
    // The address is read while the server runs; the end of this block stops it, and the copy in
    // root stays.
    LobbyServer gone;
    root = gone.url("");
  }
  serve(root);
  App app(window.window, setup());
  open_online(app);
  // All three are needed: a check-in was answered, none is still out, and the lobby was tried and
  // failed.
  draw_until(app, [&] {
    return app.online.room_time != 0 && !app.online.room_check.valid() && app.online.lobby_failed;
  });
  EXPECT_TRUE(app.online.lobby_matches.empty());  // the game's lobby answered is not this one
  EXPECT_FALSE(app.online.room.ok);
  app.looked_up_code = "KD-1";
  app.code_lookup = launcher::start_task(
      [url = collection.online.code_lookup + "KD-1"] { return launcher::lookup_code(url); });
  draw_until(app, [&] { return !app.code_lookup.valid(); });
  EXPECT_EQ(app.code_message, "Couldn't reach the online service.");
  expect_picture(app, "online_down");
}

TEST_F(OnlinePageTest, TheGamePageOnlineCard) {
  App app(window.window, setup());
  app.launcher_ini.set("online", "address", "  10.0.0.2:7000 ");
  // This machine's addresses as a home network would give them.
  app.online.load_online(app.launcher_ini);
  // Saved values are loaded once, so loading them by hand first keeps the app from replacing these
  // fixed lines with the real addresses of the machine.
  app.online.address_lines = {"192.168.1.20 (home network)", "100.70.0.1 (Tailscale)"};
  app.use_game_file(0, (dir / "game.iso").string());
  draw_until(app, [&] { return !app.busy(); });
  app.page_index = 0;
  ASSERT_EQ(app.own_page(0), 0);
  draw_until(app, [&] { return app.online.lobby_time != 0; });
  EXPECT_EQ(app.online.lobby_address, game_lobby);
  // The very first request is the game's lobby: showing a game's page doesn't check in to the
  // room.
  EXPECT_EQ(server.line(), "GET /lobby/kd ");
  EXPECT_EQ(std::string(app.online.join_address), "10.0.0.2:7000");
  // Only the top 700 rows are compared, as the folders below them differ from run to run.
  expect_picture(app, "online_card", 700);
}

}  // namespace
