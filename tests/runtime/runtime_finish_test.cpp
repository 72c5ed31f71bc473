// What Finish reports and writes: statistics, blocks below an address, rewrite checks with their
// coverage file, static discovery and the block database.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte, so line endings are compared exactly. A missing file reads as an
// empty string, just like an empty one.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces any earlier contents. The stream closes on return, so the text is on disk before Finish
// reads it.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Captures standard error during Finish alone, so messages from attaching or running stay out of
// the result. The runtime is gone afterwards: counters and entries must be set or read before this
// call, and another round needs a new attach.
std::string FinishOutput() {
  ::testing::internal::CaptureStderr();
  Finish();
  return ::testing::internal::GetCapturedStderr();
}

// Only its address matters. A block with a non-null function counts as translated, and the run
// counts are set by hand, so nothing here calls it.
void DummyFunction(SH2&, unsigned long, unsigned int) {}

// Builds the runtime's state by hand instead of running guest code, so each number in a report can
// be worked out from the test.
class FinishTest : public RuntimeTest {
 protected:
  void AttachWith(const std::string& database, bool stats, uint32_t mode = 2) {
    Options options;
    options.mode = mode;
    options.blockDatabase = database;
    options.stats = stats;
    Attach(*m, options);
  }
  // A block of `words` at a high work RAM offset, as the dispatcher would make it.
  Entry* Block(uint32_t offset, const std::vector<uint16_t>& words, uint64_t runs,
               BlockFn function = nullptr, bool singleStep = false) {
    // code_ owns the bytes behind the pointer handed to AddBlock. Adding another element may move
    // the inner vectors, but their heap storage stays where it is, so earlier pointers remain
    // valid.
    code_.push_back(Code(words));
    const std::vector<unsigned char>& code = code_.back();
    uint64_t mask = 0;
    uint32_t count = ScanBlock(code.data(), code.size(), mask, 0x06000000 + offset, {});
    // A scan that finds no block gives 0. One instruction is then used, which is the shape of a
    // single-stepped placeholder of 2 bytes.
    if (count == 0) count = 1;
    Entry* e = AddBlock(rt(), rt().regions[kHighRam], offset, code.data(), count, mask, nullptr,
                        function, singleStep, true);
    // Only the returned entry gets the count. A block may have further entries in its middle, and
    // those stay at zero runs.
    e->runs = runs;
    return e;
  }
  std::vector<std::vector<unsigned char>> code_;
};

// The number of writes to code memory is taken from the global epoch, not from the caller, since
// the tests do not control it. The epoch is one ahead of the count: an epoch of 1 prints "0
// times".
std::string Summary(const std::string& calls, const std::string& compares, const std::string& audit,
                    const std::string& blocks, const std::string& runs) {
  return "quorvalin: calls made as calls " + calls + "\nquorvalin: code compared with memory " +
         compares + " times; code memory written " +
         std::to_string(machine::g_codeEpoch - 1) + " times" + audit +
         "\nquorvalin: blocks in build " + blocks + "\nquorvalin: block runs: " + runs + "\n";
}

// Finish can be called before any attach and again after a finish, and prints nothing in both
// cases. The attach in between shows that the silence comes from the missing runtime.
TEST_F(FinishTest, FinishWithoutRuntimeDoesNothing) {
  EXPECT_EQ(FinishOutput(), "");
  AttachWith("", true);
  EXPECT_NE(FinishOutput(), "");
  EXPECT_EQ(g_rt, nullptr);
  EXPECT_EQ(FinishOutput(), "");
}

// With no runs the total is zero, and the percentages must still print as 0.00% instead of the
// result of a division by zero.
TEST_F(FinishTest, StatisticsWithNothingRunShowZeroPercent) {
  AttachWith("", true);
  EXPECT_EQ(FinishOutput(),
            Summary("0 (0 came straight back to their caller, 0 callers taken up later; 0 from "
                    "code with no block of its own function to come back to), 0 not: no "
                    "translation to call; functions taken up where they stopped 0",
                    "0", "", "0 (and 0 functions of several blocks), found this run 0",
                    "razoriiled 0 (0.00%), interpreted 0 (0.00%), single-stepped 0, lifted "
                    "routines run 0 times"));
}

