// Menu::Draw: the open menu as a panel over the darkened picture, in the built-in font.

#include <algorithm>
#include <string>
#include <vector>

#include "common/menu.h"
#include "common/text.h"

namespace razori {

namespace {

constexpr text::Color kWhite = 0xFFFFFFFFu;
// Colours are 0xAABBGGRR words, so this one is opaque with red 0x14, green 0x16 and blue 0x1E.
constexpr text::Color kPanel = 0xFF1E1614u;
constexpr text::Color kSeparator = 0x46FFFFFFu;  // white of alpha 70
constexpr text::Color kHighlight = 0x28FFFFFFu;  // white of alpha 40

// The texts of one row, built for the whole menu before layout because the panel's height depends
// on the longest help text.
struct RowText {
  std::string label;
  std::string value;
  text::Color valueColor = kWhite;
  std::string help;
};

}  // namespace

// Builds the texts, works out the layout from them, then paints over `pixels` in place. The
// darkening works on what the buffer already holds, so a second call on the same picture darkens
// it again.
void Menu::Draw(uint32_t* pixels, int width, int height) const {
  constexpr text::Color on = 0xFF78DC6Eu;
  constexpr text::Color dim = 0xFFB0A4A0u;
  // The layout below needs at least one row: it divides by the visible row count and clamps the
  // cursor to count - 1.
  if (rows.empty() || pixels == nullptr || width <= 0 || height <= 0) return;
  const text::Canvas canvas{pixels, width, height};

  auto rowText = [&](const Row& row) {
    RowText t;
    switch (row.kind) {
      case kSave:
        t.label = "Save state";
        t.help = "Keeps the game as it is now in the slot.";
        break;
      case kLoad:
        t.label = "Load state";
        t.help = "Goes back to the game kept in the slot.";
        break;
      case kSlot:
        t.label = "Slot";
        t.value = std::to_string(slot);
        t.help = "Left/Right: the slot (1-9) that Save state and Load state use.";
        break;
      case kSpeed:
        t.label = "Speed";
        // A speed outside the list leaves the value empty, and the row is then drawn with its
        // label alone.
        if (speed >= 0 && static_cast<size_t>(speed) < config.speeds.size())
          t.value = config.speeds[static_cast<size_t>(speed)];
        t.valueColor = speed == config.default_speed ? dim : on;
        t.help = config.speed_help;
        break;
      case kAction:
        if (row.index < flat_rows.size()) {
          t.label = flat_rows[row.index].text;
          t.help = flat_rows[row.index].help;
        }
        break;
      case kQuit:
        t.label = "Quit game";
        t.help = "Closes the game.";
        break;
      case kResume:
        t.label = "Resume";
        t.help = "Back to the game.";
        break;
      case kCommand:
        if (row.index < config.commands.size()) {
          t.label = config.commands[row.index].title;
          t.help = config.commands[row.index].help;
        }
        break;
      case kPageLink: {
        t.label = row.text;
        const MenuPage* record = PageOf(row.text);
        // A page without a record is counted too; only a record with `count_on` unset, or a
        // missing `feature_value`, turns the count off.
        const bool count = config.feature_value && (record == nullptr || record->count_on);
        int on_count = 0;
        if (count)
          for (size_t f = 0; f < config.features.size(); ++f)
            if (config.features[f].page == row.text && config.feature_value(f) != 0) ++on_count;
        if (on_count > 0) {
          t.value = std::to_string(on_count) + " on  >";
          t.valueColor = on;
        } else {
          t.value = ">";
          t.valueColor = dim;
        }
        t.help = record != nullptr && !record->help.empty()
                     ? record->help
                     : "The page of " + row.text + " choices.";
        break;
      }
      case kFeature: {
        if (row.index >= config.features.size()) break;
        const MenuFeature& f = config.features[row.index];
        t.label = f.title;
        t.help = f.help;
        // With no callback to ask, the row shows the first choice, or "Off", in the dim colour.
        if (!config.feature_value) {
          t.value = f.choices.empty() ? "Off" : f.choices.front();
          t.valueColor = dim;
          break;
        }
        const int32_t v = config.feature_value(row.index);
        if (f.choices.empty()) {
          t.value = v != 0 ? "On" : "Off";
        } else {
          // Keeps a value outside the choices from indexing past them: with three choices `last`
          // is 2, so 5 shows the third and -1 the first.
          const int32_t last = static_cast<int32_t>(f.choices.size() - 1);
          t.value = f.choices[static_cast<size_t>(std::clamp(v, 0, last))];
        }
        t.valueColor = v != 0 ? on : dim;
        break;
      }
      case kBack: {
        t.label = "Back";
        const std::string parent = Parent(page);
        t.help = parent.empty() ? "To the first page (Left does the same)."
                                : "To the " + parent + " page (Left does the same).";
        break;
      }
      case kMute: {
        const bool muted = config.is_muted && config.is_muted();
        t.label = "Mute";
        t.value = muted ? "On" : "Off";
        t.valueColor = muted ? on : dim;
        t.help = "Switches the game's sound off, and on again.";
        break;
      }
      default:
        break;
    }
    return t;
  };

  // Scale, margin, panel and text widths.
  const float s = height < 300 ? 1.0f : static_cast<float>(height / 300);
  const float m = 8.0f * s;
  // At 1280 x 720, s is 2 and m is 16, so W is min(1152, 900) = 900 and the text width T is 868.
  const float W = std::min(0.9f * static_cast<float>(width), 450.0f * s);
  const float T = W - 2.0f * m;

  const std::vector<std::string> hints =
      text::Wrap("Up/Down: choose   Left/Right or " + config.choose_keys + ": change   " +
                     config.back_keys + ": close",
                 T, s);
  const float K = static_cast<float>(hints.size());

  std::vector<RowText> texts;
  texts.reserve(rows.size());
  // Room is kept for the longest help of all rows, at least three lines, so the panel keeps its
  // height while the cursor moves from row to row.
  size_t helpLines = 3;
  int gaps = 0;
  for (const Row& row : rows) {
    texts.push_back(rowText(row));
    helpLines = std::max(helpLines, text::Wrap(texts.back().help, T, s).size());
    if (row.gap) ++gaps;
  }
  const std::vector<std::string> messageLines = text::Wrap(message, T, s);
  helpLines = std::max(helpLines, messageLines.size());
  const float H = static_cast<float>(helpLines);
  const float G = static_cast<float>(gaps);

  // Visible rows and their height.
  const int count = static_cast<int>(rows.size());
  // Height left for the rows, in units of s. The 50 is the fixed part of P below: title 16, three
  // margins of 8, and spaces of 6 and 4. The two sums must change together, or the panel no longer
  // fits the picture. At height 720 with H = 3, K = 1 and no gaps, F is 360 - 90 = 270.
  const float F = static_cast<float>(height) / s - (10.0f * H + 50.0f + 10.0f * K) - 9.0f * G;
  const float fit = F / 15.0f;
  int V = count;
  // At least one row is shown, even when F is negative. With F = 270, 18 rows of the smallest
  // height 15 fit, so a menu of 25 rows shows 18.
  if (fit < static_cast<float>(count)) V = fit < 1.0f ? 1 : static_cast<int>(fit);
  const float R = std::clamp(F / static_cast<float>(V), 15.0f, 22.0f) * s;
  // The owner may have written the cursor: draw it inside the rows.
  const int cur = std::clamp(cursor, 0, count - 1);
  // Puts the cursor in the middle of the window, then holds the window inside the list. With 25
  // rows, 18 visible and cur = 20, first is 11, then cut to 7, which shows rows 7 to 24.
  int first = std::max(0, cur - V / 2);
  first = std::min(first, count - V);

  const float P = 16.0f * s + m + 6.0f * s + static_cast<float>(V) * R + 9.0f * G * s + m +
                  10.0f * H * s + 4.0f * s + 10.0f * K * s + m;
  const float X = (static_cast<float>(width) - W) / 2.0f;
  const float Y = (static_cast<float>(height) - P) / 2.0f;

  // The picture darkened, the panel and the title.
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
    // Each colour is scaled by 105/255, so 200 becomes 82, and alpha is forced to 0xFF.
    const uint32_t p = pixels[i];
    pixels[i] = 0xFF000000u | ((p >> 16 & 0xFF) * 105 / 255) << 16 |
                ((p >> 8 & 0xFF) * 105 / 255) << 8 | (p & 0xFF) * 105 / 255;
  }
  text::Fill(canvas, X, Y, X + W, Y + P, kPanel);
  text::Draw(canvas, X + m, Y + m, 2.0f * s, page.empty() ? std::string("Menu") : page, kWhite);
  // The position is shown only when some rows are hidden. The drop of 4s centres the small text,
  // 8s high, beside the title, 16s high.
  if (V < count) {
    const std::string where = std::to_string(cur + 1) + " of " + std::to_string(count);
    text::Draw(canvas, X + m + T - text::Width(where, s), Y + m + 4.0f * s, s, where, dim);
  }

