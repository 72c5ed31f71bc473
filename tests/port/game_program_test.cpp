// Runs the built game program on the test discs and checks its exit codes, messages and files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixture_path.h"

// Each test starts the real program as a child process through RunProgram and judges it from
// outside, by its exit code, ending signal, captured output and the files it leaves. Headless
// builds the usual argument list for a disc and a frame count, and Folder gives each test a
// directory that vanishes with it. The text helpers pick single lines out of the output and check
// their form without fixing values that may change. Tests share no files with each other, only the
// read-only program path and the fixture discs, so they can run in any order.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// RunProgram passes this path both as the file to start and as argv[0], so the usage text that
// quotes the program's name is expected to hold this very string.
const std::string kProgram = QUORVALIN_GAME_PROGRAM;

std::string Disc(const std::string& name) { return quorvalin::test::FixturePath("discs/" + name); }

// A file that cannot be opened reads as empty text, so an empty result does not tell a missing
// file from an empty one. Binary mode keeps every byte, as the PNG and RAM checks need.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The line of text that starts with `head` (empty when there is none).
std::string LineStarting(const std::string& text, const std::string& head) {
  // Searching with the newline in front finds head only at the start of a line, and searching
  // backwards finds the last such line. The first line has no newline before it and needs its own
  // test.
  size_t at = text.rfind("\n" + head);
  // A match at the very start of the text wins over later ones. Otherwise the index moves past the
  // newline: in "a 1\nb 2\nb 3" with head "b" the search gives 7, so the line starts at 8 and the
  // result is "b 3".
  at = text.compare(0, head.size(), head) == 0 ? 0 : at == std::string::npos ? at : at + 1;
  if (at == std::string::npos) return "";
  // On a last line without a newline, find gives npos and the count becomes huge, but substr stops
  // at the end of the text, so the whole rest is returned.
  return text.substr(at, text.find('\n', at) - at);
}

// `pattern` with 'H' for an upper-case and 'h' for a lower-case hexadecimal digit, '9' for a
// decimal digit; every other character stands for itself.
bool Matches(const std::string& text, const std::string& pattern) {
  // Equal lengths come first because the loop indexes both strings with the same i. It also means
  // that extra text at the end of a line is a mismatch.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    switch (pattern[i]) {
      case 'H':
        if (!digit && !(c >= 'A' && c <= 'F')) return false;
        break;
      case 'h':
        if (!digit && !(c >= 'a' && c <= 'f')) return false;
        break;
      case '9':
        if (!digit) return false;
        break;
      default:
        if (c != pattern[i]) return false;
    }
  }
  return true;
}

// " XX xN" items, at least one when `some`.
bool CountItems(const std::string& text, bool some) {
  size_t at = 0, items = 0;
  while (at < text.size()) {
    // An item needs at least six characters, five for " HH x" and one for the count. The length
    // test comes first, so a cut-off item fails instead of being compared in part.
    if (text.size() < at + 6 || !Matches(text.substr(at, 5), " HH x")) return false;
    at += 5;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A count must have a digit and must not start with 0, so " 1A x12" is accepted while " 1A x"
    // and " 1A x0" are not. A code that was never used therefore has to be absent rather than
    // listed with zero.
    if (at == digits || text[digits] == '0') return false;
    ++items;
  }
  return !some || items > 0;
}

// After a run that was started, either code or signal is filled in, depending on how the program
// ended. If it could not be started at all, both keep their defaults, so code -1 with signal 0
// points to a failed start.
struct Result {
  int code = -1;   // exit code; -1 when the program did not exit normally
  int signal = 0;  // the signal that ended it, 0 when none
  std::string out;
  std::string err;
};

