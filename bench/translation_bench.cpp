// Translated guest code against the runtime's interpretation of the same entries, in guest
// instructions per second, each side timed for at least a second:
// 1. every generated single block (straight-line code) once each, and those of them that
//    reach nothing but work RAM and the ROM;
// 2. the demo disc's translated entries, each replayed as often as it ran in 600 frames;
// 3. the guest suite's translated entries, weighted the same way.
// Every replay starts from one fixed register state on the memory the run left; memory is put
// back between the sides, so both sides do the same work (a pass of each is checked to end every
// run in the same CPU state); entries whose code disagrees where it overlaps run in layers, each
// layer's code put back, untimed, before it runs, and run over several times in a row, as a
// program runs its code many times between loads. The instruction count is the
// interpreter's: where a translation skips the iterations of a polling loop that would run
// before the deadline, those iterations count as run. The aim is 20 times the interpreter's
// rate on the straight-line blocks that reach nothing but work RAM and the ROM.
//
//   translation_bench [DEMO_DISC [GUEST_SUITE]]

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/generated/generated_support.h"
#include "game/machine/machine.h"
#include "game/port/port.h"
#include "game/runtime/razori_internal.h"

namespace {

using quorvalin::Entry;
using quorvalin::Runtime;
using quorvalin::machine::Machine;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Work {
  Entry* entry;
  uint32_t address;
  uint32_t times;
  uint32_t layer = 0;  // the first of a layer: the layer's entry count; 0: no layers
  bool place = false;  // its code is put back at the start of its layer
};

// The bytes of high work RAM an entry's code occupies, as ranges.
struct Code {
  int64_t start, end;
  const unsigned char* bytes;
};
std::vector<Code> CodeRanges(const Work& w) {
  const Entry& e = *w.entry;
  const int64_t at = w.address & 0xFFFFF;
  std::vector<Code> ranges{{at, at + e.length, e.code}};
  if (e.functionRow != nullptr)
    for (uint32_t k = 1; k < (e.functionRow->blockCount & 0xFFFFu); ++k) {
      const quorvalin::FunctionBlock& b = e.functionRow->blocks[k];
      const int64_t from = at + b.offset, to = from + (b.bytes & 0xFFFF);
      if (from >= 0 && to <= 0x100000) ranges.push_back({from, to, b.code});
    }
  return ranges;
}

// Puts an entry's code (every block of a function) back at its address; the caller announces
// the change (CodeChanged), as a program that loads code does.
void PlaceCode(Machine& m, const Work& w) {
  for (const Code& c : CodeRanges(w)) std::memcpy(m.highRam + c.start, c.bytes, size_t(c.end - c.start));
}

// Whether two entries' code gives different bytes at one address.
bool Clash(const std::vector<Code>& a, const std::vector<Code>& b) {
  for (const Code& x : a)
    for (const Code& y : b) {
      const int64_t from = std::max(x.start, y.start), to = std::min(x.end, y.end);
      if (from < to && std::memcmp(x.bytes + (from - x.start), y.bytes + (from - y.start), to - from) != 0)
        return true;
    }
  return false;
}

// Orders the workload in layers whose entries' code agrees wherever it overlaps (blocks of
// different discs at one address, or code that changed while the disc ran, go to different
// layers). A pass puts back, at the start of each layer, the code of its entries that clash with
// another layer's, so each side runs every entry on its own code; only the runs are timed.
std::vector<Work> Layered(const std::vector<Work>& work) {
  std::vector<std::vector<Code>> code;
  std::vector<size_t> layerOf;
  size_t layers = 0;
  for (const Work& w : work) {
    code.push_back(CodeRanges(w));
    size_t layer = 0;
    for (; layer < layers; ++layer) {
      bool clash = false;
      for (size_t j = 0; j < layerOf.size() && !clash; ++j)
        clash = layerOf[j] == layer && Clash(code.back(), code[j]);
      if (!clash) break;
    }
    layers = std::max(layers, layer + 1);
    layerOf.push_back(layer);
  }
  std::vector<bool> clashes(work.size(), false);
  for (size_t i = 0; i < work.size(); ++i)
    for (size_t j = i + 1; j < work.size(); ++j)
      if (layerOf[i] != layerOf[j] && Clash(code[i], code[j])) clashes[i] = clashes[j] = true;
  std::vector<Work> ordered;
  for (size_t layer = 0; layer < layers; ++layer) {
    const size_t first = ordered.size();
    for (size_t i = 0; i < work.size(); ++i)
      if (layerOf[i] == layer) {
        ordered.push_back(work[i]);
        ordered.back().layer = 0;
        ordered.back().place = clashes[i];
      }
    ordered[first].layer = static_cast<uint32_t>(ordered.size() - first);
  }
  return ordered;
}

// Puts back the code of the layer starting at `first` that clashes with another layer's.
void PlaceLayer(Machine& m, const std::vector<Work>& work, size_t first) {
  bool placed = false;
  for (size_t k = first; k < first + work[first].layer; ++k)
    if (work[k].place) {
      PlaceCode(m, work[k]);
      placed = true;
    }
  if (placed) quorvalin::CodeChanged();
}

// Adds the CPU state after a run to `ends`.
[[gnu::noinline]] void Record(const quorvalin::machine::SH2& cpu, std::vector<std::vector<uint64_t>>& ends) {
  std::vector<uint64_t> end(cpu.R, cpu.R + 16);
  end.insert(end.end(), {cpu.PC, cpu.PR, cpu.GBR, cpu.SR, cpu.MACL, cpu.MACH, cpu.cycles});
  ends.push_back(std::move(end));
}

// Runs the entries [from, to) once each (or as often as they say), each from the same CPU
// state: R0-R14, PR and GBR in the middle of high work RAM, R15 near its end, SR 0xF0, MAC 0,
// no delay slot, no interrupt pending, the window open, nothing loaded, `cycles`; VBR as the CPU
// has it. The state is put back with a few wide stores, so that the replay costs the runs
// little.
void RunEntries(Runtime& rt, Machine& m, const std::vector<Work>& work, size_t from, size_t to, uint64_t cycles,
                std::vector<std::vector<uint64_t>>* ends) {
  using quorvalin::machine::SH2;
  SH2& cpu = m.master;
  Runtime::CallState& cs = rt.cpus[0];
  // R0 to the cycle count, as the CPU lays them out.
  constexpr size_t kImage = offsetof(SH2, cycles) + sizeof(SH2::cycles) - offsetof(SH2, R);
  for (uint32_t& r : cpu.R) r = 0x060F0000u;
  cpu.R[15] = 0x060FF000u;
  cpu.PR = 0x060F0000u;
  cpu.GBR = 0x060F8000u;
  cpu.SR = 0xF0;
  cpu.MACL = 0;
  cpu.MACH = 0;
  cpu.inDelaySlot = 0;
  cpu.interruptPending = 0;
  cpu.interruptWindow = 1;
  cpu.delayTarget = 0;
  cpu.lastLoaded = 0xFF;
  cpu.cycles = cycles;
  alignas(16) unsigned char image[kImage];
  std::memcpy(image, cpu.R, kImage);
  for (const Work* w = work.data() + from; w != work.data() + to; ++w)
    for (uint32_t n = w->times; n != 0; --n) {
      std::memcpy(cpu.R, image, kImage);
      cpu.PC = w->address;
      quorvalin::Run(rt, cpu, *w->entry, 0, static_cast<unsigned long>(cycles + 200));
      if (ends != nullptr) Record(cpu, *ends);
      // The call state back to empty, its frame storage kept as the program keeps it (a run
      // leaves no entry running and no call made).
      if (!cs.frames.empty()) cs.frames.clear();
      if (cs.pending.entry != nullptr) cs.pending = {};
    }
}

// A pass runs the workload over again until its layers' visits make this many runs on
// average: a program runs its code many times between loads, and the clock is read once a
// visit. Every entry keeps its weight.
constexpr uint64_t kVisitRuns = 1024;

// The end of the layer starting at `first`.
size_t LayerEnd(const std::vector<Work>& work, size_t first) {
  return work[first].layer != 0 ? first + work[first].layer : work.size();
}

// How often a pass runs the workload over.
uint64_t Visits(const std::vector<Work>& work) {
  uint64_t runs = 0, layers = 0;
  for (size_t i = 0; i < work.size(); i = LayerEnd(work, i)) ++layers;
  for (const Work& w : work) runs += w.times;
  return runs != 0 ? (kVisitRuns * layers + runs - 1) / runs : 1;
}

// One pass over the workload, layer by layer; returns the seconds spent running entries (the
// code put back at the start of a layer is not timed). With `ends`, the CPU state after every
// run is added to it.
double Pass(Runtime& rt, Machine& m, const std::vector<Work>& work, uint64_t cycles,
            std::vector<std::vector<uint64_t>>* ends = nullptr) {
  double seconds = 0;
  const uint64_t visits = Visits(work);
  for (size_t i = 0, end = 0; i < work.size(); i = end) {
    end = LayerEnd(work, i);
    if (work[i].layer != 0) PlaceLayer(m, work, i);
    const auto start = Clock::now();
    for (uint64_t v = 0; v < visits; ++v) RunEntries(rt, m, work, i, end, cycles, ends);
    seconds += Since(start);
  }
  return seconds;
}

// Times both sides of a workload, each for at least a second, on the same starting memory;
// returns the ratio of the rates (0 without entries, or when the two sides did other work).
double Compare(const char* name, Runtime& rt, Machine& m, const std::vector<Work>& work) {
  if (work.empty()) {
    std::printf("%-34s (no translated entries)\n", name);
    return 0;
  }
  for (const Work& w : work) PlaceCode(m, w);
  quorvalin::CodeChanged();
  std::vector<unsigned char> high(m.highRam, m.highRam + 0x100000);
  std::vector<unsigned char> low(m.lowRam, m.lowRam + 0x100000);
  const uint32_t mode = rt.mode;
  const uint64_t cycles = m.master.cycles;
  const auto restore = [&] {
    std::memcpy(m.highRam, high.data(), high.size());
    std::memcpy(m.lowRam, low.data(), low.size());
    quorvalin::CodeChanged();
  };

  // A first pass that is not timed: the on-chip modules the blocks write (which the memory put
  // back does not cover) are then in the state every timed pass starts from.
  rt.mode = 3;
  Pass(rt, m, work, cycles);

  // Both sides must do the same work: a pass of each, from the same memory, ends every run in
  // the same CPU state.
  std::vector<std::vector<uint64_t>> ends[2];
  for (int side = 1; side >= 0; --side) {
    restore();
    rt.mode = side == 0 ? 2 : 3;
    Pass(rt, m, work, cycles, &ends[side]);
  }
  size_t differ = 0;
  for (size_t i = 0; i < ends[0].size(); ++i) differ += ends[0][i] != ends[1][i];

  // The interpreted side first: the instructions it counts are the work of a pass, for both.
  double rate[2] = {};
  double perPass = 0, hardwarePerPass = 0;
  for (int side = 1; side >= 0; --side) {
    restore();
    rt.mode = side == 0 ? 2 : 3;
    rt.nominalInstructions = 0;
    const uint64_t hardware = quorvalin::machine::g_hardware;
    uint64_t passes = 0;
    double seconds = 0;
    while (seconds < 1.0) {
      seconds += Pass(rt, m, work, cycles);
      ++passes;
    }
    if (side == 1) {
      perPass = static_cast<double>(rt.nominalInstructions) / static_cast<double>(passes);
      hardwarePerPass = static_cast<double>(quorvalin::machine::g_hardware - hardware) / static_cast<double>(passes);
    }
    rate[side] = perPass * static_cast<double>(passes) / seconds;
  }
  rt.mode = mode;
  restore();
  uint64_t runs = 0;
  for (const Work& w : work) runs += w.times;
  runs *= Visits(work);
  std::printf("%-34s %14.0f %14.0f %7.1fx   (%zu entries, %llu runs, %.0f instructions and %.0f accesses "
              "beyond work RAM a pass)\n",
              name, rate[0], rate[1], rate[0] / rate[1], work.size(),
              static_cast<unsigned long long>(runs), perPass, hardwarePerPass);
  if (differ != 0) {
    std::printf("%-34s %zu of the runs end in another CPU state on the two sides\n", "", differ);
    return 0;
  }
  return rate[0] / rate[1];
}

// The entries of a workload that reach nothing but work RAM and the ROM. The remaining entries
// make a few passes as Compare makes them, from the same memory; every entry whose run reached
// anything else is dropped, until the passes drop none.
std::vector<Work> RamOnly(Runtime& rt, Machine& m, std::vector<Work> work) {
  const uint32_t mode = rt.mode;
  rt.mode = 3;
  const uint64_t cycles = m.master.cycles;
  const std::vector<unsigned char> high(m.highRam, m.highRam + 0x100000);
  const std::vector<unsigned char> low(m.lowRam, m.lowRam + 0x100000);
  for (bool dropped = true; dropped && !work.empty();) {
    dropped = false;
    std::memcpy(m.highRam, high.data(), high.size());
    std::memcpy(m.lowRam, low.data(), low.size());
    for (const Work& w : work) PlaceCode(m, w);
    quorvalin::CodeChanged();
    std::vector<bool> reached(work.size(), false);
    for (int pass = 0; pass < 3; ++pass)
      for (size_t i = 0; i < work.size(); ++i) {
        if (work[i].layer != 0) PlaceLayer(m, work, i);
        const uint64_t before = quorvalin::machine::g_hardware;
        RunEntries(rt, m, work, i, i + 1, cycles, nullptr);
        if (quorvalin::machine::g_hardware != before) reached[i] = true;
      }
    std::vector<Work> kept;
    for (size_t i = 0; i < work.size(); ++i)
      if (!reached[i]) kept.push_back(work[i]);
    dropped = kept.size() != work.size();
    work = Layered(kept);
  }
  std::memcpy(m.highRam, high.data(), high.size());
  std::memcpy(m.lowRam, low.data(), low.size());
  quorvalin::CodeChanged();
  rt.mode = mode;
  return work;
}

// The translated entries of high work RAM that ran, each as often as it ran, scaled so that a
// pass makes about `target` runs (at least one each).
std::vector<Work> RanEntries(Runtime& rt, uint64_t target, double& share) {
  std::vector<Work> work;
  uint64_t total = 0, translated = 0;
  const quorvalin::Region& region = rt.regions[quorvalin::kHighRam];
  for (size_t i = 0; i < region.chains.size(); ++i)
    for (Entry* e = region.chains[i]; e != nullptr; e = e->next) {
      total += e->runs;
      if (e->runs == 0 || e->function == nullptr || e->lift != nullptr || e->instruction != 0)
        continue;
      translated += e->runs;
      work.push_back(
          {e, region.base + static_cast<uint32_t>(2 * i), static_cast<uint32_t>(e->runs)});
    }
  share = total != 0 ? static_cast<double>(translated) / total : 0;
  for (Work& w : work) {
    const uint64_t t =
        (uint64_t{w.times} * target + translated / 2) / (translated ? translated : 1);
    w.times = t != 0 ? static_cast<uint32_t>(t) : 1;
  }
  return Layered(work);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string disc =
      argc > 1 ? argv[1] : std::string(QUORVALIN_FIXTURE_DIR) + "/discs/demo.iso";
  const char* suitePath = argc > 2 ? argv[2] : QUORVALIN_FIXTURE_DIR "/sh2/gen_suite.bin";
  std::printf("%-34s %14s %14s %8s\n", "guest instructions per second", "translated", "interpreted",
              "ratio");

  // 1. Every generated single block of high work RAM.
  {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    quorvalin::Options options;
    options.mode = 2;
    quorvalin::Attach(*m, options);
    Runtime& rt = *quorvalin::g_rt;
    std::vector<Work> work;
    for (uint64_t k = 0; k < quorvalin::g_blockTableCount; ++k) {
      const quorvalin::BlockTable& t = quorvalin::g_blockTables[k];
      for (uint64_t i = 0; i < t.blockCount; ++i) {
        uint32_t offset = 0;
        if (quorvalin::PlaceAddress(t.blocks[i].address, offset) != quorvalin::kHighRam) continue;
        for (Entry* e = rt.regions[0].chains[offset / 2]; e != nullptr; e = e->next)
          if (e->function == t.blocks[i].function && e->functionRow == nullptr)
            work.push_back({e, t.blocks[i].address, 1});
      }
    }
    work = Layered(work);
    Compare("straight-line blocks, once each", rt, *m, work);
    const double ramOnly = Compare("  of them on work RAM only", rt, *m, RamOnly(rt, *m, work));
    std::printf("%-34s the translated side skips whole iterations of its countdown, poll and spin loops\n", "");
    // Accesses beyond work RAM cost both sides the same memory routines: the code's own speed is
    // the row without them.
    std::printf("aim 20x the interpreter on straight-line code (work RAM only): %s\n",
                ramOnly >= 20.0 ? "met" : "not met");
    quorvalin::Finish();
  }

  // 2. The demo disc as it ran.
  {
    port::Port game;
    game.disc = disc;
    game.headless = true;
    if (game.Init()) {
      for (int i = 0; i < 600; ++i) game.RunFrame();
      double share = 0;
      const std::vector<Work> work = RanEntries(*quorvalin::g_rt, 100000, share);
      Compare("demo disc, weighted by runs", *quorvalin::g_rt, *game.machine, work);
      std::printf("%-34s %.1f%% of the block runs were translated\n", "", 100 * share);
      std::printf("%-34s the translated side skips whole iterations of its status-polling loops\n", "");
      game.Shutdown();
    }
  }

  // 3. The guest suite as it ran.
  std::vector<unsigned char> suite;
  if (FILE* f = std::fopen(suitePath, "rb")) {
    unsigned char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      suite.insert(suite.end(), buffer, buffer + got);
    std::fclose(f);
  }
  if (!suite.empty() && suite.size() <= 0xD0000) {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    std::memcpy(m->highRam + 0x20000, suite.data(), suite.size());
    m->master.PC = 0x06020000u;
    m->master.R[15] = 0x060FFF00u;
    quorvalin::Options options;
    options.mode = 2;
    quorvalin::Attach(*m, options);
    for (int i = 0; i < 300; ++i) m->RunFrame();
    double share = 0;
    const std::vector<Work> work = RanEntries(*quorvalin::g_rt, 100000, share);
    Compare("guest suite, weighted by runs", *quorvalin::g_rt, *m, work);
    std::printf("%-34s %.1f%% of the block runs were translated\n", "", 100 * share);
    quorvalin::Finish();
  }
  return 0;
}
