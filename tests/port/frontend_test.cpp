// The game program in a window on a private X display: the key script drives the function
// keys, the window log shows what happened, the X server's copy of the window shows the picture
// where FitPicture puts it, and the sound the loop queued reaches SDL's disk driver unchanged.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "game/video/fit.h"
#include "tests/fixture_path.h"
#include "tests/port/game_run.h"
#include "tests/port/window_grab.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = QUORVALIN_GAME_PROGRAM;

std::string Disc(const std::string& name) { return quorvalin::test::FixturePath("discs/" + name); }

using quorvalin::test::ReadText;

// The game program started with its standard error in a file.
struct GameRun : quorvalin::test::GameRun {
  GameRun(const std::vector<std::string>& args, const std::vector<std::string>& env,
          fs::path errPath)
      : quorvalin::test::GameRun(kProgram, args, env, std::move(errPath)) {}
};

// One window-log line.
struct LogLine {
  uint64_t pass = 0;
  uint64_t frame = 0;
  std::string state;  // running, stopped or menu
  int speed = 0;
  int slot = 0;
  std::string note;
};

std::vector<LogLine> WindowLog(const std::string& err) {
  std::vector<LogLine> lines;
  size_t at = 0;
  while ((at = err.find("window: pass ", at)) != std::string::npos) {
    const size_t end = err.find('\n', at);
    const std::string text = err.substr(at, end - at);
    at = end;
    LogLine l;
    char state[16] = {};
    unsigned long long pass = 0, frame = 0;
    double ms = 0;
    if (std::sscanf(text.c_str(), "window: pass %llu frame %llu at %lf ms: %15s speed %d slot %d",
                    &pass, &frame, &ms, state, &l.speed, &l.slot) != 6)
      continue;
    l.pass = pass;
    l.frame = frame;
    l.state = state;
    const size_t q = text.find("note \"");
    if (q != std::string::npos) {
      const size_t close = text.find('"', q + 6);
      l.note = text.substr(q + 6, close - q - 6);
    }
    lines.push_back(l);
  }
  return lines;
}

// The last line printed at or before `pass`.
const LogLine* At(const std::vector<LogLine>& log, uint64_t pass) {
  const LogLine* found = nullptr;
  for (const LogLine& l : log)
    if (l.pass <= pass) found = &l;
  return found;
}

std::vector<std::string> WindowEnv(const std::string& keys, bool hidden = true) {
  std::vector<std::string> env = {"QUORVALIN_WINDOW_LOG=1", "QUORVALIN_WINDOW_KEYS=" + keys,
                                  "SDL_AUDIO_DRIVER=dummy"};
  if (hidden) env.push_back("QUORVALIN_WINDOW_HIDDEN=1");
  return env;
}

TEST(WindowLoop, KeyScriptDrivesTheFunctionKeys) {
  quorvalin::test::TempDir dir;
  // The first picture comes after the start-up; the keys act from pass 200 on.
  const std::string keys =
      "200:F4,210:F8,220:F8,230:F4,240:MINUS,241:MINUS,242:MINUS,243:EQUALS,244:EQUALS,"
      "245:EQUALS,250:F7,251:F6,252:F6,260:F1,264:ESC,270:F2,272:F3,280:F5,290:nonsense,300:QUIT";
  GameRun run({"--disc", Disc("boot.iso"), "--video", "software", "--unthrottled", "--backup",
               dir.path() / "bup.bin"},
              WindowEnv(keys), dir.path() / "err.txt");
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  const std::vector<LogLine> log = WindowLog(run.Err());
  ASSERT_FALSE(log.empty()) << run.Err();
  struct Want {
    uint64_t pass;
    const char* state;
    uint64_t frame;  // 0: not checked
    int speed;
    int slot;
    const char* note;  // nullptr: not checked
  };
  // A key in pass N shows in the line of pass N + 1.
  const Want wants[] = {
      {1, "running", 0, 100, 1, ""},
      {201, "stopped", 199, 100, 1, "PAUSED  F8: A FRAME ON  F4: GO ON"},
      {221, "stopped", 0, 100, 1, nullptr},  // F8 twice: a frame each, still paused
      {231, "running", 202, 100, 1, ""},     // and F4 runs again in pass 230
      {241, "running", 0, 50, 1, "SPEED 50%"},
      {242, "running", 0, 25, 1, "SPEED 25%"},
      {243, "running", 0, 25, 1, "SPEED 25%"},
      {244, "running", 0, 50, 1, "SPEED 50%"},
      {245, "running", 0, 100, 1, "SPEED 100%"},
      {246, "running", 0, 100, 1, "SPEED 100%"},
      {251, "running", 0, 100, 2, nullptr},
      {252, "running", 0, 100, 1, nullptr},
      {253, "running", 0, 100, 9, nullptr},
      {261, "menu", 0, 100, 9, nullptr},
      {265, "running", 0, 100, 9, nullptr},
      {271, "running", 0, 100, 9, "RESET POINT SET"},
      {273, "running", 0, 100, 9, "RESET"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.pass);
    const LogLine* l = At(log, w.pass);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->state, w.state);
    if (w.frame != 0) {
      EXPECT_EQ(l->frame, w.frame);
    }
    EXPECT_EQ(l->speed, w.speed);
    EXPECT_EQ(l->slot, w.slot);
    if (w.note != nullptr) {
      EXPECT_EQ(l->note, w.note);
    }
  }
  // No frame runs while the menu is open.
  EXPECT_EQ(At(log, 263)->frame, At(log, 261)->frame);
  // F5 saved into slot 9, beside the backup image.
  EXPECT_TRUE(fs::exists(dir.path() / "state9.bin")) << run.Err();
  // QUIT ended the run after pass 300.
  EXPECT_LE(log.back().pass, 300u);
}

