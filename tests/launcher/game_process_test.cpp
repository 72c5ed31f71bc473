/*
 * Starts a small fake game through GameProcess and checks what it received, how its end is
 * reported and what lands in the log. The fake is steered by environment variables that it
 * inherits: one names the file in which it records its arguments and descriptors, another a file
 * whose appearance lets it end, which gives a test a game that is still running. A start returns
 * while the game runs, so a test waits for the end before it reads the exit code, the log or the
 * record. The rest covers output_of and run_program, which hand back what a program printed.
 */
#include "launcher/game_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "launcher_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher::GameProcess;
using launcher_test::read_file;
using launcher_test::ScopedEnv;

// Waits for the watcher to notice the end (the fake game ends at once unless held).
void wait_until_ended(const GameProcess& process) {
  // Gives up after 3000 waits of 10 ms, about 30 seconds, so that a stuck game fails the test and
  // doesn't block it.
  for (int i = 0; i < 3000 && process.running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A fatal failure in a helper leaves the helper alone; the calling test goes on from here.
  ASSERT_FALSE(process.running());
}

// The descriptors this test program itself would pass on (inherited from whatever started it).
std::vector<std::string> inherited_fds() {
  std::vector<std::string> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    // Standard input, output and error are left out, as the fake game doesn't record them either.
    // The first fcntl call drops a descriptor that has been closed since it was listed; the second
    // drops those that close on exec and so don't reach a child.
    if (fd > 2 && fcntl(fd, F_GETFD) >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) {
      fds.push_back(std::to_string(fd));
    }
  }
  // Sorted as text, so "10" comes before "9". Lists compared with this one go through sorted(),
  // which uses the same order.
  std::sort(fds.begin(), fds.end());
  return fds;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Returns the rest of each line that starts with the prefix: "cwd=/x\narg=a\narg=\n" with "arg="
// gives "a" and "". Empty values are kept, so an empty argument can be checked too.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Lets a last line without a line break count as well.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return found;
}

struct ProcessTest : ::testing::Test {
  quorvalin::test::TempDir dir{"game-process"};
  fs::path record = dir / "record.txt";
  fs::path log = dir / "logs/game.log";
  ScopedEnv record_env{"FAKE_GAME_RECORD", record.c_str()};
  ScopedEnv hold_env{"FAKE_GAME_HOLD", nullptr};
  // Without this variable the fake game converts an empty text to a number and ends with 0.
  ScopedEnv exit_env{"FAKE_GAME_EXIT", nullptr};
  // The log's folder has to exist before a start: opening a log in a missing folder is one of the
  // failures tested below.
  void SetUp() override { fs::create_directories(dir / "logs"); }
};

TEST_F(ProcessTest, StartsInTheFolderWithArgumentsLogAndEnvironment) {
  ScopedEnv mark("FAKE_GAME_MARK", "inherited");
  fs::create_directories(dir / "player folder");
  GameProcess process;
  std::string message;
  // Blanks, quotes, an empty argument and a shell substitution must arrive unchanged, which they
  // would not if the command line passed through a shell.
  const std::vector<std::string> args = {"--disc", "/a b/it's \"here\".cue", "", "$(rm -rf x)"};
  ASSERT_TRUE(process.start(FAKE_GAME, args, dir / "player folder", message, log)) << message;
  wait_until_ended(process);
  EXPECT_EQ(process.exit_code(), 0);
  const std::string rec = read_file(record);
  EXPECT_EQ(lines_with(rec, "cwd="), std::vector<std::string>{(dir / "player folder").string()});
  EXPECT_EQ(lines_with(rec, "arg="), args);
  EXPECT_EQ(lines_with(rec, "mark="), std::vector<std::string>{"inherited"});
  // The game may get just the descriptors that any child of this test would get, with none added
  // by GameProcess.
  EXPECT_EQ(sorted(lines_with(rec, "fd=")), inherited_fds());
  EXPECT_EQ(read_file(log), "fake game out\nfake game err\n");
}

TEST_F(ProcessTest, ExitCodesAndSignals) {
  const struct {
    // "kill" makes the fake game end by SIGKILL. It has no exit code then, and -1 stands for that;
    // 255 is the highest code a program can return.
    const char* exit_as;
    int code;
  } cases[] = {{"0", 0}, {"1", 1}, {"3", 3}, {"255", 255}, {"kill", -1}};
  GameProcess process;  // one record for every run: each start joins the last watcher
  for (const auto& c : cases) {
    ScopedEnv exit_as("FAKE_GAME_EXIT", c.exit_as);
    std::string message;
    ASSERT_TRUE(process.start(FAKE_GAME, {}, dir.path(), message, log)) << message;
    wait_until_ended(process);
    EXPECT_EQ(process.exit_code(), c.code) << c.exit_as;
  }
}

