// Diagnostic switches of the dispatcher, read once at attach: the trace file with its hash lines,
// the watch PC that ends the program, the logged PC and the call recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

namespace fs = std::filesystem;

// An unopenable file gives an empty vector, and a last line without a newline still counts. The
// tests assert the size before they index, so a missing trace fails cleanly instead of reading
// past the end.
std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class EnvTest : public RuntimeTest {
 protected:
  // Loads the program but attaches no runtime. The switches are read at attach, so each test must
  // set its environment first and attach afterwards.
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_TRUE(LoadProgram("rt_program.bin"));
    LoadRomRoutine(*m);
    dir = TempFolder();
  }
  fs::path dir;
};

// Two blocks that branch to each other for ever: a: bra b; nop; b: bra a; nop.
void PingPong(Machine& m) { PutWords(m, 0x06006000, {0xA000, 0x0009, 0xAFFC, 0x0009}); }

TEST_F(EnvTest, TraceWithoutARangePrintsOnlyTheHashLines) {
  const fs::path trace = dir / "trace.txt";
  // A file at the old fixed temporary name is somebody else's: it stays as it is.
  { std::ofstream(dir / "trace.txt.tmp") << "keep me"; }
  ScopedEnv env("QUORVALIN_TRACE", trace.c_str());
  // The first BRA has displacement 0 and goes to its own address plus 4, 0x06006004. The second
  // has displacement -4, so 0x06006004 + 4 - 8 leads back to 0x06006000. Neither block reaches a
  // SLEEP, so the step count alone ends this run.
  PingPong(*m);
  Start(0x06006000);
  AttachMode(2);
  EXPECT_FALSE(rt().callsAsCalls);
  // Steps count from 0, so the loop goes on until the counter has passed 1,000,000 and the hash
  // line of that step has been produced.
  uint64_t now = 0;
  while (rt().traceSteps <= 1'000'000) now = cpu().Advance(now + 100'000, now);
  EXPECT_FALSE(fs::exists(trace)) << "written under a temporary name until closed";
  Finish();
  const std::vector<std::string> lines = Lines(trace);
  ASSERT_EQ(lines.size(), 2u);
  // A result of 0 from rfind with position 0 means "starts with"; the hash after the prefix is
  // left open here.
  EXPECT_EQ(lines[0].rfind("# 0 ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("# 1000000 ", 0), 0u);
  // The prefix "# 1000000 " has 10 characters and the hash is 16 hex digits with leading zeros.
  EXPECT_EQ(lines[1].size(), 10u + 16u);
  std::ifstream kept(dir / "trace.txt.tmp");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()),
            "keep me");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u) << "the trace and the other file: no temporary file left";
}

// The end of the range is exclusive: from 0 to 3 prints steps 0, 1 and 2. With the hash line of
// step 0 that makes four lines.
TEST_F(EnvTest, TraceRangePrintsStepsAndTheHashCoversThem) {
  const fs::path trace = dir / "trace.txt";
  ScopedEnv env("QUORVALIN_TRACE", trace.c_str());
  ScopedEnv from("QUORVALIN_TRACE_FROM", "0");
  ScopedEnv to("QUORVALIN_TRACE_TO", "3");
  AttachMode(3);
  ASSERT_TRUE(RunToDone());
  Finish();
  const std::vector<std::string> lines = Lines(trace);
  ASSERT_EQ(lines.size(), 4u);
  // The first block: main, at the start of the program, after the BRA into it.
  EXPECT_EQ(lines[0].rfind("0 M blk=06004000 pc=06004008 cyc=3 sr=000 pr=06004004 intr=01 ds=0 ", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("# 0 ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("1 M blk=06004008 ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("2 M blk=", 0), 0u) << lines[3];

  // The hash line after step 0 mixes that step's PC, cycles, SR and R0-R15.
  std::istringstream step(lines[0]);
  // The fields are read in the order they are printed. The ones that are not hashed, such as pr,
  // intr and ds, must still be read to bring the stream to R0.
  std::string n, letter, blk, pc, cyc, sr, pr, intr, ds;
  step >> n >> letter >> blk >> pc >> cyc >> sr >> pr >> intr >> ds;
  uint64_t hash = 0;
  // XOR first, then multiply, wrapping at 64 bits. The result depends on the order of the calls,
  // so PC, cycles, SR and the registers must be mixed in exactly this sequence, starting from 0.
  const auto mix = [&](uint64_t v) { hash = (hash ^ v) * 0x100000001B3ull; };
  mix(std::stoull(pc.substr(3), nullptr, 16));
  // The cycle count is printed in decimal, unlike the other values, so it is parsed without base
  // 16; substr(4) drops "cyc=".
  mix(std::stoull(cyc.substr(4)));
  mix(std::stoull(sr.substr(3), nullptr, 16));
  for (int i = 0; i < 16; ++i) {
    std::string r;
    step >> r;
    ASSERT_EQ(r.size(), 8u);
    mix(std::stoull(r, nullptr, 16));
  }
  char expected[32];
  std::snprintf(expected, sizeof expected, "# 0 %016" PRIx64, hash);
  EXPECT_EQ(lines[1], expected);
}

// Steps keep their numbers from the start of the run, so the first one printed is 1. The end
// counts from the step that matched: 1 + 2 = 3, exclusive, which prints steps 1 and 2.
TEST_F(EnvTest, TraceCanStartAtAPc) {
  const fs::path trace = dir / "trace.txt";
  ScopedEnv env("QUORVALIN_TRACE", trace.c_str());
  ScopedEnv from("QUORVALIN_TRACE_FROM", "0");  // overridden by the start PC
  ScopedEnv start("QUORVALIN_TRACE_START_PC", "6004008");
  ScopedEnv to("QUORVALIN_TRACE_TO", "2");
  AttachMode(3);
  ASSERT_TRUE(RunToDone());
  Finish();
  std::vector<std::string> steps;
  for (const std::string& line : Lines(trace))
    if (line[0] != '#') steps.push_back(line);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].rfind("1 M blk=06004008 ", 0), 0u) << steps[0];
  EXPECT_EQ(steps[1].rfind("2 M blk=", 0), 0u) << steps[1];
}

