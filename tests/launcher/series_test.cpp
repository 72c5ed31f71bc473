/*
 * Plays MultiRun, which runs several games in turn, against child processes with planned exit
 * codes, or against plain lambdas where no process is needed. A run gets two callbacks, one that
 * starts the game in a slot and one that tells whether it is running. When a game has ended, the
 * test hands its exit code to after(), which either starts the next game or ends the run. The last
 * test works on an ini file instead and checks how saved text turns into setting values, shown
 * rows, the shuffle flag and the chosen games.
 */
#include "launcher/series.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "launcher/game_process.h"
#include "launcher/library.h"
#include "launcher_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher::MultiMode;
using launcher::MultiRun;
using launcher_test::read_file;
using launcher_test::ScopedEnv;

// The numbers are positions in each setting's choices, not the choices themselves: 1 for laps
// means "2".
const std::vector<int> kValues = {1, 0, 0, 0};  // one per setting of the mode

MultiMode relay_mode() {
  MultiMode mode;
  mode.key = "relay";
  mode.title = "Relay";
  mode.games = {"sky", "sea", "sun"};
  // The number after the choices is the position used when nothing is saved. The last two fields
  // tie a row to another setting: "side" is shown while "mirror" stands at 1, and "extra" names a
  // key that no setting has, to cover that case.
  mode.settings = {{"laps", "Laps", nullptr, {"1", "2", "3"}, 1, nullptr, 0},
                   {"mirror", "Mirrored", nullptr, {"Off", "On"}, 0, nullptr, 0},
                   {"side", "Side", nullptr, {"Left", "Right"}, 0, "mirror", 1},
                   {"extra", "Extra", nullptr, {"A"}, 0, "nothing", 0}};
  // Turns the position back into the lap count: v[0] = 1 gives "--laps 2", which the tests below
  // expect from each game started.
  mode.arguments = [](const std::vector<int>& v) {
    return std::vector<std::string>{"--laps", std::to_string(v[0] + 1)};
  };
  // A game that exits with 10 passes the turn on; with another code its end is the end of the run.
  mode.turn_over_code = 10;
  return mode;
}

// Three fake games started as real child processes; each turn ends with the next planned code.
struct FakeGames {
  quorvalin::test::TempDir dir{"series-test"};
  const char* titles[3] = {"Sky One", "Sea Two", "Sun Three"};
  launcher::GameProcess processes[3];
  // One entry is used up per start, in order. A run that starts more games than planned makes at()
  // throw, so an extra start cannot go unnoticed.
  std::vector<const char*> exits;
  std::vector<std::pair<size_t, std::string>> started;  // slot, arguments
  size_t next_exit = 0;
  std::string message;

