// The SMPC: register file, command completion, the INTBACK status report and the pad reports.

#include <cstdint>
#include <cstring>
#include <ctime>

#include "game/machine/machine.h"

namespace quorvalin::machine {

namespace {

// Register offsets (the bus hands odd byte offsets 0x01-0x7F).
//   01-0D IREG0-6 (write; an even offset writes the register below it)
//   1F    COMREG  (write)
//   21-5F OREG0-31 (read; an even offset reads the register below it)
//   61    SR      (read)
//   63    SF      (read; any write sets it)
//   75 PDR1, 77 PDR2, 79 DDR1, 7B DDR2, 7D IOSEL, 7F EXLE (write, kept)
constexpr uint32_t kComreg = 0x1F;
constexpr uint32_t kSr = 0x61;
constexpr uint32_t kSf = 0x63;

constexpr uint64_t kShortCommand = 240;
constexpr uint64_t kLongCommand = 200'000;
constexpr uint64_t kContinueDelay = 1000;

// 1996-01-01 00:00:00 UTC: the report's time when no clock reader is installed.
constexpr int64_t kDefaultTime = 820'454'400;

constexpr uint8_t kIntbackContinue = 0x80;
constexpr uint8_t kIntbackBreak = 0x40;

uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10)); }

// The time broken down in UTC; years outside 0-9999 (no BCD form) fall back to the default.
std::tm BreakDown(int64_t seconds) {
  std::tm t{};
  const std::time_t s = static_cast<std::time_t>(seconds);
  if (gmtime_r(&s, &t) == nullptr || t.tm_year + 1900 < 0 || t.tm_year + 1900 > 9999) {
    const std::time_t d = static_cast<std::time_t>(kDefaultTime);
    gmtime_r(&d, &t);
  }
  return t;
}

}  // namespace

uint8_t Machine::SmpcRead(uint32_t offset) {
  offset &= 0x7F;
  if (offset >= 0x21 && offset <= 0x5F) return smpc.OREG[(offset - 0x21) >> 1];
  if (offset == kSr) return smpc.SR;
  if (offset == kSf) return smpc.SF;
  return 0xFF;
}

void Machine::SmpcWrite(uint32_t offset, uint8_t value) {
  offset &= 0x7F;
  if (offset >= 0x01 && offset <= 0x0D) {
    const uint32_t n = (offset - 0x01) >> 1;
    smpc.IREG[n] = value;
    // IREG0 during an INTBACK with more data: continue or break.
    if (n == 0 && smpc.continuationPending) {
      if (value & kIntbackContinue) {
        smpc.SF = 1;
        if (!smpc.holdForLine) smpc.commandDue = now + kContinueDelay;
      } else if (value & kIntbackBreak) {
        smpc.continuationPending = 0;
      }
    }
    return;
  }
  switch (offset) {
    case kComreg:
      if (smpc.commandDue != 0) return;  // a command is in progress
      smpc.COMREG = value;
      ++smpcCommands[value];
      smpc.commandDue =
          now + ((value >= kSysres && value <= kCkchg320) ? kLongCommand : kShortCommand);
      return;
    case kSf:
      smpc.SF = 1;
      return;
    case 0x75:
      smpc.PDR1 = value;
      return;
    case 0x77:
      smpc.PDR2 = value;
      return;
    case 0x79:
      smpc.DDR1 = value;
      return;
    case 0x7B:
      smpc.DDR2 = value;
      return;
    case 0x7D:
      smpc.IOSEL = value;
      return;
    case 0x7F:
      smpc.EXLE = value;
      return;
    default:
      return;
  }
}

