// Emulated frames per second of a whole machine, interpreted: a guest idle loop, and a guest
// loop that hammers the bus (low work RAM, VDP2 VRAM and registers, colour RAM, the SCU, the
// SMPC and sound RAM). Prints figures to track; not a test.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "game/machine/machine.h"

namespace {

using quorvalin::machine::Machine;

constexpr uint32_t kLoadAddress = 0x06004000;

// loop: BRA loop / NOP
const uint16_t kIdle[] = {0xAFFE, 0x0009};

const uint16_t kBus[] = {
    0xD109,  //        MOV.L @(low),R1
    0xD20A,  //        MOV.L @(vram),R2
    0xD30A,  //        MOV.L @(cram),R3
    0xD40B,  //        MOV.L @(vdp2),R4
    0xD50B,  //        MOV.L @(ist),R5
    0xD60C,  //        MOV.L @(sr),R6
    0xD70C,  //        MOV.L @(sram),R7
    0x6012,  // loop:  MOV.L @R1,R0       low work RAM
    0x7001,  //        ADD #1,R0
    0x2102,  //        MOV.L R0,@R1
    0x2201,  //        MOV.W R0,@R2       VDP2 VRAM
    0x6021,  //        MOV.W @R2,R0
    0x2301,  //        MOV.W R0,@R3       colour RAM
    0x8542,  //        MOV.W @(4,R4),R0   TVSTAT
    0x6052,  //        MOV.L @R5,R0       SCU IST
    0x6060,  //        MOV.B @R6,R0       SMPC SR
    0x2702,  //        MOV.L R0,@R7       sound RAM
    0xAFF4,  //        BRA loop
    0x0009,  //        NOP
    0x0009,  //        (alignment)
    0x2020, 0x0000,  // low:  0x20200000
    0x25E0, 0x0000,  // vram: 0x25E00000
    0x25F0, 0x0000,  // cram: 0x25F00000
    0x25F8, 0x0000,  // vdp2: 0x25F80000
    0x25FE, 0x00A4,  // ist:  0x25FE00A4
    0x2010, 0x0061,  // sr:   0x20100061
    0x25A0, 0x0000,  // sram: 0x25A00000
};

template <size_t N>
void Measure(const char* name, const uint16_t (&program)[N]) {
  Machine m;
  m.Reset(true);
  for (size_t i = 0; i < N; ++i) {
    m.highRam[(kLoadAddress & 0xFFFFF) + 2 * i] = static_cast<uint8_t>(program[i] >> 8);
    m.highRam[(kLoadAddress & 0xFFFFF) + 2 * i + 1] = static_cast<uint8_t>(program[i]);
  }
  m.master.PC = kLoadAddress;
  m.master.R[15] = 0x060FFF00;

  uint64_t frames = 0;
  const uint64_t start = m.now;
  const auto began = std::chrono::steady_clock::now();
  double seconds = 0;
  while (seconds < 1.0) {
    for (int i = 0; i < 10; ++i, ++frames) m.RunFrame();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }
  const double emulated = static_cast<double>(m.now - start) / m.clock;
  std::printf("machine (interpreted), %s: %.1f emulated frames per second (%llu frames, %.2f emulated s in %.2f s)\n",
              name, frames / seconds, static_cast<unsigned long long>(frames), emulated, seconds);
}

}  // namespace

int main() {
  Measure("idle loop", kIdle);
  Measure("bus loop", kBus);
  return 0;
}
