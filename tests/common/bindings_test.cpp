// The binding table's defaults, the bindings reader's line forms and the combo grammar.

#include "common/bindings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using razori::PadInput;

// Finds a key's position in the table by a linear search. That position is also the action index
// into ActionBits and both arrays of Bindings. It returns -1 for an unknown key, so a result must
// be checked before it is used as an index. The std::string makes == compare text, since two char
// pointers would compare addresses.
int Row(const char* key) {
  const razori::BindTable& t = port::BindingTable();
  for (int a = 0; a < t.count; ++a)
    if (std::string(t.rows[a].key) == key) return a;
  return -1;
}

TEST(BindingTable, DefaultsOfEveryPadAction) {
  const razori::BindTable& t = port::BindingTable();
  EXPECT_EQ(t.count, 13);  // the built-in combo text offers none
  EXPECT_EQ(t.players, 2);
  // Each call has to hand out the same table object, not an equal one.
  EXPECT_EQ(&t, &port::BindingTable());
  struct Case {
    const char* key;
    const char* label;
    uint16_t bit;
    int keyboard;
    PadInput pad;
  };
  // Listed in table order, because the loop below uses one index for this array, the table's rows,
  // ActionBits and the loaded bindings. The pad pair is button first, axis second, with -1 for the
  // half not in use: "l" is {-1, 4}, axis 4 and no button.
  const Case cases[] = {
      {"up", "Up", 0x1000, 82, {11, -1}},      {"down", "Down", 0x2000, 81, {12, -1}},
      {"left", "Left", 0x4000, 80, {13, -1}},  {"right", "Right", 0x8000, 79, {14, -1}},
      {"start", "Start", 0x0800, 40, {6, -1}}, {"a", "A", 0x0400, 29, {2, -1}},
      {"b", "B", 0x0100, 27, {0, -1}},         {"c", "C", 0x0200, 6, {1, -1}},
      {"x", "X", 0x0040, 4, {9, -1}},          {"y", "Y", 0x0020, 22, {3, -1}},
      {"z", "Z", 0x0010, 7, {10, -1}},         {"l", "L", 0x0008, 20, {-1, 4}},
      {"r", "R", 0x0080, 8, {-1, 5}},
  };
  // A path that cannot be read leaves the table's defaults untouched, so what follows checks the
  // defaults alone.
  const razori::Bindings b = razori::LoadBindings("/nonexistent/settings.ini", t);
  for (int a = 0; a < 13; ++a) {
    const Case& c = cases[a];
    // Adds the action's key to a failure message, which would otherwise show only the two values.
    SCOPED_TRACE(c.key);
    EXPECT_STREQ(t.rows[a].key, c.key);
    EXPECT_STREQ(t.rows[a].label, c.label);
    EXPECT_EQ(port::ActionBits(a), c.bit);
    EXPECT_EQ(b.keyboard[0][a], c.keyboard);
    EXPECT_EQ(b.keyboard[1][a], 0);  // player 2 has no keys
    EXPECT_EQ(b.gamepad[0][a], c.pad);
    EXPECT_EQ(b.gamepad[1][a], c.pad);
    // Index 2 would be a third player. The arrays have room for one, but the table has two
    // players, so the slot stays unbound.
    EXPECT_FALSE(b.gamepad[2][a].Bound());
    EXPECT_EQ(b.keyboard[2][a], 0);
  }
  // Slots with no row in the table must read as unbound: scancode 0 and no pad input.
  for (int a = 13; a < razori::kMaxActions; ++a) {
    EXPECT_EQ(b.keyboard[0][a], 0);
    EXPECT_FALSE(b.gamepad[0][a].Bound());
  }
  // The first index past the pad actions gives no buttons.
  EXPECT_EQ(port::ActionBits(13), 0);
}

// One settings text and the single binding looked up after parsing it. The gamepad field selects
// which half is compared; the other expected value is filler.
struct LineCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* text;
  int player;  // 0-based
  // The table key to look up, which can differ from the spelling in the text: UpperKeyNoRow writes
  // "Up" and checks "up".
  const char* key;
  bool gamepad;
  int keyboard;  // expected scancode (keyboard cases)
  PadInput pad;  // expected input (gamepad cases)
};

