// The online client: its JSON bodies and answer scanners, the game arguments it builds, and its
// requests against a small online service on loopback (tests/launcher/online/lobby_server.py).

#include "launcher/online.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "online_test_util.h"

namespace {

using namespace launcher;
using Args = std::vector<std::string>;
using online_test::LobbyServer;

// Bytes below 0x20 are dropped, not escaped, while 0x7f and the bytes of UTF-8 letters pass
// through. Only the quote and the backslash get a backslash.
TEST(OnlineJson, QuotedEscapesQuotesAndDropsControlBytes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "\"\""},
      {"a\tb\nc\xc3\xa9", "\"abc\xc3\xa9\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {std::string("x\x01\x1f\x7f", 4), "\"x\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(online_detail::quoted(c.in), c.out) << c.in;
}

// Compares the whole text, so a changed member order or an added blank fails. The first body shows
// the defaults: invitable is true, empty lists are written as [], and "lobby" is left out unless
// it is set.
TEST(OnlineJson, CheckInBodyIsCompactInMemberOrder) {
  RoomCheckIn c;
  c.secret = "0123";
  c.protocol = -3;
  c.version = "0.1.0";
  EXPECT_EQ(online_detail::check_in_body(c),
            "{\"secret\":\"0123\",\"name\":\"\",\"games\":[],\"protocol\":-3,\"version\":\"0.1.0\","
            "\"invitable\":true,\"blocked\":[]}");
  c.name = "Ann \"A\"";
  c.games = {"kd", "two"};
  c.invitable = false;
  c.blocked = {"p1"};
  c.lobby = true;
  EXPECT_EQ(online_detail::check_in_body(c),
            "{\"secret\":\"0123\",\"name\":\"Ann \\\"A\\\"\",\"games\":[\"kd\",\"two\"],"
            "\"protocol\":-3,\"version\":\"0.1.0\",\"invitable\":false,\"blocked\":[\"p1\"],"
            "\"lobby\":true}");
}

TEST(OnlineScan, RoomAnswers) {
  // Own id before the players, players without an id dropped, escapes taken as the next byte.
  Room r = online_detail::read_room(
      "{\"id\":\"me\",\"players\":[{\"id\":\"a\",\"name\":\"q\\\"x\\u00e9\",\"games\":[\"g1\","
      "\"g\\\\2\"]},{\"id\":\"\",\"name\":\"empty\"},{\"name\":\"none\"}],\"invitations\":[{"
      "\"code\":\"C1\",\"from\":\"a\"},{\"from\":\"b\"}]}");
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.lobby);
  EXPECT_EQ(r.id, "me");
  ASSERT_EQ(r.players.size(), 1u);
  EXPECT_EQ(r.players[0].name, "q\"xu00e9");
  EXPECT_EQ(r.players[0].games, (Args{"g1", "g\\2"}));
  // The second invitation has no code and is dropped, as there would be nothing to join or decline
  // with.
  ASSERT_EQ(r.invitations.size(), 1u);
  EXPECT_EQ(r.invitations[0].code, "C1");
  EXPECT_EQ(r.invitations[0].from, "a");

  // An id only inside the players is not the own id.
  r = online_detail::read_room("{\"players\":[{\"id\":\"a\"}]}");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.id, "");
  ASSERT_EQ(r.players.size(), 1u);

  // Spaces after the colons: still answered, but nothing is read.
  r = online_detail::read_room("{\"id\": \"me\", \"players\": [{\"id\": \"a\"}]}");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.id, "");
  EXPECT_TRUE(r.players.empty());

  // A nested object cuts its outer object; the scan resumes at the next object.
  r = online_detail::read_room(
      "{\"players\":[{\"name\":\"n\",\"x\":{\"a\":1},\"id\":\"lost\"},{\"id\":\"b\"}]}");
  // The first object is read only up to the inner closing brace. Its id stands after that, so it
  // counts as a player without an id and is dropped.
  ASSERT_EQ(r.players.size(), 1u);
  EXPECT_EQ(r.players[0].id, "b");

  // None of these holds the complete "players" key: one has the singular, one ends before the
  // closing quote. Without it nothing is kept, not even the id that one of them has.
  for (const char* bad : {"", "garbage", "{\"player\":[]}", "{\"id\":\"x\"", "\"players"}) {
    r = online_detail::read_room(bad);
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_TRUE(r.id.empty() && r.players.empty()) << bad;
  }
  // Truncated within an object: bounded by the answer's end.
  r = online_detail::read_room("{\"players\":[{\"id\":\"abc");
  ASSERT_EQ(r.players.size(), 1u);
  EXPECT_EQ(r.players[0].id, "abc");
}

