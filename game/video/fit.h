#pragma once
// Where a picture goes in a window, by the scaling and shape modes.

#include <SDL3/SDL_rect.h>

namespace quorvalin::video {

// Scaling modes (the choices of "display_scaling").
inline constexpr int kScaleSharp = 0;
inline constexpr int kScaleWholePixels = 1;
inline constexpr int kScaleSmooth = 2;
// Shape modes (the choices of "display_shape").
inline constexpr int kShapeAspect = 0;  // the aspect argument (4:3)
inline constexpr int kShapeSquare = 1;  // square pixels
inline constexpr int kShapeFill = 2;    // the window's own shape

// The rectangle of the picture in a window of windowWidth x windowHeight pixels.
SDL_FRect FitPicture(int windowWidth, int windowHeight, float pictureWidth, float pictureHeight,
                     float aspect, int scaling, int shape);

}  // namespace quorvalin::video
