// The game program's menu: its rows over the game's features, pad words and key flags turned
// into steps, speeds, the actions handed to the port, and choices written to the settings file.

#include "game/port/port_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/port/port.h"
#include "game/runtime/game.h"
#include "tests/fixture_path.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace port {
namespace {

namespace fs = std::filesystem;
using Flags = uint32_t;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The game description holds these features while a test runs.
class PortMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = quorvalin::TheGame().features;
    quorvalin::TheGame().features = {
        {"run_ahead", "Game", "Run-ahead", "Ahead.", 0, {"Off", "1 frame", "2 frames"}},
        {"widescreen", "Display", "Widescreen", "Wide.", 0x10, {}},
        {"display_shape", "Display", "Picture shape", "Shape.", 0, {"4:3", "Square", "Fill"}},
    };
    quorvalin::LoadFeatures("", "");
  }
  void TearDown() override { quorvalin::TheGame().features = saved; }

  std::vector<std::string> Labels() const {
    std::vector<std::string> labels;
    for (const razori::Menu::Row& r : menu.menu.rows) {
      std::string label = r.gap ? "| " : "";
      switch (r.kind) {
        case razori::Menu::kSave:
          label += "Save state";
          break;
        case razori::Menu::kLoad:
          label += "Load state";
          break;
        case razori::Menu::kSlot:
          label += "Slot";
          break;
        case razori::Menu::kSpeed:
          label += "Speed";
          break;
        case razori::Menu::kMute:
          label += "Mute";
          break;
        case razori::Menu::kQuit:
          label += "Quit game";
          break;
        case razori::Menu::kResume:
          label += "Resume";
          break;
        case razori::Menu::kAction:
          label += menu.menu.flat_rows[r.index].text;
          break;
        case razori::Menu::kPageLink:
          label += r.text;
          break;
        default:
          label += "?";
      }
      labels.push_back(label);
    }
    return labels;
  }

  std::vector<quorvalin::Feature> saved;
  Menu menu;
};

TEST_F(PortMenuTest, TopLevelLinksEachFeaturePageOnce) {
  menu.Open(true);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"Save state", "Load state", "Slot", "| Game",
                                                "Display", "Speed", "Mute", "Set reset point",
                                                "Go to reset point", "| Quit game", "Resume"}));
  EXPECT_EQ(menu.menu.config.choose_keys, "Enter or A");
  EXPECT_EQ(menu.menu.config.back_keys, "Esc");
  EXPECT_EQ(menu.menu.config.features.size(), 3u);
  EXPECT_EQ(menu.menu.config.features[2].choices,
            (std::vector<std::string>{"4:3", "Square", "Fill"}));

  menu.menu.open = false;
  menu.Open(false);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"Game", "Display", "Speed", "Mute", "| Quit game",
                                                "Resume"}));
}

TEST_F(PortMenuTest, KeyFlagsGiveThePortsActions) {
  struct Case {
    int row;
    Flags flags;
    Menu::Action action;
    bool open;
  } cases[] = {
      {0, razori::kMenuConfirm, Menu::kSaveState, true},
      {1, razori::kMenuConfirm, Menu::kLoadState, true},
      {7, razori::kMenuConfirm, Menu::kSetResetPoint, true},
      {8, razori::kMenuConfirm, Menu::kGoToResetPoint, true},
      {9, razori::kMenuConfirm, Menu::kQuit, true},
      {10, razori::kMenuConfirm, Menu::kNothing, false},
      {3, razori::kMenuConfirm, Menu::kNothing, true},  // enters Game
      {0, razori::kMenuBack, Menu::kNothing, false},
  };
  for (const Case& c : cases) {
    Menu m;
    m.Open(true);
    m.menu.cursor = c.row;
    EXPECT_EQ(m.Press(c.flags), c.action) << "row " << c.row;
    EXPECT_EQ(m.menu.open, c.open) << "row " << c.row;
  }
}

