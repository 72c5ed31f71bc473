// The free-running timer (FRT). FRC is not stepped with the CPU: it is brought up to the CPU's
// cycle counter whenever it is looked at (register access, input capture, end of a run), and the
// compare matches and the overflow that happened on the way are flagged then.

#include <cstdint>

#include "game/machine/sh2.h"

namespace quorvalin::machine {

namespace {

constexpr uint8_t kIcf = 0x80;
constexpr uint8_t kOcfa = 0x08;
constexpr uint8_t kOcfb = 0x04;
constexpr uint8_t kOvf = 0x02;
constexpr uint8_t kCclra = 0x01;
constexpr uint64_t kWrap = 0x10000;

// CPU cycles per FRC count as a shift, by TCR.CKS: clock / 8, / 32, / 128; the external clock
// counts as / 8.
constexpr unsigned kShift[4] = {3, 5, 7, 3};

}  // namespace

void SH2::SyncTimer() {
  if (frtTimeBase >= cycles) return;
  const uint64_t elapsed = cycles - frtTimeBase + frtPrescaler;
  frtTimeBase = cycles;
  const unsigned shift = kShift[TCR & 3];
  frtPrescaler = elapsed & ((uint64_t{1} << shift) - 1);
  const uint64_t ticks = elapsed >> shift;
  if (ticks == 0) return;

  // Counts run from FRC + 1 to end, unbounded; a compare value is first reached at its value if
  // that lies ahead of FRC, else one wrap later.
  const uint64_t start = FRC;
  const uint64_t end = start + ticks;
  const auto firstMatch = [start](uint16_t value) { return value > start ? uint64_t{value} : value + kWrap; };
  const uint64_t matchA = firstMatch(OCRA);
  const uint64_t matchB = firstMatch(OCRB);

  uint8_t flags = 0;
  if ((FTCSR & kCclra) && matchA <= end) {
    // Compare match A clears the counter: it reads 0 on reaching OCRA and then counts in a
    // period of OCRA, so it never overflows after the first clear.
    flags |= kOcfa;
    if (matchB <= matchA) flags |= kOcfb;
    if (matchA >= kWrap) flags |= kOvf;
    const uint64_t afterClear = end - matchA;
    if (OCRA == 0) {
      FRC = 0;
    } else {
      if (OCRB != 0 && OCRB <= OCRA && afterClear >= OCRB) flags |= kOcfb;
      FRC = static_cast<uint16_t>(afterClear % OCRA);
    }
  } else {
    if (matchA <= end) flags |= kOcfa;
    if (matchB <= end) flags |= kOcfb;
    if (end >= kWrap) flags |= kOvf;
    FRC = static_cast<uint16_t>(end);
  }

  if (flags & ~FTCSR) {
    FTCSR |= flags;
    if (flags & TIER) RecalcInterrupts();
  }
}

void SH2::TriggerInputCapture() {
  SyncTimer();
  FICR = FRC;
  FTCSR |= kIcf;
  RecalcInterrupts();
}

}  // namespace quorvalin::machine
