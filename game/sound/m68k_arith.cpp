// The 68000's arithmetic and logic with a register (groups 8, 9, 0xB-0xD), BCD, multiply and
// divide with their data-dependent cycles, and the shifts and rotates (group 0xE).

#include <bit>

#include "game/sound/m68k_internal.h"

namespace quorvalin::sound::m68k {

using Op = M68K::Operand;

namespace {

// BCD results keep the 68000's N and V, taken from the corrected result.
uint32_t BcdAdd(M68K& c, uint32_t d, uint32_t s) {
  // X is read before the flags below overwrite it. Digits are fixed low first: 0x58 + 0x67 is 0xBF
  // in binary, the low digit makes it 0xC5, and the high digit 0x125, giving 0x25 with carry.
  const int x = c.X ? 1 : 0;
  const int binary = int(d) + int(s) + x;
  int r = binary;
  if (int(d & 0x0F) + int(s & 0x0F) + x > 9) r += 0x06;
  const bool carry = r > 0x9F;  // the corrected tens digit is above 9
  if (carry) r += 0x60;
  c.C = c.X = carry;
  // V is set when the correction turns bit 7 on: 0x45 + 0x35 is 0x7A, corrected to 0x80.
  c.V = (~binary & r) & 0x80;
  r &= 0xFF;
  c.N = r & 0x80;
  // Z is only cleared, never set, so it covers a whole multi-byte number.
  if (r != 0) c.Z = false;
  return uint32_t(r);
}

// Cycles of a DIVU that does not overflow, from the steps of the 68000's division.
uint32_t DivuCycles(uint32_t dividend, uint32_t divisor) {
  // Counted in units of two cycles. The caller must have ruled out overflow, so the dividend's
  // high word is below the divisor.
  uint32_t n = 38;
  const uint32_t high = divisor << 16;
  for (int i = 0; i < 15; ++i) {
    const bool carry = dividend & 0x80000000u;
    dividend <<= 1;
    // A bit shifted out means the 33-bit remainder surely exceeds the divisor, so it is subtracted
    // without a compare, and the 32-bit wrap gives the right value.
    if (carry) {
      dividend -= high;
    } else {
      n += 2;
      if (dividend >= high) {
        dividend -= high;
        n -= 1;
      }
    }
  }
  return 2 * n;
}

// Cycles of a DIVS, overflowing or not.
uint32_t DivsCycles(uint32_t dividend, uint32_t divisor) {
  const bool negativeDividend = dividend & 0x80000000u;
  const bool negativeDivisor = divisor & 0x8000;
  uint32_t n = negativeDividend ? 7 : 6;
  const uint32_t absDividend = negativeDividend ? 0u - dividend : dividend;
  const uint32_t absDivisor = negativeDivisor ? (0x10000u - divisor) & 0xFFFF : divisor;
  // The quotient cannot fit in 16 bits, so the division ends early, at 16 or 18 cycles. Past this
  // point the absolute quotient is below 0x10000.
  if ((absDividend >> 16) >= absDivisor) return 2 * (n + 2);
  uint32_t quotient = absDividend / absDivisor;
  n += 55;
  if (!negativeDivisor) {
    if (negativeDividend) {
      n += 1;
    } else {
      n -= 1;
    }
  }
  // Adds one for each zero in quotient bits 15 to 1; bit 0 does not count. For 100 / 7 the
  // quotient 14 has 12 such zeros, so n is 6 + 55 - 1 + 12 = 72, or 144 cycles.
  for (int i = 0; i < 15; ++i) {
    if (!(quotient & 0x8000)) ++n;
    quotient <<= 1;
  }
  return 2 * n;
}

}  // namespace

uint32_t BcdSub(M68K& c, uint32_t d, uint32_t s) {
  const int x = c.X ? 1 : 0;
  // 0x42 - 0x17 is 0x2B in binary and 0x25 once the low digit is fixed. 0x10 - 0x20 is negative,
  // so 0x60 also comes off, giving 0x90 with a borrow.
  const int binary = int(d) - int(s) - x;
  int r = binary;
  if (int(d & 0x0F) - int(s & 0x0F) - x < 0) r -= 0x06;
  // Tested after the low-digit fix, while the 0x60 depends on the uncorrected difference. They
  // part only for invalid digits: 0x10 - 0x0F borrows but stays 0xFB.
  const bool carry = r < 0;
  if (binary < 0) r -= 0x60;
  c.C = c.X = carry;
  c.V = (binary & ~r) & 0x80;
  r &= 0xFF;
  c.N = r & 0x80;
  if (r != 0) c.Z = false;
  return uint32_t(r);
}

void OpLogicRegister(M68K& c, uint16_t op) {  // OR, AND in both directions
  const int size = Size6(op);
  const bool isAnd = (op >> 12) == 0xC;
  uint32_t& dn = c.D[Reg9(op)];
  const Op o = c.Locate(Mode(op), Reg(op), size);
  const uint32_t v = c.Load(o, size);
  const uint32_t r = (isAnd ? (dn & v) : (dn | v)) & kMask[size];
  c.Logic(r, size);
  const int e = Ea(op);
  // Bit 8 makes the effective address the destination. It reuses the located operand, so (An)+ and
  // -(An) move the register only once.
  if (op & 0x0100) {
    c.Store(o, size, r);
    c.cycles += (size == 2 ? 12 : 8) + EaCycles(e, size);
  } else {
    SetLow(dn, size, r);
    c.cycles += (size == 2 ? 6 : 4) + EaCycles(e, size) + LongRegisterExtra(e, size);
  }
}

void OpAddSub(M68K& c, uint16_t op) {
  const bool add = (op >> 12) == 0xD;
  const int size = Size6(op);
  uint32_t& dn = c.D[Reg9(op)];
  const Op o = c.Locate(Mode(op), Reg(op), size);
  const uint32_t v = c.Load(o, size);
  const int e = Ea(op);
  if (op & 0x0100) {
    // The operand order matters for SUB: here it is memory minus Dn, in the other direction Dn
    // minus the operand.
    c.Store(o, size,
            add ? c.Add(v, dn, size, false, false) : c.Sub(v, dn, size, false, false, true));
    c.cycles += (size == 2 ? 12 : 8) + EaCycles(e, size);
  } else {
    SetLow(dn, size,
           add ? c.Add(dn, v, size, false, false) : c.Sub(dn, v, size, false, false, true));
    c.cycles += (size == 2 ? 6 : 4) + EaCycles(e, size) + LongRegisterExtra(e, size);
  }
}

void OpAddSubAddress(M68K& c, uint16_t op) {  // ADDA, SUBA
  const int size = (op & 0x0100) ? 2 : 1;
  uint32_t v = c.Load(c.Locate(Mode(op), Reg(op), size), size);
  if (size == 1) v = SignExtend16(v);
  uint32_t& an = c.A[Reg9(op)];
  // No flags change. `an` is read after Locate, so when the source is (An)+ on the same register,
  // the sum starts from the incremented address.
  an = (op >> 12) == 0xD ? an + v : an - v;
  const int e = Ea(op);
  c.cycles += (size == 2 ? 6 : 8) + EaCycles(e, size) + LongRegisterExtra(e, size);
}

void OpAddSubExtended(M68K& c, uint16_t op) {  // ADDX, SUBX
  const bool add = (op >> 12) == 0xD;
  const int size = Size6(op);
  const int rx = Reg9(op);
  const int ry = Reg(op);
  // Bit 3 selects the memory form, -(Ay) with -(Ax). Both forms take X in and keep Z sticky, so a
  // long number can be worked through from its lowest part up.
  if (!(op & 8)) {
    uint32_t& d = c.D[rx];
    SetLow(d, size,
           add ? c.Add(d, c.D[ry], size, true, true) : c.Sub(d, c.D[ry], size, true, true, true));
    c.cycles += size == 2 ? 8 : 4;
    return;
  }
  // The source is decremented and read before the destination is located. If both name the same
  // register, they use two successive elements.
  const uint32_t s = c.Load(c.Locate(4, ry, size), size);
  const Op dst = c.Locate(4, rx, size);
  const uint32_t d = c.Load(dst, size);
  c.Store(dst, size, add ? c.Add(d, s, size, true, true) : c.Sub(d, s, size, true, true, true));
  c.cycles += size == 2 ? 30 : 18;
}

void OpBcd(M68K& c, uint16_t op) {  // ABCD, SBCD
  const bool add = (op >> 12) == 0xC;
  const int rx = Reg9(op);
  const int ry = Reg(op);
  if (!(op & 8)) {
    // Only the low byte takes part; SetLow keeps the upper 24 bits of the register.
    uint32_t& d = c.D[rx];
    SetLow(d, 0, add ? BcdAdd(c, d & 0xFF, c.D[ry] & 0xFF) : BcdSub(c, d & 0xFF, c.D[ry] & 0xFF));
    c.cycles += 6;
    return;
  }
  const uint32_t s = c.Load(c.Locate(4, ry, 0), 0);
  const Op dst = c.Locate(4, rx, 0);
  const uint32_t d = c.Load(dst, 0);
  c.Store(dst, 0, add ? BcdAdd(c, d, s) : BcdSub(c, d, s));
  c.cycles += 18;
}

void OpCompare(M68K& c, uint16_t op) {  // CMP
  const int size = Size6(op);
  const uint32_t v = c.Load(c.Locate(Mode(op), Reg(op), size), size);
  // Just the flags are wanted, so the difference is dropped. X is left as it was.
  c.Sub(c.D[Reg9(op)], v, size, false, false, false);
  c.cycles += (size == 2 ? 6 : 4) + EaCycles(Ea(op), size);
}

void OpCompareAddress(M68K& c, uint16_t op) {  // CMPA
  const int size = (op & 0x0100) ? 2 : 1;
  uint32_t v = c.Load(c.Locate(Mode(op), Reg(op), size), size);
  // The compare is on all 32 bits, so a word source is extended first: 0xFFFF equals an An of
  // 0xFFFFFFFF.
  if (size == 1) v = SignExtend16(v);
  c.Sub(c.A[Reg9(op)], v, 2, false, false, false);
  c.cycles += 6 + EaCycles(Ea(op), size);
}

void OpCompareMemory(M68K& c, uint16_t op) {  // CMPM
  const int size = Size6(op);
  // (Ay)+ is read and advanced before (Ax)+. The flags come from the second value minus the first.
  const uint32_t s = c.Load(c.Locate(3, Reg(op), size), size);
  const uint32_t d = c.Load(c.Locate(3, Reg9(op), size), size);
  c.Sub(d, s, size, false, false, false);
  c.cycles += size == 2 ? 20 : 12;
}

void OpEor(M68K& c, uint16_t op) {
  const int size = Size6(op);
  const Op o = c.Locate(Mode(op), Reg(op), size);
  const uint32_t r = (c.Load(o, size) ^ c.D[Reg9(op)]) & kMask[size];
  c.Store(o, size, r);
  c.Logic(r, size);
  const int e = Ea(op);
  // Index 0 is a data register destination, which costs less than a read and write of memory.
  c.cycles += e == 0 ? (size == 2 ? 8 : 4) : (size == 2 ? 12 : 8) + EaCycles(e, size);
}

void OpExg(M68K& c, uint16_t op) {
  const int rx = Reg9(op);
  const int ry = Reg(op);
  uint32_t* x = nullptr;
  uint32_t* y = nullptr;
  // 0x08 swaps two data registers and 0x09 two address registers; otherwise Rx is a data and Ry an
  // address register. All 32 bits move and no flag changes.
  switch ((op >> 3) & 0x1F) {
    case 0x08:
      x = &c.D[rx];
      y = &c.D[ry];
      break;
    case 0x09:
      x = &c.A[rx];
      y = &c.A[ry];
      break;
    default:
      x = &c.D[rx];
      y = &c.A[ry];
      break;
  }
  const uint32_t t = *x;
  *x = *y;
  *y = t;
  c.cycles += 6;
}

// --- multiply and divide ---

void OpMultiply(M68K& c, uint16_t op) {  // MULU, MULS
  const uint32_t s = c.Load(c.Locate(Mode(op), Reg(op), 1), 1);
  uint32_t& d = c.D[Reg9(op)];
  uint32_t r = 0;
  uint32_t n = 0;
  if (op & 0x0100) {
    // Unsigned arithmetic wraps, so there is no signed overflow: 0xFFFF times 2 becomes
    // 0xFFFFFFFE, which is -2.
    r = SignExtend16(d) * SignExtend16(s);                 // the low 32 bits of the signed product
    // A zero is shifted in below bit 0 and takes part in the comparison. 0xFFFF therefore counts 1
    // here, against 16 for the unsigned form.
    n = uint32_t(std::popcount(((s << 1) ^ s) & 0xFFFF));  // neighbouring bits that differ
  } else {
    r = (d & 0xFFFF) * s;
    n = uint32_t(std::popcount(s));
  }
  d = r;
  c.Logic(r, 2);
  c.cycles += 38 + 2 * n + EaCycles(Ea(op), 1);
}

void OpDivide(M68K& c, uint16_t op) {  // DIVU, DIVS
  const uint32_t s = c.Load(c.Locate(Mode(op), Reg(op), 1), 1);
  uint32_t& d = c.D[Reg9(op)];
  const uint32_t ea = EaCycles(Ea(op), 1);
  const bool isSigned = op & 0x0100;
  // Must come before any division by s. The register stays as it was, and PC is already past the
  // source's extension words, so the handler returns to the next instruction.
  if (s == 0) {
    c.N = c.Z = c.V = c.C = false;
    c.Exception(5, c.PC, -1);
    c.cycles += 38 + ea;
    return;
  }
  c.C = false;
  if (!isSigned) {
    // A high word at or above the divisor is exactly the case where the quotient exceeds 0xFFFF:
    // 0x00020000 / 2 gives 0x10000. DivuCycles relies on this test.
    c.cycles += ea + ((d >> 16) >= s ? 10 : DivuCycles(d, s));
    const uint32_t q = d / s;
    // On overflow the register keeps its dividend, and only the flags tell the program.
    if (q > 0xFFFF) {
      c.V = c.N = true;
      c.Z = false;
      return;
    }
    // Remainder in the high word, quotient in the low: 100 / 7 leaves 0x0002000E.
    d = ((d % s) << 16) | q;
    c.N = q & 0x8000;
    c.Z = q == 0;
    c.V = false;
    return;
  }
  c.cycles += ea + DivsCycles(d, s);
  // 64 bits are needed because 0x80000000 / -1 does not fit in 32; here it gives 2147483648 and is
  // caught as overflow below.
  const int64_t dividend = int32_t(d);
  const int64_t divisor = int16_t(uint16_t(s));
  const int64_t q = dividend / divisor;
  // The remainder takes the dividend's sign: -7 / 2 gives -3 and -1, stored as 0xFFFFFFFD.
  const int64_t r = dividend % divisor;
  if (q < -32768 || q > 32767) {
    c.V = c.N = true;
    c.Z = false;
    return;
  }
  d = (uint32_t(uint16_t(r)) << 16) | uint16_t(q);
  c.N = q < 0;
  c.Z = q == 0;
  c.V = false;
}

// --- group 0xE: shifts and rotates ---

void OpShiftRegister(M68K& c, uint16_t op) {
  const int size = Size6(op);
  const int cr = Reg9(op);
  // Bit 5 takes the count from a register, modulo 64, so it may be 0 or exceed the operand's
  // width. An immediate count is 1 to 8, with 8 encoded as 0.
  const uint32_t count = (op & 0x20) ? c.D[cr] & 63 : (cr ? cr : 8);
  uint32_t& d = c.D[Reg(op)];
  SetLow(d, size, c.Shift((op >> 3) & 3, op & 0x0100, d, count, size));
  c.cycles += (size == 2 ? 8 : 6) + 2 * count;
}

void OpShiftMemory(M68K& c, uint16_t op) {
  const Op o = c.Locate(Mode(op), Reg(op), 1);
  // Memory shifts work on a word, one bit at a time, with the kind in bits 9-10 instead of 3-4.
  c.Store(o, 1, c.Shift((op >> 9) & 3, op & 0x0100, c.Load(o, 1), 1, 1));
  c.cycles += 8 + EaCycles(Ea(op), 1);
}

}  // namespace quorvalin::sound::m68k
