#pragma once
// The runtime's own record and the operations its source files share: regions and entry chains,
// the block rules, validation, the dispatcher, guest calls and static discovery.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/replace_file.h"
#include "game/machine/code_epoch.h"
#include "game/machine/profile_phase.h"
#include "game/machine/sh2.h"
#include "game/runtime/blocks_index.h"
#include "game/runtime/razori.h"

namespace quorvalin {

// One translation, or a placeholder for one instruction, that may start at one instruction
// address. Entries are never freed while the runtime lives.
struct Entry {
  const unsigned char* code = nullptr;  // guest code from the first instruction; null: lift not matched
  BlockFn alternative = nullptr;
  BlockFn function = nullptr;
  const GeneratedFunction* functionRow = nullptr;
  Entry* functionEntry = nullptr;  // blocks 1..n-1 of a function: the block-0 entry
  uint16_t blockIndex = 0;
  const Lift* lift = nullptr;
  Entry* next = nullptr;
  uint64_t runs = 0;
  uint64_t epoch = 0;  // code epoch when `valid` was decided
  bool valid = false;
  uint16_t length = 0;      // bytes from the first instruction to the block's end
  uint8_t instruction = 0;  // index of the first instruction within its block
  bool singleStep = false;  // left to the interpreter
  bool runTime = false;     // made while running; `code` is a copy
  bool syncPoint = false;
  bool workRam = false;     // in a chain of work RAM
  // The code-map lines its code spans (every block's, for a function), found at its first
  // comparison; `lines` 0 where they are not known.
  uint16_t lines = 0;
  uint32_t line = 0;
};

struct Region {
  uint32_t base = 0;
  uint32_t size = 0;
  unsigned char* host = nullptr;
  bool workRam = false;
  std::vector<Entry*> chains;  // one head per 16-bit instruction address
};

enum RegionIndex : int { kNoRegion = -1, kHighRam = 0, kLowRam = 1, kRom = 2 };

// The region of a guest address and the offset in it; every mirror of work RAM and of the ROM
// in the first 1 GiB maps to the same place.
inline int PlaceAddress(uint32_t a, uint32_t& offset) {
  if (a >= 0x40000000u) return kNoRegion;
  const uint32_t m = a & 0x07FFFFFFu;
  if (m > 0x05FFFFFFu) {
    offset = a & 0xFFFFFu;
    return kHighRam;
  }
  if ((m >> 20) == 2) {
    offset = a & 0xFFFFFu;
    return kLowRam;
  }
  if ((a & 0x07F80000u) != 0) return kNoRegion;
  offset = m;
  return kRom;
}

struct Runtime {
  struct Frame {
    Entry* entry = nullptr;
    uint32_t blockIndex = 0;
    uint32_t returnAddress = 0;
    bool operator==(const Frame&) const = default;
  };
  struct CallState {
    std::vector<Frame> frames;  // the last is the top
    Frame pending;              // a function that stopped inside itself; entry null = none
    Entry* running = nullptr;   // the entry whose Run is active
    uint32_t depth = 0;         // nested host calls now active
  };
  struct IdleSnapshot {
    uint64_t activity = ~uint64_t{0};
    uint32_t R[16] = {};
    uint32_t PC = 0, PR = 0, SR = 0, GBR = 0, VBR = 0;
    uint64_t mac = 0;
    uint32_t repeats = 0;
  };
  struct LiftCheck {
    uint64_t calls = 0;
    uint64_t compared = 0;
    uint64_t differ = 0;
    uint64_t notCompared = 0;
    uint64_t registersOnly = 0;
    uint64_t hardwareWrites = 0;
    uint32_t reportsLeft = 6;
    std::vector<bool> reached;  // one bit per 16-bit word of the routine
  };
  struct Call {
    uint64_t times = 0;
    uint32_t r4 = 0, r5 = 0, r6 = 0, r7 = 0;
    uint32_t pr = 0;
  };
  struct Transition {
    uint8_t master = 0;
    uint32_t before = 0, after = 0, SR = 0, PR = 0, R15 = 0;
  };
  // Per CPU: what the chain walk found for recently run program counters, direct-mapped. The
  // lines hold while the code epoch and the chains are unchanged, so a hit stands for a walk
  // whose every validation would have answered from its stored result. A line may hold no
  // entry: a guest call found nothing there.
  static constexpr uint32_t kEntryCacheLines = 1024;
  struct EntryCache {
    struct Line {
      uint64_t epoch = 0;  // code epoch of the walk; 0 (before the first epoch) is empty
      Entry* entry = nullptr;
      uint32_t pc = 0;
      uint32_t block = 0;
    };
    uint64_t chains = 0;  // `chainChanges` the lines were made under
    Line lines[kEntryCacheLines];
    // The line of a program counter: a multiplicative hash, so that code at round distances
    // does not share lines.
    static uint32_t Index(uint32_t pc) { return (pc * 0x9E3779B1u) >> 22; }
    // Empties every line when the chains have changed since they were made.
    void Follow(uint64_t chainChanges) {
      if (chains == chainChanges) [[likely]] return;
      for (Line& line : lines) line.epoch = 0;
      chains = chainChanges;
    }
  };
  static_assert(kEntryCacheLines == 1024, "Index gives 10 bits");

  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // 1. Options.
  uint32_t mode = 2;
  std::string blockDatabase;
  bool stats = false;
  std::vector<uint32_t> syncPoints;
  // 2.
  Region regions[3];
  // 3-4.
  std::deque<Entry> entries;
  std::deque<std::vector<unsigned char>> codeCopies;
  // 5. Code tracking.
  std::vector<unsigned char> codeMap;
  std::vector<uint32_t> codeHalves;  // one per line of codeMap: bit i where halfword i is code
  std::vector<uint64_t> codeStamps;  // one per line of codeMap
  bool tracking = false;
  bool verifyCode = false;
  // 6.
  uint64_t unnoticedChanges = 0;
  uint64_t codeCompares = 0;
  uint64_t runtimeBlocks = 0;
  uint64_t buildBlocks = 0;
  uint64_t buildFunctions = 0;
  uint64_t nominalInstructions = 0;  // guest instructions interpreted with nominal cycles
  // 7.
  bool hleActive = false;
  // 8. Static discovery: "%08X " and the raw code bytes.
  std::set<std::string> explored;
  // 9-11. Per CPU: 0 master, 1 slave.
  IdleSnapshot idle[2];
  uint8_t syncPending[2] = {};
  CallState cpus[2];
  uint64_t chainChanges = 0;  // moves whenever an entry joins a chain after attachment
  uint32_t chainDepth[2] = {};  // ChainNext runs now nested, per CPU
  uint64_t chained = 0;         // entries run by ChainNext
  // 12.
  bool callsAsCalls = false;
  // 13.
  machine::Machine* machine = nullptr;
  uint64_t generation = 0;  // which attachment made this runtime
  // 14. Lifted routines.
  uint32_t nestedDepth = 0;
  bool checking = false;
  bool noRewrites = false;
  uint32_t liftCheckEvery = 0;
  std::map<const Lift*, LiftCheck> liftChecks;
  std::string liftSkip;  // QUORVALIN_LIFT_SKIP with a comma added at each end; empty = none
  // 15.
  uint64_t callsMade = 0;
  uint64_t callsReturned = 0;
  uint64_t callersResumed = 0;
  uint64_t stoppedResumed = 0;
  uint64_t tailCalls = 0;
  uint64_t callsDeclined = 0;
  // 16. Trace: written to a unique temporary file beside `tracePath`, renamed into place when
  // closed.
  FILE* trace = nullptr;
  std::string tracePath;
  razori::Replacement traceFile;
  uint64_t traceFrom = ~uint64_t{0};
  uint64_t traceTo = 0;
  uint64_t traceSteps = 0;
  uint64_t traceHash = 0;
  uint32_t traceStartPc = 0;
  // 17. QUORVALIN_CALLS.
  uint32_t callsLow = 0;
  uint32_t callsHigh = 0;
  std::map<std::pair<uint32_t, uint32_t>, Call> calls;
  // 18.
  uint32_t watchPc = 0xFFFFFFFFu;
  uint32_t logPc = 0;
  std::string watchDump;  // QUORVALIN_WATCH_DUMP
  // 19.
  Transition transitions[64];
  uint32_t transitionCount = 0;
  // Any of the trace, the watch PC, the logged PC or the call recording: the one test the
  // dispatcher makes for all of them.
  bool diagnostics = false;
  // Switches read at attach for Finish.
  bool listBelowSet = false;
  uint32_t listBelow = 0;      // QUORVALIN_LIST_BELOW
  std::string liftCoverage;    // QUORVALIN_LIFT_COVERAGE

