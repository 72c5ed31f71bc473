// The game program's shader path in a window on a private X display, with the stand-in
// librashader found through LD_LIBRARY_PATH: the demo disc's picture through a preset, the
// plain window when the library is missing or of another version or the preset cannot be
// used, and presets switched while the game runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "game/video/fit.h"
#include "tests/fixture_path.h"
#include "tests/port/game_run.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quorvalin::test::GameRun;
using quorvalin::test::Picture;

const std::string kProgram = QUORVALIN_GAME_PROGRAM;
const std::string kFake = QUORVALIN_FAKE_SHADER_LIB;

std::string Disc(const std::string& name) { return quorvalin::test::FixturePath("discs/" + name); }

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A preset of the stand-in with its pass file beside it.
void WritePreset(const fs::path& path, const std::string& extra = "") {
  Write(path.parent_path() / "pass.slang", "// one pass\n");
  Write(path, "shaders = 1\nshader0 = pass.slang\n" + extra);
}
const char kInvert[] = "parameters = \"INVERT\"\nINVERT = 1.0\n";

class ShaderWindow : public ::testing::Test {
 protected:
  // The library comes only from the folder a case names.
  void SetUp() override { unsetenv("LD_LIBRARY_PATH"); }

  // Runs the program in software video with the window key script; its exit code.
  int Run(std::vector<std::string> args, const std::string& keys, const std::string& library,
          std::vector<std::string> env = {}, bool checkLeaks = true) {
    args.insert(args.begin(), {"--disc", Disc("demo.iso"), "--video", "software", "--unthrottled",
                               "--backup", (dir_ / "bup.bin").string()});
    env.insert(env.end(), {"QUORVALIN_WINDOW_HIDDEN=1", "QUORVALIN_WINDOW_KEYS=" + keys,
                           "SDL_AUDIO_DRIVER=dummy"});
    if (!library.empty()) env.push_back("LD_LIBRARY_PATH=" + kFake + "/" + library);
    // With the sanitizers: after an OpenGL window's context is replaced or ended while the
    // program goes on, SDL keeps a block of its own holding allocations of a library it has
    // unloaded, which the leak check reports at exit. Those runs check everything else.
    if (!checkLeaks) {
      const char* options = std::getenv("ASAN_OPTIONS");
      env.push_back("ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") +
                    ":detect_leaks=0");
    }
    GameRun run(kProgram, args, env, dir_ / "err.txt");
    const int code = run.Wait();
    err_ = run.Err();
    return code;
  }

  Picture Read(const fs::path& path) {
    Picture p;
    std::string why;
    EXPECT_TRUE(quorvalin::test::ReadPng(path, p, &why)) << why << "\n" << err_;
    return p;
  }

  quorvalin::test::TempDir dir_;
  std::string err_;
};

// Window pixels that differ from the picture where FitPicture puts it (whole pixels), or from
// black around it.
int Differences(const Picture& window, const Picture& picture, bool invert) {
  const SDL_FRect r = quorvalin::video::FitPicture(
      window.width, window.height, static_cast<float>(picture.width),
      static_cast<float>(picture.height), 4.0f / 3.0f, quorvalin::video::kScaleWholePixels, 0);
  int wrong = 0;
  for (int y = 0; y < window.height; ++y)
    for (int x = 0; x < window.width; ++x) {
      const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
      uint32_t want = 0xFF000000u;
      if (inside) {
        // The picture pixel under the window pixel's centre.
        want = picture.at(static_cast<int>((x + 0.5f - r.x) * picture.width / r.w),
                          static_cast<int>((y + 0.5f - r.y) * picture.height / r.h));
        if (invert) want = (~want & 0x00FFFFFFu) | 0xFF000000u;
      }
      wrong += window.at(x, y) != want;
    }
  return wrong;
}

TEST_F(ShaderWindow, TheDemoDiscsPictureThroughThePreset) {
  struct Case {
    const char* name;
    std::string extra;
    bool invert;
  };
  const Case cases[] = {{"passed through", "", false}, {"inverted", kInvert, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path preset = dir_ / c.name / "look.slangp";
    WritePreset(preset, c.extra);
    // The port's picture of frame 151, and the window as pass 151 showed it.
    const fs::path window = dir_ / c.name / "window.png";
    ASSERT_EQ(Run({"--shader", preset.string(), "--features", "display_scaling=1", "--shot-every",
                   "151:" + (dir_ / c.name / "port_").string()},
                  "152:SHOT=" + window.string() + ",153:QUIT", "good"),
              0)
        << err_;
    EXPECT_EQ(err_.find("shader:"), std::string::npos) << err_;
    const Picture picture = Read(dir_ / c.name / "port_000151.png");
    const Picture shown = Read(window);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 224);
    EXPECT_EQ(shown.width, 960);  // the window itself, three times 240 lines
    EXPECT_EQ(shown.height, 720);
    EXPECT_EQ(Differences(shown, picture, c.invert), 0);
    // The demo's scene, not a blank screen.
    EXPECT_GT(std::set<uint32_t>(picture.pixels.begin(), picture.pixels.end()).size(), 20u);
  }
}

