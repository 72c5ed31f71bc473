// Lifted routines: the registry, their entries at the head of the chains, and how the
// dispatcher and guest calls treat them. Their own program: the registry is never emptied.

#include <gtest/gtest.h>

#include <vector>

#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

// The routine the lifts stand for: mov #9,r0; rts; nop
const std::vector<uint16_t> kRoutine = {0xE009, 0x000B, 0x0009};
// Registers five lifts once per process and checks where attaching links their entries, when they
// are matched against guest code and which switches leave them out. The lifts share a routine that
// declines, so the result in R0 comes from the guest code at the same address. Environment
// switches are set before AttachMode, and a run then goes from Start to the SLEEP at kProgramDone,
// after which the chains, code copies and check records are inspected.
constexpr uint32_t kAt = 0x06010000;

// Hashes the big-endian bytes, as guest memory holds them. Hashing the uint16_t values directly
// would swap each pair on a little-endian host, and the lifts would not match.
uint64_t RoutineHash() {
  const std::vector<unsigned char> code = Code(kRoutine);
  return LiftHash(code.data(), code.size());
}

bool Declines(Guest&) { return false; }

// Registered once for the whole program, before any runtime is attached.
const Lift kLifts[] = {
    {"plain", kAt, 6, RoutineHash(), &Declines, 0, 0},
    {"A", kAt, 6, RoutineHash(), &Declines, 1, 0},       // a rewrite, registered later: first
    {"wrong", 0x06011000, 6, 0x1234, &Declines, 0, 0},   // hash of other code
    {"nowhere", 0x05000000, 6, 0, &Declines, 0, 0},      // no region
    {"high", 0x46010000, 6, 0, &Declines, 0, 0},         // past 1 GiB
};

class LiftsTest : public RuntimeTest {
 protected:
  static void SetUpTestSuite() {
    // The derived parameterized suite inherits this function, so it runs once for each suite. The
    // static local keeps the second call from registering the five lifts again, which would break
    // the registry size check.
    static const bool registered = (RegisterLifts(kLifts, std::size(kLifts)), true);
    (void)registered;
  }
  void SetUp() override {
    // The base goes first because it creates the machine that PutWords writes to.
    RuntimeTest::SetUp();
    PutWords(*m, kProgramDone, {0x001B, 0x0009});
    PutWords(*m, kAt, kRoutine);
    PutWords(*m, 0x06011000, kRoutine);
  }
};

TEST(LiftHashTest, IsFnv1a) {
  EXPECT_EQ(LiftHash(nullptr, 0), 0xCBF29CE484222325ull);
  const unsigned char a[] = {'a'};
  // One byte is enough to tell FNV-1a from FNV-1, which multiplies before the xor instead of after
  // it.
  EXPECT_EQ(LiftHash(a, 1), 0xAF63DC4C8601EC8Cull);
}

TEST_F(LiftsTest, RegistryKeepsOrderAndIgnoresEmptyRegistrations) {
  RegisterLifts(nullptr, 0);
  ASSERT_EQ(RegisteredLifts().size(), std::size(kLifts));
  EXPECT_STREQ(RegisteredLifts()[0].name, "plain");
  EXPECT_STREQ(RegisteredLifts()[4].name, "high");
}

TEST_F(LiftsTest, LiftEntriesStandAtTheHeadOfTheirChains) {
  AttachMode(2);
  std::vector<Entry*> chain = Chain(rt(), kAt);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_STREQ(chain[0]->lift->name, "A");
  EXPECT_STREQ(chain[1]->lift->name, "plain");
  EXPECT_EQ(chain[0]->code, nullptr) << "not matched before its first dispatch";
  EXPECT_EQ(chain[0]->length, 6);
  // A block made later stands behind them.
  const std::vector<unsigned char> copy = Code(kRoutine);
  // 0x10000 is the offset of kAt in high work RAM, so the block joins the chain that already holds
  // the two lifts.
  Entry* block = AddBlock(rt(), rt().regions[kHighRam], 0x10000, copy.data(), 3, 0b100, nullptr,
                          nullptr, false, true);
  chain = Chain(rt(), kAt);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2], block);
  EXPECT_EQ(rt().entries.size(), 3u + 2u) << "five lifts, two without a region";
}

TEST_F(LiftsTest, NoLiftsSwitchLeavesThemOut) {
  ScopedEnv env("QUORVALIN_NO_LIFTS", "1");
  AttachMode(2);
  EXPECT_TRUE(Chain(rt(), kAt).empty());
  // Nothing has run yet: the switch acts while attaching, so no entries are made, rather than made
  // and skipped later.
  EXPECT_TRUE(rt().entries.empty());
}