TEST_F(PortMenuTest, PadWordsBecomeSteps) {
  struct Case {
    const char* what;
    bool open;
    int row;
    uint16_t pad;
    Menu::Action action;
    int cursor;
    bool messageKept;
  } cases[] = {
      {"Z clears the message", true, 1, 0x0010, Menu::kNothing, 1, false},
      {"Z with the menu closed", false, 1, 0x0010, Menu::kNothing, 1, true},
      {"X, Y, L, R alike", true, 1, 0x00E8, Menu::kNothing, 1, false},
      {"no button", true, 1, 0x0000, Menu::kNothing, 1, true},
      {"Up with A", true, 1, 0x1400, Menu::kSaveState, 0, false},
      {"Down with B", true, 0, 0x2100, Menu::kLoadState, 1, false},
      {"C confirms", true, 9, 0x0200, Menu::kQuit, 9, false},
      {"Start confirms", true, 7, 0x0800, Menu::kSetResetPoint, 7, false},
      {"Down", true, 0, 0x2000, Menu::kNothing, 1, false},
  };
  for (const Case& c : cases) {
    Menu m;
    m.Open(true);
    m.menu.cursor = c.row;
    m.menu.message = "note";
    m.menu.open = c.open;
    EXPECT_EQ(m.Buttons(c.pad), c.action) << c.what;
    EXPECT_EQ(m.menu.cursor, c.cursor) << c.what;
    EXPECT_EQ(m.menu.message == "note", c.messageKept) << c.what;
  }

  // Left and Right step the slot; there is no back on the pad.
  Menu m;
  m.Open(true);
  m.menu.cursor = 2;
  m.Buttons(0x4000);
  EXPECT_EQ(m.menu.slot, 9);
  m.Buttons(0x8000);
  m.Buttons(0x8000);
  EXPECT_EQ(m.menu.slot, 2);
  m.Buttons(0xFFFF & ~0x0F00 & ~0x7000);  // Right and the unmapped buttons
  EXPECT_EQ(m.menu.slot, 3);
  EXPECT_TRUE(m.menu.open);
}

TEST_F(PortMenuTest, SpeedInPercent) {
  Menu m;
  EXPECT_EQ(m.Speed(), 100);
  EXPECT_FALSE(m.configured);
  struct Case {
    int percent;
    int speed;
    const char* name;
  } cases[] = {{75, 50, "50%"}, {49, 25, "25%"}, {250, 100, "100%"}, {100, 100, "100%"},
               {50, 50, "50%"}, {99, 50, "50%"}, {0, 25, "25%"},     {-7, 25, "25%"}};
  for (const Case& c : cases) {
    m.SetSpeed(c.percent);
    EXPECT_TRUE(m.configured);
    EXPECT_EQ(m.Speed(), c.speed) << c.percent;
    EXPECT_EQ(m.menu.config.speeds[size_t(m.menu.speed)], c.name) << c.percent;
  }
  // The speed survives reopening, and the menu's row changes it.
  m.SetSpeed(50);
  m.Open(true);
  EXPECT_EQ(m.Speed(), 50);
  m.menu.cursor = 5;
  m.Press(razori::kMenuRight);
  EXPECT_EQ(m.Speed(), 25);
  m.Press(razori::kMenuConfirm);
  EXPECT_EQ(m.Speed(), 100);
  m.menu.speed = 7;
  EXPECT_EQ(m.Speed(), 100);
}

TEST_F(PortMenuTest, MuteRowSwitchesTheFlag) {
  menu.Open(true);
  menu.menu.cursor = 6;
  menu.Press(razori::kMenuConfirm);
  EXPECT_TRUE(menu.muted);
  menu.Press(razori::kMenuLeft);
  EXPECT_FALSE(menu.muted);
}

TEST_F(PortMenuTest, ChoicesAreWrittenToTheSettingsAtOnce) {
  quorvalin::test::TempDir dir("port-menu");
  const fs::path settings = dir / "settings.ini";
  quorvalin::LoadFeatures(settings.string(), "");

  menu.Open(true);
  menu.menu.cursor = 4;  // Display
  menu.Press(razori::kMenuConfirm);
  ASSERT_EQ(menu.menu.page, "Display");
  menu.Press(razori::kMenuConfirm);  // Widescreen on
  EXPECT_EQ(quorvalin::FeatureSetting("widescreen"), 1);
  // The other features are pinned to what the old preset gave them.
  EXPECT_EQ(ReadText(settings),
            "[features]\nrun_ahead=0\nwidescreen=1\ndisplay_shape=0\npreset=custom\n");
  EXPECT_FALSE(fs::exists(dir / "launcher.ini")) << "a missing launcher.ini is not made";

  {
    std::ofstream launcher(dir / "launcher.ini");
    launcher << "[video]\nwidescreen=1\n";
  }
  menu.Press(razori::kMenuDown);
  menu.Press(razori::kMenuRight);  // Picture shape: Square
  menu.Press(razori::kMenuUp);
  menu.Press(razori::kMenuConfirm);  // Widescreen off
  EXPECT_EQ(ReadText(settings),
            "[features]\nrun_ahead=0\nwidescreen=0\ndisplay_shape=1\npreset=custom\n");
  EXPECT_EQ(ReadText(dir / "launcher.ini"), "[video]\nwidescreen=0\n");
  // The menu shows what was stored.
  EXPECT_EQ(menu.menu.config.feature_value(2), 1);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2) << "no temporary file left behind";

  // A settings file that cannot be written says so in the message line.
  fs::remove(settings);
  fs::create_directories(settings / "in-the-way");
  menu.Press(razori::kMenuConfirm);
  EXPECT_EQ(menu.menu.message, "The settings file could not be written.");
  EXPECT_EQ(quorvalin::FeatureSetting("widescreen"), 1) << "the choice holds in memory";
}