TEST(WindowLoop, FramesLimitAndAStateLoadFailure) {
  quorvalin::test::TempDir dir;
  GameRun run(
      {"--disc", Disc("boot.iso"), "--video", "software", "--unthrottled", "--frames", "100",
       "--shot-every", "50:" + (dir.path() / "shot_").string(), "--backup", dir.path() / "bup.bin"},
      WindowEnv("10:F9"), dir.path() / "err.txt");
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  EXPECT_TRUE(fs::exists(dir.path() / "shot_000100.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "shot_000150.png"));
  EXPECT_NE(run.Err().find("state 1: "), std::string::npos) << run.Err();
}

TEST(WindowLoop, WithoutVideoTheProgramEndsWithOne) {
  quorvalin::test::TempDir dir;
  std::vector<std::string> env = WindowEnv("5:QUIT");
  env.push_back("SDL_VIDEO_DRIVER=nonexistent");
  env.push_back("TMPDIR=" + dir.path().string());
  GameRun run({"--disc", Disc("boot.iso")}, env, dir.path() / "err.txt");
  EXPECT_EQ(run.Wait(), 1);
  EXPECT_NE(run.Err().find("SDL_Init: "), std::string::npos) << run.Err();
  // The temporary backup made before the window failed is gone with its folder.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("quorvalin-backup-", 0), std::string::npos)
        << entry.path();
}

// Waits (up to a minute, for a slow build) until `done` holds.
template <typename F>
bool WaitFor(F done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(WindowLoop, TheWindowShowsThePictureWhereFitPictureSays) {
  quorvalin::test::TempDir dir;
  const fs::path shot = dir.path() / "shot.png";
  // Whole pixels; paused once the picture is up, then a screenshot of what is shown.
  GameRun run({"--disc", Disc("window.iso"), "--video", "software", "--unthrottled"},
              WindowEnv("1:FEATURE=display_scaling=1,150:F4,152:SHOT=" + shot.string(), false),
              dir.path() / "err.txt");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) > 0; })) << run.Err();
  quorvalin::test::Picture picture;
  std::string why;
  ASSERT_TRUE(WaitFor([&] { return quorvalin::test::ReadPng(shot, picture, &why); })) << why;
  quorvalin::test::XWindowGrab x;
  ASSERT_TRUE(x.connected());
  ASSERT_TRUE(WaitFor([&] { return x.Find("quorvalin"); }));
  quorvalin::test::Picture window;
  // The paused picture is presented every pass; wait until the server holds it.
  SDL_FRect r{};
  ASSERT_TRUE(WaitFor([&] {
    if (!x.Grab(window.pixels, window.width, window.height)) return false;
    r = quorvalin::video::FitPicture(window.width, window.height, static_cast<float>(picture.width),
                                     static_cast<float>(picture.height), 4.0f / 3.0f, 1, 0);
    const int cx = static_cast<int>(r.x + r.w / 2), cy = static_cast<int>(r.y + r.h / 2);
    return window.at(cx, cy) == picture.at(picture.width / 2, picture.height / 2);
  }));
  ASSERT_EQ(window.width, 960);  // three times 240 lines, 4:3
  ASSERT_EQ(window.height, 720);
  EXPECT_EQ(r.x, 32);  // 224 lines three times: 672 lines, 896 wide
  EXPECT_EQ(r.y, 24);
  EXPECT_EQ(r.w, 896);
  EXPECT_EQ(r.h, 672);
  // Every picture pixel at the middle of its place; black around the rectangle.
  int wrong = 0;
  for (int py = 0; py < picture.height; ++py)
    for (int px = 0; px < picture.width; ++px) {
      const int wx = static_cast<int>(r.x + (px + 0.5f) * r.w / picture.width);
      const int wy = static_cast<int>(r.y + (py + 0.5f) * r.h / picture.height);
      if (window.at(wx, wy) != picture.at(px, py)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  for (int y = 0; y < window.height; ++y)
    for (int xx = 0; xx < window.width; ++xx) {
      const bool inside = xx >= r.x && xx < r.x + r.w && y >= r.y && y < r.y + r.h;
      if (!inside && window.at(xx, y) != 0xFF000000u) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // The picture is not one colour: its lines differ.
  EXPECT_NE(picture.at(0, 0), picture.at(0, 1));
  x.Close();
  EXPECT_EQ(run.Wait(), 0) << run.Err();
}

TEST(WindowLoop, WindowSizeFromScaleOrTheFeature) {
  struct Case {
    std::vector<std::string> args;
    int width, height;
  };
  const Case cases[] = {
      {{"--scale", "2", "--features", "window_size=2"}, 640, 480},  // --scale wins
      {{"--features", "window_size=2"}, 1280, 960},                 // 4x
      {{"--features", "window_size=1"}, 640, 480},                  // 2x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    quorvalin::test::TempDir dir;
    std::vector<std::string> args = {"--disc", Disc("boot.iso"), "--video", "software",
                                     "--unthrottled"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    GameRun run(args, WindowEnv("", false), dir.path() / "err.txt");
    quorvalin::test::XWindowGrab x;
    ASSERT_TRUE(x.connected());
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return x.Find("quorvalin") && x.Size(width, height); })) << run.Err();
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    x.Close();
    EXPECT_EQ(run.Wait(), 0) << run.Err();
  }
}