TEST_F(ShaderWindow, TheGpuPictureThroughThePreset) {
  // Paused on the demo's scene: the GPU's picture through a preset that passes it on, then
  // through the player's own that inverts it.
  const fs::path shaders = dir_ / "builtin";
  WritePreset(shaders / "crt" / "crt-geom-mini.slangp");
  const fs::path user = dir_ / "user";
  Write(user / "settings.ini", "[features]\ndisplay_shader=1\n");
  WritePreset(user / "shaders" / "mine.slangp", kInvert);
  const fs::path plain = dir_ / "plain.png", inverted = dir_ / "inverted.png";
  ASSERT_EQ(Run({"--video", "gpu", "--settings", (user / "settings.ini").string()},
                "148:F4,150:SHOT=" + plain.string() +
                    ",150:FEATURE=display_shader=12,152:SHOT=" + inverted.string() + ",153:QUIT",
                "good", {"QUORVALIN_SHADERS=" + shaders.string()}, false),
            0)
      << err_;
  EXPECT_EQ(err_.find("shader:"), std::string::npos) << err_;
  const Picture a = Read(plain), b = Read(inverted);
  ASSERT_EQ(a.width, 960);
  ASSERT_EQ(a.height, 720);
  ASSERT_EQ(b.pixels.size(), a.pixels.size());
  int wrong = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    wrong += b.pixels[i] != ((~a.pixels[i] & 0x00FFFFFFu) | 0xFF000000u);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(std::set<uint32_t>(a.pixels.begin(), a.pixels.end()).size(), 20u);
}

TEST_F(ShaderWindow, WithoutAUsableLibraryTheGameGoesOnInThePlainWindow) {
  WritePreset(dir_ / "look.slangp");
  struct Case {
    const char* library;  // the stand-in's folder, "" for none
    const char* message;
  };
  const Case cases[] = {
      {"", "shader: no librashader.so beside the game ("},
      {"old",
       "shader: librashader.so is not the version the game was made for (or has no "
       "OpenGL)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const fs::path shot = dir_ / (std::string("plain_") + c.library + ".png");
    ASSERT_EQ(Run({"--shader", (dir_ / "look.slangp").string()},
                  "10:SHOT=" + shot.string() + ",11:QUIT", c.library),
              0)
        << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // The port's own screenshot: the plain path.
    EXPECT_EQ(Read(shot).width, 320);
  }
}

TEST_F(ShaderWindow, APresetThatCannotBeUsedLeavesThePlainPath) {
  const fs::path user = dir_ / "user";
  const fs::path settings = user / "settings.ini";
  Write(settings, "[features]\ndisplay_shader=12\n");
  Write(dir_ / "secret.slang", "");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string own;    // the player's preset written into the shaders folder
    bool ownIsFolder;   // a folder named like a preset instead
    const char* error;  // in the "shader: " line
  };
  const Case cases[] = {
      {"a preset naming a file outside its folder",
       {},
       "shaders = 1\nshader0 = ../../secret.slang\n",
       false,
       "which lies outside its folder"},
      {"a folder named like a preset", {}, "", true, "it is a folder, not a preset file"},
      {"a missing preset",
       {"--shader", (dir_ / "none.slangp").string()},
       "",
       false,
       "it does not exist"},
      {"the library refuses it",
       {},
       "shaders = 1\nshader0 = pass.slang\nFAIL_CHAIN = 1\n",
       false,
       "fake librashader: the chain for "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(user / "shaders");
    Write(user / "shaders" / "pass.slang", "");
    if (c.ownIsFolder) fs::create_directories(user / "shaders" / "a.slangp" / "inside");
    if (!c.own.empty()) Write(user / "shaders" / "a.slangp", c.own);
    const fs::path shot = dir_ / "plain.png";
    fs::remove(shot);
    std::vector<std::string> args = {"--settings", settings.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(Run(args, "10:SHOT=" + shot.string() + ",11:QUIT", "good", {}, false), 0) << err_;
    EXPECT_NE(err_.find("shader: "), std::string::npos) << err_;
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
    EXPECT_EQ(Read(shot).width, 320) << "the plain path's screenshot";
  }
}

TEST_F(ShaderWindow, PresetsSwitchWhileTheGameRuns) {
  // CRT from the shader folder of QUORVALIN_SHADERS, then the player's own (inverting) in the
  // same window, then a missing one (the own stays), then none: a plain window again.
  const fs::path shaders = dir_ / "builtin";
  WritePreset(shaders / "crt" / "crt-geom-mini.slangp");
  const fs::path user = dir_ / "user";
  Write(user / "settings.ini", "[features]\ndisplay_shader=1\n");
  WritePreset(user / "shaders" / "mine.slangp", kInvert);
  const fs::path one = dir_ / "one.png", two = dir_ / "two.png", three = dir_ / "three.png",
                 four = dir_ / "four.png";
  // Paused from pass 5 on, so the picture stays the same.
  const std::string keys = "5:F4,10:SHOT=" + one.string() +
                           ",10:FEATURE=display_shader=12,12:SHOT=" + two.string() +
                           ",12:FEATURE=display_shader=2,14:SHOT=" + three.string() +
                           ",14:FEATURE=display_shader=0,20:SHOT=" + four.string() + ",21:QUIT";
  ASSERT_EQ(Run({"--settings", (user / "settings.ini").string()}, keys, "good",
                {"QUORVALIN_SHADERS=" + shaders.string()}, false),
            0)
      << err_;
  const Picture a = Read(one), b = Read(two), c = Read(three), d = Read(four);
  EXPECT_EQ(a.width, 960);
  EXPECT_EQ(b.width, 960);
  EXPECT_EQ(c.width, 960);
  EXPECT_EQ(d.width, 320);  // the port's screenshot of the plain path
  // The middle of the window: plain, then inverted, still inverted.
  const uint32_t middle = a.at(480, 360);
  EXPECT_EQ(b.at(480, 360), (~middle & 0x00FFFFFFu) | 0xFF000000u);
  EXPECT_EQ(c.at(480, 360), b.at(480, 360));
  EXPECT_NE(err_.find("shader: cannot use the shader preset '" +
                      (shaders / "crt" / "crt-lottes.slangp").string() + "': it does not exist"),
            std::string::npos)
      << err_;
}

}  // namespace
