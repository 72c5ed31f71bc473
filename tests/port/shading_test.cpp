// The shader path on a real OpenGL window (Mesa's software OpenGL on a private X display),
// through the stand-in librashader that lies beside this test program: loading presets, the
// frames given to the chain, what the window shows and reads back, failures and unloading.

#include "game/port/shading.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace port {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlack = 0xFF000000u;

// What the stand-in counts.
struct Fake {
  int (*live)() = nullptr;     // presets, chains and errors not freed
  int (*drawn)() = nullptr;    // frames drawn
  size_t (*last)() = nullptr;  // the frame number of the last frame asked for
};

Fake TheFake() {
  Fake f;
  SDL_SharedObject* object =
      SDL_LoadObject((std::string(SDL_GetBasePath()) + "librashader.so").c_str());
  if (object == nullptr) return f;
  f.live = reinterpret_cast<int (*)()>(SDL_LoadFunction(object, "fake_libra_live_objects"));
  f.drawn = reinterpret_cast<int (*)()>(SDL_LoadFunction(object, "fake_libra_frames_drawn"));
  f.last = reinterpret_cast<size_t (*)()>(SDL_LoadFunction(object, "fake_libra_last_frame"));
  return f;
}

class ShadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    window_ = SDL_CreateWindow("shading", 320, 240, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    fake_ = TheFake();
    ASSERT_NE(fake_.live, nullptr);
    std::ofstream(dir_ / "pass.slang") << "// one pass\n";
  }
  void TearDown() override {
    shading_.Close();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // A preset beside the pass file, with the extra lines given.
  std::string Preset(const std::string& name, const std::string& extra) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "shaders = 1\nshader0 = \"pass.slang\"\n" << extra;
    return path.string();
  }

  std::vector<unsigned> ShowAndRead(const std::vector<unsigned>& picture, int w, int h,
                                    SDL_FRect rect, bool shade) {
    shading_.keep = true;
    shading_.Show(picture.data(), w, h, rect, shade, nullptr);
    std::vector<unsigned> out;
    int width = 0, height = 0;
    EXPECT_TRUE(shading_.ReadBack(out, width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    return out;
  }

  quorvalin::test::TempDir dir_;
  SDL_Window* window_ = nullptr;
  Shading shading_;
  Fake fake_;
};

// A 4x3 picture of distinct colours.
std::vector<unsigned> Picture() {
  std::vector<unsigned> p;
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 4; ++x)
      p.push_back(0xFF000000u | (x * 60) | (y * 100) << 8 | 0x400000);
  return p;
}

// Counts window pixels that differ from the picture drawn 60 times larger at (40, 30), and
// black outside it. Without `exact` only the middle of each block is compared, within 3.
int Differences(const std::vector<unsigned>& window, const std::vector<unsigned>& picture,
                bool invert, bool exact) {
  int wrong = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 40 && x < 280 && y >= 30 && y < 210;
      uint32_t want = kBlack;
      if (inside) {
        want = picture[static_cast<size_t>((y - 30) / 60 * 4 + (x - 40) / 60)];
        if (invert) want = (~want & 0x00FFFFFFu) | kBlack;
      }
      const uint32_t got = window[static_cast<size_t>(y) * 320 + x];
      if (exact) {
        wrong += got != want;
      } else if (inside && (x - 40) % 60 == 29 && (y - 30) % 60 == 29) {
        for (int shift = 0; shift < 32; shift += 8)
          if (std::abs(static_cast<int>((got >> shift) & 0xFF) -
                       static_cast<int>((want >> shift) & 0xFF)) > 3) {
            ++wrong;
            break;
          }
      }
    }
  return wrong;
}

TEST_F(ShadingTest, TheLibraryIsAvailableAndSaysSoEveryTime) {
  std::string why = "left over", again = "left over";
  EXPECT_TRUE(Shading::Available(why));
  EXPECT_TRUE(Shading::Available(again));
  EXPECT_EQ(why, "");
  EXPECT_EQ(again, "");
}

