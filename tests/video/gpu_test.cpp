// The GPU back end on a real device (lavapipe here): scene-builder scenes drawn in software and
// on the GPU, fitting and read-back, and the device objects' life.
#include "game/video/gpu.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "game/port/hud.h"
#include "game/port/port.h"
#include "tests/support/picture.h"
#include "tests/video/scenes.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

// Lavapipe stays loaded so that what it keeps for the process carries its name; those
// allocations are not reported.
[[maybe_unused]] static const bool g_lavapipeKept =
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) != nullptr;
extern "C" const char* __lsan_default_options() {
  return "suppressions=" QUORVALIN_GPU_LSAN_SUPPRESSIONS;
}
#endif

namespace quorvalin::video::test {
namespace {

using quorvalin::test::MatchesBaseline;
using quorvalin::test::Picture;

// SDL's warnings and errors, which carry the Vulkan validation layer's messages.
int gpuMessages = 0;
void CountMessages(void*, int category, SDL_LogPriority priority, const char* message) {
  if (priority >= SDL_LOG_PRIORITY_WARN) {
    ++gpuMessages;
    std::fprintf(stderr, "SDL (%d): %s\n", category, message);
  }
}

// One device for the program, in debug mode so validation layers report through SDL's log.
SDL_GPUDevice* Device() {
  static SDL_GPUDevice* const device = [] {
    SDL_SetLogOutputFunction(CountMessages, nullptr);
    if (!SDL_Init(SDL_INIT_VIDEO)) return static_cast<SDL_GPUDevice*>(nullptr);
    SDL_GPUDevice* made =
        SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL, true, nullptr);
    std::atexit([] {
      if (Device()) SDL_DestroyGPUDevice(Device());
      SDL_Quit();
    });
    return made;
  }();
  return device;
}

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Device(), nullptr) << "no GPU device: " << SDL_GetError();
    ASSERT_TRUE(gpu.Init(Device()));
    gpuMessages = 0;
  }
  void TearDown() override {
    gpu.Shutdown();
    EXPECT_EQ(gpuMessages, 0) << "SDL or the validation layer reported problems";
  }

  // The picture of one frame of `setup` on the GPU at `scale`, composed at `outW` x `outH`
  // (the layer size when 0).
  Picture GpuPicture(const std::function<void(Scene&)>& setup, unsigned scale = 1,
                     unsigned outW = 0, unsigned outH = 0, unsigned extra = 0) {
    // A back end of its own: the sprite textures keep what earlier frames drew, like the VDP1's
    // frame buffers.
    gpu.Shutdown();
    gpu = Gpu();
    EXPECT_TRUE(gpu.Init(Device()));
    Scene s;
    s.r.SetMode(Renderer::Mode::Gpu, nullptr, nullptr);
    s.r.extraColumns = extra;
    bool drawn = false;
    s.r.SetFrameSink([&](const Frame& f) {
      gpu.internalScale = scale;
      gpu.SetOutputSize(outW ? outW : f.layerWidth, outH ? outH : f.layerHeight);
      gpu.Draw(f);
      drawn = true;
    });
    setup(s);
    s.Render();
    // The first frame after a size change gathers its rows again.
    if (!drawn) s.Render();
    EXPECT_TRUE(drawn);
    std::vector<unsigned> pixels;
    EXPECT_TRUE(gpu.Read(pixels));
    Picture p(int(gpu.pictureWidth), int(gpu.pictureHeight));
    for (size_t i = 0; i < pixels.size() && i < p.pixels.size(); ++i) p.pixels[i] = pixels[i];
    return p;
  }

  Gpu gpu;
};

Picture SoftwarePicture(const std::function<void(Scene&)>& setup) {
  Scene s;
  setup(s);
  return s.Render();
}

// Pixels whose colour differs from the other picture's by more than `tolerance` in a channel.
// Pixels inside `skip` (x0, y0, x1, y1, ends excluded) are not compared.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
int Differences(const Picture& a, const Picture& b, int tolerance, std::string* first,
                Rect skip = {}) {
  if (a.width != b.width || a.height != b.height) return -1;
  int count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (x >= skip.x0 && x < skip.x1 && y >= skip.y0 && y < skip.y1) continue;
      const uint32_t p = a.at(x, y), q = b.at(x, y);
      bool differ = false;
      for (int c = 0; c < 3; ++c)
        differ |= std::abs(int((p >> (8 * c)) & 0xFF) - int((q >> (8 * c)) & 0xFF)) > tolerance;
      if (!differ) continue;
      if (count++ == 0 && first) {
        char text[96];
        std::snprintf(text, sizeof text, "first at (%d, %d): %06X against %06X", x, y,
                      unsigned(p & 0xFFFFFF), unsigned(q & 0xFFFFFF));
        *first = text;
      }
    }
  return count;
}

