// Translations in a test table, written by hand to the contract of generated code: registered,
// validated against memory, run in mode 2, resumed through the resume index, dropped when their
// code changes, and guest calls made as host calls between them.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

// --- exits as generated code leaves them ---

void Leave(SH2& cpu, uint64_t count) {
  cpu.cycles = count;
  cpu.lastLoaded = machine::kNoLoad;
  cpu.interruptWindow = 1;
  cpu.inDelaySlot = 0;
}

void DelayedExit(SH2& cpu, uint32_t target, uint64_t count) {
  cpu.PC = target;
  cpu.delayTarget = target;
  cpu.interruptPending = cpu.pendingLevel > cpu.InterruptMask();
  Leave(cpu, count);
}

void EdgeExit(SH2& cpu, uint32_t pc, uint32_t resume, uint64_t count) {
  cpu.PC = pc;
  cpu.resumeIndex = resume;
  Leave(cpu, count);
}

struct Calls {
  int a = 0, f = 0, s0 = 0, s1 = 0, g = 0, g0 = 0, g1 = 0, w = 0, v1 = 0, v2 = 0, rec = 0;
  std::vector<unsigned> fEntries;
} g_calls;

// 0x06010000: mov #1,r0; add r0,r1; rts; nop
const unsigned char kCodeA[] = {0xE0, 0x01, 0x31, 0x0C, 0x00, 0x0B, 0x00, 0x09};
void BlockA(SH2& cpu, unsigned long, unsigned) {
  ++g_calls.a;
  uint64_t c = cpu.cycles;
  cpu.R[0] = 1;
  cpu.R[1] += cpu.R[0];
  c += 2 + 3;
  DelayedExit(cpu, cpu.PR, c);
}

// 0x06011000: mov #0,r2; mov #10,r3; loop: add #1,r2; dt r3; bf loop; rts; nop
const unsigned char kCodeF[] = {0xE2, 0x00, 0xE3, 0x0A, 0x72, 0x01, 0x43, 0x10,
                                0x8B, 0xFC, 0x00, 0x0B, 0x00, 0x09};
const unsigned char* const kCodeF1 = kCodeF + 4;  // the loop head: a block of its own

// The loop body: true when the loop ends.
bool LoopPass(SH2& cpu, uint64_t& c) {
  cpu.R[2] += 1;
  cpu.R[3] -= 1;
  cpu.SetT(cpu.R[3] == 0);
  c += 4;
  return cpu.T();
}

// The function of blocks 0 (+0) and 1 (+4).
void FunctionF(SH2& cpu, unsigned long deadline, unsigned entry) {
  ++g_calls.f;
  g_calls.fEntries.push_back(entry);
  static const int32_t kBlockAt[] = {0, 4};
  const unsigned k = entry < 2 ? entry : 0;
  const uint32_t base = cpu.PC - static_cast<uint32_t>(kBlockAt[k]);
  uint64_t c = cpu.cycles;
  if (k == 0) {
    cpu.R[2] = 0;
    cpu.R[3] = 10;
    c += 2;
    if (LoopPass(cpu, c)) {
      DelayedExit(cpu, cpu.PR, c + 3);
      return;
    }
    // Forward edge to block 1.
    if (cpu.interruptPending) return EdgeExit(cpu, base + 4, 2, c);
  }
  while (!LoopPass(cpu, c)) {
    // Backward edge from block 1 to itself.
    if (c >= deadline || cpu.interruptPending) return EdgeExit(cpu, base + 4, 2, c);
  }
  DelayedExit(cpu, cpu.PR, c + 3);
}

// Whether SingleF0 chains to the loop block at its taken BF.
bool g_chainOut = false;

// The single block at 0x06011000: the taken BF leaves it.
void SingleF0(SH2& cpu, unsigned long deadline, unsigned) {
  ++g_calls.s0;
  const uint32_t base = cpu.PC;
  uint64_t c = cpu.cycles;
  cpu.R[2] = 0;
  cpu.R[3] = 10;
  c += 2;
  if (!LoopPass(cpu, c)) {
    cpu.PC = base + 4;
    Leave(cpu, c);
    if (g_chainOut) ChainNext(cpu, deadline);
    return;
  }
  DelayedExit(cpu, cpu.PR, c + 3);
}

// The single block at 0x06011004: a loop to its own first instruction.
void SingleF1(SH2& cpu, unsigned long deadline, unsigned) {
  ++g_calls.s1;
  const uint32_t base = cpu.PC;
  uint64_t c = cpu.cycles;
  while (!LoopPass(cpu, c))
    if (c >= deadline || cpu.interruptPending) return EdgeExit(cpu, base, 1, c);
  DelayedExit(cpu, cpu.PR, c + 3);
}

// A caller: sts.l pr,@-r15; mov.l @(3,pc),r0; jsr @r0; nop; lds.l @r15+,pr; add #1,r5; rts;
// nop; .long callee. The literal is read from memory, so the same translation serves every copy
// at another address. Block 1 (+8) is the call's continuation.
const unsigned char kCodeG[] = {0x4F, 0x22, 0xD0, 0x03, 0x40, 0x0B, 0x00, 0x09,
                                0x4F, 0x26, 0x75, 0x01, 0x00, 0x0B, 0x00, 0x09};
