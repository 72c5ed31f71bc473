// Feature values, presets, hidden features, exclusive groups and the menu's offered choices.

#include "common/features.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "tests/common/test_support.h"

namespace razori {
namespace {

using Lines = std::vector<std::string>;

// Puts the lines straight into the Ini, so that tests work in memory and can compare the exact
// lines left after a change.
Ini Settings(Lines lines) {
  Ini ini("unused.ini");
  ini.lines = std::move(lines);
  return ini;
}

// The flag bits used below: 0x02 is on under the enhanced preset, 0x04 is exclusive within its
// page, 0x08 is hidden, and 0x80 lets the menu section limit the offered choices. An empty choice
// list makes a plain on/off feature.
FeatureInfo Feature(std::string key, uint32_t flags, std::vector<std::string> choices = {},
                    std::string page = "Game") {
  return FeatureInfo{std::move(key), std::move(page), "Title", "Help", flags, std::move(choices)};
}

// Three choices, so the valid values are 0 to 2.
const std::vector<std::string> kFrames = {"Off", "1 frame", "2 frames"};

TEST(SettingOff, OnlyTheFourExactWords) {
  for (const char* off : {"0", "off", "false", "no"}) EXPECT_TRUE(SettingOff(off)) << off;
  // There is no trimming and no folding of case. The empty text is not "off" here; it is
  // FeatureValues that treats an empty stored value as if nothing were stored.
  for (const char* on : {"", "Off", "OFF", " 0", "0 ", "00", "-0", "1", "on", "yes", "nope"}) {
    EXPECT_FALSE(SettingOff(on)) << on;
  }
}

TEST(Preset, IsPureUnlessSet) {
  EXPECT_EQ(Preset(Settings({})), "pure");
  EXPECT_EQ(Preset(Settings({"[features]", "preset="})), "pure");
  // Blanks around the value are trimmed before it is returned.
  EXPECT_EQ(Preset(Settings({"[features]", "preset = enhanced "})), "enhanced");
  EXPECT_EQ(Preset(Settings({"[other]", "preset=custom"})), "pure");
}

// Settings, features and the value each feature must read as.
struct ValueCase {
  const char* what;
  Lines lines;
  std::vector<FeatureInfo> features;
  // One value per feature, in the order of the features, hidden ones included.
  std::vector<int32_t> expected;
};

class FeatureValuesTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FeatureValuesTest, ReadsOneValuePerFeature) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(FeatureValues(Settings(c.lines), c.features), c.expected) << c.what;
}

// A feature with choices, to set beside the plain on/off ones.
FeatureInfo Ahead(uint32_t flags = 0) { return Feature("run_ahead", flags, kFrames); }