void SpritesOnly(Scene& s) {
  s.Reg(kBGON, 0);
  s.Reg(kPRISA, 0x0606);
  s.Reg(kPRISB, 0x0606);
  s.Reg(kPRISC, 0x0606);
  s.Reg(kPRISD, 0x0606);
  s.Reg(kBKTAU, 0x0003);
  s.Vram16(0x60000, Rgb(2, 4, 8));
  SpriteField(s, 0);
}

// Sprites whose textures hold no end code: normal, scaled and distorted sprites in 16-colour
// look-up, 16-colour bank and 256-colour modes, flips, a gouraud polygon, a mesh polygon, a
// half-luminance sprite, lines and a user-clipped sprite, over a back colour.
void PlainSprites(Scene& s) {
  s.Reg(kBGON, 0);
  s.Reg(kSPCTL, 0x0020);
  s.Reg(kPRISA, 0x0606);
  s.Reg(kBKTAU, 0x0003);
  s.Vram16(0x60000, Rgb(2, 4, 8));
  Palette(s);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; x += 2) {
      s.Vdp1Vram8(0x20000 + y * 8 + x / 2,
                  uint8_t(((((x + y) % 14) + 1) << 4) | (((x * y) % 14) + 1)));
      s.Vdp1Vram8(0x21000 + y * 16 + x, uint8_t(1 + ((x * 7 + y * 3) % 200)));
      s.Vdp1Vram8(0x21000 + y * 16 + x + 1, uint8_t(1 + ((x * 5 + y) % 200)));
    }
  for (unsigned i = 0; i < 16; ++i) s.Vdp1Vram16(0x30000 + 2 * i, Rgb(i * 2, 31 - i, 16));
  s.Vdp1Vram16(0x30100, Rgb(31, 4, 4, false));
  s.Vdp1Vram16(0x30102, Rgb(4, 31, 4, false));
  s.Vdp1Vram16(0x30104, Rgb(4, 4, 31, false));
  s.Vdp1Vram16(0x30106, Rgb(31, 31, 4, false));
  const uint16_t lut = 1 << 3;
  s.Draw({
      Cmd().Ctrl(0).Pmod(lut).Colr(0x30000 / 8).Src(0x20000).Size(16, 16).A(4, 4),
      Cmd().Ctrl(0x30).Pmod(lut).Colr(0x30000 / 8).Src(0x20000).Size(16, 16).A(24, 4),
      Cmd().Ctrl(0).Pmod(0).Colr(0x20).Src(0x20000).Size(16, 16).A(44, 4),
      Cmd().Ctrl(0).Pmod(4 << 3).Colr(0).Src(0x21000).Size(16, 16).A(64, 4),
      Cmd().Ctrl(0).Pmod(lut | 2).Colr(0x30000 / 8).Src(0x20000).Size(16, 16).A(84, 4),
      Cmd().Ctrl(1).Pmod(lut).Colr(0x30000 / 8).Src(0x20000).Size(16, 16).A(10, 40).C(50, 72),
      Cmd().Ctrl(1).Pmod(lut).Colr(0x30000 / 8).Src(0x20000).Size(16, 16).A(60, 40).C(68, 46),
      Cmd()
          .Ctrl(2)
          .Pmod(lut | 4)
          .Colr(0x30000 / 8)
          .Src(0x20000)
          .Size(16, 16)
          .Grda(0x30100)
          .A(120, 40)
          .B(150, 44)
          .C(146, 74)
          .D(118, 68),
      Cmd()
          .Ctrl(4)
          .Pmod(4)
          .Colr(Rgb(16, 16, 16))
          .Grda(0x30100)
          .A(20, 150)
          .B(120, 140)
          .C(130, 210)
          .D(10, 215),
      Cmd()
          .Ctrl(4)
          .Pmod(0x100)
          .Colr(Rgb(31, 31, 31))
          .A(150, 120)
          .B(250, 130)
          .C(240, 190)
          .D(160, 180),
      Cmd().Ctrl(8).A(200, 10).C(260, 60),
      Cmd()
          .Ctrl(1)
          .Pmod(lut | 0x400)
          .Colr(0x30000 / 8)
          .Src(0x20000)
          .Size(16, 16)
          .A(190, 0)
          .C(280, 80),
      Cmd().Ctrl(6).Colr(Rgb(31, 0, 31)).A(5, 100).B(300, 110),
      Cmd().Ctrl(5).Colr(Rgb(31, 31, 0)).A(5, 5).B(315, 5).C(315, 218).D(5, 218),
  });
}

