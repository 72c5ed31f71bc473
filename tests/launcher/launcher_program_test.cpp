// The launcher program as shipped, copied into a folder of its own beside a fake game program:
// the screenshot run, press scripts and --play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/game_process.h"
#include "launcher_test_util.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::read_file;
using launcher_test::ScopedEnv;
using launcher_test::write_file;
using quorvalin::test::Picture;
using quorvalin::test::ReadPng;

std::string good_disc() { return launcher_test::game_disc("V1.000"); }

size_t differing(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return a.pixels.size() + b.pixels.size();
  size_t count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    count += (a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF);
  return count;
}

struct ProgramTest : ::testing::Test {
  quorvalin::test::TempDir dir{"launcher-program"};
  fs::path launcher = dir / "bin/korvane_drifthawk-launcher";
  fs::path home = dir / "home";
  ScopedEnv home_env{"KORVANE_DRIFTHAWK_HOME", home.c_str()};
  ScopedEnv record_env{"FAKE_GAME_RECORD", (dir / "record.txt").c_str()};
  ScopedEnv exit_env{"FAKE_GAME_EXIT", nullptr};

  void SetUp() override {
    fs::create_directories(dir / "bin");
    fs::copy_file(LAUNCHER_PROGRAM, launcher);
    fs::create_symlink(FAKE_GAME, dir / "bin/korvane_drifthawk");
  }
  int run(const std::vector<std::string>& args) {
    return launcher::run_program(launcher.string(), args);
  }
  Picture picture(const fs::path& path) {
    Picture p;
    std::string error;
    EXPECT_TRUE(ReadPng(path, p, &error)) << path << ": " << error;
    return p;
  }
};

TEST_F(ProgramTest, ScreenshotRunPhotographsEveryPage) {
  // The offscreen driver's display is 1024 x 768; a larger window is clamped to it.
  const struct {
    const char* driver;
    const char* size;
    int width;
    int height;
  } cases[] = {{"x11", "1280x720", 1280, 720},
               {"offscreen", "900x600", 900, 600},
               {"offscreen", "1280x720", 1024, 720}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    ScopedEnv video("SDL_VIDEO_DRIVER", c.driver);
    const std::string prefix = (dir / c.driver).string() + c.size + "-";
    ASSERT_EQ(run({"--screenshot", prefix, "--size", c.size}), 0);
    for (int page = 0; page < 3; ++page) {
      const Picture shot = picture(prefix + std::to_string(page) + ".png");
      EXPECT_EQ(shot.width, c.width);
      EXPECT_EQ(shot.height, c.height);
    }
    EXPECT_FALSE(fs::exists(prefix + "3.png"));
    EXPECT_NE(picture(prefix + "0.png").pixels, picture(prefix + "1.png").pixels);
  }
  // The launcher's files were made in the player folder.
  EXPECT_EQ(read_file(home / "launcher.ini"), "[launcher]\npreset_chosen=1\n");
}

TEST_F(ProgramTest, PressScriptsReachThePages) {
  ScopedEnv video("SDL_VIDEO_DRIVER", "x11");
  const std::string pages = (dir / "page").string();
  ASSERT_EQ(run({"--screenshot", pages}), 0);
  const Picture game = picture(pages + "0.png");
  const Picture features = picture(pages + "1.png");
  const Picture controllers = picture(pages + "2.png");
  const struct {
    const char* script;
    const Picture* expected;
  } cases[] = {
      {"", &game},
      {"1", &features},     // a digit shows that page
      {"9", &controllers},  // clamped to the last page
      {"21", &features},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string shot = (dir / "press").string();
    ASSERT_EQ(run({"--press", c.script, "--screenshot", shot}), 0);
    // Glyphs land in the font atlas in the order pages first show them, which moves a few
    // pixels of text; another page differs in thousands.
    const Picture got = picture(shot + ".png");
    for (const Picture* page : {&game, &features, &controllers}) {
      if (page == c.expected) {
        EXPECT_LT(differing(got, *page), 100u);
      } else {
        EXPECT_GT(differing(got, *page), 1000u);
      }
    }
  }
}