// A stored value beats the preset. With choices, an off word gives 0, a number picks its choice,
// one past the end gives 0, and other text gives 1: " 2x" is 2, while "0x2" stops after the 0 and
// is 1. 4294967298 is 2^32 + 2 and must be off, not cut down to 2. Exclusive groups are settled
// last, on the resulting values: the first feature in list order that is on wins, so one that is
// hidden or out of range cannot block the next. Page names must match exactly, so "display" is
// another group.
INSTANTIATE_TEST_SUITE_P(
    Rules, FeatureValuesTest,
    ::testing::Values(
        ValueCase{"no settings at all",
                  {},
                  {Feature("a", 0x02), Ahead(0x02), Feature("c", 0)},
                  {0, 0, 0}},
        ValueCase{"enhanced preset turns on bit 0x02 only",
                  {"[features]", "preset=enhanced"},
                  {Feature("a", 0x02), Ahead(0x02), Feature("c", 0), Ahead(0)},
                  {1, 1, 0, 0}},
        ValueCase{"enhanced preset, stored off wins",
                  {"[features]", "preset=enhanced", "a=off", "b="},
                  {Feature("a", 0x02), Feature("b", 0x02)},
                  {0, 1}},
        ValueCase{
            "preset names are exact", {"[features]", "preset=Enhanced"}, {Feature("a", 0x02)}, {0}},
        ValueCase{"choices: a number picks, past the end is off",
                  {"[features]", "a=2", "b=3", "c=yes", "d=-4", "e= 2x", "f=1"},
                  {Feature("a", 0, kFrames), Feature("b", 0, kFrames), Feature("c", 0, kFrames),
                   Feature("d", 0, kFrames), Feature("e", 0, kFrames), Feature("f", 0, kFrames)},
                  {2, 0, 1, 1, 2, 1}},
        ValueCase{"choices: texts that are not off but hold no number above 0 are 1",
                  {"[features]", "a=00", "b=Off", "c=+0", "d=on", "e=0x2"},
                  {Feature("a", 0, kFrames), Feature("b", 0, kFrames), Feature("c", 0, kFrames),
                   Feature("d", 0, kFrames), Feature("e", 0, kFrames)},
                  {1, 1, 1, 1, 1}},
        ValueCase{"choices: numbers too big for any type are off",
                  {"[features]", "a=99999999999999999999999", "b=4294967298"},
                  {Feature("a", 0, kFrames), Feature("b", 0, kFrames)},
                  {0, 0}},
        ValueCase{
            "on/off: any number is on, the four words off",
            {"[features]", "a=5", "b=false", "c=no", "d=0", "e=off", "f=99999999999999999999999"},
            {Feature("a", 0), Feature("b", 0), Feature("c", 0), Feature("d", 0), Feature("e", 0),
             Feature("f", 0)},
            {1, 0, 0, 0, 0, 1}},
        ValueCase{"keys are read in section features only",
                  {"a=1", "[menu]", "a=1"},
                  {Feature("a", 0)},
                  {0}},
        ValueCase{"hidden is always 0",
                  {"[features]", "preset=enhanced", "h=1", "i=2"},
                  {Feature("h", 0x08 | 0x02), Feature("i", 0x08, kFrames), Feature("j", 0x0A)},
                  {0, 0, 0}},
        ValueCase{"exclusive on one page: the first one on wins",
                  {"[features]", "a=1", "b=1", "c=1"},
                  {Feature("a", 0x04, {}, "Display"), Feature("b", 0x04, {}, "Display"),
                   Feature("c", 0x04, {}, "Display")},
                  {1, 0, 0}},
        ValueCase{"exclusive: other pages, non-members and off members do not count",
                  {"[features]", "a=0", "b=1", "c=1", "d=1", "e=1"},
                  {Feature("a", 0x04, {}, "Display"), Feature("b", 0x04, {}, "Display"),
                   Feature("c", 0x04, {}, "Game"), Feature("d", 0x00, {}, "Display"),
                   Feature("e", 0x04, {}, "display")},
                  {0, 1, 1, 1, 1}},
        ValueCase{"exclusive: a hidden or out-of-range member is off and does not win",
                  {"[features]", "h=1", "r=7", "b=2"},
                  {Feature("h", 0x0C, {}, "Display"), Feature("r", 0x04, kFrames, "Display"),
                   Feature("b", 0x04, kFrames, "Display")},
                  {0, 0, 2}},
        ValueCase{"exclusive under the enhanced preset",
                  {"[features]", "preset=enhanced"},
                  {Feature("a", 0x06, {}, "Display"), Feature("b", 0x06, {}, "Display")},
                  {1, 0}}),
    testing::CaseName<FeatureValuesTest::ParamType>);

// Leaving a preset must not alter what the player sees. Under "custom" the enhanced preset no
// longer supplies values, so SetFeature first writes down the current value of each shown feature
// that has none stored. Without that, "c" would drop from 1 to 0 here.
TEST(SetFeature, UnderAPresetPinsEveryShownValueThenStoresTheChange) {
  const std::vector<FeatureInfo> features = {Feature("a", 0x02), Feature("hidden", 0x0A),
                                             Ahead(0x02), Feature("b", 0x00), Feature("c", 0x02)};
  Ini ini = Settings({"[features]", "preset=enhanced"});
  // The arguments are the feature's index, then its value. Indexes count hidden features too, so 2
  // is run_ahead.
  SetFeature(ini, features, 2, 2);
  // The preset line is changed where it stands and the new keys follow in feature order. The
  // hidden feature gets no line.
  EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=custom", "a=1", "run_ahead=2", "b=0", "c=1"}));
  EXPECT_EQ(FeatureValues(ini, features), (std::vector<int32_t>{1, 0, 2, 0, 1}));

  // Values the player had stored stay as they were written.
  ini = Settings({"[features]", "c = off ", "preset=enhanced", "; note", "[menu]", "a=1"});
  SetFeature(ini, features, 3, 1);
  // "c" already has a value, so its line keeps even its blanks. New lines go at the end of the
  // section, before [menu], and the "a=1" there does not count as a stored value for the feature.
  EXPECT_EQ(ini.lines, (Lines{"[features]", "c = off ", "preset=custom", "; note", "a=1",
                              "run_ahead=1", "b=1", "[menu]", "a=1"}));

  // No preset line at all is "pure".
  ini = Settings({});
  SetFeature(ini, features, 0, 1);
  // The section is created when it is missing. New keys are added at its end, and the preset is
  // the last one written.
  EXPECT_EQ(ini.lines, (Lines{"[features]", "a=1", "run_ahead=0", "b=0", "c=0", "preset=custom"}));
}

