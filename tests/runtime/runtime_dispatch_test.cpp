// The dispatcher on guest programs: the same end state as the plain interpreter, blocks made
// while running, idle loops, sync points, and the places where the interpreter takes over.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

struct Outcome {
  CpuState cpu;
  std::vector<unsigned char> high, low;
};

// Runs rt_program to its SLEEP on a fresh machine: with the dispatcher in `mode`, or with the
// plain interpreter when mode is negative.
Outcome RunProgram(int mode, uint64_t slice, const std::function<void(Machine&)>& check = {}) {
  Machine m;
  m.Reset(true);
  const std::vector<uint8_t> code = ReadFixture("sh2/rt_program.bin");
  EXPECT_FALSE(code.empty());
  std::copy(code.begin(), code.end(), m.highRam + (kProgramAddress & 0xFFFFF));
  LoadRomRoutine(m);
  m.master.PC = kProgramAddress;
  m.master.R[15] = kStack;
  m.master.cycles = 0;
  if (mode >= 0) {
    Options options;
    options.mode = static_cast<uint32_t>(mode);
    Attach(m, options);
  }
  Probe probe;
  probe.Install(m.master);
  EXPECT_TRUE(RunUntil(m.master, probe, slice));
  Outcome out{StateOf(m.master, probe.cycles), {m.highRam, m.highRam + 0x100000},
              {m.lowRam, m.lowRam + 0x100000}};
  if (check) check(m);
  Finish();
  return out;
}

struct ModeCase {
  int mode;
  uint64_t slice;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode << " slice " << c.slice; }

class SameAsInterpreterTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SameAsInterpreterTest, EndsInTheSameState) {
  static const Outcome reference = RunProgram(-1, 1000);
  // What the program computes, so that a broken program cannot pass by being broken both ways.
  const CpuState& r = reference.cpu;
  EXPECT_EQ(r.PC, kProgramDone);
  EXPECT_EQ(r.R[3], 50u);
  EXPECT_EQ(r.R[9], 4u) << "low work RAM, VDP1 VRAM and ROM routines";
  EXPECT_EQ(r.R[10], 1u) << "trap handler";
  EXPECT_EQ(r.R[11], 60u);
  EXPECT_EQ(r.R[12], 6u) << "patched routine";
  EXPECT_EQ(r.R[13], 19u);
  EXPECT_EQ(r.R[14], 3u) << "division interrupt";
  EXPECT_EQ(r.R[15], kStack);

  const Outcome out = RunProgram(GetParam().mode, GetParam().slice);
  EXPECT_EQ(out.cpu, reference.cpu);
  EXPECT_TRUE(out.high == reference.high);
  EXPECT_TRUE(out.low == reference.low);
}

INSTANTIATE_TEST_SUITE_P(Modes, SameAsInterpreterTest,
                         ::testing::Values(ModeCase{3, 1}, ModeCase{3, 7}, ModeCase{3, 100},
                                           ModeCase{3, 1'000'000}, ModeCase{2, 50},
                                           ModeCase{1, 13}, ModeCase{1, 1'000'000},
                                           ModeCase{0, 64}),
                         [](const auto& info) {
                           return "Mode" + std::to_string(info.param.mode) + "Slice" +
                                  std::to_string(info.param.slice);
                         });

TEST(DispatcherProgramTest, MakesBlocksWhileRunningAndCatchesPatchedCode) {
  RunProgram(3, 500, [](Machine& m) {
    Runtime& rt = *g_rt;
    EXPECT_GT(rt.runtimeBlocks, 10u);
    EXPECT_EQ(rt.buildBlocks, 0u);
    // The patched routine ran as two blocks: the newer one first, the older one invalid.
    const uint32_t patched = Find(m, {0x7C05, 0x000B, 0x0009});
    const std::vector<Entry*> chain = Chain(rt, patched);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_TRUE(chain[0]->runTime && chain[1]->runTime);
    EXPECT_EQ(chain[0]->code[1], 0x05);
    EXPECT_EQ(chain[1]->code[1], 0x01);
    EXPECT_FALSE(chain[1]->valid);
    EXPECT_EQ(chain[0]->runs, 1u);
    EXPECT_EQ(chain[1]->runs, 1u);
    // The trap stood in no block: one placeholder, left to the interpreter.
    const std::vector<Entry*> trap = Chain(rt, Find(m, {0xC321}));
    ASSERT_EQ(trap.size(), 1u);
    EXPECT_TRUE(trap[0]->singleStep);
    EXPECT_EQ(trap[0]->length, 2);
    // Low work RAM and ROM code ran as blocks of their regions; VDP1 VRAM has none.
    EXPECT_FALSE(Chain(rt, 0x00201000).empty());
    EXPECT_FALSE(Chain(rt, 0x00001000).empty());
    // The straight run of 60 instructions was cut at 48.
    const uint32_t straight = Find(m, std::vector<uint16_t>(60, 0x7B01));
    const std::vector<Entry*> first = Chain(rt, straight);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back()->length, 96);
    EXPECT_FALSE(Chain(rt, straight + 96).empty());
  });
}

