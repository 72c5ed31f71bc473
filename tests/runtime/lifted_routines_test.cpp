// Lifted routines of a guest program: a host version runs in the routine's place, a one-byte
// change of the guest code switches it off, the rewrite check reports planted differences, and
// a lift's nested call back into guest code works.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/runtime/guest.h"
#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

// Guest addresses and byte lengths of the routines, read from the head of rt_lifts.bin. twice has
// no length because it is not registered as a lift and runs as guest code. result is the address
// where scaled stores its product.
struct Layout {
  uint32_t sum, sumLength, scaled, scaledLength, twice, outer, outerLength, result;
};

// Guest words have their high byte first: 06 00 40 00 gives 0x06004000. The caller makes sure that
// four bytes follow from at.
uint32_t BigEndian(const std::vector<uint8_t>& code, size_t at) {
  return (uint32_t{code[at]} << 24) | (uint32_t{code[at + 1]} << 16) |
         (uint32_t{code[at + 2]} << 8) | code[at + 3];
}

// Global because the lifts are plain functions and cannot reach the fixture.
Layout g_layout;
int g_sumRuns = 0;
int g_scaledRuns = 0;
int g_outerRuns = 0;
bool g_outerCame = false;
// Tells ScaledRewrite how to behave: as the guest code does, without setting r1, with a wrong
// value stored, or by refusing the call.
enum class Scaled { Exact, LeaveR1, WrongStore, Decline };
Scaled g_scaled = Scaled::Exact;

bool SumLift(Guest& g) {
  ++g_sumRuns;
  g.R(0) = g.R(4) + g.R(5);
  g.Return(4);
  return true;
}

bool ScaledRewrite(Guest& g) {
  // Declines before it touches a register, memory or the counter, so the guest code starts from an
  // unchanged machine.
  if (g_scaled == Scaled::Decline) return false;
  ++g_scaledRuns;
  const uint32_t v = g.R(4) * 4;
  g.R(0) = v;
  // r1 and r2 are set to what the guest routine leaves in them, because the check compares
  // registers and not only the result.
  g.R(2) = g_layout.result;
  if (g_scaled != Scaled::LeaveR1) g.R(1) = v;
  g.Write32(g_layout.result, g_scaled == Scaled::WrongStore ? v + 0x100 : v);
  g.Return(6);
  return true;
}

// Runs twice as guest code from inside a lift, then adds 1: 6 becomes 12, then 13. PR must be the
// same after the nested call as before it, otherwise the lift gives up.
bool OuterLift(Guest& g) {
  ++g_outerRuns;
  const uint32_t pr = g.PR();
  g_outerCame = g.Call(g_layout.twice);
  if (g.PR() != pr) return false;
  g.R(0) += 1;
  g.Return(8);
  return true;
}

class LiftedRoutines : public RuntimeTest {
 protected:
  static void SetUpTestSuite() {
    // The derived suites run this function as well. The static makes the registration happen once
    // for the program and remembers a missing fixture for all of them.
    static const bool registered = [] {
      const std::vector<uint8_t> code = ReadFixture("sh2/rt_lifts.bin");
      // The header fields read below are eight longwords from offset 8, so the last one ends at
      // byte 40.
      if (code.size() < 40) return false;
      const uint32_t base = kProgramAddress;
      Layout& l = g_layout;
      l.sum = BigEndian(code, 8);
      l.sumLength = BigEndian(code, 12);
      l.scaled = BigEndian(code, 16);
      l.scaledLength = BigEndian(code, 20);
      l.twice = BigEndian(code, 24);
      l.outer = BigEndian(code, 28);
      l.outerLength = BigEndian(code, 32);
      l.result = BigEndian(code, 36);
      // Hashes the routine's bytes in the file. The file is loaded at base, so address minus base
      // is the offset.
      const auto hash = [&](uint32_t at, uint32_t length) {
        return LiftHash(code.data() + (at - base), length);
      };
      // scaled alone has 1 as its sixth value. It is the one that QUORVALIN_NO_REWRITES leaves out
      // and QUORVALIN_LIFT_CHECK compares; sum and outer run as ordinary lifts.
      const Lift lifts[] = {
          {"sum", l.sum, l.sumLength, hash(l.sum, l.sumLength), &SumLift, 0, 0},
          {"scaled", l.scaled, l.scaledLength, hash(l.scaled, l.scaledLength), &ScaledRewrite,
           1, 0},
          {"outer", l.outer, l.outerLength, hash(l.outer, l.outerLength), &OuterLift, 0, 0},
      };
      RegisterLifts(lifts, std::size(lifts));
      return true;
    }();
    ASSERT_TRUE(registered) << "rt_lifts.bin is missing";
  }
  // Some tests call this again for a fresh program and cleared counters. The scaled behaviour goes
  // back to Exact, so a test sets its own afterwards.
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_TRUE(LoadProgram("rt_lifts.bin"));
    g_sumRuns = g_scaledRuns = g_outerRuns = 0;
    g_outerCame = false;
    g_scaled = Scaled::Exact;
  }
  // The results are the same for lifts and guest code: r8 holds 5 + 7 from sum, r9 holds 3 * 4
  // from scaled, and r10 holds 6 * 2 + 1 from outer. The product of scaled is also in memory.
  void ExpectResults() {
    EXPECT_EQ(cpu().R[8], 12u);
    EXPECT_EQ(cpu().R[9], 12u);
    EXPECT_EQ(cpu().R[10], 13u);
    EXPECT_EQ(GetLong(*m, g_layout.result), 12u);
  }
};

