#pragma once
// The client of the online service: a waiting room of players and their invitations, lobbies of
// open matches, and match codes. Every request is one run of curl; each call blocks until curl
// ends (at most its time limit), so callers run them off the interface thread.

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace launcher {

struct RoomPlayer {
  std::string id;
  std::string name;
  std::vector<std::string> games;
};

struct Invitation {
  std::string code;
  std::string from;
  std::string name;
  std::string game;
  std::string title;
  std::string version;
};

struct OpenMatch {
  std::string game;
  std::string title;
  std::string version;
  std::string code;
  std::string name;
  int32_t waiting = 0;
};

struct RoomCheckIn {
  std::string secret;
  std::string name;
  std::vector<std::string> games;
  int32_t protocol = 0;
  std::string version;
  bool invitable = true;
  std::vector<std::string> blocked;
  bool lobby = false;
};

struct Room {
  bool ok = false;
  std::string id;
  std::vector<RoomPlayer> players;
  std::vector<Invitation> invitations;
  bool lobby = false;
  std::vector<OpenMatch> matches;
};

struct CodeLookup {
  int status = 0;
  std::string game;
  std::string title;
  std::string version;
  std::string error;
};

// A game's online options: what makes its game program host, join or invite. Absent texts are
// null; a game without `host_option` has no online play.
struct Online {
  const char* host_option = nullptr;
  const char* join_option = nullptr;
  int32_t port = 0;
  bool shows_codes = false;
  const char* help = nullptr;
  const char* lobby = nullptr;
  const char* list_option = nullptr;
  const char* name_option = nullptr;
  const char* arcade_option = nullptr;
  const char* invite_option = nullptr;
  const char* invitee_option = nullptr;
};

Room room_check_in(const std::string& address, const RoomCheckIn& check_in);
// Both return at once; the request goes out from a thread of its own and is never confirmed.
void room_leave(const std::string& address, const std::string& secret);
void room_decline(const std::string& address, const std::string& secret, const std::string& code);
// Replaces `matches` and returns true when the lobby answered; leaves it alone otherwise.
bool fetch_lobby(const std::string& address, std::vector<OpenMatch>& matches);
// `address` is the code-lookup address with the code appended.
CodeLookup lookup_code(const std::string& address);
// 32 lowercase hexadecimal characters.
std::string new_room_secret();

// The extra game arguments for hosting, joining `target` (a code or an address), and hosting
// for one invited player. `name` is the player's online name, `arcade` the [online] arcade value
// and `own_id` the player's own identifier in the room. An option the record lacks is left out.
std::vector<std::string> host_arguments(const Online& online, const std::string& name,
                                        const std::string& arcade);
std::vector<std::string> join_arguments(const Online& online, const std::string& target,
                                        const std::string& name);
std::vector<std::string> invite_arguments(const Online& online, const RoomPlayer& player,
                                          const std::string& name, const std::string& arcade,
                                          const std::string& own_id);

// Runs `work` on a detached thread and returns its future. Unlike a future of std::async, it
// does not wait for the work when it is dropped, so quitting never waits for a slow service.
template <typename Work>
auto start_task(Work work) -> std::future<decltype(work())> {
  using Result = decltype(work());
  std::packaged_task<Result()> task(std::move(work));
  std::future<Result> future = task.get_future();
  std::thread(std::move(task)).detach();
  return future;
}

// True when `future` holds a finished answer; never waits.
template <typename T>
bool task_ready(const std::future<T>& future) {
  return future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

namespace online_detail {
// Exposed for the tests.
std::string quoted(const std::string& text);
std::string check_in_body(const RoomCheckIn& check_in);
Room read_room(const std::string& answer);
std::vector<OpenMatch> read_matches(const std::string& answer);
CodeLookup read_lookup(int curl_status, std::string output);
// Runs curl with `args` (the address last), feeding `input` to its standard input.
int run_curl(const std::vector<std::string>& args, const std::string& input, std::string* output);
// The seconds curl may take in all; 8 unless a test changes it.
extern int max_time_seconds;
}  // namespace online_detail

}  // namespace launcher
