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
  idle = false;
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
    programKnown = false;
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

uint16_t EncodeFloat(int32_t value) {
  const int32_t u = Shl(value, 8);
  const uint32_t folded = (uint32_t(u ^ (u >> 31)) << 1) | 0x80000;
  const unsigned z = unsigned(__builtin_clz(folded));
  const unsigned shift = 19 - z + (z == 12 ? 1 : 0);
  return uint16_t((z << 11) | (uint32_t(u >> shift) & 0x87FF));
}

namespace {

// A delay-memory word to sound RAM; dropped past its end.
inline void WriteWord(unsigned char* ram, uint32_t address, uint16_t value) {
  const uint32_t at = address * 2;
  if (at < 0x80000) {
    ram[at] = uint8_t(value >> 8);
    ram[at + 1] = uint8_t(value);
  }
}

}  // namespace

int32_t DecodeFloat(uint16_t word) {
  const uint32_t sign = (word & 0x8000) ? 0xC0000000u : 0;
  const unsigned e = (word >> 11) & 15;
  const uint32_t m = word & 0x7FF;
  if (e <= 11) return (int32_t(sign ^ ((m | 0x800) << 19)) >> (e + 8)) & 0xFFFFFF;
  return (int32_t(sign ^ (m << 19)) >> 19) & 0xFFFFFF;
}

