// The effect DSP's registers: ring settings, coefficients, addresses, program and work memory.
#include "game/sound/dsp.h"

#include "game/sound/util.h"

namespace quorvalin::sound {

void Dsp::Reset() {
  unsigned char* const ram = soundRam;
  *this = Dsp{};
  soundRam = ram;
}

void Dsp::UpdateProgramLength(unsigned index) {
  index &= 127;
  if (MPRO[index] != 0 && index >= programLength) {
    programLength = uint8_t(index + 1);
  } else if (MPRO[index] == 0 && programLength != 0 && index == programLength - 1u) {
    while (programLength != 0 && MPRO[programLength - 1] == 0) programLength--;
    if (programLength == 0) {
      programLength = 1;
      return;
    }
  }
  if (programLength < 128) programLength++;
}

// offset        register  contents
// 0x402         RBP/RBL   bits 0-6 ring base, bits 7-8 ring length (write only)
// 0x700-0x77F   COEF      bits 3-15 coefficient
// 0x780-0x7BF   MADRS     memory offsets
// 0x800-0xBFF   MPRO      four words per instruction, the first holding bits 48-63
// 0xC00-0xDFF   TEMP      per entry: +0 bits 0-7, +2 bits 8-23
// 0xE00-0xE7F   MEMS      as TEMP
// 0xE80-0xEBF   MIXS      per entry: +0 bits 0-3, +2 bits 4-19 (the bank the slots do not write)
// 0xEC0-0xEDF   EFREG
// 0xEE0-0xEE3   EXTS
uint16_t Dsp::ReadRegister(unsigned offset) const {
  if (offset >= 0x700 && offset < 0x780) return uint16_t(COEF[(offset - 0x700) >> 1] << 3);
  if (offset >= 0x780 && offset < 0x7C0) return MADRS[(offset - 0x780) >> 1];
  if (offset >= 0x800 && offset < 0xC00) {
    const unsigned shift = (3 - ((offset >> 1) & 3)) * 16;
    return uint16_t(MPRO[(offset >> 3) & 127] >> shift);
  }
  if (offset >= 0xC00 && offset < 0xE00) {
    const uint32_t v = uint32_t(TEMP[(offset >> 2) & 127]);
    return uint16_t((offset & 2) ? (v >> 8) : (v & 0xFF));
  }
  if (offset >= 0xE00 && offset < 0xE80) {
    const uint32_t v = uint32_t(MEMS[(offset >> 2) & 31]);
    return uint16_t((offset & 2) ? (v >> 8) : (v & 0xFF));
  }
  if (offset >= 0xE80 && offset < 0xEC0) {
    const uint32_t v = uint32_t(MIXS[((offset >> 2) & 15) | (mixsBank ^ 16)]);
    return uint16_t((offset & 2) ? (v >> 4) : (v & 0xF));
  }
  if (offset >= 0xEC0 && offset < 0xEE0) return EFREG[(offset - 0xEC0) >> 1];
  if (offset >= 0xEE0 && offset < 0xEE4) return EXTS[(offset - 0xEE0) >> 1];
  return 0;
}

void Dsp::WriteRegister(unsigned offset, uint16_t merged, bool lowWritten, bool highWritten) {
  if (offset == 0x402) {
    if (lowWritten) {
      RBP = merged & 0x7F;
      ringBase = uint32_t(RBP) << 12;
      RBL = uint8_t((RBL & 2) | ((merged >> 7) & 1));
    }
    if (highWritten) RBL = uint8_t((RBL & 1) | ((merged >> 7) & 2));
    ringMask = (0x2000u << RBL) - 1;
  } else if (offset >= 0x700 && offset < 0x780) {
    COEF[(offset - 0x700) >> 1] = merged >> 3;
  } else if (offset >= 0x780 && offset < 0x7C0) {
    MADRS[(offset - 0x780) >> 1] = merged;
  } else if (offset >= 0x800 && offset < 0xC00) {
    const unsigned index = (offset >> 3) & 127;
    const unsigned shift = (3 - ((offset >> 1) & 3)) * 16;
    MPRO[index] = (MPRO[index] & ~(uint64_t(0xFFFF) << shift)) | (uint64_t(merged) << shift);
    UpdateProgramLength(index);
  } else if (offset >= 0xC00 && offset < 0xE80) {
    int32_t& entry = offset < 0xE00 ? TEMP[(offset >> 2) & 127] : MEMS[(offset >> 2) & 31];
    const uint32_t v = uint32_t(entry);
    if (offset & 2) {
      entry = SignExtend((v & 0xFF) | (uint32_t(merged) << 8), 24);
    } else {
      entry = int32_t((v & ~0xFFu) | (merged & 0xFF));
    }
  } else if (offset >= 0xE80 && offset < 0xEC0) {
    int32_t& entry = MIXS[((offset >> 2) & 15) | (mixsBank ^ 16)];
    const uint32_t v = uint32_t(entry);
    if (offset & 2) {
      entry = int32_t((v & ~0xFFFF0u) | (uint32_t(merged) << 4));
    } else {
      entry = int32_t((v & ~0xFu) | (merged & 0xF));
    }
  } else if (offset >= 0xEC0 && offset < 0xEE0) {
    EFREG[(offset - 0xEC0) >> 1] = merged;
  } else if (offset >= 0xEE0 && offset < 0xEE4) {
    EXTS[(offset - 0xEE0) >> 1] = merged;
  }
}

}  // namespace quorvalin::sound
