// Attachment: the block rules, the entries of a block, and what Attach builds from the tables.

#include <gtest/gtest.h>

#include <vector>

#include "game/generated/generated_support.h"
#include "game/machine/sh2_decode.h"
#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

// Feeds hand-assembled SH-2 words to ScanBlock, AddBlock and Attach and inspects the block
// lengths, entry chains and code maps that result. TestSet collects table rows, ScopedTables puts
// them in place and AttachMode builds the runtime from them, so tables and environment switches
// must be set before attaching. Chain lists the entries linked at one guest address. The tracking
// tests store to guest memory and watch machine::g_codeEpoch, which moves by one when a store hits
// a halfword marked as code.
constexpr uint16_t kNop = 0x0009, kSleep = 0x001B, kRts = 0x000B, kRte = 0x002B;
constexpr uint16_t kBra = 0xA000, kBraf = 0x0123, kBsr = 0xB000, kBsrf = 0x0103;
constexpr uint16_t kJmp = 0x412B, kJsr = 0x410B, kTrapa = 0xC320, kIllegal = 0xFFFF;
constexpr uint16_t kBt = 0x8901, kBf = 0x8B01, kBtS = 0x8D01, kBfS = 0x8F01;

// Puts n NOPs before the tail, so the tail's first word has index n: Nops(46, {kBra, kNop}) has
// the branch at 46 and its slot at 47.
std::vector<uint16_t> Nops(size_t n, std::vector<uint16_t> tail = {}) {
  std::vector<uint16_t> words(n, kNop);
  words.insert(words.end(), tail.begin(), tail.end());
  return words;
}

// One call of ScanBlock and its expected result. The count is in instructions and includes a delay
// slot taken into the block. Bit i of the mask marks instruction i as the slot of the branch that
// ends the block; the slot of a BT/S or BF/S is counted but not marked, as BtSTakesItsSlot shows
// with bit 4 alone.
struct ScanCase {
  const char* name;
  std::vector<uint16_t> words;
  int byteCount;  // -1: all the words
  std::vector<uint32_t> syncPoints;
  uint32_t count;
  uint64_t mask;
};
// googletest picks this up to print a parameter, so a failure shows the case's name instead of a
// dump of its fields.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanBlockTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanBlockTest, AppliesTheBlockRules) {
  const ScanCase& c = GetParam();
  const std::vector<unsigned char> code = Code(c.words);
  const uint32_t bytes = c.byteCount < 0 ? static_cast<uint32_t>(code.size()) : c.byteCount;
  // A value no case expects, so the check below also proves that ScanBlock writes the mask when it
  // finds no block.
  uint64_t mask = 0xDEAD;
  // The scan starts at 0x06001000, so a sync point at 0x06001004 falls on the instruction with
  // index 2.
  EXPECT_EQ(ScanBlock(code.data(), bytes, mask, 0x06001000, c.syncPoints), c.count);
  EXPECT_EQ(mask, c.mask);
}

