#include "launcher/library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using launcher::OrderedGame;
using Order = std::vector<size_t>;

// Three lone games and a series of two: 0 sky, 1 sea (series Tide), 2 sun, 3 surf (Tide), 4 moon.
std::vector<OrderedGame> collection(bool surf_set_up = true, bool sea_set_up = true) {
  return {{"sky", "", true},
          {"sea", "Tide", sea_set_up},
          {"sun", "", true},
          {"surf", "Tide", surf_set_up},
          {"moon", "", false}};
}

TEST(LibraryOrder, LoadsTheSavedOrderAndKeepsSeriesTogether) {
  struct Case {
    const char* saved;
    bool surf_set_up, sea_set_up;
    Order order;
  };
  const Case cases[] = {
      {"", true, true, {0, 1, 3, 2, 4}},
      // Unknown and repeated names are skipped; missing games follow in index order.
      {"moon,gone,,moon,sun", true, true, {4, 2, 0, 1, 3}},
      // Split series: at the place of the first set-up game of the series.
      {"surf,sky,sun,sea,moon", true, true, {3, 1, 0, 2, 4}},
      {"surf,sky,sun,sea,moon", false, true, {0, 2, 3, 1, 4}},
      // None of the series set up: at the first of them in the order.
      {"sky,surf,sun,sea", false, false, {0, 3, 1, 2, 4}},
  };
  for (const Case& c : cases) {
    const auto games = collection(c.surf_set_up, c.sea_set_up);
    EXPECT_EQ(launcher::load_order(c.saved, games), c.order) << c.saved;
  }
  EXPECT_EQ(launcher::order_text({4, 2, 0, 1, 3}, collection()), "moon,sun,sky,sea,surf");
}

TEST(LibraryOrder, MovesUnitsAndGamesWithinTheirSeries) {
  const auto games = collection();
  const Order order = {0, 1, 3, 2, 4};  // units: sky, Tide(sea surf), sun, moon
  struct Case {
    bool by_game;
    size_t what;
    int to;
    Order result;
  };
  const Case cases[] = {
      {false, 0, -1, order},            // first unit up: nothing
      {false, 3, 4, order},             // last unit down: nothing
      {false, 9, 0, order},             // no such unit
      {false, 1, 0, {1, 3, 0, 2, 4}},   // the series moves whole
      {false, 0, 99, {1, 3, 2, 4, 0}},  // clamped to the end
      {true, 3, 0, {0, 3, 1, 2, 4}},    // surf before sea within Tide
      {true, 3, 1, order},              // already there
      {true, 2, 0, {2, 0, 1, 3, 4}},    // a lone game moves its unit
  };
  for (const Case& c : cases) {
    const Order moved = c.by_game ? launcher::move_game(order, games, c.what, c.to)
                                  : launcher::move_unit(order, games, c.what, c.to);
    EXPECT_EQ(moved, c.result) << (c.by_game ? "game " : "unit ") << c.what << " to " << c.to;
  }
  EXPECT_EQ(launcher::units(order, games).size(), 4u);
}

TEST(LibraryOrder, ReorderFillsOnlyTheSetUpGamesPlaces) {
  const auto games = collection();
  // moon (not set up) keeps its place; the set-up games take the new order in turn.
  EXPECT_EQ(launcher::reorder({4, 0, 1, 3, 2}, {2, 0, 1, 3}, games), Order({4, 2, 0, 1, 3}));
  EXPECT_EQ(launcher::titled({4, 0, 1, 3, 2}, games), Order({0, 1, 3, 2}));
}

TEST(LibraryLists, CommaListsLoseEmptyItemsAndDuplicatesOfTheItem) {
  struct Case {
    const char* text;
    bool add;
    const char* result;
  };
  const Case cases[] = {
      {"", true, "sky"},
      {"sky", false, ""},
      {",sea,,sky,", false, "sea"},
      {"sky,sea", true, "sea,sky"},
      {"sea,,sun", true, "sea,sun,sky"},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher::list_with(c.text, "sky", c.add), c.result);
}

}  // namespace