TEST_F(LiftedRoutines, HostVersionsRunInTheRoutinesPlace) {
  AttachMode(2);
  ASSERT_TRUE(RunToDone());
  ExpectResults();
  EXPECT_EQ(g_sumRuns, 1);
  EXPECT_EQ(g_scaledRuns, 1);
  EXPECT_EQ(g_outerRuns, 1);
  EXPECT_TRUE(g_outerCame) << "the nested call came back";
  EXPECT_EQ(Chain(rt(), g_layout.sum)[0]->runs, 1u);
  // Back to 0, so the nested call left no level open.
  EXPECT_EQ(rt().nestedDepth, 0u);
}

TEST_F(LiftedRoutines, GuestCodeRunsWithoutLifts) {
  // In modes 0 and 1 the registered lifts are not used. The counters stay at 0 while the results
  // stay the same.
  for (uint32_t mode : {0u, 1u}) {
    SetUp();
    AttachMode(mode);
    ASSERT_TRUE(RunToDone()) << mode;
    ExpectResults();
    EXPECT_EQ(g_sumRuns + g_scaledRuns + g_outerRuns, 0) << mode;
  }
  SetUp();
  {
    // The variable is set only while attaching, yet the run after it is affected: the setting is
    // taken then. It drops the rewrite scaled, and sum still runs as a lift.
    ScopedEnv env("QUORVALIN_NO_REWRITES", "1");
    AttachMode(2);
  }
  ASSERT_TRUE(RunToDone());
  ExpectResults();
  EXPECT_EQ(g_scaledRuns, 0);
  EXPECT_EQ(g_sumRuns, 1);
}

TEST_F(LiftedRoutines, OneChangedByteSwitchesTheLiftOff) {
  // add r5,r0 (305C) becomes add r6,r0 (306C): the guest routine now gives 5 + 1.
  unsigned char* slot = HostByte(*m, g_layout.sum + 4);
  ASSERT_EQ(slot[0], 0x30);
  ASSERT_EQ(slot[1], 0x5C);
  slot[1] = 0x6C;
  AttachMode(2);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(g_sumRuns, 0);
  EXPECT_EQ(cpu().R[8], 6u);
  EXPECT_EQ(Chain(rt(), g_layout.sum)[0]->code, nullptr);

  // Matched once, then changed behind the runtime's back: passed over from then on.
  ASSERT_TRUE(LoadProgram("rt_lifts.bin"));
  Start(kProgramAddress);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(g_sumRuns, 1);
  slot[1] = 0x6C;
  Start(kProgramAddress);
  ASSERT_TRUE(RunToDone());
  // Still 1 from the run before: the lift was not entered again after the byte changed.
  EXPECT_EQ(g_sumRuns, 1);
  EXPECT_EQ(cpu().R[8], 6u);
}

TEST_F(LiftedRoutines, DecliningRewriteLeavesTheGuestCode) {
  g_scaled = Scaled::Decline;
  AttachMode(2);
  ASSERT_TRUE(RunToDone());
  ExpectResults();
  EXPECT_EQ(cpu().R[1], 12u) << "the game's code ran";
}

struct CheckCase {
  const char* name;
  Scaled scaled;
  // A printf format. WrongStore puts the address of the differing byte into it; the other messages
  // have no place for the argument.
  const char* message;  // "" = none
  uint64_t differ;
};

