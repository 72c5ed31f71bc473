/*
 * Builds the runtime that lets the SH-2 CPUs run guest code through host routines, and takes it
 * down again. Attach replaces the global Runtime, describes the two work RAMs and the ROM as
 * regions, installs the code map in the machine and hooks Dispatch into both CPUs. Every region
 * keeps one chain of entries per halfword; blocks are registered first, then functions, then
 * lifts, and since later ones go in front, that order decides which is found first. ScanBlock sets
 * the limits of a block, and MarkCode records in the shared map which work RAM halfwords hold
 * registered code.
 */
#include "game/runtime/razori.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "game/generated/generated_support.h"
#include "game/machine/code_epoch.h"
#include "game/machine/hle_bios.h"
#include "game/machine/machine.h"
#include "game/machine/sh2_decode.h"
#include "game/runtime/razori_internal.h"

namespace quorvalin {

using machine::Op;

std::unique_ptr<Runtime> g_rt;
// Nominal cycles for each 16-bit instruction word, filled by Attach.
unsigned char g_nominal[65536];
unsigned char* g_ramHigh = nullptr;
unsigned char* g_ramLow = nullptr;
unsigned char* g_rom = nullptr;
HighWindow g_highWindow;

namespace {

constexpr uint32_t kMaxBlock = 48;

// Stands in for the code map when there is none: every line reads as holding no code, so users of
// the window need no special case.
const uint8_t kNoCodeLines[0x100000 / 64] = {};

// The window of the code tracking now in force: the whole of high work RAM under the map, or no
// map at all; a map that covers only part of it, or whose lines do not start at high work RAM's
// lines, leaves the accesses to the memory routines.
void SetHighWindow() {
  unsigned char* const high = g_ramHigh;
  const uint64_t size = machine::g_codeSize;
  const uint64_t d = reinterpret_cast<uintptr_t>(high) - reinterpret_cast<uintptr_t>(machine::g_codeBase);
  if (high == nullptr)
    g_highWindow = {};
  else if (size == 0 || machine::g_codeMap == nullptr)
    g_highWindow = {high, kNoCodeLines};
  else if (d < size && size - d >= 0x100000u && d % 64 == 0)
    g_highWindow = {high, machine::g_codeMap + d / 64};
  else
    g_highWindow = {};
}

bool EnvSet(const char* name) { return std::getenv(name) != nullptr; }

// Hexadecimal or decimal switch; false when unset.
bool EnvNumber(const char* name, int base, unsigned long long& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  // Text that is no number gives 0 and still counts as set.
  value = std::strtoull(text, nullptr, base);
  return true;
}

// The plain conditional branches are left out because they have no delay slot.
bool IsDelayedBranch(Op kind) {
  switch (kind) {
    case machine::kBra: case machine::kBraf: case machine::kBsr: case machine::kBsrf:
    case machine::kJmp: case machine::kJsr: case machine::kRte: case machine::kRts:
    case machine::kBtS: case machine::kBfS:
      return true;
    default:
      return false;
  }
}

// One figure per kind of instruction, so a conditional branch counts 2 whether it is taken or not.
uint8_t NominalCycles(Op kind) {
  switch (kind) {
    case machine::kTasB: case machine::kRte:
      return 4;
    case machine::kLdcLGbr: case machine::kLdcLSr: case machine::kLdcLVbr:
    case machine::kStcLGbr: case machine::kStcLSr: case machine::kStcLVbr:
    case machine::kAndB: case machine::kOrB: case machine::kXorB: case machine::kTstB:
    case machine::kMacW: case machine::kMacL:
      return 3;
    case machine::kMulL: case machine::kDmulsL: case machine::kDmuluL:
    case machine::kBf: case machine::kBfS: case machine::kBt: case machine::kBtS:
    case machine::kBra: case machine::kBraf: case machine::kBsr: case machine::kBsrf:
    case machine::kJmp: case machine::kJsr: case machine::kRts:
      return 2;
    default:
      return 1;
  }
}

uint16_t Word(const unsigned char* code, uint32_t index) {
  return static_cast<uint16_t>((code[2 * index] << 8) | code[2 * index + 1]);
}

// Chains and functionEntry hold plain pointers to entries, so an entry must keep its address while
// more are added.
Entry& NewEntry(Runtime& rt) { return rt.entries.emplace_back(); }

// Puts an entry at the head of the chain of `offset`.
void PushFront(Region& region, uint32_t offset, Entry& e) {
  e.workRam = region.workRam;
  // Instructions are two bytes long, so offset 0x104 belongs to chain 0x82.
  Entry*& head = region.chains[offset / 2];
  e.next = head;
  head = &e;
}

void SetUpRegion(Region& r, uint32_t base, uint32_t size, unsigned char* host, bool workRam) {
  r.base = base;
  r.size = size;
  r.host = host;
  r.workRam = workRam;
  r.chains.assign(size / 2, nullptr);
}

// Whether `bytes` bytes from region offset `offset` (possibly negative) lie in the region.
bool Inside(const Region& region, int64_t offset, uint32_t bytes) {
  // The offset is signed and 64 bits wide, because a function's block may lie before its first one
  // and the sum must not wrap.
  return offset >= 0 && offset + bytes <= region.size;
}

void RegisterBlocks(Runtime& rt) {
  for (uint64_t set = 0; set < g_blockTableCount; ++set) {
    const BlockTable& table = g_blockTables[set];
    for (uint64_t i = 0; i < table.blockCount; ++i) {
      const GeneratedBlock& row = table.blocks[i];
      const uint32_t length = row.length & 0xFFFF;
      uint32_t offset = 0;
      const int ri = PlaceAddress(row.address, offset);
      uint64_t mask = 0;
      // The row is measured again under the present sync points. If one falls on instruction 3 of
      // a 10-instruction row, the scan returns 3 and the row is refused.
      const uint32_t count = ScanBlock(row.code, 2 * length, mask, row.address, rt.syncPoints);
      // A row that would pass the end of its region cannot be placed either.
      if (ri == kNoRegion || count != length || !Inside(rt.regions[ri], offset, 2 * length)) {
        std::fprintf(stderr, "quorvalin: generated block %08X doesn't match this runtime's block rules\n",
                     row.address);
        continue;
      }
      AddBlock(rt, rt.regions[ri], offset, row.code, count, mask, row.alternative, row.function,
               false, false);
      ++rt.buildBlocks;
    }
  }
}

void RegisterFunctions(Runtime& rt) {
  for (uint64_t set = 0; set < g_blockTableCount; ++set) {
    const BlockTable& table = g_blockTables[set];
    for (uint64_t i = 0; i < table.functionCount; ++i) {
      const GeneratedFunction& row = table.functions[i];
      const uint32_t count = row.blockCount & 0xFFFF;
      uint32_t offset = 0;
      const int ri = PlaceAddress(row.address, offset);
      if (ri == kNoRegion || count == 0) continue;
      Region& region = rt.regions[ri];
      // Only the first block is checked against the block rules; if it fails, the whole function
      // is left out. Later blocks need only lie inside the region.
      const FunctionBlock& first = row.blocks[0];
      const uint32_t bytes = first.bytes & 0xFFFF;
      uint64_t mask = 0;
      if (!Inside(region, offset, bytes) ||
          ScanBlock(first.code, bytes, mask, row.address, rt.syncPoints) != bytes / 2)
        continue;

      Entry& head = NewEntry(rt);
      head.code = first.code;
      head.function = row.function;
      head.functionRow = &row;
      head.length = static_cast<uint16_t>(bytes);
      head.syncPoint = rt.IsSyncPoint(region.base + offset);
      if (rt.tracking) {
        // All blocks are marked, not just the first, since the function's code is spread over all
        // of them.
        for (uint32_t k = 0; k < count; ++k) {
          const int64_t at = int64_t{offset} + row.blocks[k].offset;
          const uint32_t kb = row.blocks[k].bytes & 0xFFFF;
          if (Inside(region, at, kb)) MarkCode(rt, region, static_cast<uint32_t>(at), kb);
        }
      }
      PushFront(region, offset, head);
      ++rt.buildFunctions;

      // While recording blocks a function is entered only at its first block.
      if (!rt.blockDatabase.empty()) continue;
      // Starts at 1 because the head entry already stands for block 0. A block outside the region
      // is skipped without dropping the others.
      for (uint32_t k = 1; k < count; ++k) {
        const FunctionBlock& block = row.blocks[k];
        const int64_t at = int64_t{offset} + block.offset;
        const uint32_t kb = block.bytes & 0xFFFF;
        if (!Inside(region, at, kb)) continue;
        Entry& e = NewEntry(rt);
        e.code = block.code;
        e.function = row.function;
        e.functionRow = &row;
        e.functionEntry = &head;
        e.blockIndex = static_cast<uint16_t>(k);
        e.length = static_cast<uint16_t>(kb);
        e.syncPoint = rt.IsSyncPoint(region.base + static_cast<uint32_t>(at));
        PushFront(region, static_cast<uint32_t>(at), e);
      }
    }
  }
}

void RegisterLiftEntries(Runtime& rt) {
  for (const Lift& lift : RegisteredLifts()) {
    uint32_t offset = 0;
    const int ri = PlaceAddress(lift.address, offset);
    // Chains are per halfword, so an odd offset would land in the chain of the even address below
    // it.
    if (ri == kNoRegion || (offset & 1) != 0) continue;
    Entry& e = NewEntry(rt);
    e.length = static_cast<uint16_t>(lift.length);
    e.lift = &lift;
    PushFront(rt.regions[ri], offset, e);
  }
}

void ReadDiagnostics(Runtime& rt) {
  unsigned long long v = 0;
  rt.noRewrites = EnvSet("QUORVALIN_NO_REWRITES");
  if (const char* text = std::getenv("QUORVALIN_LIFT_CHECK")) {
    const long long n = std::strtoll(text, nullptr, 10);
    // Text below 1 or without a number gives 1, so the interval is never 0; larger values are
    // capped to 32 bits.
    rt.liftCheckEvery = n < 1 ? 1u : static_cast<uint32_t>(std::min<long long>(n, 0xFFFFFFFFll));
  }
  if (const char* text = std::getenv("QUORVALIN_LIFT_SKIP"); text != nullptr && *text != 0)
    rt.liftSkip = std::string(",") + text + ",";
  if (EnvNumber("QUORVALIN_LOG_PC", 16, v)) rt.logPc = static_cast<uint32_t>(v);
  if (EnvNumber("QUORVALIN_WATCH_PC", 16, v)) rt.watchPc = static_cast<uint32_t>(v);
  if (const char* text = std::getenv("QUORVALIN_WATCH_DUMP")) rt.watchDump = text;
  if (const char* path = std::getenv("QUORVALIN_TRACE")) {
    // The stream has its own descriptor; the replacement keeps the other for the rename.
    const int fd = rt.traceFile.Open(path) ? dup(rt.traceFile.fd()) : -1;
    rt.trace = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (rt.trace != nullptr) {
      rt.tracePath = path;
    } else {
      // When fdopen fails it does not take over the descriptor, so it is closed here.
      if (fd >= 0) close(fd);
      rt.traceFile.Abandon();
      std::fprintf(stderr, "quorvalin: cannot write %s\n", path);
    }
    if (EnvNumber("QUORVALIN_TRACE_FROM", 10, v)) rt.traceFrom = v;
    if (EnvNumber("QUORVALIN_TRACE_START_PC", 16, v)) {
      rt.traceStartPc = static_cast<uint32_t>(v);
      // Replaces a start given by QUORVALIN_TRACE_FROM, which is why that switch is read first.
      rt.traceFrom = ~uint64_t{0};
    }
    if (EnvNumber("QUORVALIN_TRACE_TO", 10, v)) rt.traceTo = v;
  }
  if (const char* text = std::getenv("QUORVALIN_CALLS")) {
    unsigned low = 0, high = 0;
    // Both ends are hexadecimal, as in "6010000-6020000"; with anything less the range stays
    // unset.
    if (std::sscanf(text, "%x-%x", &low, &high) == 2) {
      rt.callsLow = low;
      rt.callsHigh = high;
    }
  }
  rt.diagnostics = rt.trace != nullptr || rt.watchPc != 0xFFFFFFFFu || rt.logPc != 0 ||
                   rt.callsHigh != 0;
  if (EnvNumber("QUORVALIN_LIST_BELOW", 16, v)) {
    rt.listBelowSet = true;
    rt.listBelow = static_cast<uint32_t>(v);
  }
  if (const char* path = std::getenv("QUORVALIN_LIFT_COVERAGE"); path != nullptr && *path != 0)
    rt.liftCoverage = path;
}

}  // namespace

Runtime::~Runtime() {
  CloseTrace();
  // The machine's stores must not test a code map that is going away.
  if (!codeMap.empty() && machine::g_codeMap == codeMap.data()) {
    machine::g_codeMap = nullptr;
    machine::g_codeHalves = nullptr;
    machine::g_codeStamps = nullptr;
    machine::g_codeSize = 0;
    g_highWindow = {};
  }
}

bool Runtime::IsSyncPoint(uint32_t address) const {
  return std::find(syncPoints.begin(), syncPoints.end(), address) != syncPoints.end();
}

void Runtime::CloseTrace() {
  if (trace == nullptr) return;
  // fclose writes out what is still buffered, so a full disk may show only here. Its result
  // decides whether the new file is committed or abandoned.
  const bool ok = std::fclose(trace) == 0;
  trace = nullptr;
  if (!ok) traceFile.Abandon();
  if (!ok || !traceFile.Commit())
    std::fprintf(stderr, "quorvalin: cannot write %s\n", tracePath.c_str());
}

// Returns how many instructions from `code` form one block, 0 if not even the first can. The mask
// marks the delay slot of an unconditional branch that ends the block: two plain instructions, RTS
// and NOP give 4 with bit 3 set.
uint32_t ScanBlock(const unsigned char* code, uint32_t byteCount, uint64_t& slotMask,
                   uint32_t guestAddress, const std::vector<uint32_t>& syncPoints) {
  slotMask = 0;
  const auto sync = [&](uint32_t address) {
    return std::find(syncPoints.begin(), syncPoints.end(), address) != syncPoints.end();
  };
  uint32_t i = 0;
  for (;;) {
    if (2 * i + 2 > byteCount) return i;
    // A block may start at a sync point but must not run across one, hence the i > 0.
    if (i > 0 && sync(guestAddress + 2 * i)) return i;
    const Op kind = static_cast<Op>(machine::g_opKinds[Word(code, i)]);
    if (kind == machine::kSleep || kind == machine::kTrapa || kind == machine::kIllegal) return i;
    if (!IsDelayedBranch(kind)) {
      if (++i == kMaxBlock) return i;
      continue;
    }
    // The slot must stand in the block with its branch.
    if (i == kMaxBlock - 1 || 2 * i + 4 > byteCount) return i;
    const Op slot = static_cast<Op>(machine::g_opKinds[Word(code, i + 1)]);
    // The branch is left out together with a slot that cannot follow it, so the block ends before
    // the pair.
    if (machine::IllegalInSlot(slot) || slot == machine::kSleep) return i;
    // Control can fall through a conditional branch, so after BT/S or BF/S the scan goes on behind
    // the slot, and that slot stays unmarked.
    if (kind != machine::kBtS && kind != machine::kBfS) {
      slotMask = uint64_t{1} << (i + 1);
      return i + 2;
    }
    i += 2;
    if (i >= kMaxBlock) return i;
  }
}

void MarkCode(Runtime& rt, const Region& region, uint32_t offset, uint32_t bytes) {
  if (!rt.tracking || bytes == 0) return;
  const uintptr_t host = reinterpret_cast<uintptr_t>(region.host);
  const uintptr_t base = reinterpret_cast<uintptr_t>(machine::g_codeBase);
  if (host < base || uint64_t{offset} + bytes > region.size) return;
  const uint64_t from = host + offset - base, to = from + bytes;  // code lies at even addresses
  for (uint64_t at = from & ~uint64_t{1}; at < to && at / 64 < rt.codeMap.size(); at += 2) {
    rt.codeMap[at / 64] = 1;
    rt.codeHalves[at / 64] |= 1u << (at % 64 / 2);
  }
}

// Makes an entry for each instruction outside the mask, so that a block can also be entered in its
// middle. Returns the entry of the first instruction, or null if there is none.
Entry* AddBlock(Runtime& rt, Region& region, uint32_t offset, const unsigned char* code,
                uint32_t count, uint64_t slotMask, BlockFn alternative, BlockFn function,
                bool singleStep, bool runTime) {
  Entry* first = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if ((slotMask >> i) & 1) continue;
    const uint32_t at = offset + 2 * i;
    if (at >= region.size) break;
    Entry& e = NewEntry(rt);
    e.code = code + 2 * i;
    // Bytes left to the end of the block: entry 2 of a 5-instruction block has length 6.
    e.length = static_cast<uint16_t>(2 * (count - i));
    e.instruction = static_cast<uint8_t>(i);
    e.alternative = alternative;
    // The host function belongs to the block's start, so entries further in carry only the
    // alternative and their instruction index.
    e.function = i == 0 ? function : nullptr;
    e.singleStep = singleStep;
    e.runTime = runTime;
    e.syncPoint = rt.IsSyncPoint(region.base + at);
    if (i == 0) {
      MarkCode(rt, region, offset, 2 * count);
      first = &e;
    }
    // Behind the lifted routines at the head of the chain.
    e.workRam = region.workRam;
    // Steps over lifts, so a block added later still does not hide one, though it goes ahead of
    // functions and older blocks.
    Entry** link = &region.chains[at / 2];
    while (*link != nullptr && (*link)->lift != nullptr) link = &(*link)->next;
    e.next = *link;
    *link = &e;
  }
  ++rt.chainChanges;
  return first;
}