TEST_F(ShadingTest, PicturesGoThroughTheChainFrameByFrame) {
  std::string error;
  ASSERT_TRUE(shading_.Open(window_, error)) << error;
  const std::string plain = Preset("plain.slangp", "");
  ASSERT_TRUE(shading_.Load(plain, error)) << error;
  EXPECT_EQ(shading_.preset(), plain);
  EXPECT_EQ(fake_.live(), 1);  // the chain; the preset went into it
  const std::vector<unsigned> picture = Picture();
  const SDL_FRect rect{40, 30, 240, 180};
  const int drawn = fake_.drawn();

  // Each frame goes to the chain with its number; the window shows the chain's output.
  EXPECT_EQ(Differences(ShowAndRead(picture, 4, 3, rect, true), picture, false, true), 0);
  EXPECT_EQ(fake_.last(), 0u);
  EXPECT_EQ(Differences(ShowAndRead(picture, 4, 3, rect, true), picture, false, true), 0);
  EXPECT_EQ(fake_.last(), 1u);
  EXPECT_EQ(shading_.frames(), 2u);
  EXPECT_EQ(fake_.drawn(), drawn + 2);

  // Another preset replaces the chain and counts frames from 0 again.
  const std::string invert = Preset("invert.slangp", "parameters = \"INVERT\"\nINVERT = 1.0\n");
  ASSERT_TRUE(shading_.Load(invert, error)) << error;
  EXPECT_EQ(fake_.live(), 1);
  EXPECT_EQ(shading_.frames(), 0u);
  EXPECT_EQ(Differences(ShowAndRead(picture, 4, 3, rect, true), picture, true, true), 0);
  EXPECT_EQ(fake_.last(), 0u);

  // Unshaded, the picture is scaled plainly (smoothly) whatever the chain would do.
  EXPECT_EQ(Differences(ShowAndRead(picture, 4, 3, rect, false), picture, false, false), 0);
  EXPECT_EQ(shading_.frames(), 1u);

  // A rectangle with no width: black, and the window still swaps; the chain is not asked.
  const std::vector<unsigned> black = ShowAndRead(picture, 4, 3, {40, 30, 0, 180}, true);
  EXPECT_EQ(std::count(black.begin(), black.end(), kBlack), 320 * 240);
  EXPECT_EQ(shading_.frames(), 1u);

  // A picture of another size makes the textures again.
  const std::vector<unsigned> one = {0xFF3366CCu};
  const std::vector<unsigned> filled = ShowAndRead(one, 1, 1, {0, 0, 320, 240}, true);
  EXPECT_EQ(std::count(filled.begin(), filled.end(), 0xFFCC9933u), 320 * 240);  // inverted

  shading_.Close();
  EXPECT_EQ(fake_.live(), 0);
  EXPECT_EQ(shading_.preset(), "");
  // Closed, Show does nothing and the kept picture stays.
  shading_.Show(picture.data(), 4, 3, rect, true, nullptr);
  std::vector<unsigned> out;
  int w = 0, h = 0;
  EXPECT_TRUE(shading_.ReadBack(out, w, h));
}