  // The visible rows.
  float y = Y + m + 16.0f * s + 6.0f * s;
  for (int i = first; i < first + V; ++i) {
    const Row& row = rows[static_cast<size_t>(i)];
    const RowText& t = texts[static_cast<size_t>(i)];
    // A gap belongs above its row, so the first visible row gets none. G still counts it, along
    // with the gaps of hidden rows, so the rows may end higher than the panel allows for.
    if (i != first && row.gap) {
      const float line = y + (9.0f * s - s) / 2.0f;
      text::Fill(canvas, X + m, line, X + m + T, line + s, kSeparator);
      y += 9.0f * s;
    }
    if (i == cur) text::Fill(canvas, X + m / 2.0f, y, X + m / 2.0f + (W - m), y + R, kHighlight);
    // Centres the upper seven of the font's eight rows, 14s high at double size; the eighth holds
    // descenders.
    const float labelY = y + (R - 14.0f * s) / 2.0f;
    text::Draw(canvas, X + m, labelY, 2.0f * s, t.label, kWhite);
    if (!t.value.empty()) {
      // What the label leaves free, less a space of 6s. A value that does not fit at double size
      // is drawn at single size, and if that is still too wide it is cut and ended with "..".
      const float room = T - text::Width(t.label, 2.0f * s) - 6.0f * s;
      const float right = X + m + T;
      if (text::Width(t.value, 2.0f * s) <= room) {
        text::Draw(canvas, right - text::Width(t.value, 2.0f * s), labelY, 2.0f * s, t.value,
                   t.valueColor);
      } else {
        std::string shown = t.value;
        if (text::Width(shown, s) > room) {
          // The first character is kept however small the room is.
          size_t keep = 1;
          while (keep + 1 < t.value.size() &&
                 text::Width(t.value.substr(0, keep + 1) + "..", s) <= room)
            ++keep;
          shown = t.value.substr(0, keep) + "..";
        }
        text::Draw(canvas, right - text::Width(shown, s), labelY + 4.0f * s, s, shown,
                   t.valueColor);
      }
    }
    y += R;
  }

  // Help or message, then the key hints.
  if (!message.empty())
    text::DrawLines(canvas, X + m, y + m, s, messageLines, kWhite);
  else
    text::DrawLines(canvas, X + m, y + m, s, text::Wrap(texts[static_cast<size_t>(cur)].help, T, s),
                    dim);
  // Placed below the full H reserved lines, not below the help actually drawn, so the hints stay
  // put when a shorter help is shown.
  text::DrawLines(canvas, X + m, y + m + 10.0f * H * s + 4.0f * s, s, hints, dim);
}

}  // namespace razori
