// The online state against the loopback online service: check-ins and leaving, the room
// secret, blocking, answered invitations and the followed lobby. Times are given, not waited.

#include "launcher/online_room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using launcher::OnlineRoom;
using online_test::LobbyServer;

class OnlineRoomTest : public ::testing::Test {
 protected:
  OnlineRoomTest() : dir_("online-room"), ini_(dir_ / "launcher.ini") {
    service_.room = server_.url("/room");
    service_.protocol = 4;
  }
  OnlineRoom::Context at(uint64_t now, uint64_t every = 10000) {
    return {ini_, service_, now, every};
  }
  void follow(bool wanted, uint64_t now, uint64_t every = 10000) {
    state_.follow_room(wanted, at(now, every), {"kd"}, "0.1.0");
  }
  // Lets the running check-in finish and takes its answer at `now`.
  void answer(uint64_t now) {
    ASSERT_TRUE(state_.room_check.valid());
    state_.room_check.wait();
    follow(true, now);
    EXPECT_EQ(state_.room_time, now);
  }
  std::string saved(const std::string& key) {
    razori::Ini file(dir_ / "launcher.ini");
    file.load();
    return file.get("online", key);
  }

  LobbyServer server_;
  quorvalin::test::TempDir dir_;
  razori::Ini ini_;
  launcher::OnlineService service_;
  OnlineRoom state_;
};

