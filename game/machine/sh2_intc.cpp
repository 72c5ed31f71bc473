// The interrupt controller (INTC): picks the highest request among NMI, the external line and the
// on-chip modules, and enters it.

#include <algorithm>
#include <cstdint>

#include "game/machine/sh2.h"
#include "game/machine/sh2_execute.h"
#include "game/machine/sh2_memory.h"

namespace quorvalin::machine {

namespace {

constexpr uint8_t kNmiLevel = 16;
constexpr uint8_t kNmiVector = 11;

struct Request {
  uint8_t level = 0;
  uint8_t vector = 0;
  uint8_t source = kSourceNone;
};

// A later candidate wins only with a strictly higher level.
void Offer(Request& best, bool active, unsigned level, unsigned vector, InterruptSource source) {
  if (active && level > best.level) {
    best = {static_cast<uint8_t>(level), static_cast<uint8_t>(vector & 0x7F), source};
  }
}

}  // namespace

void SH2::RecalcInterrupts() {
  Request best;
  // NMI (its level of 16 is above every other), then the external line, then the on-chip modules
  // in the order that settles ties.
  if (nmi) best = {kNmiLevel, kNmiVector, kSourceNmi};
  if (externalLevel > best.level) best = {externalLevel, externalVector, kSourceExternal};
  const unsigned frtRequests = FTCSR & TIER;
  const unsigned dmaLevel = (IPRA >> 8) & 15;
  const unsigned frtLevel = (IPRB >> 8) & 15;
  Offer(best, (DVCR & 3) == 3, IPRA >> 12, VCRDIV, kSourceDivu);
  Offer(best, (dma[0].CHCR & 6) == 6, dmaLevel, VCRDMA0, kSourceDma0);
  Offer(best, (dma[1].CHCR & 6) == 6, dmaLevel, VCRDMA1, kSourceDma1);
  Offer(best, frtRequests & 0x80, frtLevel, VCRC >> 8, kSourceFrtCapture);
  Offer(best, frtRequests & 0x0C, frtLevel, VCRC, kSourceFrtCompare);
  Offer(best, frtRequests & 0x02, frtLevel, VCRD >> 8, kSourceFrtOverflow);

  pendingLevel = best.level;
  pendingVector = best.vector;
  pendingSource = best.source;
  const uint8_t wasPending = interruptPending;
  interruptPending = InterruptMask() < pendingLevel;
  if (interruptPending && !wasPending) ++g_activity;
}

void SH2::SetExternalInterrupt(uint8_t level, uint8_t vector) {
  externalLevel = level;
  externalVector = vector;
  RecalcInterrupts();
}

void SH2::SetNMI() {
  nmi = 1;
  RecalcInterrupts();
}

void SH2::TakeInterrupt() {
  const uint8_t level = pendingLevel;
  const uint8_t vector = pendingVector;
  const uint8_t source = pendingSource;
  RoutedMemory mem{*this};
  EnterExceptionWith(*this, mem, vector, PC);
  SR = (SR & ~kSrI) | (static_cast<uint32_t>(std::min<uint8_t>(level, 15)) << 4);
  if (source == kSourceNmi) {
    nmi = 0;
  } else if (source == kSourceExternal) {
    machine->AcknowledgeExternalInterrupt(*this);
  }
  RecalcInterrupts();
}

}  // namespace quorvalin::machine
