/*
 * Builds JSON requests by hand, runs curl as a child process to send them, and picks the answers
 * apart by text search. Post, fetch_lobby and lookup_code all go through run_curl, which gives
 * back curl's exit status and the collected output; the reading functions then turn that text into
 * structs. A failed request shows as a default struct, or as false from fetch_lobby. The leave and
 * decline requests run on detached threads that own their strings. The argument functions at the
 * end send nothing: they turn a game's option record into command-line words.
 */
#include "launcher/online.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "launcher/game_process.h"

extern char** environ;

namespace launcher {

namespace online_detail {
int max_time_seconds = 8;
}

namespace {

using online_detail::max_time_seconds;

// Control bytes are dropped, not escaped, and bytes from 0x80 up pass through unchanged, so UTF-8
// survives. For example, a"b becomes "a\"b" with its outer quotes.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string QuotedList(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += Quoted(list[i]);
  }
  out += ']';
  return out;
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Returns the exit status, or -1 when the child was ended by a signal or could not be waited for.
// An interrupted wait is retried so the child is still reaped.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The common start of every request: quiet but for errors, no curlrc, a limit on the whole run.
std::vector<std::string> CurlStart() {
  // curl heeds -q only as its first argument, so callers must append to this list and not put
  // anything before it.
  return {"-q", "-sS", "--max-time", std::to_string(max_time_seconds)};
}

// Posts `body` to `address`. The body goes through curl's standard input, so the room secret it
// holds never shows on a command line.
int Post(const std::string& address, const std::string& body, std::string* answer) {
  std::vector<std::string> args = CurlStart();
  for (const char* arg :
       {"-X", "POST", "-H", "content-type: application/json", "--data-binary", "@-"}) {
    args.emplace_back(arg);
  }
  args.push_back(address);
  return online_detail::run_curl(args, body, answer);
}

void PostAway(std::string address, std::string body) {
  // The strings are moved into the thread because it may still be running after the caller's own
  // have gone.
  std::thread([address = std::move(address), body = std::move(body)] {
    std::string answer;
    Post(address, body, &answer);
  }).detach();
}

// Matches only compact JSON, with no space before or after the colon. A quote inside a JSON string
// value is escaped, so text like this within a name reads \"code\": and is not mistaken for a key.
std::string KeyMark(const std::string& key) { return "\"" + key + "\":"; }

// The string value of `key` between `start` and `end`; empty when absent.
std::string Text(const std::string& answer, size_t start, size_t end, const std::string& key) {
  // `end` may be npos, as when read_room finds no players list, so it is cut to the answer's size
  // first.
  end = std::min(end, answer.size());
  const size_t at = answer.find(KeyMark(key) + "\"", start);
  if (at == std::string::npos || at >= end) return {};
  std::string value;
  // The 4 is two quotes around the key, the colon and the value's opening quote: for "id" the
  // value starts 6 characters after `at`.
  for (size_t i = at + key.size() + 4; i < end; ++i) {
    const char c = answer[i];
    if (c == '"') break;
    // The escaped character is taken as it stands, so an escaped quote does not end the value.
    if (c == '\\' && i + 1 < end) {
      value += answer[++i];
      continue;
    }
    value += c;
  }
  return value;
}

struct Span {
  size_t open = 0, close = 0;
};

// Finds the objects of the array under `key`. It expects flat objects: the first '}' outside a
// string closes one, while arrays inside, such as a player's games, do no harm. An object that is
// never closed runs to the end of the answer, which also ends the outer loop.
std::vector<Span> Objects(const std::string& answer, const std::string& key) {
  std::vector<Span> spans;
  size_t i = answer.find(KeyMark(key) + "[");
  if (i == std::string::npos) return spans;
  i += key.size() + 4;
  while (i < answer.size() && answer[i] != ']') {
    if (answer[i] != '{') {
      ++i;
      continue;
    }
    Span span{i, answer.size()};
    bool in_string = false;
    for (size_t j = i + 1; j < answer.size();) {
      const char c = answer[j];
      if (!in_string && c == '}') {
        span.close = j;
        break;
      }
      // Skips the escaped character as well, so \" does not flip in_string and a '}' in a player's
      // name is not taken for the end.
      if (c == '\\') {
        j += 2;
        continue;
      }
      if (c == '"') in_string = !in_string;
      ++j;
    }
    spans.push_back(span);
    i = span.close + 1;
  }
  return spans;
}

int32_t Number(const std::string& answer, size_t at, size_t end) {
  while (at < end &&
         (answer[at] == ' ' || answer[at] == '\t' || answer[at] == '\n' || answer[at] == '\r')) {
    ++at;
  }
  bool negative = false;
  if (at < end && (answer[at] == '-' || answer[at] == '+')) negative = answer[at++] == '-';
  int64_t value = 0;
  for (; at < end && answer[at] >= '0' && answer[at] <= '9'; ++at) {
    // Digits stop counting once the value reaches 2^32, so the 64-bit value cannot overflow.
    // 99999999999 stops at 9999999999 and is then clamped to 2147483647.
    if (value < (int64_t(1) << 32)) value = value * 10 + (answer[at] - '0');
  }
  value = negative ? -value : value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::vector<OpenMatch> Matches(const std::string& answer) {
  std::vector<OpenMatch> matches;
  for (const Span& s : Objects(answer, "matches")) {
    OpenMatch m;
    m.game = Text(answer, s.open, s.close, "game");
    m.title = Text(answer, s.open, s.close, "title");
    m.version = Text(answer, s.open, s.close, "version");
    m.code = Text(answer, s.open, s.close, "code");
    m.name = Text(answer, s.open, s.close, "name");
    const size_t w = answer.find(KeyMark("waiting"), s.open);
    // The 10 is the length of "waiting" with its quotes and colon. The test against s.close keeps
    // an object without the key from taking the number of a later one.
    if (w != std::string::npos && w < s.close) m.waiting = Number(answer, w + 10, s.close);
    // A match without a code cannot be joined, so it is left out.
    if (!m.code.empty()) matches.push_back(std::move(m));
  }
  return matches;
}

// `at` must be just past the opening bracket. Brackets inside a string do not end the list, since
// strings are consumed whole by the inner loop.
std::vector<std::string> Strings(const std::string& answer, size_t at, size_t end) {
  std::vector<std::string> list;
  while (at < end && answer[at] != ']') {
    if (answer[at] != '"') {
      ++at;
      continue;
    }
    std::string value;
    for (++at; at < end && answer[at] != '"'; ++at) {
      if (answer[at] == '\\' && at + 1 < end) ++at;
      value += answer[at];
    }
    list.push_back(std::move(value));
    ++at;
  }
  return list;
}

bool Has(const std::string& answer, const std::string& text) {
  return answer.find(text) != std::string::npos;
}

}  // namespace

namespace online_detail {

std::string quoted(const std::string& text) { return Quoted(text); }

std::string check_in_body(const RoomCheckIn& c) {
  std::string body =
      "{\"secret\":" + Quoted(c.secret) + ",\"name\":" + Quoted(c.name) +
      ",\"games\":" + QuotedList(c.games) + ",\"protocol\":" + std::to_string(c.protocol) +
      ",\"version\":" + Quoted(c.version) + ",\"invitable\":" + (c.invitable ? "true" : "false") +
      ",\"blocked\":" + QuotedList(c.blocked);
  if (c.lobby) body += ",\"lobby\":true";
  body += '}';
  return body;
}

Room read_room(const std::string& answer) {
  Room room;
  if (!Has(answer, "\"players\"")) return room;
  room.ok = true;
  // Tells an answer that carries a match list, even an empty one, from an answer without any.
  room.lobby = Has(answer, KeyMark("matches") + "[");
  room.matches = Matches(answer);
  // The room's own id is looked for only before the players list; a search of the whole answer
  // could return another player's id.
  room.id = Text(answer, 0, answer.find(KeyMark("players") + "["), "id");
  for (const Span& s : Objects(answer, "players")) {
    RoomPlayer p;
    p.id = Text(answer, s.open, s.close, "id");
    p.name = Text(answer, s.open, s.close, "name");
    const size_t g = answer.find(KeyMark("games") + "[", s.open);
    // The 9 is the length of "games" with its quotes, colon and bracket, so Strings starts at the
    // first element.
    if (g != std::string::npos && g < s.close) p.games = Strings(answer, g + 9, s.close);
    if (!p.id.empty()) room.players.push_back(std::move(p));
  }
  for (const Span& s : Objects(answer, "invitations")) {
    Invitation v;
    v.code = Text(answer, s.open, s.close, "code");
    v.from = Text(answer, s.open, s.close, "from");
    v.name = Text(answer, s.open, s.close, "name");
    v.game = Text(answer, s.open, s.close, "game");
    v.title = Text(answer, s.open, s.close, "title");
    v.version = Text(answer, s.open, s.close, "version");
    if (!v.code.empty()) room.invitations.push_back(std::move(v));
  }
  return room;
}

std::vector<OpenMatch> read_matches(const std::string& answer) { return Matches(answer); }

// Expects the body, a newline and the HTTP status, as lookup_code asks of curl. The last newline
// is the divider because the body may hold others: a body followed by a newline and 404 gives
// status 404 and the body alone. Status stays 0 when curl failed.
CodeLookup read_lookup(int curl_status, std::string output) {
  CodeLookup lookup;
  const size_t newline = output.rfind('\n');
  if (curl_status != 0 || newline == std::string::npos) return lookup;
  lookup.status = 0;
  for (size_t i = newline + 1; i < output.size() && output[i] >= '0' && output[i] <= '9'; ++i) {
    if (lookup.status < 100000) lookup.status = lookup.status * 10 + (output[i] - '0');
  }
  output.resize(newline);
  const size_t end = output.size();
  lookup.game = Text(output, 0, end, "game");
  lookup.title = Text(output, 0, end, "title");
  lookup.version = Text(output, 0, end, "version");
  lookup.error = Text(output, 0, end, "error");
  return lookup;
}

// Returns curl's exit status, or -1 when it could not be started or did not exit normally.
// `output` may be null, and is left untouched when curl was not started.
int run_curl(const std::vector<std::string>& args, const std::string& input, std::string* output) {
  // By full path only: a curl found through PATH is not trusted with the secret.
  const std::string program = curl_program();
  if (program.empty() || program[0] != '/') return -1;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Close-on-exec keeps the original descriptors out of curl; the dup2 copies on 0 and 1 stay
  // open. If curl inherited in[1], it would hold its own input open and never see the end of it.
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    CloseFd(in[0]);
    CloseFd(in[1]);
    return -1;
  }
  std::vector<std::string> texts;
  texts.reserve(args.size() + 1);
  texts.push_back(program);
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers go into the strings of `texts`, which must not change from here until the spawn.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of out[1], or the read below would never see the end of the
  // output.
  CloseFd(in[0]);
  CloseFd(out[1]);
  if (error != 0) {
    CloseFd(in[1]);
    CloseFd(out[0]);
    return -1;
  }
  // Feed the body and collect the answer together, so neither pipe can fill up and stall.
  // SIGPIPE is held back in this thread while it feeds curl, and taken if one came.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // Closing at once gives curl an immediate end of input. The -1 marks the pipe as closed for the
  // poll count and for the later CloseFd.
  if (input.empty()) {
    CloseFd(in[1]);
    in[1] = -1;
  }
  std::string collected;
  char buffer[16384];
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    const nfds_t count = in[1] >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && fds[1].revents != 0) {
      const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A curl that stops reading ends the feed.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written >= input.size()) {
        CloseFd(in[1]);
        in[1] = -1;
      }
    }
    // Any event counts, not just POLLIN: when curl exits, poll may report only a hang-up, and the
    // read that returns 0 is what ends the loop.
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      collected.append(buffer, static_cast<size_t>(n));
    }
  }
  CloseFd(in[1]);
  CloseFd(out[0]);
  const timespec zero{};
  // A pending SIGPIPE has to be taken before the old mask returns, or it would be delivered at
  // that moment and by default end the launcher.
  while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  // Waiting comes after the output is drained; a curl blocked on a full pipe would otherwise never
  // exit.
  const int code = WaitFor(pid);
  if (output != nullptr) *output = std::move(collected);
  return code;
}

}  // namespace online_detail