TEST_F(OnlineRoomTest, SecretIsMadeOrReplacedAndSentInTheFirstFrame) {
  for (const char* old :
       {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0"}) {
    OnlineRoom fresh;
    if (*old != '\0') ini_.set("online", "room", old);
    fresh.follow_room(true, at(1000), {"kd"}, "0.1.0");
    const std::string secret = saved("room");
    EXPECT_EQ(secret.size(), 32u) << old;
    EXPECT_NE(secret, old);
    ASSERT_TRUE(fresh.room_check.valid());
    const std::string line = server_.line();
    EXPECT_NE(line.find("\"secret\":\"" + secret + "\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"protocol\":4,\"version\":\"0.1.0\""), std::string::npos) << line;
    fresh.room_check.wait();
  }
  // A good secret is kept.
  const std::string kept = saved("room");
  OnlineRoom again;
  again.follow_room(true, at(1000), {}, "0.1.0");
  EXPECT_EQ(saved("room"), kept);
  server_.line();
  again.room_check.wait();
}

TEST_F(OnlineRoomTest, ChecksInEveryIntervalAfterTheAnswer) {
  ini_.set("online", "blocked", "a,,b, c");
  ini_.set("online", "invitable", "0");
  follow(true, 1000);
  const std::string line = server_.line();
  EXPECT_NE(line.find("\"invitable\":false,\"blocked\":[\"a\",\"b\",\" c\"]}"), std::string::npos)
      << line;
  answer(6000);  // an answer 5 s after the request
  EXPECT_TRUE(state_.room.ok);
  EXPECT_EQ(state_.room.players.size(), 2u);
  follow(true, 6000 + 9999);
  EXPECT_FALSE(state_.room_check.valid());
  follow(true, 6000 + 10000);
  EXPECT_TRUE(state_.room_check.valid());
  server_.line();
  answer(20000);
  // Out of focus the interval is longer.
  follow(true, 20000 + 10000, 20000);
  EXPECT_FALSE(state_.room_check.valid());
  follow(true, 20000 + 20000, 20000);
  EXPECT_TRUE(state_.room_check.valid());
  server_.line();
  state_.room_check.wait();
}

TEST_F(OnlineRoomTest, FailedCheckInKeepsThePlayers) {
  follow(true, 1000);
  server_.line();
  answer(2000);
  ASSERT_EQ(state_.room.players.size(), 2u);
  service_.room = server_.url("/error/room");
  follow(true, 12000);
  server_.line();
  answer(13000);
  EXPECT_FALSE(state_.room.ok);
  EXPECT_EQ(state_.room.players.size(), 2u);
  EXPECT_EQ(state_.room.id, "me-7");
}

TEST_F(OnlineRoomTest, LeavingSendsTheLeaveOnceAnswered) {
  // Leaving with no check-in out: the leave goes at once and the room empties.
  follow(true, 1000);
  server_.line();
  answer(2000);
  follow(false, 2500);
  EXPECT_FALSE(state_.following);
  EXPECT_FALSE(state_.room.ok);
  EXPECT_TRUE(state_.room.players.empty());
  EXPECT_EQ(state_.room_time, 0u);
  EXPECT_EQ(server_.line(), "POST /room/leave {\"secret\":\"" + saved("room") + "\"}");

  // Leaving while a held check-in runs: the leave follows its answer.
  service_.room = server_.url("/hold/room");
  follow(true, 3000);
  server_.line();
  follow(false, 3100);
  EXPECT_TRUE(state_.room_check.valid());
  server_.release();
  state_.room_check.wait();
  follow(false, 3200);
  EXPECT_FALSE(state_.room_check.valid());
  EXPECT_FALSE(state_.room.ok);
  EXPECT_EQ(server_.line(), "POST /hold/room/leave {\"secret\":\"" + saved("room") + "\"}");
}

TEST_F(OnlineRoomTest, BlockingAndAnsweredInvitations) {
  follow(true, 1000);
  server_.line();
  answer(2000);
  ASSERT_EQ(state_.waiting_invitations().size(), 1u);
  state_.answered_codes = {"KD-42", "GONE"};
  EXPECT_TRUE(state_.waiting_invitations().empty());
  follow(true, 12000);
  server_.line();
  answer(13000);
  // A code still offered stays answered; one no longer offered is forgotten.
  EXPECT_EQ(state_.answered_codes, std::vector<std::string>{"KD-42"});

  state_.answered_codes.clear();
  ini_.set("online", "blocked", "p11");
  state_.block("p1", at(14000));  // the start of a listed identifier is another one
  EXPECT_EQ(saved("blocked"), "p11,p1");
  ASSERT_EQ(state_.room.players.size(), 1u);
  EXPECT_EQ(state_.room.players[0].id, "p2");
  EXPECT_EQ(state_.answered_codes, std::vector<std::string>{"KD-42"});
  EXPECT_TRUE(state_.waiting_invitations().empty());
  EXPECT_EQ(state_.room_time, 0u);
  EXPECT_EQ(server_.line(),
            "POST /room/decline {\"secret\":\"" + saved("room") + "\",\"code\":\"KD-42\"}");

  // Blocking again, or nobody, changes nothing.
  state_.room_time = 14000;
  state_.block("p1", at(14000));
  state_.block("", at(14000));
  EXPECT_EQ(saved("blocked"), "p11,p1");
  EXPECT_EQ(state_.room_time, 14000u);
}

TEST_F(OnlineRoomTest, CollectionLobbyComesWithTheCheckIn) {
  service_.lobby = server_.url("/lobby");
  state_.follow_lobby(service_.lobby, at(1000));
  EXPECT_TRUE(state_.lobby_fetch.valid());  // not following yet: fetched on its own
  EXPECT_EQ(server_.line(), "GET /lobby ");
  state_.lobby_fetch.wait();
  follow(true, 1000);
  server_.line();
  answer(2000);
  state_.follow_lobby(service_.lobby, at(2000));
  EXPECT_FALSE(state_.lobby_failed);
  EXPECT_EQ(state_.lobby_time, 2000u);
  ASSERT_EQ(state_.lobby_matches.size(), 2u);
  EXPECT_EQ(state_.lobby_matches[0].code, "KD-1");
  // While the check-in carries it, it is not fetched again.
  state_.follow_lobby(service_.lobby, at(30000));
  EXPECT_FALSE(state_.lobby_fetch.valid());

  // A game's own lobby: the list empties and the lobby is fetched at once.
  const std::string own = server_.url("/error/lobby");
  state_.follow_lobby(own, at(30000));
  EXPECT_TRUE(state_.lobby_matches.empty());
  EXPECT_EQ(state_.lobby_time, 0u);
  ASSERT_TRUE(state_.lobby_fetch.valid());
  server_.line();
  state_.lobby_fetch.wait();
  state_.follow_lobby(own, at(31000));
  EXPECT_TRUE(state_.lobby_failed);
  EXPECT_EQ(state_.lobby_time, 31000u);
  state_.follow_lobby(own, at(41000));
  EXPECT_FALSE(state_.lobby_fetch.valid());
  state_.follow_lobby(own, at(41001));
  EXPECT_TRUE(state_.lobby_fetch.valid());
  server_.line();
  state_.lobby_fetch.wait();

  // Back to the collection's lobby: "Looking" until the next check-in brings it, at once.
  state_.follow_lobby(service_.lobby, at(42000));
  EXPECT_EQ(state_.lobby_time, 0u);
  EXPECT_EQ(state_.room_time, 0u);
  EXPECT_TRUE(state_.lobby_matches.empty());
  follow(true, 42000);
  EXPECT_TRUE(state_.room_check.valid());
  server_.line();
  answer(43000);
  EXPECT_EQ(state_.lobby_matches.size(), 2u);
}

TEST_F(OnlineRoomTest, LobbyFetchedApartWhenTheRoomDoesNotCarryIt) {
  service_.room = server_.url("/nolobby/room");
  service_.lobby = server_.url("/lobby");
  follow(true, 1000);
  server_.line();
  state_.follow_lobby(service_.lobby, at(1000));  // the check-in may bring it
  EXPECT_FALSE(state_.lobby_fetch.valid());
  answer(2000);
  EXPECT_FALSE(state_.room_lobby);
  state_.follow_lobby(service_.lobby, at(2000));
  ASSERT_TRUE(state_.lobby_fetch.valid());
  EXPECT_EQ(server_.line(), "GET /lobby ");
  state_.lobby_fetch.wait();
  state_.follow_lobby(service_.lobby, at(2100));
  EXPECT_EQ(state_.lobby_matches.size(), 2u);
}

TEST_F(OnlineRoomTest, SavedValuesAreReadOnceAndCut) {
  ini_.set("online", "name", std::string(80, 'n'));
  ini_.set("online", "address", "10.0.0.2:7000");
  state_.load_online(ini_);
  EXPECT_EQ(std::string(state_.online_name), std::string(63, 'n'));
  EXPECT_EQ(std::string(state_.join_address), "10.0.0.2:7000");
  for (const std::string& line : state_.address_lines) {
    EXPECT_NE(line.rfind("127.", 0), 0u) << line;
  }
  ini_.set("online", "name", "Other");
  state_.load_online(ini_);
  EXPECT_EQ(std::string(state_.online_name), std::string(63, 'n'));
}

}  // namespace
