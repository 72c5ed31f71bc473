// The SCSP's construction, reset and register map.
#include "game/sound/chip.h"

#include <cstring>

namespace quorvalin::sound {

Chip::Chip(unsigned char* ram) : soundRam(ram) {
  for (unsigned n = 0; n < 32; n++) slots[n].index = n;
  dsp.soundRam = ram;
  Reset();
}

void Chip::Reset() {
  for (Slot& slot : slots) slot.Reset();
  dsp.Reset();
  std::memset(stack, 0, sizeof stack);
  stackPosition = 0;
  keyExecutePending = keyExecuteActive = false;
  MVOL = 0;
  DAC18B = MEM4MB = false;
  MSLC = 0;
  for (Timer& timer : timers) timer = Timer{};
  MCIEB = MCIPD = SCIEB = SCIPD = 0;
  SCILV0 = SCILV1 = SCILV2 = 0;
  soundCpuLevel = 0;
  DEXE = DDIR = DGATE = false;
  DMEA = 0;
  DRGA = DTLG = 0;
  sampleCounter = 0;
  noise = 1;
  left = right = lastLeft = lastRight = 0;
  std::memset(cdRing, 0, sizeof cdRing);
  cdRead = cdWrite = 0;
  cdRingActive = false;
  classesStale = true;
  quietMask = 0;
  quietEntries = 0;
  quietOwed = 0;
}

uint16_t Chip::Read(unsigned offset, bool word) {
  offset &= 0xFFF;
  if (offset >= 0x600 && offset < 0x680) Settle();
  const uint16_t value = ReadRegister(offset & 0xFFE);
  if (word) return value;
  return (offset & 1) ? (value & 0xFF) : (value >> 8);
}

// A byte write replaces the low byte of the stored word at an odd offset and the high byte at an
// even one; some fields are taken only when the byte holding them was written.
void Chip::Write(unsigned offset, unsigned short value, bool word) {
  offset &= 0xFFF;
  const unsigned reg = offset & 0xFFE;
  const bool low = word || (offset & 1);
  const bool high = word || !(offset & 1);
  const uint16_t positioned =
      word ? value : ((offset & 1) ? uint16_t(value & 0xFF) : uint16_t((value & 0xFF) << 8));
  const uint16_t writtenBits = uint16_t((low ? 0x00FF : 0) | (high ? 0xFF00 : 0));

  if (reg < 0x400 || reg == 0x402) classesStale = true;
  if (reg < 0x400 || (reg >= 0x600 && reg < 0x680)) Settle();
  if (reg < 0x400) {
    Slot& slot = slots[reg >> 5];
    const unsigned w = (reg >> 1) & 15;
    if (w >= 12) return;
    slot.regs[w] = uint16_t((slot.regs[w] & ~writtenBits) | positioned);
    if (w == 0 && high && (positioned & 0x1000)) keyExecutePending = true;
    slot.Written(w, low, high);
    return;
  }
  const uint16_t merged = uint16_t((ReadRegister(reg) & ~writtenBits) | positioned);
  WriteRegister(reg, merged, positioned, low, high);
}

// offset        register
// 0x000-0x3FF   slot n at n * 0x20, words 0-11
// 0x400         bits 0-3 MVOL, 8 DAC18B, 9 MEM4MB (write only)
// 0x402         RBP, RBL (DSP)
// 0x404         MIDI status (reads 0x0900)
// 0x406         MIDI output
// 0x408         bits 11-15 MSLC (write); monitor of slot MSLC (read)
// 0x412-0x416   DMA
// 0x418-0x41C   timers A, B, C
// 0x41E-0x42E   SCIEB, SCIPD, SCIRE, SCILV0-2, MCIEB, MCIPD, MCIRE
// 0x600-0x67F   sound stack
// 0x700-0xEE3   DSP
uint16_t Chip::ReadRegister(unsigned offset) {
  if (offset < 0x400) return slots[offset >> 5].Read((offset >> 1) & 15);
  if (offset >= 0x600 && offset < 0x680) return stack[(offset - 0x600) >> 1];
  if (offset >= 0x700 && offset < 0xEE4) return dsp.ReadRegister(offset);
  switch (offset) {
    case 0x404:
      return 0x0900;
    case 0x408: {
      // monitor: bits 0-4 envelope output >> 5, 5-6 envelope state, 7-10 address bits 12-15
      const Slot& slot = slots[MSLC & 31];
      return uint16_t(((slot.envOutput >> 5) & 31) | ((slot.envState & 3) << 5) |
                      (((slot.address >> 12) & 15) << 7));
    }
    case 0x416:
      return uint16_t((DEXE << 12) | (DDIR << 13) | (DGATE << 14));
    case 0x41E:
      return SCIEB;
    case 0x420:
      return SCIPD;
    case 0x424:
      return SCILV0;
    case 0x426:
      return SCILV1;
    case 0x428:
      return SCILV2;
    case 0x42A:
      return MCIEB;
    case 0x42C:
      return MCIPD;
    default:
      return 0;
  }
}

void Chip::WriteRegister(unsigned offset, uint16_t merged, uint16_t positioned, bool lowWritten,
                         bool highWritten) {
  if (offset >= 0x600 && offset < 0x680) {
    stack[(offset - 0x600) >> 1] = merged;
    return;
  }
  if (offset == 0x402 || (offset >= 0x700 && offset < 0xEE4)) {
    dsp.WriteRegister(offset, merged, lowWritten, highWritten);
    return;
  }
  if (offset >= 0x412 && offset < 0x430) {
    WriteTimersAndInterrupts(offset, merged, positioned, lowWritten, highWritten);
    return;
  }
  if (offset == 0x400) {
    if (lowWritten) MVOL = merged & 15;
    if (highWritten) {
      DAC18B = (merged >> 8) & 1;
      MEM4MB = (merged >> 9) & 1;
    }
  } else if (offset == 0x408) {
    if (highWritten) MSLC = uint8_t(merged >> 11);
  }
}

void Chip::ReceiveCDDA(const unsigned char* sector) {
  std::memcpy(cdRing + cdWrite, sector, kCdSectorBytes);
  cdWrite = (cdWrite + kCdSectorBytes) % kCdRingBytes;
  const uint32_t filled = (cdWrite + kCdRingBytes - cdRead) % kCdRingBytes;
  if (filled > 9407) cdRingActive = true;
}

}  // namespace quorvalin::sound