// A branch and its slot go in together or not at all: when the slot lies past the bytes, or holds
// a branch, TRAPA, SLEEP or illegal word, the block ends before the branch. The limit is 48
// instructions, so a BRA at index 47 is left out (count 47), while one at 46 just fits with its
// slot (count 48, bit 47). A sync point cuts the block before its instruction, except at the
// block's start or on a delay slot, where cutting would part the slot from its branch.
const ScanCase kScanCases[] = {
    {"NoBytes", {kNop}, 0, {}, 0, 0},
    {"OneInstruction", {kNop}, -1, {}, 1, 0},
    {"InstructionNotWhollyInside", {kNop, kNop}, 3, {}, 1, 0},
    {"SleepStartsNoBlock", {kSleep, kNop}, -1, {}, 0, 0},
    {"TrapaStartsNoBlock", {kTrapa}, -1, {}, 0, 0},
    {"IllegalStartsNoBlock", {kIllegal}, -1, {}, 0, 0},
    {"StopsBeforeSleep", {kNop, kSleep}, -1, {}, 1, 0},
    {"StopsBeforeTrapa", {kNop, kNop, kTrapa}, -1, {}, 2, 0},
    {"RtsEndsAfterItsSlot", {kRts, kNop, kNop}, -1, {}, 2, 0b10},
    {"RteEndsAfterItsSlot", {kNop, kRte, kNop}, -1, {}, 3, 0b100},
    {"BraEnds", {kBra, kNop, kNop}, -1, {}, 2, 0b10},
    {"BrafEnds", {kBraf, kNop}, -1, {}, 2, 0b10},
    {"BsrEnds", {kBsr, kNop, kNop}, -1, {}, 2, 0b10},
    {"BsrfEnds", {kBsrf, kNop}, -1, {}, 2, 0b10},
    {"JmpEnds", {kJmp, kNop}, -1, {}, 2, 0b10},
    {"JsrEnds", {kNop, kJsr, kNop, kNop}, -1, {}, 3, 0b100},
    {"BtAndBfDoNotEnd", {kBt, kBf, kRts, kNop}, -1, {}, 4, 0b1000},
    {"BtSTakesItsSlot", {kBtS, kNop, kNop, kRts, kNop}, -1, {}, 5, 0b10000},
    {"BfSTakesItsSlot", {kBfS, kNop, kRts, kNop}, -1, {}, 4, 0b1000},
    {"SlotBeyondTheBytes", {kNop, kRts, kNop}, 4, {}, 1, 0},
    {"BtSSlotBeyondTheBytes", {kNop, kBtS}, -1, {}, 1, 0},
    {"BranchInSlot", {kRts, kBra}, -1, {}, 0, 0},
    {"TrapaInSlot", {kNop, kRts, kTrapa}, -1, {}, 1, 0},
    {"SleepInSlot", {kNop, kJmp, kSleep}, -1, {}, 1, 0},
    {"SleepInConditionalSlot", {kBfS, kSleep}, -1, {}, 0, 0},
    {"IllegalInSlot", {kJsr, kIllegal}, -1, {}, 0, 0},
    {"FortyEightInstructions", Nops(60), -1, {}, 48, 0},
    {"BraAt47", Nops(47, {kBra, kNop}), -1, {}, 47, 0},
    {"BraAt46", Nops(46, {kBra, kNop}), -1, {}, 48, uint64_t{1} << 47},
    {"BtSAt46", Nops(46, {kBtS, kNop, kNop}), -1, {}, 48, 0},
    {"BtSAt45", Nops(45, {kBtS, kNop, kNop, kNop}), -1, {}, 48, 0},
    {"SyncPointCuts", Nops(6), -1, {0x06001004}, 2, 0},
    {"SyncPointAtTheStart", Nops(3), -1, {0x06001000}, 3, 0},
    {"SyncPointOnASlot", {kNop, kRts, kNop}, -1, {0x06001004}, 3, 0b100},
    {"SyncPointOnTheBranch", {kNop, kRts, kNop}, -1, {0x06001002}, 1, 0},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, ScanBlockTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AttachTest : public RuntimeTest {};

// The bodies are empty because no test here runs a block; the functions serve as pointers to put
// in rows and entries.
void DummyBlock(SH2&, unsigned long, unsigned int) {}
void DummyFunction(SH2&, unsigned long, unsigned int) {}
void OtherFunction(SH2&, unsigned long, unsigned int) {}

TEST_F(AttachTest, BuildsRegionsPublishesMemoriesAndHooksBothCpus) {
  AttachMode(2);
  Runtime& r = rt();
  // The order matters: regions are indexed by number, high work RAM first, then low work RAM, then
  // ROM.
  const struct {
    uint32_t base, size;
    unsigned char* host;
  } expected[3] = {{0x06000000, 0x100000, m->highRam},
                   {0x00200000, 0x100000, m->lowRam},
                   {0x00000000, 0x80000, m->rom}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.regions[i].base, expected[i].base);
    EXPECT_EQ(r.regions[i].size, expected[i].size);
    EXPECT_EQ(r.regions[i].host, expected[i].host);
    // One chain for each halfword, since an SH-2 instruction can start at any even address:
    // 0x100000 bytes give 0x80000 chains.
    EXPECT_EQ(r.regions[i].chains.size(), expected[i].size / 2);
  }
  EXPECT_EQ(g_ramHigh, m->highRam);
  EXPECT_EQ(g_ramLow, m->lowRam);
  EXPECT_EQ(g_rom, m->rom);
  // Both processors get the same context, so they share one runtime and its entries.
  for (SH2* c : {&m->master, &m->slave}) {
    EXPECT_EQ(c->hook, &Dispatch);
    EXPECT_EQ(c->hookContext, g_rt.get());
  }
  EXPECT_TRUE(r.callsAsCalls);
  EXPECT_FALSE(r.hleActive);
}