// Instruction fields:
// bit 0 NXADR, 1 ADREB, 2-6 MASA, 8 NOFL, 9-14 CRA, 16 BSEL, 17 ZERO, 18 NEGB, 19 YRL,
// 20 SHFT0, 21 SHFT1, 22 FRCL, 23 ADRL, 24-27 EWA, 28 EWT, 29 MRD, 30 MWT, 31 TABLE,
// 32-36 IWA, 37 IWT, 38-43 IRA, 45-46 YSEL, 47 XSEL, 48-54 TWA, 55 TWT, 56-62 TRA.
template <bool kSkip, bool kCapture>
void Dsp::Steps(unsigned count, uint16_t* efreg) {
  // The busiest registers live in locals for the run: the sound RAM's bytes could alias them.
  unsigned st = step;
  int32_t inputs = INPUTS;
  uint32_t acc = ACC;
  uint32_t mdec = MDEC_CT;
  bool rPend = readPending, wPend = writePending;
  uint32_t address = memoryAddress;
  bool idl = idle;
  if (!programKnown) ScanProgram();
  const unsigned length = programLength;
  unsigned char* const ram = soundRam;
  // EFREG as it is after each step from `from` + 1 to `to` that ends a group of four.
  const auto capture = [this, efreg](unsigned from, unsigned to) {
    for (unsigned s = (from + 4) & ~3u; s <= to && s <= 64; s += 4) {
      efreg[(s >> 2) - 1] = EFREG[(s >> 2) - 1];
    }
  };

  // The Y input an instruction selects.
  const auto selectY = [this](const Decoded& d) -> uint32_t {
    switch (d.ysel) {
      case 0:
        return FRC_REG & 0x1FFF;
      case 1:
        return COEF[d.cra] & 0x1FFF;
      case 2:
        return (Y_REG >> 11) & 0x1FFF;
      default:
        return (Y_REG >> 4) & 0xFFF;
    }
  };
  // ACC from B (ACC, TEMP or 0, negated on request) and X * Y.
  const auto accumulate = [&acc](uint64_t op, int32_t accValue, int32_t t, int32_t x, uint32_t y) {
    int32_t b = ((op >> 16) & 1) ? accValue : t;
    if ((op >> 17) & 1) b = 0;
    if ((op >> 18) & 1) b = int32_t(0u - uint32_t(b));
    const int64_t product = (int64_t(x) * SignExtend(y, 13)) >> 12;
    acc = uint32_t(int64_t(b) + product) & 0x3FFFFFF;
  };
  // The shifted ACC to EFREG and TEMP, the memory read of the step before to MEMS.
  const auto store = [this, &mdec](const Decoded& d, int32_t shifted) {
    const uint64_t op = d.op;
    if ((op >> 28) & 1) EFREG[d.ewa] = uint16_t(shifted >> 8);
    if ((op >> 55) & 1) TEMP[(d.twa + mdec) & 127] = shifted;
    if ((op >> 37) & 1) MEMS[d.iwa] = SignExtend(uint32_t(readData), 24);
  };
  // The memory access this step begins; it lands at the next.
  const auto beginAccess = [&](uint64_t op, int32_t shifted) {
    const bool nofl = (op >> 8) & 1;
    if ((op >> 29) & 1) {
      rPend = true;
      readNofl = nofl;
    }
    if ((op >> 30) & 1) {
      wPend = true;
      writeData = nofl ? uint16_t(shifted >> 8) : EncodeFloat(shifted);
    }
  };
  // The memory access begun a step before lands; then this step's address.
  const auto memoryStep = [&](const Decoded& d) {
    if (rPend) {
      uint16_t w = 0;
      if (address < 0x40000) {
        const uint32_t at = address * 2;
        w = uint16_t((ram[at] << 8) | ram[at + 1]);
      }
      readData = readNofl ? int32_t(uint32_t(w) << 8) : DecodeFloat(w);
      rPend = false;
      readNofl = false;
    } else if (wPend) {
      WriteWord(ram, address, writeData);
      wPend = false;
    }
    const uint64_t op = d.op;
    uint32_t a = (op & 1) + MADRS[d.masa];
    if ((op >> 1) & 1) a += uint32_t(SignExtend(ADRS_REG, 12));
    if (!((op >> 31) & 1)) a = (a + mdec) & ringMask;
    address = ((a & 0xFFFF) + ringBase) & 0x7FFFF;
  };

  while (count != 0) {
    // Past the program's end nothing moves until step 127; a zero instruction after another
    // changes nothing either. A write still pending lands at the next step.
    if (kSkip && st != 127 && !wPend && (st >= length || (idl && decoded[st].op == 0))) {
      // The whole run up to the next instruction that works (127 past the end).
      const unsigned run = nextWork[st] - st;
      const unsigned n = count < run ? count : run;
      if (kCapture) capture(st, st + n);
      st += n;
      count -= n;
      continue;
    }
    count--;
    if (kSkip && st < length) {
      // The same step as below, testing only the parts the instruction uses.
      const Decoded& d = decoded[st];
      const unsigned parts = d.parts;
      const uint64_t op = d.op;
      if (parts & kInput) {
        const unsigned ira = d.ira;
        if (ira < 32) {
          inputs = MEMS[ira];
        } else if (ira < 48) {
          inputs = Shl(MIXS[((ira & 15) | mixsBank) ^ 16], 4);
        } else {
          inputs = Shl(int16_t(EXTS[ira - 48]), 8);
        }
      }
      const int32_t t = TEMP[(d.tra + mdec) & 127];
      const int32_t x = (parts & kXsel) ? inputs : t;
      const uint32_t y = selectY(d);
      if (parts & kYrl) Y_REG = uint32_t(inputs) & 0xFFFFFF;
      const int32_t accValue = SignExtend(acc, 26);
      int32_t shifted = 0;
      if (parts & kShifted) {
        shifted = Shl(accValue, (parts & kShiftOne) ? 1 : 0);
        shifted = !(parts & kShft1) ? Clamp(shifted, -0x800000, 0x7FFFFF)
                                    : SignExtend(uint32_t(shifted), 24);
        if (parts & kFrcl) {
          FRC_REG = uint16_t((parts & kBoth) ? (shifted & 0xFFF) : ((shifted >> 11) & 0x1FFF));
        }
      }
      accumulate(op, accValue, t, x, y);
      if (parts & kStores) store(d, shifted);
      memoryStep(d);
      if (parts & kMemory) beginAccess(op, shifted);
      if (parts & kAdrl) {
        ADRS_REG =
            uint16_t((parts & kBoth) ? ((shifted >> 12) & 0xFFF) : ((inputs >> 16) & 0xFFF));
      }
      idl = op == 0;
    } else if (st < length) {
      const Decoded& d = decoded[st];
      const uint64_t op = d.op;
      const auto bit = [op](unsigned n) { return ((op >> n) & 1) != 0; };
      const unsigned ira = d.ira;
      if (ira < 32) {
        inputs = MEMS[ira];
      } else if (ira < 48) {
        inputs = Shl(MIXS[((ira & 15) | mixsBank) ^ 16], 4);
      } else if (ira < 50) {
        // The CD input is a signed sample.
        inputs = Shl(int16_t(EXTS[ira - 48]), 8);
      }

      const int32_t t = TEMP[(d.tra + mdec) & 127];
      const int32_t x = bit(47) ? inputs : t;

      const uint32_t y = selectY(d);
      if (bit(19)) Y_REG = uint32_t(inputs) & 0xFFFFFF;

      const bool shft0 = bit(20);
      const bool shft1 = bit(21);
      const int32_t accValue = SignExtend(acc, 26);
      int32_t shifted = Shl(accValue, (shft0 != shft1) ? 1 : 0);
      shifted = !shft1 ? Clamp(shifted, -0x800000, 0x7FFFFF) : SignExtend(uint32_t(shifted), 24);
      if (bit(22)) {
        FRC_REG = uint16_t((shft0 && shft1) ? (shifted & 0xFFF) : ((shifted >> 11) & 0x1FFF));
      }

      accumulate(op, accValue, t, x, y);

      store(d, shifted);

      memoryStep(d);

      beginAccess(op, shifted);
      if (bit(23)) {
        ADRS_REG =
            uint16_t((shft0 && shft1) ? ((shifted >> 12) & 0xFFF) : ((inputs >> 16) & 0xFFF));
      }
      idl = op == 0;
    } else if (wPend) {
      WriteWord(ram, address, writeData);
      wPend = false;
    }

    if (++st == 128) {
      st = 0;
      idl = false;
      mixsFresh = 0xFFFF;
      mixsBank ^= 16;
      mdec = uint16_t(mdec - 1);
    }
    if (kCapture && (st & 3) == 0 && st != 0 && st <= 64) {
      efreg[(st >> 2) - 1] = EFREG[(st >> 2) - 1];
    }
  }

  step = uint8_t(st);
  INPUTS = inputs;
  ACC = acc;
  MDEC_CT = uint16_t(mdec);
  readPending = rPend;
  writePending = wPend;
  memoryAddress = address;
  idle = idl;
}