void Machine::SmpcCommand() {
  smpc.OREG[31] = smpc.COMREG;
  switch (smpc.COMREG) {
    case kSshon:
      if (!slaveRunning) {
        slaveRunning = 1;
        slave.Reset(true);
        slaveLag = 0;
      }
      break;
    case kSshoff:
      slaveRunning = 0;
      break;
    case kSndon:
      if (!soundCpuRunning) {
        soundCpuRunning = 1;
        m68k.Reset(true);
        soundCpuRemainder = 0;
      }
      break;
    case kSndoff:
      soundCpuRunning = 0;
      break;
    case kSysres:
      Reset(false);
      break;
    case kCkchg352:
    case kCkchg320: {
      const bool to352 = smpc.COMREG == kCkchg352;
      ScuReset();
      VdpReset();
      chip->Reset();
      slaveRunning = 0;
      SetClock(to352);
      master.SetNMI();
      break;
    }
    case kIntback: {
      if (smpc.continuationPending) {
        SmpcPeripheralReport();
      } else {
        const uint8_t ireg1 = smpc.IREG[1];
        smpc.holdForLine = (ireg1 & 0x02) ? 0 : 1;
        smpc.peripheralEnable = smpc.continuationPending = (ireg1 >> 3) & 1;
        smpc.port1Mode = (ireg1 >> 4) & 3;
        smpc.port2Mode = (ireg1 >> 6) & 3;
        if (smpc.IREG[0] == 1) {
          SmpcStatusReport();
        } else if (smpc.peripheralEnable) {
          SmpcPeripheralReport();
        }
      }
      smpc.SF = 0;
      ScuRaise(kScuSystemManager);
      break;
    }
    case kSetsmem:
      std::memcpy(smpc.SMEM, smpc.IREG, sizeof smpc.SMEM);
      break;
    case kNmireq:
      master.SetNMI();
      break;
    case kResenab:
      smpc.resetDisabled = 0;
      break;
    case kResdisa:
      smpc.resetDisabled = 1;
      break;
    default:
      break;
  }
  smpc.SF = 0;
}

void Machine::SmpcStatusReport() {
  smpc.SR = static_cast<uint8_t>(0x40 + 0x20 * (smpc.peripheralEnable & 1) +
                                 (smpc.port2Mode & 3) * 4 + (smpc.port1Mode & 3));
  const std::tm t = BreakDown(clockReader ? clockReader() : kDefaultTime);
  const int year = t.tm_year + 1900;
  uint8_t* o = smpc.OREG;
  o[0] = static_cast<uint8_t>(0x80 + (smpc.resetDisabled ? 0x40 : 0));
  o[1] = Bcd(year / 100);
  o[2] = Bcd(year % 100);
  o[3] = static_cast<uint8_t>(t.tm_wday * 16 + t.tm_mon + 1);
  o[4] = Bcd(t.tm_mday);
  o[5] = Bcd(t.tm_hour);
  o[6] = Bcd(t.tm_min);
  o[7] = Bcd(t.tm_sec);
  o[8] = 0;  // no cartridge
  o[9] = 4;  // area code
  o[10] = static_cast<uint8_t>(0x34 + (mode352 ? 0x40 : 0));
  o[11] = 0;
  std::memcpy(o + 12, smpc.SMEM, sizeof smpc.SMEM);
}

void Machine::SmpcPeripheralReport() {
  constexpr uint32_t kCapacity = sizeof smpc.peripheralData;
  // A length or position beyond the buffer (a damaged state) starts a new report.
  if (smpc.peripheralLength > kCapacity || smpc.peripheralPosition >= smpc.peripheralLength) {
    smpc.peripheralPosition = 0;
  }
  const bool fresh = smpc.peripheralPosition == 0;
  if (fresh) {
    // Each port: directly connected, one digital pad with two data bytes (0 = pressed).
    uint8_t* p = smpc.peripheralData;
    for (int port = 0; port < 2; ++port) {
      const uint16_t inverted = padReader ? static_cast<uint16_t>(~padReader(port)) : 0xFFFF;
      *p++ = 0xF1;
      *p++ = 0x02;
      *p++ = static_cast<uint8_t>(inverted >> 8);
      *p++ = static_cast<uint8_t>((inverted & 0xFF) | 0x07);
    }
    smpc.peripheralLength = static_cast<uint32_t>(p - smpc.peripheralData);
  }

  std::memset(smpc.OREG, 0xFF, sizeof smpc.OREG);
  uint32_t n = smpc.peripheralLength - smpc.peripheralPosition;
  if (n > sizeof smpc.OREG) n = sizeof smpc.OREG;
  std::memcpy(smpc.OREG, smpc.peripheralData + smpc.peripheralPosition, n);
  smpc.peripheralPosition += n;
  if (smpc.peripheralPosition >= smpc.peripheralLength) {
    smpc.peripheralPosition = 0;
    smpc.continuationPending = 0;
    smpc.holdForLine = 0;
  }

  smpc.SR = static_cast<uint8_t>(0x80 + (fresh ? 0x40 : 0) + 0x20 * (smpc.continuationPending & 1) +
                                 (smpc.port2Mode & 3) * 4 + (smpc.port1Mode & 3));
}

}  // namespace quorvalin::machine