TEST_F(ShadingTest, AFailedLoadKeepsTheChainThatWorks) {
  std::string error;
  ASSERT_TRUE(shading_.Open(window_, error)) << error;
  const std::string plain = Preset("plain.slangp", "");
  ASSERT_TRUE(shading_.Load(plain, error)) << error;
  const std::vector<unsigned> picture = Picture();
  ShowAndRead(picture, 4, 3, {40, 30, 240, 180}, true);

  struct Case {
    const char* name;
    std::string preset;
    const char* error;
  };
  const Case cases[] = {
      {"the file is missing", (dir_ / "missing.slangp").string(), "cannot read the preset"},
      {"a pass is missing", Preset("pass.slangp", "shaders = 2\nshader1 = nowhere.slang\n"),
       "shader pass 1 'nowhere.slang' not found"},
      {"the chain cannot be built", Preset("chain.slangp", "FAIL_CHAIN = 1\n"), "cannot be built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error.clear();
    EXPECT_FALSE(shading_.Load(c.preset, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(shading_.preset(), plain);
    EXPECT_EQ(shading_.frames(), 1u);
    EXPECT_EQ(fake_.live(), 1);  // nothing of the failed load is left behind
  }
  EXPECT_EQ(Differences(ShowAndRead(picture, 4, 3, {40, 30, 240, 180}, true), picture, false, true),
            0);
}

TEST_F(ShadingTest, AFailingFrameIsReportedOnceAfterALoadAndShowsBlack) {
  std::string error;
  ASSERT_TRUE(shading_.Open(window_, error)) << error;
  ASSERT_TRUE(shading_.Load(Preset("fail.slangp", "FAIL_FRAME = 1\n"), error)) << error;
  const std::vector<unsigned> picture = Picture();
  ::testing::internal::CaptureStderr();
  std::vector<unsigned> shown;
  for (int i = 0; i < 3; ++i) shown = ShowAndRead(picture, 4, 3, {40, 30, 240, 180}, true);
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "shader: fake librashader: frame 0 failed\n");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), kBlack), 320 * 240);
  EXPECT_EQ(fake_.live(), 1);  // the errors were freed
  // After another load the first failing frame is reported again.
  ASSERT_TRUE(shading_.Load(Preset("fail2.slangp", "FAIL_FRAME = 1\n"), error)) << error;
  ::testing::internal::CaptureStderr();
  ShowAndRead(picture, 4, 3, {40, 30, 240, 180}, true);
  printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "shader: fake librashader: frame 0 failed\n");
}

TEST_F(ShadingTest, TheOverlayIsBlendedOverTheWholeWindow) {
  std::string error;
  ASSERT_TRUE(shading_.Open(window_, error)) << error;
  ASSERT_TRUE(shading_.Load(Preset("plain.slangp", ""), error)) << error;
  const std::vector<unsigned> white(12, 0xFFFFFFFFu);
  // Opaque green at the top left; elsewhere nothing (premultiplied: all zero). Near the
  // corners the smooth scaling takes one overlay pixel alone.
  const std::vector<unsigned> overlay = {0xFF00FF00u, 0, 0, 0};
  shading_.SetOverlay(overlay.data(), 2, 2);
  std::vector<unsigned> shown = ShowAndRead(white, 4, 3, {0, 0, 320, 240}, true);
  EXPECT_EQ(shown[20 * 320 + 20], 0xFF00FF00u);
  EXPECT_EQ(shown[220 * 320 + 300], 0xFFFFFFFFu);
  shading_.SetOverlay(nullptr, 0, 0);
  shown = ShowAndRead(white, 4, 3, {0, 0, 320, 240}, true);
  EXPECT_EQ(shown[20 * 320 + 20], 0xFFFFFFFFu);
}

TEST_F(ShadingTest, NoContextOnAWindowWithoutOpenGL) {
  SDL_Window* plain = SDL_CreateWindow("plain", 64, 64, 0);
  ASSERT_NE(plain, nullptr) << SDL_GetError();
  std::string error;
  EXPECT_FALSE(shading_.Open(plain, error));
  EXPECT_NE(error, "");
  // Nothing to load into.
  std::string loadError;
  EXPECT_FALSE(shading_.Load(Preset("plain.slangp", ""), loadError));
  EXPECT_NE(loadError, "");
  std::vector<unsigned> out;
  int w = 0, h = 0;
  EXPECT_FALSE(shading_.ReadBack(out, w, h));
  SDL_DestroyWindow(plain);
}

}  // namespace
}  // namespace port