  // The callback keeps a pointer to this object, so FakeGames has to outlive the calls the run
  // makes; the tests declare it before the run.
  MultiRun::Play play() {
    return [this](size_t slot, const std::vector<std::string>& extra) {
      // Has to be set before start(), because a child receives its environment when it is created.
      ScopedEnv code("FAKE_GAME_EXIT", exits.at(next_exit++));
      std::string args;
      // A space follows each argument, the last one too, hence the trailing space in the expected
      // "--laps 2 ".
      for (const std::string& a : extra) args += a + " ";
      started.emplace_back(slot, args);
      processes[slot].start(FAKE_GAME, extra, dir.path(), message, dir / "game.log");
    };
  }
  MultiRun::Running running() {
    return [this](size_t slot) { return processes[slot].running(); };
  }
  // Waits for the current game to end and tells the run.
  void end_turn(MultiRun& run) {
    // Read before after() is called, since that call can already move the run on to the next slot.
    const size_t slot = run.current();
    // Waits 30 seconds at the most: 3000 rounds of 10 ms.
    for (int i = 0; i < 3000 && processes[slot].running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A failure leaves only this helper, not the calling test, but it keeps after() from being
    // told about a game that still runs.
    ASSERT_FALSE(processes[slot].running());
    run.after(processes[slot].exit_code(), titles[slot], play(), running());
  }
};

TEST(MultiRun, TurnsOverOnTheModesCodeAndEndsOnAnyOther) {
  FakeGames games;
  // Three turn-overs take the run through slots 0, 1 and 2 and back to 0, where the code 0 ends it
  // in round 2.
  games.exits = {"10", "10", "10", "0"};
  const MultiMode mode = relay_mode();
  MultiRun run;
  ASSERT_TRUE(run.start(0, mode, {0, 1, 2}, kValues, false, games.play(), games.running()));
  const char* helps[] = {"Sky One: game 1 of 3.", "Sea Two: game 2 of 3.",
                         "Sun Three: game 3 of 3.", "Sky One: game 1 of 3 (round 2)."};
  for (int turn = 0; turn < 4; ++turn) {
    ASSERT_TRUE(run.active());
    EXPECT_EQ(run.help(games.titles[run.current()]),
              std::string(helps[turn]) +
                  " Quit the game (its menu's Quit game, or close its window) to stop, or stop "
                  "after this game.");
    games.end_turn(run);
  }
  EXPECT_FALSE(run.active());
  EXPECT_EQ(run.message(), "Sky One was quit: the run is over.");
  // The count goes on across rounds: three turns in the first and one in the second.
  EXPECT_EQ(run.turns(), 4u);
  const std::vector<std::pair<size_t, std::string>> expected = {
      {0, "--laps 2 "}, {1, "--laps 2 "}, {2, "--laps 2 "}, {0, "--laps 2 "}};
  EXPECT_EQ(games.started, expected);
}

TEST(MultiRun, OtherEndsStopsAndGamesThatWillNotStart) {
  const MultiMode mode = relay_mode();
  {
    FakeGames games;
    // Any code other than 0 and the mode's 10 is reported with its number, while 0 reads as "was
    // quit".
    games.exits = {"3"};
    MultiRun run;
    ASSERT_TRUE(run.start(0, mode, {1}, kValues, false, games.play(), games.running()));
    games.end_turn(run);
    EXPECT_EQ(run.message(), "Sea Two stopped with code 3: the run is over.");
    EXPECT_FALSE(run.active());
  }
  {
    FakeGames games;
    // The fake's end on this word comes back as exit code -1 and is worded like other failures.
    games.exits = {"kill"};
    MultiRun run;
    ASSERT_TRUE(run.start(0, mode, {2}, kValues, false, games.play(), games.running()));
    games.end_turn(run);
    EXPECT_EQ(run.message(), "Sun Three stopped with code -1: the run is over.");
  }
  {
    // Stop after this game: the game goes on, its end starts nothing.
    FakeGames games;
    // Code 10 would normally start slot 1, so a single started game shows that the stop request
    // wins over the turn-over.
    games.exits = {"10"};
    MultiRun run;
    ASSERT_TRUE(run.start(0, mode, {0, 1}, kValues, false, games.play(), games.running()));
    run.stop_after("Sky One");
    EXPECT_EQ(run.message(), "Stopped: Sky One is the last.");
    games.end_turn(run);
    EXPECT_EQ(games.started.size(), 1u);
    EXPECT_FALSE(run.active());
  }
  {
    MultiRun run;
    // Starting does nothing and no slot ever reports running, so start() finds no game that came
    // up and returns false. An empty list of slots is refused as well.
    const auto never = [](size_t, const std::vector<std::string>&) {};
    const auto not_running = [](size_t) { return false; };
    EXPECT_FALSE(run.start(0, mode, {0, 1, 2}, kValues, false, never, not_running));
    EXPECT_EQ(run.message(), "None of the games would start.");
    EXPECT_FALSE(run.start(0, mode, {}, kValues, false, never, not_running));
    EXPECT_FALSE(run.active());
  }
}

TEST(MultiRun, AShuffledRunNeverStartsARoundWithTheGameThatJustEnded) {
  const MultiMode mode = relay_mode();
  std::vector<size_t> started;
  // Shared by both callbacks: play sets it, and the loop clears it before after(), as if the game
  // had just ended.
  bool is_running = false;
  const auto play = [&](size_t slot, const std::vector<std::string>&) {
    started.push_back(slot);
    is_running = true;
  };
  const auto running = [&](size_t) { return is_running; };
  MultiRun run;
  ASSERT_TRUE(run.start(0, mode, {0, 1, 2}, kValues, true, play, running));
  for (int turn = 0; turn < 60; ++turn) {
    is_running = false;
    run.after(10, "x", play, running);
  }
  // One game from start() and one for each of the 60 turns.
  ASSERT_EQ(started.size(), 61u);
  // Rounds are three games long, so they begin at 3, 6, 9 and so on, and the entry just before is
  // the last game of the previous round.
  for (size_t round = 3; round < started.size(); round += 3) {
    EXPECT_NE(started[round], started[round - 1]) << "round starting at turn " << round;
  }
}

TEST(MultiSettings, ValuesChoicesAndRowsShown) {
  quorvalin::test::TempDir dir("series-ini");
  razori::Ini ini((dir / "launcher.ini").string());
  const MultiMode mode = relay_mode();
  struct Case {
    const char* saved;
    int value;
  };
  // The unsaved case must come first, because the later ones write the same key. Numbers out of
  // range go to the nearest end (7 becomes 2, -4 becomes 0), while text that is no number gives 0
  // rather than the default 1.
  const Case cases[] = {{nullptr, 1}, {"2", 2}, {"7", 2}, {"-4", 0}, {"abc", 0}};
  for (const Case& c : cases) {
    if (c.saved != nullptr) ini.set("multi.relay", "laps", c.saved);
    EXPECT_EQ(launcher::multi_value(ini, mode, 0), c.value) << (c.saved ? c.saved : "none");
  }
  EXPECT_FALSE(launcher::multi_setting_shown(ini, mode, 2));  // mirror is off
  ini.set("multi.relay", "mirror", "1");
  EXPECT_TRUE(launcher::multi_setting_shown(ini, mode, 2));
  EXPECT_TRUE(launcher::multi_setting_shown(ini, mode, 3));  // names no setting of the mode
  EXPECT_FALSE(launcher::multi_shuffled(ini, mode));
  ini.set("multi.relay", "order", "1");
  EXPECT_TRUE(launcher::multi_shuffled(ini, mode));

  // What is saved is the list of games switched off. Switching "sea" on again takes it out of the
  // list and must leave "sky" there, both in memory and in the file on disk.
  launcher::set_multi_chosen(ini, mode, "sea", false);
  launcher::set_multi_chosen(ini, mode, "sky", false);
  EXPECT_FALSE(launcher::multi_chosen(ini, mode, "sea"));
  launcher::set_multi_chosen(ini, mode, "sea", true);
  EXPECT_TRUE(launcher::multi_chosen(ini, mode, "sea"));
  EXPECT_EQ(ini.get("multi.relay", "off"), "sky");
  EXPECT_NE(read_file(dir / "launcher.ini").find("off=sky\n"), std::string::npos);
}

}  // namespace