Room room_check_in(const std::string& address, const RoomCheckIn& check_in) {
  std::string answer;
  if (Post(address, online_detail::check_in_body(check_in), &answer) != 0) return {};
  return online_detail::read_room(answer);
}

void room_leave(const std::string& address, const std::string& secret) {
  PostAway(address + "/leave", "{\"secret\":" + Quoted(secret) + "}");
}

void room_decline(const std::string& address, const std::string& secret, const std::string& code) {
  PostAway(address + "/decline",
           "{\"secret\":" + Quoted(secret) + ",\"code\":" + Quoted(code) + "}");
}

bool fetch_lobby(const std::string& address, std::vector<OpenMatch>& matches) {
  std::vector<std::string> args = CurlStart();
  args.push_back(address);
  std::string answer;
  // An answer without a match list, such as an error message, counts as a failure, while an empty
  // list is a success.
  if (online_detail::run_curl(args, {}, &answer) != 0 || !Has(answer, "\"matches\"")) {
    return false;
  }
  matches = Matches(answer);
  return true;
}

CodeLookup lookup_code(const std::string& address) {
  std::vector<std::string> args = CurlStart();
  args.insert(args.end(), {"-w", "\n%{http_code}", address});
  std::string output;
  const int status = online_detail::run_curl(args, {}, &output);
  return online_detail::read_lookup(status, std::move(output));
}