class DispatchTest : public RuntimeTest {
 protected:
  // A SLEEP where guest programs stop.
  void SetUp() override {
    RuntimeTest::SetUp();
    PutWords(*m, kProgramDone, {0x001B, 0x0009});
  }
};

TEST_F(DispatchTest, RefusesWhereNothingCanRun) {
  AttachMode(2);
  const struct {
    uint32_t pc;
    uint8_t pending;
  } cases[] = {
      {0x06001001, 0},  // odd
      {0x40000000, 0},  // past the regions
      {0xC0000000, 0},  // cache array
      {0x05C00000, 0},  // VDP1 VRAM: no region
      {0x00080000, 0},  // past the ROM
      {0x06001000, 1},  // interrupt pending
  };
  for (const auto& c : cases) {
    cpu().PC = c.pc;
    cpu().interruptPending = c.pending;
    cpu().idle = 1;
    const uint64_t activity = machine::g_activity;
    EXPECT_FALSE(Dispatch(cpu(), 1000, g_rt.get())) << std::hex << c.pc;
    EXPECT_EQ(machine::g_activity, activity + 1);
    EXPECT_EQ(cpu().idle, 0);
    EXPECT_EQ(cpu().cycles, 0u);
  }
  EXPECT_EQ(rt().runtimeBlocks, 0u);
}

TEST_F(DispatchTest, CpuHookedToAnotherRuntimeIsInterpreted) {
  AttachMode(3);
  PutWords(*m, 0x06001000, {0x0009, 0x000B, 0x0009});
  cpu().PC = 0x06001000;
  int other = 0;
  EXPECT_FALSE(Dispatch(cpu(), 1000, &other));
  EXPECT_FALSE(Dispatch(cpu(), 1000, nullptr));
  EXPECT_EQ(rt().runtimeBlocks, 0u);
  Finish();
  EXPECT_FALSE(Dispatch(cpu(), 1000, cpu().hookContext)) << "after Finish";
}

TEST_F(DispatchTest, PlaceholdersAreMadeOnceAndLeftToTheInterpreter) {
  // r1 = 3; loop: trapa #0x22; dt r1; bf loop; then to the SLEEP. The handler returns at once.
  PutWords(*m, 0x06006000, {0xE103, 0xC322, 0x4110, 0x8BFC, 0xD001, 0x402B, 0x0009, 0x0009,
                            0x0600, 0x4004});
  PutWords(*m, 0x06006100, {0x002B, 0x0009});               // rte; nop
  PutWords(*m, 0x06007000 + 0x22 * 4, {0x0600, 0x6100});    // vector 0x22
  cpu().VBR = 0x06007000;
  Start(0x06006000);
  AttachMode(3);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(cpu().R[1], 0u);
  const std::vector<Entry*> trap = Chain(rt(), 0x06006002);
  ASSERT_EQ(trap.size(), 1u);
  EXPECT_TRUE(trap[0]->singleStep);
  // Each hit is dispatched twice: at the end of the call that reached it, and again when the
  // run loop asks once more before interpreting it.
  EXPECT_EQ(trap[0]->runs, 6u);
  EXPECT_EQ(rt().runtimeBlocks, 5u);  // start, trap, loop tail, handler, SLEEP
}

TEST_F(DispatchTest, IdleLoopsAreDetectedAndLeftWhenTheyTouchHardware) {
  ASSERT_TRUE(LoadProgram("rt_idle.bin"));
  AttachMode(3);
  uint64_t now = 0;
  // The snapshot taken at the program's first block differs from the loop's registers: it is
  // taken anew after 257 visits that differ, and from then on every visit matches it.
  int slices = 0;
  while (cpu().idle == 0 && slices < 1000) {
    now = cpu().Advance(now + 100, now);
    ++slices;
  }
  EXPECT_GE(slices, 250);
  EXPECT_LE(slices, 260);
  now = cpu().Advance(now + 100, now);
  EXPECT_EQ(cpu().idle, 1) << "polling high work RAM touches no hardware";

  PutWords(*m, 0x06008000, {0, 1});
  for (int i = 0; i < 5; ++i) now = cpu().Advance(now + 1000, now);
  EXPECT_EQ(cpu().R[2], 1u);
  EXPECT_EQ(cpu().idle, 0) << "polling low work RAM reads the bus on every pass";

  PutWords(*m, 0x00208000, {0, 1});
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(cpu().R[2], 2u);
}