const unsigned char* const kCodeG1 = kCodeG + 8;

// Block 0 up to the call; false when the translation must return.
bool CallerBlock0(SH2& cpu, uint32_t base, uint64_t& c) {
  cpu.R[15] -= 4;
  cpu.Write32(cpu.R[15], cpu.PR);
  c += 1;
  if (cpu.interruptPending) {
    cpu.PC = base + 2;
    Leave(cpu, c);
    cpu.interruptWindow = 0;
    return false;
  }
  cpu.cycles = c;
  cpu.interruptWindow = 1;
  cpu.R[0] = cpu.Read32(base + 16);
  c += 1;
  if (cpu.interruptPending) {
    cpu.PC = base + 4;
    Leave(cpu, c);
    cpu.lastLoaded = 0;
    return false;
  }
  cpu.PR = base + 8;
  c += 3;
  DelayedExit(cpu, cpu.R[0], c);
  return true;
}

void CallerBlock1(SH2& cpu, uint32_t base, uint64_t c) {
  cpu.cycles = c;
  cpu.PR = cpu.Read32(cpu.R[15]);
  cpu.R[15] += 4;
  c += 1;
  if (cpu.interruptPending) {
    cpu.PC = base + 10;
    Leave(cpu, c);
    cpu.interruptWindow = 0;
    cpu.lastLoaded = 16;
    return;
  }
  cpu.R[5] += 1;
  DelayedExit(cpu, cpu.PR, c + 4);
}

void FunctionG(SH2& cpu, unsigned long deadline, unsigned entry) {
  ++g_calls.g;
  static const int32_t kBlockAt[] = {0, 8};
  const unsigned k = entry < 2 ? entry : 0;
  const uint32_t base = cpu.PC - static_cast<uint32_t>(kBlockAt[k]);
  uint64_t c = cpu.cycles;
  if (k == 0) {
    if (!CallerBlock0(cpu, base, c)) return;
    if (!Call(cpu, deadline, 1, base + 8)) return;
    c = cpu.cycles;
  }
  CallerBlock1(cpu, base, c);
}

void SingleG0(SH2& cpu, unsigned long deadline, unsigned) {
  ++g_calls.g0;
  const uint32_t base = cpu.PC;
  uint64_t c = cpu.cycles;
  if (!CallerBlock0(cpu, base, c)) return;
  TailCall(cpu, deadline);
}

void SingleG1(SH2& cpu, unsigned long, unsigned) {
  ++g_calls.g1;
  CallerBlock1(cpu, cpu.PC - 8, cpu.cycles);
}

// 0x06016000: mov.w r1,@r2; rts; nop
const unsigned char kCodeW[] = {0x22, 0x11, 0x00, 0x0B, 0x00, 0x09};
void BlockW(SH2& cpu, unsigned long, unsigned) {
  ++g_calls.w;
  const uint32_t base = cpu.PC;
  uint64_t c = cpu.cycles;
  cpu.Write16(cpu.R[2], cpu.R[1]);
  c += 1;
  if (cpu.interruptPending) {
    cpu.PC = base + 2;
    return Leave(cpu, c);
  }
  DelayedExit(cpu, cpu.PR, c + 3);
}

// Two variants at 0x06012000: mov #1,r0 or mov #2,r0; rts; nop
const unsigned char kCodeV1[] = {0xE0, 0x01, 0x00, 0x0B, 0x00, 0x09};
const unsigned char kCodeV2[] = {0xE0, 0x02, 0x00, 0x0B, 0x00, 0x09};
void VariantOne(SH2& cpu, unsigned long, unsigned) {
  ++g_calls.v1;
  cpu.R[0] = 1;
  DelayedExit(cpu, cpu.PR, cpu.cycles + 4);
}
void VariantTwo(SH2& cpu, unsigned long, unsigned) {
  ++g_calls.v2;
  cpu.R[0] = 2;
  DelayedExit(cpu, cpu.PR, cpu.cycles + 4);
}

// The alternative translation of the variant at 0x06019000 (mode 0).
unsigned g_alternativeEntry = 99;
void Alternative(SH2& cpu, unsigned long, unsigned entry) {
  g_alternativeEntry = entry;
  cpu.R[0] = 3;
  DelayedExit(cpu, cpu.PR, cpu.cycles + 4);
}

// 0x06014000, recursive: rec: dt r6; bt out; sts.l pr,@-r15; bsr rec; add #1,r7;
// lds.l @r15+,pr; out: rts; add #1,r8. Only mode 3 runs it: its translation must not run.
const unsigned char kCodeRec[] = {0x46, 0x10, 0x89, 0x03, 0x4F, 0x22, 0xBF, 0xFB,
                                  0x77, 0x01, 0x4F, 0x26, 0x00, 0x0B, 0x78, 0x01};
void Recursive(SH2&, unsigned long, unsigned) {
  ++g_calls.rec;
  ADD_FAILURE() << "a translation ran in mode 3";
}

