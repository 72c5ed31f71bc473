// The feature-list text: what the game program prints and the launcher reads back.

#include "common/feature_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace razori {
namespace {

// Held once because both the feature and the expected line below use it.
const char kRunAheadHelp[] =
    "Runs frames ahead and shows the later one, so that the game answers the pad sooner.";

// The fields run key, page, title, help, flags, choices. The text has another order, with the
// flags third, so the two must not be matched by position.
FeatureInfo RunAhead() {
  return {"run_ahead", "Game", "Run-ahead", kRunAheadHelp, 0, {"Off", "1 frame", "2 frames"}};
}

TEST(FeatureListText, WritesOneLinePerShownFeature) {
  EXPECT_EQ(FeatureListText({RunAhead()}), std::string("run_ahead\tGame\t0\tRun-ahead\t") +
                                               kRunAheadHelp + "\tOff|1 frame|2 frames\n");
  // Flags are written in decimal, 0x12 as 18. Bit 0x08 hides a feature, so 0x08 and 0xFFFFFFFF
  // give no line. Without choices the line ends after the help, with no sixth field, and a feature
  // whose texts are all empty still gets its four tabs.
  EXPECT_EQ(FeatureListText({{"w", "Display", "Wide", "h", 0x12, {}},
                             {"secret", "Game", "S", "h", 0x08, {"Off", "On"}},
                             {"also_secret", "Game", "S", "h", 0xFFFFFFFF, {}},
                             {"", "", "", "", 0, {}}}),
            "w\tDisplay\t18\tWide\th\n\t\t0\t\t\n");
  EXPECT_EQ(FeatureListText({}), "");
}

// Tabs and line ends inside a text would break the format, so the writer turns each into a blank,
// one for one: "\r\n" becomes two. A '|' inside a choice becomes '/', which keeps the number of
// choices right at the price of the original character.
TEST(FeatureListText, KeepsEachFeatureOnOneLineWithItsChoices) {
  const std::vector<FeatureInfo> odd = {
      {"k\tey", "Pa\nge", "Ti\r\ntle", "Help\twith\ttabs\n", 0, {"Off", "A|B", "C\n"}}};
  const std::string text = FeatureListText(odd);
  EXPECT_EQ(text, "k ey\tPa ge\t0\tTi  tle\tHelp with tabs \tOff|A/B|C \n");
  const std::vector<FeatureInfo> back = ParseFeatureList(text);
  // Guards back[0] on the next line.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].choices.size(), 3u);
}

TEST(FeatureList, RoundTripsEveryFlagAndChoiceForm) {
  // Each entry stresses one form. 0xFFFFFFF7 is every flag except 0x08, which would hide the
  // feature. The texts with a NUL are given an explicit length, since building from a plain
  // literal would stop at the NUL. The long entry shows that neither a line nor a choice is cut.
  std::vector<FeatureInfo> features = {
      RunAhead(),
      {"display_shader",
       "Display",
       "Shader",
       "Draws the picture through a preset.",
       0x80,
       {"Off", "CRT", "LCD", "Sharp"}},
      {"window_size",
       "Display",
       "Window size",
       "Size of the window.",
       0x00,
       {"3x", "2x", "4x", "5x", "6x"}},
      {"widescreen", "Display", "Widescreen", "16:9 picture.", 0x10, {}},
      {"plain", "Game", "Plain", "", 0, {}},
      {"enhanced", "Game", "E", "Help; with = and [brackets] and # marks.", 0x02, {}},
      {"exclusive", "Display", "X", "h", 0x04, {"Off", "On"}},
      {"aid", "Game", "Aid", "h", 0x20, {}},
      {"all_bits", "Game", "All", "h", 0xFFFFFFF7u, {"Off", "", "Last"}},
      {"leading_empty", "", "", "", 0x01, {"", "A"}},
      {"one_choice", "Game", "One", "h", 0x40, {"Only"}},
      {"utf8", "Spiel", "Vorauslauf \xC3\xA4", "\xE2\x80\x94 help", 0, {"Aus", "\xC3\xA9in"}},
      {"nul", "Game", std::string("a\0b", 3), "h", 0, {std::string("x\0y", 3), "z"}},
      {"long", "Game", "Long", std::string(100000, 'h'), 0, {"Off", std::string(5000, 'c')}},
  };
  EXPECT_EQ(ParseFeatureList(FeatureListText(features)), features);

  // Hidden features are left out by the writer, and only by it.
  features.push_back({"hidden", "Game", "H", "h", 0x08, {"Off", "On"}});
  // The hidden feature was added last, so removing the last element leaves what should come back.
  std::vector<FeatureInfo> shown = features;
  shown.pop_back();
  EXPECT_EQ(ParseFeatureList(FeatureListText(features)), shown);
  EXPECT_EQ(ParseFeatureList("hidden\tGame\t8\tH\th\n"),
            (std::vector<FeatureInfo>{{"hidden", "Game", "H", "h", 8, {}}}));
}

TEST(FeatureList, ChoicesTheFormatCannotCarry) {
  // A single empty choice or empty choices at the end do not come back.
  EXPECT_EQ(ParseFeatureList(FeatureListText({{"a", "p", "t", "h", 0, {""}}}))[0].choices,
            std::vector<std::string>{});
  // The three choices are joined as "A||". The reader takes "A" and the empty text between the
  // bars, but drops an empty piece after the last bar.
  EXPECT_EQ(ParseFeatureList(FeatureListText({{"a", "p", "t", "h", 0, {"A", "", ""}}}))[0].choices,
            (std::vector<std::string>{"A", ""}));
}

// One text and the complete list it must parse to.
struct ParseCase {
  const char* what;
  // A std::string rather than a char pointer, so that a case can carry a NUL.
  std::string text;
  std::vector<FeatureInfo> expected;
};

class ParseFeatureListTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFeatureListTest, ReadsWhatItCan) {
  const ParseCase& c = GetParam();
  // Compares whole lists, so a bad line that disturbs its neighbours fails too.
  EXPECT_EQ(ParseFeatureList(c.text), c.expected) << c.what;
}