TEST(SetFeature, UnderCustomStoresOnlyTheChange) {
  const std::vector<FeatureInfo> features = {Feature("a", 0x02), Ahead(0)};
  Ini ini = Settings({"[features]", "preset=custom", "a=1"});
  SetFeature(ini, features, 1, 0);
  // The 0 is written out, although a feature with no line and no preset would read as 0 too.
  EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=custom", "a=1", "run_ahead=0"}));
  SetFeature(ini, features, 0, 0);
  EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=custom", "a=0", "run_ahead=0"}));
  SetFeature(ini, features, 1, 7);  // stored as given; reading fits it
  EXPECT_EQ(ini.get("features", "run_ahead"), "7");
  // With three choices the highest value is 2, so the stored 7 reads as off.
  EXPECT_EQ(FeatureValues(ini, features)[1], 0);
}

// An ignored call must leave the preset alone as well, so these checks have to come before any
// value is written down.
TEST(SetFeature, IgnoresIndexesPastTheEndAndHiddenFeatures) {
  const std::vector<FeatureInfo> features = {Feature("a", 0x02), Feature("h", 0x08)};
  const Lines before = {"[features]", "preset=enhanced"};
  Ini ini = Settings(before);
  SetFeature(ini, features, 2, 1);
  // The largest possible index: a bounds check that adds 1 to it would wrap to 0 and let it
  // through.
  SetFeature(ini, features, static_cast<size_t>(-1), 1);
  SetFeature(ini, features, 1, 1);
  EXPECT_EQ(ini.lines, before);
}

// Storing b=1 is not enough. With a=1 still stored, "a" comes first in the list and would keep
// winning, so the other members must be stored as off.
TEST(SetFeature, SwitchingAnExclusiveMemberOnSwitchesTheOthersOff) {
  const std::vector<FeatureInfo> features = {
      Feature("a", 0x04, {}, "Display"),     Feature("b", 0x04, {}, "Display"),
      Feature("f", 0x04, {}, "Display"),     Feature("e", 0x04, {}, "Display"),
      Feature("g", 0x04, {}, "Game"),        Feature("n", 0x00, {}, "Display"),
      Feature("x", 0x04, kFrames, "Display")};
  Ini ini =
      Settings({"[features]", "preset=custom", "a=1", "b=1", "f=false", "e=", "g=1", "n=1", "x=2"});
  // Both "a" and "b" are stored as 1, yet only the first reads as on, and "x" loses to it in the
  // same way.
  ASSERT_EQ(FeatureValues(ini, features), (std::vector<int32_t>{1, 0, 0, 0, 1, 1, 0}));
  SetFeature(ini, features, 1, 1);
  // A member that already holds an off word keeps its text, as "f=false" does, while the empty
  // "e=" gets an explicit 0. "g" is on another page and "n" lacks bit 0x04, so both stay on.
  EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=custom", "a=0", "b=1", "f=false", "e=0", "g=1",
                              "n=1", "x=0"}));
  EXPECT_EQ(FeatureValues(ini, features), (std::vector<int32_t>{0, 1, 0, 0, 1, 1, 0}));

  // Switching off touches no other member; an absent member gets a line when one goes on.
  ini = Settings({"[features]", "preset=custom", "a=1"});
  SetFeature(ini, {features[0], features[1]}, 1, 0);
  EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=custom", "a=1", "b=0"}));
  SetFeature(ini, {features[0], features[1]}, 0, 1);
  SetFeature(ini, {features[0], features[1]}, 1, 1);
  EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=custom", "a=0", "b=1"}));
}