TEST_F(ProcessTest, RefusesASecondStartAndKeepsTheLastCode) {
  GameProcess process;
  std::string message;
  {
    // Lives until the closing brace, so the next run no longer gets the 4 and ends with 0.
    ScopedEnv exit_as("FAKE_GAME_EXIT", "4");
    ASSERT_TRUE(process.start(FAKE_GAME, {}, dir.path(), message, log));
    wait_until_ended(process);
  }
  // Must be set before the start, because the child gets a copy of the environment at that moment.
  ScopedEnv hold("FAKE_GAME_HOLD", (dir / "go").c_str());
  ASSERT_TRUE(process.start(FAKE_GAME, {"first"}, dir.path(), message, log));
  EXPECT_TRUE(process.running());
  EXPECT_EQ(process.exit_code(), 4);  // until the running game ends
  EXPECT_FALSE(process.start(FAKE_GAME, {"second"}, dir.path(), message, log));
  EXPECT_EQ(message, "The game is already running.");
  launcher_test::write_file(dir / "go", "");
  wait_until_ended(process);
  EXPECT_EQ(process.exit_code(), 0);
  // A second game would have overwritten the record with its own argument, so "first" shows that
  // the refused start ran nothing.
  EXPECT_EQ(lines_with(read_file(record), "arg="), std::vector<std::string>{"first"});
}

TEST_F(ProcessTest, StartFailuresNameTheErrorNumber) {
  launcher_test::write_file(dir / "not-executable", "#!/bin/sh\n");
  chmod((dir / "not-executable").c_str(), 0644);
  const struct {
    fs::path program;
    fs::path folder;
    fs::path log;
    // The program, the working folder and the log can each be what is missing. All three rows must
    // give the same sentence with the same number.
    int error;
  } cases[] = {
      {dir / "missing", dir.path(), log, ENOENT},
      {FAKE_GAME, dir / "no-such-folder", log, ENOENT},
      {FAKE_GAME, dir.path(), dir / "no-logs/game.log", ENOENT},
  };
  for (const auto& c : cases) {
    GameProcess process;
    std::string message;
    EXPECT_FALSE(process.start(c.program, {}, c.folder, message, c.log));
    EXPECT_EQ(message, "The game could not be started (" + std::to_string(c.error) + ").")
        << c.program << " " << c.folder;
    EXPECT_FALSE(process.running());
  }
  if (geteuid() != 0) {
    GameProcess process;
    std::string message;
    EXPECT_FALSE(process.start(dir / "not-executable", {}, dir.path(), message, log));
    // 13 is EACCES on Linux, the error for executing a file that has no execute permission.
    EXPECT_EQ(message, "The game could not be started (13).");
  }
}

TEST_F(ProcessTest, TheLogHoldsTheLastRunOnly) {
  // The old log is longer than the new output, so leftovers would show if it were not truncated.
  // The second run shows that nothing is appended.
  launcher_test::write_file(log, std::string(10000, 'o'));
  GameProcess process;
  std::string message;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(process.start(FAKE_GAME, {}, dir.path(), message, log));
    wait_until_ended(process);
  }
  EXPECT_EQ(read_file(log), "fake game out\nfake game err\n");
}

TEST_F(ProcessTest, AGameStartedWhileAPipeIsOpenInheritsNoDescriptor) {
  // output_of holds a pipe open while its program runs; the game started meanwhile must not get
  // its descriptors.
  const std::vector<std::string> before = inherited_fds();
  ScopedEnv hold("FAKE_GAME_HOLD", (dir / "go").c_str());
  fs::path held_record = dir / "held.txt";
  auto reading = std::async(std::launch::async,
                            [&] { return GameProcess::output_of(FAKE_GAME, {"held"}, 60000); });
  // The record appears once the first program is running, and from then on output_of has its pipe
  // open.
  for (int i = 0; i < 3000 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(record));
  // Frees the record's name for the second program. The first one keeps its open file under the
  // new name, even if it is still writing.
  fs::rename(record, held_record);
  GameProcess process;
  std::string message;
  // Affects the game started next; the program already running has its own copy of the environment
  // and goes on waiting.
  ScopedEnv no_hold("FAKE_GAME_HOLD", nullptr);
  ASSERT_TRUE(process.start(FAKE_GAME, {}, dir.path(), message, log));
  wait_until_ended(process);
  // Has to come before reading.get(), which waits for the held program to end.
  launcher_test::write_file(dir / "go", "");
  EXPECT_EQ(reading.get(), "fake game out\n");
  EXPECT_EQ(sorted(lines_with(read_file(record), "fd=")), before);
}