// The parent folder does not exist, so the open fails at attach. The runtime then carries on as if
// no trace were wanted: the trace stays null and calls are still made as calls, which an active
// trace turns off.
TEST_F(EnvTest, TraceThatCannotBeOpenedIsReported) {
  const fs::path trace = dir / "missing" / "trace.txt";
  ScopedEnv env("QUORVALIN_TRACE", trace.c_str());
  ::testing::internal::CaptureStderr();
  AttachMode(2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quorvalin: cannot write " + trace.string() + "\n");
  EXPECT_EQ(rt().trace, nullptr);
  EXPECT_TRUE(rt().callsAsCalls);
}

TEST_F(EnvTest, LoggedPcPrintsTheRegistersBeforeItsBlockRuns) {
  // The value of the switch itself is not reduced. 0x26004008 has bit 29 set, so no address cut to
  // 27 bits can equal it, and this first run logs nothing.
  ScopedEnv env("QUORVALIN_LOG_PC", "26004008");  // compared on the low 27 bits
  AttachMode(3);
  EXPECT_FALSE(rt().callsAsCalls);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  Finish();

  ScopedEnv low("QUORVALIN_LOG_PC", "6004008");
  // Clears what the first run left, so that the logged line is known in full. It must come before
  // Start, because the expected R15 is 060FFF00 and a later fill would wipe it.
  std::fill(std::begin(cpu().R), std::end(cpu().R), 0u);
  Start(kProgramAddress);
  AttachMode(3);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "PC=06004008 PR=06004004 SR=000 GBR=00000000 R: 00000000 00000000 00000000 00000000 "
            "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
            "00000000 00000000 060FFF00\n");
}

TEST_F(EnvTest, CallsIntoARangeAreRecordedPerCallingBlock) {
  const uint32_t target = Find(*m, {0x3D4C, 0x000B, 0x7E01});  // add_r4
  // The loop whose last pass falls into "bsr add_r4", then the block of "jsr @r0" after it.
  const uint32_t loop = Find(*m, {0x7203, 0x4110, 0x8FFC});
  // The routine is three 16-bit instructions, so the range ends 6 bytes after its start.
  char range[32];
  std::snprintf(range, sizeof range, "%x-%x", target, target + 6);
  ScopedEnv env("QUORVALIN_CALLS", range);
  AttachMode(3);
  EXPECT_FALSE(rt().callsAsCalls);
  ASSERT_TRUE(RunToDone());
  ::testing::internal::CaptureStderr();
  Finish();
  // PR is the call's address plus 4. The BSR at loop + 8 returns to loop + 12, which is also where
  // the next block starts; its JSR at loop + 14 returns to loop + 18. The two callers therefore
  // get a record each.
  char expected[400];
  std::snprintf(expected, sizeof expected,
                "call %08X from block %08X (pr %08X): 1 times, first r4-r7 00000007 00000000 "
                "00000000 00000000\n"
                "call %08X from block %08X (pr %08X): 1 times, first r4-r7 00000009 00000000 "
                "00000000 00000000\n",
                target, loop, loop + 12, target, loop + 12, loop + 18);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
}

// The variable is set only after the attach, so the run reaches its SLEEP although it passes the
// watched address.
TEST_F(EnvTest, SwitchesAreReadOnlyAtAttach) {
  AttachMode(3);
  ScopedEnv env("QUORVALIN_WATCH_PC", "6004008");
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(rt().watchPc, 0xFFFFFFFFu);
}

TEST_F(EnvTest, WatchPcPrintsTheLastRunsAndEndsTheProgram) {
  const fs::path dump = dir / "high.bin";
  // EXPECT_EXIT runs this in a child process, so the exit with code 3 does not end the test. Start
  // and attach belong inside, where the switches are set; the dump file is what remains for the
  // parent to inspect.
  const auto run = [&] {
    ScopedEnv env("QUORVALIN_WATCH_PC", "6004022");  // the first loop, after main's first block
    ScopedEnv file("QUORVALIN_WATCH_DUMP", dump.c_str());
    Start(0x06004008);
    AttachMode(3);
    RunToDone();
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(3),
              "M 06004008 -> 06004022 sr=000 pr=06004004 sp=060FFF00\n"
              "watch: M reached 06004022\n"
              "PC=06004022 PR=06004004 SR=000 GBR=00000000 R: 00000000 00000063 00000064 ");
  ASSERT_TRUE(fs::exists(dump));
  EXPECT_EQ(fs::file_size(dump), 0x100000u);
  std::ifstream in(dump, std::ios::binary);
  std::vector<char> bytes(0x100000);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The parent's RAM is still as it was before the child ran. Equal bytes therefore also require
  // that the code before the watched address leaves high work RAM unchanged.
  EXPECT_EQ(std::memcmp(bytes.data(), m->highRam, 0x100000), 0);
}

}  // namespace
}  // namespace quorvalin::test
