// The in-game menu model: rows made from the configuration, navigation over every row kind,
// pages entered and left, choice steps, speeds, slots and the results handed to the owner.

#include "common/menu.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace razori {
namespace {

using Kinds = std::vector<int32_t>;

// A configuration with working callbacks over a value table the test can read.
struct Harness {
  // Reading through operator[] adds a missing entry as 0, so every feature begins at 0 without any
  // setup.
  std::map<uint64_t, int32_t> values;
  std::vector<std::pair<uint64_t, int32_t>> sets;  // every set_feature_value call
  std::vector<bool> offered = {};                  // per choice of every feature; empty: all
  bool muted = false;
  Menu menu;

  // The callbacks capture this and the menu keeps them, so a Harness must not be copied or moved
  // after its menu is configured.
  MenuConfig Config() {
    MenuConfig c;
    c.feature_value = [this](uint64_t i) { return values[i]; };
    c.set_feature_value = [this](uint64_t i, int32_t v) {
      values[i] = v;
      sets.emplace_back(i, v);
    };
    // The feature index is ignored, so one list serves every feature. A choice beyond a list that
    // isn't empty counts as not offered.
    c.choice_offered = [this](uint64_t, int32_t h) {
      return offered.empty() || (h >= 0 && size_t(h) < offered.size() && offered[size_t(h)]);
    };
    c.is_muted = [this] { return muted; };
    c.set_muted = [this](bool on) { muted = on; };
    return c;
  }
};

MenuRow Row(int32_t kind, int32_t value = 0, std::string text = "") {
  return MenuRow{kind, value, std::move(text), ""};
}

// A feature without choices is an on/off switch, which steps differently from one with a list, as
// the choice cases show.
MenuFeature Feature(std::string page, std::string title, std::vector<std::string> choices = {}) {
  return MenuFeature{std::move(page), std::move(title), "", std::move(choices)};
}

// Gathers the kinds so that a test compares the whole order of rows at once, and a missing or
// extra row shows up in the same failure.
Kinds KindsOf(const Menu& m) {
  Kinds k;
  for (const Menu::Row& r : m.rows) k.push_back(r.kind);
  return k;
}

std::vector<bool> GapsOf(const Menu& m) {
  std::vector<bool> g;
  for (const Menu::Row& r : m.rows) g.push_back(r.gap);
  return g;
}

// The port-like top level: states, all pages with speed and mute, quit and resume.
MenuConfig Standard(Harness& h) {
  MenuConfig c = h.Config();
  // The tests below address the resulting rows by number: 0 to 2 are the states, 3 and 4 the links
  // to Game and Display, 5 speed, 6 mute, 7 and 8 the actions, 9 quit and 10 resume. A row added
  // or moved here shifts all those cases.
  c.groups = {{Row(kRowSaveState), Row(kRowLoadState), Row(kRowSlot)},
              {Row(kRowAllPages), Row(kRowSpeed), Row(kRowMute), Row(kRowAction, 1, "Set"),
               Row(kRowAction, 2, "Go")},
              {Row(kRowQuit), Row(kRowResume)}};
  c.features = {Feature("Game", "Run-ahead", {"Off", "1", "2"}), Feature("Display", "Wide"),
                Feature("Display", "Shader", {"Off", "CRT", "xBRZ"})};
  c.speeds = {"100%", "50%", "25%"};
  return c;
}

TEST(MenuRows, TopLevelFollowsTheGroupsWithSeparatorsBetweenThem) {
  Harness h;
  h.menu.Configure(Standard(h));
  h.menu.Open();
  using M = Menu;
  EXPECT_EQ(KindsOf(h.menu),
            (Kinds{M::kSave, M::kLoad, M::kSlot, M::kPageLink, M::kPageLink, M::kSpeed, M::kMute,
                   M::kAction, M::kAction, M::kQuit, M::kResume}));
  // The gap flag sits on the first row of each group after the first, here rows 3 and 9.
  EXPECT_EQ(GapsOf(h.menu), (std::vector<bool>{false, false, false, true, false, false, false,
                                               false, false, true, false}));
  EXPECT_EQ(h.menu.rows[3].text, "Game");
  EXPECT_EQ(h.menu.rows[4].text, "Display");
  // Index: the configured row's place in flat_rows; 0 for links made by "all pages".
  EXPECT_EQ(h.menu.rows[2].index, 2u);
  // The "all pages" row takes one place in flat_rows but shows two links, so later rows have an
  // index one below their position: speed is row 5 with index 4, resume row 10 with index 9.
  EXPECT_EQ(h.menu.rows[3].index, 0u);
  EXPECT_EQ(h.menu.rows[5].index, 4u);
  EXPECT_EQ(h.menu.rows[10].index, 9u);
  EXPECT_EQ(h.menu.flat_rows.size(), 10u);
}

TEST(MenuRows, RowsThatNeedWhatIsMissingAreLeftOut) {
  Harness h;
  MenuConfig c = Standard(h);
  // Without speed names the speed row has nothing to show, and without a setter the mute row can't
  // work, so both disappear from the second group.
  c.speeds.clear();
  c.set_muted = nullptr;
  // These three rows all show nothing: a link to a page that doesn't exist, an unknown kind, and
  // speed without names.
  c.groups.insert(c.groups.begin(), {Row(kRowPageLink, 0, "Nowhere"), Row(42), Row(kRowSpeed)});
  h.menu.Configure(std::move(c));
  h.menu.Open();
  // The first group shows nothing, so the states group gets no separator; the missing page's
  // link and the unknown kind show nothing either, and the next group still gets its separator.
  ASSERT_EQ(KindsOf(h.menu),
            (Kinds{Menu::kSave, Menu::kLoad, Menu::kSlot, Menu::kPageLink, Menu::kPageLink,
                   Menu::kAction, Menu::kAction, Menu::kQuit, Menu::kResume}));
  EXPECT_FALSE(h.menu.rows[0].gap);
  EXPECT_TRUE(h.menu.rows[3].gap);
  EXPECT_TRUE(h.menu.rows[7].gap);
}

TEST(MenuRows, AllPagesListsCommandsThenEachTopPageOnce) {
  Harness h;
  MenuConfig c = h.Config();
  // Extra is linked by hand in the first group, so the "all pages" row after it must not link it
  // again.
  c.groups = {{Row(kRowPageLink, 0, "Extra")}, {Row(kRowAllPages)}};
  // Game appears twice but gets one link, and the feature with an empty page name gets none.
  c.features = {Feature("Game", "a"), Feature("Sub", "b"), Feature("Game", "c"),
                Feature("Extra", "d"), Feature("", "loose")};
  c.commands = {{"", "Top command", ""}, {"Tools", "Tool", ""}, {"", "Second", ""}};
  c.pages = {{"Sub", "Game", "", false, {}}};
  h.menu.Configure(std::move(c));
  h.menu.Open();
  ASSERT_EQ(KindsOf(h.menu), (Kinds{Menu::kPageLink, Menu::kCommand, Menu::kCommand,
                                    Menu::kPageLink, Menu::kPageLink}));
  EXPECT_EQ(h.menu.rows[0].text, "Extra");
  // A command's index is its place in the whole command list, not among those shown: "Second" is
  // the second one on the top level but has index 2, because the Tools command lies between.
  EXPECT_EQ(h.menu.rows[1].index, 0u);
  EXPECT_EQ(h.menu.rows[2].index, 2u);
  EXPECT_EQ(h.menu.rows[3].text, "Game");  // Sub is a sub-page, Extra is linked already
  EXPECT_EQ(h.menu.rows[4].text, "Tools");
  EXPECT_TRUE(h.menu.rows[1].gap);

  // A page: its extras, commands, sub-page links, features and Back, in that order.
  MenuConfig p = h.Config();
  p.groups = {{Row(kRowAllPages)}};
  p.speeds = {"100%"};
  p.features = {Feature("Game", "a"), Feature("Sub", "b"), Feature("Game", "c")};
  p.commands = {{"Game", "Do", ""}};
  // The unknown extra 7 is skipped, and the other extras keep their configured order. Empty has no
  // content, so Game doesn't link it. The second Game record names Game as its own parent, yet
  // neither adds a link from the page to itself nor replaces the extras of the first.
  p.pages = {{"Game", "", "", false, {kRowMute, 7, kRowSpeed}},
             {"Sub", "Game", "", false, {}},
             {"Empty", "Game", "", false, {}},
             {"Game", "Game", "", false, {}}};
  h.menu.Configure(std::move(p));
  h.menu.Enter("Game");
  EXPECT_EQ(KindsOf(h.menu), (Kinds{Menu::kMute, Menu::kSpeed, Menu::kCommand, Menu::kPageLink,
                                    Menu::kFeature, Menu::kFeature, Menu::kBack}));
  EXPECT_EQ(h.menu.rows[3].text, "Sub");
  // Feature indexes also count the whole list. "c" is the second feature on this page but index 2
  // overall, since Sub's feature comes between.
  EXPECT_EQ(h.menu.rows[5].index, 2u);
}

TEST(MenuRows, ExistsTriesFeaturesCommandsExtrasAndOneLevelOfChildren) {
  Harness h;
  MenuConfig c = h.Config();
  c.features = {Feature("F", "x"), Feature("Child", "y"), Feature("Deep", "z")};
  c.commands = {{"C", "t", ""}};
  // X exists through its list of extras alone. P has no record, but its child has a feature. Mid
  // exists through Deep, while Top has just Mid beneath it, which holds nothing directly, and the
  // search doesn't go down to Deep. Self is its own parent, so it also checks that the search
  // ends.
  c.pages = {{"X", "", "", false, {kRowSpeed}}, {"Bare", "", "", false, {}},
             {"Child", "P", "", false, {}},     {"Mid", "Top", "", false, {}},
             {"Deep", "Mid", "", false, {}},    {"Self", "Self", "", false, {}}};
  h.menu.Configure(std::move(c));
  for (const char* yes : {"", "F", "C", "X", "P", "Child", "Mid"})
    EXPECT_TRUE(h.menu.Exists(yes)) << yes;
  for (const char* no : {"Bare", "Top", "Self", "Nothing"}) EXPECT_FALSE(h.menu.Exists(no)) << no;
  EXPECT_EQ(h.menu.Parent("Deep"), "Mid");
  // An unknown page has the top level as its parent, so leaving it has somewhere to go.
  EXPECT_EQ(h.menu.Parent("Nothing"), "");
  EXPECT_EQ(h.menu.PageOf("Nothing"), nullptr);
}

TEST(MenuButtons, NothingHappensClosedWithoutFlagsOrWithoutRows) {
  Harness h;
  h.menu.Configure(h.Config());
  h.menu.Open();  // no groups: no rows
  h.menu.message = "kept";
  // All 64 combinations of the low six bits are tried. Without rows, none may return a result,
  // close the menu or clear the message.
  for (uint32_t flags = 0; flags < 0x40; ++flags) EXPECT_EQ(h.menu.Buttons(flags), 0u) << flags;
  EXPECT_TRUE(h.menu.open);
  EXPECT_EQ(h.menu.message, "kept");

  h.menu.Configure(Standard(h));
  h.menu.Open();
  h.menu.message = "kept";
  // A call without flags returns before the message is cleared, so a message stays until the
  // player presses something.
  EXPECT_EQ(h.menu.Buttons(0), 0u);
  EXPECT_EQ(h.menu.message, "kept");
  h.menu.Buttons(kMenuDown);
  EXPECT_EQ(h.menu.message, "");
  h.menu.open = false;
  // A closed menu ignores the press: the cursor stays at 1, where the earlier Down put it.
  EXPECT_EQ(h.menu.Buttons(kMenuDown), 0u);
  EXPECT_EQ(h.menu.cursor, 1);
}

TEST(MenuButtons, CursorWrapsAtBothEnds) {
  // The last row is 10. With Up and Down together both moves are made and cancel out, even across
  // the wrap: from 0 up to 10, then down to 0 again.
  struct Case {
    int32_t from;
    uint32_t flags;
    int32_t to;
  } cases[] = {{0, kMenuUp, 10},  {10, kMenuDown, 0},          {4, kMenuUp, 3},
               {4, kMenuDown, 5}, {4, kMenuUp | kMenuDown, 4}, {0, kMenuUp | kMenuDown, 0}};
  for (const Case& c : cases) {
    Harness h;
    h.menu.Configure(Standard(h));
    h.menu.Open();
    h.menu.cursor = c.from;
    h.menu.Buttons(c.flags);
    EXPECT_EQ(h.menu.cursor, c.to) << c.from << " flags " << c.flags;
  }
}

TEST(MenuButtons, ResultsForTheOwner) {
  // The low 32 bits of a result say what happened, and the high 32 bits carry the action's value
  // or the command's index. The uint64_t{1} is needed because shifting an int by 32 is undefined.
  // Row 1 with Up and Confirm gives Save because the cursor moves to row 0 first.
  struct Case {
    int32_t row;
    uint32_t flags;
    uint64_t result;
    bool open;
  } cases[] = {
      {0, kMenuConfirm, kMenuSave, true},
      {1, kMenuConfirm, kMenuLoad, true},
      {7, kMenuConfirm, kMenuActionRow | uint64_t{1} << 32, true},
      {8, kMenuConfirm, kMenuActionRow | uint64_t{2} << 32, true},
      {8, kMenuLeft | kMenuConfirm, kMenuActionRow | uint64_t{2} << 32, true},
      {9, kMenuConfirm, kMenuQuit, true},
      {10, kMenuConfirm, kMenuNothing, false},  // resume
      {9, kMenuRight, kMenuNothing, true},
      {0, kMenuLeft, kMenuNothing, true},
      {0, kMenuBack | kMenuConfirm, kMenuNothing, false},  // back first: closes the top level
      {1, kMenuUp | kMenuConfirm, kMenuSave, true},        // moves, then confirms
  };
  for (const Case& c : cases) {
    Harness h;
    h.menu.Configure(Standard(h));
    h.menu.Open();
    // The cursor is set directly, so each case tests one press on a known row without depending on
    // navigation.
    h.menu.cursor = c.row;
    EXPECT_EQ(h.menu.Buttons(c.flags), c.result) << "row " << c.row << " flags " << c.flags;
    EXPECT_EQ(h.menu.open, c.open) << "row " << c.row << " flags " << c.flags;
  }

  Harness h;
  MenuConfig c = h.Config();
  c.groups = {{Row(kRowAllPages)}};
  c.commands = {{"", "a", ""}, {"", "b", ""}};
  h.menu.Configure(std::move(c));
  h.menu.Open();
  h.menu.cursor = 1;
  // The command is named by its index in the command list, here 1 for "b".
  EXPECT_EQ(h.menu.Buttons(kMenuConfirm), kMenuCommandRow | uint64_t{1} << 32);
}

// Slot (row 2) runs from 1 to 9 and round again; speed (row 5) clamps with Left and Right and
// wraps with confirm.
TEST(MenuButtons, SlotAndSpeedSteps) {
  // When Left and Confirm come together the two rows differ. The slot obeys Left, so 5 becomes 4.
  // The speed obeys Confirm, so 0 becomes 1 and 2 wraps to 0.
  struct Case {
    int32_t row;
    int32_t Menu::*field;
    int32_t from;
    uint32_t flags;
    int32_t to;
  } cases[] = {
      {2, &Menu::slot, 1, kMenuLeft, 9},
      {2, &Menu::slot, 9, kMenuRight, 1},
      {2, &Menu::slot, 9, kMenuConfirm, 1},
      {2, &Menu::slot, 5, kMenuLeft, 4},
      {2, &Menu::slot, 5, kMenuRight, 6},
      {2, &Menu::slot, 5, kMenuLeft | kMenuConfirm, 4},
      {3, &Menu::slot, 5, kMenuUp, 5},  // moving onto the row changes nothing
      {5, &Menu::speed, 2, kMenuRight, 2},
      {5, &Menu::speed, 2, kMenuConfirm, 0},
      {5, &Menu::speed, 0, kMenuLeft, 0},
      {5, &Menu::speed, 1, kMenuLeft, 0},
      {5, &Menu::speed, 1, kMenuRight, 2},
      {5, &Menu::speed, 2, kMenuLeft | kMenuConfirm, 0},
      {5, &Menu::speed, 0, kMenuLeft | kMenuConfirm, 1},
  };
  for (const Case& c : cases) {
    Harness h;
    h.menu.Configure(Standard(h));
    h.menu.Open();
    h.menu.cursor = c.row;
    // The value is set after Configure, which may itself change the speed, so the step begins from
    // exactly c.from.
    h.menu.*c.field = c.from;
    h.menu.Buttons(c.flags);
    EXPECT_EQ(h.menu.*c.field, c.to)
        << "row " << c.row << " from " << c.from << " flags " << c.flags;
  }
}

TEST(MenuButtons, ConfigureSettlesTheSpeedIndex) {
  // A negative speed means none was chosen yet, so Configure takes the default. Any other speed is
  // kept across a new configuration. Either way the result is clamped to the names: 5 with three
  // names becomes 2, a default of -4 becomes 0, and without names it is 0.
  struct Case {
    const char* what;
    int32_t before;
    int32_t defaultSpeed;
    size_t names;
    int32_t after;
  } cases[] = {{"first takes the default", -1, 1, 3, 1},
               {"negative default", -1, -4, 3, 0},
               {"kept", 1, 2, 3, 1},
               {"clamped to the last name", 5, 0, 3, 2},
               {"no names", 5, 0, 0, 0},
               {"default past the names", -1, 7, 3, 2}};
  for (const Case& c : cases) {
    Menu m;
    m.speed = c.before;
    MenuConfig config;
    config.default_speed = c.defaultSpeed;
    config.speeds.assign(c.names, "x");
    m.Configure(std::move(config));
    EXPECT_EQ(m.speed, c.after) << c.what;
  }
  Menu m;
  EXPECT_EQ(m.speed, -1);
  // With no names configured there is no valid index, and SetSpeed settles on 0 rather than
  // keeping 9 or -1.
  m.SetSpeed(9);
  EXPECT_EQ(m.speed, 0);
}

// One feature "f" alone on page "P" (rows: feature, Back), or a feature with choices.
struct ChoiceCase {
  const char* what;
  std::vector<std::string> choices;
  std::vector<bool> offered;
  int32_t current;
  uint32_t flags;
  // An empty optional means the setter must not be called at all, which differs from a call that
  // hands back the value already stored.
  std::optional<int32_t> set;  // the value handed to the setter, if it is called
  bool leaves = false;         // the step leaves the page
};

class MenuChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(MenuChoiceTest, StepsTheChoice) {
  const ChoiceCase& c = GetParam();
  Harness h;
  h.offered = c.offered;
  MenuConfig config = h.Config();
  config.groups = {{Row(kRowAllPages)}};
  config.features = {Feature("P", "f", c.choices)};
  h.menu.Configure(std::move(config));
  h.menu.Open();
  h.menu.Buttons(kMenuConfirm);  // enter P
  ASSERT_EQ(h.menu.page, "P");
  // The value goes straight into the table and not through the setter, so sets holds just the
  // calls made by the press under test.
  h.values[0] = c.current;
  h.menu.Buttons(c.flags);
  if (c.set) {
    // An assertion, because the next line reads the first element. It also demands one call per
    // press, even when choices are skipped on the way.
    ASSERT_EQ(h.sets.size(), 1u);
    EXPECT_EQ(h.sets[0].second, *c.set);
  } else {
    EXPECT_TRUE(h.sets.empty());
  }
  // At this point the page is "P" or, after leaving, the empty name of the top level.
  EXPECT_EQ(h.menu.page.empty(), c.leaves);
}

const std::vector<std::string> kOffAB = {"Off", "A", "B"};
// Refuses choice 1, so a step between 0 and 2 has to jump over it.
const std::vector<bool> kNoA = {true, false, true};

// Right from 1 with choice 2 refused finds nothing further on and sets 1 again, while Confirm goes
// past 2 and wraps to 0. For a stored 7, Right sets 7 again but Confirm goes to 2, the last valid
// choice. A switch treats any value but 0 as on, so Confirm turns 3 into 0. Left alone on a switch
// leaves the page, but together with Confirm it toggles and stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuChoiceTest,
    ::testing::Values(
        ChoiceCase{"right skips a choice not offered", kOffAB, kNoA, 0, kMenuRight, 2},
        ChoiceCase{"confirm wraps from the last", kOffAB, kNoA, 2, kMenuConfirm, 0},
        ChoiceCase{"left skips back to 0", kOffAB, kNoA, 2, kMenuLeft, 0},
        ChoiceCase{"right at the last sets it again", kOffAB, {}, 2, kMenuRight, 2},
        ChoiceCase{"left at 0 stays", kOffAB, {}, 0, kMenuLeft, 0},
        ChoiceCase{"confirm with left goes forward", kOffAB, {}, 1, kMenuLeft | kMenuConfirm, 2},
        ChoiceCase{"right with only 0 beyond", kOffAB, {true, true, false}, 1, kMenuRight, 1},
        ChoiceCase{"confirm skips to 0 past the unoffered",
                   kOffAB,
                   {true, true, false},
                   1,
                   kMenuConfirm,
                   0},
        ChoiceCase{"stored value past the end, confirm", kOffAB, {}, 7, kMenuConfirm, 2},
        ChoiceCase{"stored value past the end, right", kOffAB, {}, 7, kMenuRight, 7},
        ChoiceCase{"negative stored value, confirm", kOffAB, {}, -5, kMenuConfirm, 2},
        ChoiceCase{"switch on 3, confirm", {}, {}, 3, kMenuConfirm, 0},
        ChoiceCase{"switch off, confirm", {}, {}, 0, kMenuConfirm, 1},
        ChoiceCase{"switch, left and confirm", {}, {}, 1, kMenuLeft | kMenuConfirm, 0},
        ChoiceCase{"switch, right does nothing", {}, {}, 0, kMenuRight, std::nullopt},
        ChoiceCase{"switch, left leaves the page", {}, {}, 0, kMenuLeft, std::nullopt, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) {
      // The index in front keeps the names unique even if two descriptions come out alike.
      std::string name = std::to_string(info.index) + "_";
      // Googletest accepts only letters, digits and underscores in these names, so spaces and
      // commas in the description are replaced.
      for (const char* p = info.param.what; *p != 0; ++p) name += std::isalnum(*p) != 0 ? *p : 0x5F;
      return name;
    });

TEST(MenuChoice, WithoutASetterNothingChanges) {
  Harness h;
  MenuConfig c = h.Config();
  c.set_feature_value = nullptr;
  c.groups = {{Row(kRowAllPages)}};
  c.features = {Feature("P", "f", kOffAB)};
  h.menu.Configure(std::move(c));
  h.menu.Open();
  h.menu.Buttons(kMenuConfirm);
  // Left is in the list to show that a feature with choices still takes it as a step when there is
  // no setter. On a switch it would leave the page.
  for (uint32_t flags : {kMenuRight, kMenuConfirm, kMenuLeft}) h.menu.Buttons(flags);
  EXPECT_TRUE(h.sets.empty());
  EXPECT_EQ(h.menu.page, "P");
}

TEST(MenuPages, BackRestoresTheCursorAndClosesOnTheTopLevel) {
  Harness h;
  h.menu.Configure(Standard(h));
  h.menu.Open();
  h.menu.cursor = 4;  // Display
  // Right enters a page link just as Confirm does.
  h.menu.Buttons(kMenuRight);
  ASSERT_EQ(h.menu.page, "Display");
  EXPECT_EQ(KindsOf(h.menu), (Kinds{Menu::kFeature, Menu::kFeature, Menu::kBack}));
  EXPECT_EQ(h.menu.cursor, 0);
  h.menu.Buttons(kMenuBack);
  EXPECT_EQ(h.menu.page, "");
  // Entering pushed row 4 on the stack and Back popped it, so the player returns to the link that
  // was used.
  EXPECT_EQ(h.menu.cursor, 4);
  EXPECT_TRUE(h.menu.cursor_stack.empty());
  h.menu.Buttons(kMenuBack);
  EXPECT_FALSE(h.menu.open);

  // Reopening keeps page and cursor; the Back row and Left on a non-feature row leave too.
  h.menu.Open();
  EXPECT_EQ(h.menu.cursor, 4);
  h.menu.Buttons(kMenuConfirm);
  // The page was entered on its first row, so one Up wraps round to Back, the last.
  h.menu.Buttons(kMenuUp);  // Back
  h.menu.Buttons(kMenuConfirm);
  EXPECT_EQ(h.menu.page, "");
  EXPECT_EQ(h.menu.cursor, 4);
  h.menu.Buttons(kMenuConfirm);
  h.menu.Buttons(kMenuUp);
  h.menu.Buttons(kMenuLeft);
  EXPECT_EQ(h.menu.page, "");
  // On the top level Left alone does nothing; with Right as well it enters a link.
  h.menu.Buttons(kMenuLeft);
  EXPECT_EQ(h.menu.page, "");
  h.menu.Buttons(kMenuLeft | kMenuRight);
  EXPECT_EQ(h.menu.page, "Display");
}

TEST(MenuPages, SubPagesLeaveToTheirParent) {
  Harness h;
  MenuConfig c = h.Config();
  // Quit comes first so that the Video link is on row 1. A cursor restored by mistake to 0 would
  // then be noticed.
  c.groups = {{Row(kRowQuit), Row(kRowAllPages)}};
  c.features = {Feature("Video", "v"), Feature("Colours", "c")};
  // The child's record stands before its parent's, so the lookup can't depend on their order. As a
  // sub-page, Colours is linked from Video and not from the top level.
  c.pages = {{"Colours", "Video", "", false, {}}, {"Video", "", "", false, {}}};
  h.menu.Configure(std::move(c));
  h.menu.Open();
  h.menu.cursor = 1;
  h.menu.Buttons(kMenuConfirm);
  ASSERT_EQ(KindsOf(h.menu), (Kinds{Menu::kPageLink, Menu::kFeature, Menu::kBack}));
  h.menu.Buttons(kMenuRight);
  ASSERT_EQ(h.menu.page, "Colours");
  // One entry for each level, the oldest first: row 1 of the top level, then row 0 of Video.
  EXPECT_EQ(h.menu.cursor_stack, (std::vector<int32_t>{1, 0}));
  h.menu.Buttons(kMenuBack);
  EXPECT_EQ(h.menu.page, "Video");
  EXPECT_EQ(h.menu.cursor, 0);
  h.menu.Buttons(kMenuBack);
  EXPECT_EQ(h.menu.page, "");
  EXPECT_EQ(h.menu.cursor, 1);

  // A page whose record names no parent goes to the top level and empties the stack.
  h.menu.Enter("Video");
  h.menu.Enter("Video");
  h.menu.Enter("Colours");
  // Setting the page by hand leaves more saved cursors than Video's depth calls for. Leave must
  // drop them all on reaching the top level, or a later Back would restore a stale one.
  h.menu.page = "Video";
  h.menu.Leave();
  EXPECT_EQ(h.menu.page, "");
  EXPECT_TRUE(h.menu.cursor_stack.empty());
}

TEST(MenuPages, APageThatVanishesFallsBackToTheOldestCursor) {
  Harness h;
  MenuConfig c = Standard(h);
  // Passes a copy, because the test changes c and configures the menu with it again below.
  h.menu.Configure(c);
  h.menu.Open();
  h.menu.cursor = 3;  // Game
  h.menu.Buttons(kMenuConfirm);
  // The stack is now 3 and 9. The fallback goes straight to the top level, so it needs the oldest
  // entry, 3, as 9 would belong to a page in between.
  h.menu.cursor_stack.push_back(9);  // as if a deeper page had been entered
  h.menu.page = "Game";
  c.features.erase(c.features.begin());  // Game loses its only feature while open
  h.menu.Configure(c);
  EXPECT_EQ(h.menu.page, "");
  EXPECT_EQ(h.menu.cursor, 3);
  EXPECT_TRUE(h.menu.cursor_stack.empty());
  EXPECT_EQ(KindsOf(h.menu)[3], Menu::kPageLink);
  // With the Game link gone, Display moves up to row 3. The cursor keeps its number and so rests
  // on another link.
  EXPECT_EQ(h.menu.rows[3].text, "Display");

  // Closed, the page survives until the next Open drops it; the cursor is clamped to the rows.
  h.menu.Enter("Display");
  h.menu.open = false;
  c.features.clear();
  h.menu.Configure(c);
  EXPECT_EQ(h.menu.page, "Display");
  // No row 40 exists. Open falls back to this saved cursor and must clamp it: without features 9
  // rows are left, so the cursor ends on 8.
  h.menu.cursor_stack = {40};
  h.menu.Open();
  EXPECT_EQ(h.menu.page, "");
  EXPECT_EQ(h.menu.cursor, int32_t(h.menu.rows.size()) - 1);
}

TEST(MenuMute, TogglesThroughTheCallbacksOnTheTopLevelAndOnPages) {
  Harness h;
  MenuConfig c = Standard(h);
  c.pages = {{"Display", "", "", false, {kRowMute}}};
  h.menu.Configure(std::move(c));
  h.menu.Open();
  h.menu.cursor = 6;
  // Confirm, Left and Right each toggle. The three presses take muted from false to true, false
  // and true again, so the toggle on the page below ends at false.
  for (uint32_t flags : {kMenuConfirm, kMenuLeft, kMenuRight}) {
    const bool before = h.muted;
    h.menu.Buttons(flags);
    EXPECT_NE(h.muted, before) << flags;
  }
  // Extras come before the features of a page, which puts the mute row at 0, under the cursor of a
  // page just entered.
  h.menu.Enter("Display");
  ASSERT_EQ(h.menu.rows[0].kind, Menu::kMute);
  h.menu.Buttons(kMenuConfirm);
  EXPECT_FALSE(h.muted);
}

}  // namespace
}  // namespace razori