// Reads a number the way strtol does: leading blanks and a sign are taken and the first other
// character ends it, so "+9x" gives 9. A quoted number or none gives 0, and 99999999999 stops at
// INT32_MAX instead of wrapping.
TEST(OnlineScan, MatchWaitingTimes) {
  const struct {
    std::string waiting;
    int32_t seconds;
  } cases[] = {{"125", 125},  {" -4", -4}, {"+9x", 9},
               {"\"60\"", 0}, {"", 0},     {"99999999999", INT32_MAX}};
  for (const auto& c : cases) {
    const auto m = online_detail::read_matches(
        "{\"matches\":[{\"code\":\"K\",\"waiting\":" + c.waiting + "}]}");
    ASSERT_EQ(m.size(), 1u) << c.waiting;
    EXPECT_EQ(m[0].waiting, c.seconds) << c.waiting;
  }
  // A "waiting" of the next object is not this one's.
  const auto m = online_detail::read_matches(
      "{\"matches\":[{\"code\":\"A\"},{\"code\":\"B\",\"waiting\":7}]}");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].waiting, 0);
  EXPECT_EQ(m[1].waiting, 7);
}

// The output is the answer's body, a newline and the HTTP status. The text is split at the last
// newline, so a body may contain others. With no newline, or with a curl result other than 0,
// nothing is read at all; an empty status gives 0 but still leaves the body readable.
TEST(OnlineScan, CodeLookupOutput) {
  const struct {
    int curl;
    std::string output;
    int status;
    std::string game, error;
  } cases[] = {
      {0, "{\"game\":\"kd\",\"title\":\"T\"}\n200", 200, "kd", ""},
      {0, "{\"error\":\"gone\"}\n404", 404, "", "gone"},
      {0, "{\"game\":\"a\\nb\"}\n\n201", 201, "anb", ""},  // the status after the last newline
      {0, "{\"game\":\"kd\"}\n", 0, "kd", ""},
      {0, "{\"game\":\"kd\"}", 0, "", ""},
      {7, "{\"game\":\"kd\"}\n200", 0, "", ""},
      {-1, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    const CodeLookup l = online_detail::read_lookup(c.curl, c.output);
    EXPECT_EQ(l.status, c.status) << c.output;
    EXPECT_EQ(l.game, c.game) << c.output;
    EXPECT_EQ(l.error, c.error) << c.output;
  }
}

// An option that isn't set leaves its argument out, and a missing host or invite option leaves the
// whole list empty. "--list" needs the option, a lobby and a name together, so hosting without a
// name isn't listed. Arcade is on only for exactly "1".
TEST(OnlineArguments, HostJoinInvite) {
  Online full;
  full.host_option = "--host";
  full.join_option = "--join";
  full.lobby = "http://lobby";
  full.list_option = "--list";
  full.name_option = "--name";
  full.arcade_option = "--arcade";
  full.invite_option = "--invite";
  full.invitee_option = "--invitee";
  Online bare;
  bare.host_option = "--host";
  bare.join_option = "--join";
  Online no_lobby = full;
  no_lobby.lobby = nullptr;
  // Has an invite option but no invitee or arcade option. Its row shows that an invitation passes
  // "--name" even when the name is empty, where hosting and joining leave it out.
  Online minimal;
  minimal.host_option = "--host";
  minimal.name_option = "--name";
  minimal.invite_option = "--invite";
  const RoomPlayer player{"p1", "Ann Lee", {}};

  const struct {
    const char* what;
    Args got, want;
  } cases[] = {
      {"host, no name, arcade", host_arguments(full, "", "1"), {"--host", "--arcade"}},
      {"host, name, arcade",
       host_arguments(full, "Cy Z", "1"),
       {"--host", "--list", "--name", "Cy Z", "--arcade"}},
      {"host, list option without lobby",
       host_arguments(no_lobby, "Cy", "0"),
       {"--host", "--name", "Cy"}},
      {"host, arcade not exactly 1", host_arguments(full, "", "yes"), {"--host"}},
      {"host, arcade absent", host_arguments(full, "", ""), {"--host"}},
      {"host, no options at all", host_arguments(Online{}, "Cy", "1"), {}},
      {"join, bare", join_arguments(bare, "KD-1", "Cy"), {"--join", "KD-1"}},
      {"join, name",
       join_arguments(full, "1.2.3.4:7000", "Cy Z"),
       {"--join", "1.2.3.4:7000", "--name", "Cy Z"}},
      {"invite",
       invite_arguments(full, player, "Cy", "1", "me-7"),
       {"--host", "--name", "Cy", "--invite", "p1:me-7", "--invitee", "Ann Lee", "--arcade"}},
      {"invite, no own id, no name, no invitee option",
       invite_arguments(minimal, player, "", "1", ""),
       {"--host", "--name", "", "--invite", "p1:"}},
      {"invite without an invite option", invite_arguments(bare, player, "Cy", "1", "me"), {}},
  };
  // The rows were computed when the table was built; what names the one that failed.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// 32 hex digits are 128 bits, so a repeat among 20 secrets means a broken generator, not bad luck.
TEST(OnlineSecret, ThirtyTwoHexDigitsNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string s = new_room_secret();
    ASSERT_EQ(s.size(), 32u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 20u);
}

// The command lines of this process's curl children.
std::vector<std::string> CurlCommandLines() {
  std::vector<std::string> lines;
  // Linux lists each process as a numbered folder here. Where /proc is missing the result is
  // empty, and the caller's count of one fails.
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return lines;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + e->d_name;
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in a stat line stands in parentheses and may itself hold blanks or parentheses, so
    // the fields after it are found from the last one. A process that has ended in the meantime
    // leaves the text empty and is skipped.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || text.find("(curl)") == std::string::npos) continue;
    // Skips the parenthesis and a blank: "123 (curl) S 77 ..." leaves "S 77 ...", the state and
    // then the parent's number.
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    // Other programs and tests running at the same time may have their own curl, which must not be
    // counted.
    if (parent != getpid()) continue;
    std::ifstream cmdline(base + "/cmdline");
    // The arguments are separated by zero bytes. Reading through stream iterators keeps them, and
    // the held-service test relies on that.
    lines.emplace_back((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  }
  closedir(dir);
  return lines;
}

// The launcher namespace has a type of this name too; inside this unnamed namespace the fixture
// hides it.
class OnlineService : public ::testing::Test {
 protected:
  RoomCheckIn check_in() const {
    RoomCheckIn c;
    // A fixed secret, so that a test can search a command line for it.
    c.secret = "0123456789abcdef0123456789abcdef";
    c.name = "Cy";
    c.games = {"kd"};
    c.protocol = 2;
    c.version = "0.1.0";
    return c;
  }
  LobbyServer server_;
};

TEST_F(OnlineService, CheckInPostsTheBodyAndReadsTheRoom) {
  RoomCheckIn c = check_in();
  Room r = room_check_in(server_.url("/room"), c);
  // Each request adds one line at the service, and a test takes them in order. An untaken line
  // would be mistaken for the next request.
  EXPECT_EQ(server_.line(), "POST /room " + online_detail::check_in_body(c));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.id, "me-7");
  ASSERT_EQ(r.players.size(), 2u);
  EXPECT_EQ(r.players[0].games, (Args{"kd", "other"}));
  EXPECT_EQ(r.players[1].name, "Bo \"B\"");
  ASSERT_EQ(r.invitations.size(), 1u);
  EXPECT_EQ(r.invitations[0].code, "KD-42");
  // The check-in didn't ask for the lobby, so the answer carries none; the second one asks and
  // gets both matches.
  EXPECT_FALSE(r.lobby);
  EXPECT_TRUE(r.matches.empty());

  c.lobby = true;
  r = room_check_in(server_.url("/room"), c);
  server_.line();
  EXPECT_TRUE(r.lobby);
  ASSERT_EQ(r.matches.size(), 2u);
  EXPECT_EQ(r.matches[0].waiting, 125);
  EXPECT_EQ(r.matches[1].version, "0.0.9");
}

TEST_F(OnlineService, LeaveAndDeclineGoOutWithoutWaiting) {
  // Nothing is returned to check, so the line at the service is the only proof that the request
  // went out. Both calls add their own ending to the room's address.
  room_leave(server_.url("/room"), "s3cret");
  EXPECT_EQ(server_.line(), "POST /room/leave {\"secret\":\"s3cret\"}");
  room_decline(server_.url("/room"), "s3cret", "KD-42");
  EXPECT_EQ(server_.line(), "POST /room/decline {\"secret\":\"s3cret\",\"code\":\"KD-42\"}");
}

TEST_F(OnlineService, LobbyAndCodes) {
  std::vector<OpenMatch> matches;
  ASSERT_TRUE(fetch_lobby(server_.url("/lobby"), matches));
  // A GET has no body, so the line ends with the blank that would stand before it.
  EXPECT_EQ(server_.line(), "GET /lobby ");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].code, "KD-1");
  EXPECT_EQ(matches[0].name, "Cy");

  const struct {
    std::string code;
    int status;
    std::string game, error;
  } cases[] = {{"KD-1", 200, "kd", ""},
               {"NOPE", 404, "", "no such code"},
               {"FULL-9", 409, "", "That match has its two players."},
               {"BARE-3", 410, "", ""}};
  for (const auto& c : cases) {
    // A refusal is still an answer: its status is kept along with the reason, if there is one, and
    // the game stays empty.
    const CodeLookup l = lookup_code(server_.url("/code/" + c.code));
    // The code looked up is the one the service was asked about.
    EXPECT_EQ(server_.line(), "GET /code/" + c.code + " ");
    EXPECT_EQ(l.status, c.status) << c.code;
    EXPECT_EQ(l.game, c.game) << c.code;
    EXPECT_EQ(l.error, c.error) << c.code;
  }
}