TEST_F(AttachTest, CodeMapCoversBothWorkRams) {
  AttachMode(2);
  // The two RAMs are separate host buffers in no fixed order, so their addresses are compared as
  // integers.
  const auto high = reinterpret_cast<uintptr_t>(m->highRam);
  const auto low = reinterpret_cast<uintptr_t>(m->lowRam);
  // One map covers both buffers and whatever lies between them: the distance from the lower to the
  // higher, plus the 0x100000 bytes of the higher one.
  const uint64_t span = (high > low ? high - low : low - high) + 0x100000;
  // Where the host put the buffers decides whether tracking is possible. Beyond 64 MiB the runtime
  // must have turned it off, and that is checked before the rest is skipped.
  if (span > 0x4000000) {
    EXPECT_FALSE(rt().tracking);
    GTEST_SKIP() << "the two work RAMs lie too far apart for code tracking";
  }
  EXPECT_TRUE(rt().tracking);
  EXPECT_EQ(machine::g_codeBase, high < low ? m->highRam : m->lowRam);
  EXPECT_EQ(machine::g_codeSize, span);
  // One map byte for each 64-byte line, rounded up: a span of 0x200000 gives 0x8000 bytes.
  EXPECT_EQ(rt().codeMap.size(), (span + 63) / 64);
  EXPECT_EQ(machine::g_codeMap, rt().codeMap.data());

  // Code in low work RAM is tracked too: the bus applies the same test to its stores.
  const std::vector<unsigned char> code = Code({kRts, kNop});
  AddBlock(rt(), rt().regions[kLowRam], 0x1000, code.data(), 2, 0b10, nullptr, nullptr, false,
           true);
  const uint64_t epoch = machine::g_codeEpoch;
  // 0x00201002 is the block's delay slot, so the epoch moves; 0x00208000 lies in a line without
  // code, so it stays.
  m->master.Write16(0x00201002, 0x0009);
  EXPECT_EQ(machine::g_codeEpoch, epoch + 1);
  m->master.Write16(0x00208000, 0x0009);
  EXPECT_EQ(machine::g_codeEpoch, epoch + 1);
}

TEST_F(AttachTest, FinishLeavesNoCodeMapBehind) {
  AttachMode(2);
  // The map belongs to the runtime, so the globals that point at it have to be cleared when the
  // runtime goes.
  Finish();
  EXPECT_EQ(machine::g_codeSize, 0u);
  EXPECT_EQ(machine::g_codeMap, nullptr);
  // A store after the runtime is gone tests no freed map.
  m->master.Write32(0x06001000, 1);
  EXPECT_EQ(g_highWindow.ram, nullptr) << "translated accesses take the memory routines";
}

