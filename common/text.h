#pragma once
// The built-in text drawer of the in-game menu and the HUD: a 5 x 8 bitmap font for the
// characters 32 to 126, rectangles blended into a 32-bit picture, and word wrapping. Pictures
// are rows of 0xAABBGGRR words; everything drawn is clipped to the picture.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace razori::text {

// 0xAABBGGRR; the alpha tells how strongly the colour covers the picture.
using Color = uint32_t;

// 95 glyphs for the characters 32 to 126, 5 bytes each: one byte a column from left to right,
// bit 0 the top row and bit 7 the bottom row (descenders).
extern const std::array<uint8_t, 475> kFont;

// The 5 column bytes of c's glyph; a character outside 32-126 gets the glyph of '?'.
const uint8_t* Glyph(char c);

struct Canvas {
  uint32_t* pixels;
  int width;
  int height;
};

// Covers the rectangle x0..x1, y0..y1 (truncated to whole pixels, clamped to the picture) with
// the colour: each of red, green and blue becomes (old * (255 - a) + new * a) / 255, alpha 0xFF.
void Fill(Canvas canvas, float x0, float y0, float x1, float y1, Color color);

// Draws the text with its first cell's top-left corner at (x, y); each font pixel is p picture
// pixels and each character 6p wide. Not wrapped.
void Draw(Canvas canvas, float x, float y, float p, std::string_view text, Color color);

// Width of the text drawn with font pixel p.
float Width(std::string_view text, float p);

// Breaks the text into lines of at most width / 6p characters (at least 1; the whole text when
// width is not positive), at the last space that fits, else in the middle of a word. Runs of
// spaces at a break are dropped. An empty text has no lines.
std::vector<std::string> Wrap(std::string_view text, float width, float p);

// Draws wrapped lines 10p apart from (x, y).
void DrawLines(Canvas canvas, float x, float y, float p, const std::vector<std::string>& lines,
               Color color);

}  // namespace razori::text
