/*
 * Turns a window size, a picture size and the two modes into one centred rectangle. The shape mode
 * settles a width-to-height ratio first, then whole-pixel scaling tries multiples of a base
 * height. A width still at -1 means no multiple was chosen, and the largest fit is used instead.
 */
#include "game/video/fit.h"

#include <algorithm>
#include <cmath>

namespace quorvalin::video {

SDL_FRect FitPicture(int windowWidth, int windowHeight, float pictureWidth, float pictureHeight,
                     float aspect, int scaling, int shape) {
  const double w = windowWidth;
  const double h = windowHeight;
  double ratio = aspect;
  if (shape == kShapeSquare)
    ratio = double{pictureWidth} / pictureHeight;
  else if (shape == kShapeFill)
    ratio = windowHeight > 0 ? w / h : aspect;

  double width = -1;
  double height = -1;
  if (scaling == kScaleWholePixels) {
    // Heights above 300 count as half: 448 lines give a base of 224, so a 1080-high window starts
    // at n = 4, 896 pixels tall.
    const int base = static_cast<int>(pictureHeight > 300 ? pictureHeight / 2 : pictureHeight);
    const int n = windowHeight / std::max(base, 1);
    if (n > 0) {
      if (shape == kShapeFill) {
        width = w;
        height = static_cast<double>(base) * n;
      } else {
        for (int k = n; k >= 1; --k) {
          const double tall = static_cast<double>(base) * k;
          const double wide = std::round(ratio * tall);
          if (wide <= w) {
            width = wide;
            height = tall;
            break;
          }
        }
      }
    }
  }
  if (width < 0) {
    width = std::min(std::round(ratio * h), w);
    height = shape == kShapeFill ? h : std::round(width / ratio);
  }
  SDL_FRect r;
  r.x = static_cast<float>(std::floor((w - width) / 2));
  r.y = static_cast<float>(std::floor((h - height) / 2));
  r.w = static_cast<float>(width);
  r.h = static_cast<float>(height);
  return r;
}

}  // namespace quorvalin::video