// At scale 1 the GPU's layers, priorities, back screen and sprites agree with software. The
// GPU path does no VDP1 half transparency: the sprite field's half-transparent polygon's box
// (frame 0) is left out. Its textures hold end codes: the VDP1 ends a span at one, the GPU
// drops only the end-code dot, so up to 10% of that scene's pixels may differ. Slanted quads are
// drawn by inverting the quad's bilinear map where the VDP1 walks spans between two edges:
// pixels along slanted edges may differ (up to 5% of the plain sprites' scene). The floor is
// sampled from VDP2 memory per GPU pixel from the line's two end points in floats, where software
// steps in 1/1024 fixed point: a plane coordinate can land on the other side of a dot border, so
// the floor scene allows a small share of pixels to differ.
TEST_F(GpuTest, ScenesAgreeWithSoftwareAtScaleOne) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    double share;  // of pixels allowed to differ
    Rect skip;
  };
  const Rect halfTransparent = {150, 20, 251, 91};
  const Case cases[] = {
      {"four layers", [](Scene& s) { FourLayers(s); }, 0.0, {}},
      {"plain sprites", PlainSprites, 0.05, {}},
      {"distorted sprites turned a quarter, flipped and mirrored",
       [](Scene& s) {
         PlainSprites(s);
         const Cmd sprite = Cmd().Pmod(1 << 3).Colr(0x30000 / 8).Src(0x20000).Size(16, 16);
         s.Draw({Cmd(sprite).Ctrl(0x12).A(80, 100).B(80, 131).C(49, 131).D(49, 100),
                 Cmd(sprite).Ctrl(2).A(149, 100).B(149, 131).C(180, 131).D(180, 100)});
       },
       0.0,
       {}},
      {"sprite field", SpritesOnly, 0.1, halfTransparent},
      {"sprites over four layers",
       [](Scene& s) {
         FourLayers(s);
         SpriteField(s, 0);
       },
       0.1, halfTransparent},
      {"sprites, second frame",
       [](Scene& s) {
         FourLayers(s);
         SpriteField(s, 1);
       },
       0.1, halfTransparent},
      {"floor", [](Scene& s) { Floor(s); }, 0.01, {}},
      {"display off shows black",
       [](Scene& s) {
         FourLayers(s);
         s.Reg(kTVMD, 0x0000);
       },
       0.0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture soft = SoftwarePicture(c.setup);
    const Picture hard = GpuPicture(c.setup);
    std::string first;
    const int differ = Differences(hard, soft, 0, &first, c.skip);
    ASSERT_GE(differ, 0) << "sizes " << hard.width << "x" << hard.height << " and " << soft.width
                         << "x" << soft.height;
    EXPECT_LE(differ, int(c.share * soft.width * soft.height)) << differ << " pixels, " << first;
    if (differ > int(c.share * soft.width * soft.height)) {
      // Both pictures for a look.
      const auto base = std::filesystem::temp_directory_path() /
                        ("quorvalin_gpu_case" + std::to_string(&c - cases));
      quorvalin::test::WritePicturePng(base.string() + ".gpu.png", hard);
      quorvalin::test::WritePicturePng(base.string() + ".software.png", soft);
      ADD_FAILURE() << "pictures: " << base.string() << ".{gpu,software}.png";
    }
  }
}

// Higher internal scales and the widescreen columns against committed pictures.
TEST_F(GpuTest, ScaledAndWidescreenPicturesMatchBaselines) {
  auto scene = [](Scene& s) {
    FourLayers(s);
    SpriteField(s, 0);
  };
  EXPECT_TRUE(MatchesBaseline("video/gpu_sprites_over_layers_x2", GpuPicture(scene, 2, 640, 448)));
  EXPECT_TRUE(MatchesBaseline("video/gpu_sprites_over_layers_wide",
                              GpuPicture(scene, 2, 2 * (320 + 2 * 59), 448, 59)));
  EXPECT_TRUE(
      MatchesBaseline("video/gpu_floor_x2", GpuPicture([](Scene& s) { Floor(s); }, 2, 640, 448)));
}

// The HUD layer is blended over the picture only in what is shown; a HUD that goes away leaves
// the clean picture.
TEST_F(GpuTest, TheHudIsDrawnOverTheShownPictureAndTakenAwayAgain) {
  const Picture plain = GpuPicture([](Scene& s) { FourLayers(s); });
  // Opaque white over the left half, nothing over the right half.
  std::vector<unsigned> hud(16 * 8, 0);
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; ++x) hud[y * 16 + x] = 0xFFFFFFFFu;
  gpu.SetHudLayer(hud.data(), 16, 8);
  ASSERT_TRUE(gpu.hudPresent);
  std::vector<unsigned> read, shown;
  ASSERT_TRUE(gpu.Read(read));
  EXPECT_EQ(read[0], plain.pixels[0]) << "Read leaves the HUD out until it is applied";
  ASSERT_TRUE(gpu.ReadShown(shown));
  const unsigned w = gpu.pictureWidth;
  const unsigned h = gpu.pictureHeight;
  EXPECT_EQ(shown[size_t(h / 2) * w + w / 8] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(shown[size_t(h / 2) * w + w - 8], plain.pixels[size_t(h / 2) * w + w - 8]);
  // Gone: the clean copy comes back.
  gpu.hudPresent = false;
  gpu.hudChanged = true;
  ASSERT_TRUE(gpu.ReadShown(shown));
  EXPECT_EQ(shown, std::vector<unsigned>(plain.pixels.begin(), plain.pixels.end()));
}

