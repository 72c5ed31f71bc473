/*
 * Checks the launcher's decisions that need no window: which arguments the game gets, which
 * program is started, how the launcher's own options are read and which addresses may be opened.
 * For the game's arguments, a case's text is written to a launcher.ini, loaded as an Ini and
 * passed with a Target to arguments_for, whose whole list is compared. Most tests are tables of
 * input and expected result run through one loop. The tests share no state, so their order doesn't
 * matter.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "launcher/options.h"
#include "launcher/targets.h"
#include "launcher_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// The description is the launcher's real one, so changed toggles or defaults show up in these
// tests. The folder becomes the start of the save and settings paths: "/p" gives
// /p/saves/backup.bin. It needn't exist.
launcher::Target target_in(const std::filesystem::path& folder) {
  launcher::Target target;
  target.description = launcher::describe();
  target.title = "Korvane Drifthawk";
  target.id = "korvane_drifthawk";
  target.game_section = "game";
  target.display_section = "video";
  target.folder = folder;
  return target;
}

TEST(GameCommandLine, FollowsLauncherIni) {
  // Whether fullscreen is on by default is read from the description, so the expected lists below
  // hold for either default.
  const bool fullscreen = launcher::describe()->toggles[0].on_by_default;
  const Args base = {"--disc",     "/g/game.cue",    "--backup", "/p/saves/backup.bin",
                     "--settings", "/p/settings.ini"};
  // Builds the expected list from `base`, adding --fullscreen where it is the default and the case
  // says nothing about it. "no-fullscreen" is a marker for this helper and never gets into the
  // list. With the default on, with({"--widescreen"}) ends in --fullscreen --widescreen.
  const auto with = [&](Args extra) {
    Args all = base;
    if (fullscreen && std::find(extra.begin(), extra.end(), "--fullscreen") == extra.end() &&
        std::find(extra.begin(), extra.end(), "no-fullscreen") == extra.end()) {
      all.push_back("--fullscreen");
    }
    for (const std::string& e : extra) {
      if (e != "no-fullscreen") all.push_back(e);
    }
    return all;
  };
  struct Case {
    const char* ini;
    Args expected;
  };
  // Only 0 and 1 count as values; "yes" or "true" leaves the default in force. With
  // high_resolution=0, widescreen=1 adds no --widescreen, because what it needs is off.
  const Case cases[] = {
      {"", with({})},
      {"[video]\nfullscreen=1\n", with({"--fullscreen"})},
      {"[video]\nfullscreen=0\n", with({"no-fullscreen"})},
      {"[video]\nwidescreen=1\n", with({"--widescreen"})},
      {"[video]\nhigh_resolution=0\nwidescreen=1\n", with({"--video", "software"})},
      {"[video]\nhigh_resolution=yes\nwidescreen=yes\n", with({})},
      {"[video]\nhigh_resolution = 0 \n", with({"--video", "software"})},
      {"[audio]\nmuted=1\n[video]\nfullscreen=1\n", with({"--fullscreen", "--mute"})},
      {"[audio]\nmuted=true\n", with({})},
      {"[game]\ndisc=\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    quorvalin::test::TempDir dir("command-line");
    std::string text = c.ini;
    if (text.find("[game]") == std::string::npos) text += "[game]\ndisc=/g/game.cue\n";
    launcher_test::write_file(dir / "launcher.ini", text);
    razori::Ini ini(dir / "launcher.ini");
    ini.load();
    Args expected = c.expected;
    // An empty list stands for the case without a disc: the default arguments, with the value
    // after --disc, at index 1, left empty. The flag itself is still passed.
    if (expected.empty()) {
      expected = with({});
      expected[1] = "";
    }
    EXPECT_EQ(launcher::arguments_for(ini, target_in("/p")), expected);
  }
}

TEST(GameCommandLine, ToggleState) {
  // Filled in memory alone. "0" is off and "1" is on whatever the default; "on" and the missing
  // key "none" both fall back to the default.
  razori::Ini ini("");
  ini.set("video", "a", "0");
  ini.set("video", "b", "1");
  ini.set("video", "c", "on");
  const struct {
    const char* key;
    bool on_by_default;
    bool on;
  } cases[] = {{"a", true, false},   {"a", false, false},   {"b", true, true},
               {"b", false, true},   {"c", true, true},     {"c", false, false},
               {"none", true, true}, {"none", false, false}};
  for (const auto& c : cases) {
    launcher::Toggle toggle{c.key, "", "", c.on_by_default, nullptr};
    EXPECT_EQ(launcher::toggle_state(ini, "video", toggle), c.on) << c.key << c.on_by_default;
  }
}

TEST(GameCommandLine, NeedsThatLoopEndAsOff) {
  launcher::Description description;
  // The last field names the toggle that this one needs, so a and b need each other. Both are on
  // by default, so it's the loop that makes the answer false, and the lookup must come to an end.
  description.toggles = {{"a", "", "", true, "b"}, {"b", "", "", true, "a"}};
  razori::Ini ini("");
  EXPECT_FALSE(launcher::toggle_on(ini, description, "video", "a"));
  EXPECT_FALSE(launcher::toggle_on(ini, description, "video", "unknown"));
}

TEST(GameProgram, PrefersTheAppNameBesideTheLauncher) {
  quorvalin::test::TempDir dir("program");
  // With neither file there, the plain name is still returned, so a result doesn't prove that the
  // program exists. Once game_app is there it wins, even with `game` beside it.
  EXPECT_EQ(launcher::program_path("game", dir.path()), dir / "game");
  launcher_test::write_file(dir / "game", "");
  EXPECT_EQ(launcher::program_path("game", dir.path()), dir / "game");
  launcher_test::write_file(dir / "game_app", "");
  EXPECT_EQ(launcher::program_path("game", dir.path()), dir / "game_app");
}

TEST(FileUrl, EscapesEveryOtherByte) {
  // Escaping works byte by byte: the two UTF-8 bytes C3 BC become %C3%BC. A path without a leading
  // slash gets one, and a % in the name is itself escaped to %25.
  EXPECT_EQ(launcher::file_url("/home/a b/\xC3\xBC"), "file:///home/a%20b/%C3%BC");
  EXPECT_EQ(launcher::file_url("x/y"), "file:///x/y");
  EXPECT_EQ(launcher::file_url(""), "file:///");
  EXPECT_EQ(launcher::file_url("/a-_.~:/%#?"), "file:///a-_.~:/%25%23%3F");
}

TEST(LauncherOptions, ParsesTheCommandLine) {
  struct Case {
    Args args;
    launcher::Options expected;
  };
  // Starts from default Options, so a case states only what differs. An empty fill means that the
  // arguments must change nothing.
  const auto options = [](auto&& fill) {
    launcher::Options o;
    fill(o);
    return o;
  };
  // A size that is refused or a flag without its value leaves the defaults. --play takes the next
  // word as the game unless it begins with a dash; after "--" everything goes to the game, so the
  // --size there doesn't touch the window.
  const Case cases[] = {
      {{}, options([](auto&) {})},
      {{"--size", "1280x720"}, options([](auto& o) { o.width = 1280, o.height = 720; })},
      {{"--size", "300x200"}, options([](auto&) {})},
      {{"--size", "big"}, options([](auto&) {})},
      {{"--size"}, options([](auto&) {})},
      {{"--page"}, options([](auto&) {})},
      {{"--screenshot"}, options([](auto&) {})},
      {{"--screenshot", "shot", "--page", "x"},
       options([](auto& o) { o.screenshot = "shot", o.page = "x"; })},
      {{"--press", "dde"}, options([](auto& o) { o.press = "dde", o.has_press = true; })},
      {{"--play"}, options([](auto& o) { o.play = true; })},
      {{"--play", "one", "extra"}, options([](auto& o) { o.play = true, o.game = "one"; })},
      {{"--play", "--page", "p"}, options([](auto& o) { o.play = true, o.page = "p"; })},
      {{"--play", "--", "--fullscreen", "--size"}, options([](auto& o) {
         o.play = true, o.game_arguments = {"--fullscreen", "--size"};
       })},
      {{"--unknown", "--size", "640x480"}, options([](auto& o) { o.width = 640, o.height = 480; })},
  };
  for (const Case& c : cases) {
    // The first entry stands for the program's name, as in main(). The others point into the
    // case's own strings, which outlive the call.
    std::vector<const char*> argv = {"launcher"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const launcher::Options got = launcher::parse_options(int(argv.size()), argv.data());
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(got.screenshot, c.expected.screenshot);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
    EXPECT_EQ(got.press, c.expected.press);
    EXPECT_EQ(got.has_press, c.expected.has_press);
    EXPECT_EQ(got.play, c.expected.play);
    EXPECT_EQ(got.game, c.expected.game);
    EXPECT_EQ(got.page, c.expected.page);
    EXPECT_EQ(got.game_arguments, c.expected.game_arguments);
  }
}

}  // namespace

namespace {

TEST(ReleasePage, OnlyHttpsAddressesAreOpened) {
  const struct {
    const char* address;
    bool open;
  } cases[] = {
      {"https://github.com/o/r/releases/tag/v1", true},
      {"http://github.com/o/r", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {"https://", false},
      {"https://a b", false},
      {"https://a\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::openable_address(c.address), c.open) << c.address;
}

}  // namespace