constexpr uint32_t kA = 0x06010000, kF = 0x06011000, kV = 0x06012000, kG = 0x06013000;
constexpr uint32_t kRec = 0x06014000, kG2 = 0x06015000, kW = 0x06016000, kG3 = 0x06017000;
constexpr uint32_t kG4 = 0x06018100, kPlain = 0x06018000, kAlt = 0x06019000;
constexpr uint32_t kG5 = 0x0601A000;  // a caller of the loop block at kF + 4

const FunctionBlock kBlocksF[] = {{0, 14, kCodeF}, {4, 10, kCodeF1}};
const FunctionBlock kBlocksG[] = {{0, 8, kCodeG}, {8, 8, kCodeG1}};
const FunctionBlock kBlocksRec[] = {{0, 10, kCodeRec}, {10, 6, kCodeRec + 10}, {12, 4, kCodeRec + 12}};

const GeneratedBlock kBlocks[] = {
    {kA, 4, kCodeA, nullptr, &BlockA},
    {kF, 7, kCodeF, nullptr, &SingleF0},
    {kF + 4, 5, kCodeF1, nullptr, &SingleF1},
    {kV, 3, kCodeV1, nullptr, &VariantOne},
    {kV, 3, kCodeV2, nullptr, &VariantTwo},
    {kG, 4, kCodeG, nullptr, &SingleG0},
    {kG + 8, 4, kCodeG1, nullptr, &SingleG1},
    {kRec, 5, kCodeRec, nullptr, &Recursive},
    {kG2, 4, kCodeG, nullptr, &SingleG0},
    {kG2 + 8, 4, kCodeG1, nullptr, &SingleG1},
    {kW, 3, kCodeW, nullptr, &BlockW},
    {kG3, 4, kCodeG, nullptr, &SingleG0},
    {kG3 + 8, 4, kCodeG1, nullptr, &SingleG1},
    {kG4, 4, kCodeG, nullptr, &SingleG0},
    {kG4 + 8, 4, kCodeG1, nullptr, &SingleG1},
    {kAlt, 3, kCodeV1, &Alternative, &VariantOne},
    {kG5, 4, kCodeG, nullptr, &SingleG0},
    {kG5 + 8, 4, kCodeG1, nullptr, &SingleG1},
};
const GeneratedFunction kFunctions[] = {
    {kF, 0, &FunctionF, kBlocksF, 2},     {kG, 0, &FunctionG, kBlocksG, 2},
    {kRec, 0, &Recursive, kBlocksRec, 3}, {kG2, 0, &FunctionG, kBlocksG, 2},
    {kG3, 0, &FunctionG, kBlocksG, 2},    {kG4, 0, &FunctionG, kBlocksG, 2},
};

void PlaceLong(Machine& m, uint32_t address, uint32_t value) {
  PutWords(m, address, {static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value)});
}

// Puts the code of every row in memory, as the game would have loaded it.
void PlaceCode(Machine& m) {
  PutWords(m, kProgramDone, {0x001B, 0x0009});
  PutBytes(m, kA, {std::begin(kCodeA), std::end(kCodeA)});
  PutBytes(m, kF, {std::begin(kCodeF), std::end(kCodeF)});
  PutBytes(m, kV, {std::begin(kCodeV2), std::end(kCodeV2)});
  PutBytes(m, kRec, {std::begin(kCodeRec), std::end(kCodeRec)});
  PutBytes(m, kW, {std::begin(kCodeW), std::end(kCodeW)});
  PutWords(m, kPlain, {0x000B, 0x0009});
  PutBytes(m, kAlt, {std::begin(kCodeV1), std::end(kCodeV1)});
  for (const auto& [caller, callee] : {std::pair{kG, kA}, std::pair{kG2, kF},
                                       std::pair{kG3, kW}, std::pair{kG4, kPlain},
                                       std::pair{kG5, kF + 4}}) {
    PutBytes(m, caller, {std::begin(kCodeG), std::end(kCodeG)});
    PlaceLong(m, caller + 16, callee);
  }
}

class BlockFnTest : public RuntimeTest {
 protected:
  BlockFnTest()
      : tables_({{kBlocks, std::size(kBlocks), kFunctions, std::size(kFunctions)}}) {}

  void SetUp() override {
    RuntimeTest::SetUp();
    g_calls = Calls{};
    PlaceCode(*m);
  }

  // Runs the master from `pc` to the SLEEP; returns its state there.
  CpuState RunFrom(uint32_t pc, uint64_t slice = 1'000'000) {
    Start(pc);
    EXPECT_TRUE(RunToDone(slice));
    return StateOf(cpu(), doneCycles);
  }

  // The same start on a copy of the machine's memory, with the plain interpreter.
  CpuState Interpreted(uint32_t pc, const std::function<void(SH2&)>& prepare = {}) {
    Machine ref;
    ref.Reset(true);
    std::memcpy(ref.highRam, m->highRam, 0x100000);
    SH2& c = ref.master;
    c.PC = pc;
    c.R[15] = kStack;
    c.PR = kProgramDone;
    c.SR = 0;
    c.cycles = 0;
    if (prepare) prepare(c);
    Probe probe;
    probe.Install(c);
    EXPECT_TRUE(RunUntil(c, probe, 1000));
    return StateOf(c, probe.cycles);
  }