void RegisterGame() {}

void Attach(machine::Machine& machine, const Options& options) {
  if (RegisteredLifts().empty()) RegisterGame();
  // The previous Runtime is destroyed here, before the new map is installed, so its destructor
  // withdraws only its own map pointers.
  g_rt = std::make_unique<Runtime>();
  Runtime& rt = *g_rt;

  static uint64_t attachments = 0;
  rt.machine = &machine;
  // The counter is static and goes on across attachments, so each Runtime gets a different
  // generation, starting at 1.
  rt.generation = ++attachments;
  rt.mode = options.mode;
  rt.blockDatabase = options.blockDatabase;
  rt.stats = options.stats;
  rt.syncPoints = options.syncPoints;

  SetUpRegion(rt.regions[kHighRam], 0x06000000u, 0x100000u, machine.highRam, true);
  SetUpRegion(rt.regions[kLowRam], 0x00200000u, 0x100000u, machine.lowRam, true);
  SetUpRegion(rt.regions[kRom], 0x00000000u, 0x80000u, machine.rom, false);

  rt.hleActive = hle::Active();
  g_ramHigh = machine.highRam;
  g_ramLow = machine.lowRam;
  g_rom = machine.rom;

  const uintptr_t high = reinterpret_cast<uintptr_t>(machine.highRam);
  const uintptr_t low = reinterpret_cast<uintptr_t>(machine.lowRam);
  const uintptr_t base = std::min(high, low);
  // One map covers both RAMs and the gap between them; if together they span more than 0x4000000
  // bytes, tracking stays off.
  const uint64_t span = std::max(high, low) - base;
  // The map's halfwords and lines hold whole guest units only when the two RAMs lie a multiple
  // of 4 bytes apart (their buffers are allocated at 16).
  if (span + 0x100000u <= 0x4000000u && span % 4 == 0 && !EnvSet("QUORVALIN_NO_CODE_TRACKING")) {
    // Rounded up to whole lines: RAMs 0x100010 bytes apart need 0x200010 bytes, which makes 0x8001
    // lines.
    rt.codeMap.assign((span + 0x100000u + 63) / 64, 0);
    rt.codeHalves.assign(rt.codeMap.size(), 0);
    rt.codeStamps.assign(rt.codeMap.size(), 0);
    rt.tracking = true;
    rt.verifyCode = EnvSet("QUORVALIN_VERIFY_CODE");
    machine::g_codeBase = base == high ? machine.highRam : machine.lowRam;
    machine::g_codeSize = span + 0x100000u;
    // The machine gets raw pointers into these vectors, so they must not be resized while
    // installed.
    machine::g_codeMap = rt.codeMap.data();
    machine::g_codeHalves = rt.codeHalves.data();
    machine::g_codeStamps = rt.codeStamps.data();
  }
  // Reads the map globals, so it has to follow their installation.
  SetHighWindow();

  for (uint32_t op = 0; op < 65536; ++op)
    g_nominal[op] = NominalCycles(static_cast<Op>(machine::g_opKinds[op]));

  const bool noBlocks = EnvSet("QUORVALIN_NO_BLOCKS");
  // Comes after the tracking setup because MarkCode does nothing until tracking is on.
  if (!noBlocks) RegisterBlocks(rt);

  ReadDiagnostics(rt);
  // Has to follow ReadDiagnostics, which sets the trace, watch, log and call-range fields tested
  // here.
  rt.callsAsCalls = (rt.mode == 2 || rt.mode == 3) && rt.blockDatabase.empty() &&
                    rt.trace == nullptr && rt.watchPc == 0xFFFFFFFFu && rt.logPc == 0 &&
                    rt.callsHigh == 0 && !EnvSet("QUORVALIN_NO_CALLS");

  // Functions go in front of blocks, and lifts in front of both; changing this order changes which
  // entry is met first.
  if (!noBlocks && !EnvSet("QUORVALIN_NO_FUNCTIONS")) RegisterFunctions(rt);
  if (!EnvSet("QUORVALIN_NO_LIFTS")) RegisterLiftEntries(rt);

  for (machine::SH2* cpu : {&machine.master, &machine.slave}) {
    // The context is a raw pointer into g_rt, valid until the next Attach replaces it.
    cpu->hook = &Dispatch;
    cpu->hookContext = &rt;
  }
}

namespace gen {

// Accounts for `reads` repeated halfword reads of one address in a single step. On false nothing
// has been counted.
bool SteadyReads(const SH2& cpu, uint32_t a, uint32_t size, uint64_t reads) {
  // Only the real machine's bus: a CPU on another bus sees every access.
  if (size != 2 || (a >> 29) > 2 || g_rt == nullptr || g_rt->machine == nullptr ||
      cpu.machine != static_cast<machine::SH2Bus*>(g_rt->machine))
    return false;
  // Drops the upper address bits, so 0x25F80004 and 0x05F80004 are the same register.
  const uint32_t b = a & 0x07FFFFFFu;
  // Bits 1 to 8 must equal 4, so the match repeats every 0x200 bytes in the range: 0x05F80204
  // passes, 0x05F80006 does not.
  if (b < 0x05F80000u || b >= 0x05FE0000u || (b & 0x1FEu) != 4) return false;
  machine::g_activity += reads;
  machine::g_hardware += reads;
  return true;
}

}  // namespace gen

}  // namespace quorvalin
