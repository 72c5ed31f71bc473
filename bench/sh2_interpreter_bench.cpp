// Interpreted SH-2 instructions per second on a guest loop of mixed arithmetic, loads, stores and
// branches running from high work RAM. Prints a figure to track; not a test.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "game/machine/sh2.h"

namespace {

using quorvalin::machine::SH2;
using quorvalin::machine::SH2Bus;

class FlatBus : public SH2Bus {
 public:
  FlatBus() : ram(1u << 20) { highRam = ram.data(); }
  uint8_t BusRead8(uint32_t) override { return 0xFF; }
  uint16_t BusRead16(uint32_t) override { return 0xFFFF; }
  uint32_t BusRead32(uint32_t) override { return 0xFFFFFFFF; }
  void BusWrite8(uint32_t, uint8_t) override {}
  void BusWrite16(uint32_t, uint16_t) override {}
  void BusWrite32(uint32_t, uint32_t) override {}
  void AcknowledgeExternalInterrupt(SH2&) override {}
  std::vector<uint8_t> ram;
};

// loop: a small checksum over a table, with a store and a counted branch.
const uint16_t kLoop[] = {
    0xE100,  //        MOV #0,R1         sum
    0xE240,  //        MOV #64,R2        count
    0xD305,  //        MOV.L @(table),R3
    0x6436,  // loop:  MOV.L @R3+,R4
    0x314C,  //        ADD R4,R1
    0x6513,  //        MOV R1,R5
    0x4509,  //        SHLR2 R5
    0x251A,  //        XOR R1,R5
    0x2352,  //        MOV.L R5,@R3      (overwrites the next word)
    0x4210,  //        DT R2
    0x8FF7,  //        BF/S loop
    0x7501,  //        ADD #1,R5         (slot)
    0xAFF2,  //        BRA start
    0x0009,  //        NOP               (slot)
    0x0600, 0x4000,  // table: .long 0x06004000
};

}  // namespace

int main() {
  FlatBus bus;
  SH2 cpu(bus, true);
  for (size_t i = 0; i < sizeof kLoop / sizeof kLoop[0]; ++i) {
    bus.ram[0x1000 + 2 * i] = static_cast<uint8_t>(kLoop[i] >> 8);
    bus.ram[0x1000 + 2 * i + 1] = static_cast<uint8_t>(kLoop[i]);
  }
  cpu.PC = 0x06001000;
  cpu.R[15] = 0x06080000;

  const uint64_t kSlice = 1'000'000;
  uint64_t instructions = 0;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  // Cycles approximate instructions here (nearly every kind costs 1); count them exactly.
  while (seconds < 1.0) {
    for (int s = 0; s < 20; ++s) {
      uint64_t done = 0;
      while (done < kSlice) {
        done += cpu.RazoriInterpretNext();
        ++instructions;
      }
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::printf("sh2 interpreter: %.1f million guest instructions per second (%llu in %.2f s)\n",
              instructions / seconds / 1e6, static_cast<unsigned long long>(instructions), seconds);
  return cpu.R[1] == 0x12345 ? 1 : 0;  // keeps the work observable
}