// The translated store's own code-map test, with code tracking and without: the same lines as
// the bus's, mirrors included, and the unit stored either way.
TEST_F(AttachTest, TranslatedStoresTestTheCodeLinesOfHighWorkRam) {
  for (const bool tracking : {true, false}) {
    // Held by pointer so that the variable exists in the second pass only, and there until the end
    // of the pass, well after AttachMode.
    std::unique_ptr<ScopedEnv> env;
    if (!tracking) env = std::make_unique<ScopedEnv>("QUORVALIN_NO_CODE_TRACKING", "");
    AttachMode(2);
    // Goes on instead of skipping, because the pass without tracking can be checked wherever the
    // buffers lie.
    if (tracking && !rt().tracking) continue;  // the two work RAMs lie too far apart
    ASSERT_EQ(rt().tracking, tracking);
    EXPECT_EQ(g_highWindow.ram, m->highRam);
    const std::vector<unsigned char> code = Code({kRts, kNop});
    AddBlock(rt(), rt().regions[kHighRam], 0x1000, code.data(), 2, 0b10, nullptr, nullptr, false,
             true);
    gen::Mem mem;
    mem.Read();
    bool io = false;
    uint64_t act = 0;
    const auto sync = [] {};
    // The second address is the cache-through mirror of the block's delay slot. The next two lie
    // 0x80 bytes from the block's start on either side, more than one 64-byte line away, so they
    // miss the block's line however the host buffers are aligned. The last is the final halfword
    // of the RAM.
    const struct {
      uint32_t address;
      bool moves;
    } cases[] = {{0x06001000, true}, {0x26001002, true}, {0x06001080, false},
                 {0x06000F80, false}, {0x060FFFFE, false}};
    for (const auto& c : cases) {
      // Read again for each store, because the epoch keeps the increments of the earlier ones.
      const uint64_t epoch = machine::g_codeEpoch;
      gen::Store16(m->master, mem, c.address, 0x1234, 0, sync, io, act);
      EXPECT_EQ(machine::g_codeEpoch - epoch, c.moves && tracking ? 1u : 0u) << std::hex << c.address;
      // The mask drops the region and mirror bits, so 0x26001002 is checked at index 0x1002. The
      // two bytes show the value stored high byte first.
      EXPECT_EQ(m->highRam[c.address & 0xFFFFE], 0x12) << std::hex << c.address;
      EXPECT_EQ(m->highRam[(c.address & 0xFFFFE) + 1], 0x34) << std::hex << c.address;
    }
    EXPECT_FALSE(io) << "no store left high work RAM's fast path";
    // One for each of the five stores, whether or not it touched code.
    EXPECT_EQ(act, 5u);
  }
}

// Samples each kind of instruction with a cost of its own, and some neighbours that cost one
// cycle, such as LDS.L next to LDC.L, to show that similar encodings are not confused.
TEST_F(AttachTest, NominalCyclesFollowTheInstructionKinds) {
  AttachMode(2);
  const struct {
    uint16_t op;
    unsigned cycles;
  } cases[] = {
      {0x0009, 1}, {0xFFFF, 1}, {0xC320, 1},                // NOP, illegal, TRAPA
      {0x401B, 4}, {0x002B, 4},                             // TAS.B, RTE
      {0x4007, 3}, {0x4017, 3}, {0x4027, 3},                // LDC.L SR, GBR, VBR
      {0x4003, 3}, {0x4013, 3}, {0x4023, 3},                // STC.L SR, GBR, VBR
      {0xCD01, 3}, {0xCF01, 3}, {0xCE01, 3}, {0xCC01, 3},   // AND.B OR.B XOR.B TST.B
      {0x410F, 3}, {0x010F, 3},                             // MAC.W, MAC.L
      {0x0107, 2}, {0x310D, 2}, {0x3105, 2},                // MUL.L, DMULS.L, DMULU.L
      {0x8B00, 2}, {0x8F00, 2}, {0x8900, 2}, {0x8D00, 2},   // BF BF/S BT BT/S
      {0xA000, 2}, {0x0123, 2}, {0xB000, 2}, {0x0103, 2},   // BRA BRAF BSR BSRF
      {0x412B, 2}, {0x410B, 2}, {0x000B, 2},                // JMP JSR RTS
      {0x4126, 1}, {0x4122, 1}, {0x4106, 1},                // LDS.L PR, STS.L PR, LDS.L MACH
      {0x200F, 1}, {0x6103, 1},                             // MULS.W, MOV
  };
  for (const auto& c : cases) EXPECT_EQ(g_nominal[c.op], c.cycles) << std::hex << c.op;
  // The interpreter's costs are the same table.
  for (uint32_t op = 0; op < 65536; ++op) ASSERT_EQ(g_nominal[op], machine::g_opCycles[op]) << op;
}