TEST(CarryOut, SuccessClosesFailureShowsItsText) {
  struct Case {
    const char* what;
    Menu::Action action;
    bool succeed;
    bool open;
    const char* message;
    bool quit;
  } cases[] = {
      {"nothing", Menu::kNothing, true, true, "old", false},
      {"save", Menu::kSaveState, true, false, "old", false},
      {"save fails", Menu::kSaveState, false, true, "failed 4", false},
      {"load", Menu::kLoadState, true, false, "old", false},
      {"load fails", Menu::kLoadState, false, true, "failed 4", false},
      {"set reset point", Menu::kSetResetPoint, true, false, "old", false},
      {"go to reset point", Menu::kGoToResetPoint, true, false, "old", false},
      {"no reset point", Menu::kGoToResetPoint, false, true, "No reset point has been set.", false},
      {"quit", Menu::kQuit, true, false, "old", true},
  };
  for (const Case& c : cases) {
    Menu m;
    m.Open(true);
    m.menu.slot = 4;
    m.menu.message = "old";
    std::vector<std::string> calls;
    MenuStates states;
    states.save = [&](int slot, std::string& error) {
      calls.push_back("save " + std::to_string(slot));
      error = "failed " + std::to_string(slot);
      return c.succeed;
    };
    states.load = [&](int slot, std::string& error) {
      calls.push_back("load " + std::to_string(slot));
      error = "failed " + std::to_string(slot);
      return c.succeed;
    };
    states.set_reset_point = [&] { calls.push_back("set"); };
    states.go_to_reset_point = [&](std::string& error) {
      calls.push_back("go");
      error = "No reset point has been set.";
      return c.succeed;
    };
    bool quit = false;
    CarryOut(m, c.action, states, quit);
    EXPECT_EQ(m.menu.open, c.open) << c.what;
    EXPECT_EQ(m.menu.message, c.message) << c.what;
    EXPECT_EQ(quit, c.quit) << c.what;
    EXPECT_LE(calls.size(), 1u) << c.what;
  }

  // Without the state code the actions say so and the menu stays open.
  for (Menu::Action a :
       {Menu::kSaveState, Menu::kLoadState, Menu::kSetResetPoint, Menu::kGoToResetPoint}) {
    Menu m;
    m.Open(true);
    bool quit = false;
    CarryOut(m, a, MenuStates{}, quit);
    EXPECT_TRUE(m.menu.open) << a;
    EXPECT_FALSE(m.menu.message.empty()) << a;
  }
}

TEST(MenuScript, KeysStandForSaturnButtons) {
  const std::string keys = "udlrasxU";
  const uint16_t buttons[] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0400, 0x0800, 0, 0};
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(MenuScriptButton(keys[i]), buttons[i]) << keys[i];
}

