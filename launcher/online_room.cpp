/*
 * Polls room check-ins and lobby fetches that run as background tasks, at most one of each at a
 * time. Each follow call first collects a finished future and then decides whether to start
 * another. Both write the lobby matches, failure flag and time: when the followed lobby is the
 * service's own, a room answer can carry its matches, and the separate fetch then stays idle.
 * Setting the room time to 0 makes the next check-in due at once.
 */
#include "launcher/online_room.h"

#include <algorithm>
#include <cstring>

#include "launcher/local_address.h"

namespace launcher {

namespace {

constexpr char kSection[] = "online";

// Empty pieces are dropped: "a,,b" gives "a" and "b". A missing comma is clamped to the text's
// size, so the last step sets start past the end and stops the loop.
std::vector<std::string> SplitBlocked(const std::string& listed) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (start <= listed.size()) {
    const size_t comma = std::min(listed.find(',', start), listed.size());
    if (comma > start) ids.push_back(listed.substr(start, comma - start));
    start = comma + 1;
  }
  return ids;
}

// The size must be at least 1, since size - 1 would wrap at 0. A 64-byte buffer keeps up to 63
// bytes and the terminator.
void CopyCut(char* buffer, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

void OnlineRoom::follow_room(bool wanted, const Context& context,
                             const std::vector<std::string>& games, const std::string& version) {
  const std::string& base = context.service.room;
  razori::Ini& ini = context.ini;
  // Room answers may fill the lobby fields only while follow_lobby was last given the service's
  // own lobby.
  const bool carries = !context.service.lobby.empty() && lobby_address == context.service.lobby;
  if (task_ready(room_check)) {
    Room answer = room_check.get();
    room_time = context.now;
    if (following && answer.ok) {
      // A code is forgotten once the room stops listing it; until then it must stay, or the
      // answered invitation would show again.
      std::erase_if(answered_codes, [&](const std::string& code) {
        return std::none_of(answer.invitations.begin(), answer.invitations.end(),
                            [&](const Invitation& v) { return v.code == code; });
      });
      room_lobby = answer.lobby;
      if (answer.lobby && carries) {
        lobby_matches = std::move(answer.matches);
        lobby_failed = false;
        lobby_time = room_time;
      }
      room = std::move(answer);
    } else if (following) {
      // A failed check-in keeps the players and invitations of the last good answer.
      room.ok = false;
      if (room_lobby && carries) {
        lobby_failed = true;
        lobby_time = room_time;
      }
    } else if (answer.ok) {
      // Following stopped while this check-in ran.
      room_leave(base, ini.get(kSection, "room"));
    }
  }
  if (wanted) {
    following = true;
    // The interval runs from when the last answer was collected, not from when it was requested.
    if (!room_check.valid() && (room_time == 0 || context.now - room_time >= context.every)) {
      if (ini.get(kSection, "room").size() != 32) {
        ini.set(kSection, "room", new_room_secret());
        ini.save();
      }
      RoomCheckIn check_in;
      check_in.secret = ini.get(kSection, "room");
      check_in.name = online_name;
      check_in.games = games;
      check_in.protocol = context.service.protocol;
      check_in.version = version;
      check_in.invitable = ini.get(kSection, "invitable") != "0";
      check_in.blocked = SplitBlocked(ini.get(kSection, "blocked"));
      check_in.lobby = !context.service.lobby.empty();
      // The task outlives this call, so it holds copies of the address and the request.
      room_check = start_task([base, check_in] { return room_check_in(base, check_in); });
    }
  } else if (following) {
    following = false;
    room = Room{};
    room_time = 0;
    // With a check-in still out, its answer sends the leave.
    if (!room_check.valid()) room_leave(base, ini.get(kSection, "room"));
  }
}

void OnlineRoom::follow_lobby(const std::string& address, const Context& context) {
  const uint64_t now = context.now;
  const bool carried = !context.service.lobby.empty() && address == context.service.lobby;
  if (task_ready(lobby_fetch)) {
    auto [ok, list] = lobby_fetch.get();
    // An answer for a lobby no longer followed is not this lobby's.
    if (fetch_address == address) {
      lobby_failed = !ok;
      lobby_time = now;
      if (ok) lobby_matches = std::move(list);
    }
  }
  bool check_time = true;
  if (address != lobby_address) {
    lobby_address = address;
    lobby_matches.clear();
    lobby_failed = false;
    lobby_time = 0;
    if (carried && following) {
      room_time = 0;
      if (lobby_fetch.valid() || room_lobby) return;
    } else {
      if (lobby_fetch.valid()) return;
      check_time = false;
    }
  } else if ((carried && following && room_lobby) || lobby_fetch.valid()) {
    return;
  }
  // Failed fetches set the time too, so they also wait. With 10000 and an answer at 50000, the
  // next fetch starts after 60000.
  if (check_time && lobby_time != 0 && now - lobby_time <= context.every) return;
  fetch_address = address;
  lobby_fetch = start_task([address] {
    std::vector<OpenMatch> list;
    const bool ok = fetch_lobby(address, list);
    return std::make_pair(ok, std::move(list));
  });
}

void OnlineRoom::load_online(const razori::Ini& ini) {
  if (online_loaded) return;
  online_loaded = true;
  CopyCut(join_address, sizeof join_address, ini.get(kSection, "address"));
  CopyCut(online_name, sizeof online_name, ini.get(kSection, "name"));
  address_lines.clear();
  for (const LocalAddress& a : local_addresses()) {
    address_lines.push_back(a.label.empty() ? a.address : a.address + " (" + a.label + ")");
  }
}

void OnlineRoom::block(const std::string& id, const Context& context) {
  if (id.empty()) return;
  razori::Ini& ini = context.ini;
  const std::string listed = ini.get(kSection, "blocked");
  // Commas around both sides match whole ids only: "2" isn't found in "12,34".
  if (("," + listed + ",").find("," + id + ",") != std::string::npos) return;
  ini.set(kSection, "blocked", listed.empty() ? id : listed + "," + id);
  ini.save();
  std::erase_if(room.players, [&](const RoomPlayer& p) { return p.id == id; });
  for (const Invitation& v : room.invitations) {
    if (v.from != id) continue;
    room_decline(context.service.room, ini.get(kSection, "room"), v.code);
    answered_codes.push_back(v.code);
  }
  // With no check-in running, the next wanted follow_room call sends the longer list right away.
  room_time = 0;
}

// The pointers lead into room.invitations and are good only until the room is replaced, so don't
// keep them across follow_room.
std::vector<const Invitation*> OnlineRoom::waiting_invitations() const {
  std::vector<const Invitation*> waiting;
  for (const Invitation& v : room.invitations) {
    if (std::find(answered_codes.begin(), answered_codes.end(), v.code) == answered_codes.end()) {
      waiting.push_back(&v);
    }
  }
  return waiting;
}

}  // namespace launcher