  ScopedTables tables_;
};

TEST_F(BlockFnTest, RowsAreRegisteredInChainOrder) {
  AttachMode(2);
  EXPECT_EQ(rt().buildBlocks, std::size(kBlocks));
  EXPECT_EQ(rt().buildFunctions, std::size(kFunctions));
  // The loop head: the function's block 1, then the single block there, then the entry into
  // the middle of the single block at 0x06011000.
  const std::vector<Entry*> head = Chain(rt(), kF + 4);
  ASSERT_EQ(head.size(), 3u);
  EXPECT_EQ(head[0]->functionEntry, Chain(rt(), kF)[0]);
  EXPECT_EQ(head[0]->blockIndex, 1);
  EXPECT_EQ(head[1]->function, &SingleF1);
  EXPECT_EQ(head[2]->instruction, 2);
  EXPECT_EQ(head[2]->function, nullptr);
  // Both variants stand in one chain, the later row first.
  const std::vector<Entry*> variants = Chain(rt(), kV);
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0]->function, &VariantTwo);
  EXPECT_EQ(variants[1]->function, &VariantOne);
}

TEST_F(BlockFnTest, FunctionRunsInModeTwoLikeTheInterpreter) {
  const CpuState reference = Interpreted(kF);
  AttachMode(2);
  EXPECT_EQ(RunFrom(kF), reference);
  EXPECT_EQ(reference.R[2], 10u);
  EXPECT_EQ(reference.cycles, 45u);
  EXPECT_EQ(g_calls.f, 1);
  EXPECT_EQ(g_calls.s0, 0) << "the function is preferred to the single block";
  EXPECT_EQ(rt().codeCompares, 1u);
}

TEST_F(BlockFnTest, EachModeRunsWhatItShould) {
  const struct {
    uint32_t mode;
    uint32_t r0;
    int v1;
    unsigned alternativeEntry;
  } cases[] = {{0, 3, 0, 0}, {1, 1, 0, 99}, {2, 1, 1, 99}, {3, 1, 0, 99}};
  for (const auto& c : cases) {
    g_calls = Calls{};
    g_alternativeEntry = 99;
    AttachMode(c.mode);
    cpu().R[0] = 0;
    RunFrom(kAlt);
    EXPECT_EQ(cpu().R[0], c.r0) << c.mode;
    EXPECT_EQ(g_calls.v1, c.v1) << c.mode;
    EXPECT_EQ(g_alternativeEntry, c.alternativeEntry) << c.mode;
  }
}

TEST_F(BlockFnTest, ModeThreeInterpretsTheRowsWithNominalCycles) {
  const CpuState reference = Interpreted(kG);
  AttachMode(3);
  EXPECT_EQ(RunFrom(kG), reference);
  EXPECT_EQ(g_calls.g + g_calls.a + g_calls.g0, 0);
  EXPECT_EQ(rt().callsMade, 1u) << "a call is a host call in mode 3 too";
  EXPECT_EQ(rt().callsReturned, 1u);
}

