#pragma once
// The order of a collection's games in the sidebar and the Games library: kept in launcher.ini
// [games] order as names joined by ",", games of one series kept together, moved unit by unit
// (a lone game or a whole series) or game by game within a series.

#include <cstddef>
#include <string>
#include <vector>

namespace launcher {

// What the order needs of one game (one slot).
struct OrderedGame {
  std::string name;
  std::string series;   // empty for none
  bool set_up = false;  // program present, a file chosen, no check running, not unusable
};

// The saved names first (unknown ones skipped, each slot once), then the rest in index order,
// grouped by series.
std::vector<size_t> load_order(const std::string& saved, const std::vector<OrderedGame>& games);

// Each series' games moved to its leader: its first set-up game, or its first game when none is.
std::vector<size_t> group_order(const std::vector<size_t>& order,
                                const std::vector<OrderedGame>& games);

// The set-up games of `order`, in that order.
std::vector<size_t> titled(const std::vector<size_t>& order, const std::vector<OrderedGame>& games);

// The set-up games' places filled from `titled_order` in turn, then grouped.
std::vector<size_t> reorder(const std::vector<size_t>& order,
                            const std::vector<size_t>& titled_order,
                            const std::vector<OrderedGame>& games);

// The sidebar's units: a lone game, or the games of one series standing together.
std::vector<std::vector<size_t>> units(const std::vector<size_t>& order,
                                       const std::vector<OrderedGame>& games);

// The order after moving unit `from` to place `to` (clamped); the same order when nothing moves.
std::vector<size_t> move_unit(const std::vector<size_t>& order,
                              const std::vector<OrderedGame>& games, size_t from, int to);

// The order after moving `slot` to place `to` within its unit (a lone game moves its unit).
std::vector<size_t> move_game(const std::vector<size_t>& order,
                              const std::vector<OrderedGame>& games, size_t slot, int to);

// launcher.ini's text for an order: the names joined by ",".
std::string order_text(const std::vector<size_t>& order, const std::vector<OrderedGame>& games);

// The items of a comma-separated list, empty ones left out.
std::vector<std::string> split_list(const std::string& text);

// `text` without empty items and without `item`, then with it appended when `add` is set.
std::string list_with(const std::string& text, const std::string& item, bool add);

}  // namespace launcher
