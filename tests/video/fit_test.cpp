// FitPicture for every scaling and shape mode.

#include "game/video/fit.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvalin::video;

// One row of the table: a name, the arguments for FitPicture, then the rectangle expected back.
// Rows are filled by position, so the field order must match them.
struct FitCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  int w, h;
  float pw, ph, aspect;
  int scaling, shape;
  float x, y, rw, rh;
};

class Fit : public testing::TestWithParam<FitCase> {};

// The comparison is exact although the fields are floats: the expected values are whole numbers,
// and a result such as 362.5 would fail.
TEST_P(Fit, Rectangle) {
  const FitCase& c = GetParam();
  const SDL_FRect r = FitPicture(c.w, c.h, c.pw, c.ph, c.aspect, c.scaling, c.shape);
  EXPECT_EQ(r.x, c.x);
  EXPECT_EQ(r.y, c.y);
  EXPECT_EQ(r.w, c.rw);
  EXPECT_EQ(r.h, c.rh);
}

constexpr float k43 = 4.0f / 3.0f;

// How the numbers come about: SharpAspect fills the height, 1080 * 4/3 = 1440 wide, leaving (1920
// - 1440) / 2 = 240 at the left. WholeAspect takes 4 * 224 = 896 lines, 1194.67 wide rounded to
// 1195, and the margin of 362.5 is cut to 362. SmoothSquareTall is bound by its width: 800 * 224 /
// 352 gives 509 lines. WholeFill keeps the full width but only 3 * 224 = 672 lines.
INSTANTIATE_TEST_SUITE_P(
    Modes, Fit,
    testing::Values(
        FitCase{"SharpAspect", 1920, 1080, 352, 224, k43, kScaleSharp, kShapeAspect, 240, 0, 1440,
                1080},
        FitCase{"WholeAspect", 1920, 1080, 352, 224, k43, kScaleWholePixels, kShapeAspect, 362, 92,
                1195, 896},
        // 448 lines count as 224.
        FitCase{"WholeInterlaced", 1920, 1080, 704, 448, k43, kScaleWholePixels, kShapeAspect, 362,
                92, 1195, 896},
        // Shorter than one picture: as Sharp.
        FitCase{"WholeTooShort", 400, 200, 320, 224, k43, kScaleWholePixels, kShapeAspect, 66, 0,
                267, 200},
        // Too narrow for four times: three.
        FitCase{"WholeNarrow", 1000, 1080, 320, 224, k43, kScaleWholePixels, kShapeAspect, 52, 204,
                896, 672},
        // Too narrow for even one: as Sharp.
        FitCase{"WholeNoneFits", 200, 240, 320, 224, k43, kScaleWholePixels, kShapeAspect, 0, 45,
                200, 150},
        FitCase{"SmoothAspect", 960, 720, 320, 224, k43, kScaleSmooth, kShapeAspect, 0, 0, 960,
                720},
        FitCase{"SharpSquare", 960, 720, 320, 224, k43, kScaleSharp, kShapeSquare, 0, 24, 960, 672},
        FitCase{"WholeSquare", 960, 720, 320, 224, k43, kScaleWholePixels, kShapeSquare, 0, 24, 960,
                672},
        FitCase{"SmoothSquareTall", 800, 1000, 352, 224, k43, kScaleSmooth, kShapeSquare, 0, 245,
                800, 509},
        FitCase{"SharpFill", 1000, 700, 320, 224, k43, kScaleSharp, kShapeFill, 0, 0, 1000, 700},
        FitCase{"SmoothFill", 1000, 700, 320, 224, k43, kScaleSmooth, kShapeFill, 0, 0, 1000, 700},
        FitCase{"WholeFill", 1000, 700, 320, 224, k43, kScaleWholePixels, kShapeFill, 0, 14, 1000,
                672},
        FitCase{"WideAspect", 1920, 1080, 352, 224, 16.0f / 9.0f, kScaleSharp, kShapeAspect, 0, 0,
                1920, 1080},
        FitCase{"EmptyWindow", 0, 0, 320, 224, k43, kScaleWholePixels, kShapeFill, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

}  // namespace