TEST_F(FinishTest, StatisticsTallyRunsAndListTheMostInterpreted) {
  AttachWith("", true);
  Runtime& r = rt();
  // The counters get different values from 1 to 10, so two fields swapped in the report would
  // change the text.
  r.callsMade = 1;
  r.callsReturned = 2;
  r.callersResumed = 3;
  r.tailCalls = 4;
  r.callsDeclined = 5;
  r.stoppedResumed = 6;
  r.codeCompares = 7;
  r.buildBlocks = 8;
  r.buildFunctions = 9;
  r.runtimeBlocks = 10;
  // Ten interpreted blocks; equal counts list the higher address first.
  const uint64_t runs[] = {5, 9, 5, 1, 7, 7, 2, 3, 4, 6};
  for (uint32_t i = 0; i < 10; ++i) Block(0x10000 + 0x100 * i, {0x000B, 0x0009}, runs[i]);
  Block(0x11000, {0x000B, 0x0009}, 40, &DummyFunction);  // translated in mode 2
  Block(0x12000, {0x001B}, 2, nullptr, true);             // single-stepped
  // The entry keeps a pointer to this local, so it has to live until Finish has printed. Its 11
  // runs are reported on their own and are not part of the 91 behind the percentages.
  Lift lift{"lift", 0x06013000, 4, 0, nullptr, 0, 0};
  Entry& lifted = r.entries.emplace_back();
  lifted.lift = &lift;
  lifted.runs = 11;
  const std::string out = FinishOutput();
  EXPECT_EQ(out,
            "quorvalin: interpreted: 06010100 x 9\n"
            "quorvalin: interpreted: 06010500 x 7\n"
            "quorvalin: interpreted: 06010400 x 7\n"
            "quorvalin: interpreted: 06010900 x 6\n"
            "quorvalin: interpreted: 06010200 x 5\n"
            "quorvalin: interpreted: 06010000 x 5\n"
            "quorvalin: interpreted: 06010800 x 4\n"
            "quorvalin: interpreted: 06010700 x 3\n" +
                Summary("1 (2 came straight back to their caller, 3 callers taken up later; 4 "
                        "from code with no block of its own function to come back to), 5 not: no "
                        "translation to call; functions taken up where they stopped 6",
                        "7", "", "8 (and 9 functions of several blocks), found this run 10",
                        "razoriiled 40 (43.96%), interpreted 49 (53.85%), single-stepped 2, "
                        "lifted routines run 11 times"));
}

// Each pass attaches anew because Finish ends the runtime. The suffix depends on the audit being
// switched on at attach, and its wording on whether the count of unnoticed changes is zero.
TEST_F(FinishTest, AuditSuffixTellsWhetherChangesWentUnnoticed) {
  ScopedEnv env("QUORVALIN_VERIFY_CODE", "1");
  for (uint64_t unnoticed : {0, 1}) {
    AttachWith("", true);
    rt().unnoticedChanges = unnoticed;
    const std::string out = FinishOutput();
    EXPECT_NE(out.find(unnoticed != 0 ? " times (AUDIT: changes went unnoticed)\n"
                                      : " times (audit: none went unnoticed)\n"),
              std::string::npos)
        << out;
  }
}

// The limit is read as hex and is exclusive, so the block at 06010300 itself is not listed. The
// list is printed although statistics are off. A length of 6 bytes stands for three instructions.
TEST_F(FinishTest, ListBelowPrintsTheFirstEntriesOfBlocksThatRan) {
  ScopedEnv env("QUORVALIN_LIST_BELOW", "6010300");
  AttachWith("", false);
  Block(0x10000, {0x0009, 0x000B, 0x0009}, 3);   // its second entry never ran
  Block(0x10200, {0x000B, 0x0009}, 0);           // never ran
  // A function row on the entry adds the word "function" to its line. The row is static because
  // the entry only points to it.
  Entry* f = Block(0x10100, {0x0009, 0x000B, 0x0009}, 4);
  static const GeneratedFunction row{0x06010100, 0, &DummyFunction, nullptr, 0};
  f->functionRow = &row;
  Block(0x10300, {0x000B, 0x0009}, 5);           // not below
  EXPECT_EQ(FinishOutput(),
            "ran 06010000 x 3 (6 bytes)\n"
            "ran 06010100 x 4 (6 bytes) function\n");
}

