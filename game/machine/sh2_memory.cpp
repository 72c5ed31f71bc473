/*
 * Carries out the accesses that miss high work RAM, choosing the bus, the cache array or the
 * on-chip registers by the top three address bits. It also keeps the write and call diagnostics: a
 * single Diagnostics object reads the environment before main, gathers counts during the run and
 * prints them when destroyed at exit. g_writeDiagnostics mirrors whether a write check is on, so
 * ordinary writes skip the lookup.
 */
#include "game/machine/sh2_memory.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace quorvalin::machine {

uint64_t g_activity = 0;
uint64_t g_hardware = 0;
std::vector<HardwareWrite>* g_hardwareWrites = nullptr;

namespace {

// The mask ignores bits 27 to 29, so the cache-through image counts as low RAM too: 0x202FFFFF
// masks to 0x00200000.
bool IsLowRam(uint32_t a) { return (a & 0xC7F00000u) == 0x00200000u; }

// QUORVALIN_WRITERS: writes per (CPU, PC) into [low, high) of the 27-bit address.
struct Writers {
  // low above high is an empty range, which means counting is off.
  uint32_t low = 1;
  uint32_t high = 0;
  // The key holds the PC in its low 32 bits, with bit 32 set for the master CPU.
  std::map<uint64_t, uint64_t> counts;
};

// QUORVALIN_CALL_GRAPH: calls per (CPU, call PC, target).
struct CallGraph {
  const char* path = nullptr;
  std::map<std::pair<uint64_t, uint32_t>, uint64_t> counts;
};

struct Diagnostics {
  Writers writers;
  CallGraph callGraph;
  bool watching = false;
  uint32_t watched = 1;

  Diagnostics() {
    if (const char* w = std::getenv("QUORVALIN_WRITERS")) {
      unsigned lo = 0, hi = 0;
      if (std::sscanf(w, "%x-%x", &lo, &hi) == 2) {
        writers.low = lo;
        writers.high = hi;
      }
    }
    callGraph.path = std::getenv("QUORVALIN_CALL_GRAPH");
    if (const char* w = std::getenv("QUORVALIN_WATCH_WRITE")) {
      watched = static_cast<uint32_t>(std::strtoul(w, nullptr, 16));
      watching = true;
    }
    Update();
  }

  void Update() { sh2mem::g_writeDiagnostics = watching || writers.low < writers.high; }

  ~Diagnostics() {
    for (const auto& [key, count] : writers.counts)
      std::fprintf(stderr, "writer %c %08X: %llu\n", (key >> 32) ? 'M' : 'S',
                   static_cast<unsigned>(key & 0xFFFFFFFF), static_cast<unsigned long long>(count));
    if (callGraph.path != nullptr) {
      if (FILE* f = std::fopen(callGraph.path, "w")) {
        for (const auto& [key, count] : callGraph.counts)
          std::fprintf(f, "%c %08X %08X %llu\n", (key.first >> 32) ? 'M' : 'S',
                       static_cast<unsigned>(key.first & 0xFFFFFFFF), key.second,
                       static_cast<unsigned long long>(count));
        std::fclose(f);
      }
    }
  }
};

Diagnostics& TheDiagnostics() {
  static Diagnostics d;
  return d;
}

// Reads the switches before main, like the decode tables are ready before main.
const bool g_diagnosticsRead = (TheDiagnostics(), true);

}  // namespace

namespace sh2mem {

// Constant-initialised, so the value Update stores during start-up is not overwritten later.
bool g_writeDiagnostics = false;

uint32_t ReadSlow(SH2& cpu, uint32_t a, uint32_t size) {
  // Reads are counted here, whereas writes were already counted in Write, so WriteSlow must not
  // count them again.
  ++g_activity;
  if (!IsLowRam(a)) ++g_hardware;
  switch (a >> 29) {
    case 0:
    case 1:
    case 2: {
      const uint32_t b = a & 0x07FFFFFF;
      if (size == 1) return cpu.machine->BusRead8(b);
      if (size == 2) return cpu.machine->BusRead16(b);
      return cpu.machine->BusRead32(b);
    }
    case 6:
      // Read has aligned the address to its size, so even a longword at offset 0xFFC ends inside
      // the 4 KiB array.
      return LoadBE(cpu.cache + (a & 0xFFF), size);
    case 7:
      // The mask turns the address into a register offset: 0xFFFFFE10 gives 0x010 and 0xFFFFFF00
      // gives 0x100.
      return a >= 0xFFFFFE00u ? cpu.ReadRegister(a & 0x1FF, size) : 0;
    default:
      return 0;
  }
}

void WriteSlow(SH2& cpu, uint32_t a, uint32_t size, uint32_t v) {
  if (!IsLowRam(a)) {
    ++g_hardware;
    if (g_hardwareWrites != nullptr) g_hardwareWrites->push_back({a, v, size});
  }
  switch (a >> 29) {
    case 0:
    case 1: {
      const uint32_t b = a & 0x07FFFFFF;
      if (size == 1)
        cpu.machine->BusWrite8(b, static_cast<uint8_t>(v));
      else if (size == 2)
        cpu.machine->BusWrite16(b, static_cast<uint16_t>(v));
      else
        cpu.machine->BusWrite32(b, v);
      break;
    }
    case 6:
      StoreBE(cpu.cache + (a & 0xFFF), size, v);
      break;
    case 7:
      if (a >= 0xFFFFFE00u) cpu.WriteRegister(a & 0x1FF, size, v);
      break;
    default:
      break;  // cache purge and address arrays: no effect
  }
}

void WatchWrites(bool on, uint32_t address) {
  Diagnostics& d = TheDiagnostics();
  d.watching = on;
  d.watched = address;
  d.Update();
}

// Counts gathered under an earlier range are kept; passing low >= high stops further counting.
void CountWriters(uint32_t low, uint32_t high) {
  Diagnostics& d = TheDiagnostics();
  d.writers.low = low;
  d.writers.high = high;
  d.Update();
}

void WriteDiagnostics(const SH2& cpu, uint32_t a, uint32_t size, uint32_t v) {
  Diagnostics& d = TheDiagnostics();
  const uint32_t c = a & 0x07FFFFFF;
  if (d.writers.low <= c && c < d.writers.high)
    ++d.writers.counts[(uint64_t{cpu.master ? 1u : 0u} << 32) | cpu.PC];
  // Matches when any byte written is the watched one: a longword at 0x06001000 reports a watch on
  // 0x06001002. The watched address is compared unmasked, so it has to be given in 27-bit form.
  if (d.watching && c <= d.watched && d.watched < c + size)
    std::fprintf(stderr, "write%u %08X = %0*X at PC %08X PR %08X (watched %08X)\n", size * 8, a,
                 static_cast<int>(size * 2), v, cpu.PC, cpu.PR, d.watched);
}

}  // namespace sh2mem

// Without an output path nothing is gathered, since the destructor writes the call counts only to
// that file.
void RecordCall(const SH2& cpu, uint32_t callPc, uint32_t target) {
  CallGraph& g = TheDiagnostics().callGraph;
  if (g.path == nullptr) return;
  ++g.counts[{(uint64_t{cpu.master ? 1u : 0u} << 32) | callPc, target}];
}

}  // namespace quorvalin::machine