// Pictures of the game page as the launcher program draws them, with every path relative to a
// working folder of the test's own so that they do not change from run to run.
struct PictureTest : ProgramTest {
  fs::path old_cwd = fs::current_path();
  ScopedEnv relative_home{"KORVANE_DRIFTHAWK_HOME", "home"};
  ScopedEnv video{"SDL_VIDEO_DRIVER", "x11"};
  ScopedEnv renderer{"SDL_RENDER_DRIVER", "software"};
  void SetUp() override {
    ProgramTest::SetUp();
    fs::current_path(dir.path());
  }
  void TearDown() override { fs::current_path(old_cwd); }
  void choose_disc() {
    write_file("discs/Korvane Drifthawk.iso", good_disc());
    write_file("home/launcher.ini", "[game]\ndisc=discs/Korvane Drifthawk.iso\n");
  }
  void expect_baseline(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--screenshot", "shot"});
    ASSERT_EQ(run(all), 0);
    EXPECT_TRUE(quorvalin::test::MatchesBaseline("launcher/" + name, picture("shot.png")));
  }
};

TEST_F(PictureTest, GamePageWithoutADisc) { expect_baseline("game_no_disc", {"--press", ""}); }

TEST_F(PictureTest, GamePageWithADiscAtTwoSizes) {
  choose_disc();
  expect_baseline("game_disc", {"--press", ""});
  expect_baseline("game_disc_small", {"--press", "", "--size", "640x480"});
}

TEST_F(PictureTest, GamePageWithoutTheGameProgram) {
  fs::remove(dir / "bin/korvane_drifthawk");
  choose_disc();
  expect_baseline("game_no_program", {"--press", ""});
}

TEST_F(PictureTest, MidNavigation) {
  choose_disc();
  // Keyboard: from the sidebar into the page (the Play button), then down to Choose.
  expect_baseline("nav_keyboard", {"--press", "rd"});
  // Gamepad: the right bumper moves to Features with the focus on its sidebar row, then down.
  expect_baseline("nav_gamepad", {"--press", "]D"});
}

TEST_F(ProgramTest, PlayRunsTheGameWithoutAWindow) {
  ScopedEnv video("SDL_VIDEO_DRIVER", "offscreen");
  write_file(dir / "game.iso", good_disc());
  write_file(home / "launcher.ini", "[game]\ndisc=" + (dir / "game.iso").string() + "\n");
  const struct {
    const char* exit_as;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"3", {"--play"}, 3},
      {"0", {"--play", "any-name", "--", "--mute"}, 0},
      {"kill", {"--play"}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit_as);
    ScopedEnv exit_as("FAKE_GAME_EXIT", c.exit_as);
    EXPECT_EQ(run(c.args), c.code);
    const std::string rec = read_file(dir / "record.txt");
    EXPECT_NE(rec.find("cwd=" + home.string() + "\n"), std::string::npos);
    EXPECT_NE(rec.find("arg=--disc\narg=" + (dir / "game.iso").string()), std::string::npos);
    EXPECT_EQ(c.args.back() == "--mute", rec.find("arg=--mute\nmark=") != std::string::npos) << rec;
    EXPECT_EQ(read_file(home / "logs/game.log"), "fake game out\nfake game err\n");
  }
}

TEST_F(ProgramTest, PlayRefusesAGameThatIsNotSetUp) {
  ScopedEnv video("SDL_VIDEO_DRIVER", "offscreen");
  EXPECT_EQ(run({"--play"}), 1);
  write_file(home / "launcher.ini", "[game]\ndisc=" + std::string(DISC_DIR) + "/boot.iso\n");
  EXPECT_EQ(run({"--play"}), 1);
  EXPECT_FALSE(fs::exists(dir / "record.txt"));
}

}  // namespace