TEST_F(AttachTest, AddBlockMakesOneEntryPerInstructionOutsideTheSlot) {
  // The sync point falls on instruction 3 of the block added below.
  AttachMode(2, {0x06001006});
  Runtime& r = rt();
  const std::vector<unsigned char> code = Code({kNop, kNop, kNop, kNop, kRts, kNop});
  uint64_t mask = 0;
  // Scanned without the sync point, so the count is 6 and not 3. AddBlock takes the count it is
  // given and only flags the entry at that address.
  ASSERT_EQ(ScanBlock(code.data(), code.size(), mask, 0x06001000, {}), 6u);
  Entry* first = AddBlock(r, r.regions[kHighRam], 0x1000, code.data(), 6, mask, &DummyBlock,
                          &DummyFunction, false, true);
  ASSERT_NE(first, nullptr);
  // Each entry runs from its own instruction to the block's end: entry 0 is 12 bytes long, entry 4
  // just the RTS and its slot, 4 bytes. The block's function can start only at the first
  // instruction, so later entries carry only the alternative.
  for (uint32_t i = 0; i < 6; ++i) {
    const std::vector<Entry*> chain = Chain(r, 0x06001000 + 2 * i);
    if (i == 5) {
      EXPECT_TRUE(chain.empty()) << "no entry starts at the delay slot";
      continue;
    }
    ASSERT_EQ(chain.size(), 1u);
    const Entry& e = *chain[0];
    EXPECT_EQ(e.code, code.data() + 2 * i);
    EXPECT_EQ(e.length, 2 * (6 - i));
    EXPECT_EQ(e.instruction, i);
    EXPECT_EQ(e.alternative, &DummyBlock);
    EXPECT_EQ(e.function, i == 0 ? &DummyFunction : nullptr);
    EXPECT_TRUE(e.runTime);
    EXPECT_FALSE(e.singleStep);
    EXPECT_EQ(e.syncPoint, i == 3);
    EXPECT_EQ(e.epoch, 0u);
  }
  EXPECT_EQ(first, Chain(r, 0x06001000)[0]);
  // A count of zero adds nothing and returns null.
  EXPECT_EQ(AddBlock(r, r.regions[kHighRam], 0x2000, code.data(), 0, 0, nullptr, nullptr, false,
                     false),
            nullptr);
}

TEST_F(AttachTest, AddBlockMarksItsLinesAndHalfwords) {
  AttachMode(2);
  Runtime& r = rt();
  if (!r.tracking) GTEST_SKIP() << "no code tracking";
  const auto host = reinterpret_cast<uintptr_t>(m->highRam);
  const auto base = reinterpret_cast<uintptr_t>(machine::g_codeBase);
  // A block of 84 bytes starting 0x30 bytes into a line.
  const uint32_t offset = 0x3000 + static_cast<uint32_t>((0x30 - (host + 0x3000 - base)) & 63);
  const std::vector<unsigned char> code = Code(Nops(40, {kRts, kNop}));
  AddBlock(r, r.regions[kHighRam], offset, code.data(), 42, uint64_t{1} << 41, nullptr, nullptr,
           false, false);
  const uint64_t first = (host + offset - base) / 64;
  // 83 is the offset of the block's last byte; 84 would name the byte after it.
  const uint64_t last = (host + offset + 83 - base) / 64;
  EXPECT_EQ(last, first + 2);
  EXPECT_EQ(r.codeMap[first + 1], 1);
  EXPECT_EQ(r.codeMap[first - 1], 0);
  EXPECT_EQ(r.codeMap[first], 1);
  EXPECT_EQ(r.codeMap[last], 1);
  EXPECT_EQ(r.codeMap[last + 1], 0);
  EXPECT_EQ(r.codeHalves[first], 0xFF000000u) << "the block starts 0x30 bytes into its first line";
  EXPECT_EQ(r.codeHalves[first + 1], ~0u);
  EXPECT_EQ(r.codeHalves[last], 0x3u) << "and ends 4 bytes into its last";

  // A store one byte before the block, in the same line, leaves the epoch; one onto the block
  // moves it; a store in the next line does not.
  const uint64_t epoch = machine::g_codeEpoch;
  // Byte 0x2F belongs to halfword 23. Its line is marked in codeMap but its bit in codeHalves is
  // clear, so the finer test is what keeps the epoch still.
  m->master.Write8(0x06000000 + offset - 1, 1);
  EXPECT_EQ(machine::g_codeEpoch, epoch);
  m->master.Write8(0x06000000 + offset + 83, 1);
  EXPECT_EQ(machine::g_codeEpoch, epoch + 1);
  // Turns a line number back into a guest address: the line's start relative to g_codeBase, moved
  // to be relative to high work RAM.
  m->master.Write8(0x06000000 + static_cast<uint32_t>((last + 1) * 64 + base - host), 1);
  EXPECT_EQ(machine::g_codeEpoch, epoch + 1);
}

