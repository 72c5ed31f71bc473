/*
 * Turns a feature list into line-based text and back. Writing replaces the characters that would
 * split a line, a field or a choice; reading cuts the text at line ends, then at tabs, then at
 * bars, on views into the caller's string that are copied once a feature is built. The
 * replacements are not undone, so a title holding a tab comes back with a space.
 */
#include "common/feature_list.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace razori {
namespace {

void AppendField(std::string& out, const std::string& text, bool choice) {
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') {
      out += ' ';
    } else if (choice && c == '|') {
      out += '/';
    } else {
      out += c;
    }
  }
}

// Leading white space skipped, digits only (no sign), no digits gives 0; the low 32 bits.
uint32_t ParseFlags(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  // strtoull would accept a sign and turn "-1" into a huge number, so anything but a digit is
  // refused before it is called.
  if (i == field.size() || !std::isdigit(static_cast<unsigned char>(field[i]))) return 0;
  const std::string digits(field.substr(i));
  // 4294967298 is 2^32 + 2 and gives 2.
  return static_cast<uint32_t>(std::strtoull(digits.c_str(), nullptr, 10));
}

// Returns at least one item, which ParseLine relies on when it calls back(): "" gives one empty
// item and "a||b" gives "a", "" and "b".
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> items;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    items.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return items;
    start = at + 1;
  }
}

void ParseLine(std::string_view line, std::vector<FeatureInfo>& features) {
  const std::vector<std::string_view> fields = Split(line, '\t');
  if (fields.size() < 5) return;
  FeatureInfo feature;
  feature.key = fields[0];
  feature.page = fields[1];
  feature.flags = ParseFlags(fields[2]);
  feature.title = fields[3];
  feature.help = fields[4];
  if (fields.size() > 5 && !fields[5].empty()) {
    // One empty item at most is taken off: "Off|On|" gives two choices, while "Off||" gives "Off"
    // and an empty one.
    std::vector<std::string_view> choices = Split(fields[5], '|');
    if (choices.back().empty()) choices.pop_back();  // a trailing '|' ends the list
    feature.choices.assign(choices.begin(), choices.end());
  }
  features.push_back(std::move(feature));
}

}  // namespace

std::string FeatureListText(const std::vector<FeatureInfo>& features) {
  std::string text;
  for (const FeatureInfo& feature : features) {
    if ((feature.flags & kFeatureHidden) != 0) continue;
    AppendField(text, feature.key, false);
    text += '\t';
    AppendField(text, feature.page, false);
    text += '\t';
    text += std::to_string(feature.flags);
    text += '\t';
    AppendField(text, feature.title, false);
    text += '\t';
    AppendField(text, feature.help, false);
    if (!feature.choices.empty()) {
      text += '\t';
      for (size_t i = 0; i < feature.choices.size(); ++i) {
        if (i > 0) text += '|';
        AppendField(text, feature.choices[i], true);
      }
    }
    text += '\n';
  }
  return text;
}

std::vector<FeatureInfo> ParseFeatureList(const std::string& text) {
  std::vector<FeatureInfo> features;
  const std::string_view all(text);
  size_t start = 0;
  while (start < all.size()) {
    const size_t lf = all.find('\n', start);
    const size_t end = lf == std::string_view::npos ? all.size() : lf;
    std::string_view line = all.substr(start, end - start);
    // Text with CR LF line ends would otherwise keep the CR in its last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ParseLine(line, features);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return features;
}

}  // namespace razori