TEST_F(LiftsTest, MatchingCodeIsCopiedOnceAndDeclinedLiftsFallThrough) {
  AttachMode(2);
  Start(kAt);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(cpu().R[0], 9u) << "the guest code ran";
  const std::vector<Entry*> chain = Chain(rt(), kAt);
  ASSERT_GE(chain.size(), 3u);
  ASSERT_NE(chain[0]->code, nullptr);
  // 0xE0 is the high byte of 0xE009, so the copy keeps guest byte order.
  EXPECT_EQ(chain[0]->code[0], 0xE0);
  EXPECT_EQ(rt().codeCopies.size(), 2u + 2u) << "both lifts, the block made, the SLEEP";
  // A declined dispatch does not count as a run of the lift.
  EXPECT_EQ(chain[0]->runs, 0u);

  // The lift whose hash does not match stays unmatched.
  Start(0x06011000);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(Chain(rt(), 0x06011000)[0]->code, nullptr);
}

TEST_F(LiftsTest, ChangedCodeIsNotTheLiftsAnyMore) {
  AttachMode(2);
  Start(kAt);
  ASSERT_TRUE(RunToDone());
  // Taken after the first run, so the copies for the lifts, the first block and the SLEEP are
  // already in it.
  const size_t copies = rt().codeCopies.size();
  PutWords(*m, kAt, {0xE008});  // behind the runtime's back: lifts compare on every dispatch
  Start(kAt);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(cpu().R[0], 8u);
  EXPECT_EQ(rt().codeCopies.size(), copies + 1) << "only the new block";
}

TEST_F(LiftsTest, LiftsAreIgnoredOutsideModesTwoAndThree) {
  AttachMode(1);
  Start(kAt);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(Chain(rt(), kAt)[0]->code, nullptr) << "never looked at";
  EXPECT_TRUE(rt().liftChecks.empty());
}

TEST_F(LiftsTest, CallToALiftIsDeclinedWithoutCounting) {
  AttachMode(2);
  Start(kAt);
  EXPECT_FALSE(Call(cpu(), 1000, -1, kProgramDone));
  EXPECT_EQ(rt().callsDeclined + rt().callsMade + rt().tailCalls, 0u);
}

struct SkipCase {
  const char* skip;
  bool checked;
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << '"' << c.skip << '"'; }

class RewriteSkipTest : public LiftsTest, public ::testing::WithParamInterface<SkipCase> {};

// Of the lifts that match at kAt, A is the one marked as a rewrite, so there is one check record
// or none. In "AB,C" neither item equals A and it is still checked; a prefix is not enough. In
// "C,A" the second item names it.
TEST_P(RewriteSkipTest, SkipListNamesWholeItems) {
  ScopedEnv env("QUORVALIN_LIFT_SKIP", GetParam().skip);
  AttachMode(2);
  Start(kAt);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(rt().liftChecks.size(), GetParam().checked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Lists, RewriteSkipTest,
                         ::testing::Values(SkipCase{"AB,C", true}, SkipCase{"C,A", false},
                                           SkipCase{"A", false}, SkipCase{"", true}),
                         [](const auto& info) {
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // "AB,C" becomes AB_C.
                           std::string name = info.param.skip;
                           for (char& c : name) c = c == ',' ? '_' : c;
                           return name.empty() ? std::string("Empty") : name;
                         });

TEST_F(LiftsTest, NoRewritesSkipsEveryRewrite) {
  ScopedEnv env("QUORVALIN_NO_REWRITES", "");
  AttachMode(2);
  Start(kAt);
  ASSERT_TRUE(RunToDone());
  EXPECT_TRUE(rt().liftChecks.empty());
}

TEST_F(LiftsTest, ChecksCountTheRewritesUses) {
  ScopedEnv env("QUORVALIN_LIFT_CHECK", "3");
  AttachMode(2);
  for (int i = 0; i < 4; ++i) {
    Start(kAt);
    ASSERT_TRUE(RunToDone());
  }
  ASSERT_EQ(rt().liftChecks.size(), 1u);
  // The four uses share one record, and its count goes on past the 3 given in the switch.
  EXPECT_EQ(rt().liftChecks.begin()->second.calls, 4u);
}

}  // namespace
}  // namespace quorvalin::test