// Rows of a test set (the code arrays must outlive the runtime).
struct TestSet {
  // Rows keep pointers into the inner vectors. When the outer vector grows it moves them, which
  // leaves their data where it is, so pointers from Keep stay valid.
  std::vector<std::vector<unsigned char>> code;
  std::vector<GeneratedBlock> blocks;
  std::vector<std::vector<FunctionBlock>> lists;
  std::vector<GeneratedFunction> functions;

  const unsigned char* Keep(const std::vector<uint16_t>& words) {
    code.push_back(Code(words));
    return code.back().data();
  }
  // The length is in instructions. Zero means the number of words given; another value lets a row
  // claim a length that its words don't have.
  void Block(uint32_t address, const std::vector<uint16_t>& words, BlockFn fn = &DummyBlock,
             uint32_t length = 0) {
    blocks.push_back({address, length != 0 ? length : static_cast<uint32_t>(words.size()),
                      Keep(words), nullptr, fn});
  }
  // blocks: (offset, words) with block 0 first.
  void Function(uint32_t address, std::vector<std::pair<int32_t, std::vector<uint16_t>>> parts,
                BlockFn fn = &DummyFunction) {
    std::vector<FunctionBlock> list;
    // Offsets are signed bytes from the function's address, and the length here is in bytes,
    // unlike a block row's.
    for (auto& [offset, words] : parts)
      list.push_back({offset, static_cast<uint32_t>(2 * words.size()), Keep(words)});
    lists.push_back(std::move(list));
    // The list's pointer and count are left empty here and filled in by Tables.
    functions.push_back({address, 0, fn, nullptr, 0});
  }
  // Completes the function rows and returns raw pointers into this object's vectors. Call it after
  // the last Block or Function, since a later push_back could move the rows the table points at.
  std::vector<BlockTable> Tables() {
    for (size_t i = 0; i < functions.size(); ++i) {
      functions[i].blocks = lists[i].data();
      functions[i].blockCount = lists[i].size();
    }
    return {{blocks.data(), blocks.size(), functions.data(), functions.size()}};
  }
};

TEST_F(AttachTest, RegistersBuildBlocksAndReportsThoseTheRulesCutOtherwise) {
  TestSet set;
  // Accepted: the scan takes all three instructions, exactly the row's length.
  set.Block(0x06010000, {0xE001, kRts, kNop});
  set.Block(0x06010100, {kNop, kRts});             // slot outside the row: cut before the RTS
  set.Block(0x05000000, {kRts, kNop});             // no region
  set.Block(0x060FFFFC, {kNop, kNop, kRts, kNop});  // would pass the region's end
  set.Block(0x06010200, {kNop, kNop, kRts, kNop});  // a sync point cuts it
  set.Block(0x06010300, {kNop, kRts, kNop}, &DummyBlock, 0x10003);  // length read as 16 bits
  ScopedTables tables(set.Tables());
  ::testing::internal::CaptureStderr();
  // The sync point is the RTS of the row at 06010200, so the scan finds 2 instructions where the
  // row says 4. The row at 060FFFFC needs 8 bytes, but its region has 4 left.
  AttachMode(2, {0x06010204});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "quorvalin: generated block 06010100 doesn't match this runtime's block rules\n"
            "quorvalin: generated block 05000000 doesn't match this runtime's block rules\n"
            "quorvalin: generated block 060FFFFC doesn't match this runtime's block rules\n"
            "quorvalin: generated block 06010200 doesn't match this runtime's block rules\n");
  // The rows at 06010000 and 06010300. The latter's length 0x10003 keeps its low 16 bits, 3, which
  // matches its words.
  EXPECT_EQ(rt().buildBlocks, 2u);
  const std::vector<Entry*> chain = Chain(rt(), 0x06010000);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0]->function, &DummyBlock);
  EXPECT_EQ(chain[0]->code, set.blocks[0].code);
  EXPECT_FALSE(chain[0]->runTime);
  EXPECT_EQ(Chain(rt(), 0x06010100).size(), 0u);
  // The entry at the second instruction of the row at 06010300, which shows that the row was
  // registered in full.
  EXPECT_EQ(Chain(rt(), 0x06010302).size(), 1u);
}

