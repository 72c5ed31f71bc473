// Every generated single block and every multi-block function (at each of its blocks) against
// the runtime's own interpretation of the same entry, from many random register, SR and memory
// states: the whole CPU record after the exit, the pending resume frame, the memory written and
// the order of the accesses that reach the bus.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/generated/generated_support.h"
#include "game/machine/machine.h"
#include "game/machine/sh2_decode.h"
#include "game/runtime/razori_internal.h"

namespace quorvalin {
namespace {

using machine::Machine;
using machine::SH2;

constexpr uint32_t kHighWindow = 0x060F0000u;  // guest data the random pointers reach
constexpr uint32_t kLowWindow = 0x00280000u;
constexpr uint32_t kWindow = 0x4000u;
constexpr uint32_t kRomWindowAt = 0x40000u;  // ROM data, clear of ROM code
constexpr uint32_t kRomWindow = 0x4000u;

uint32_t Mix(uint32_t a) {
  a ^= a >> 16;
  a *= 0x7FEB352Du;
  a ^= a >> 15;
  a *= 0x846CA68Bu;
  return a ^ (a >> 16);
}

struct Access {
  char kind;  // 'r' or 'w'
  uint32_t address, size, value;
  uint64_t cycles;
  bool operator==(const Access&) const = default;
};

// The bus of the CPU under test: low work RAM and the ROM from the machine, every other
// address answered by a fixed function of the address and logged. Some accesses raise an
// interrupt, as a chip register would.
class RecordingBus : public machine::SH2Bus {
 public:
  explicit RecordingBus(Machine& m) : m_(m) { highRam = m.highRam; }
  SH2* cpu = nullptr;
  bool raise = false;
  std::vector<Access> log;

  uint8_t BusRead8(uint32_t a) override { return static_cast<uint8_t>(Read(a, 1)); }
  uint16_t BusRead16(uint32_t a) override { return static_cast<uint16_t>(Read(a, 2)); }
  uint32_t BusRead32(uint32_t a) override { return Read(a, 4); }
  void BusWrite8(uint32_t a, uint8_t v) override { Write(a, 1, v); }
  void BusWrite16(uint32_t a, uint16_t v) override { Write(a, 2, v); }
  void BusWrite32(uint32_t a, uint32_t v) override { Write(a, 4, v); }
  void AcknowledgeExternalInterrupt(SH2&) override {}

 private:
  unsigned char* Host(uint32_t a, bool write) {
    if ((a & 0x07F00000u) == 0x00200000u) return m_.lowRam + (a & 0xFFFFF);
    if (!write && (a & 0x07F00000u) == 0) return m_.rom + (a & 0x7FFFF);
    return nullptr;
  }
  void Note(char kind, uint32_t a, uint32_t size, uint32_t v) {
    log.push_back({kind, a, size, v, cpu->cycles});
    if (raise && Mix(a + static_cast<uint32_t>(log.size())) % 4 == 0) {
      cpu->pendingLevel = 16;
      cpu->interruptPending = 1;
    }
  }
  uint32_t Read(uint32_t a, uint32_t size) {
    if (const unsigned char* p = Host(a, false)) {
      uint32_t v = 0;
      for (uint32_t i = 0; i < size; ++i) v = (v << 8) | p[i];
      return v;
    }
    const uint32_t v = Mix(a) & (size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1);
    Note('r', a, size, v);
    return v;
  }
  void Write(uint32_t a, uint32_t size, uint32_t v) {
    if (unsigned char* p = Host(a, true)) {
      for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (size - 1 - i)));
      machine::NoteCodeWrite(p, size);  // as the machine's bus does for low work RAM
      return;
    }
    Note('w', a, size, v);
  }
  Machine& m_;
};

// The register the last instruction loaded from memory, as translations report it.
uint8_t LoadedBy(uint16_t op) {
  using namespace machine;
  const unsigned n = (op >> 8) & 15;
  switch (static_cast<Op>(g_opKinds[op])) {
    case kMovBLoad: case kMovWLoad: case kMovLLoad: case kMovBLoadR0: case kMovWLoadR0:
    case kMovLLoadR0: case kMovLLoadDisp: case kMovBLoadInc: case kMovWLoadInc: case kMovLLoadInc:
    case kMovWLoadPc: case kMovLLoadPc:
      return static_cast<uint8_t>(n);
    case kMovBLoadDisp: case kMovWLoadDisp: case kMovBLoadGbr: case kMovWLoadGbr: case kMovLLoadGbr:
      return 0;
    case kLdsLPr:
      return 16;
    default:
      return machine::kNoLoad;
  }
}