// A private folder for one test's files, removed with it.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "game-program-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
    // null character, which a vector with one added provides.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = mkdtemp(name.data()) != nullptr ? name.data() : "";
  }
  ~Folder() {
    // The error_code overloads keep both calls from throwing, which matters in a destructor. Full
    // owner rights are set first so that the folder's own mode cannot block the removal.
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, error);
    fs::remove_all(path_, error);
  }
  // Division binds tighter than addition, so "40:" + dir / "s_" joins the path first and puts
  // "40:" in front afterwards. The result is a plain string, so deeper paths are written as one
  // name, such as "missing/hash.log".
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the program with args; `env` entries (NAME=VALUE) are added to the environment.
// `during` (when given) is called with the process id while the program runs.
Result RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const std::function<void(pid_t)>& during = nullptr) {
  Folder io;
  // Output goes to files rather than pipes, so the program can print any amount without blocking
  // on a full pipe while this process sits in waitpid. The folder lies in the test's own temporary
  // directory, even when env gives the child another TMPDIR.
  const std::string out = io / "out", err = io / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The added entries come before the inherited ones, so a getenv that takes the first match sees
  // the test's value, for example for TMPDIR, even when the name is already set.
  std::vector<std::string> envText(env);
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  // Pointers are taken only once envText is complete, since a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The stop signals take their default action in the program whatever the test inherited.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec. A test started under nohup, for instance, would
  // otherwise hand on an ignored SIGHUP.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The signal set has no effect without this flag.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  Result r;
  pid_t pid = 0;
  if (posix_spawn(&pid, kProgram.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0) {
    // The callback runs before waitpid, so the child has not been reaped and its process id cannot
    // have passed to another process. A callback that sends a signal to pid therefore reaches this
    // child, even if it has already ended.
    if (during) during(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Both files must be read before the function returns, because io removes its folder at that
  // point.
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

// The options in more follow the fixed ones, so a test can end its list with any option and
// argument. A frame count of 0 sets no limit, and such a run has to be ended from outside.
std::vector<std::string> Headless(const std::string& disc, int frames,
                                  std::vector<std::string> more = {}) {
  std::vector<std::string> args{"--disc", disc, "--headless", "--frames", std::to_string(frames)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// ---------------------------------------------------------------------------------------------
// Exit codes and messages of the command line.

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* err;  // a text standard error holds ("" for nothing to look for)
  const char* out;  // likewise for standard output
};

TEST(GameProgramCommandLine, ExitCodesAndMessages) {
  const std::string usage = "Usage: " + kProgram + " --disc GAME.cue [options]\n";
  const std::string boot = Disc("boot.iso");
  // Code 2 goes with arguments that are refused and code 0 with those that are accepted or passed
  // over with a note. Several cases differ only in order: an unknown option fails when it stands
  // before --list-features and goes unread when it stands after it.
  const std::vector<CommandCase> cases = {
      {"no arguments", {}, 2, "--disc GAME.cue [options]", ""},
      {"unknown option", {"--frobnicate"}, 2, "  --stats                print", ""},
      {"unknown option before --list-features",
       {"--frobnicate", "--list-features"},
       2,
       "Usage: ",
       ""},
      {"--disc without its argument", {"--disc"}, 2, "Usage: ", ""},
      {"option argument missing at the end", {"--disc", boot, "--frames"}, 2, "Usage: ", ""},
      {"no --disc", {"--headless", "--frames", "1"}, 2, "Usage: ", ""},
      // Numbers are read whole: a headless run must not take these for "no limit".
      {"--frames abc", {"--disc", boot, "--headless", "--frames", "abc"}, 2, "Usage: ", ""},
      {"--frames -1", {"--disc", boot, "--headless", "--frames", "-1"}, 2, "Usage: ", ""},
      {"--frames empty", {"--disc", boot, "--headless", "--frames", ""}, 2, "Usage: ", ""},
      {"--shot-every abc", Headless(boot, 1, {"--shot-every", "abc"}), 2, "Usage: ", ""},
      {"--list-features without a disc", {"--list-features"}, 0, "", "run_ahead\tGame\t0\t"},
      {"arguments after --list-features are not read",
       {"--list-features", "--frobnicate"},
       0,
       "",
       "window_size\tDisplay\t0\tWindow size\t"},
      {"--bios is noted and ignored", Headless(boot, 1, {"--bios", "none.bin"}), 0,
       "(--bios is not used: this build has its own start-up code)\n", ""},
      {"--cpu is accepted", Headless(boot, 1, {"--cpu", "pure"}), 0, "", ""},
      {"a feature name the game does not have is named",
       Headless(boot, 1, {"--features", "-bogus"}), 0,
       "quorvalin: no feature is named 'bogus' (--list-features lists them)\n", ""},
      {"shapes and sizes that are not read change nothing",
       Headless(boot, 1, {"--aspect", "16:0", "--output", "0x448", "--internal-scale", "2"}), 0, "",
       ""},
  };
  // The checks are EXPECT rather than ASSERT, so one failing case does not hide the ones after it,
  // and each failure carries the case's name.
  for (const CommandCase& c : cases) {
    const Result r = RunProgram(c.args);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    // Searching for an empty text succeeds at position 0, which is how "" in the table stands for
    // no demand.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.name << "\n" << r.out;
    if (c.code == 2) {
      // The usage line must be the very first thing on standard error, so a refused command line
      // may not print anything ahead of it.
      EXPECT_EQ(r.err.substr(0, usage.size()), usage) << c.name;
    }
  }
}

TEST(GameProgramCommandLine, VideoOtherThanGpuDrawsInSoftwareWithoutAMessage) {
  const Result r = RunProgram(Headless(Disc("boot.iso"), 1, {"--video", "vulkan"}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err.find("No GPU renderer"), std::string::npos) << r.err;
}

TEST(GameProgramCommandLine, ListFeaturesLeavesOutTheLauncherSwitches) {
  const Result r = RunProgram({"--list-features"});
  ASSERT_EQ(r.code, 0);
  // The tab ties the search to the feature's name field, so the word may still occur inside a
  // description.
  EXPECT_EQ(r.out.find("widescreen\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("run_ahead\tGame\t0\tRun-ahead\tShows the game a frame or two further on"),
            std::string::npos);
  EXPECT_NE(r.out.find("\tOff|1 frame|2 frames\n"), std::string::npos);
  EXPECT_NE(r.out.find("\t3x|2x|4x|5x|6x\n"), std::string::npos);
  int lines = 0;
  // Only newlines are counted, so a last line without one would make the total fall short of five.
  for (char ch : r.out) lines += ch == '\n';
  EXPECT_EQ(lines, 5) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(GameProgramCommandLine, DumpDecodeWritesTheTableOrFailsWithOne) {
  Folder dir;
  // The unknown option behind the file name does not fail the run, which shows that arguments
  // after --dump-decode and its file are not read.
  const Result ok = RunProgram({"--dump-decode", dir / "decode.bin", "--frobnicate"});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(fs::file_size(dir / "decode.bin"), 327680u);

  // The folder "missing" does not exist and is not made for this option, which makes the write
  // fail. Screenshots and the backup image behave differently and create their folders.
  const std::string bad = dir / "missing/decode.bin";
  const Result failed = RunProgram({"--dump-decode", bad});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.err, "Cannot write the decode table '" + bad + "'\n");
}

// ---------------------------------------------------------------------------------------------
// Discs that cannot be played.

TEST(GameProgramDisc, ImagesThatCannotBeReadEndStartUpWithOne) {
  Folder dir;
  {
    // The inner block closes these files before the program reads them, so their whole content is
    // on disk. The junk image is 40 full sectors of 2048 bytes, which takes it past the size check
    // and makes it fail on its first bytes. The cue sheet itself is valid and names a track file
    // that is not there.
    std::ofstream junk(dir / "junk.iso", std::ios::binary);
    for (int i = 0; i < 40 * 2048; ++i) junk.put(static_cast<char>(i * 7));
    std::ofstream cue(dir / "lost.cue");
    cue << "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    std::ofstream empty(dir / "empty.iso");
  }
  // Each message names the check that failed and the system's reason.
  const std::pair<std::string, std::string> cases[] = {
      {dir / "nothing.iso",
       "'" + (dir / "nothing.iso") + "' cannot be opened: No such file or directory"},
      {dir / "junk.iso",
       "'" + (dir / "junk.iso") +
           "' is not a Saturn disc (its system area does not begin \"SEGA SEGASATURN\")"},
      {dir / "lost.cue", "'" + (dir / "lost.cue") + "' line 1: '" + (dir / "lost.bin") +
                             "' cannot be opened: No such file or directory"},
      {dir / "empty.iso",
       "'" + (dir / "empty.iso") + "' holds no whole sector (0 bytes, 2048 a sector)"},
      {dir.path(), "'" + dir.path() + "' is a folder, not a regular file"},
  };
  for (const auto& [disc, why] : cases) {
    const Result r = RunProgram(Headless(disc, 5, {"--hash-log", dir / "hash.log"}));
    EXPECT_EQ(r.code, 1) << disc;
    // The whole of standard error is compared, so a refused disc must produce this single line and
    // nothing else.
    EXPECT_EQ(r.err, "Cannot read '" + disc + "' as a Saturn disc image: " + why + "\n") << disc;
    // The disc has to be read before the log is opened, so a failed start leaves no empty log
    // behind.
    EXPECT_FALSE(fs::exists(dir / "hash.log")) << disc;
  }
}

// ---------------------------------------------------------------------------------------------
// The hash log.

// Checks the log's form and gives its lines.
std::vector<std::string> HashLines(const std::string& path, int frames) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // This function returns a value, so it cannot use ASSERT macros, which need a void function. It
  // records failures and still hands its lines to the caller.
  EXPECT_EQ(static_cast<int>(lines.size()), frames) << path;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    // Lines are counted from 1, and each is a number, one space and sixteen lower-case hexadecimal
    // digits.
    if (!Matches(lines[i], number + " hhhhhhhhhhhhhhhh")) {
      ADD_FAILURE() << "not hash-log line " << number << ": " << lines[i];
      // One bad line is enough. Without the break, a log in the wrong form would report a failure
      // for each frame.
      break;
    }
  }
  return lines;
}

TEST(GameProgramHashLog, EveryDiscFormGivesTheSameLogTwice) {
  Folder dir;
  const int kFrames = 90;
  std::vector<std::string> first;
  for (const char* name : {"boot.iso", "boot-2048.cue", "boot-2352.cue"}) {
    for (int run = 0; run < 2; ++run) {
      const std::string log = dir / (std::string(name) + std::to_string(run) + ".log");
      const Result r = RunProgram(Headless(Disc(name), kFrames, {"--hash-log", log}));
      ASSERT_EQ(r.code, 0) << name << "\n" << r.err;
      const std::vector<std::string> lines = HashLines(log, kFrames);
      // The first run of the first disc form becomes the reference. The later runs are compared
      // with it, which checks repeatability and the equality of the three disc forms at once.
      if (first.empty()) first = lines;
      EXPECT_EQ(lines, first) << name << " run " << run;
    }
  }
  // The boot program runs: the state does not stand still.
  ASSERT_EQ(first.size(), static_cast<size_t>(kFrames));
  // The text from the space onwards leaves out the line number, which differs between the first
  // and last line in any case and would make the check pass without proof.
  EXPECT_NE(first.front().substr(first.front().find(' ')),
            first.back().substr(first.back().find(' ')));
}

// The translated code leaves the machine exactly as the interpreter does: the boot disc's run
// hashes the same with the generated blocks and with QUORVALIN_NO_BLOCKS, and most block runs
// are translated.
TEST(GameProgramHashLog, TranslatedAndInterpretedRunsHashTheSame) {
  Folder dir;
  const int kFrames = 120;
  const Result translated =
      RunProgram(Headless(Disc("boot.iso"), kFrames, {"--hash-log", dir / "a.log", "--stats"}));
  // Both runs use the same disc, frame count and options, and only the environment variable
  // differs, so a difference in the logs comes from how the code was executed.
  const Result interpreted =
      RunProgram(Headless(Disc("boot.iso"), kFrames, {"--hash-log", dir / "b.log", "--stats"}),
                 {"QUORVALIN_NO_BLOCKS=1"});
  ASSERT_EQ(translated.code, 0) << translated.err;
  ASSERT_EQ(interpreted.code, 0) << interpreted.err;
  EXPECT_EQ(HashLines(dir / "a.log", kFrames), HashLines(dir / "b.log", kFrames));
  const std::string runs = LineStarting(translated.err, "quorvalin: block runs: razoriiled ");
  ASSERT_FALSE(runs.empty()) << translated.err;
  // The share is the number just after the opening bracket. If the line has no bracket, find gives
  // npos, adding 1 wraps to 0, and strtod meets a letter and gives 0, which fails the check below.
  const double share = std::strtod(runs.c_str() + runs.find('(') + 1, nullptr);
  EXPECT_GT(share, 90.0) << runs;
  // The space after the 0 makes it the whole number. This proves that the variable really switched
  // the blocks off, without which the equal hashes would say nothing.
  EXPECT_NE(LineStarting(interpreted.err, "quorvalin: block runs: razoriiled 0 "), "")
      << interpreted.err;
}

TEST(GameProgramHashLog, ADiscWithAudioTracksGivesTheSameLogTwice) {
  Folder dir;
  std::vector<std::string> logs;
  for (int run = 0; run < 2; ++run) {
    const std::string log = dir / ("audio" + std::to_string(run) + ".log");
    const Result r = RunProgram(Headless(Disc("files-audio.cue"), 30, {"--hash-log", log}));
    ASSERT_EQ(r.code, 0) << r.err;
    // Called for its checks alone. The comparison below works on the raw text, so line ends count
    // too.
    HashLines(log, 30);
    logs.push_back(ReadText(log));
  }
  EXPECT_EQ(logs[0], logs[1]);
}

TEST(GameProgramHashLog, PictureShapeOptionsDoNotChangeTheSoftwareRun) {
  Folder dir;
  // The first entry adds no options and supplies the reference log. The others change the shape,
  // size or scale of the picture, and the software run must still hash byte for byte the same.
  const std::vector<std::vector<std::string>> variants = {
      {}, {"--widescreen", "--aspect", "21:9"}, {"--output", "800x600"},
      {"--video", "software", "--internal-scale", "3"}};
  std::string first;
  for (size_t i = 0; i < variants.size(); ++i) {
    const std::string log = dir / (std::to_string(i) + ".log");
    std::vector<std::string> more = variants[i];
    more.insert(more.end(), {"--hash-log", log});
    ASSERT_EQ(RunProgram(Headless(Disc("boot.iso"), 20, more)).code, 0);
    if (i == 0) first = ReadText(log);
    EXPECT_EQ(ReadText(log), first) << i;
  }
}

TEST(GameProgramHashLog, TheHashCoversThePictureUnlessToldNot) {
  Folder dir;
  ASSERT_EQ(RunProgram(Headless(Disc("boot.iso"), 10, {"--hash-log", dir / "a.log"})).code, 0);
  ASSERT_EQ(RunProgram(Headless(Disc("boot.iso"), 10, {"--hash-log", dir / "b.log"}),
                       {"QUORVALIN_HASH_NO_PICTURE=1"})
                .code,
            0);
  // Both runs are otherwise identical, so the difference shows that the picture is part of the
  // hash by default.
  EXPECT_NE(ReadText(dir / "a.log"), ReadText(dir / "b.log"));
}

TEST(GameProgramHashLog, AnUnwritableLogIsNamedAndFailsTheRun) {
  Folder dir;
  const std::string log = dir / "missing/hash.log";
  // The RAM dump is asked for as evidence: it is written at exit, so its presence shows that the
  // run continued after the log could not be opened.
  const Result r =
      RunProgram(Headless(Disc("boot.iso"), 5, {"--hash-log", log, "--dump-ram", dir / "r_"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Cannot write the hash log '" + log + "': '" + log +
                       "' cannot be opened: No such file or directory\n"),
            std::string::npos)
      << r.err;
  // The run itself went to its end.
  EXPECT_TRUE(fs::exists(dir / "r_high.bin"));
}

TEST(GameProgramHashLog, AFullDiskIsReportedAtTheEnd) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // On Linux /dev/full opens normally and fails each write as if the disk had no space left, so
  // the error can only come up while writing or flushing.
  const Result r = RunProgram(Headless(Disc("boot.iso"), 200, {"--hash-log", "/dev/full"}));
  EXPECT_EQ(r.code, 1);
  // The message ends right after the name, unlike the one for a log that cannot be opened, which
  // adds the path and the system's reason.
  EXPECT_NE(r.err.find("Cannot write the hash log '/dev/full'\n"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------------------------
// Screenshots.

uint32_t Be32(const std::string& b, size_t at) {
  // The cast to uint8_t comes first because char may be signed: 0x89 would otherwise widen to
  // 0xFFFFFF89 and spoil the higher bytes. The caller makes sure that four bytes are there from at
  // on.
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}

// Decodes the PNG far enough to check it: 8-bit RGB of width x height, image data that
// inflates to one filter byte 0 and width x 3 bytes per row.
void ExpectPicture(const std::string& path, uint32_t width, uint32_t height) {
  const std::string png = ReadText(path);
  // 33 bytes are the 8-byte signature and the complete IHDR chunk of 25, so the fixed offsets read
  // below exist. A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_GT(png.size(), 33u) << path;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(Be32(png, 16), width);
  EXPECT_EQ(Be32(png, 20), height);
  // Bytes 24 and 25 follow the two sizes in IHDR and hold the bit depth and the colour type, where
  // 2 means RGB without a palette or alpha.
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 2);
  std::string idat;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = Be32(png, at);
    // A PNG may split its image data over several IDAT chunks that form one zlib stream, so the
    // parts are joined before inflating.
    if (png.substr(at + 4, 4) == "IDAT") idat += png.substr(at + 8, len);
    // Apart from its data a chunk takes 12 bytes: length, type and checksum, four each.
    at += 12 + len;
  }
  // Each row is one filter byte and three bytes a pixel. For 320 x 224 that is 961 x 224 = 215264
  // bytes.
  std::vector<uint8_t> raw(size_t{height} * (1 + 3 * width));
  uLongf size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
            Z_OK);
  // uncompress itself fails when the data does not fit the buffer, and it sets size to what it
  // wrote, so this catches a picture that is too short.
  EXPECT_EQ(size, raw.size());
  for (uint32_t y = 0; y < height; ++y) EXPECT_EQ(raw[y * (1 + 3 * width)], 0) << y;
}

TEST(GameProgramScreenshots, ShotEveryWritesNumberedPictures) {
  Folder dir;
  const Result r =
      RunProgram(Headless(Disc("boot.iso"), 100, {"--shot-every", "40:" + dir / "s_"}));
  ASSERT_EQ(r.code, 0) << r.err;
  // With 100 frames and a shot every 40, pictures are due at 40 and 80, as 120 lies past the end.
  // The frame number is padded to six digits.
  ExpectPicture(dir / "s_000040.png", 320, 224);
  ExpectPicture(dir / "s_000080.png", 320, 224);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // The exact count shows that no partial or extra file is left beside the two pictures.
  EXPECT_EQ(names.size(), 2u);
}

TEST(GameProgramScreenshots, APrefixEndingInASlashNamesAFolder) {
  Folder dir;
  fs::create_directory(dir / "run");
  // The slash ends the prefix, so the file name is the bare frame number inside the folder.
  ASSERT_EQ(RunProgram(Headless(Disc("boot.iso"), 30, {"--shot-every", "30:" + dir / "run/"})).code,
            0);
  ExpectPicture(dir / "run/000030.png", 320, 224);
}

TEST(GameProgramScreenshots, AMissingFolderIsMadeAndAFileInTheWayIsNamed) {
  Folder dir;
  ASSERT_EQ(
      RunProgram(Headless(Disc("boot.iso"), 10, {"--shot-every", "10:" + dir / "new/deep/s_"}))
          .code,
      0);
  ExpectPicture(dir / "new/deep/s_000010.png", 320, 224);

  { std::ofstream(dir / "file") << "in the way"; }
  // The folder part of this prefix is a regular file, so neither the folder nor the pictures in it
  // can be made.
  const std::string prefix = dir / "file/s_";
  const Result r = RunProgram(Headless(Disc("boot.iso"), 20, {"--shot-every", "10:" + prefix}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Cannot make the screenshot folder '" + dir / "file" + "': "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Cannot write the screenshot '" + prefix + "000010.png': "),
            std::string::npos)
      << r.err;
  // The second shot is tried and reported although the first one failed, and the summary counts
  // both. The texts above stop at the colon, as the system's reason is not fixed here.
  EXPECT_NE(r.err.find("Cannot write the screenshot '" + prefix + "000020.png': "),
            std::string::npos);
  EXPECT_NE(r.err.find("2 screenshots could not be written\n"), std::string::npos);
}

TEST(GameProgramScreenshots, ALongPrefixIsNeverCutShort) {
  Folder dir;
  // A prefix far longer than any fixed buffer: each shot gets its own whole name.
  std::string folder = dir.path();
  // Eight nested names of 200 characters, from 'a' to 'h', add 8 x 201 = 1608 characters. Each
  // name stays below the usual limit of 255 for one name, so the file system accepts the path.
  for (int i = 0; i < 8; ++i) folder += "/" + std::string(200, static_cast<char>('a' + i));
  const Result r =
      RunProgram(Headless(Disc("boot.iso"), 20, {"--shot-every", "10:" + folder + "/s_"}));
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectPicture(folder + "/s_000010.png", 320, 224);
  ExpectPicture(folder + "/s_000020.png", 320, 224);
  size_t files = 0;
  // The walk goes through all the nested folders but counts regular files only, so a shot written
  // under a shortened name anywhere in the tree would raise the total.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

// ---------------------------------------------------------------------------------------------
// Files and reports at exit.

TEST(GameProgramExit, DumpRamWritesBothWorkRamsAndTheRegisters) {
  Folder dir;
  const Result r = RunProgram(Headless(Disc("boot.iso"), 120, {"--dump-ram", dir / "ram_"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir / "ram_high.bin"), 1048576u);
  EXPECT_EQ(fs::file_size(dir / "ram_low.bin"), 1048576u);
  // One pattern serves both processors: PC, PR and sixteen general registers, each as eight
  // upper-case hexadecimal digits. The slave line has a second space after its name, which lines
  // its columns up with the master's.
  std::string registers = " PC=HHHHHHHH PR=HHHHHHHH R:";
  for (int i = 0; i < 16; ++i) registers += " HHHHHHHH";
  EXPECT_TRUE(Matches(LineStarting(r.err, "master "), "master" + registers)) << r.err;
  EXPECT_TRUE(Matches(LineStarting(r.err, "slave "), "slave " + registers)) << r.err;
  EXPECT_LT(r.err.find("master PC="), r.err.find("slave  PC="));
  // The boot program was loaded into high work RAM at its load address (0x06004000).
  const std::string high = ReadText(dir / "ram_high.bin");
  const std::string program = ReadText(quorvalin::test::FixturePath("sh2/boot_disc.bin"));
  ASSERT_FALSE(program.empty());
  // High work RAM starts at 0x06000000, so the load address lies 0x4000 bytes into the dump. Only
  // the first 16 bytes are compared.
  EXPECT_EQ(high.substr(0x4000, 16), program.substr(0, 16));
}

TEST(GameProgramExit, AnUnwritableRamDumpIsNamedButKeepsTheExitCode) {
  Folder dir;
  const std::string prefix = dir / "missing/ram_";
  const Result r = RunProgram(Headless(Disc("boot.iso"), 5, {"--dump-ram", prefix}));
  // A failed RAM dump is reported and leaves the exit code at 0, whereas a failed hash log or
  // screenshot turns it into 1.
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("Cannot write the RAM dump '" + prefix + "high.bin'\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Cannot write the RAM dump '" + prefix + "low.bin'\n"), std::string::npos);
  EXPECT_NE(r.err.find("master PC="), std::string::npos);
}

TEST(GameProgramExit, StatsPrintTheCommandCountsAndTheRuntimeFigures) {
  const Result r = RunProgram(Headless(Disc("boot.iso"), 30, {"--stats"}));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string head = "hardware: SMPC commands:", middle = "; CD drive commands:";
  const std::string hardware = LineStarting(r.err, head);
  const size_t cd = hardware.find(middle);
  // Both substr calls below are cut at cd, so the test has to stop here when the middle text is
  // missing.
  ASSERT_NE(cd, std::string::npos) << r.err;
  // The list of SMPC commands may be empty, but whatever it holds must have the right form.
  EXPECT_TRUE(CountItems(hardware.substr(head.size(), cd - head.size()), false)) << hardware;
  // The boot program reads the disc through the CD block.
  EXPECT_TRUE(CountItems(hardware.substr(cd + middle.size()), true)) << hardware;
  EXPECT_NE(r.err.find("quorvalin: block runs:"), std::string::npos);
  // A run without --stats serves as the counterpart and must print neither report.
  const Result quiet = RunProgram(Headless(Disc("boot.iso"), 5));
  EXPECT_EQ(quiet.err.find("hardware:"), std::string::npos);
  EXPECT_EQ(quiet.err.find("quorvalin: block runs:"), std::string::npos);
}

TEST(GameProgramExit, RecordBlocksWritesTheBlockDatabase) {
  Folder dir;
  const Result r =
      RunProgram(Headless(Disc("boot.iso"), 30, {"--record-blocks", dir / "blocks.txt"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_GT(fs::file_size(dir / "blocks.txt"), 0u);

  const std::string bad = dir / "missing/blocks.txt";
  const Result failed = RunProgram(Headless(Disc("boot.iso"), 5, {"--record-blocks", bad}));
  // A block database that cannot be written does not fail the run. It is enough that the message
  // names the file.
  EXPECT_EQ(failed.code, 0);
  EXPECT_NE(failed.err.find(bad), std::string::npos) << failed.err;
}

// ---------------------------------------------------------------------------------------------
// The backup-memory image.

TEST(GameProgramBackup, ANamedImageIsMadeWithItsFoldersAndKept) {
  Folder dir;
  const std::string backup = dir / "saves/deep/backup.bin";
  // Neither "saves" nor "deep" exists beforehand, so the program has to make both. The image is
  // measured after the program has ended, which shows that a named image is kept.
  ASSERT_EQ(RunProgram(Headless(Disc("boot.iso"), 5, {"--backup", backup})).code, 0);
  EXPECT_EQ(fs::file_size(backup), 32768u);
}

TEST(GameProgramBackup, TheTemporaryImageLeavesNothingBehind) {
  Folder tmp;
  // Links planted at names a careless program might use must be left alone.
  Folder victim;
  const std::string target = victim / "precious.txt";
  { std::ofstream(target) << "keep"; }
  for (int i = 0; i < 4; ++i)
    fs::create_symlink(target, tmp / ("quorvalin-backup-" + std::to_string(i) + ".bin"));
  // TMPDIR points the program to the folder with the planted links. No --backup is given, so it
  // has to use a temporary image of its own.
  const Result r = RunProgram(Headless(Disc("boot.iso"), 5), {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> left;
  // symlink_status looks at the entry itself and does not follow it, so the planted links are left
  // out and anything else counts as left behind.
  for (const auto& e : fs::directory_iterator(tmp.path()))
    if (!fs::is_symlink(e.symlink_status())) left.push_back(e.path());
  // The streamed text is evaluated only when the check fails, and then left has an element for
  // front to return.
  EXPECT_TRUE(left.empty()) << left.front();
  // Writing through one of the links would have changed this file, which lies outside the
  // temporary folder.
  EXPECT_EQ(ReadText(target), "keep");
}

// ---------------------------------------------------------------------------------------------
// Other people's files and special files given as the program's own.

TEST(GameProgramFiles, OutputsThatAreNotTheProgramsAreLeftAlone) {
  Folder dir;
  const std::string text = "somebody's notes\nline two\n";
  { std::ofstream(dir / "notes.txt") << text; }
  // chmod sets the mode regardless of the umask, so the later check can compare with exactly 0640.
  ASSERT_EQ(chmod((dir / "notes.txt").c_str(), 0640), 0);
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");
  // Opening a FIFO for writing normally waits for a reader. None comes here, so a program that
  // opened it that way would hang the test.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // nobody reads or writes it
  // The cases pair an option with a target that must be refused. Refused backup, block database
  // and RAM dump files leave the exit code at 0, while a refused hash log or screenshot gives 1.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int code;
    std::string message;
  } const cases[] = {
      {"--backup over a text file",
       {"--backup", dir / "notes.txt"},
       0,
       "backup: '" + dir / "notes.txt" + "' is not a file of this program"},
      {"--backup through a link",
       {"--backup", dir / "link.txt"},
       0,
       "backup: '" + dir / "link.txt" + "' is not a file of this program"},
      {"--backup a FIFO",
       {"--backup", dir / "fifo"},
       0,
       "backup: '" + dir / "fifo" + "' is a FIFO, not a regular file"},
      {"--backup /dev/zero",
       {"--backup", "/dev/zero"},
       0,
       "backup: '/dev/zero' is a character device, not a regular file"},
      {"--record-blocks over a text file",
       {"--record-blocks", dir / "link.txt"},
       0,
       "quorvalin: block database '" + dir / "link.txt" + "' is not a file of this program"},
      {"--record-blocks a FIFO",
       {"--record-blocks", dir / "fifo"},
       0,
       "quorvalin: block database '" + dir / "fifo" + "' is a FIFO, not a regular file"},
      {"--hash-log over a text file",
       {"--hash-log", dir / "link.txt"},
       1,
       "Cannot write the hash log '" + dir / "link.txt" + "': '" + dir / "link.txt" +
           "' is not a file of this program"},
      {"--hash-log a FIFO nobody reads",
       {"--hash-log", dir / "fifo"},
       1,
       "Cannot write the hash log '" + dir / "fifo" + "': '" + dir / "fifo" +
           "' is a FIFO nobody reads"},
      {"a RAM dump over a text file",
       {"--dump-ram", dir / "notes"},
       0,
       "Cannot write the RAM dump '" + dir / "noteshigh.bin" + "': '" + dir / "noteshigh.bin" +
           "' is not a file of this program"},
      {"a screenshot over a text file",
       {"--shot-every", "5:" + dir / "notes"},
       1,
       "Cannot write the screenshot '" + dir / "notes000005.png" + "': '" +
           dir / "notes000005.png" + "' is not a file of this program"},
  };
  { std::ofstream(dir / "notes000005.png") << text; }
  { std::ofstream(dir / "noteshigh.bin") << text; }
  // The two extra files carry the names that the prefix "notes" leads to: "high.bin" for the RAM
  // dump and "000005.png" for the shot at frame 5. The cases share one folder and each checks all
  // the files again, so damage shows up under the case that caused it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunProgram(Headless(Disc("boot.iso"), 5, c.options));
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(dir / "notes.txt"), text);
    EXPECT_EQ(ReadText(dir / "notes000005.png"), text);
    EXPECT_EQ(ReadText(dir / "noteshigh.bin"), text);
    // The content check alone reads through the link, so this makes sure that the link was not
    // replaced by a new file.
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    struct stat st {};
    ASSERT_EQ(stat((dir / "notes.txt").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. A file replaced by a copy with
    // the same text could still give itself away by its mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  // The saves of such a run stay in memory, and the message says so.
  const Result r = RunProgram(Headless(Disc("boot.iso"), 5, {"--backup", dir / "notes.txt"}));
  EXPECT_NE(r.err.find("saves stay in memory for this run"), std::string::npos) << r.err;
}

TEST(GameProgramFiles, InputsThatAreNotRegularFilesAreNamedWithoutWaiting) {
  Folder dir;
  // Opening a FIFO for reading normally waits for a writer, so the program has to look at the file
  // type first. The second FIFO tests the same for a track that is reached through a cue sheet.
  ASSERT_EQ(mkfifo((dir / "disc.iso").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "track.bin").c_str(), 0600), 0);
  { std::ofstream(dir / "game.cue") << "FILE track.bin BINARY\n  TRACK 01 MODE1/2352\n"; }
  struct Case {
    std::string disc, message;
  } const cases[] = {
      {dir / "disc.iso", "'" + dir / "disc.iso" + "' is a FIFO, not a regular file"},
      {dir / "game.cue", "'" + dir / "game.cue" + "' line 1: '" + dir / "track.bin" +
                             "' is a FIFO, not a regular file"},
      {"/dev/zero", "'/dev/zero' is a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    const Result r = RunProgram(Headless(c.disc, 5));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Cannot read '" + c.disc + "' as a Saturn disc image: " + c.message + "\n");
  }
  // The disc is readable here, so the failure comes from the later step that looks up the start-up
  // program. The message names the variable that asked for it.
  const Result boot = RunProgram(Headless(Disc("boot.iso"), 5), {"QUORVALIN_BOOT_FILE=NOPE.BIN"});
  EXPECT_EQ(boot.code, 1);
  EXPECT_NE(boot.err.find("Cannot read the start-up program 'NOPE.BIN' (QUORVALIN_BOOT_FILE) from "
                          "the disc image '" +
                          Disc("boot.iso") + "': the disc has no file of that name\n"),
            std::string::npos)
      << boot.err;
}

TEST(GameProgramFiles, AnAudioDumpIntoAFifoNobodyReadsDoesNotStallTheRun) {
  Folder dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const Result r =
      RunProgram(Headless(Disc("boot.iso"), 5), {"QUORVALIN_AUDIO_DUMP=" + dir / "fifo"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(
      r.err.find("Cannot write the audio dump: '" + dir / "fifo" + "' is a FIFO nobody reads"),
      std::string::npos)
      << r.err;
}

TEST(GameProgramFiles, AMistypedFeatureInTheSettingsFileIsNamed) {
  Folder dir;
  { std::ofstream(dir / "settings.ini") << "[features]\npreset=custom\nrun_ahed=1\n"; }
  const Result r = RunProgram(Headless(Disc("boot.iso"), 1, {"--settings", dir / "settings.ini"}));
  EXPECT_EQ(r.code, 0);
  // The wrong name stands on the third line, after the section heading and the preset, and the
  // line number in the message counts all lines from 1. The run goes on with exit code 0.
  EXPECT_NE(r.err.find("quorvalin: " + dir / "settings.ini" +
                       " line 3: no feature is named 'run_ahed'\n"),
            std::string::npos)
      << r.err;
}

// Lines in a file so far.
size_t LinesIn(const std::string& path) {
  // A log that does not exist yet reads as empty and counts 0 lines, so the file can be polled
  // from the moment the program starts.
  const std::string text = ReadText(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(GameProgramSignals, AStopSignalEndsTheRunLikeItsNormalEnd) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    // The two folders are kept apart because tmp must be empty at the end, while the log and the
    // RAM dump stay in dir.
    Folder tmp;
    Folder dir;
    const std::string log = dir / "hash.log";
    // No frame limit: only the signal ends the run. It comes once the run has started.
    const Result r =
        RunProgram(Headless(Disc("boot.iso"), 0, {"--hash-log", log, "--dump-ram", dir / "r_"}),
                   {"TMPDIR=" + tmp.path()}, [&](pid_t pid) {
                     // Three complete lines show that the run is under way. The wait lasts at
                     // least 20 seconds (20000 x 1 ms) before it gives up, and the signal is then
                     // sent anyway, so a slow start cannot leave the run without an end.
                     for (int i = 0; i < 20000 && LinesIn(log) < 3; ++i) usleep(1000);
                     kill(pid, signal);
                   });
    // The program has to finish its work and then die of the signal itself. Ending with an
    // ordinary exit code after the clean-up would leave signal at 0 and fail here.
    EXPECT_EQ(r.signal, signal) << r.err;
    EXPECT_EQ(r.code, -1);
    // What a normal end does: the RAM dump written, the log whole, the private folder gone.
    EXPECT_TRUE(fs::exists(dir / "r_high.bin")) << r.err;
    const std::string text = ReadText(log);
    ASSERT_FALSE(text.empty());
    // A final newline shows that the last entry was written whole and not cut off when the signal
    // arrived.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "the private backup folder is removed";
  }
}

}  // namespace