TEST_F(AttachTest, ChainsReadRunTimeBlocksThenFunctionsThenBuildBlocks) {
  TestSet set;
  set.Block(0x06010000, {0xE001, kRts, kNop});
  set.Block(0x06010000, {0xE002, kRts, kNop});  // a variant at the same address
  set.Function(0x06010000, {{0, {0xE001, kRts, kNop}}});
  set.Function(0x06010000, {{0, {0xE002, kRts, kNop}}}, &OtherFunction);
  ScopedTables tables(set.Tables());
  AttachMode(2);
  Runtime& r = rt();
  const std::vector<unsigned char> copy = Code({0xE003, kRts, kNop});
  // Added last, after Attach has registered the rows, yet expected at the front of the chain.
  Entry* runTime = AddBlock(r, r.regions[kHighRam], 0x10000, copy.data(), 3, 0b100, nullptr,
                            nullptr, false, true);
  const std::vector<Entry*> chain = Chain(r, 0x06010000);
  // One run-time block, two functions and two build blocks. Within each kind the later row comes
  // first, so index 1 of the set precedes index 0.
  ASSERT_EQ(chain.size(), 5u);
  EXPECT_EQ(chain[0], runTime);
  EXPECT_EQ(chain[1]->functionRow, &set.functions[1]);
  EXPECT_EQ(chain[2]->functionRow, &set.functions[0]);
  EXPECT_EQ(chain[3]->code, set.blocks[1].code);
  EXPECT_EQ(chain[4]->code, set.blocks[0].code);
  EXPECT_EQ(r.buildFunctions, 2u);
}

TEST_F(AttachTest, FunctionEntriesShareTheirFirstBlock) {
  TestSet set;
  // Blocks at -8 (before the entry), 0 and +4; one block lies before the region's start.
  set.Function(0x06000004, {{0, {kNop, kNop, kRts, kNop}},
                            {-8, {kNop, kNop}},
                            {-4, {kNop, kNop}},
                            {4, {kRts, kNop}}});
  set.Function(0x06020000, {{0, {kNop, kSleep}}, {2, {kRts, kNop}}});  // block 0 fails the rules
  ScopedTables tables(set.Tables());
  AttachMode(2);
  Runtime& r = rt();
  // The second function is not counted: its first block scans to 1 instruction instead of 2, and
  // without a first block the whole function is refused.
  EXPECT_EQ(r.buildFunctions, 1u);
  const std::vector<Entry*> head = Chain(r, 0x06000004);
  ASSERT_EQ(head.size(), 1u);
  Entry& f = *head[0];
  EXPECT_EQ(f.function, &DummyFunction);
  EXPECT_EQ(f.functionRow, &set.functions[0]);
  // The first block's entry has no link of its own; the entries of the other blocks point back to
  // it.
  EXPECT_EQ(f.functionEntry, nullptr);
  EXPECT_EQ(f.length, 8);
  EXPECT_EQ(f.code, set.lists[0][0].code);
  EXPECT_EQ(Chain(r, 0x05FFFFFC).size(), 0u);
  const std::vector<Entry*> before = Chain(r, 0x06000000);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]->functionEntry, &f);
  // The index is the block's place in the row's list, so dropping the block at -8 does not
  // renumber those after it.
  EXPECT_EQ(before[0]->blockIndex, 2);
  EXPECT_EQ(before[0]->length, 4);
  const std::vector<Entry*> after = Chain(r, 0x06000008);
  // 06000008 is also the third instruction of block 0, yet there is one entry: a function's block
  // gets an entry at its start, not at each instruction.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]->functionEntry, &f);
  EXPECT_EQ(after[0]->blockIndex, 3);
  EXPECT_EQ(after[0]->function, &DummyFunction);
  EXPECT_TRUE(Chain(r, 0x06020000).empty());
}

