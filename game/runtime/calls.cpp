// Guest calls made as host calls: the callee's translation runs nested, and a caller with a
// continuation block leaves a frame that the dispatcher can take up later.

#include "game/runtime/razori_internal.h"

namespace quorvalin {

namespace {

constexpr uint32_t kMaxDepth = 127;  // so at most 128 nested host calls per CPU
constexpr size_t kMaxFrames = 256;

// The chain walk of Call where the entry cache has no line for the target: the entry a call
// to `offset` runs and its block (entry null when none can), `lift` when a lifted routine is in
// the way. Out of line, so that the cached path stays short.
struct Found {
  Entry* callee = nullptr;
  unsigned block = 0;
  bool lift = false;
};

[[gnu::noinline]] Found FindCallee(Runtime& rt, Region& region, uint32_t offset) {
  for (Entry* e = region.chains[offset / 2]; e != nullptr; e = e->next) {
    if (e->lift != nullptr) return {nullptr, 0, true};
    if (e->instruction != 0) continue;
    if (e->functionEntry != nullptr) {
      const int64_t base = int64_t{offset} - e->functionRow->blocks[e->blockIndex].offset;
      if (base < 0) continue;
      if (Validate(rt, *e->functionEntry, region, base)) return {e->functionEntry, e->blockIndex, false};
      continue;
    }
    if (Validate(rt, *e, region, offset)) return {e, 0, false};
  }
  return {};
}

// The entry a guest call to PC runs and its block, or null when the call is declined.
[[gnu::always_inline]] inline Entry* CallTarget(Runtime& rt, int c, const machine::SH2& cpu, unsigned& block) {
  const uint32_t target = cpu.PC;
  if ((target & 1) != 0) return nullptr;
  uint32_t offset = 0;
  const int ri = PlaceWorkRam(target, offset);
  if (ri == kNoRegion) return nullptr;
  Region& region = rt.regions[ri];

  Entry* callee = nullptr;
  // The dispatcher's entry cache: its walk skips what this one skips and caches nothing found
  // behind a lifted routine, so a line of this PC is the entry the walk would find (none when
  // it finds none: a target the dispatcher has not made a block of yet is declined at once).
  Runtime::EntryCache& cache = rt.entryCache[c];
  const bool cached = rt.tracking && !rt.verifyCode;
  if (cached) cache.Follow(rt.chainChanges);
  Runtime::EntryCache::Line& line = cache.lines[Runtime::EntryCache::Index(target)];
  const uint64_t epoch = machine::g_codeEpoch;
  if (cached && line.pc == target && line.epoch == epoch) [[likely]] {
    callee = line.entry;
    block = line.block;
  } else {
    const Found found = FindCallee(rt, region, offset);
    if (found.lift) return nullptr;
    callee = found.callee;
    block = found.block;
    if (cached) line = {epoch, callee, target, block};
  }
  if (callee == nullptr || callee->function == nullptr || callee->singleStep || callee->syncPoint) {
    ++rt.callsDeclined;
    return nullptr;
  }
  return callee;
}

}  // namespace

bool Call(machine::SH2& cpu, unsigned long deadline, int blockIndex, unsigned returnAddress) {
  Runtime* const runtime = g_rt.get();
  if (runtime == nullptr) return false;
  Runtime& rt = *runtime;
  const int c = CpuIndex(cpu);
  Runtime::CallState& cs = rt.cpus[c];
  if (!rt.callsAsCalls || cpu.interruptPending || cpu.cycles >= deadline || cs.depth > kMaxDepth)
    return false;
  unsigned block = 0;
  Entry* const callee = CallTarget(rt, c, cpu, block);
  if (callee == nullptr) return false;

  const auto runCallee = [&] {
    ++callee->runs;
    ++rt.callsMade;
    ++cs.depth;
    RunIn(rt, cs, cpu, *callee, block, deadline);
    --cs.depth;
  };
  if (blockIndex < 0) ++rt.tailCalls;
  Entry* const caller = cs.running;
  if (blockIndex < 0 || caller == nullptr) {
    runCallee();
    return false;
  }

  std::vector<Runtime::Frame>& frames = cs.frames;
  if (frames.size() >= kMaxFrames) [[unlikely]] frames.erase(frames.begin());
  const Runtime::Frame pushed{caller, static_cast<uint32_t>(blockIndex), returnAddress};
  // Field by field: a frame copied whole is read back in one piece from the three stores that
  // built it, which the processor cannot forward.
  Runtime::Frame& top = frames.emplace_back();
  top.entry = pushed.entry;
  top.blockIndex = pushed.blockIndex;
  top.returnAddress = pushed.returnAddress;
  const size_t p = frames.size() - 1;
  runCallee();

  // One byte each: the translation has just stored these bytes one by one, and a wider read
  // of them all would wait for the stores to reach the cache.
  if (cs.pending.entry != nullptr || __atomic_load_n(&cpu.inDelaySlot, __ATOMIC_RELAXED) != 0 ||
      __atomic_load_n(&cpu.interruptPending, __ATOMIC_RELAXED) != 0 || cpu.cycles >= deadline ||
      cpu.PC != returnAddress)
    return false;
  if (frames.size() < p + 1 || !(frames[p] == pushed) || !FrameValid(rt, pushed)) return false;
  if (frames.size() == p + 1) [[likely]]
    frames.pop_back();
  else
    frames.resize(p);
  ++rt.callsReturned;
  return true;
}

void TailCall(machine::SH2& cpu, unsigned long deadline) {
  Runtime* const runtime = g_rt.get();
  if (runtime == nullptr) return;
  Runtime& rt = *runtime;
  const int c = CpuIndex(cpu);
  Runtime::CallState& cs = rt.cpus[c];
  // Outside a run nothing would take the callee up: a nested call.
  if (cs.running == nullptr) {
    Call(cpu, deadline, -1, cpu.PR);
    return;
  }
  if (!rt.callsAsCalls || cpu.interruptPending || cpu.cycles >= deadline) return;
  unsigned block = 0;
  Entry* const callee = CallTarget(rt, c, cpu, block);
  if (callee == nullptr) return;
  ++rt.tailCalls;
  ++callee->runs;
  ++rt.callsMade;
  // The callee takes the caller's place in the run: its code returns to the run's caller, which
  // finds it running.
  cs.running = callee;
  cpu.resumeIndex = 0;
  if (rt.mode == 2) [[likely]]
    return callee->function(cpu, deadline, block);
  return RunNominal(rt, cpu, *callee, block, deadline);
}

}  // namespace quorvalin