struct Outcome {
  uint32_t R[16], PC, PR, GBR, VBR, MACL, MACH, SR, delayTarget;
  uint64_t cycles;
  uint64_t epochMoves;  // stores that hit a line of translated code
  uint8_t interruptPending, interruptWindow, inDelaySlot, pendingLevel, lastLoaded;
  uint32_t resumeBlock, resumePc;
  bool resumed;
  size_t frames;
  std::vector<unsigned char> high, low, cache, code;
  std::vector<Access> log;
};

std::string Describe(const Outcome& o) {
  char text[512];
  std::snprintf(text, sizeof text,
                "PC=%08X PR=%08X SR=%03X GBR=%08X MAC=%08X:%08X cycles=%llu pend=%d win=%d slot=%d "
                "target=%08X level=%d loaded=%d resume=%d/%u@%08X R0=%08X R1=%08X R2=%08X R15=%08X accesses=%zu",
                o.PC, o.PR, o.SR, o.GBR, o.MACH, o.MACL, static_cast<unsigned long long>(o.cycles),
                o.interruptPending, o.interruptWindow, o.inDelaySlot, o.delayTarget, o.pendingLevel,
                o.lastLoaded, o.resumed, o.resumeBlock, o.resumePc, o.R[0], o.R[1], o.R[2], o.R[15],
                o.log.size());
  return text;
}

class GeneratedDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<Machine>();
    m->Reset(true);
    std::vector<uint8_t> rom(0x80000, 0);
    m->LoadRom(rom.data(), rom.size());
    bus = std::make_unique<RecordingBus>(*m);
    cpu = std::make_unique<SH2>(*bus, true);
    bus->cpu = cpu.get();
    startRecord = std::make_unique<SH2>(*bus, true);
    Options options;
    options.mode = 3;
    Attach(*m, options);
    // Every third line of the data windows counts as code, so that stores there move the code
    // epoch: every other one of them wholly, the rest in their first half.
    ASSERT_FALSE(g_rt->codeMap.empty());
    for (const unsigned char* host : {m->highRam + (kHighWindow & 0xFFFFF), m->lowRam + (kLowWindow & 0xFFFFF)})
      for (uint32_t line = 0; line < kWindow / 64; line += 3) {
        const size_t i = static_cast<size_t>(host + 64 * line - machine::g_codeBase) >> 6;
        g_rt->codeMap[i] = 1;
        g_rt->codeHalves[i] = line % 6 == 0 ? ~0u : 0xFFFFu;
      }
  }
  void TearDown() override { Finish(); }

  // Random starting state; guest memory windows are left in `high`, `low` and `romBytes`.
  void Randomize(std::mt19937& rng) {
    const auto pick = [&]() -> uint32_t {
      const uint32_t r = rng();
      switch (rng() % 8) {
        case 0: case 1: return kHighWindow + (r & (kWindow / 2 - 4)) + ((rng() & 7) == 0 ? 0x20000000u : 0);
        case 2: return kLowWindow + (r & (kWindow / 2 - 4));
        case 3: return kRomWindowAt + (r & (kRomWindow / 2 - 4));
        case 4: return r & 0xFF;
        case 5: return 0x05F00000u + (r & 0xFFFC);
        default: {
          uint32_t a = r;
          if ((a & 0xC6000000u) == 0x06000000u || (a & 0xC7F00000u) == 0x00200000u ||
              (a & 0xC7F00000u) == 0 || a >= 0xE0000000u || (a >> 29) == 6)
            a = 0x05F00000u | (a & 0xFFFF);
          return a;
        }
      }
    };
    SH2& c = *cpu;
    for (uint32_t& r : c.R) r = pick();
    c.R[15] = kHighWindow + 0x3000u + (rng() & 0x3FC);
    c.PR = pick();
    c.GBR = (rng() & 1) ? kHighWindow + (rng() & 0x7FC) : kLowWindow + (rng() & 0x7FC);
    c.VBR = rng();
    c.MACL = rng();
    c.MACH = rng();
    if ((rng() & 3) == 0) c.MACH = (rng() & 1) ? 0x00007FFFu : 0xFFFF8000u;
    const uint32_t level = rng() % 16;
    const uint32_t mask = level + rng() % (16 - level);
    c.SR = (rng() & 0x303u) | (mask << 4);
    c.pendingLevel = static_cast<uint8_t>(level);
    c.interruptPending = 0;
    c.interruptWindow = static_cast<uint8_t>(rng() & 1);
    c.inDelaySlot = 0;
    c.delayTarget = rng();
    c.lastLoaded = 0xAA;
    c.resumeIndex = 0;
    c.cycles = 1000 + (rng() & 0xFF);
    deadline = c.cycles + (rng() % 4 == 0 ? 0 : rng() % 300);
    bus->raise = (rng() & 3) == 0;
    high.resize(kWindow);
    low.resize(kWindow);
    romBytes.resize(kRomWindow);
    for (auto* v : {&high, &low, &romBytes})
      for (unsigned char& b : *v) b = static_cast<unsigned char>(rng());
    std::memset(c.cache, 0, sizeof c.cache);
    *startRecord = c;
  }

  void Restore() {
    *cpu = *startRecord;
    // A run may write work RAM outside the windows (an address made of two random registers):
    // the other run starts from the same memory.
    if (!wholeHigh.empty()) std::memcpy(m->highRam, wholeHigh.data(), wholeHigh.size());
    if (!wholeLow.empty()) std::memcpy(m->lowRam, wholeLow.data(), wholeLow.size());
    std::memcpy(m->highRam + (kHighWindow & 0xFFFFF), high.data(), kWindow);
    std::memcpy(m->lowRam + (kLowWindow & 0xFFFFF), low.data(), kWindow);
    std::memcpy(m->rom + kRomWindowAt, romBytes.data(), kRomWindow);
    if (!code.empty()) std::memcpy(m->highRam + codeAt, code.data(), code.size());
    bus->log.clear();
    g_rt->cpus[0] = Runtime::CallState{};
  }

  Outcome RunMode(Entry& e, unsigned block, uint32_t mode) {
    Restore();
    g_rt->mode = mode;
    const uint64_t callsBefore = g_rt->callsMade;
    const uint64_t epochBefore = machine::g_codeEpoch;
    quorvalin::Run(*g_rt, *cpu, e, block, deadline);
    madeCalls = g_rt->callsMade != callsBefore;
    Outcome o{};
    o.epochMoves = machine::g_codeEpoch - epochBefore;
    const SH2& c = *cpu;
    std::memcpy(o.R, c.R, sizeof o.R);
    o.PC = c.PC; o.PR = c.PR; o.GBR = c.GBR; o.VBR = c.VBR; o.MACL = c.MACL; o.MACH = c.MACH;
    o.SR = c.SR; o.delayTarget = c.delayTarget; o.cycles = c.cycles;
    o.interruptPending = c.interruptPending; o.interruptWindow = c.interruptWindow;
    o.inDelaySlot = c.inDelaySlot; o.pendingLevel = c.pendingLevel; o.lastLoaded = c.lastLoaded;
    const Runtime::CallState& cs = g_rt->cpus[0];
    o.resumed = cs.pending.entry != nullptr;
    o.resumeBlock = cs.pending.blockIndex;
    o.resumePc = cs.pending.returnAddress;
    o.frames = cs.frames.size();
    o.high.assign(m->highRam + (kHighWindow & 0xFFFFF), m->highRam + (kHighWindow & 0xFFFFF) + kWindow);
    o.low.assign(m->lowRam + (kLowWindow & 0xFFFFF), m->lowRam + (kLowWindow & 0xFFFFF) + kWindow);
    o.cache.assign(c.cache, c.cache + sizeof c.cache);
    o.code.assign(m->highRam + codeAt, m->highRam + codeAt + code.size());
    o.log = bus->log;
    if (c.resumeIndex != 0) o.resumeBlock = 0xFFFF;  // Run must have taken it over
    return o;
  }

  // The last-loaded register the interpreter's own steps end with: replays the run one
  // instruction at a time up to the interpreted run's cycle count.
  bool ReplayLastLoaded(uint64_t until, uint8_t& loaded) {
    Restore();
    loaded = machine::kNoLoad;
    for (int steps = 0; cpu->cycles < until; ++steps) {
      if (steps > 200000) return false;
      const uint16_t op = cpu->FetchOpcode();
      cpu->RazoriInterpretNext();
      cpu->cycles += g_nominal[op];
      loaded = LoadedBy(op);
    }
    return cpu->cycles == until;
  }

  void Compare(Entry& e, unsigned block, uint32_t pc, const char* what, int trial) {
    startRecord->PC = pc;
    // The code around the entry, which a block may write (its literal pool).
    code.clear();
    if ((pc & 0xC6000000u) == 0x06000000u) {
      codeAt = ((pc & 0xFFFFF) & ~0xFFFu) >= 0x1000u ? ((pc & 0xFFFFF) & ~0xFFFu) - 0x1000u : 0;
      const uint32_t end = std::min<uint32_t>(codeAt + 0x4000u, kHighWindow & 0xFFFFF);
      code.assign(m->highRam + codeAt, m->highRam + end);
    }
    Outcome ref = RunMode(e, block, 3);
    bool refCalls = madeCalls;
    Outcome got = RunMode(e, block, 2);
    // A run may write work RAM outside the restored windows (at an address made of two random
    // registers), which the other run then reads: on a difference both run again from the same
    // whole memory.
    if (std::memcmp(got.R, ref.R, sizeof got.R) != 0 || got.PC != ref.PC ||
        got.cycles != ref.cycles || got.log.size() != ref.log.size() || got.high != ref.high ||
        got.low != ref.low) {
      wholeHigh.assign(m->highRam, m->highRam + 0x100000);
      wholeLow.assign(m->lowRam, m->lowRam + 0x100000);
      ref = RunMode(e, block, 3);
      refCalls = madeCalls;
      got = RunMode(e, block, 2);
      wholeHigh.clear();
      wholeLow.clear();
    }
    const std::string where = std::string(what) + " trial " + std::to_string(trial) + "\n  generated:   " +
                              Describe(got) + "\n  interpreted: " + Describe(ref);
    ++compared;
    ASSERT_EQ(0, std::memcmp(got.R, ref.R, sizeof got.R)) << where;
    ASSERT_EQ(got.PC, ref.PC) << where;
    ASSERT_EQ(got.PR, ref.PR) << where;
    ASSERT_EQ(got.GBR, ref.GBR) << where;
    ASSERT_EQ(got.VBR, ref.VBR) << where;
    ASSERT_EQ(got.MACL, ref.MACL) << where;
    ASSERT_EQ(got.MACH, ref.MACH) << where;
    ASSERT_EQ(got.SR, ref.SR) << where;
    ASSERT_EQ(got.cycles, ref.cycles) << where;
    ASSERT_EQ(got.epochMoves, ref.epochMoves) << where;
    ASSERT_EQ(got.interruptPending, ref.interruptPending) << where;
    ASSERT_EQ(got.interruptWindow, ref.interruptWindow) << where;
    ASSERT_EQ(got.inDelaySlot, ref.inDelaySlot) << where;
    ASSERT_EQ(got.delayTarget, ref.delayTarget) << where;
    ASSERT_EQ(got.pendingLevel, ref.pendingLevel) << where;
    ASSERT_EQ(got.resumed, ref.resumed) << where;
    ASSERT_EQ(got.resumeBlock, ref.resumeBlock) << where;
    ASSERT_EQ(got.resumePc, ref.resumePc) << where;
    ASSERT_EQ(got.frames, ref.frames) << where;
    ASSERT_TRUE(got.high == ref.high) << where;
    ASSERT_TRUE(got.low == ref.low) << where;
    ASSERT_TRUE(got.cache == ref.cache) << where;
    ASSERT_TRUE(got.code == ref.code) << where;
    ASSERT_EQ(got.log.size(), ref.log.size()) << where;
    for (size_t i = 0; i < got.log.size(); ++i) {
      const Access& a = got.log[i];
      const Access& b = ref.log[i];
      ASSERT_TRUE(a == b) << where << "\n  access " << i << ": " << a.kind << " " << std::hex << a.address
                          << " " << a.value << " @" << std::dec << a.cycles << " vs " << b.kind << " "
                          << std::hex << b.address << " " << b.value << " @" << std::dec << b.cycles;
    }
    uint8_t loaded = 0;
    if (!refCalls && ReplayLastLoaded(ref.cycles, loaded)) {
      ++replayed;
      ASSERT_EQ(got.lastLoaded, loaded) << where;
    }
  }

  static void PutCode(Machine& m, uint32_t address, const unsigned char* code, uint32_t bytes) {
    uint32_t offset = 0;
    switch (PlaceAddress(address, offset)) {
      case kHighRam: std::memcpy(m.highRam + offset, code, bytes); break;
      case kLowRam: std::memcpy(m.lowRam + offset, code, bytes); break;
      case kRom: std::memcpy(m.rom + offset, code, bytes); break;
      default: break;
    }
  }

  Entry* FindEntry(uint32_t address, BlockFn function, const GeneratedFunction* row) {
    uint32_t offset = 0;
    const int ri = PlaceAddress(address, offset);
    if (ri == kNoRegion) return nullptr;
    for (Entry* e = g_rt->regions[ri].chains[offset / 2]; e != nullptr; e = e->next) {
      if (row != nullptr ? e->functionRow == row && e->functionEntry == nullptr
                         : e->functionRow == nullptr && e->instruction == 0 && e->function == function)
        return e;
    }
    return nullptr;
  }

  std::unique_ptr<Machine> m;
  std::unique_ptr<RecordingBus> bus;
  std::unique_ptr<SH2> cpu;
  std::unique_ptr<SH2> startRecord;
  std::vector<unsigned char> high, low, romBytes, code;
  std::vector<unsigned char> wholeHigh, wholeLow;  // both work RAMs before a comparison
  uint32_t codeAt = 0;
  unsigned long deadline = 0;
  bool madeCalls = false;
  int compared = 0;
  int replayed = 0;
};