class RewriteCheck : public LiftedRoutines, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(RewriteCheck, ReportsPlantedDifferences) {
  const CheckCase& c = GetParam();
  g_scaled = c.scaled;
  {
    ScopedEnv env("QUORVALIN_LIFT_CHECK", "1");
    AttachMode(2);
  }
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(RunToDone());
  std::string err = ::testing::internal::GetCapturedStderr();
  ExpectResults();
  // The rewrite's own result is dropped after the comparison. With LeaveR1 it left r1 at 0, but
  // the machine shows the guest code's 12.
  EXPECT_EQ(cpu().R[1], 12u) << "the machine is left as the game's code left it";
  EXPECT_EQ(g_scaledRuns, 1);
  char expected[256];
  // The wrong store writes 0000010C in place of 0000000C. With the high byte first, the differing
  // byte is the third one, at result + 2.
  std::snprintf(expected, sizeof expected, c.message, g_layout.result + 2);
  if (*c.message == '\0')
    EXPECT_EQ(err.find("rewrite"), std::string::npos) << err;
  else
    EXPECT_NE(err.find(expected), std::string::npos) << err << "\nwanted: " << expected;
  // scaled is the only registered rewrite, so the first entry is its record.
  const Runtime::LiftCheck& check = rt().liftChecks.begin()->second;
  EXPECT_EQ(check.calls, 1u);
  EXPECT_EQ(check.compared, 1u);
  EXPECT_EQ(check.differ, c.differ);
  EXPECT_EQ(check.notCompared, 0u);
  // One flag for each 2-byte word of the routine. The first word is run; the last belongs to a
  // literal, which is data and stays unmarked.
  ASSERT_EQ(check.reached.size(), g_layout.scaledLength / 2);
  EXPECT_TRUE(check.reached[0]);
  EXPECT_FALSE(check.reached.back()) << "the literal";