// Fills in the "p", "t" and "h" that the case texts use for page, title and help, leaving key,
// flags and choices to vary.
FeatureInfo F(std::string key, uint32_t flags = 0, std::vector<std::string> choices = {}) {
  return {std::move(key), "p", "t", "h", flags, std::move(choices)};
}

// A line needs five fields or it is skipped; the sixth is optional and later ones are ignored.
// Flags are read as leading blanks, then digits up to the first other character, so "12abc" is 12
// and a sign gives 0. Only the low 32 bits stay: 4294967297 is 2^32 + 1 and reads as 1. A number
// too big for 64 bits reads as all ones.
INSTANTIATE_TEST_SUITE_P(
    Text, ParseFeatureListTest,
    ::testing::Values(
        ParseCase{"empty text", "", {}}, ParseCase{"only line feeds", "\n\n\r\n", {}},
        ParseCase{"empty sixth field", "a\tp\t0\tt\th\t\n", {F("a")}},
        ParseCase{"four fields skipped, neighbours read",
                  "a\tp\t0\tt\th\nb\tp\t0\tt\nc\tp\t0\tt\th\n",
                  {F("a"), F("c")}},
        ParseCase{"empty fields count", "\t\t\t\t\n", {{"", "", "", "", 0, {}}}},
        ParseCase{"empty middle choice", "a\tp\t0\tt\th\tA||B\n", {F("a", 0, {"A", "", "B"})}},
        ParseCase{"trailing '|'", "a\tp\t0\tt\th\tA|\n", {F("a", 0, {"A"})}},
        ParseCase{"leading '|'", "a\tp\t0\tt\th\t|A\n", {F("a", 0, {"", "A"})}},
        ParseCase{"only '|'", "a\tp\t0\tt\th\t|\n", {F("a", 0, {""})}},
        ParseCase{
            "seventh field ignored", "a\tp\t0\tt\th\tA|B\textra\tmore\n", {F("a", 0, {"A", "B"})}},
        ParseCase{"seventh field after an empty sixth", "a\tp\t0\tt\th\t\tA|B\n", {F("a")}},
        ParseCase{"CR LF line ends",
                  "a\tp\t0\tt\th\tA|B\r\nb\tp\t0\tt\th\r\n",
                  {F("a", 0, {"A", "B"}), F("b")}},
        ParseCase{"no final line feed", "a\tp\t0\tt\th\nb\tp\t0\tt\th", {F("a"), F("b")}},
        ParseCase{"flags '12abc'", "a\tp\t12abc\tt\th\n", {F("a", 12)}},
        ParseCase{"flags 'x'", "a\tp\tx\tt\th\n", {F("a", 0)}},
        ParseCase{"flags empty", "a\tp\t\tt\th\n", {F("a", 0)}},
        ParseCase{"flags with leading blanks", "a\tp\t  7\tt\th\n", {F("a", 7)}},
        ParseCase{"flags with a sign", "a\tp\t-3\tt\th\nb\tp\t+3\tt\th\n", {F("a", 0), F("b", 0)}},
        ParseCase{"flags keep 32 bits",
                  "a\tp\t4294967297\tt\th\nb\tp\t4294967295\tt\th\n",
                  {F("a", 1), F("b", 0xFFFFFFFF)}},
        ParseCase{"flags too big for 64 bits",
                  "a\tp\t99999999999999999999999\tt\th\n",
                  {F("a", 0xFFFFFFFF)}},
        ParseCase{"NUL in the flags field", std::string("a\tp\t1\0 2\tt\th\n", 14), {F("a", 1)}}),
    testing::CaseName<ParseFeatureListTest::ParamType>);

}  // namespace
}  // namespace razori