TEST_F(DispatchTest, InterpreterAloneNeverMarksIdle) {
  ASSERT_TRUE(LoadProgram("rt_idle.bin"));
  uint64_t now = 0;
  for (int i = 0; i < 5; ++i) now = cpu().Advance(now + 1000, now);
  EXPECT_EQ(cpu().idle, 0);
}

TEST_F(DispatchTest, SyncPointYieldsOnceThenRuns) {
  PutWords(*m, 0x06006000, {0xE105, 0x7101, 0xD001, 0x402B, 0x0009, 0x0009, 0x0600, 0x4004});
  Start(0x06006000);
  AttachMode(3, {0x06006002});
  // The first block is cut before the sync point.
  EXPECT_TRUE(Dispatch(cpu(), 1'000'000, g_rt.get()));
  EXPECT_EQ(cpu().PC, 0x06006002u);
  EXPECT_EQ(cpu().cycles, 1u + 256u);
  EXPECT_EQ(cpu().leaveNow, 1);
  cpu().leaveNow = 0;
  const std::vector<Entry*> at = Chain(rt(), 0x06006002);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_TRUE(at[0]->syncPoint);
  EXPECT_EQ(at[0]->runs, 1u);
  // The next call runs it.
  EXPECT_TRUE(Dispatch(cpu(), 1'000'000, g_rt.get()));
  EXPECT_EQ(cpu().R[1], 6u);
  EXPECT_EQ(cpu().PC, kProgramDone);
  EXPECT_EQ(cpu().leaveNow, 0);
}

TEST_F(DispatchTest, RunStopsAtTheLimitOnlyAtBackwardEdges) {
  // r1 = 100; loop: dt r1; bf loop (a block that loops to its own start); rts; nop.
  PutWords(*m, 0x06006000, {0xE164, 0x0009});
  PutWords(*m, 0x06006004, {0x4110, 0x8BFD, 0x000B, 0x0009});
  cpu().PC = 0x06006004;
  cpu().R[1] = 100;
  AttachMode(3);
  EXPECT_TRUE(Dispatch(cpu(), 10, g_rt.get()));
  // Three passes of three cycles reach 9, the fourth 12: stopped at the loop head.
  EXPECT_EQ(cpu().cycles, 12u);
  EXPECT_EQ(cpu().PC, 0x06006004u);
  EXPECT_EQ(cpu().R[1], 96u);
  EXPECT_EQ(cpu().resumeIndex, 0u);
  EXPECT_EQ(rt().cpus[0].pending.entry, Chain(rt(), 0x06006004)[0]);
  EXPECT_EQ(rt().cpus[0].pending.blockIndex, 0u);
  EXPECT_EQ(rt().cpus[0].pending.returnAddress, 0x06006004u);
  // The next dispatch takes the block up through the pending frame.
  EXPECT_TRUE(Dispatch(cpu(), 30, g_rt.get()));
  EXPECT_EQ(rt().stoppedResumed, 1u);
  EXPECT_EQ(cpu().cycles, 30u);
  EXPECT_EQ(cpu().R[1], 90u);
  EXPECT_EQ(rt().cpus[0].pending.returnAddress, 0x06006004u);
}

TEST_F(DispatchTest, ModeOneUsesEntriesIntoTheMiddleOfABlock) {
  // mov #1,r1; mov #2,r2; mov #3,r3; rts; nop — entered at its first and then its third word.
  PutWords(*m, 0x06006000, {0xE101, 0xE202, 0xE303, 0x000B, 0x0009});
  Start(0x06006000);
  AttachMode(1);
  ASSERT_TRUE(RunToDone());
  cpu().sleeping = 0;
  Start(0x06006004);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(rt().runtimeBlocks, 2u) << "start block and SLEEP";
  const std::vector<Entry*> middle = Chain(rt(), 0x06006004);
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_EQ(middle[0]->instruction, 2);
  EXPECT_EQ(middle[0]->runs, 1u);
}