// Stored values would override the new preset, so SetPreset empties them. It keeps the lines
// themselves, which preserves their order and the notes between them.
TEST(SetPreset, EmptiesStoredValuesInPlaceUnlessCustom) {
  const std::vector<FeatureInfo> features = {Feature("a", 0x02), Feature("h", 0x08), Ahead(0),
                                             Feature("absent", 0)};
  const Lines custom = {"[features]", "preset=custom", "a=0",    "; keep",
                        "h=1",        "run_ahead = 2", "[menu]", "a=1"};
  Ini ini = Settings(custom);
  SetPreset(ini, features, "pure");
  // A rewritten line loses its blanks: "run_ahead = 2" becomes "run_ahead=". The hidden feature is
  // emptied too, one with no line gets none, and [menu] is untouched.
  EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=pure", "a=", "; keep",
                              "h=", "run_ahead=", "[menu]", "a=1"}));
  EXPECT_EQ(FeatureValues(ini, features), (std::vector<int32_t>{0, 0, 0, 0}));

  ini = Settings(custom);
  SetPreset(ini, features, "enhanced");
  // Only "a" has bit 0x02, so the emptied lines really do fall back to the preset.
  EXPECT_EQ(FeatureValues(ini, features), (std::vector<int32_t>{1, 0, 0, 0}));

  ini = Settings(custom);
  // Choosing "custom" keeps the stored values, since they are what that preset shows.
  SetPreset(ini, features, "custom");
  EXPECT_EQ(ini.lines, custom);

  ini = Settings({"[features]", "a=  "});
  SetPreset(ini, features, "enhanced");
  // A value of blanks alone already counts as empty, so its line is not rewritten.
  EXPECT_EQ(ini.lines, (Lines{"[features]", "a=  ", "preset=enhanced"}));
}

// SetPreset and SetFeature taken together. Under "enhanced" the values start as {1, 0, 1, 0},
// because "b" loses to "a" in their exclusive group, and must end as {1, 0, 1, 1}.
TEST(Presets, LeavingAPresetChangesNothingTheGameShows) {
  const std::vector<FeatureInfo> features = {Feature("a", 0x06, {}, "Display"),
                                             Feature("b", 0x06, {}, "Display"), Ahead(0x02),
                                             Feature("c", 0x00)};
  for (const char* preset : {"pure", "enhanced"}) {
    Ini ini = Settings({});
    SetPreset(ini, features, preset);
    // Taken before the change, so that the later comparison is against what the preset showed.
    std::vector<int32_t> expected = FeatureValues(ini, features);
    SetFeature(ini, features, 3, 1);
    expected[3] = 1;
    EXPECT_EQ(Preset(ini), "custom");
    EXPECT_EQ(FeatureValues(ini, features), expected) << preset;
  }
}

struct MenuCase {
  const char* what;
  std::string stored;  // the feature's line in "menu"; "absent" for none
  uint32_t flags;
  // How many of the names in the test body to use, so at most six.
  size_t choices;
  std::vector<bool> expected;
};

class MenuChoicesTest : public ::testing::TestWithParam<MenuCase> {};

// Builds a feature with the first few names as its choices and reads back which of them the menu
// offers.
TEST_P(MenuChoicesTest, ReadsTheOfferedChoices) {
  const MenuCase& c = GetParam();
  Ini ini = Settings({"[menu]"});
  // Writes a line even for an empty value, so that an empty list and a missing one are separate
  // cases.
  if (c.stored != "absent") ini.set("menu", "k", c.stored);
  const std::vector<std::string> names = {"Off", "A", "B", "C", "D", "E"};
  const FeatureInfo f =
      Feature("k", c.flags, std::vector<std::string>(names.begin(), names.begin() + c.choices));
  EXPECT_EQ(MenuChoices(ini, f), c.expected) << c.what;
}