TEST_F(FinishTest, CallRecordsArePrintedInOrder) {
  AttachWith("", false);
  // Set by hand in place of the environment switch, so that Finish has a range to report on.
  rt().callsHigh = 0x06011000;
  // The key is the call's target and the calling block; the value holds the count, r4 to r7 of the
  // first call, and PR. The higher target goes in first, so the expected output shows that the
  // order comes from the key and not from insertion.
  rt().calls[{0x06010010, 0x06004000}] = {3, 1, 2, 3, 4, 0x06004008};
  rt().calls[{0x06010000, 0x06005000}] = {1, 5, 6, 7, 8, 0x06005010};
  EXPECT_EQ(FinishOutput(),
            "call 06010000 from block 06005000 (pr 06005010): 1 times, first r4-r7 00000005 "
            "00000006 00000007 00000008\n"
            "call 06010010 from block 06004000 (pr 06004008): 3 times, first r4-r7 00000001 "
            "00000002 00000003 00000004\n");
}

// Supplies one finished check, so the counters and the coverage of a rewrite can be tested without
// running either routine.
class LiftReportTest : public FinishTest {
 protected:
  // A checked rewrite of 10 words whose checks reached words 0-3 and 7-9.
  void AddCheck() {
    // Checks are keyed by the address of the lift, so the lift has to be the fixture's member and
    // not a temporary. This must follow the attach, because the map belongs to the runtime.
    Runtime::LiftCheck& check = rt().liftChecks[&lift_];
    // The first six values appear in the report in this order: 12 calls, 10 compared, 1 differing,
    // 2 not comparable, 3 with only unread registers differing, 40 hardware writes. The 6 does not
    // appear there.
    check = {12, 10, 1, 2, 3, 40, 6, {}};
    check.reached = {true, true, true, true, false, false, false, true, true, true};
  }
  // The size is in bytes: 20 bytes make 10 words, matching the 10 flags that AddCheck sets.
  Lift lift_{"draw_sprites", 0x06020000, 20, 0, nullptr, 1, 0};
};

// A negative interval is taken as 1. Words 4 to 6 were not reached, so the range runs from
// 06020000 + 8 to 06020000 + 12; the end shown is the address of the last missing word, not the
// one after it.
TEST_F(LiftReportTest, ReportsCountersAndTheWordsNotReached) {
  ScopedEnv env("QUORVALIN_LIFT_CHECK", "-5");
  AttachWith("", false);
  EXPECT_EQ(rt().liftCheckEvery, 1u);
  AddCheck();
  EXPECT_EQ(FinishOutput(),
            "rewrite draw_sprites: 12 calls, 10 compared with the game's code: 1 differ; 2 could "
            "not be compared; in 3 only registers no caller reads differ; 40 writes to hardware "
            "compared\n"
            "    not reached in the game's routine (3 of 10 words): 06020008-0602000C\n");
}