// Without --video a window draws on the GPU (sized by the picture's shape: 16:9 here), presents
// the GPU's picture as it shows it, HUD note included; with no usable GPU device it says so and
// plays on in software.
TEST(GpuWindow, TheDefaultGpuShowsItsPictureOrFallsBackToSoftware) {
  struct Case {
    const char* name;
    const char* env;  // "": none
    int width;        // the window's width for 240 lines
    bool gpu;
    bool menu;  // the menu opens after the screenshot
  };
  const Case cases[] = {
      {"gpu", "", 427, true, false},  // 240 x (470 / 352 x 4 / 3), rounded
      {"gpu menu", "", 427, true, true},
      {"no device", "SDL_GPU_DRIVER=nonexistent", 320, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quorvalin::test::TempDir dir;
    const fs::path shot = dir.path() / "shot.png";
    // Paused once the picture is up; the reset point's note; a screenshot of what is shown.
    std::vector<std::string> env = WindowEnv(
        "150:F4,151:F2,153:SHOT=" + shot.string() + (c.menu ? ",160:F1" : ",400:QUIT"), false);
    if (*c.env != 0) env.push_back(c.env);
    GameRun run({"--disc", Disc("window.iso"), "--unthrottled", "--widescreen", "--scale", "1",
                 "--backup", (dir.path() / "bup.bin").string()},
                env, dir.path() / "err.txt");
    quorvalin::test::XWindowGrab x;
    ASSERT_TRUE(x.connected());
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return x.Find("quorvalin") && x.Size(width, height); })) << run.Err();
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, 240);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) > 0; })) << run.Err();
    quorvalin::test::Picture picture;
    std::string why;
    ASSERT_TRUE(WaitFor([&] { return quorvalin::test::ReadPng(shot, picture, &why); })) << why;
    const std::string err = run.Err();
    EXPECT_EQ(err.find("No GPU renderer (") != std::string::npos, !c.gpu) << err;
    if (c.gpu && !c.menu) {
      EXPECT_TRUE(quorvalin::test::MatchesBaseline("port/gpu_window_hud", picture));
      // The window holds the picture one to one, centred: compare its lower half (the note at
      // the top may have changed to the pause note since).
      quorvalin::test::Picture window;
      const auto lowerHalfAt = [&](int dx, int dy) {
        for (int y = picture.height / 2; y < picture.height; ++y)
          for (int px = 0; px < picture.width; ++px) {
            const int wx = px + dx, wy = y + dy;
            if (wx < 0 || wy < 0 || wx >= window.width || wy >= window.height ||
                window.at(wx, wy) != picture.at(px, y))
              return false;
          }
        return true;
      };
      EXPECT_TRUE(WaitFor([&] {
        if (!x.Grab(window.pixels, window.width, window.height)) return false;
        const int cx = (window.width - picture.width) / 2;
        const int cy = (window.height - picture.height) / 2;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (lowerHalfAt(cx + dx, cy + dy)) return true;
        return false;
      }));
    }
    if (c.menu) {
      // The menu's overlay replaces the paused picture in the window.
      ASSERT_TRUE(WaitFor([&] { return run.Err().find(": menu speed") != std::string::npos; }))
          << run.Err();
      quorvalin::test::Picture window;
      EXPECT_TRUE(WaitFor([&] {
        if (!x.Grab(window.pixels, window.width, window.height)) return false;
        const int cx = (window.width - picture.width) / 2;
        const int cy = (window.height - picture.height) / 2;
        int differ = 0;
        for (int y = picture.height / 2; y < picture.height; ++y)
          for (int px = 0; px < picture.width; ++px)
            if (window.at(px + cx, y + cy) != picture.at(px, y)) ++differ;
        return differ > picture.width * picture.height / 8;
      }));
    }
    x.Close();
    EXPECT_EQ(run.Wait(), 0) << run.Err();
  }
}

