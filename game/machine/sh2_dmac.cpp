// The DMA controller (DMAC). A channel that is enabled (CHCR.DE, DMAOR.DME) and not finished
// (CHCR.TE) moves its whole transfer at once through the CPU's own memory accesses; no cycles
// are charged.

#include <cstdint>

#include "game/machine/sh2.h"
#include "game/machine/sh2_memory.h"

namespace quorvalin::machine {

namespace {

constexpr uint32_t kChcrDe = 0x1;
constexpr uint32_t kChcrTe = 0x2;
constexpr uint32_t kDmaorDme = 0x1;
constexpr uint32_t kDmaorAe = 0x4;
constexpr uint32_t kFullCount = 0x1000000;  // TCR = 0
constexpr uint32_t kOnChipRegisters = 0xFFFFFE00;

// Unit size in bytes by CHCR.TS; the 16-byte mode moves 4-byte units.
constexpr uint32_t kUnit[4] = {1, 2, 4, 4};

// Address step by the 2-bit SM / DM field: fixed, increment, decrement, fixed.
uint32_t Step(uint32_t address, uint32_t mode, uint32_t unit) {
  switch (mode) {
    case 1: return address + unit;
    case 2: return address - unit;
    default: return address;
  }
}

}  // namespace

void SH2::RunDma(uint32_t channel) {
  DmaChannel& ch = dma[channel & 1];
  if ((ch.CHCR & (kChcrDe | kChcrTe)) != kChcrDe || (DMAOR & 7) != kDmaorDme) return;

  const uint32_t unit = kUnit[(ch.CHCR >> 10) & 3];
  const uint32_t sourceMode = (ch.CHCR >> 12) & 3;
  const uint32_t destMode = (ch.CHCR >> 14) & 3;
  uint32_t count = ch.TCR != 0 ? ch.TCR : kFullCount;

  for (; count > 0; --count) {
    const uint32_t source = ch.SAR & ~(unit - 1);
    const uint32_t dest = ch.DAR & ~(unit - 1);
    // The DMAC cannot reach the on-chip modules: the access is an address error that stops every
    // channel. (A transfer into CHCR or DMAOR would otherwise start itself again from inside.)
    if (source >= kOnChipRegisters || dest >= kOnChipRegisters) {
      DMAOR |= kDmaorAe;
      ch.TCR = count & 0xFFFFFF;
      return;
    }
    switch (unit) {
      case 1: Write8(dest, Read8(source)); break;
      case 2: Write16(dest, Read16(source)); break;
      default: Write32(dest, Read32(source)); break;
    }
    ch.SAR = Step(ch.SAR, sourceMode, unit);
    ch.DAR = Step(ch.DAR, destMode, unit);
  }
  ch.CHCR |= kChcrTe;
  ch.TCR = 0;
}

}  // namespace quorvalin::machine
