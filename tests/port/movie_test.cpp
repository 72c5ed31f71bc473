// Input movies and the per-frame test hooks: the movie text, random input, recording and
// replaying through the game program, the memory watch, the RAM trace, the reset-point test and
// the state loads and saves at given frames.

#include "game/port/movie.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/machine/machine.h"
#include "game/port/port.h"
#include "game/port/states.h"
#include "game/runtime/razori_internal.h"
#include "tests/port/states_test_support.h"

namespace port {
namespace {

namespace fs = std::filesystem;
using quorvalin::test::TempDir;
using test::BootedPort;
using test::RunHashes;

// A file that cannot be opened reads as an empty text. Binary mode keeps the line ends as they
// are, since the tests compare whole files.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the next line reads it.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Movie, TextIsTheFormatExactly) {
  TempDir dir("movie-test");
  Movie movie;
  // Larger than 32 bits can hold, and set first though it prints last: the text follows frame
  // order, not the order of insertion.
  movie.entries[5000000000ull] = {0xFFFF, 0x1234};
  movie.entries[0] = {0, 0};
  movie.entries[120] = {0x0800, 0};
  const std::string text =
      "# quorvalin input movie: frame pad1 pad2 (pressed bits, hex)\n"
      "0 0000 0000\n"
      "120 0800 0000\n"
      "5000000000 ffff 1234\n";
  EXPECT_EQ(movie.Text(), text);
  ASSERT_TRUE(movie.Save((dir / "m.txt").string()));
  EXPECT_EQ(ReadText(dir / "m.txt"), text);
  EXPECT_EQ(text.find('\n'), 60u);  // a first line of 61 bytes
  Movie back;
  ASSERT_TRUE(back.Load((dir / "m.txt").string()));
  EXPECT_EQ(back.entries, movie.entries);
  // A movie that cannot be written leaves nothing behind.
  EXPECT_FALSE(movie.Save((dir / "missing" / "m.txt").string()));
}

TEST(Movie, LoadTakesTheLinesThatHoldAFrameAndAPad) {
  TempDir dir("movie-test");
  struct Case {
    const char* text;
    std::map<uint64_t, std::pair<uint16_t, uint16_t>> entries;
  };
  // The rules in turn: a missing second pad is 0, a frame without a pad is dropped, a comment line
  // is skipped, the later of two lines for one frame wins, and a word keeps its low 16 bits, so
  // 12345 becomes 0x2345. A line with a bad frame number, a carriage return and a last line
  // without a newline do no harm.
  const Case cases[] = {
      {"120 0800\n", {{120, {0x0800, 0}}}},
      {"120\n", {}},
      {"# 5 0001 0002\n7 0001 0002\n", {{7, {1, 2}}}},
      {"7 0001 0002\n7 0004 0000\n", {{7, {4, 0}}}},
      {"10 12345 fffff\n", {{10, {0x2345, 0xFFFF}}}},
      {"\n\nx 1 2\n3 0010 0020\r\n4 10", {{3, {0x10, 0x20}}, {4, {0x10, 0}}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(dir / "m.txt", c.text);
    Movie movie;
    // An empty file loads as a movie without entries; only a file that cannot be read is a
    // failure, as checked below the loop.
    ASSERT_TRUE(movie.Load((dir / "m.txt").string()));
    EXPECT_EQ(movie.entries, c.entries);
  }
  Movie movie;
  EXPECT_FALSE(movie.Load((dir / "none.txt").string()));
  EXPECT_FALSE(movie.Load(dir.path().string()));  // a folder
}

TEST(Movie, AMovieThatCannotBeReadStopsTheStart) {
  TempDir dir("movie-test");
  Port port;
  port.disc = quorvalin::test::FixturePath("discs/states.iso");
  port.headless = true;
  port.backup = (dir / "backup.bin").string();
  port.movie = (dir / "none.txt").string();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(port.Init());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot read the movie '" + port.movie + "'\n"), std::string::npos) << err;
}

// An existing file is overwritten only if it is a movie. The notes stay as they are and the run
// goes on with a message, so Init succeeds in both cases.
TEST(Movie, RecordingReplacesOnlyAnEarlierMovie) {
  TempDir dir("movie-test");
  WriteText(dir / "notes.txt", "my notes\n");
  // An empty movie's text is the header line alone, which makes this file an earlier recording
  // with one entry.
  WriteText(dir / "old.movie", Movie().Text() + "5 0001 0000\n");
  for (const char* name : {"notes.txt", "old.movie"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    const std::string before = ReadText(path);
    Port port;
    port.disc = quorvalin::test::FixturePath("discs/states.iso");
    port.headless = true;
    port.backup = (dir / "backup.bin").string();
    port.record = path;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(port.Init());
    port.RunFrame();
    port.Shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    if (std::string(name) == "notes.txt") {
      EXPECT_EQ(ReadText(path), before);
      EXPECT_NE(err.find("Cannot write the movie '" + path + "'"), std::string::npos) << err;
    } else {
      // The old entry for frame 5 is gone and the new recording holds the one frame that ran.
      EXPECT_EQ(ReadText(path), Movie().Text() + "0 0000 0000\n");
    }
  }
}

TEST(InputHooks, RandomInputChangesThePadsEverySixthFrameFromItsFirstFrame) {
  TempDir dir("movie-test");
  auto port = BootedPort(dir.path());
  port->autoSeed = 5;
  // Random input acts on multiples of 6, so the first change after 121 can come at 126; the sixty
  // frames run from 112 to 171.
  port->autoFrom = 121;
  port->record = (dir / "m.txt").string();
  // A movie entry on a frame where random input acts loses; one between them holds.
  port->movie = "played";
  // Frame 126 is one where random input acts, while 129 lies between 126 and 132, so only the
  // second entry can be seen.
  port->played.entries[126] = {0x0004, 0x0004};
  port->played.entries[129] = {0x0400, 0x0000};
  std::vector<uint32_t> seen;  // pad 2 << 16 | pad 1 as each frame ran
  for (int i = 0; i < 60; ++i) {
    port->RunFrame();
    // Read after the frame has run; the pads keep the values that this frame was given.
    seen.push_back(uint32_t{port->pads[1].load()} << 16 | port->pads[0].load());
  }
  for (int i = 0; i < 60; ++i) {
    const uint64_t frame = test::kBootFrames + i;  // the frame counter as the hooks saw it
    SCOPED_TRACE(frame);
    if (frame < 126) {
      EXPECT_EQ(seen[i], 0u);
    }
    if (frame == 129) {
      EXPECT_EQ(seen[i], 0x0400u);
    }
    // A change is allowed only where random input acts or at the movie's own entry. That a pad
    // stays the same on a sixth frame is no error, as a random word may repeat.
    if (i > 0 && seen[i] != seen[i - 1]) {
      EXPECT_TRUE(frame % 6 == 0 || frame == 129);
    }
    // The three lowest bits of either pad are never set. The movie entry at 126 uses one of them
    // on purpose, so it could not be mistaken for a random word.
    EXPECT_EQ(seen[i] & 0x00070007u, 0u);
  }
  EXPECT_NE(seen[126 - test::kBootFrames], 0x00040004u);
  // Recording keeps the changes.
  uint32_t last = 0;
  size_t changes = 0;
  // Compares with the word before and then remembers this one. Starting from 0, a first frame with
  // nothing pressed is not a change.
  for (uint32_t s : seen) changes += s != last, last = s;
  EXPECT_EQ(port->recorded.entries.size(), changes);
  for (const auto& [frame, pads] : port->recorded.entries)
    EXPECT_EQ(uint32_t{pads.second} << 16 | pads.first, seen[frame - test::kBootFrames]);
  port->Shutdown();
  // Written at shutdown, as the movie text.
  EXPECT_EQ(ReadText(dir / "m.txt"), port->recorded.Text());
}

// The game program, run with `args`; its exit code.
int RunProgram(const std::vector<std::string>& args) {
  // Each argument is put in single quotes for the shell, so a path may hold blanks but no argument
  // may hold a single quote.
  std::string command = QUORVALIN_GAME_PROGRAM;
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>/dev/null";
  const int status = std::system(command.c_str());
  // The result is -1 when the command did not end normally, which no expected exit code equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GameProgram, ARecordedMovieReplaysToTheSameHashLog) {
  TempDir dir("movie-test");
  const std::string disc = quorvalin::test::FixturePath("discs/states.iso");
  const std::string movie = (dir / "run.movie").string();
  // Random input with seed 21 starts at frame 100, so the 130 frames include a stretch with and
  // one without input.
  ASSERT_EQ(RunProgram({"--disc", disc, "--headless", "--frames", "130", "--auto", "21:100",
                        "--record", movie, "--hash-log", (dir / "a.log").string()}),
            0);
  ASSERT_EQ(RunProgram({"--disc", disc, "--headless", "--frames", "130", "--movie", movie,
                        "--hash-log", (dir / "b.log").string()}),
            0);
  ASSERT_EQ(RunProgram({"--disc", disc, "--headless", "--frames", "130", "--hash-log",
                        (dir / "c.log").string()}),
            0);
  const std::string a = ReadText(dir / "a.log");
  EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 130);
  // The first line is the number 1, a blank, 16 digits and a newline: 2 + 16 + 1 = 19 characters.
  EXPECT_EQ(a.substr(0, 19), "1 " + a.substr(2, 16) + "\n");
  EXPECT_EQ(ReadText(dir / "b.log"), a);
  // Without this check, equal logs for the first two runs would prove nothing, as a log that
  // ignored input would match too.
  EXPECT_NE(ReadText(dir / "c.log"), a);  // the input reaches the hash
  const std::string text = ReadText(movie);
  EXPECT_EQ(
      text.rfind("# quorvalin input movie: frame pad1 pad2 (pressed bits, hex)\n0 0000 0000\n", 0),
      0u);
  Movie recorded;
  ASSERT_TRUE(recorded.Load(movie));
  EXPECT_GT(recorded.entries.size(), 5u);
  EXPECT_EQ(recorded.Text(), text);
}

// The hashes of a hash log, without the frame numbers.
std::vector<std::string> Hashes(const fs::path& log) {
  std::vector<std::string> hashes;
  std::istringstream in(ReadText(log));
  // The frame number is cut off so that logs counted from different frames can be compared; the
  // blank before the hash stays on both sides.
  for (std::string line; std::getline(in, line);) hashes.push_back(line.substr(line.find(' ')));
  return hashes;
}

// The frames to run and the frame at which the state is saved, which must come before the end so
// that something is left to repeat.
struct DiscRun {
  const char* disc;
  int frames;
  int save;
};

class EveryTestDisc : public testing::TestWithParam<DiscRun> {};

// The state disc, which reads back the saves it writes, runs in this process in the state and
// run-ahead tests.
INSTANTIATE_TEST_SUITE_P(GameProgram, EveryTestDisc,
                         testing::Values(DiscRun{"boot.iso", 90, 40}, DiscRun{"files.iso", 60, 30},
                                         DiscRun{"window.iso", 60, 30}),
                         [](const testing::TestParamInfo<DiscRun>& info) {
                           // The part before the dot becomes the test name, since a dot is not
                           // allowed there.
                           const std::string name = info.param.disc;
                           return name.substr(0, name.find('.'));
                         });

TEST_P(EveryTestDisc, StatesAndRunAheadRepeatTheHashLog) {
  const DiscRun& c = GetParam();
  TempDir dir("movie-test");
  const std::string disc = quorvalin::test::FixturePath(std::string("discs/") + c.disc);
  const std::string state = (dir / "s.bin").string();
  const std::string frames = std::to_string(c.frames), save = std::to_string(c.save);
  // Each name gives a folder of its own, so one run's backup image cannot change the next. Only
  // the two runs named b share one, on purpose.
  auto backup = [&dir](const char* run) { return (dir / run / "backup.bin").string(); };
  ASSERT_EQ(RunProgram({"--disc", disc, "--headless", "--frames", frames, "--auto", "3", "--record",
                        (dir / "a.movie").string(), "--state-save", save + ":" + state, "--backup",
                        backup("a"), "--hash-log", (dir / "a.log").string()}),
            0);
  const std::vector<std::string> a = Hashes(dir / "a.log");
  ASSERT_EQ(a.size(), static_cast<size_t>(c.frames));

  // Run ahead two frames: the same log.
  ASSERT_EQ(
      RunProgram({"--disc", disc, "--headless", "--frames", frames, "--auto", "3", "--features",
                  "run_ahead=2", "--backup", backup("r"), "--hash-log", (dir / "r.log").string()}),
      0);
  EXPECT_EQ(Hashes(dir / "r.log"), a);

  // Another run from the state, with the backup image of that moment and the same input from
  // there on (the first run's movie moved back to frame 0).
  ASSERT_EQ(RunProgram({"--disc", disc, "--headless", "--frames", save, "--auto", "3", "--backup",
                        backup("b")}),
            0);
  Movie recorded, moved;
  ASSERT_TRUE(recorded.Load((dir / "a.movie").string()));
  // Entries come in frame order, so of those up to the save the last one wins and frame 0 starts
  // with the input then in force. With a save at 40, an entry at 36 moves to 0 and one at 42 to 2.
  // The test for smaller frames also keeps the unsigned subtraction from wrapping.
  for (const auto& [frame, pads] : recorded.entries)
    moved.entries[frame <= static_cast<uint64_t>(c.save) ? 0 : frame - c.save] = pads;
  ASSERT_TRUE(moved.Save((dir / "b.movie").string()));
  ASSERT_EQ(RunProgram({"--disc", disc, "--headless", "--frames", std::to_string(c.frames - c.save),
                        "--state-load", "0:" + state, "--movie", (dir / "b.movie").string(),
                        "--backup", backup("b"), "--hash-log", (dir / "b.log").string()}),
            0);
  // With 90 frames and a save at 40, the 50 hashes of this run must equal the last 50 of the
  // first.
  EXPECT_EQ(Hashes(dir / "b.log"), std::vector<std::string>(a.begin() + c.save, a.end()));
}

TEST(GameProgram, TheHashLogAndTheMovieOutlastACrash) {
  TempDir dir("movie-test");
  const std::string disc = quorvalin::test::FixturePath("discs/boot.iso");
  const std::string log = (dir / "h.log").string(), movie = (dir / "m.movie").string();
  // A backup file of its own: a killed program cannot remove a temporary one.
  const std::string backup = (dir / "b.bin").string();
  // The program is started directly and not through RunProgram, because the test needs its process
  // id to kill it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    freopen("/dev/null", "w", stderr);
    // The closing null is cast because execl takes variable arguments and expects a char pointer
    // there.
    execl(QUORVALIN_GAME_PROGRAM, QUORVALIN_GAME_PROGRAM, "--disc", disc.c_str(), "--headless",
          "--frames", "0", "--auto", "5", "--record", movie.c_str(), "--hash-log", log.c_str(),
          "--backup", backup.c_str(), static_cast<char*>(nullptr));
    // Reached only if the program could not be started. It leaves without running the test
    // program's own exit handlers in the child.
    _exit(127);
  }
  // Killed, without a chance to write anything more, once it is past frame 320.
  for (int i = 0; i < 24000 && (!fs::exists(log) || fs::file_size(log) < 321 * 24); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL cannot be caught, so whatever the files hold now was written while the program ran.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Proves the program was still running when it was killed. An early exit, such as 127 from a
  // failed start, fails here.
  ASSERT_TRUE(WIFSIGNALED(status));

  const std::string text = ReadText(log);
  // 24 bytes is more than a line takes at these frame numbers: 19 up to frame 9, 20 up to 99 and
  // 21 up to 999. The 7704 bytes therefore reach frame 372, well past 320.
  ASSERT_GE(text.size(), 321u * 24);
  // Whole lines only: "frame hash" and a newline, the last one included.
  std::istringstream lines(text);
  uint64_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    ++count;
    const size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    // Line n holds frame n, so no frame is missing or written twice.
    EXPECT_EQ(line.substr(0, blank), std::to_string(count));
    EXPECT_EQ(line.size() - blank - 1, 16u) << line;
    EXPECT_EQ(line.find_first_not_of("0123456789abcdef", blank + 1), std::string::npos) << line;
  }
  // Reading line by line would accept a last line without its newline, so the end is checked
  // separately.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.substr(0, 2), "1 ");
  // The movie as written at frame 300: its text, whole.
  Movie saved;
  ASSERT_TRUE(saved.Load(movie));
  ASSERT_FALSE(saved.entries.empty());
  EXPECT_EQ(ReadText(movie), saved.Text());
  EXPECT_EQ(saved.entries.begin()->first, 0u);
  EXPECT_LT(saved.entries.rbegin()->first, 300u);
  EXPECT_GT(saved.entries.rbegin()->first, 200u);
}

TEST(TestHooks, PeekPrintsTheWordsWhenOneChanges) {
  TempDir dir("movie-test");
  auto port = BootedPort(dir.path());
  setenv("QUORVALIN_PEEK", "06003004,0600300C", 1);
  testing::internal::CaptureStderr();
  RunHashes(*port, 3);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("QUORVALIN_PEEK");
  // The words are printed before the frame runs and the counter grows by one a frame. Memory now
  // is thus one ahead of the last line printed, and the three lines show count - 2, count - 1 and
  // count.
  const uint32_t count = port->machine->master.Read32(0x06003004) - 1;
  const uint32_t pads = port->machine->master.Read32(0x0600300C);  // the same every frame
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "peek    112: %08X %08X\npeek    113: %08X %08X\npeek    114: %08X %08X\n",
                count - 2, pads, count - 1, pads, count, pads);
  EXPECT_NE(err.find(expected), std::string::npos) << err;
  port->Shutdown();
}

TEST(TestHooks, RamTraceAppendsHighWorkRamOnTheFramesAsked) {
  TempDir dir("movie-test");
  struct Case {
    const char* suffix;
    uint64_t blocks;  // of the frames 113 to 118
  };
  // The suffix is a first frame and a step. ":114:2" takes 114, 116 and 118, ":116" takes 116 to
  // 118, and a step of 0 counts as every frame. With a first frame of 200 nothing is taken, but
  // the file still has to exist.
  const Case cases[] = {{"", 6}, {":114:2", 3}, {":116", 3}, {":0:0", 6}, {":200:1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    // All cases use the same path, so a run must begin the file anew; otherwise the second case
    // would find more than its three blocks.
    const std::string path = (dir / "trace.bin").string();
    setenv("QUORVALIN_RAM_TRACE", (path + c.suffix).c_str(), 1);
    auto port = BootedPort(dir.path());
    RunHashes(*port, 6);
    unsetenv("QUORVALIN_RAM_TRACE");
    // Copied before the shutdown, as the memory after the last frame is what the last block is
    // compared with.
    const std::vector<uint8_t> ram = port->machine->highRamData;
    port->Shutdown();
    port.reset();
    std::vector<uint8_t> trace;
    ASSERT_TRUE(ReadFile(path, trace, size_t{16} << 20));
    // One block is the whole of high work RAM, 1 << 20 bytes.
    EXPECT_EQ(trace.size(), c.blocks << 20);
    if (c.blocks == 6) {
      EXPECT_TRUE(std::equal(ram.begin(), ram.end(), trace.end() - (1 << 20)));
    }
  }
}

// Adds up the run counts of all entries. The runtime must exist, so it is called only once a port
// has booted.
uint64_t TotalRuns() {
  uint64_t runs = 0;
  for (const quorvalin::Entry& e : quorvalin::g_rt->entries) runs += e.runs;
  return runs;
}

TEST(TestHooks, CountFromFrameRestartsTheRunCountsAfterThatFrame) {
  TempDir dir("movie-test");
  setenv("QUORVALIN_COUNT_FROM_FRAME", "114", 1);
  auto port = BootedPort(dir.path());
  ASSERT_NE(quorvalin::g_rt, nullptr);
  port->RunFrame();  // the frame after which the counter reads 113; the variable is read
  unsetenv("QUORVALIN_COUNT_FROM_FRAME");
  const uint64_t before = TotalRuns();
  EXPECT_GT(before, 0u);
  port->RunFrame();
  // Exactly 0 because the counts are cleared after frame 114 has run; the next frame starts
  // counting again.
  EXPECT_EQ(TotalRuns(), 0u);  // restarted after frame 114
  port->RunFrame();
  EXPECT_GT(TotalRuns(), 0u);
  port->Shutdown();
}

TEST(Scripts, TheResetTestRepeatsTheFramesAfterTheSave) {
  TempDir dir("movie-test");
  auto port = BootedPort(dir.path());
  test::NoBackupTraffic(*port);
  // Saves at 115 and goes back at 130, so the frames after that repeat those 15 earlier.
  port->resetTest = "115:130";
  const std::vector<uint64_t> hashes = RunHashes(*port, 40);  // after frames 113 to 152
  // Going back at frame 130 gives frame 131 the state after 116, and so on.
  for (uint64_t f = 131; f <= 145; ++f) EXPECT_EQ(hashes[f - 113], hashes[f - 15 - 113]) << f;
  // Neighbouring frames differ, so the matches above cannot come from a picture that stands still.
  EXPECT_NE(hashes[116 - 113], hashes[117 - 113]);
  port->Shutdown();

  auto early = BootedPort(dir.path());
  // The return comes before any save. It prints its message once and the run goes on.
  early->resetTest = "130:114";
  testing::internal::CaptureStderr();
  RunHashes(*early, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "reset point: No reset point has been set.\n");
  early->Shutdown();
}

TEST(Scripts, StateListsLoadBeforeTheySaveInListOrder) {
  TempDir dir("movie-test");
  const std::string a = (dir / "a.bin").string(), b = (dir / "b.bin").string(),
                    c = (dir / "c.bin").string(), d = (dir / "d.bin").string();
  auto port = BootedPort(dir.path());
  test::NoBackupTraffic(*port);
  // Empty items and items without a colon are skipped, and two items for one frame are both
  // carried out.
  port->stateSave = "114:" + a + ",,nocolon,116:" + b + ",116:" + c;
  RunHashes(*port, 6);
  std::vector<uint8_t> sa, sb, sc;
  ASSERT_TRUE(ReadFile(a, sa));
  ASSERT_TRUE(ReadFile(b, sb));
  ASSERT_TRUE(ReadFile(c, sc));
  EXPECT_NE(sa, sb);
  EXPECT_EQ(sb, sc);
  port->Shutdown();

  // At one frame the loads come first: d is the state loaded from a.
  auto again = BootedPort(dir.path());
  again->stateSave = "113:" + d;
  // A load that fails does not stop the list: the item after it, for the same frame, still loads.
  again->stateLoad = "113:" + (dir / "missing.bin").string() + ",113:" + a;
  testing::internal::CaptureStderr();
  RunHashes(*again, 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("state: There is no state in this slot.\n"), std::string::npos) << err;
  std::vector<uint8_t> sd;
  ASSERT_TRUE(ReadFile(d, sd));
  // Saving first would have put this run's own frame 113 into d, not the state that a took at 114.
  EXPECT_EQ(sd, sa);
  again->Shutdown();
}

}  // namespace
}  // namespace port