  // Last, away from the fields every dispatch reads.
  EntryCache entryCache[2];

  bool IsSyncPoint(uint32_t address) const;
  // Closes the trace file and renames it into place.
  void CloseTrace();
};

extern std::unique_ptr<Runtime> g_rt;
// Nominal cycles of every opcode, as the generated code charges them.
extern unsigned char g_nominal[65536];

// The lifts registered so far, in order; their addresses never change.
const std::deque<Lift>& RegisteredLifts();

// Applies the block rules to at most `byteCount` bytes of guest code whose first instruction is
// at `guestAddress`. Returns the instruction count (0: no block starts here); `slotMask` gets the
// bit of the delay slot of an unconditional delayed branch that ends the block.
uint32_t ScanBlock(const unsigned char* code, uint32_t byteCount, uint64_t& slotMask,
                   uint32_t guestAddress, const std::vector<uint32_t>& syncPoints);

// Makes the entries of one block (none at delay slots) and marks its code lines; returns the
// entry of the first instruction, null when `count` is 0.
Entry* AddBlock(Runtime& rt, Region& region, uint32_t offset, const unsigned char* code,
                uint32_t count, uint64_t slotMask, BlockFn alternative, BlockFn function,
                bool singleStep, bool runTime);

// Marks the code-map lines of `bytes` bytes at `offset` of the region.
void MarkCode(Runtime& rt, const Region& region, uint32_t offset, uint32_t bytes);

// The comparison of Validate, out of line: the entry's code with memory, the answer recorded
// under the current code epoch.
bool CompareCode(Runtime& rt, Entry& e, const Region& region, int64_t offset);

// Whether the entry's answer was decided at this code epoch and stands as it is (code tracking
// on, no code audit).
inline bool DecidedNow(const Runtime& rt, const Entry& e) {
  return e.epoch == machine::g_codeEpoch && rt.tracking && !rt.verifyCode;
}

// Whether no line of the entry's code has been written since its answer was decided, and no
// change since named no line.
inline bool LinesUnwritten(const Runtime& rt, const Entry& e) {
  if (!rt.tracking || e.lines == 0 || e.epoch < machine::g_codeEpochAll) return false;
  const uint64_t* stamps = machine::g_codeStamps + e.line;
  for (uint32_t i = 0; i < e.lines; ++i)
    if (stamps[i] > e.epoch) return false;
  return true;
}

// Whether the entry's code (and for a function every further block's) still lies in memory at
// base offset `offset`; compares only when the code epoch has moved and one of the code's
// lines was written since the answer was decided (or a change named no line).
inline bool Validate(Runtime& rt, Entry& e, const Region& region, int64_t offset) {
  if (DecidedNow(rt, e)) [[likely]] return e.valid;
  if (!rt.verifyCode && LinesUnwritten(rt, e)) {
    e.epoch = machine::g_codeEpoch;
    return e.valid;
  }
  return CompareCode(rt, e, region, offset);
}

// One checked call of a rewrite at the current CPU state (PC at the routine, PR its return):
// true when the call has been carried out by the game's code, false when the rewrite declined.
bool CheckRewrite(Runtime& rt, machine::SH2& cpu, const Lift& lift, Runtime::LiftCheck& check);

// The return address of a lift's nested guest call; while one runs, the dispatcher stops there
// instead of running whatever that memory holds.
inline constexpr uint32_t kReturnMarker = 0x0FFFFFF0u;

// The CPU hook.
bool Dispatch(machine::SH2& cpu, unsigned long limit, void* context);

// Interprets the entry's blocks from block `blockIndex` with nominal cycles (Run without a
// generated function, and mode 3).
void RunNominal(Runtime& rt, machine::SH2& cpu, const Entry& e, unsigned blockIndex, unsigned long limit);

// Runs one entry at block `blockIndex` in modes 2 and 3. Inline: every translated block run
// and every guest call pass here.
// `cs` is the CPU's call state. A guest call runs its callee here from inside the running
// code, whose phase it keeps.
inline void RunIn(Runtime& rt, Runtime::CallState& cs, machine::SH2& cpu, Entry& e, unsigned blockIndex,
                  unsigned long limit) {
  Entry* const outer = cs.running;
  cs.running = &e;
  cpu.resumeIndex = 0;
  if (rt.mode == 2 && e.function != nullptr) [[likely]]
    e.function(cpu, limit, blockIndex);
  else
    RunNominal(rt, cpu, e, blockIndex, limit);
  // The entry running now: a tail call's callee takes its caller's place.
  if (cpu.resumeIndex != 0) [[unlikely]] {
    cs.pending = {cs.running, cpu.resumeIndex - 1, cpu.PC};
    cpu.resumeIndex = 0;
  }
  cs.running = outer;
}

inline void Run(Runtime& rt, machine::SH2& cpu, Entry& e, unsigned blockIndex, unsigned long limit) {
  const machine::PhaseScope phase(machine::kPhaseCpus);
  RunIn(rt, rt.cpus[cpu.master ? 0 : 1], cpu, e, blockIndex, limit);
}

// The region of a guest address in work RAM only: the ROM is no call target.
inline int PlaceWorkRam(uint32_t address, uint32_t& offset) {
  const int ri = PlaceAddress(address, offset);
  return ri == kHighRam || ri == kLowRam ? ri : kNoRegion;
}

// Whether the frame's entry is still valid guest code at the function base the frame implies.
// A frame of work RAM lies in work RAM: its base is where its entry ran.
inline bool FrameValid(Runtime& rt, const Runtime::Frame& frame) {
  Entry& e = *frame.entry;
  if (e.workRam && DecidedNow(rt, e)) [[likely]] return e.valid;
  uint32_t base = frame.returnAddress;
  if (e.functionRow != nullptr && frame.blockIndex < (e.functionRow->blockCount & 0xFFFF))
    base -= static_cast<uint32_t>(e.functionRow->blocks[frame.blockIndex].offset);
  uint32_t offset = 0;
  const int ri = PlaceWorkRam(base, offset);
  if (ri == kNoRegion) return false;
  return Validate(rt, e, rt.regions[ri], offset);
}

// Static discovery from the block at `offset` of the region.
void Explore(Runtime& rt, Region& region, unsigned int offset);

std::string HexBytes(const unsigned char* bytes, unsigned long count);

// Merges this run's blocks into the block database file.
void WriteBlockDatabase(Runtime& rt);

// Writes `size` bytes to `path` through a temporary file renamed into place; prints
// "quorvalin: cannot write <path>" and leaves nothing behind on failure.
bool WriteFileReplacing(const std::string& path, const void* data, size_t size);

inline int CpuIndex(const machine::SH2& cpu) { return cpu.master ? 0 : 1; }

}  // namespace quorvalin
