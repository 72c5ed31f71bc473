// The built-in text drawer and the menu picture: glyphs, blending and clipping, wrapping, the
// panel's layout, pictures compared with baselines, and tiny pictures drawn without a stray write.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/menu.h"
#include "common/text.h"
#include "tests/support/picture.h"

namespace razori {
namespace {

using quorvalin::test::MatchesBaseline;
using quorvalin::test::Picture;

// Copies the five bytes out so that comparisons go by content rather than by pointer and a failure
// prints them. Each byte is one column, left to right, with bit 0 as the top row: the 0x5F of '!'
// sets rows 0 to 4 and 6.
std::vector<uint8_t> GlyphBytes(char c) {
  const uint8_t* g = text::Glyph(c);
  return std::vector<uint8_t>(g, g + 5);
}

TEST(Font, GlyphsLieInCharacterOrderAndOthersDrawAsQuestionMarks) {
  EXPECT_EQ(GlyphBytes('!'), (std::vector<uint8_t>{0x00, 0x00, 0x5F, 0x00, 0x00}));
  EXPECT_EQ(GlyphBytes('A'), (std::vector<uint8_t>{0x7E, 0x11, 0x11, 0x11, 0x7E}));
  EXPECT_EQ(GlyphBytes('g'), (std::vector<uint8_t>{0x18, 0xA4, 0xA4, 0xA4, 0x7C}));
  EXPECT_EQ(GlyphBytes(' '), (std::vector<uint8_t>(5, 0)));
  // 0x1F and 0x7F sit just outside the printable range. 0xC3 and 0xFF are negative where char is
  // signed, so they also check that the lookup doesn't index with a raw char. The cast in the
  // message prints them as 195 and 255.
  for (char c : {'\0', '\n', '\x1F', '\x7F', '\xC3', '\xFF'})
    EXPECT_EQ(GlyphBytes(c), GlyphBytes('?')) << int(static_cast<unsigned char>(c));
  // Every printable character has a glyph of its own, and only descenders use row 7.
  for (int c = 33; c <= 126; ++c) {
    // The loop begins at 33 because the space, 32, is blank and would fail the check below.
    const std::vector<uint8_t> g = GlyphBytes(char(c));
    EXPECT_NE(g, std::vector<uint8_t>(5, 0)) << char(c);
    // Starting at c + 1 compares each pair once and keeps a glyph from being compared with itself.
    for (int other = c + 1; other <= 126; ++other)
      EXPECT_NE(g, GlyphBytes(char(other))) << char(c) << " and " << char(other);
  }
}

TEST(TextFill, BlendsByAlphaAndClipsToThePicture) {
  struct Case {
    const char* what;
    float x0, y0, x1, y1;
    text::Color color;
    std::vector<uint32_t> expected;  // the 4 x 2 picture afterwards, rows top first
  };
  const uint32_t o = 0x00102030u;  // alpha 0 before: every written pixel gets 0xFF
  const uint32_t w = 0xFFFFFFFFu;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Edges are cut to whole pixels and the end is exclusive: x 0.9 to 2.9 becomes 0 to 2 and y 0.5
  // to 1.99 becomes 0 to 1, which fills two pixels of the top row. A NaN left edge acts as 0. With
  // alpha 70 the low channel goes from 48 to (48 * 185 + 17850) / 255 = 104, or 0x68. Alpha 0
  // keeps the colour but still makes the pixel opaque.
  const Case cases[] = {
      {"opaque, truncated ends", 0.9f, 0.5f, 2.9f, 1.99f, w, {w, w, o, o, o, o, o, o}},
      {"partly outside on every side", -5, -5, 50, 50, w, {w, w, w, w, w, w, w, w}},
      {"wholly left", -9, 0, -1, 2, w, {o, o, o, o, o, o, o, o}},
      {"wholly below", 0, 2, 4, 9, w, {o, o, o, o, o, o, o, o}},
      {"empty", 2, 0, 2, 2, w, {o, o, o, o, o, o, o, o}},
      {"reversed", 3, 2, 1, 0, w, {o, o, o, o, o, o, o, o}},
      {"not a number", nan, 0, 4, 2, w, {w, w, w, w, w, w, w, w}},
      {"infinite", -inf, 1, inf, inf, w, {o, o, o, o, w, w, w, w}},
      // Alpha 70 of white: (old * 185 + 17850) / 255 per channel.
      {"alpha 70", 3, 1, 4, 2, 0x46FFFFFFu, {o, o, o, o, o, o, o, 0xFF515D68u}},
      {"alpha 0", 0, 0, 1, 1, 0x00FFFFFFu, {0xFF102030u, o, o, o, o, o, o, o}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh picture, since blending depends on what was there before.
    std::vector<uint32_t> pixels(8, o);
    text::Fill({pixels.data(), 4, 2}, c.x0, c.y0, c.x1, c.y1, c.color);
    EXPECT_EQ(pixels, c.expected) << c.what;
  }
}

TEST(TextWrap, BreaksAtTheLastSpaceThatFits) {
  struct Case {
    const char* what;
    const char* text;
    float width;  // with font pixel 1: 6 per character
    std::vector<std::string> lines;
  };
  // The width is divided by 6 and cut, so 42 gives 7 characters and 23.9 gives 3. A space just
  // past the limit still counts as a break: "one two" is 7 long and the space after it is at index
  // 7. A space at index 0 isn't a break, as it would make an empty line. A positive width below
  // one cell still takes one character a line, while zero or less turns wrapping off.
  const Case cases[] = {
      {"empty", "", 60, {}},
      {"fits", "one two", 42, {"one two"}},
      {"at a space", "one two three", 42, {"one two", "three"}},
      {"space exactly at the limit", "abcdef ghi", 36, {"abcdef", "ghi"}},
      {"a word too long", "abcdefghij", 24, {"abcd", "efgh", "ij"}},
      {"runs of spaces dropped after the break", "ab    cd", 18, {"ab ", "cd"}},
      {"space at position 0 only", " abcdef", 18, {" ab", "cde", "f"}},
      {"truncated width", "abc def", 23.9f, {"abc", "def"}},
      {"less than a cell: one per line", "ab c", 2, {"a", "b", "c"}},
      {"no width: the whole text", "one two three", 0, {"one two three"}},
      {"negative width", "one two", -5, {"one two"}},
  };
  for (const Case& c : cases) EXPECT_EQ(text::Wrap(c.text, c.width, 1), c.lines) << c.what;
  // 320 x 224: text width 272 holds 45 characters at scale 1, 22 at scale 2.
  EXPECT_EQ(text::Wrap(std::string(100, 'x'), 272, 1).front().size(), 45u);
  // At scale 2 a cell is 12 wide, and 272 / 12 = 22.67 is cut to 22.
  EXPECT_EQ(text::Wrap(std::string(100, 'x'), 272, 2).front().size(), 22u);
}

TEST(TextDraw, CellsAreSixFontPixelsWideAndClipAtThePicture) {
  Picture pic(14, 10, 0xFF000000u);
  text::Draw({pic.pixels.data(), pic.width, pic.height}, 1, 1, 1, "!!", 0xFFFFFFFFu);
  // "!": column 2, rows 0-4 and 6.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 14; ++x) {
      // The text begins at x 1, so column 2 of the first cell is at 1 + 2 = 3 and that of the
      // second at 1 + 6 + 2 = 9. Row 5 of the glyph is blank, which leaves y 6 unset.
      const bool set = (x == 3 || x == 9) && y >= 1 && y <= 7 && y != 6;
      EXPECT_EQ(pic.at(x, y), set ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
  // Drawn at 3 pixels a font pixel from outside the top left, only the visible part lands.
  Picture big(8, 8, 0xFF000000u);
  // Column 2 begins at -6 + 2 * 3 = 0, so the first two columns fall wholly left of the picture
  // and are clipped.
  text::Draw({big.pixels.data(), 8, 8}, -6, -3, 3, "A", 0xFFFFFFFFu);
  // Column 2 (x 0..2) holds rows 0 and 4 (y -3..-1 clipped, 9..11 below the picture).
  for (int y = 0; y < 8; ++y) EXPECT_EQ(big.at(0, y), 0xFF000000u) << y;
  // Column 4 (x 6..8) holds rows 1-6: y 0 .. 8 clipped to the picture.
  for (int y = 0; y < 8; ++y) EXPECT_EQ(big.at(6, y), 0xFFFFFFFFu) << y;
  // Three cells of 6 font pixels at scale 2 make 36, so the blank column after the last character
  // is counted too.
  EXPECT_EQ(text::Width("abc", 2), 36.0f);
}

MenuRow Row(int32_t kind, int32_t value = 0, std::string text = "", std::string help = "") {
  return MenuRow{kind, value, std::move(text), std::move(help)};
}

// At 194 characters this needs at least five lines of 45, so it exercises wrapped help in the 320
// x 224 baseline.
const char* const kLongHelp =
    "Shows the game a frame or two further on than it is, so that what you press is seen sooner "
    "(input lag taken away). The game runs exactly as without it; it takes two or three times "
    "the processor.";

// A menu like the port's, with values the test controls.
struct Scene {
  // One value per feature, in the order of c.features below. The 2 selects the longest shader
  // name, which the long-value baseline draws.
  std::vector<int32_t> values = {1, 0, 2, 0, 0};
  bool muted = false;
  Menu menu;

  // The callbacks capture this, so a Scene must stay where it was built: a copied or moved one
  // would hold a menu that still reads the old object.
  Scene() {
    MenuConfig c;
    c.groups = {{Row(kRowSaveState), Row(kRowLoadState), Row(kRowSlot)},
                {Row(kRowAllPages), Row(kRowSpeed), Row(kRowMute),
                 Row(kRowAction, 1, "Set reset point", "Keeps the game as it is now."),
                 Row(kRowAction, 2, "Go to reset point", "Goes back to the reset point.")},
                {Row(kRowQuit), Row(kRowResume)}};
    // The list mixes features with choices and features without, long titles and values that
    // compete for the width of a row, and bytes with no glyph.
    c.features = {
        {"Game", "Run-ahead", kLongHelp, {"Off", "1 frame", "2 frames"}},
        {"Display", "Widescreen", "16:9.", {}},
        {"Display",
         "Shader",
         "Through a shader.",
         {"Off", "CRT", "Scanlines, strong and very long indeed"}},
        {"Display", "A title long enough to crowd", "A crowded row.", {"X"}},
        {"Display", "Caf\xC3\xA9 \x7F", "Bytes outside the font: caf\xC3\xA9.", {}},
    };
    c.speeds = {"100%", "50%", "25%"};
    c.speed_help = "How fast the game runs.";
    c.choose_keys = "Enter or A";
    // A read past the table gives 0, while the setter below uses at() and throws, so a write to a
    // wrong index fails the test loudly.
    c.feature_value = [this](uint64_t i) { return i < values.size() ? values[i] : 0; };
    c.set_feature_value = [this](uint64_t i, int32_t v) { values.at(i) = v; };
    c.is_muted = [this] { return muted; };
    c.set_muted = [this](bool on) { muted = on; };
    menu.Configure(std::move(c));
    menu.Open();
  }
};

// A stand-in game picture: bands of colour with a few blocks, so darkening and clipping show.
Picture GamePicture(int width, int height) {
  Picture pic(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The max keeps a picture one pixel wide from dividing by zero. Otherwise red runs from 0 at
      // the left edge to 255 at the right one.
      const uint32_t r = uint32_t(x * 255 / std::max(1, width - 1));
      const uint32_t g = uint32_t(y * 255 / std::max(1, height - 1));
      const uint32_t b = ((x / 32 + y / 32) & 1) != 0 ? 200 : 60;
      pic.at(x, y) = 0xFF000000u | b << 16 | g << 8 | r;
    }
  return pic;
}

TEST(MenuDraw, PanelTitleAndHighlightLieWhereTheLayoutPutsThem) {
  // Two rows at 320 x 224: s 1, W 288, T 272, K 2, H 3, V 2, R 22, P 144: X 16, Y 40.
  Menu menu;
  MenuConfig c;
  c.groups = {{Row(kRowQuit), Row(kRowResume)}};
  menu.Configure(std::move(c));
  menu.Open();
  // The fill has channels 192, 64 and 128 from the low byte up. Times 105 / 255 and cut, they give
  // 79, 26 and 52, which is the dark colour 0x341A4F below.
  Picture pic(320, 224, 0xFF8040C0u);
  menu.Draw(pic.pixels.data(), pic.width, pic.height);
  const uint32_t dark = 0xFF341A4Fu;  // 105/255 of each channel
  const uint32_t panel = 0xFF1E1614u;
  // For the low channel (20 * 215 + 40 * 255) / 255 = 56, or 0x38.
  const uint32_t lit = 0xFF413A38u;  // alpha 40 of white over the panel
  // The probes straddle the edges. The panel covers x 16 to 303 and y 40 to 183, as 16 + 288 = 304
  // and 40 + 144 = 184 are already outside. The highlight of the first row covers x 20 to 299 and
  // y 70 to 91, 22 lines high. The white probe at 24,48 hits the title text, 8 pixels in from the
  // panel's corner.
  struct Probe {
    int x, y;
    uint32_t colour;
  } probes[] = {{15, 100, dark}, {16, 40, panel}, {303, 183, panel},     {304, 183, dark},
                {16, 184, dark}, {16, 39, dark},  {24, 48, 0xFFFFFFFFu}, {19, 70, panel},
                {20, 70, lit},   {299, 91, lit},  {300, 91, panel},      {20, 92, panel}};
  for (const Probe& p : probes) EXPECT_EQ(pic.at(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST(MenuDraw, NoRowsDrawsNothing) {
  Menu menu;
  // The menu is open but was not configured, so it has no rows. Draw must then leave out even the
  // darkening of the game picture.
  menu.Open();
  Picture pic = GamePicture(32, 32);
  const Picture before = pic;
  menu.Draw(pic.pixels.data(), pic.width, pic.height);
  EXPECT_EQ(pic.pixels, before.pixels);
}

struct BaselineCase {
  const char* name;
  // A plain function pointer takes lambdas without captures, so a setup works on the freshly
  // opened Scene it is handed. The name serves both as the baseline's file name and in failure
  // messages.
  void (*setup)(Scene&);
};

const BaselineCase kBaselines[] = {
    {"menu_top", [](Scene&) {}},
    {"menu_feature_page",
     [](Scene& s) {
       s.menu.cursor = 3;  // Game
       s.menu.Buttons(kMenuConfirm);
     }},
    {"menu_message_and_long_values",
     [](Scene& s) {
       s.menu.Enter("Display");
       // The cursor is set after Enter, because entering a page puts it on the first row.
       s.menu.cursor = 1;  // the long shader choice
       s.menu.message =
           "There is no state in this slot. A second sentence makes the message wrap to more "
           "lines than any help text of the page would need, and on, and on, and on again.";
     }},
    {"menu_outside_the_font",
     [](Scene& s) {
       s.menu.Enter("Display");
       s.menu.cursor = 3;  // the title and help with bytes outside the font
     }},
};

TEST(MenuDraw, PicturesMatchTheirBaselines) {
  const struct {
    int width, height;
    const char* suffix;
  } sizes[] = {{320, 224, "_320x224"}, {1280, 720, "_1280x720"}};
  for (const auto& size : sizes) {
    for (const BaselineCase& c : kBaselines) {
      // A new Scene for every picture keeps one setup's page, cursor or message from leaking into
      // the next.
      Scene scene;
      c.setup(scene);
      Picture pic = GamePicture(size.width, size.height);
      scene.menu.Draw(pic.pixels.data(), pic.width, pic.height);
      EXPECT_TRUE(MatchesBaseline(std::string("common/") + c.name + size.suffix, pic));
    }
  }
}

TEST(MenuDraw, ManyRowsScrollAroundTheCursor) {
  Menu menu;
  MenuConfig c;
  c.groups = {{Row(kRowAllPages)}};
  // Thirty features and Back make 31 rows. At 22 pixels each they need 682, far more than the
  // picture's 224, so the list has to scroll.
  for (int i = 0; i < 30; ++i)
    c.features.push_back({"Long", "Feature " + std::to_string(i + 1), "Help.", {}});
  // Every third feature is on, so the scrolled rows show both states.
  c.feature_value = [](uint64_t i) { return int32_t(i % 3 == 0); };
  c.set_feature_value = [](uint64_t, int32_t) {};
  menu.Configure(std::move(c));
  menu.Open();
  menu.Buttons(kMenuConfirm);
  menu.Buttons(kMenuUp);  // from the first row to Back, the last
  ASSERT_EQ(menu.cursor, 30);
  Picture pic = GamePicture(320, 224);
  menu.Draw(pic.pixels.data(), pic.width, pic.height);
  EXPECT_TRUE(MatchesBaseline("common/menu_scrolled_320x224", pic));
}

TEST(MenuDraw, TinyAndOddPicturesAreNeverWrittenOutside) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {10, 10}, {12, 224}, {40, 600}, {100, 1000}, {2, 1080}, {3000, 2}};
  const uint32_t guard = 0x5A5A5A5Au;
  for (const auto& size : sizes) {
    for (const BaselineCase& c : kBaselines) {
      Scene scene;
      c.setup(scene);
      const size_t n = size_t(size.width) * size_t(size.height);
      // The picture sits between two runs of 32 guard pixels, so a write shortly before or after
      // it changes a guard instead of going unnoticed.
      std::vector<uint32_t> buffer(n + 64, guard);
      uint32_t* pixels = buffer.data() + 32;
      for (size_t i = 0; i < n; ++i) pixels[i] = 0xFF808080u;
      scene.menu.Draw(pixels, size.width, size.height);
      for (size_t i = 0; i < 32; ++i) {
        ASSERT_EQ(buffer[i], guard) << size.width << "x" << size.height << " " << c.name;
        ASSERT_EQ(buffer[n + 32 + i], guard) << size.width << "x" << size.height << " " << c.name;
      }
      // The picture began opaque, and blending must keep it so whatever was drawn or clipped.
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(pixels[i] >> 24, 0xFFu) << size.width << "x" << size.height << " " << c.name;
    }
  }
  Scene scene;
  // A null picture, a zero width and a negative height must each return before any pixel is
  // touched. The single guard pixel proves it for the last two.
  scene.menu.Draw(nullptr, 10, 10);
  std::vector<uint32_t> one(1, guard);
  scene.menu.Draw(one.data(), 0, 1);
  scene.menu.Draw(one.data(), 1, -1);
  EXPECT_EQ(one[0], guard);
}

}  // namespace
}  // namespace razori