TEST_F(AttachTest, RecordingBlocksKeepsOnlyFirstBlocksAndNoHostCalls) {
  TestSet set;
  set.Function(0x06010000, {{0, {kNop, kRts, kNop}}, {2, {kRts, kNop}}});
  ScopedTables tables(set.Tables());
  Options options;
  options.mode = 2;
  // A non-empty database path turns recording on; the mode is 2, which would otherwise allow calls
  // as host calls.
  options.blockDatabase = testing::TempDir() + "/unused-database.txt";
  Attach(*m, options);
  EXPECT_EQ(Chain(rt(), 0x06010000).size(), 1u);
  // The block at offset 2 gets no entry while recording, although the same row would give it one
  // otherwise.
  EXPECT_TRUE(Chain(rt(), 0x06010002).empty());
  EXPECT_FALSE(rt().callsAsCalls);
  rt().blockDatabase.clear();  // nothing ran: leave no file behind
}

// The number of build blocks and functions that should be registered with the variable set, and
// whether calls still become host calls.
struct SwitchCase {
  const char* variable;
  uint64_t blocks;
  uint64_t functions;
  bool callsAsCalls;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.variable; }

class AttachSwitchTest : public AttachTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(AttachSwitchTest, EnvironmentSwitchesLimitWhatIsRegistered) {
  TestSet set;
  set.Block(0x06010000, {kNop, kRts, kNop});
  set.Function(0x06010000, {{0, {kNop, kRts, kNop}}});
  ScopedTables tables(set.Tables());
  // Set before AttachMode, since the switches act on what attaching registers.
  ScopedEnv env(GetParam().variable, "1");
  AttachMode(2);
  EXPECT_EQ(rt().buildBlocks, GetParam().blocks);
  EXPECT_EQ(rt().buildFunctions, GetParam().functions);
  // The block and the function start at the same address, so with nothing switched off its chain
  // has 1 + 1 = 2 entries.
  EXPECT_EQ(Chain(rt(), 0x06010000).size(), GetParam().blocks + GetParam().functions);
  EXPECT_EQ(rt().callsAsCalls, GetParam().callsAsCalls);
}

// Switching blocks off takes the functions away too, while switching functions off leaves the
// blocks. The unrelated variable is the control: it changes nothing.
INSTANTIATE_TEST_SUITE_P(Switches, AttachSwitchTest,
                         ::testing::Values(SwitchCase{"QUORVALIN_NO_BLOCKS", 0, 0, true},
                                           SwitchCase{"QUORVALIN_NO_FUNCTIONS", 1, 0, true},
                                           SwitchCase{"QUORVALIN_NO_CALLS", 1, 1, false},
                                           SwitchCase{"QUORVALIN_UNRELATED", 1, 1, true}),
                         [](const auto& info) { return std::string(info.param.variable); });

TEST_F(AttachTest, ModesOtherThanTwoAndThreeMakeNoHostCalls) {
  // Each pass attaches again on the same machine, so the flag has to follow the new mode and not
  // keep the earlier one.
  for (uint32_t mode : {0u, 1u, 2u, 3u}) {
    AttachMode(mode);
    EXPECT_EQ(rt().callsAsCalls, mode >= 2) << mode;
  }
}

TEST_F(AttachTest, NoCodeTrackingLeavesTheGlobalsAlone) {
  ScopedEnv env("QUORVALIN_NO_CODE_TRACKING", "");
  // Comparing with the earlier size shows that attaching left it alone; the check against zero
  // also shows that no earlier test left a map behind.
  const uint64_t before = machine::g_codeSize;
  AttachMode(2);
  EXPECT_FALSE(rt().tracking);
  EXPECT_EQ(machine::g_codeSize, before);
  EXPECT_EQ(machine::g_codeSize, 0u);
}

}  // namespace
}  // namespace quorvalin::test