// The old and new flags are joined with OR: 0000100000 and 1111000111 give 1111100111. Words 5 and
// 6 remain, hence 0602000A to 0602000C. The line of a rewrite that this run did not check must
// survive unchanged.
TEST_F(LiftReportTest, CoverageFileKeepsWhatEarlierRunsReached) {
  const fs::path dir = TempFolder();
  const fs::path coverage = dir / "coverage.txt";
  WriteText(coverage, "draw_sprites\t06020000\t0000100000\nother\t06030000\t0101\n");
  ScopedEnv check("QUORVALIN_LIFT_CHECK", "3");
  ScopedEnv file("QUORVALIN_LIFT_COVERAGE", coverage.c_str());
  AttachWith("", false);
  EXPECT_EQ(rt().liftCheckEvery, 3u);
  AddCheck();
  const std::string out = FinishOutput();
  EXPECT_NE(out.find("    not reached in the game's routine in any run so far (2 of 10 words): "
                     "0602000A-0602000C\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadText(coverage),
            "draw_sprites\t06020000\t1111100111\nother\t06030000\t0101\n");
  EXPECT_FALSE(fs::exists(dir / "coverage.txt.tmp"));
}

// A path that does not exist yet is no error: the file is created with this run's flags alone.
TEST_F(LiftReportTest, MissingCoverageFileCountsAsEmpty) {
  const fs::path dir = TempFolder();
  ScopedEnv check("QUORVALIN_LIFT_CHECK", "1");
  ScopedEnv file("QUORVALIN_LIFT_COVERAGE", (dir / "new.txt").c_str());
  AttachWith("", false);
  AddCheck();
  FinishOutput();
  EXPECT_EQ(ReadText(dir / "new.txt"), "draw_sprites\t06020000\t1111000111\n");
}

// Bytes below 0x10 keep their leading zero, so every byte takes two digits and the text can be
// split back into bytes. A length of 0 gives an empty string.
TEST(HexBytesTest, WritesUpperCasePairs) {
  const unsigned char bytes[] = {0x00, 0x09, 0xAF, 0xF0, 0x5C};
  EXPECT_EQ(HexBytes(bytes, 5), "0009AFF05C");
  EXPECT_EQ(HexBytes(bytes, 0), "");
}

// Discovery reads guest memory without running it, so the tests only place words and call Explore
// on a region and an offset.
class ExploreTest : public FinishTest {
 protected:
  void SetUp() override {
    FinishTest::SetUp();
    AttachWith("", false);
  }
  // A stored record is eight address digits and a space, 9 characters, followed by the raw code
  // bytes. Those may contain zeros, so the length has to come from the string's size. Turning them
  // into hex makes the expected lists readable.
  std::vector<std::string> Found() {
    std::vector<std::string> out;
    for (const std::string& s : rt().explored)
      out.push_back(s.substr(0, 9) +
                    HexBytes(reinterpret_cast<const unsigned char*>(s.data()) + 9, s.size() - 9));
    return out;
  }
};

// The BT does not end its block: the first record runs on through the BSR and its delay slot.
// Targets are the instruction's address plus 4 plus twice the displacement: 0x06010000 + 4 + 6 =
// 0x0601000A, and 0x06010002 + 4 + 26 = 0x06010020. The code after the call, at 06010006, is a
// block of its own.
TEST_F(ExploreTest, FollowsBranchesCallsAndTheCodeAfterCalls) {
  // 0x06010000: bt 0x0601000A; bsr 0x06010020; nop; rts; nop
  PutWords(*m, 0x06010000, {0x8903, 0xB00D, 0x0009, 0x000B, 0x0009});
  PutWords(*m, 0x0601000A, {0x7001, 0x000B, 0x0009});  // the BT target
  PutWords(*m, 0x06010020, {0x7002, 0x000B, 0x0009});  // the subroutine
  Explore(rt(), rt().regions[kHighRam], 0x10000);
  EXPECT_EQ(Found(), (std::vector<std::string>{"06010000 8903B00D0009", "06010006 000B0009",
                                               "0601000A 7001000B0009",
                                               "06010020 7002000B0009"}));
}

TEST_F(ExploreTest, JsrThroughALiteralFollowsHighWorkRamTargetsOnly) {
  // mov.l @(2,pc),r3; jsr @r3; nop; rts; nop; nop; .long target: into RAM, then into ROM.
  PutWords(*m, 0x06010000, {0xD302, 0x430B, 0x0009, 0x000B, 0x0009, 0x0009, 0x0602, 0x0000});
  PutWords(*m, 0x06020000, {0x000B, 0x0009});
  // Here the literal is 00001000, a ROM address. That target is not followed, but the code after
  // the call at 06011006 is still found.
  PutWords(*m, 0x06011000, {0xD302, 0x430B, 0x0009, 0x000B, 0x0009, 0x0009, 0x0000, 0x1000});
  Explore(rt(), rt().regions[kHighRam], 0x10000);
  Explore(rt(), rt().regions[kHighRam], 0x11000);
  EXPECT_EQ(Found(), (std::vector<std::string>{"06010000 D302430B0009", "06010006 000B0009",
                                               "06011000 D302430B0009", "06011006 000B0009",
                                               "06020000 000B0009"}));
}

TEST_F(ExploreTest, SkipsWhatCannotBeAKeptBlock) {
  PutWords(*m, 0x06001000, {0x000B, 0x0009});                 // in the first 8 KiB
  PutWords(*m, 0x00210000, {0x000B, 0x0009});                 // low work RAM
  PutWords(*m, 0x06010000, std::vector<uint16_t>(60, 0x7001));  // filled memory
  PutWords(*m, 0x06011000, {0x0009, 0x001B});                 // cut by a SLEEP
  PutWords(*m, 0x06012000, {0x000B, 0x0009});
  Explore(rt(), rt().regions[kHighRam], 0x1000);
  Explore(rt(), rt().regions[kLowRam], 0x10000);
  Explore(rt(), rt().regions[kRom], 0x1000);
  Explore(rt(), rt().regions[kHighRam], 0x10000);
  Explore(rt(), rt().regions[kHighRam], 0x11000);
  // The offset is odd and so cannot be an instruction, although a good block starts one byte
  // earlier. The next call uses the last byte of the 1 MiB region, which is odd too and leaves no
  // room for a whole instruction.
  Explore(rt(), rt().regions[kHighRam], 0x12001);
  Explore(rt(), rt().regions[kHighRam], 0xFFFFF);
  EXPECT_TRUE(rt().explored.empty());
}

// The database path is only named here, not created, so a test starts without a database unless it
// writes one itself.
class BlockDatabaseTest : public FinishTest {
 protected:
  void SetUp() override {
    FinishTest::SetUp();
    dir = TempFolder();
    database = dir / "blocks.txt";
  }
  // Runs rt_program to its SLEEP with block recording on.
  std::string RecordRun() {
    // The program patches its own code while running, so a second recording needs a fresh machine
    // to begin from the same bytes. No runtime may be attached to the old machine at this point;
    // the FinishOutput that ends each recording sees to that.
    m = std::make_unique<Machine>();
    m->Reset(true);
    EXPECT_TRUE(LoadProgram("rt_program.bin"));
    LoadRomRoutine(*m);
    Start(kProgramAddress);
    AttachWith(database.string(), false);
    EXPECT_TRUE(RunToDone());
    return FinishOutput();
  }
  fs::path dir, database;
};

TEST_F(BlockDatabaseTest, SecondRunOverTheSameProgramAddsNothing) {
  const std::string first = RecordRun();
  const std::string text = ReadText(database);
  ASSERT_EQ(text.rfind("# quorvalin block database: address, code bytes\n", 0), 0u);
  // 48 is the length of the header line with its newline, so the stream begins at the first
  // record.
  std::istringstream lines(text.substr(48));
  std::string line, previous;
  size_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // The addresses have a fixed width and upper-case digits, so comparing text also orders by
    // address. The strict comparison rules out duplicate records as well.
    EXPECT_GT(line, previous) << "records in ascending order";
    // The shortest record is 8 digits, a space and one instruction of 4 digits, 13 characters. The
    // longest is 9 + 2 * 96 = 201, for a block of 48 instructions.
    ASSERT_GE(line.size(), 13u);
    EXPECT_EQ(line[8], ' ');
    EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF", 9), std::string::npos) << line;
    EXPECT_LE(line.size(), 201u);
    previous = line;
  }
  EXPECT_NE(text.find("06004008 "), std::string::npos) << "the program's first block";
  const std::string summary = "quorvalin: block database " + database.string() + ": " +
                              std::to_string(count) + " blocks (" + std::to_string(count) +
                              " new)\n";
  // Other lines, such as the one about static discovery, may come before the summary, so only the
  // end of the output is compared.
  ASSERT_GE(first.size(), summary.size());
  EXPECT_EQ(first.substr(first.size() - summary.size()), summary);

  // This output is compared whole: with every block already on file there is no discovery line,
  // and the file stays the same byte for byte.
  const std::string second = RecordRun();
  EXPECT_EQ(second, "quorvalin: block database " + database.string() + ": " +
                        std::to_string(count) + " blocks (0 new)\n");
  EXPECT_EQ(ReadText(database), text);
  EXPECT_FALSE(fs::exists(dir / "blocks.txt.tmp"));
}

