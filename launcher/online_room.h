#pragma once
// The launcher's online state: check-ins with the room service while the Online page is open,
// the lobby being followed, the saved online values and blocking. Requests run on threads of
// their own; their futures are polled without waiting and dropping one never waits.

#include <cstdint>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "common/settings.h"
#include "launcher/online.h"

namespace launcher {

// The online service a game collection names; empty addresses are absent.
struct OnlineService {
  std::string room;         // the room address
  std::string lobby;        // the collection's lobby address
  std::string code_lookup;  // a code is appended to it
  int32_t protocol = 0;
};

class OnlineRoom {
 public:
  // What a call needs of the launcher: launcher.ini, the service, the time in milliseconds and
  // the interval between two requests.
  struct Context {
    razori::Ini& ini;
    const OnlineService& service;
    uint64_t now = 0;
    uint64_t every = 10000;
  };

  // Takes a finished check-in, starts the next one when due (`games` are the identifiers of the
  // games the player can play now), and leaves when `wanted` turns false.
  void follow_room(bool wanted, const Context& context, const std::vector<std::string>& games,
                   const std::string& version);
  // Keeps `lobby_matches` the open matches of `address`.
  void follow_lobby(const std::string& address, const Context& context);
  // Reads the name, the last Join text and this machine's addresses, once.
  void load_online(const razori::Ini& ini);
  void block(const std::string& id, const Context& context);
  // The invitations not yet answered, in the room's order.
  std::vector<const Invitation*> waiting_invitations() const;

  bool online_loaded = false;
  std::vector<std::string> address_lines;
  std::future<Room> room_check;
  Room room;
  uint64_t room_time = 0;  // 0: check in at the next chance
  bool following = false;
  bool room_lobby = true;
  std::vector<std::string> answered_codes;
  std::future<std::pair<bool, std::vector<OpenMatch>>> lobby_fetch;
  std::string fetch_address;  // the lobby of the running fetch
  std::vector<OpenMatch> lobby_matches;
  std::string lobby_address;
  bool lobby_failed = false;
  uint64_t lobby_time = 0;  // 0: no answer yet
  char online_name[64] = {};
  char join_address[256] = {};
};

}  // namespace launcher
