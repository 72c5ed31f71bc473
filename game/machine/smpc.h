#pragma once
// SMPC state: the system manager's register file, the command in progress and the INTBACK
// peripheral report. A plain record; its bytes are the save-state image.

#include <cstddef>
#include <cstdint>

namespace quorvalin::machine {

// SMPC command codes.
enum SmpcCommandCode : uint8_t {
  kSshon = 0x02,
  kSshoff = 0x03,
  kSndon = 0x06,
  kSndoff = 0x07,
  kSysres = 0x0D,
  kCkchg352 = 0x0E,
  kCkchg320 = 0x0F,
  kIntback = 0x10,
  kSetsmem = 0x17,
  kNmireq = 0x18,
  kResenab = 0x19,
  kResdisa = 0x1A,
};

struct SmpcState {
  uint8_t IREG[7];
  uint8_t OREG[32];
  uint8_t COMREG;
  uint8_t SR;
  uint8_t SF;
  uint8_t PDR1, PDR2, DDR1, DDR2, IOSEL, EXLE;
  uint64_t commandDue;  // 0 = none
  uint8_t continuationPending;
  uint8_t holdForLine;
  uint8_t peripheralEnable;
  uint8_t resetDisabled;
  uint8_t port1Mode;
  uint8_t port2Mode;
  uint8_t peripheralData[34];
  uint32_t peripheralLength;
  uint32_t peripheralPosition;
  uint8_t SMEM[4];
  uint8_t reserved[4];
};
static_assert(offsetof(SmpcState, COMREG) == 39);
static_assert(offsetof(SmpcState, commandDue) == 48);
static_assert(offsetof(SmpcState, peripheralData) == 62);
static_assert(offsetof(SmpcState, peripheralLength) == 96);
static_assert(offsetof(SmpcState, SMEM) == 104);
static_assert(sizeof(SmpcState) == 112);

}  // namespace quorvalin::machine