TEST_F(BlockDatabaseTest, RecordingFindsCodeThatDidNotRun) {
  const std::string out = RecordRun();
  // The interrupt and trap handlers are reached only through the vector table, but the copy
  // routine's callers and other code after calls are found statically.
  EXPECT_NE(out.find("quorvalin: static discovery added "), std::string::npos) << out;
}

// The header makes the file acceptable, and after that even unknown lines are kept. The carriage
// return is cut off, so the two 06001000 lines become one; the 600-character line is dropped and
// counted; the last line is read without its newline. Sorting is by character value, which puts
// "ZZ" before "not".
TEST_F(BlockDatabaseTest, ExistingRecordsAreKeptAsReadAndCommentsDropped) {
  WriteText(database,
            "# quorvalin block database: address, code bytes\n"
            "# a comment\n"
            "\n"
            "06001000 000B0009\r\n"
            "not a record at all\n" +
                std::string(600, 'A') + "\n" + "06001000 000B0009\n" + "ZZ last line");
  AttachWith(database.string(), false);
  Block(0x10000, {0x000B, 0x0009}, 1);
  Block(0x10010, {0x000B, 0x0009}, 0);                 // never ran
  Block(0x10020, {0x001B}, 3, nullptr, true);          // single-stepped
  // A block with a function row is not recorded, like the two before it. Only 06010000 is new, and
  // the three lines kept from the file make the total 4.
  Entry* f = Block(0x10030, {0x000B, 0x0009}, 2);      // part of a function
  static const GeneratedFunction row{0x06010030, 0, &DummyFunction, nullptr, 0};
  f->functionRow = &row;
  EXPECT_EQ(FinishOutput(),
            "quorvalin: block database " + database.string() + ": 1 lines too long, dropped\n" +
                "quorvalin: block database " + database.string() + ": 4 blocks (1 new)\n");
  EXPECT_EQ(ReadText(database),
            "# quorvalin block database: address, code bytes\n"
            "06001000 000B0009\n"
            "06010000 000B0009\n"
            "ZZ last line\n"
            "not a record at all\n");
}