  ::testing::internal::CaptureStderr();
  // The summary is written here, not during the run, so it needs a capture of its own.
  Finish();
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string("rewrite scaled: 1 calls, 1 compared with the game's code: ") +
                     std::to_string(c.differ) + " differ"),
            std::string::npos)
      << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteCheck,
    ::testing::Values(
        CheckCase{"Exact", Scaled::Exact, "", 0},
        CheckCase{"LeftRegister", Scaled::LeaveR1,
                  "rewrite scaled differs (the game's code/the rewrite): r1 0000000C/00000000; "
                  "called with r4-r7 00000003 00000007 00000001 ",
                  1},
        CheckCase{"WrongStore", Scaled::WrongStore,
                  "rewrite scaled differs (the game's code/the rewrite): [%08X] 00/01; called",
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiftedRoutines, PokesComeFirstAndStay) {
  // Lifts are separated by semicolons, each with a list of address=value in hex. No lift is called
  // other, so its value must not show up. 1AB is cut to its low byte AB, "bad" is passed over, and
  // the entry after it still works.
  ScopedEnv poke("QUORVALIN_LIFT_POKE", "other:60FFE00=1;scaled:60FFE00=1AB, bad ,60FFE01=2");
  {
    ScopedEnv env("QUORVALIN_LIFT_CHECK", "1");
    AttachMode(2);
  }
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(RunToDone());
  ::testing::internal::GetCapturedStderr();
  // Guest address 0x060FFE00 is offset 0xFFE00 in high RAM.
  EXPECT_EQ(m->highRam[0xFFE00], 0xAB);
  EXPECT_EQ(m->highRam[0xFFE01], 0x02);
}

struct PeriodCase {
  const char* value;
  // Counting starts with a checked call: period 3 checks calls 1, 4 and 7, period 2 checks 1, 3, 5
  // and 7, and period 100 checks the first alone. 0 and -5 act like 1.
  uint64_t compared;  // of 7 calls
};

class CheckPeriod : public LiftedRoutines, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(CheckPeriod, ChecksEveryPeriodthCall) {
  {
    ScopedEnv env("QUORVALIN_LIFT_CHECK", GetParam().value);
    AttachMode(2);
  }
  for (int call = 0; call < 7; ++call) {
    Start(kProgramAddress);
    ASSERT_TRUE(RunToDone()) << call;
    ExpectResults();
  }
  // The rewrite runs on each call, checked or not. The period decides only how often the guest
  // code runs beside it.
  EXPECT_EQ(g_scaledRuns, 7);
  const Runtime::LiftCheck& check = rt().liftChecks.begin()->second;
  EXPECT_EQ(check.calls, 7u);
  EXPECT_EQ(check.compared, GetParam().compared);
  EXPECT_EQ(check.differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(Periods, CheckPeriod,
                         ::testing::Values(PeriodCase{"1", 7}, PeriodCase{"3", 3},
                                           PeriodCase{"2", 4}, PeriodCase{"0", 7},
                                           PeriodCase{"-5", 7}, PeriodCase{"100", 1}));

// Rewrites of `scaled` for checks run directly, each with one planted difference.
enum class Plant { None, R0, T, SevenLowBytes, DeadStack, BelowDeadStack, VramWrite };
// SetUp does not reset this, so a test that uses PlantingRewrite sets it first.
Plant g_plant = Plant::None;

// Does the work of scaled correctly, then adds the one difference chosen by g_plant. Without a
// plant the two runs must compare equal.
bool PlantingRewrite(Guest& g) {
  const uint32_t v = g.R(4) * 4;
  g.R(0) = g_plant == Plant::R0 ? v + 1 : v;
  g.R(1) = v;
  g.R(2) = g_layout.result;
  g.Write32(g_layout.result, v);
  const uint32_t sp = g.R(15);
  switch (g_plant) {
    case Plant::T: g.Cpu().SR |= machine::kSrT; break;
    case Plant::SevenLowBytes:
      for (uint32_t i = 0; i < 7; ++i) g.Write8(0x00200010 + i, 1);
      break;
    // The lowest byte that still counts as dead stack, and one well inside it. The next case
    // writes one byte lower, just outside.
    case Plant::DeadStack: g.Write8(sp - 0x4000, 1); g.Write8(sp - 0x100, 1); break;
    case Plant::BelowDeadStack: g.Write8(sp - 0x4001, 1); break;
    case Plant::VramWrite: g.Write16(0x25E00000, 0x1234); break;
    default: break;
  }
  g.Return(6);
  return true;
}

struct PlantCase {
  const char* name;
  Plant plant;
  // Bit n marks register n as not read by the caller and bit 16 marks T. A difference in marked
  // registers alone goes into registersOnly and is not reported.
  uint32_t unread;
  uint32_t stack;
  const char* text;  // between the colon and "; called"; "" = equal
  uint64_t registersOnly;
};

class PlantedCheck : public LiftedRoutines, public ::testing::WithParamInterface<PlantCase> {
 protected:
  // One checked call of `scaled` with r4 = 3, as the program makes it.
  bool CheckOnce(const Lift& lift, Runtime::LiftCheck& check) {
    // Start also sets the return address to kProgramDone, where the checked call must end.
    Start(g_layout.scaled);
    cpu().R[4] = 3;
    cpu().R[15] = GetParam().stack;
    return CheckRewrite(rt(), cpu(), lift, check);
  }
  // The hash is 0 because this lift goes straight to CheckRewrite without being registered.
  Lift LiftOf(uint32_t unread) const {
    return {"planted", g_layout.scaled, g_layout.scaledLength, 0, &PlantingRewrite, 1, unread};
  }
};

TEST_P(PlantedCheck, ComparesTheTwoRuns) {
  const PlantCase& c = GetParam();
  g_plant = c.plant;
  AttachMode(2);
  const Lift lift = LiftOf(c.unread);
  Runtime::LiftCheck check;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(CheckOnce(lift, check));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(cpu().PC, kProgramDone);
  EXPECT_EQ(cpu().R[0], 12u) << "the game's result stays";
  EXPECT_EQ(check.compared, 1u);
  EXPECT_EQ(check.registersOnly, c.registersOnly);
  // Starts at 6, and each printed report uses up one.
  EXPECT_EQ(check.reportsLeft, *c.text != '\0' ? 5u : 6u);
  if (*c.text == '\0') {
    EXPECT_EQ(check.differ, 0u);
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(check.differ, 1u);
    const std::string wanted =
        std::string("rewrite planted differs (the game's code/the rewrite):") + c.text +
        "; called with r4-r7 00000003 ";
    // Searching backwards from position 0 can match only at the start, so this means "begins with
    // wanted".
    EXPECT_EQ(err.rfind(wanted, 0), 0u) << err << "\nwanted: " << wanted;
  }
}

// The mask 0xFFFF covers r0 to r15 but not T, so ReadT is reported. Of seven differing bytes four
// are printed and the rest counted. With the stack at 0x060FFF00 the ignored range begins at
// 0x060FBF00, so 0x060FBEFF is reported. The same writes below a stack in low RAM are both
// reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedCheck,
    ::testing::Values(
        PlantCase{"Equal", Plant::None, 0, kStack, "", 0},
        PlantCase{"UnreadR0", Plant::R0, 1u << 0, kStack, "", 1},
        PlantCase{"ReadR0", Plant::R0, 1u << 1, kStack, " r0 0000000C/0000000D", 0},
        PlantCase{"UnreadT", Plant::T, 1u << 16, kStack, "", 1},
        PlantCase{"ReadT", Plant::T, 0xFFFF, kStack, " T 0/1", 0},
        PlantCase{"SevenBytes", Plant::SevenLowBytes, 0, kStack,
                  " [00200010] 00/01 [00200011] 00/01 [00200012] 00/01 [00200013] 00/01"
                  " (and 3 more bytes)",
                  0},
        PlantCase{"DeadStackInHighRam", Plant::DeadStack, 0, kStack, "", 0},
        PlantCase{"BelowTheDeadStack", Plant::BelowDeadStack, 0, kStack, " [060FBEFF] 00/01", 0},
        PlantCase{"StackInLowRam", Plant::DeadStack, 0, 0x00280000,
                  " [0027C000] 00/01 [0027FF00] 00/01", 0},
        PlantCase{"HardwareWrite", Plant::VramWrite, 0, kStack,
                  " hardware writes 0/1, the first to differ: no. 0 / [25E00000] = 1234", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiftedRoutines, TheSeventhDifferenceIsCountedButNotPrinted) {
  g_plant = Plant::R0;
  AttachMode(2);
  const Lift lift = {"planted", g_layout.scaled, g_layout.scaledLength, 0, &PlantingRewrite, 1, 0};
  Runtime::LiftCheck check;
  ::testing::internal::CaptureStderr();
  for (int call = 0; call < 7; ++call) {
    Start(g_layout.scaled);
    cpu().R[4] = 3;
    ASSERT_TRUE(CheckRewrite(rt(), cpu(), lift, check));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  // Each search starts one character after the last hit, so it moves on and ends when no report is
  // left.
  for (size_t at = err.find("rewrite planted differs"); at != std::string::npos;
       at = err.find("rewrite planted differs", at + 1))
    ++lines;
  EXPECT_EQ(lines, 6u) << err;
  // The count goes on after the printing has stopped.
  EXPECT_EQ(check.differ, 7u);
  EXPECT_EQ(check.compared, 7u);
  EXPECT_EQ(check.reportsLeft, 0u);
}

TEST_F(LiftedRoutines, NestedCallComesBackWhateverTheMarkerMemoryHolds) {
  // The marker 0x0FFFFFF0 mirrors 0x060FFFF0; code there would give r0 = 119 and loop.
  PutWords(*m, 0x060FFFF0, {0xE077, 0xAFFD, 0x0009});
  AttachMode(2);
  Start(g_layout.outer);
  cpu().R[4] = 6;
  Guest guest(cpu());
  EXPECT_TRUE(guest.Call(g_layout.twice));
  EXPECT_EQ(cpu().R[0], 12u);
  // Call puts PC and PR back as they were before it, while the result stays in r0.
  EXPECT_EQ(cpu().PC, g_layout.outer);
  EXPECT_EQ(cpu().PR, kProgramDone);
  EXPECT_EQ(rt().nestedDepth, 0u);

  // The same through the outer lift, with twice translated and entered by the dispatcher.
  Start(kProgramAddress);
  ASSERT_TRUE(RunToDone());
  ExpectResults();
  EXPECT_TRUE(g_outerCame);
}

TEST_F(LiftedRoutines, NestedCallThatDoesNotComeBackIsReported) {
  // twice becomes "bra twice; nop": it never returns.
  unsigned char* at = HostByte(*m, g_layout.twice);
  // 0xAFFE branches two words back from the address 4 bytes ahead, which is the branch itself. The
  // nop fills its delay slot.
  at[0] = 0xAF;
  at[1] = 0xFE;
  at[2] = 0x00;
  at[3] = 0x09;
  AttachMode(2);
  Start(g_layout.outer);
  cpu().R[4] = 6;
  Guest guest(cpu());
  ::testing::internal::CaptureStderr();
  // Call gives up and returns false, so a lift can react instead of hanging.
  EXPECT_FALSE(guest.Call(g_layout.twice));
  const std::string err = ::testing::internal::GetCapturedStderr();
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "Guest::Call(%08X): the routine did not come back (does it wait for something?)\n",
                g_layout.twice);
  EXPECT_EQ(err, expected);
  // The nesting level is taken back on this path too.
  EXPECT_EQ(rt().nestedDepth, 0u);
}

}  // namespace
}  // namespace quorvalin::test