// The sound of a disc that plays a tone, through SDL's disk driver.
std::vector<uint8_t> Bytes(const fs::path& path) {
  const std::string text = ReadText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The stereo samples from the first sound on, silent ones left out: a device that ran dry for
// a moment plays silence between the queued samples.
std::vector<uint32_t> Sounding(const std::vector<uint8_t>& b) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 4 <= b.size(); i += 4) {
    const uint32_t s =
        b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
    if (s != 0) out.push_back(s);
  }
  return out;
}

// Runs the state disc with SDL's disk driver; the played and the dumped samples.
void PlayTone(const std::vector<std::string>& extra, const std::string& keys,
              std::vector<uint32_t>& played, std::vector<uint32_t>& made) {
  quorvalin::test::TempDir dir;
  const fs::path out = dir.path() / "played.raw";
  const fs::path dump = dir.path() / "dump.raw";
  std::vector<std::string> args = {"--disc", Disc("states.iso"), "--video", "software"};
  args.insert(args.end(), extra.begin(), extra.end());
  const std::vector<std::string> env = {
      "QUORVALIN_WINDOW_HIDDEN=1", "QUORVALIN_WINDOW_KEYS=" + keys, "SDL_AUDIO_DRIVER=disk",
      "SDL_AUDIO_DISK_OUTPUT_FILE=" + out.string(), "QUORVALIN_AUDIO_DUMP=" + dump.string()};
  GameRun run(args, env, dir.path() / "err.txt");
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  played = Sounding(Bytes(out));
  made = Sounding(Bytes(dump));
  ASSERT_GT(made.size(), 44100u / 4) << "the disc plays a quarter of a second or more";
}

TEST(WindowAudio, WhatTheLoopQueuesIsWhatTheDumpHolds) {
  std::vector<uint32_t> played, made;
  PlayTone({"--frames", "150"}, "", played, made);
  // The device played the dump's samples in order, up to where the run ended.
  EXPECT_GT(played.size(), 44100u / 8);
  ASSERT_LE(played.size(), made.size());
  EXPECT_TRUE(std::equal(played.begin(), played.end(), made.begin()));
}

TEST(WindowAudio, MutedOrSlowedNothingIsHeard) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string keys;
  };
  const Case cases[] = {
      {"muted", {"--frames", "140", "--mute", "--unthrottled"}, ""},
      {"half speed", {"--frames", "140", "--unthrottled"}, "1:MINUS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> played, made;
    PlayTone(c.args, c.keys, played, made);
    EXPECT_TRUE(played.empty()) << played.size();
  }
}

}  // namespace