TEST_F(BlockFnTest, StopsAtTheDeadlineAndResumesThroughTheResumeIndex) {
  AttachMode(2);
  Start(kF);
  EXPECT_TRUE(Dispatch(cpu(), 10, g_rt.get()));
  // Block 0 reaches the loop head by a forward edge at 6 cycles; the loop's first pass ends at
  // 10 on the backward edge.
  EXPECT_EQ(cpu().PC, kF + 4);
  EXPECT_EQ(cpu().cycles, 10u);
  EXPECT_EQ(cpu().resumeIndex, 0u);
  const Runtime::Frame& pending = rt().cpus[0].pending;
  EXPECT_EQ(pending.entry, Chain(rt(), kF)[0]);
  EXPECT_EQ(pending.blockIndex, 1u);
  EXPECT_EQ(pending.returnAddress, kF + 4);

  EXPECT_TRUE(Dispatch(cpu(), 1000, g_rt.get()));
  EXPECT_EQ(g_calls.fEntries, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(rt().stoppedResumed, 1u);
  EXPECT_EQ(rt().cpus[0].pending.entry, nullptr);
  EXPECT_EQ(cpu().R[2], 10u);
  EXPECT_EQ(cpu().PC, kProgramDone);
  EXPECT_EQ(cpu().cycles, 45u);
}

TEST_F(BlockFnTest, PendingFrameIsDroppedWhenThePcMovedOn) {
  AttachMode(2);
  Start(kF);
  EXPECT_TRUE(Dispatch(cpu(), 10, g_rt.get()));
  ASSERT_NE(rt().cpus[0].pending.entry, nullptr);
  cpu().PC = kA;
  EXPECT_TRUE(Dispatch(cpu(), 1000, g_rt.get()));
  EXPECT_EQ(rt().stoppedResumed, 0u);
  EXPECT_EQ(rt().cpus[0].pending.entry, nullptr);
  EXPECT_EQ(g_calls.a, 1);
}

TEST_F(BlockFnTest, ChangedCodeDropsTheTranslationUntilTheOldCodeComesBack) {
  AttachMode(2);
  RunFrom(kF);
  ASSERT_EQ(g_calls.f, 1);

  // mov #10,r3 becomes mov #5,r3 through a guest store: the epoch moves.
  const uint64_t epoch = machine::g_codeEpoch;
  cpu().Write16(kF + 2, 0xE305);
  EXPECT_GT(machine::g_codeEpoch, epoch);
  const CpuState reference = Interpreted(kF);
  EXPECT_EQ(RunFrom(kF), reference);
  EXPECT_EQ(reference.R[2], 5u);
  EXPECT_EQ(g_calls.f, 1);
  EXPECT_EQ(g_calls.s0, 0);
  EXPECT_EQ(rt().runtimeBlocks, 1u + 1u) << "the changed block and the SLEEP";

  cpu().Write16(kF + 2, 0xE30A);
  RunFrom(kF);
  EXPECT_EQ(g_calls.f, 2) << "the build translation is valid again";
  EXPECT_EQ(cpu().R[2], 10u);
}

TEST_F(BlockFnTest, OverlaysChooseTheVariantThatMatchesMemory) {
  AttachMode(2);
  RunFrom(kV);
  EXPECT_EQ(cpu().R[0], 2u);
  EXPECT_EQ(g_calls.v2, 1);
  // An overlay loaded behind the CPUs (as the BIOS loads program code), then announced.
  PutBytes(*m, kV, {std::begin(kCodeV1), std::end(kCodeV1)});
  CodeChanged();
  RunFrom(kV);
  EXPECT_EQ(cpu().R[0], 1u);
  EXPECT_EQ(g_calls.v1, 1);
  // Back through guest stores.
  cpu().Write16(kV, 0xE002);
  RunFrom(kV);
  EXPECT_EQ(g_calls.v2, 2);
  EXPECT_EQ(rt().runtimeBlocks, 1u) << "only the SLEEP";
}

TEST_F(BlockFnTest, ChangeBehindTheRuntimesBackGoesUnseenWithoutTheAudit) {
  AttachMode(2);
  RunFrom(kA);
  PutWords(*m, kA, {0xE002});  // mov #2,r0, written straight into the host copy
  RunFrom(kA);
  EXPECT_EQ(g_calls.a, 2) << "no store moved the epoch";
  EXPECT_EQ(cpu().R[0], 1u);
}

TEST_F(BlockFnTest, AuditReportsTheFirstEightUnnoticedChanges) {
  ScopedEnv env("QUORVALIN_VERIFY_CODE", "1");
  AttachMode(2);
  ASSERT_TRUE(rt().verifyCode);
  RunFrom(kA);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 12; ++i) {
    PutWords(*m, kA, {static_cast<uint16_t>(i % 2 == 0 ? 0xE002 : 0xE001)});
    RunFrom(kA);
    EXPECT_EQ(cpu().R[0], i % 2 == 0 ? 2u : 1u) << i;
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::string expected;
  for (int i = 0; i < 8; ++i)
    expected += "quorvalin: code at 06010000 changed without a write being noticed\n";
  EXPECT_EQ(err, expected);
  EXPECT_GT(rt().unnoticedChanges, 8u);
}

// A store onto code stamps its line: only code on a stamped line is compared again, and data
// beside code stamps nothing; a change that names no line compares everything. Under the audit,
// code that changed on a line nothing stamped is reported.
TEST_F(BlockFnTest, AStoreOntoCodeComparesOnlyTheCodeOnItsLine) {
  for (const bool audit : {false, true}) {
    SCOPED_TRACE(audit ? "audit" : "no audit");
    std::optional<ScopedEnv> env;
    if (audit) env.emplace("QUORVALIN_VERIFY_CODE", "1");
    PlaceCode(*m);
    AttachMode(2);
    // Whether a call of `target` compared code; it runs the translation unless told not to.
    const auto compares = [&](uint32_t target, bool runs = true) {
      const uint64_t before = rt().codeCompares;
      cpu().PC = target;
      cpu().PR = kProgramDone;
      cpu().cycles = 0;
      EXPECT_FALSE(Call(cpu(), 1000, -1, kProgramDone));
      EXPECT_EQ(cpu().PC, runs ? kProgramDone : target) << std::hex << target;
      return rt().codeCompares != before;
    };
    EXPECT_TRUE(compares(kA));
    EXPECT_TRUE(compares(kF));
    cpu().Write32(kF + 0x20, 0x12345678);  // data on the function's line, none of its code
    EXPECT_EQ(compares(kF), audit) << "no code was written";
    cpu().Write16(kF, cpu().Read16(kF));  // the function's first instruction, unchanged
    EXPECT_EQ(compares(kA), audit) << "its line was not written";
    EXPECT_TRUE(compares(kF));
    EXPECT_EQ(compares(kF), audit);
    CodeChanged();
    EXPECT_TRUE(compares(kA));
    if (!audit) continue;
    ::testing::internal::CaptureStderr();
    PutWords(*m, kA, {0xE002});  // straight into the host copy
    cpu().Write16(kF, cpu().Read16(kF));
    EXPECT_TRUE(compares(kA, false)) << "the translation no longer matches";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quorvalin: code at 06010000 changed without a write being noticed\n");
  }
}

TEST_F(BlockFnTest, CalleeComesStraightBackToItsCaller) {
  const CpuState reference = Interpreted(kG);
  AttachMode(2);
  EXPECT_EQ(RunFrom(kG), reference);
  EXPECT_EQ(g_calls.g, 1);
  EXPECT_EQ(g_calls.a, 1);
  EXPECT_EQ(g_calls.g1, 0);
  EXPECT_EQ(rt().callsMade, 1u);
  EXPECT_EQ(rt().callsReturned, 1u);
  EXPECT_EQ(rt().tailCalls, 0u);
  EXPECT_TRUE(rt().cpus[0].frames.empty());
}

TEST_F(BlockFnTest, SingleBlockCallIsATailCall) {
  ScopedEnv env("QUORVALIN_NO_FUNCTIONS", "1");
  const CpuState reference = Interpreted(kG);
  AttachMode(2);
  EXPECT_EQ(RunFrom(kG), reference);
  EXPECT_EQ(g_calls.g0, 1);
  EXPECT_EQ(g_calls.a, 1);
  EXPECT_EQ(g_calls.g1, 1) << "the dispatcher found the code after the call";
  EXPECT_EQ(rt().callsMade, 1u);
  EXPECT_EQ(rt().tailCalls, 1u);
  EXPECT_EQ(rt().callsReturned, 0u);
}

// A tail call's callee runs in its caller's place: when it stops inside itself at the
// deadline, the stop is its own, and the dispatcher takes the callee up there.
TEST_F(BlockFnTest, TailCalleeStoppedInALoopIsItsOwnStop) {
  ScopedEnv env("QUORVALIN_NO_FUNCTIONS", "1");
  const auto prepare = [](SH2& c) {
    c.R[2] = 0;
    c.R[3] = 10;
  };
  const CpuState reference = Interpreted(kG5, prepare);
  AttachMode(2);
  Start(kG5);
  prepare(cpu());
  EXPECT_TRUE(Dispatch(cpu(), 20, g_rt.get()));
  EXPECT_EQ(cpu().PC, kF + 4);
  EXPECT_EQ(rt().tailCalls, 1u);
  EXPECT_EQ(rt().cpus[0].pending.entry, Chain(rt(), kF + 4)[0]) << "the callee stopped, not its caller";
  EXPECT_EQ(rt().cpus[0].running, nullptr);
  EXPECT_EQ(rt().cpus[0].depth, 0u);

  ASSERT_TRUE(RunToDone(1000));
  EXPECT_EQ(StateOf(cpu(), doneCycles), reference);
  EXPECT_EQ(rt().stoppedResumed, 1u);
  EXPECT_EQ(g_calls.s1, 2);
  EXPECT_EQ(g_calls.g1, 1);
}

TEST_F(BlockFnTest, CalleeStoppedInALoopIsTakenUpAndThenItsCaller) {
  const CpuState reference = Interpreted(kG2);
  AttachMode(2);
  Start(kG2);
  EXPECT_TRUE(Dispatch(cpu(), 20, g_rt.get()));
  EXPECT_EQ(cpu().PC, kF + 4);
  EXPECT_NE(rt().cpus[0].pending.entry, nullptr);
  ASSERT_EQ(rt().cpus[0].frames.size(), 1u);
  EXPECT_EQ(rt().cpus[0].frames[0].returnAddress, kG2 + 8);
  EXPECT_EQ(rt().cpus[0].frames[0].blockIndex, 1u);

  ASSERT_TRUE(RunToDone(1000));
  EXPECT_EQ(StateOf(cpu(), doneCycles), reference);
  EXPECT_EQ(rt().callsMade, 1u);
  EXPECT_EQ(rt().callsReturned, 0u);
  EXPECT_EQ(rt().stoppedResumed, 1u);
  EXPECT_EQ(rt().callersResumed, 1u);
  EXPECT_EQ(g_calls.g, 2);
  EXPECT_TRUE(rt().cpus[0].frames.empty());
}

TEST_F(BlockFnTest, CallerOverwrittenByItsCalleeIsNotTakenUp) {
  // The callee turns the caller's delay-slot NOP into add #0,r0.
  const auto prepare = [](SH2& c) {
    c.R[1] = 0x7000;
    c.R[2] = kG3 + 6;
  };
  const CpuState reference = Interpreted(kG3, prepare);
  AttachMode(2);
  Start(kG3);
  prepare(cpu());
  ASSERT_TRUE(RunToDone(1'000'000));
  EXPECT_EQ(StateOf(cpu(), doneCycles), reference);
  EXPECT_EQ(g_calls.w, 1);
  EXPECT_EQ(rt().callsMade, 1u);
  EXPECT_EQ(rt().callsReturned, 0u);
  EXPECT_EQ(rt().callersResumed, 0u);
  EXPECT_EQ(g_calls.g1, 1) << "the code after the call ran as its own block";
  EXPECT_TRUE(rt().cpus[0].frames.empty());
}

TEST_F(BlockFnTest, CallWithoutATranslationIsDeclinedAndCounted) {
  const CpuState reference = Interpreted(kG4);
  AttachMode(2);
  EXPECT_EQ(RunFrom(kG4), reference);
  EXPECT_EQ(rt().callsDeclined, 1u) << "nothing stood at the callee yet";
  cpu().R[5] = 0;
  EXPECT_EQ(RunFrom(kG4), reference);
  EXPECT_EQ(rt().callsDeclined, 2u) << "a block made while running has no translation";
  EXPECT_EQ(rt().callsMade, 0u);
}

TEST_F(BlockFnTest, WithoutHostCallsEveryCallIsLeftToTheDispatcher) {
  ScopedEnv env("QUORVALIN_NO_CALLS", "1");
  const CpuState reference = Interpreted(kG);
  AttachMode(2);
  EXPECT_EQ(RunFrom(kG), reference);
  EXPECT_EQ(rt().callsMade + rt().callsDeclined + rt().tailCalls + rt().callsReturned, 0u);
  EXPECT_EQ(g_calls.a, 1) << "the dispatcher found the callee by its PC";
  cpu().PC = kA;
  EXPECT_FALSE(Call(cpu(), 1000, 1, kG + 8));
}

TEST_F(BlockFnTest, CallDeclinesWithoutCounting) {
  AttachMode(2);
  struct Case {
    const char* what;
    uint32_t pc;
    uint8_t pending;
    uint64_t cycles;
    uint32_t depth;
  } cases[] = {
      {"interrupt pending", kA, 1, 0, 0},  {"deadline reached", kA, 0, 100, 0},
      {"depth 128", kA, 0, 0, 128},        {"odd target", kA + 1, 0, 0, 0},
      {"past 1 GiB", 0x46010000, 0, 0, 0}, {"ROM", 0x00001000, 0, 0, 0},
      {"no region", 0x05C00000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    cpu().PC = c.pc;
    cpu().interruptPending = c.pending;
    cpu().cycles = c.cycles;
    rt().cpus[0].depth = c.depth;
    EXPECT_FALSE(Call(cpu(), 100, 1, kG + 8)) << c.what;
    EXPECT_EQ(rt().callsMade + rt().callsDeclined + rt().tailCalls, 0u) << c.what;
    EXPECT_TRUE(rt().cpus[0].frames.empty()) << c.what;
  }
  // At depth 127 the call is still made.
  cpu().PC = kA;
  cpu().interruptPending = 0;
  cpu().cycles = 0;
  rt().cpus[0].depth = 127;
  EXPECT_FALSE(Call(cpu(), 100, -1, kG + 8));
  EXPECT_EQ(rt().callsMade, 1u);
  EXPECT_EQ(rt().cpus[0].depth, 127u);
}

TEST_F(BlockFnTest, RepeatedCallsFollowTheCodeAtTheTarget) {
  // Calls of the overlay at kV one after another, the dispatcher running it in between or
  // not, its first word changed before some of them: each call runs the variant in memory,
  // and is declined while memory holds neither.
  enum Change { kNone, kStore, kLoad, kDispatch };
  struct Step {
    Change change;
    uint16_t word;  // the first instruction after the change
    uint32_t r0;    // what the called variant left; 0: the call is declined
    bool compares;  // whether the call compared code with memory
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"unchanged", {{kNone, 0, 2, true}, {kNone, 0, 2, false}, {kNone, 0, 2, false}}},
      {"guest stores", {{kNone, 0, 2, true}, {kStore, 0xE001, 1, true}, {kNone, 0, 1, false},
                        {kStore, 0xE002, 2, true}, {kNone, 0, 2, false}}},
      {"loaded and announced", {{kNone, 0, 2, true}, {kLoad, 0xE001, 1, true}, {kNone, 0, 1, false}}},
      {"dispatched between", {{kDispatch, 0, 2, false}, {kNone, 0, 2, false},
                              {kStore, 0xE001, 1, true}, {kDispatch, 0, 1, false},
                              {kNone, 0, 1, false}}},
      {"neither variant", {{kNone, 0, 2, true}, {kStore, 0xE003, 0, true}, {kNone, 0, 0, false},
                           {kStore, 0xE001, 1, true}, {kNone, 0, 1, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlaceCode(*m);
    AttachMode(2);
    if (c.steps.front().change == kDispatch) RunFrom(kV);  // the dispatcher's walk comes first
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      if (s.change == kStore) cpu().Write16(kV, s.word);
      if (s.change == kLoad) {
        PutWords(*m, kV, {s.word});
        CodeChanged();
      }
      if (s.change == kDispatch && i != 0) RunFrom(kV);
      const uint64_t compares = rt().codeCompares;
      const uint64_t made = rt().callsMade;
      cpu().PC = kV;
      cpu().PR = kProgramDone;
      cpu().R[0] = 0;
      cpu().cycles = 0;
      EXPECT_FALSE(Call(cpu(), 1000, -1, kProgramDone));
      EXPECT_EQ(rt().callsMade, made + (s.r0 != 0 ? 1 : 0));
      EXPECT_EQ(cpu().R[0], s.r0);
      EXPECT_EQ(cpu().PC, s.r0 != 0 ? kProgramDone : kV);
      EXPECT_EQ(rt().codeCompares != compares, s.compares);
    }
  }
}

TEST_F(BlockFnTest, DeepRecursionHitsTheDepthLimitAndEndsLikeTheInterpreter) {
  const auto prepare = [](SH2& c) { c.R[6] = 300; };
  const CpuState reference = Interpreted(kRec, prepare);
  EXPECT_EQ(reference.R[7], 299u);
  EXPECT_EQ(reference.R[8], 300u);
  AttachMode(3);
  Start(kRec);
  prepare(cpu());
  ASSERT_TRUE(RunToDone(1'000'000));
  EXPECT_EQ(StateOf(cpu(), doneCycles), reference);
  EXPECT_EQ(g_calls.rec, 0);
  EXPECT_EQ(rt().callsMade, 299u - 2u) << "two calls declined at the depth limit";
  EXPECT_GT(rt().callersResumed, 0u);
  EXPECT_EQ(rt().cpus[0].depth, 0u);
}

TEST_F(BlockFnTest, FrameStackKeepsTheNewest256Frames) {
  AttachMode(3);
  Runtime::CallState& cs = rt().cpus[0];
  Entry& caller = *Chain(rt(), kG)[0];
  for (uint32_t i = 0; i < 256; ++i) cs.frames.push_back({&caller, 1, 0x06030000 + 2 * i});
  cs.running = &caller;
  Start(kA);
  cpu().PR = kG + 8;
  EXPECT_TRUE(Call(cpu(), 1000, 1, kG + 8));
  ASSERT_EQ(cs.frames.size(), 255u) << "the oldest was dropped; the call's own frame removed";
  EXPECT_EQ(cs.frames.front().returnAddress, 0x06030002u);
  cs.running = nullptr;
}

TEST_F(BlockFnTest, ChainingToTheNextBlockEndsWhereTheDispatcherWould) {
  // The two single blocks at 0x06011000, run three times from the start, with SingleF0 handing
  // its exit to the dispatcher or chaining to the loop block; slices that end in the loop leave
  // frames to take up.
  ScopedEnv noFunctions("QUORVALIN_NO_FUNCTIONS", "1");
  struct Outcome {
    std::vector<CpuState> states;
    std::vector<uint64_t> stops;  // where each slice ended: when the scheduler would look up
    std::vector<uint64_t> runs;
    uint64_t stoppedResumed = 0, activity = 0, idleStamp = 0, chained = 0;
    uint32_t repeats = 0;
    uint8_t idle = 0;
  };
  const auto run = [&](bool chain, uint64_t slice) {
    Outcome out;
    g_chainOut = chain;
    AttachMode(2);
    const uint64_t activity = machine::g_activity;
    for (int pass = 0; pass < 3; ++pass) {
      cpu().sleeping = 0;
      Start(kF);
      Probe probe;
      probe.Install(cpu());
      for (uint64_t now = 0; !probe.reached && now < 100'000;) {
        now = cpu().Advance(now + slice, now);
        out.stops.push_back(now);
      }
      cpu().hook = probe.inner;
      cpu().hookContext = probe.innerContext;
      out.states.push_back(StateOf(cpu(), probe.cycles));
    }
    g_chainOut = false;
    for (const uint32_t at : {kF, kF + 4})
      for (const Entry* e : Chain(rt(), at)) out.runs.push_back(e->runs);
    out.stoppedResumed = rt().stoppedResumed;
    out.activity = machine::g_activity - activity;
    out.idleStamp = rt().idle[0].activity - activity;
    out.repeats = rt().idle[0].repeats;
    out.idle = cpu().idle;
    out.chained = rt().chained;
    return out;
  };
  for (const uint64_t slice : {1'000'000ull, 20ull, 7ull, 1ull}) {
    SCOPED_TRACE(slice);
    const Outcome plain = run(false, slice);
    const Outcome chained = run(true, slice);
    EXPECT_EQ(plain.chained, 0u);
    EXPECT_EQ(chained.states, plain.states);
    EXPECT_EQ(chained.stops, plain.stops);
    EXPECT_EQ(chained.runs, plain.runs);
    EXPECT_EQ(chained.stoppedResumed, plain.stoppedResumed);
    EXPECT_EQ(chained.activity, plain.activity);
    EXPECT_EQ(chained.idleStamp, plain.idleStamp);
    EXPECT_EQ(chained.repeats, plain.repeats);
    EXPECT_EQ(chained.idle, plain.idle);
    EXPECT_EQ(plain.states.back().R[2], 10u);
    // Once the loop block has been looked up (and no new block moved the chains since), the
    // start block chains to it while there is time.
    if (slice > 6) {
      EXPECT_GE(chained.chained, 1u);
    }
  }
}

}  // namespace
}  // namespace quorvalin::test