std::string new_room_secret() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  const uint64_t high = uint64_t(device()) << 32;
  const auto now =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937_64 engine(high ^ now ^ uint64_t(device()));
  std::string secret;
  for (int i = 0; i < 32; ++i) secret += kHex[engine() & 15];
  return secret;
}

std::vector<std::string> host_arguments(const Online& online, const std::string& name,
                                        const std::string& arcade) {
  std::vector<std::string> args;
  if (online.host_option == nullptr) return args;
  args.emplace_back(online.host_option);
  if (online.name_option != nullptr && !name.empty()) {
    // A match is listed only under a name, so without one the list option is left out too. With
    // every option set, the order is host, list, name option, name, arcade.
    if (online.lobby != nullptr && online.list_option != nullptr) {
      args.emplace_back(online.list_option);
    }
    args.emplace_back(online.name_option);
    args.push_back(name);
  }
  if (online.arcade_option != nullptr && arcade == "1") args.emplace_back(online.arcade_option);
  return args;
}

std::vector<std::string> join_arguments(const Online& online, const std::string& target,
                                        const std::string& name) {
  std::vector<std::string> args;
  if (online.join_option == nullptr) return args;
  args.emplace_back(online.join_option);
  args.push_back(target);
  if (online.name_option != nullptr && !name.empty()) {
    args.emplace_back(online.name_option);
    args.push_back(name);
  }
  return args;
}

std::vector<std::string> invite_arguments(const Online& online, const RoomPlayer& player,
                                          const std::string& name, const std::string& arcade,
                                          const std::string& own_id) {
  std::vector<std::string> args;
  // All three options are needed, and the result is empty if one is missing. The name is passed
  // even when empty, so the caller has to see that one is set, as room_card does.
  if (online.host_option == nullptr || online.name_option == nullptr ||
      online.invite_option == nullptr) {
    return args;
  }
  // The invited player comes first and the host second: ids a1 and b2 give "a1:b2".
  args = {online.host_option, online.name_option, name, online.invite_option,
          player.id + ":" + own_id};
  if (online.invitee_option != nullptr) {
    args.emplace_back(online.invitee_option);
    args.push_back(player.name);
  }
  if (online.arcade_option != nullptr && arcade == "1") args.emplace_back(online.arcade_option);
  return args;
}

}  // namespace launcher
