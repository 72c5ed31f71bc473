#include "game/machine/sh2.h"

#include <cstring>

#include "game/machine/sh2_execute.h"

namespace quorvalin::machine {

SH2::SH2(SH2Bus& bus, bool isMaster) {
  std::memset(static_cast<void*>(this), 0, sizeof(SH2));
  interruptWindow = 1;
  lastLoaded = kNoLoad;
  machine = &bus;
  master = isMaster;
  TIER = 0x01;
  TOCR = 0xE0;
  OCRA = 0xFFFF;
  OCRB = 0xFFFF;
}

void SH2::Reset(bool /*cold*/) {
  // Cold and warm resets are the same for the CPU.
  std::memset(R, 0, sizeof R);
  PR = GBR = VBR = MACL = MACH = 0;
  SR = 0xF0;
  interruptPending = 0;
  interruptWindow = 1;
  inDelaySlot = 0;
  delayTarget = 0;
  cycles = 0;
  resumeIndex = 0;
  leaveNow = idle = sleeping = recalculate = 0;
  // The interrupt block: pending fields, external line, NMI and ICR..VCRDMA1.
  std::memset(&pendingLevel, 0,
              offsetof(SH2, VCRDMA1) + sizeof VCRDMA1 - offsetof(SH2, pendingLevel));
  TIER = 0x01;
  FTCSR = 0;
  TCR = 0;
  TOCR = 0xE0;
  FRC = 0;
  OCRA = 0xFFFF;
  OCRB = 0xFFFF;
  FICR = 0;
  frtTemp = 0;
  frtPrescaler = 0;
  DVSR = DVDNT = DVCR = DVDNTH = DVDNTL = DVDNTHCopy = DVDNTLCopy = 0;
  std::memset(static_cast<void*>(dma), 0, sizeof dma);
  DMAOR = 0;
  CCR = 0;
  // The reset vectors of the ROM.
  ++g_activity;
  ++g_hardware;
  PC = machine->BusRead32(0);
  ++g_activity;
  ++g_hardware;
  R[15] = machine->BusRead32(4);
}

void SH2::EnterException(uint8_t vector, uint32_t returnAddress) {
  RoutedMemory mem{*this};
  EnterExceptionWith(*this, mem, vector, returnAddress);
}

}  // namespace quorvalin::machine