class BindingLines : public testing::TestWithParam<LineCase> {};

TEST_P(BindingLines, Apply) {
  const LineCase& c = GetParam();
  const razori::Bindings b = razori::ParseBindings(c.text, port::BindingTable());
  const int a = Row(c.key);
  // Stops here on a misspelt key, since -1 would index before the arrays.
  ASSERT_GE(a, 0);
  if (c.gamepad)
    EXPECT_EQ(b.gamepad[c.player][a], c.pad);
  else
    EXPECT_EQ(b.keyboard[c.player][a], c.keyboard);
}

// A line that is ignored shows up as the default, 29 for the key of "a". Unknown names differ by
// device: a keyboard line keeps its default, while a gamepad line unbinds to {-1, -1}, and so does
// a stick axis such as leftx. A section may lack its closing bracket, but blanks inside the
// brackets make it another section.
INSTANTIATE_TEST_SUITE_P(
    Forms, BindingLines,
    testing::Values(
        LineCase{"SpaceBindsA", "[keyboard1]\na = Space\n", 0, "a", false, 44, {}},
        LineCase{"NoneUnbinds", "[keyboard1]\na = none\n", 0, "a", false, 0, {}},
        LineCase{"NonsenseKeeps", "[keyboard1]\na = nonsense\n", 0, "a", false, 29, {}},
        LineCase{"EmptyKeeps", "[keyboard1]\na =\n", 0, "a", false, 29, {}},
        LineCase{"Player2Key", "[keyboard2]\nstart=Return\n", 1, "start", false, 40, {}},
        LineCase{"TabsAndCr", "\t[keyboard1]\r\n\tb\t=\tSpace \r\n", 0, "b", false, 44, {}},
        LineCase{"SectionComment", "[keyboard1] ; comment\nc = Space\n", 0, "c", false, 44, {}},
        LineCase{"SectionNoBracket", "[keyboard1\nc = Space\n", 0, "c", false, 44, {}},
        LineCase{"SpacedSectionIgnored", "[ keyboard1 ]\nc = Space\n", 0, "c", false, 6, {}},
        LineCase{"UpperKeyNoRow", "[keyboard1]\nUp = Q\n", 0, "up", false, 82, {}},
        LineCase{"LaterLineWins",
                 "[keyboard1]\nstart = Return\nstart = Space\n",
                 0,
                 "start",
                 false,
                 44,
                 {}},
        LineCase{"OtherSectionAfter", "[keyboard1]\n[video]\na = Space\n", 0, "a", false, 29, {}},
        LineCase{"CommentLine", "[keyboard1]\n# a = Space\n; a = Space\n", 0, "a", false, 29, {}},
        LineCase{"Player3Ignored", "[keyboard3]\na = Space\n", 2, "a", false, 0, {}},
        LineCase{"ShoulderButton", "[gamepad2]\nl = leftshoulder\n", 1, "l", true, 0, {9, -1}},
        LineCase{"TriggerAxis", "[gamepad2]\nl = lefttrigger\n", 1, "l", true, 0, {-1, 4}},
        LineCase{"StickAxisUnbinds", "[gamepad2]\nl = leftx\n", 1, "l", true, 0, {-1, -1}},
        LineCase{"NonsenseUnbinds", "[gamepad2]\nl = nonsense\n", 1, "l", true, 0, {-1, -1}},
        LineCase{"PadNone", "[gamepad1]\nb = none\n", 0, "b", true, 0, {-1, -1}},
        LineCase{"BackButton", "[gamepad1]\nb = back\n", 0, "b", true, 0, {4, -1}},
        LineCase{"KeyNotInPadSection", "[gamepad1]\na = Space\n", 0, "a", false, 29, {}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(Bindings, ReadFromTheSettingsFile) {
  // A writable array, because mkstemp replaces the X's in place. It also creates the file, so the
  // descriptor can be closed and the file reopened by name.
  char path[] = "/tmp/bindings-test-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner scope closes the stream, which puts the text on disk before LoadBindings reads it.
    std::ofstream out(path);
    out << "[features]\nrun_ahead=1\n[keyboard1]\nup = W\n[gamepad1]\nstart = back\n";
  }
  const razori::Bindings b = razori::LoadBindings(path, port::BindingTable());
  std::remove(path);
  EXPECT_EQ(b.keyboard[0][Row("up")], 26);
  EXPECT_EQ(b.gamepad[0][Row("start")], (PadInput{4, -1}));
  // Only [gamepad1] was written, so the second player keeps button 6.
  EXPECT_EQ(b.gamepad[1][Row("start")], (PadInput{6, -1}));
}

struct ComboCase {
  const char* name;
  const char* text;
  std::vector<port::ComboAction> want;
};

class ComboGrammar : public testing::TestWithParam<ComboCase> {};

TEST_P(ComboGrammar, Parse) {
  const ComboCase& c = GetParam();
  const std::vector<port::ComboAction> got = port::ParseCombos(c.text);
  // Ends the test on a wrong count, so the loop cannot index past the shorter list.
  ASSERT_EQ(got.size(), c.want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, c.want[i].key);
    EXPECT_EQ(got[i].label, c.want[i].label);
    EXPECT_EQ(got[i].buttons, c.want[i].buttons);
  }
}

// Items are split at '|'. The first word names the buttons and the rest is the label; without a
// rest the word is its own label. The masks are the buttons' bits combined: "cbz" is 0x0200 |
// 0x0100 | 0x0010 = 0x0310, and "aa" stays 0x0400. One character that is no lower-case button
// letter drops the whole item, which is also why a tab after "ab" fails.
INSTANTIATE_TEST_SUITE_P(
    Items, ComboGrammar,
    testing::Values(ComboCase{"Labelled", "ab A+B", {{"ab", "A+B", 0x0500}}},
                    ComboCase{"OneWord", "xyz", {{"xyz", "xyz", 0x0070}}},
                    ComboCase{"BadLetter", "aq Q", {}}, ComboCase{"UpperCase", "AB A+B", {}},
                    ComboCase{"BuiltIn", "A+B = A, B", {}},
                    ComboCase{"SpacesAndEmpty", " | ab  A B |", {{"ab", "A B", 0x0500}}},
                    ComboCase{
                        "RepeatAndAll",
                        "aa Twice|lr|cbz C B Z",
                        {{"aa", "Twice", 0x0400}, {"lr", "lr", 0x0088}, {"cbz", "C B Z", 0x0310}}},
                    ComboCase{"TabIsNoSeparator", "ab\tA", {}}),
    [](const testing::TestParamInfo<ComboCase>& info) { return std::string(info.param.name); });

TEST(ComboGrammar, AtMostNineteen) {
  std::string text;
  // All twenty items share the key "ab", so this also shows that repeated keys are kept as
  // separate combos.
  for (int i = 0; i < 20; ++i) text += "ab Combo" + std::to_string(i) + "|";
  const std::vector<port::ComboAction> combos = port::ParseCombos(text);
  ASSERT_EQ(combos.size(), 19u);
  // Labels count from 0, so the nineteenth is Combo18: the surplus is cut from the end.
  EXPECT_EQ(combos.back().label, "Combo18");
}

// A table with combos reads their rows like the pad actions.
TEST(Bindings, ComboRowsAreRead) {
  razori::BindRow rows[2];
  rows[0].key = "up";
  rows[0].keyboard[0] = 82;
  rows[1].key = "ab";
  // Two rows and one player.
  const razori::BindTable table{rows, 2, 1};
  const razori::Bindings b =
      razori::ParseBindings("[keyboard1]\nab = Space\n[gamepad1]\nab = righttrigger\n", table);
  // No line names "up", so it keeps the default from its row.
  EXPECT_EQ(b.keyboard[0][0], 82);
  EXPECT_EQ(b.keyboard[0][1], 44);
  EXPECT_EQ(b.gamepad[0][1], (PadInput{-1, 5}));
}

}  // namespace