TEST_F(ProcessTest, AChildReapedElsewhereIsNotAClean0) {
  // With SIGCHLD ignored the kernel reaps the child and waitpid fails.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  // Has to be in force before the game ends, and is put back once the watcher is done, so that
  // later tests can wait for their children again.
  sigaction(SIGCHLD, &ignore, &old);
  ScopedEnv exit_as("FAKE_GAME_EXIT", "5");
  GameProcess process;
  std::string message;
  ASSERT_TRUE(process.start(FAKE_GAME, {}, dir.path(), message, log));
  wait_until_ended(process);
  sigaction(SIGCHLD, &old, nullptr);
  // The real code, 5, is lost with the child. Any value but 0 will do, so that a lost result isn't
  // taken for success.
  EXPECT_NE(process.exit_code(), 0);
}

TEST_F(ProcessTest, ARecordDestroyedWhileItsGameRunsLetsTheWatcherGoOn) {
  ScopedEnv hold("FAKE_GAME_HOLD", (dir / "go").c_str());
  {
    GameProcess process;
    std::string message;
    // The process object is destroyed at the closing brace while its game still waits for the file
    // "go".
    ASSERT_TRUE(process.start(FAKE_GAME, {}, dir.path(), message, log));
  }
  launcher_test::write_file(dir / "go", "");
  // The detached watcher reaps the game: no zombie stays behind.
  GameProcess next;
  std::string message;
  ScopedEnv no_hold("FAKE_GAME_HOLD", nullptr);
  ASSERT_TRUE(next.start(FAKE_GAME, {}, dir.path(), message, log));
  wait_until_ended(next);
}

TEST(OutputOf, ReadsWhatTheProgramPrints) {
  quorvalin::test::TempDir dir("output-of");
  // The blanks and the apostrophe would break a command line put together for a shell.
  const fs::path odd = dir / "it's a game";
  fs::create_symlink(FAKE_GAME, odd);
  ScopedEnv features("FAKE_GAME_FEATURES", nullptr);
  bool complete = false;
  const std::string text = GameProcess::output_of(odd, {"--list-features"}, 60000, &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(text.substr(0, 6), "speed\t");
  // A program that can't be started gives an empty text, not an error.
  EXPECT_EQ(GameProcess::output_of(dir / "missing", {"--list-features"}), "");
}

TEST(OutputOf, AProgramThatHangsIsStoppedAtTheLimit) {
  ScopedEnv features("FAKE_GAME_FEATURES", "hang");
  // Starts as true so that the false below must have been written by the call. The fake prints
  // part of a line before it hangs, and that part is dropped, not returned.
  bool complete = true;
  EXPECT_EQ(GameProcess::output_of(FAKE_GAME, {"--list-features"}, 200, &complete), "");
  EXPECT_FALSE(complete);
}

TEST(OutputOf, OutputPastTheLimitIsRefused) {
  ScopedEnv features("FAKE_GAME_FEATURES", "garbage");
  bool complete = true;
  // The fake prints 4000 bytes and the limit is 1000. The result is empty and not cut to the first
  // 1000 bytes.
  EXPECT_EQ(GameProcess::output_of(FAKE_GAME, {"--list-features"}, 60000, &complete, 1000), "");
  EXPECT_FALSE(complete);
}

TEST(RunProgram, CollectsAllOutputAndTheExitCode) {
  std::string out;
  EXPECT_EQ(
      launcher::run_program("sh", {"-c", "head -c 200000 /dev/zero; echo err >&2; exit 7"}, &out),
      7);
  EXPECT_EQ(out.size(), 200000u);
  EXPECT_EQ(launcher::run_program("sh", {"-c", "kill -9 $$"}, &out), -1);
  out = "untouched";
  EXPECT_EQ(launcher::run_program("/no/such/program", {}, &out), -1);
  // When the program can't be started, the caller's string is left as it was.
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(launcher::run_program("true", {}), 0);
}

TEST(RunProgram, CurlProgram) {
  EXPECT_EQ(launcher::curl_program(), fs::exists("/usr/bin/curl") ? "/usr/bin/curl" : "curl");
}

}  // namespace