constexpr int kTrials = 48;

// Every row registers: its code agrees with the runtime's block rules.
TEST_F(GeneratedDiffTest, EveryRowRegisters) {
  uint64_t blocks = 0, functions = 0;
  for (uint64_t k = 0; k < g_blockTableCount; ++k) {
    blocks += g_blockTables[k].blockCount;
    functions += g_blockTables[k].functionCount;
  }
  ASSERT_GT(g_blockTableCount, 0u);
  EXPECT_EQ(g_blockTableCount, g_generatedBlockTableCount);
  EXPECT_EQ(g_rt->buildBlocks, blocks);
  EXPECT_EQ(g_rt->buildFunctions, functions);
  for (uint64_t k = 0; k + 1 < g_blockTableCount; ++k) EXPECT_EQ(g_blockTables[k].blockCount, 400u);
}

TEST_F(GeneratedDiffTest, SingleBlocksMatchTheInterpreter) {
  std::mt19937 rng(12345);
  for (uint64_t k = 0; k < g_blockTableCount; ++k) {
    const BlockTable& table = g_blockTables[k];
    for (uint64_t i = 0; i < table.blockCount; ++i) {
      const GeneratedBlock& row = table.blocks[i];
      PutCode(*m, row.address, row.code, 2 * (row.length & 0xFFFF));
      Entry* e = FindEntry(row.address, row.function, nullptr);
      ASSERT_NE(e, nullptr);
      char what[128];
      std::snprintf(what, sizeof what, "block %08X (set %llu row %llu)", row.address,
                    static_cast<unsigned long long>(k), static_cast<unsigned long long>(i));
      for (int t = 0; t < kTrials; ++t) {
        Randomize(rng);
        const uint32_t pc = (t % 5 == 4) ? row.address | 0x20000000u : row.address;
        Compare(*e, 0, pc, what, t);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(replayed, compared / 2);
}

TEST_F(GeneratedDiffTest, FunctionsMatchTheInterpreterAtEveryBlock) {
  std::mt19937 rng(54321);
  int functions = 0;
  for (uint64_t k = 0; k < g_blockTableCount; ++k) {
    const BlockTable& table = g_blockTables[k];
    for (uint64_t i = 0; i < table.functionCount; ++i) {
      const GeneratedFunction& row = table.functions[i];
      const uint32_t count = row.blockCount & 0xFFFF;
      for (uint32_t b = 0; b < count; ++b)
        PutCode(*m, row.address + static_cast<uint32_t>(row.blocks[b].offset), row.blocks[b].code,
                row.blocks[b].bytes & 0xFFFF);
      Entry* e = FindEntry(row.address, row.function, &row);
      ASSERT_NE(e, nullptr);
      ++functions;
      for (uint32_t b = 0; b < count; ++b) {
        char what[128];
        std::snprintf(what, sizeof what, "function %08X block %u", row.address, b);
        for (int t = 0; t < kTrials; ++t) {
          Randomize(rng);
          const uint32_t pc = row.address + static_cast<uint32_t>(row.blocks[b].offset);
          Compare(*e, b, (t % 5 == 4) ? pc | 0x20000000u : pc, what, t);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(functions, 0);
}

// Self-loops, blocks whose BT, BF or BRA goes back to their own first instruction, run to far
// deadlines. Countdown loops (DT; BF), poll loops (a load, masks and tests, BT or BF) and spin
// loops (BRA to itself) skip whole iterations at once and must end where running every
// iteration ends.
struct LoopCase {
  uint32_t counter;  // the DT register
  uint64_t span;     // deadline minus the starting count
  int fill;          // guest data bytes: 0x00, 0xFF, or -1 random
  bool slowBase;     // the poll load goes to the memory routine
};

constexpr LoopCase kLoopCases[] = {
    {1000, 30, 0, false},   {5, 1000, 0, false},     {0, 3000, 0xFF, false}, {1, 100, 0, false},
    {2, 2, 0, false},       {7, 20, 0xFF, false},    {7, 21, 0, false},      {7, 22, 0, false},
    {100000, 30001, 0, false}, {30000, 90000, 0xFF, false}, {3, 0, 0, false}, {9, 1, 0, false},
    {50, 4, 0, false},      {50, 5, 0xFF, false},    {50, 1003, 0, false},   {50, 1005, 0xFF, false},
    {50, 300, 0, true},     {50, 301, 0xFF, true},   {50, 777, -1, false},   {50, 64, -1, true},
};

uint16_t Word(const unsigned char* code, uint32_t i) { return static_cast<uint16_t>((code[2 * i] << 8) | code[2 * i + 1]); }

// The index of the BT, BF, BT/S, BF/S or BRA back to the block's first instruction, or -1.
int BranchToItsHead(const unsigned char* code, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) {
    const uint16_t op = Word(code, i);
    const auto kind = static_cast<machine::Op>(machine::g_opKinds[op]);
    if ((kind == machine::kBt || kind == machine::kBf || kind == machine::kBtS || kind == machine::kBfS) &&
        static_cast<int32_t>(static_cast<int8_t>(op & 0xFF)) == -static_cast<int32_t>(i + 2))
      return static_cast<int>(i);
    const int32_t far = static_cast<int32_t>(static_cast<uint32_t>(op & 0xFFF) << 20) >> 20;
    if (kind == machine::kBra && far == -static_cast<int32_t>(i + 2)) return static_cast<int>(i);
  }
  return -1;
}

bool LoopsToItsHead(const unsigned char* code, uint32_t words) { return BranchToItsHead(code, words) >= 0; }

// The counter of a counted loop (DT, CMP/PL or CMP/PZ of Rc just before the branch back to the
// head), or -1.
int CountedLoopCounter(const unsigned char* code, uint32_t words) {
  const int branch = BranchToItsHead(code, words);
  if (branch < 1) return -1;
  const uint16_t before = Word(code, static_cast<uint32_t>(branch) - 1);
  const auto kind = static_cast<machine::Op>(machine::g_opKinds[before]);
  if (kind != machine::kDt && kind != machine::kCmpPl && kind != machine::kCmpPz) return -1;
  return (before >> 8) & 15;
}

class GeneratedLoopTest : public GeneratedDiffTest {
 protected:
  // A starting state for one case: the DT register, the poll load's base and the guest data.
  void Prepare(std::mt19937& rng, const unsigned char* code, uint32_t words, const LoopCase& lc, uint64_t start) {
    Randomize(rng);
    SH2& c = *cpu;
    const uint16_t op = Word(code, 0);
    const unsigned n = (op >> 8) & 15, m = (op >> 4) & 15;
    const uint32_t base = lc.slowBase ? 0x05F00100u : kHighWindow + 0x200u;
    // A counted loop with a body before its count down: its other registers point at the window's
    // lines 1 and 2, which hold no code, close together, so that its accesses can run in bulk
    // and may overlap; R0 is a small index. Its counter stays small enough that its stores stay
    // clear of its own code.
    const int counter = static_cast<machine::Op>(machine::g_opKinds[op]) == machine::kDt ? -1 : CountedLoopCounter(code, words);
    if (counter >= 0)
      for (unsigned r = 0; r < 16; ++r) c.R[r] = r == 0 ? 4u * (rng() % 4) : kHighWindow + 0x40u + 4u * (rng() % 8);
    switch (static_cast<machine::Op>(machine::g_opKinds[op])) {
      case machine::kDt: c.R[n] = lc.counter; break;
      case machine::kMovBLoadGbr: case machine::kMovWLoadGbr: case machine::kMovLLoadGbr: c.GBR = base; break;
      case machine::kMovBLoadR0: case machine::kMovWLoadR0: case machine::kMovLLoadR0: c.R[0] = 0; c.R[m] = base; break;
      default: c.R[m] = base; break;
    }
    if (counter >= 0) c.R[counter] = std::min<uint32_t>(lc.counter, 64);
    c.cycles = start;
    c.interruptPending = 0;
    c.pendingLevel = 0;
    deadline = start + lc.span;
    bus->raise = false;
    if (lc.fill >= 0) std::fill(high.begin(), high.end(), static_cast<unsigned char>(lc.fill));
    *startRecord = c;
  }

  void RunCases(Entry& e, unsigned block, uint32_t pc, const unsigned char* code, uint32_t words, const char* what) {
    std::mt19937 rng(pc);
    int t = 0;
    for (const LoopCase& lc : kLoopCases) {
      Prepare(rng, code, words, lc, 5000);
      Compare(e, block, pc, what, t++);
      if (HasFatalFailure()) return;
    }
    ++loops;
  }

  // The suite's own loop at the head of a single block with this code prefix, run once.
  Outcome RunSuiteLoop(const std::vector<uint8_t>& prefix, const LoopCase& lc, uint64_t start, bool& found) {
    found = false;
    for (uint64_t k = 0; k < g_blockTableCount; ++k) {
      const BlockTable& table = g_blockTables[k];
      for (uint64_t i = 0; i < table.blockCount; ++i) {
        const GeneratedBlock& row = table.blocks[i];
        if (2 * (row.length & 0xFFFF) < prefix.size() || !std::equal(prefix.begin(), prefix.end(), row.code)) continue;
        PutCode(*m, row.address, row.code, 2 * (row.length & 0xFFFF));
        Entry* e = FindEntry(row.address, row.function, nullptr);
        if (e == nullptr) continue;
        std::mt19937 rng(7);
        Prepare(rng, row.code, row.length & 0xFFFF, lc, start);
        startRecord->PC = row.address;
        found = true;
        const Outcome ref = RunMode(*e, 0, 3);
        const Outcome got = RunMode(*e, 0, 2);
        EXPECT_EQ(got.cycles, ref.cycles);
        EXPECT_EQ(0, std::memcmp(got.R, ref.R, sizeof got.R));
        EXPECT_EQ(got.SR, ref.SR);
        EXPECT_EQ(got.PC, ref.PC);
        EXPECT_EQ(got.resumed, ref.resumed);
        return got;
      }
    }
    return Outcome{};
  }

  int loops = 0;
};

TEST_F(GeneratedLoopTest, SelfLoopsEndWhereEveryIterationEnds) {
  for (uint64_t k = 0; k < g_blockTableCount; ++k) {
    const BlockTable& table = g_blockTables[k];
    for (uint64_t i = 0; i < table.blockCount; ++i) {
      const GeneratedBlock& row = table.blocks[i];
      if (!LoopsToItsHead(row.code, row.length & 0xFFFF)) continue;
      PutCode(*m, row.address, row.code, 2 * (row.length & 0xFFFF));
      Entry* e = FindEntry(row.address, row.function, nullptr);
      ASSERT_NE(e, nullptr);
      char what[96];
      std::snprintf(what, sizeof what, "self-loop block %08X", row.address);
      RunCases(*e, 0, row.address, row.code, row.length & 0xFFFF, what);
      if (HasFatalFailure()) return;
    }
    for (uint64_t i = 0; i < table.functionCount; ++i) {
      const GeneratedFunction& row = table.functions[i];
      const uint32_t count = row.blockCount & 0xFFFF;
      for (uint32_t b = 0; b < count; ++b)
        PutCode(*m, row.address + static_cast<uint32_t>(row.blocks[b].offset), row.blocks[b].code,
                row.blocks[b].bytes & 0xFFFF);
      Entry* e = FindEntry(row.address, row.function, &row);
      ASSERT_NE(e, nullptr);
      for (uint32_t b = 0; b < count; ++b) {
        if (!LoopsToItsHead(row.blocks[b].code, (row.blocks[b].bytes & 0xFFFF) / 2)) continue;
        char what[96];
        std::snprintf(what, sizeof what, "function %08X loop block %u", row.address, b);
        RunCases(*e, b, row.address + static_cast<uint32_t>(row.blocks[b].offset), row.blocks[b].code,
                 (row.blocks[b].bytes & 0xFFFF) / 2, what);
        if (HasFatalFailure()) return;
      }
    }
  }
  // The suite's countdown loop and its poll loops of each load form, each as a single block
  // and as a function's block, at least.
  EXPECT_GE(loops, 10);
}

// The suite's countdown loop, DT R1; BF: known end states. A loop that runs out goes on with
// the rest of its block, which costs kAfterCountdown cycles.
TEST_F(GeneratedLoopTest, CountdownLoopEndStates) {
  const std::vector<uint8_t> dt{0x41, 0x10, 0x8B, 0xFD};
  constexpr uint64_t kAfterCountdown = 8;
  struct Case { uint32_t counter; uint64_t span; uint64_t cycles; uint32_t r1; bool stopped; };
  const Case cases[] = {
      {1000, 30, 30, 990, true},               // stops at the first iteration boundary at the deadline
      {1000, 31, 33, 989, true},
      {5, 1000, 15 + kAfterCountdown, 0, false},  // runs out after five iterations
      {0, 30, 30, 0xFFFFFFF6u, true},          // wraps and spins to the deadline
      {1, 0, 3 + kAfterCountdown, 0, false},   // a last iteration needs no deadline test
      {3, 1, 3, 2, true},                      // the deadline passed: one iteration per entry
      {10, 30, 30 + kAfterCountdown, 0, false},  // runs out exactly at the deadline
  };
  for (const Case& tc : cases) {
    bool found = false;
    const Outcome o = RunSuiteLoop(dt, {tc.counter, tc.span, 0, false}, 0, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(o.cycles, tc.cycles) << tc.counter << " " << tc.span;
    EXPECT_EQ(o.R[1], tc.r1) << tc.counter << " " << tc.span;
    if (tc.stopped) {
      EXPECT_EQ(o.SR & 1u, 0u) << tc.counter << " " << tc.span;
    }
    EXPECT_EQ(o.resumed, tc.stopped) << tc.counter << " " << tc.span;
  }
}

// The suite's five-cycle poll loop, MOV.L @(12,R2),R0; AND #3,R0; CMP/EQ #1,R0; BF, on a value
// that keeps it polling: the count ends at the first whole iteration at or past the deadline.
TEST_F(GeneratedLoopTest, PollLoopEndStates) {
  const std::vector<uint8_t> poll{0x50, 0x23, 0xC9, 0x03, 0x88, 0x01, 0x8B, 0xFB};
  struct Case { uint64_t start, deadline, cycles; bool slow; size_t reads; };
  const Case cases[] = {
      {95, 1003, 1005, false, 0}, {95, 1005, 1005, false, 0}, {95, 100, 100, false, 0},
      {95, 50, 100, false, 0},    {95, 120, 120, true, 5},    {95, 121, 125, true, 6},
  };
  for (const Case& tc : cases) {
    bool found = false;
    const Outcome o = RunSuiteLoop(poll, {0, tc.deadline - tc.start, 0, tc.slow}, tc.start, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(o.cycles, tc.cycles) << tc.deadline;
    EXPECT_TRUE(o.resumed) << tc.deadline;
    EXPECT_EQ(o.log.size(), tc.reads) << tc.deadline;
  }
}

}  // namespace
}  // namespace quorvalin