// The value is a comma-separated list of choice numbers, and choice 0 is offered whether listed or
// not. An absent or empty list offers everything, but a list with no usable item offers only
// choice 0. Trailing text and a plus sign are accepted, so "3,3x,+1" offers 3 and 1. 4294967297 is
// 2^32 + 1 and must be skipped, not cut down to 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, MenuChoicesTest,
    ::testing::Values(
        MenuCase{"bad items skipped", "2,junk, 1,7,0", 0x80, 4, {true, true, true, false}},
        MenuCase{
            "without bit 0x80 all are offered", "2,junk, 1,7,0", 0x00, 4, {true, true, true, true}},
        MenuCase{"absent", "absent", 0x80, 4, {true, true, true, true}},
        MenuCase{"empty", "", 0x80, 4, {true, true, true, true}},
        MenuCase{"only choice 0", "0", 0x80, 4, {true, false, false, false}},
        MenuCase{"nothing readable still offers choice 0", ",,x,-1", 0x80, 3, {true, false, false}},
        MenuCase{"repeats and trailing text", "3,3x,+1", 0x80, 4, {true, true, false, true}},
        MenuCase{"huge numbers are skipped",
                 "99999999999999999999999,4294967297",
                 0x80,
                 3,
                 {true, false, false}},
        MenuCase{"no choices", "1,2", 0x80, 0, {}}, MenuCase{"one choice", "0", 0x80, 1, {true}}),
    testing::CaseName<MenuChoicesTest::ParamType>);

// An empty value means that everything is offered, so a list with nothing above 0 has to be stored
// as "0" to stay distinct from it.
TEST(SetMenuChoices, StoresTheOfferedChoicesAboveZero) {
  const FeatureInfo four = Feature("k", 0x80, {"Off", "A", "B", "C"});
  struct Case {
    std::vector<bool> offered;
    std::string stored;
  } cases[] = {
      {{true, true, true, true}, ""},
      {{false, true, true, true}, ""},  // choice 0 is never written
      {{true, false, false, false}, "0"},
      {{true, true, false, true}, "1,3"},
      {{true, false, true}, "2"},  // a missing entry is not offered
      {{}, "0"},
      {{true, true, true, true, true, true}, ""},
  };
  for (const Case& c : cases) {
    Ini ini = Settings({});
    SetMenuChoices(ini, four, c.offered);
    EXPECT_EQ(ini.lines, (Lines{"[menu]", "k=" + c.stored}));
    // Builds what reading back should give: one entry for each of the four choices, missing ones
    // off, extra ones dropped and choice 0 on.
    std::vector<bool> back = c.offered;
    back.resize(4, false);
    back[0] = true;
    EXPECT_EQ(MenuChoices(ini, four), back);
  }
  Ini ini = Settings({});
  SetMenuChoices(ini, Feature("plain", 0x80), {true, false});
  SetMenuChoices(ini, Feature("one", 0x80, {"Off"}), {true});
  SetMenuChoices(ini, Feature("noflag", 0x00, {"Off", "A", "B"}), {true, false, true});
  // With no choice above 0 there is nothing to leave out, so the value is empty. The list is
  // stored even without bit 0x80, although MenuChoices then disregards it.
  EXPECT_EQ(ini.lines, (Lines{"[menu]", "plain=", "one=", "noflag=2"}));
}

TEST(UnknownFeatureKeys, NamesKeysOfTheFeatureSectionThatNameNoFeature) {
  const std::vector<FeatureInfo> features = {Feature("run_ahead", 0, kFrames), Feature("hud", 0)};
  // The section appears twice, and keys are looked up in both parts.
  const Ini ini = Settings({"[features]", "preset=custom", "run_ahead=1", "run_ahed=2", "# note",
                            "[other]", "colour=1", "[features]", "HUD=1", "hud=0"});
  // The numbers are line positions counted from 1, across all sections: "HUD" is on the ninth
  // line. Keys must match in case, and "preset" is not reported although it names no feature.
  EXPECT_EQ(UnknownFeatureKeys(ini, features),
            (std::vector<std::pair<std::string, size_t>>{{"run_ahed", 4}, {"HUD", 9}}));
  EXPECT_TRUE(UnknownFeatureKeys(Settings({}), features).empty());
}

}  // namespace
}  // namespace razori
