#pragma once
// The SH-2's view of the machine it sits in: the narrow seam between the CPU core and the rest
// of the console. The machine implements it; CPU tests implement it with a small recording bus.

#include <cstdint>

namespace quorvalin::machine {

struct SH2;

class SH2Bus {
 public:
  // 1 MiB of high work RAM in guest byte order: the one area an SH-2 reaches without a call.
  uint8_t* highRam = nullptr;

  // The 27-bit bus, addresses already masked with 0x07FFFFFF and aligned for 16/32 bits.
  virtual uint8_t BusRead8(uint32_t address) = 0;
  virtual uint16_t BusRead16(uint32_t address) = 0;
  virtual uint32_t BusRead32(uint32_t address) = 0;
  virtual void BusWrite8(uint32_t address, uint8_t value) = 0;
  virtual void BusWrite16(uint32_t address, uint16_t value) = 0;
  virtual void BusWrite32(uint32_t address, uint32_t value) = 0;

  // The CPU took the interrupt of its external line (the SCU's request).
  virtual void AcknowledgeExternalInterrupt(SH2& cpu) = 0;

 protected:
  ~SH2Bus() = default;
};

}  // namespace quorvalin::machine