// Comments alone are enough when the header is among them: the file is accepted and holds no
// records, so both blocks count as new.
TEST_F(BlockDatabaseTest, HeaderOnlyDatabaseReadsAsEmpty) {
  WriteText(database, "# quorvalin block database: address, code bytes\n# nothing yet\n");
  AttachWith(database.string(), false);
  Block(0x10000, {0x000B, 0x0009}, 1);
  Block(0x10100, {0x0009, 0x000B, 0x0009}, 1);
  EXPECT_EQ(FinishOutput(),
            "quorvalin: block database " + database.string() + ": 2 blocks (2 new)\n");
}

// Both blocks are discovered and one of them also ran. It is one record, not two: discovery claims
// only the block that did not run, and the total is 2 instead of 3.
TEST_F(BlockDatabaseTest, DiscoveredBlocksThatAlsoRanCountAsRun) {
  AttachWith(database.string(), false);
  PutWords(*m, 0x06010000, {0x000B, 0x0009});
  PutWords(*m, 0x06010100, {0x0009, 0x000B, 0x0009});
  Explore(rt(), rt().regions[kHighRam], 0x10000);
  Explore(rt(), rt().regions[kHighRam], 0x10100);
  Block(0x10000, {0x000B, 0x0009}, 1);
  EXPECT_EQ(FinishOutput(),
            "quorvalin: static discovery added 1 blocks that did not run\n"
            "quorvalin: block database " + database.string() + ": 2 blocks (2 new)\n");
}

TEST_F(BlockDatabaseTest, UnwritableDatabaseIsReportedAndTheOldFileKept) {
  // A folder stands where the database goes: it cannot be replaced, and stays as it was.
  fs::create_directory(database);
  // A file inside the folder shows whether its contents were touched, not just whether the folder
  // is still there.
  WriteText(database / "inside.txt", "06001000 000B0009\n");
  AttachWith(database.string(), false);
  Block(0x10000, {0x000B, 0x0009}, 1);
  EXPECT_EQ(FinishOutput(), "quorvalin: block database '" + database.string() +
                                "' is a folder, not a regular file; it is left as it is and the "
                                "blocks of this run are not recorded\n");
  EXPECT_EQ(ReadText(database / "inside.txt"), "06001000 000B0009\n");

  // The missing parent folder is not created. This failure gets the short message, unlike the
  // folder case above, which explains what is in the way.
  AttachWith((dir / "missing" / "blocks.txt").string(), false);
  Block(0x10000, {0x000B, 0x0009}, 1);
  EXPECT_EQ(FinishOutput(), "quorvalin: cannot write " + (dir / "missing" / "blocks.txt").string() + "\n");
}