TEST_F(OnlineService, GarbageErrorsAndNoServiceFailCleanly) {
  // A port nobody listens on.
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system pick a free one. The socket is bound but never listens, so connections
  // are refused, and holding it keeps other programs off the port.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t size = sizeof at;
  // Reads back the port that was picked; it is in network byte order, hence ntohs.
  getsockname(sock, reinterpret_cast<sockaddr*>(&at), &size);
  const std::string down = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port));

  for (const std::string& base : {server_.url("/garbage"), server_.url("/error"), down}) {
    // Nothing reaches the fixture's server when the address is the dead one, so there is no line
    // to take.
    const bool reached = base != down;
    EXPECT_FALSE(room_check_in(base + "/room", check_in()).ok) << base;
    if (reached) server_.line();
    // Starts with an old match to show that a failed fetch leaves the caller's list as it was, so
    // the page can go on showing it.
    std::vector<OpenMatch> kept(1);
    kept[0].code = "OLD";
    EXPECT_FALSE(fetch_lobby(base + "/lobby", kept)) << base;
    if (reached) server_.line();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].code, "OLD");
    const CodeLookup l = lookup_code(base + "/code/KD-1");
    if (reached) server_.line();
    // The three failures stay distinguishable: 0 for no answer, 500 for a refusal, and 200 for an
    // answer that was received but names no game.
    EXPECT_EQ(l.status, base == down ? 0 : base == server_.url("/error") ? 500 : 200) << base;
    EXPECT_EQ(l.game, "") << base;
  }
  // Closed only after the loop; earlier, another program could take the port and answer.
  close(sock);
}