TEST_F(DispatchTest, ModesTwoAndThreeStartNewBlocksInTheMiddle) {
  PutWords(*m, 0x06006000, {0xE101, 0xE202, 0xE303, 0x000B, 0x0009});
  Start(0x06006000);
  AttachMode(3);
  ASSERT_TRUE(RunToDone());
  cpu().sleeping = 0;
  Start(0x06006004);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(rt().runtimeBlocks, 3u);
  const std::vector<Entry*> middle = Chain(rt(), 0x06006004);
  ASSERT_EQ(middle.size(), 2u);
  EXPECT_EQ(middle[0]->instruction, 0);
  EXPECT_EQ(middle[0]->runs, 1u);
  EXPECT_EQ(middle[1]->instruction, 2);
  EXPECT_EQ(middle[1]->runs, 0u);
}

TEST_F(DispatchTest, WithoutCodeTrackingEveryDispatchCompares) {
  // r1 = 3; loop: bsr sub; nop; dt r1; bf loop; then to the SLEEP. sub: rts; nop.
  PutWords(*m, 0x06006000, {0xE103, 0xB009, 0x0009, 0x4110, 0x8BFB, 0xD001, 0x402B, 0x0009,
                            0x0600, 0x4004});
  PutWords(*m, 0x06006018, {0x000B, 0x0009});
  AttachMode(3);
  Start(0x06006000);
  ASSERT_TRUE(RunToDone());
  const uint64_t tracked = rt().codeCompares;
  EXPECT_EQ(cpu().R[1], 0u);

  ScopedEnv env("QUORVALIN_NO_CODE_TRACKING", "1");
  AttachMode(3);
  EXPECT_EQ(machine::g_codeSize, 0u);
  Start(0x06006000);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(cpu().R[1], 0u);
  EXPECT_GT(rt().codeCompares, tracked + 3);
}

TEST_F(DispatchTest, LookUpsOfAnAddressRunAgainFollowCodeChanges) {
  // mov #1,r2; mov.l @(4,pc),r0; jmp @r0; nop; then the SLEEP's address — run, patched to
  // mov #2,r2 through the CPU, run, patched back, run.
  const uint32_t at = 0x06006000;
  PutWords(*m, at, {0xE201, 0xD001, 0x402B, 0x0009, 0x0600, 0x4004});
  for (const uint32_t mode : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    AttachMode(mode);
    for (const uint16_t first : {0xE201, 0xE201, 0xE202, 0xE202, 0xE201}) {
      cpu().Write16(at, first);
      cpu().sleeping = 0;
      Start(at);
      ASSERT_TRUE(RunToDone());
      EXPECT_EQ(cpu().R[2], first & 0xFFu);
    }
    // The first version's block is taken up again once its code is back.
    EXPECT_EQ(rt().runtimeBlocks, 3u) << "both versions and the SLEEP";
  }
}

TEST_F(DispatchTest, ANewerBlockIsTakenAtAnAddressLookedUpBefore) {
  // mov #1,r1; mov #2,r2; mov #3,r3; rts; nop — entered twice at its third word, then at its
  // first (a newer block whose entries go ahead of the older one's), then at its third again.
  PutWords(*m, 0x06006100, {0xE101, 0xE202, 0xE303, 0x000B, 0x0009});
  AttachMode(1);
  for (const uint32_t pc : {0x06006104u, 0x06006104u, 0x06006100u, 0x06006104u}) {
    cpu().sleeping = 0;
    Start(pc);
    ASSERT_TRUE(RunToDone());
  }
  const std::vector<Entry*> middle = Chain(rt(), 0x06006104);
  ASSERT_EQ(middle.size(), 2u);
  EXPECT_EQ(middle[0]->instruction, 2) << "the newer block's entry leads";
  EXPECT_EQ(middle[0]->runs, 1u);
  EXPECT_EQ(middle[1]->instruction, 0);
  EXPECT_EQ(middle[1]->runs, 2u);
}

TEST_F(DispatchTest, WithTheCodeAuditEveryDispatchCompares) {
  // r1 = 10; loop: dt r1; bf loop (through the dispatcher at every pass); then to the SLEEP.
  PutWords(*m, 0x06006000, {0xE10A, 0x4110, 0x8BFD, 0xD001, 0x402B, 0x0009, 0x0600, 0x4004});
  ScopedEnv env("QUORVALIN_VERIFY_CODE", "1");
  AttachMode(1);
  Start(0x06006000);
  ASSERT_TRUE(RunToDone());
  EXPECT_EQ(cpu().R[1], 0u);
  // Every run of an entry made before that dispatch compared its code.
  uint64_t runs = 0;
  for (const Entry& e : rt().entries) runs += e.runs;
  EXPECT_GE(runs, 10u);
  EXPECT_EQ(rt().codeCompares, runs - rt().runtimeBlocks);
  EXPECT_EQ(rt().unnoticedChanges, 0u);
}

}  // namespace
}  // namespace quorvalin::test