// Files that are not the program's own are never rewritten: the block database and the
// coverage file both leave them as they are and say why.
TEST_F(BlockDatabaseTest, FilesOfOthersAreLeftAlone) {
  // The first case begins with a well-formed record, so one good line must not be enough to accept
  // a file without the header. The binary case needs its explicit length of 8 because of the zero
  // bytes, and its literal is split because the E would otherwise be read as another digit of the
  // hex escape.
  struct Case {
    const char* name;
    std::string contents;
    bool link;  // given through a symbolic link
  } const cases[] = {
      {"text", "06001000 000B0009\nsomebody's notes\n", false},
      {"binary", std::string("\x7F" "ELF\0\0\1\2", 8), false},
      {"linked text", "line one\nline two\n", true},
      {"a coverage file", "draw_sprites\t06020000\t0000100000\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path real = dir / "real.txt";
    WriteText(real, c.contents);
    // Sets known permission bits, so that a file replaced by a new one would show up even if its
    // text were the same.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The message is expected to name the path as it was given, the link, and not the file it
    // leads to.
    const fs::path given = c.link ? dir / "link.txt" : real;
    if (c.link) fs::create_symlink(real, given);
    AttachWith(given.string(), false);
    Block(0x10000, {0x000B, 0x0009}, 1);
    EXPECT_EQ(FinishOutput(), "quorvalin: block database '" + given.string() +
                                  "' is not a file of this program (its contents are not "
                                  "recognised); it is left as it is and the blocks of this run "
                                  "are not recorded\n");
    EXPECT_EQ(ReadText(real), c.contents);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(given));
    }
    // Removing a link leaves its target, so the real file needs its own call. Without a link both
    // names are the same path, and removing a file that is already gone only returns false.
    fs::remove(given);
    fs::remove(real);
  }
}

TEST_F(BlockDatabaseTest, ALinkedDatabaseIsWrittenThroughWithItsPermissions) {
  fs::create_directories(dir / "store");
  const fs::path real = dir / "store" / "blocks.db";
  WriteText(real, "# quorvalin block database: address, code bytes\n06001000 000B0009\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  // The relative target is resolved from the folder of the link, not from the working directory,
  // so it leads to dir/store/blocks.db.
  fs::create_symlink("store/blocks.db", database);
  AttachWith(database.string(), false);
  Block(0x10000, {0x000B, 0x0009}, 1);
  EXPECT_EQ(FinishOutput(),
            "quorvalin: block database " + database.string() + ": 2 blocks (1 new)\n");
  // Writing a new file over the given path would have put a regular file where the link was. The
  // link has to remain, with the new record in the file behind it.
  EXPECT_TRUE(fs::is_symlink(database));
  EXPECT_EQ(ReadText(real),
            "# quorvalin block database: address, code bytes\n06001000 000B0009\n"
            "06010000 000B0009\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Each text breaks the format in another way: no tab-separated fields, an address that is not hex,
// a flag other than 0 or 1, and a single blank line. The last shows that a blank file is refused,
// although a missing one is accepted as empty.
TEST_F(LiftReportTest, ACoverageFileIsOnlyRewrittenWhenItIsOne) {
  const fs::path dir = TempFolder();
  for (const std::string& text : {std::string("# notes\nnot coverage\n"),
                                  std::string("name\t0602zz00\t0101\n"),
                                  std::string("name\t06020000\t0121\n"), std::string("\n")}) {
    SCOPED_TRACE(text);
    const fs::path coverage = dir / "coverage.txt";
    WriteText(coverage, text);
    ScopedEnv check("QUORVALIN_LIFT_CHECK", "1");
    ScopedEnv file("QUORVALIN_LIFT_COVERAGE", coverage.c_str());
    AttachWith("", false);
    AddCheck();
    // The rewrite's own report is printed as well, so the message is searched for instead of
    // comparing the whole output.
    const std::string out = FinishOutput();
    EXPECT_NE(out.find("quorvalin: coverage: '" + coverage.string() +
                       "' is not a file of this program (its contents are not recognised); it "
                       "is left as it is\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadText(coverage), text);
  }
}

}  // namespace
}  // namespace quorvalin::test