void Dsp::Step() { Steps<false, false>(1, nullptr); }

void Dsp::RunSteps(unsigned count, uint16_t* efreg) {
  if (efreg != nullptr) {
    Steps<true, true>(count, efreg);
  } else {
    Steps<true, false>(count, nullptr);
  }
}

void Dsp::ScanProgram() {
  programWrites = false;
  for (unsigned n = 0; n < 128; n++) {
    const uint64_t op = MPRO[n];
    if (n < programLength && ((op >> 30) & 1)) programWrites = true;
    Decoded& d = decoded[n];
    d.op = op;
    d.tra = uint8_t((op >> 56) & 127);
    d.twa = uint8_t((op >> 48) & 127);
    d.ira = uint8_t((op >> 38) & 63);
    d.ysel = uint8_t((op >> 45) & 3);
    d.cra = uint8_t((op >> 9) & 63);
    d.ewa = uint8_t((op >> 24) & 15);
    d.iwa = uint8_t((op >> 32) & 31);
    d.masa = uint8_t((op >> 2) & 31);
    const auto bit = [op](unsigned k) { return ((op >> k) & 1) != 0; };
    const bool both = bit(20) && bit(21);
    unsigned parts = 0;
    if (d.ira < 50) parts |= kInput;
    if (bit(47)) parts |= kXsel;
    if (bit(19)) parts |= kYrl;
    if (bit(22) || bit(28) || bit(55) || bit(30) || (bit(23) && both)) parts |= kShifted;
    if (bit(22)) parts |= kFrcl;
    if (bit(28) || bit(55) || bit(37)) parts |= kStores;
    if (bit(29) || bit(30)) parts |= kMemory;
    if (bit(23)) parts |= kAdrl;
    if (bit(20) != bit(21)) parts |= kShiftOne;
    if (bit(21)) parts |= kShft1;
    if (both) parts |= kBoth;
    d.parts = uint16_t(parts);
  }
  unsigned next = 127;
  for (unsigned n = 127; n-- > 0;) {
    if (n < programLength && MPRO[n] != 0) next = n;
    nextWork[n] = uint8_t(next);
  }
  nextWork[127] = 127;
  programKnown = true;
}

void Dsp::CompleteWrite() {
  const uint32_t at = memoryAddress * 2;
  if (at < 0x80000) {
    soundRam[at] = uint8_t(writeData >> 8);
    soundRam[at + 1] = uint8_t(writeData);
  }
  writePending = false;
}

}  // namespace quorvalin::sound