// The port's HUD layer: drawn at most 720 lines tall, uploaded again only when the HUD or the
// picture size changed, and taken away once when nothing is left to show.
TEST_F(GpuTest, ThePortUploadsItsHudLayerOnlyWhenSomethingChanged) {
  const Picture plain = GpuPicture([](Scene& s) { FourLayers(s); });
  const unsigned w = gpu.pictureWidth, h = gpu.pictureHeight;
  port::Port p;
  p.gpu = &gpu;
  port::SetHudNote("NOTE");
  p.UpdateHud();
  ASSERT_TRUE(gpu.hudPresent);
  EXPECT_EQ(gpu.hudWidth, w);
  EXPECT_EQ(gpu.hudHeight, h);
  std::vector<unsigned> shown;
  ASSERT_TRUE(gpu.ReadShown(shown));
  EXPECT_NE(shown[size_t(h / 20) * w + w / 2], plain.pixels[size_t(h / 20) * w + w / 2])
      << "the note at the top";
  EXPECT_EQ(shown[size_t(h - 2) * w + w / 2], plain.pixels[size_t(h - 2) * w + w / 2]);

  struct Step {
    const char* what;
    const char* note;
    unsigned width, height;   // the picture size the back end reports
    bool uploaded;            // the layer was handed over again
    unsigned layerW, layerH;  // its size then
  };
  const Step steps[] = {
      {"nothing changed", "NOTE", w, h, false, 0, 0},
      {"a tall picture", "NOTE", 1410, 1080, true, 940, 720},
      {"the same note again", "NOTE", 1410, 1080, false, 0, 0},
      {"another note", "SPEED 50%", w, h, true, w, h},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    gpu.pictureWidth = step.width;
    gpu.pictureHeight = step.height;
    gpu.hudChanged = false;
    port::SetHudNote(step.note);
    p.UpdateHud();
    EXPECT_EQ(gpu.hudChanged, step.uploaded);
    if (step.uploaded) {
      EXPECT_EQ(gpu.hudWidth, step.layerW);
      EXPECT_EQ(gpu.hudHeight, step.layerH);
    }
  }
  gpu.pictureWidth = w;
  gpu.pictureHeight = h;

  // Nothing to show: the next shown picture is the clean one, and later calls change nothing.
  port::SetHudNote("");
  p.UpdateHud();
  EXPECT_FALSE(gpu.hudPresent);
  EXPECT_TRUE(gpu.hudChanged);
  ASSERT_TRUE(gpu.ReadShown(shown));
  EXPECT_EQ(shown, std::vector<unsigned>(plain.pixels.begin(), plain.pixels.end()));
  gpu.hudChanged = false;
  p.UpdateHud();
  EXPECT_FALSE(gpu.hudChanged);
  EXPECT_FALSE(gpu.hudPresent);
  p.gpu = nullptr;
}

TEST_F(GpuTest, ReadBeforeAnyFrameFailsAndSizesStayAtLeastSixteen) {
  std::vector<unsigned> pixels;
  EXPECT_FALSE(gpu.Read(pixels));
  gpu.SetOutputSize(0, 0);
  EXPECT_EQ(gpu.outputWidth, 16u);
  EXPECT_EQ(gpu.outputHeight, 16u);
  gpu.SizeFor(0, 0);
  EXPECT_EQ(gpu.outputWidth, 16u);
  EXPECT_EQ(gpu.outputHeight, 16u);
}

TEST_F(GpuTest, ScaleFollowsTheOutputHeightUpToEight) {
  struct Case {
    unsigned setting, outputHeight, frameHeight, scale;
  };
  const Case cases[] = {{0, 448, 224, 4}, {12, 448, 224, 8}, {0, 0, 0, 1}, {3, 480, 224, 3}};
  for (const Case& c : cases) {
    gpu.internalScale = c.setting;
    gpu.outputHeight = c.outputHeight;
    EXPECT_EQ(gpu.ScaleFor(c.frameHeight), c.scale) << c.setting << " " << c.frameHeight;
  }
}

TEST_F(GpuTest, ShutdownTwiceLeavesNoDevice) {
  gpu.Shutdown();
  EXPECT_EQ(gpu.device, nullptr);
  gpu.Shutdown();
  EXPECT_EQ(gpu.device, nullptr);
}

}  // namespace
}  // namespace quorvalin::video::test
