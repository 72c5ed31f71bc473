/*
 * Keeps the order of the games as a list of slots, which are indices into `games`, and turns it to
 * and from comma-separated names. Games of one series are kept together: group_order gathers them,
 * and units then cuts the order into blocks of one series or one single game. Moves work on these
 * blocks and flatten them again. The functions change nothing in place; each returns a new list or
 * text.
 */
#include "launcher/library.h"

#include <algorithm>

namespace launcher {
namespace {

bool contains(const std::vector<size_t>& list, size_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<size_t> flatten(const std::vector<std::vector<size_t>>& units) {
  std::vector<size_t> out;
  for (const auto& unit : units) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

}  // namespace

// Empty parts are dropped: "a,,b" gives "a" and "b". The last part sets `start` past the size,
// which ends the loop.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// Drops every copy of the item before adding it, so an item already present moves to the end:
// adding "a" to "a,b" gives "b,a".
std::string list_with(const std::string& text, const std::string& item, bool add) {
  std::string out;
  for (const std::string& other : split_list(text)) {
    if (other == item) continue;
    out += (out.empty() ? "" : ",") + other;
  }
  if (add) out += (out.empty() ? "" : ",") + item;
  return out;
}

// Saved names without a game are skipped and repeated ones count once. Games the text doesn't name
// follow in their own order, so no game is lost.
std::vector<size_t> load_order(const std::string& saved, const std::vector<OrderedGame>& games) {
  std::vector<size_t> order;
  for (const std::string& name : split_list(saved)) {
    for (size_t i = 0; i < games.size(); ++i) {
      if (games[i].name == name && !contains(order, i)) order.push_back(i);
    }
  }
  for (size_t i = 0; i < games.size(); ++i) {
    if (!contains(order, i)) order.push_back(i);
  }
  return group_order(order, games);
}

std::vector<size_t> titled(const std::vector<size_t>& order,
                           const std::vector<OrderedGame>& games) {
  std::vector<size_t> out;
  for (const size_t slot : order) {
    if (games[slot].set_up) out.push_back(slot);
  }
  return out;
}

// A series stands where its leader stands: its first set-up game, or its first game when none is
// set up. If slots 0 and 2 share a series and only 2 is set up, the order 0, 1, 2 becomes 1, 0, 2.
std::vector<size_t> group_order(const std::vector<size_t>& order,
                                const std::vector<OrderedGame>& games) {
  const std::vector<size_t> set_up = titled(order, games);
  std::vector<size_t> out;
  for (const size_t slot : order) {
    const std::string& series = games[slot].series;
    if (series.empty()) {
      out.push_back(slot);
      continue;
    }
    size_t leader = slot;
    bool found = false;
    for (const size_t other : set_up) {
      if (games[other].series == series) {
        leader = other;
        found = true;
        break;
      }
    }
    if (!found) {
      for (const size_t other : order) {
        if (games[other].series == series) {
          leader = other;
          break;
        }
      }
    }
    // The other members are passed over here, since the leader's turn adds the whole series at
    // once.
    if (leader != slot) continue;
    for (const size_t other : order) {
      if (games[other].series == series) out.push_back(other);
    }
  }
  return out;
}

// Deals the new order out to the places held by set-up games, while the rest keep theirs. With
// only slot 1 not set up and no series, 0, 1, 2, 3 and a new order of 3, 0, 2 give 3, 1, 0, 2.
// `titled_order` must hold the same slots that `titled` gives for `order`, or games would be lost
// or doubled.
std::vector<size_t> reorder(const std::vector<size_t>& order,
                            const std::vector<size_t>& titled_order,
                            const std::vector<OrderedGame>& games) {
  std::vector<size_t> out = order;
  size_t next = 0;
  for (size_t& slot : out) {
    if (games[slot].set_up && next < titled_order.size()) slot = titled_order[next++];
  }
  return group_order(out, games);
}

std::vector<std::vector<size_t>> units(const std::vector<size_t>& order,
                                       const std::vector<OrderedGame>& games) {
  std::vector<std::vector<size_t>> out;
  for (const size_t slot : order) {
    const std::string& series = games[slot].series;
    // Only neighbours are joined, so a series forms one unit only if the order has been through
    // group_order. Games without a series are never joined.
    if (!series.empty() && !out.empty() && games[out.back().front()].series == series) {
      out.back().push_back(slot);
    } else {
      out.push_back({slot});
    }
  }
  return out;
}

std::vector<size_t> move_unit(const std::vector<size_t>& order,
                              const std::vector<OrderedGame>& games, size_t from, int to) {
  std::vector<std::vector<size_t>> list = units(order, games);
  // This also keeps an empty list away from the clamp, whose upper bound would be -1.
  if (list.size() <= 1 || from >= list.size()) return order;
  const size_t target = static_cast<size_t>(std::clamp(to, 0, static_cast<int>(list.size()) - 1));
  if (target == from) return order;
  std::vector<size_t> unit = list[from];
  list.erase(list.begin() + static_cast<long>(from));
  // `target` is the place after the removal: moving the first of A, B, C to 2 gives B, C, A.
  list.insert(list.begin() + static_cast<long>(target), unit);
  return flatten(list);
}

// The meaning of `to` depends on the game: a place among the units when it stands alone, a place
// within its series otherwise. A slot that isn't in the order changes nothing.
std::vector<size_t> move_game(const std::vector<size_t>& order,
                              const std::vector<OrderedGame>& games, size_t slot, int to) {
  std::vector<std::vector<size_t>> list = units(order, games);
  for (size_t u = 0; u < list.size(); ++u) {
    std::vector<size_t>& unit = list[u];
    const auto at = std::find(unit.begin(), unit.end(), slot);
    if (at == unit.end()) continue;
    if (unit.size() == 1) return move_unit(order, games, u, to);
    // Worked out before the erase, which makes `at` invalid.
    const size_t place = static_cast<size_t>(at - unit.begin());
    const size_t target = static_cast<size_t>(std::clamp(to, 0, static_cast<int>(unit.size()) - 1));
    if (target == place) return order;
    unit.erase(at);
    unit.insert(unit.begin() + static_cast<long>(target), slot);
    return flatten(list);
  }
  return order;
}

// Writes the form that load_order reads back, which requires names without commas.
std::string order_text(const std::vector<size_t>& order, const std::vector<OrderedGame>& games) {
  std::string text;
  for (const size_t slot : order) text += (text.empty() ? "" : ",") + games[slot].name;
  return text;
}

}  // namespace launcher
