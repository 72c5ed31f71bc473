// The CPU hook: turns the program counter into a BIOS routine, a lifted routine, a translation
// or a block made while running, checks its code against memory and runs it; Run executes one
// entry (generated function, or interpretation with nominal cycles).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/machine/code_epoch.h"
#include "game/machine/hle_bios.h"
#include "game/machine/machine.h"
#include "game/machine/profile_phase.h"
#include "game/machine/sh2_decode.h"
#include "game/machine/sh2_memory.h"
#include "game/runtime/guest.h"
#include "game/runtime/razori_internal.h"

namespace quorvalin {

using machine::Op;
using machine::SH2;

namespace {

constexpr uint64_t kFnvPrime = 0x100000001B3ull;

bool Same(const unsigned char* a, const unsigned char* b, uint32_t bytes) {
  return std::memcmp(a, b, bytes) == 0;
}

void PrintRegisters(const SH2& cpu) {
  std::fprintf(stderr, "PC=%08X PR=%08X SR=%03X GBR=%08X R:", cpu.PC, cpu.PR, cpu.SR, cpu.GBR);
  for (uint32_t r : cpu.R) std::fprintf(stderr, " %08X", r);
  std::fputc('\n', stderr);
}

char CpuLetter(const SH2& cpu) { return cpu.master ? 'M' : 'S'; }

[[noreturn]] void WatchReached(Runtime& rt, SH2& cpu, uint32_t pc) {
  const uint32_t kept = rt.transitionCount < 64 ? rt.transitionCount : 64;
  for (uint32_t i = 0; i < kept; ++i) {
    const Runtime::Transition& t = rt.transitions[(rt.transitionCount - kept + i) % 64];
    std::fprintf(stderr, "%c %08X -> %08X sr=%03X pr=%08X sp=%08X\n", t.master ? 'M' : 'S',
                 t.before, t.after, t.SR, t.PR, t.R15);
  }
  std::fprintf(stderr, "watch: %c reached %08X\n", CpuLetter(cpu), pc);
  PrintRegisters(cpu);
  if (!rt.watchDump.empty()) WriteFileReplacing(rt.watchDump, rt.regions[kHighRam].host, 0x100000);
  rt.CloseTrace();
  std::fflush(stderr);
  std::exit(3);
}

// The lifted-routine step of the chain walk; true when the routine ran.
bool TryLift(Runtime& rt, SH2& cpu, Entry& e, const Region& region,
             uint32_t offset) {
  const Lift& lift = *e.lift;
  if (uint64_t{offset} + e.length > region.size) return false;
  const unsigned char* memory = region.host + offset;
  if (e.code == nullptr) {
    if (LiftHash(memory, e.length) != lift.hash) return false;
    e.code = rt.codeCopies.emplace_back(memory, memory + e.length).data();
  }
  if (!Same(e.code, memory, e.length)) return false;
  if (lift.rewrite == 0) {
    Guest guest(cpu);
    return lift.routine != nullptr && lift.routine(guest);
  }
  if (rt.noRewrites) return false;
  if (!rt.liftSkip.empty() && lift.name != nullptr &&
      rt.liftSkip.find(std::string(",") + lift.name + ",") != std::string::npos)
    return false;
  Runtime::LiftCheck& check = rt.liftChecks[&lift];
  if (lift.routine == nullptr) return false;
  if (rt.liftCheckEvery != 0 && check.calls++ % rt.liftCheckEvery == 0)
    return CheckRewrite(rt, cpu, lift, check);
  Guest guest(cpu);
  return lift.routine(guest);
}

void UpdateIdle(Runtime& rt, SH2& cpu) {
  Runtime::IdleSnapshot& s = rt.idle[CpuIndex(cpu)];
  const uint64_t mac = (uint64_t{cpu.MACH} << 32) | cpu.MACL;
  const auto store = [&] {
    std::memcpy(s.R, cpu.R, sizeof s.R);
    s.PC = cpu.PC;
    s.PR = cpu.PR;
    s.SR = cpu.SR;
    s.GBR = cpu.GBR;
    s.VBR = cpu.VBR;
    s.mac = mac;
  };
  if (s.activity != machine::g_activity) {
    s.activity = machine::g_activity;
    s.repeats = 0;
    store();
    cpu.idle = 0;
    return;
  }
  if (std::memcmp(s.R, cpu.R, sizeof s.R) == 0 && s.PC == cpu.PC && s.PR == cpu.PR &&
      s.SR == cpu.SR && s.GBR == cpu.GBR && s.VBR == cpu.VBR && s.mac == mac) {
    cpu.idle = 1;
    return;
  }
  if (++s.repeats > 256) {
    s.repeats = 0;
    store();
  }
}

void AfterRun(Runtime& rt, SH2& cpu, uint32_t before) {
  const uint32_t m = before & 0x07FFFFFFu;
  if (rt.callsHigh != 0) {
    const uint32_t t = cpu.PC & 0x07FFFFFFu;
    const auto inside = [&](uint32_t a) { return rt.callsLow <= a && a < rt.callsHigh; };
    if (inside(t) && !inside(m)) {
      Runtime::Call& call = rt.calls[{t, m}];
      if (call.times++ == 0) {
        call.r4 = cpu.R[4];
        call.r5 = cpu.R[5];
        call.r6 = cpu.R[6];
        call.r7 = cpu.R[7];
        call.pr = cpu.PR;
      }
    }
  }
  if (rt.watchPc != 0xFFFFFFFFu) {
    rt.transitions[rt.transitionCount % 64] = {static_cast<uint8_t>(cpu.master ? 1 : 0), before,
                                               cpu.PC, cpu.SR, cpu.PR, cpu.R[15]};
    ++rt.transitionCount;
  }
  if (rt.trace != nullptr) {
    const uint64_t n = rt.traceSteps++;
    bool print;
    if (rt.traceStartPc != 0 && rt.traceStartPc == m) {
      rt.traceStartPc = 0;
      rt.traceFrom = n;
      rt.traceTo = n + rt.traceTo;
      print = n < rt.traceTo;
    } else {
      print = n >= rt.traceFrom && n < rt.traceTo;
    }
    const auto mix = [&](uint64_t v) { rt.traceHash = (rt.traceHash ^ v) * kFnvPrime; };
    mix(cpu.PC);
    mix(cpu.cycles);
    mix(cpu.SR);
    for (uint32_t r : cpu.R) mix(r);
    if (print) {
      std::fprintf(rt.trace, "%llu %c blk=%08X pc=%08X cyc=%llu sr=%03X pr=%08X intr=%d%d ds=%d",
                   static_cast<unsigned long long>(n), CpuLetter(cpu), before, cpu.PC,
                   static_cast<unsigned long long>(cpu.cycles), cpu.SR, cpu.PR,
                   cpu.interruptPending, cpu.interruptWindow, cpu.inDelaySlot);
      for (uint32_t r : cpu.R) std::fprintf(rt.trace, " %08X", r);
      std::fputc('\n', rt.trace);
    }
    if (n % 1000000 == 0)
      std::fprintf(rt.trace, "# %llu %016llx\n", static_cast<unsigned long long>(n),
                   static_cast<unsigned long long>(rt.traceHash));
  }
}

// Modes 0 and 1: the block instruction by instruction with the interpreter's own cycles.
void Interpret(SH2& cpu, const Entry& e, unsigned long limit) {
  uint32_t next = cpu.PC;
  const uint32_t end = cpu.PC + e.length;
  for (;;) {
    cpu.cycles += cpu.RazoriInterpretNext();
    if (cpu.cycles >= limit) return;
    next += 2;
    if (cpu.inDelaySlot) cpu.cycles += cpu.RazoriInterpretNext();  // the slot
    if (cpu.PC != next || next == end || cpu.interruptPending) return;
  }
}

// The block list of an entry as Run interprets it.
struct Blocks {
  const FunctionBlock* list;
  uint32_t count;
  FunctionBlock single;
  explicit Blocks(const Entry& e) : list(nullptr), count(1), single{0, e.length, e.code} {
    if (e.functionRow != nullptr) {
      list = e.functionRow->blocks;
      count = e.functionRow->blockCount & 0xFFFF;
    } else {
      list = &single;
    }
  }
  int Find(int32_t offset) const {
    for (uint32_t k = 0; k < count; ++k)
      if (list[k].offset == offset) return static_cast<int>(k);
    return -1;
  }
};

// Modes 2 and 3 without a generated function: the entry's blocks with nominal cycles;
// `instructions` counts the guest instructions run.
void InterpretNominal(SH2& cpu, const Entry& e, unsigned blockIndex, unsigned long limit,
                      uint64_t& counted) {
  // Counted here and added on the way out, so that the count stays in a register.
  struct Count {
    uint64_t& total;
    uint64_t n = 0;
    ~Count() { total += n; }
  } tally{counted};
  uint64_t& instructions = tally.n;
  // The opcode at PC as FetchOpcode reads it, with the high work RAM pointer held.
  const uint8_t* const high = cpu.machine->highRam;
  const auto fetch = [&cpu, high]() -> uint16_t {
    if (machine::sh2mem::IsHighRam(cpu.PC))
      return static_cast<uint16_t>(machine::sh2mem::LoadBE(high + (cpu.PC & 0xFFFFE), 2));
    return cpu.FetchOpcode();
  };
  const Blocks blocks(e);
  uint32_t current = blockIndex < blocks.count ? blockIndex : 0;
  const uint32_t base = cpu.PC - static_cast<uint32_t>(blocks.list[current].offset);

  // Follows an edge to the current PC; false stops the run.
  const auto takeEdge = [&]() {
    const int32_t r = static_cast<int32_t>(cpu.PC - base);
    int k = -1;
    if (e.functionRow != nullptr)
      k = blocks.Find(r);
    else if (r == 0 && !e.syncPoint)
      k = 0;
    if (k < 0) return false;
    if (cpu.interruptPending) {
      cpu.resumeIndex = static_cast<uint32_t>(k) + 1;
      return false;
    }
    if (r <= blocks.list[current].offset && cpu.cycles >= limit) {
      cpu.resumeIndex = static_cast<uint32_t>(k) + 1;
      return false;
    }
    current = static_cast<uint32_t>(k);
    return true;
  };

  for (;;) {
    const FunctionBlock& block = blocks.list[current];
    const uint32_t count = (block.bytes & 0xFFFF) / 2;
    bool edgeTaken = false;
    for (uint32_t i = 0; i < count && !edgeTaken; ++i) {
      const uint32_t before = cpu.PC;
      const uint16_t op = fetch();
      cpu.RazoriInterpretFetched(op);
      cpu.cycles += g_nominal[op];
      ++instructions;
      if (cpu.inDelaySlot) {
        const uint16_t slot = fetch();
        cpu.RazoriInterpretFetched(slot);
        cpu.cycles += g_nominal[slot];
        ++instructions;
        if (cpu.inDelaySlot) return;
        switch (static_cast<Op>(machine::g_opKinds[op])) {
          case machine::kBsr:
          case machine::kBsrf:
          case machine::kJsr: {
            if (i + 1 != count - 1) return;
            const int32_t r = block.offset + static_cast<int32_t>(block.bytes & 0xFFFF);
            const int k = e.functionRow != nullptr ? blocks.Find(r) : -1;
            const uint32_t returnAddress = base + static_cast<uint32_t>(r);
            if (k < 0) {
              TailCall(cpu, limit);
              return;
            }
            if (!Call(cpu, limit, k, returnAddress)) return;
            current = static_cast<uint32_t>(k);
            edgeTaken = true;
            continue;
          }
          case machine::kBra:
          case machine::kBtS:
          case machine::kBfS:
            if (!takeEdge()) return;
            edgeTaken = true;
            continue;
          default:
            return;
        }
      }
      if (cpu.interruptPending) return;
      if (cpu.PC == before + 2) {
        if (i == count - 1) {
          if (!takeEdge()) return;
          edgeTaken = true;
        }
        continue;
      }
      const Op kind = static_cast<Op>(machine::g_opKinds[op]);
      if (kind != machine::kBt && kind != machine::kBf) return;
      if (!takeEdge()) return;
      edgeTaken = true;
    }
    if (!edgeTaken) return;  // an empty block
  }
}

// A frame of the CPU's call state whose return address is the PC: the pending frame of a
// function that stopped inside itself, else the topmost caller waiting there.
Entry* TakeUpFrame(Runtime& rt, Runtime::CallState& cs, uint32_t pc, unsigned& block) {
  if (cs.pending.entry != nullptr) {
    const Runtime::Frame frame = cs.pending;
    cs.pending = {};
    if (frame.returnAddress == pc && FrameValid(rt, frame)) {
      ++rt.stoppedResumed;
      block = frame.blockIndex;
      return frame.entry;
    }
  }
  for (size_t i = cs.frames.size(); i-- > 0;) {
    if (cs.frames[i].returnAddress != pc) continue;
    const Runtime::Frame frame = cs.frames[i];
    cs.frames.resize(i);  // with every frame above it
    if (!FrameValid(rt, frame)) return nullptr;
    ++rt.callersResumed;
    block = frame.blockIndex;
    return frame.entry;
  }
  return nullptr;
}

// The first entry of the chain that can run at the offset; `liftRan` when a lifted routine ran
// in its place. `liftTried` when a lifted routine was looked at, which compares memory every
// time and so keeps the answer out of the entry cache.
Entry* FindEntry(Runtime& rt, SH2& cpu, const Region& region, uint32_t offset, bool calls,
                 unsigned& block, bool& liftRan, bool& liftTried) {
  for (Entry* e = region.chains[offset / 2]; e != nullptr; e = e->next) {
    if (e->lift != nullptr) {
      if (calls) liftTried = true;
      if (calls && TryLift(rt, cpu, *e, region, offset)) {
        cpu.idle = 0;
        ++machine::g_activity;
        ++e->runs;
        liftRan = true;
        return nullptr;
      }
      continue;
    }
    if (calls ? e->instruction != 0 : e->functionRow != nullptr) continue;
    if (e->functionEntry != nullptr) {
      const int64_t base = int64_t{offset} - e->functionRow->blocks[e->blockIndex].offset;
      if (base >= 0 && Validate(rt, *e->functionEntry, region, base)) {
        block = e->blockIndex;
        return e->functionEntry;
      }
      continue;
    }
    if (Validate(rt, *e, region, offset)) {
      block = 0;
      return e;
    }
  }
  return nullptr;
}

// FindEntry through the CPU's entry cache. The cache is used only while validations answer
// from their stored result (code tracking on, no code audit), so a hit changes no counter.
Entry* LookUp(Runtime& rt, SH2& cpu, int c, const Region& region, uint32_t pc, uint32_t offset,
              bool calls, unsigned& block, bool& liftRan) {
  Runtime::EntryCache& cache = rt.entryCache[c];
  const bool cached = rt.tracking && !rt.verifyCode;
  if (cached) {
    cache.Follow(rt.chainChanges);
    const Runtime::EntryCache::Line& line = cache.lines[Runtime::EntryCache::Index(pc)];
    if (line.pc == pc && line.epoch == machine::g_codeEpoch) {
      block = line.block;
      return line.entry;
    }
  }
  bool liftTried = false;
  Entry* const found = FindEntry(rt, cpu, region, offset, calls, block, liftRan, liftTried);
  if (cached && found != nullptr && !liftTried)
    cache.lines[Runtime::EntryCache::Index(pc)] = {machine::g_codeEpoch, found, pc, block};
  return found;
}

// A block made from memory where nothing else can run; one instruction no block may start
// with gets a placeholder the interpreter executes.
Entry* MakeBlock(Runtime& rt, Region& region, uint32_t offset) {
  uint64_t mask = 0;
  uint32_t count = ScanBlock(region.host + offset, region.size - offset, mask,
                             region.base + offset, rt.syncPoints);
  const bool single = count == 0;
  if (single) {
    if (uint64_t{offset} + 2 > region.size) return nullptr;
    count = 1;
  }
  const unsigned char* from = region.host + offset;
  const unsigned char* copy = rt.codeCopies.emplace_back(from, from + 2 * count).data();
  ++rt.runtimeBlocks;
  return AddBlock(rt, region, offset, copy, count, mask, nullptr, nullptr, single, true);
}

// Static discovery from a block's first run, and from every further block of its function.
void ExploreFrom(Runtime& rt, Region& region, uint32_t offset, const Entry& e) {
  Explore(rt, region, offset);
  if (e.functionRow == nullptr) return;
  const uint32_t n = e.functionRow->blockCount & 0xFFFF;
  for (uint32_t k = 1; k < n; ++k) {
    const int64_t at = int64_t{offset} + e.functionRow->blocks[k].offset;
    if (at >= 0) Explore(rt, region, static_cast<unsigned>(at));
  }
}

}  // namespace

// The code-map lines of the entry's code at base offset `offset`, from the first to the last
// byte of any of its blocks; none when some block lies outside the map.
void FindLines(Entry& e, const Region& region, int64_t offset) {
  e.lines = 0;
  if (machine::g_codeStamps == nullptr) return;
  int64_t from = offset, to = offset + e.length;
  if (e.functionRow != nullptr) {
    const uint32_t count = e.functionRow->blockCount & 0xFFFF;
    for (uint32_t k = 1; k < count; ++k) {
      const FunctionBlock& block = e.functionRow->blocks[k];
      from = std::min<int64_t>(from, offset + block.offset);
      to = std::max<int64_t>(to, offset + block.offset + (block.bytes & 0xFFFF));
    }
  }
  if (from < 0 || to > region.size || to <= from) return;
  const uintptr_t base = reinterpret_cast<uintptr_t>(machine::g_codeBase);
  const uintptr_t host = reinterpret_cast<uintptr_t>(region.host) + static_cast<uintptr_t>(from);
  if (host < base || host + static_cast<uintptr_t>(to - from) - base > machine::g_codeSize) return;
  const uintptr_t first = (host - base) >> 6, last = (host + static_cast<uintptr_t>(to - from) - 1 - base) >> 6;
  if (last - first >= 0xFFFF) return;
  e.line = static_cast<uint32_t>(first);
  e.lines = static_cast<uint16_t>(last - first + 1);
}

bool CompareCode(Runtime& rt, Entry& e, const Region& region, int64_t offset) {
  const uint64_t epoch = machine::g_codeEpoch;
  // Validate answers without comparing where no line was written; under the audit every
  // validation comes here, and an answer that changed where no write was noticed is reported.
  const bool unnoticed = rt.verifyCode && (e.epoch == epoch || LinesUnwritten(rt, e));
  ++rt.codeCompares;
  bool answer = offset >= 0 && offset + e.length <= region.size &&
                Same(e.code, region.host + offset, e.length);
  if (answer && e.functionRow != nullptr) {
    const uint32_t count = e.functionRow->blockCount & 0xFFFF;
    for (uint32_t k = 1; k < count && answer; ++k) {
      const FunctionBlock& block = e.functionRow->blocks[k];
      const int64_t at = offset + block.offset;
      const uint32_t bytes = block.bytes & 0xFFFF;
      answer = at >= 0 && at + bytes <= region.size && Same(block.code, region.host + at, bytes);
    }
  }
  if (unnoticed && answer != e.valid) {
    if (rt.unnoticedChanges++ <= 7)
      std::fprintf(stderr, "quorvalin: code at %08X changed without a write being noticed\n",
                   region.base + static_cast<uint32_t>(offset));
  }
  if (e.lines == 0 && rt.tracking) FindLines(e, region, offset);
  e.epoch = epoch;
  e.valid = answer;
  return answer;
}

void RunNominal(Runtime& rt, SH2& cpu, const Entry& e, unsigned blockIndex, unsigned long limit) {
  InterpretNominal(cpu, e, blockIndex, limit, rt.nominalInstructions);
}

bool Dispatch(SH2& cpu, unsigned long limit, void* context) {
  // A CPU still hooked to a runtime that has been replaced or finished is interpreted.
  if (context == nullptr || context != g_rt.get()) return false;
  Runtime& rt = *static_cast<Runtime*>(context);
  const machine::PhaseScope phase(machine::kPhaseRuntime);
  const int c = CpuIndex(cpu);
  const bool calls = rt.mode == 2 || rt.mode == 3;
  bool result = false;
  const auto refuse = [&] {
    ++machine::g_activity;
    cpu.idle = 0;
    return result;
  };

  if (cpu.interruptPending) return refuse();
  for (;;) {
    const uint32_t pc = cpu.PC;
    if (pc == kReturnMarker && rt.nestedDepth != 0) return result;
    if ((pc & 1) != 0 || pc >= 0x40000000u) return refuse();
    uint32_t offset = 0;
    const int ri = PlaceAddress(pc, offset);
    if (ri == kNoRegion) return refuse();
    Region& region = rt.regions[ri];

    bool ran = false;
    if (ri == kRom && rt.hleActive && hle::Run(cpu, offset)) {
      ++machine::g_activity;
      cpu.idle = 0;
      ran = true;
    }
    Entry* run = nullptr;
    unsigned block = 0;
    if (!ran && calls) run = TakeUpFrame(rt, rt.cpus[c], pc, block);
    if (!ran && run == nullptr) run = LookUp(rt, cpu, c, region, pc, offset, calls, block, ran);
    if (!ran && run == nullptr) {
      run = MakeBlock(rt, region, offset);
      if (run == nullptr) return refuse();
    }

    if (!ran) {
      Entry& e = *run;
      if (++e.runs == 1 && !rt.blockDatabase.empty() && e.lift == nullptr &&
          e.instruction == 0 && block == 0)
        ExploreFrom(rt, region, offset, e);
      if (calls) UpdateIdle(rt, cpu);
      if (rt.diagnostics) {
        const uint32_t m = pc & 0x07FFFFFFu;
        if (rt.logPc != 0 && rt.logPc == m) PrintRegisters(cpu);
        if (rt.watchPc != 0xFFFFFFFFu && rt.watchPc == m) WatchReached(rt, cpu, pc);
      }

      if (e.singleStep) return refuse();
      if (calls) {
        if (e.syncPoint) {
          // Let the other CPU catch up once before going on.
          if (rt.syncPending[c] == 0) {
            rt.syncPending[c] = 1;
            cpu.cycles += 256;
            cpu.leaveNow = 1;
            return true;
          }
          rt.syncPending[c] = 0;
        }
        Run(rt, cpu, e, block, limit);
      } else {
        const machine::PhaseScope cpus(machine::kPhaseCpus);
        if (rt.mode == 0 && e.alternative != nullptr)
          e.alternative(cpu, limit, e.instruction);
        else
          Interpret(cpu, e, limit);
      }
      if (rt.diagnostics) AfterRun(rt, cpu, pc);
      if (cpu.inDelaySlot) return true;
    }

    if (cpu.cycles >= limit) return true;
    result = true;
    if (cpu.interruptPending) return refuse();
  }
}

bool ChainNext(SH2& cpu, unsigned long deadline) {
  constexpr uint32_t kMaxChain = 32;
  Runtime* const runtime = g_rt.get();
  if (runtime == nullptr) return false;
  Runtime& rt = *runtime;
  const int c = CpuIndex(cpu);
  Runtime::CallState& cs = rt.cpus[c];
  // Only at the top of the dispatcher's own run of an entry (no host call, no lift's nested
  // call), with the checks its loop makes after a run passed, and no frame to take up here.
  if (cs.running == nullptr || cs.depth != 0 || rt.nestedDepth != 0 || rt.mode != 2 ||
      !rt.callsAsCalls || rt.chainDepth[c] >= kMaxChain || cpu.resumeIndex != 0 ||
      cpu.inDelaySlot || cpu.cycles >= deadline || cpu.interruptPending ||
      cs.pending.entry != nullptr || !rt.tracking || rt.verifyCode)
    return false;
  const machine::PhaseScope phase(machine::kPhaseRuntime);
  const uint32_t pc = cpu.PC;
  uint32_t offset = 0;
  const int ri = (pc & 1) != 0 ? kNoRegion : PlaceAddress(pc, offset);
  if (ri == kNoRegion || (ri == kRom && rt.hleActive)) return false;
  for (const Runtime::Frame& frame : cs.frames)
    if (frame.returnAddress == pc) return false;
  // What the chain walk gave here before, unchanged since.
  const Runtime::EntryCache& cache = rt.entryCache[c];
  if (cache.chains != rt.chainChanges) return false;
  const Runtime::EntryCache::Line line = cache.lines[Runtime::EntryCache::Index(pc)];
  if (line.pc != pc || line.epoch != machine::g_codeEpoch || line.entry == nullptr) return false;
  Entry& e = *line.entry;
  if (e.singleStep || e.syncPoint) return false;
  ++e.runs;  // never the first run: that one was looked up by the dispatcher
  UpdateIdle(rt, cpu);
  ++rt.chained;
  ++rt.chainDepth[c];
  Run(rt, cpu, e, line.block, deadline);
  --rt.chainDepth[c];
  return true;
}

}  // namespace quorvalin