TEST_F(OnlineService, HeldServiceSeesNoSecretOnTheCommandLineAndIsNotWaitedFor) {
  RoomCheckIn c = check_in();
  {
    // A future from std::async would wait in its destructor until the held request ended; the one
    // from start_task must not, or closing the launcher would hang on a slow service.
    std::future<Room> task =
        start_task([url = server_.url("/hold/room"), c] { return room_check_in(url, c); });
    // The service has the whole body, so curl read it; it now waits for the answer.
    EXPECT_EQ(server_.line(), "POST /hold/room " + online_detail::check_in_body(c));
    EXPECT_FALSE(task_ready(task));
    const std::vector<std::string> lines = CurlCommandLines();
    // Exactly one, or the checks below might look at the wrong process. It is still alive because
    // the service is holding its answer.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find(c.secret), std::string::npos);
    // The explicit length takes in the zero byte that ends an argument, so this finds an argument
    // ending in "-q" and not just those letters inside a longer word.
    EXPECT_NE(lines[0].find(std::string("-q\0", 3)), std::string::npos);
    // The time limit ends a request that nobody waits for any more; without it a dropped task
    // could stay on a silent service.
    EXPECT_NE(lines[0].find(std::string("--max-time\0", 11)), std::string::npos);
    // Dropping the future returns at once, while the service still holds the answer.
  }
  std::future<Room> task =
      start_task([url = server_.url("/hold/room"), c] { return room_check_in(url, c); });
  // Waits until the second request has arrived before the answers are let go.
  server_.line();
  server_.release();
  // Held and then released, the request still ends in a normal answer, so the hold alone breaks
  // nothing.
  EXPECT_TRUE(task.get().ok);
}

}  // namespace