// The --menu script on a running port: at its frame the menu opens, takes the keys, carries the
// actions out through the port's state code, draws itself into a PNG when asked, and closes.
TEST(MenuScript, ActsAtItsFrameThroughThePort) {
  struct Case {
    const char* what;
    const char* keys;  // after "2:"
    bool png;          // ":menu.png" follows
    int slot;
    const char* state;  // the state file written, if any
    bool resetPoint;
    bool quit;
    bool pngWritten;
  } cases[] = {
      {"slot up, then resume", "ddauuua", false, 2, nullptr, false, false, false},
      {"save in slot 2", "ddauua", false, 2, "state2.bin", false, false, false},
      {"save: success closes, no picture", "a", true, 1, "state1.bin", false, false, false},
      {"set the reset point", "uuuua", false, 1, nullptr, true, false, false},
      {"no reset point: open for the picture", "uuua", true, 1, nullptr, false, false, true},
      {"picture of the slot row", "dd", true, 1, nullptr, false, false, true},
      {"moves only", "uu", false, 1, nullptr, false, false, false},
      {"quit", "uua", true, 1, nullptr, false, true, false},
      {"unknown keys", "xyz", true, 1, nullptr, false, false, true},
  };
  for (const Case& c : cases) {
    quorvalin::test::TempDir dir("menu-script");
    const fs::path png = dir / "menu.png";
    auto p = std::make_unique<Port>();
    p->disc = quorvalin::test::FixturePath("discs/states.iso");
    p->headless = true;
    p->backup = (dir / "backup.bin").string();
    ASSERT_TRUE(p->Init()) << c.what;
    p->menuScript = std::string("2:") + c.keys + (c.png ? ":" + png.string() : "");
    for (int i = 0; i < 2; ++i) p->RunFrame();
    EXPECT_FALSE(fs::exists(png)) << c.what << ": not before its frame";
    p->RunFrame();
    EXPECT_EQ(p->menu.menu.slot, c.slot) << c.what;
    EXPECT_EQ(fs::exists(dir / "state1.bin"),
              c.state != nullptr && c.state == std::string("state1.bin"))
        << c.what;
    EXPECT_EQ(fs::exists(dir / "state2.bin"),
              c.state != nullptr && c.state == std::string("state2.bin"))
        << c.what;
    EXPECT_EQ(!p->resetPoint.empty(), c.resetPoint) << c.what;
    EXPECT_EQ(p->quit, c.quit) << c.what;
    EXPECT_FALSE(p->menu.menu.open) << c.what << ": closed either way";
    EXPECT_EQ(fs::exists(png), c.pngWritten) << c.what;
    if (c.pngWritten) {
      quorvalin::test::Picture picture;
      std::string error;
      ASSERT_TRUE(quorvalin::test::ReadPng(png, picture, &error)) << error;
      EXPECT_EQ(uint32_t(picture.width), p->shownWidth);
      EXPECT_EQ(uint32_t(picture.height), p->shownHeight);
      // The panel stands in the middle of the picture.
      EXPECT_EQ(picture.at(picture.width / 2, 12) & 0xFFFFFF, 0x1E1614u) << c.what;
    }
    p->RunFrame();
    EXPECT_FALSE(p->menu.menu.open) << c.what << ": once only";
    p->Shutdown();
  }
}

// The port's own menu over a picture of the demo disc, as the window loop and the --menu script
// draw it: at the Saturn's 320 x 224 and, scaled up, at 1280 x 720.
TEST(MenuOverTheDemoDisc, PicturesMatchTheirBaselines) {
  quorvalin::test::TempDir dir("menu-demo");
  Port p;
  p.disc = quorvalin::test::FixturePath("discs/demo.iso");
  p.headless = true;
  p.backup = (dir / "backup.bin").string();
  ASSERT_TRUE(p.Init());
  for (int i = 0; i < 180; ++i) p.RunFrame();  // past the fade-in
  std::vector<uint32_t> shown;
  unsigned width = 0, height = 0;
  ASSERT_TRUE(p.MenuPicture(shown, width, height));
  ASSERT_EQ(width, 320u);
  ASSERT_EQ(height, 224u);
  quorvalin::test::Picture small(320, 224);
  small.pixels = shown;
  quorvalin::test::Picture large(1280, 720);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) large.at(x, y) = small.at(x * 320 / 1280, y * 224 / 720);

  struct Scene {
    const char* name;
    void (*setup)(Menu&);
  } scenes[] = {
      {"menu_demo_top", [](Menu&) {}},
      {"menu_demo_game_page",
       [](Menu& m) {
         m.menu.cursor = 3;  // Game
         m.Press(razori::kMenuConfirm);
       }},
      {"menu_demo_display_page",
       [](Menu& m) {
         quorvalin::SetFeatureValue("display_shader", 7);  // "Scanlines, strong": drawn small
         m.menu.cursor = 4;                                // Display
         m.Press(razori::kMenuConfirm);
         m.menu.cursor = 2;  // Shader
         m.menu.message = "There is no state in slot 3 of caf\xC3\xA9 \x7F.";
       }},
  };
  for (const Scene& scene : scenes) {
    for (const quorvalin::test::Picture* base : {&small, &large}) {
      p.menu.menu.page.clear();
      p.menu.menu.cursor_stack.clear();
      p.menu.menu.cursor = 0;
      p.menu.Open(true);
      scene.setup(p.menu);
      quorvalin::test::Picture pic = *base;
      p.menu.menu.Draw(pic.pixels.data(), pic.width, pic.height);
      const std::string name = std::string("port/") + scene.name + "_" + std::to_string(pic.width) +
                               "x" + std::to_string(pic.height);
      EXPECT_TRUE(quorvalin::test::MatchesBaseline(name, pic));
      p.menu.menu.open = false;
    }
  }
  p.Shutdown();
}

}  // namespace
}  // namespace port
