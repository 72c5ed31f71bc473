/*
 * Carries out one SH-2 instruction on the SH2 record, with every data access going through Mem.
 * ExecuteWith takes over the delay-slot state left by the previous call, looks up the kind of the
 * opcode, applies its effect and writes PC last. A delayed branch takes two calls: the first
 * stores the target in the record, the second runs the slot instruction and then jumps. Exceptions
 * set PC themselves and return early. Cycles are not counted here and interrupts are not taken;
 * the code only keeps interruptPending in step with SR and clears interruptWindow where an
 * interrupt must wait.
 */
#pragma once
// The SH-2 instruction semantics, written once over a memory interface `Mem` with
//   uint32_t Read8/Read16/Read32(uint32_t address)   (zero-extended values)
//   void Write8/Write16/Write32(uint32_t address, uint32_t value)
// The product instantiates it with the CPU's own routed accesses (SH2::Execute); CPU tests
// instantiate it with a bus that sees full 32-bit addresses.

#include <cstdint>

#include "game/machine/sh2.h"
#include "game/machine/sh2_decode.h"

namespace quorvalin::machine {

// Shared report budget of illegal-instruction messages; prints while it lasts.
void ReportIllegalInstruction(const SH2& cpu, uint16_t opcode);
// Call-graph recording of BSR, BSRF and JSR (a no-op unless switched on).
void RecordCall(const SH2& cpu, uint32_t callPc, uint32_t target);

// The routed accesses of the CPU itself.
struct RoutedMemory {
  // Borrowed, so the CPU must outlive this adapter.
  SH2& cpu;
  uint32_t Read8(uint32_t a) { return cpu.Read8(a); }
  uint32_t Read16(uint32_t a) { return cpu.Read16(a); }
  uint32_t Read32(uint32_t a) { return cpu.Read32(a); }
  void Write8(uint32_t a, uint32_t v) { cpu.Write8(a, v); }
  void Write16(uint32_t a, uint32_t v) { cpu.Write16(a, v); }
  void Write32(uint32_t a, uint32_t v) { cpu.Write32(a, v); }
};

namespace sh2detail {

// Only the low 8 bits count, so a whole register may be passed in: 0x12345680 gives 0xFFFFFF80.
inline uint32_t Sext8(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))); }
inline uint32_t Sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
// C++ has no 12-bit type to cast through, so bit 11 is tested by hand: 0xFFE becomes 0xFFFFFFFE,
// which is -2.
inline uint32_t Sext12(uint32_t v) { return (v & 0x800) ? (v | 0xFFFFF000u) : (v & 0xFFF); }

// Must follow every write to SR.I, or the flag describes the old mask. The comparison is strict:
// mask 15 holds back level 15, NMI at level 16 always passes, and level 0 is never pending.
inline void UpdatePending(SH2& cpu) { cpu.interruptPending = cpu.InterruptMask() < cpu.pendingLevel; }

inline uint64_t Mac(const SH2& cpu) { return (static_cast<uint64_t>(cpu.MACH) << 32) | cpu.MACL; }
inline void SetMac(SH2& cpu, uint64_t v) {
  cpu.MACL = static_cast<uint32_t>(v);
  cpu.MACH = static_cast<uint32_t>(v >> 32);
}

}  // namespace sh2detail

// Pushes SR and the return address and jumps through the vector table; SR is unchanged.
template <class Mem>
void EnterExceptionWith(SH2& cpu, Mem& mem, uint8_t vector, uint32_t returnAddress) {
  // With R15 = 0x06001000, SR goes to 0x06000FFC and the return address to 0x06000FF8, where R15
  // ends. RTE pops the pair in the opposite order, so the two layouts must change together.
  cpu.R[15] -= 4;
  mem.Write32(cpu.R[15], cpu.SR);
  cpu.R[15] -= 4;
  mem.Write32(cpu.R[15], returnAddress);
  // Each vector is a 4-byte address: vector 4 is read from VBR + 16.
  cpu.PC = mem.Read32(cpu.VBR + vector * 4u);
}

// Executes the instruction at PC and moves PC. A delayed branch arms the delay slot: PC moves to
// the slot instruction, and after the slot PC becomes the armed target.
template <class Mem>
void ExecuteWith(SH2& cpu, Mem& mem, uint16_t op) {
  using namespace sh2detail;
  // The slot state is copied and cleared before anything runs. A branch below can then arm a new
  // slot without having it wiped, and an exception leaves with no slot armed.
  const bool slot = cpu.inDelaySlot != 0;
  const uint32_t slotTarget = cpu.delayTarget;
  cpu.inDelaySlot = 0;
  const uint32_t pc = cpu.PC;
  uint32_t next = pc + 2;

  const unsigned n = (op >> 8) & 15;
  const unsigned m = (op >> 4) & 15;
  uint32_t* R = cpu.R;
  const uint32_t imm8 = op & 0xFF;
  const uint32_t disp4 = op & 0xF;
  // PC-relative base; inside a delay slot it is taken from the branch target.
  const auto pcBase = [&] { return slot ? slotTarget + 2 : pc + 4; };
  // Only records the target; PC still moves to pc + 2, the slot instruction. The target is held by
  // value, so a slot instruction that changes the branch register does not move the destination.
  const auto arm = [&](uint32_t target) {
    cpu.inDelaySlot = 1;
    cpu.delayTarget = target;
  };
  // Computed for every opcode but used only by BF, BT and their delayed forms. Opcode 0x8BFE has
  // displacement -2, doubled to -4, so its target is pc + 4 - 4, the branch itself.
  const uint32_t disp8Target = pc + 4 + (Sext8(imm8) << 1);

  // The table has an entry for each 16-bit value, so no range check is needed.
  switch (static_cast<Op>(g_opKinds[op])) {
    case kNop:
      break;
    case kSleep:
      cpu.sleeping = 1;
      // Outside a delay slot PC stays on the SLEEP instruction, so running it again just sets
      // sleeping again.
      next = pc;
      break;

    // --- moves ---
    case kMov: R[n] = R[m]; break;
    // Mem returns zero-extended values, so byte and word loads extend the sign here.
    case kMovBLoad: R[n] = Sext8(mem.Read8(R[m])); break;
    case kMovWLoad: R[n] = Sext16(mem.Read16(R[m])); break;
    case kMovLLoad: R[n] = mem.Read32(R[m]); break;
    case kMovBLoadR0: R[n] = Sext8(mem.Read8(R[0] + R[m])); break;
    case kMovWLoadR0: R[n] = Sext16(mem.Read16(R[0] + R[m])); break;
    case kMovLLoadR0: R[n] = mem.Read32(R[0] + R[m]); break;
    // The byte and word forms have no room for a second register: the base sits in bits 7-4 and
    // the data register is fixed to R0. Displacements count units, so 15 reaches 15, 30 or 60
    // bytes.
    case kMovBLoadDisp: R[0] = Sext8(mem.Read8(R[m] + disp4)); break;
    case kMovWLoadDisp: R[0] = Sext16(mem.Read16(R[m] + disp4 * 2)); break;
    case kMovLLoadDisp: R[n] = mem.Read32(R[m] + disp4 * 4); break;
    case kMovBLoadGbr: R[0] = Sext8(mem.Read8(cpu.GBR + imm8)); break;
    case kMovWLoadGbr: R[0] = Sext16(mem.Read16(cpu.GBR + imm8 * 2)); break;
    case kMovLLoadGbr: R[0] = mem.Read32(cpu.GBR + imm8 * 4); break;
    // The old value of Rm is stored even when n == m, and Rn moves only after the write has been
    // made.
    case kMovBStoreDec: {
      const uint32_t v = R[m];
      mem.Write8(R[n] - 1, v & 0xFF);
      R[n] -= 1;
      break;
    }
    case kMovWStoreDec: {
      const uint32_t v = R[m];
      mem.Write16(R[n] - 2, v & 0xFFFF);
      R[n] -= 2;
      break;
    }
    case kMovLStoreDec: {
      const uint32_t v = R[m];
      mem.Write32(R[n] - 4, v);
      R[n] -= 4;
      break;
    }
    // When n == m the loaded value wins and the increment is dropped.
    case kMovBLoadInc: {
      const uint32_t v = Sext8(mem.Read8(R[m]));
      if (n != m) R[m] += 1;
      R[n] = v;
      break;
    }
    case kMovWLoadInc: {
      const uint32_t v = Sext16(mem.Read16(R[m]));
      if (n != m) R[m] += 2;
      R[n] = v;
      break;
    }
    case kMovLLoadInc: {
      const uint32_t v = mem.Read32(R[m]);
      if (n != m) R[m] += 4;
      R[n] = v;
      break;
    }
    case kMovBStore: mem.Write8(R[n], R[m] & 0xFF); break;
    case kMovWStore: mem.Write16(R[n], R[m] & 0xFFFF); break;
    case kMovLStore: mem.Write32(R[n], R[m]); break;
    case kMovBStoreR0: mem.Write8(R[0] + R[n], R[m] & 0xFF); break;
    case kMovWStoreR0: mem.Write16(R[0] + R[n], R[m] & 0xFFFF); break;
    case kMovLStoreR0: mem.Write32(R[0] + R[n], R[m]); break;
    // As with the matching loads, the byte and word forms take their base from bits 7-4, while the
    // long form takes it from bits 11-8.
    case kMovBStoreDisp: mem.Write8(R[m] + disp4, R[0] & 0xFF); break;
    case kMovWStoreDisp: mem.Write16(R[m] + disp4 * 2, R[0] & 0xFFFF); break;
    case kMovLStoreDisp: mem.Write32(R[n] + disp4 * 4, R[m]); break;
    case kMovBStoreGbr: mem.Write8(cpu.GBR + imm8, R[0] & 0xFF); break;
    case kMovWStoreGbr: mem.Write16(cpu.GBR + imm8 * 2, R[0] & 0xFFFF); break;
    case kMovLStoreGbr: mem.Write32(cpu.GBR + imm8 * 4, R[0]); break;
    case kMovImm: R[n] = Sext8(imm8); break;
    case kMovWLoadPc: R[n] = Sext16(mem.Read16(pcBase() + imm8 * 2)); break;
    // Long loads round the base down to a multiple of 4; the word form above does not. At pc =
    // 0x1002 with imm8 = 1, the base 0x1006 becomes 0x1004 and the load reads 0x1008.
    case kMovLLoadPc: R[n] = mem.Read32((pcBase() & ~3u) + imm8 * 4); break;
    case kMova: R[0] = (pcBase() & ~3u) + imm8 * 4; break;
    case kMovt: R[n] = cpu.SR & kSrT; break;
    case kClrt: cpu.SetT(false); break;
    case kSett: cpu.SetT(true); break;
    case kExtuB: R[n] = R[m] & 0xFF; break;
    case kExtuW: R[n] = R[m] & 0xFFFF; break;
    case kExtsB: R[n] = Sext8(R[m]); break;
    case kExtsW: R[n] = Sext16(R[m]); break;
    // Swaps the two low bytes and keeps the upper half: 0x11223344 gives 0x11224433.
    case kSwapB: R[n] = (R[m] & 0xFFFF0000u) | ((R[m] & 0xFF) << 8) | ((R[m] >> 8) & 0xFF); break;
    case kSwapW: R[n] = (R[m] << 16) | (R[m] >> 16); break;
    // Takes the middle 32 bits of Rm:Rn. With Rm = 0x55667788 and Rn = 0x11223344 the result is
    // 0x77881122.
    case kXtrct: R[n] = (R[n] >> 16) | (R[m] << 16); break;

    // --- system registers: no interrupt before the next instruction ---
    case kLdcGbr: cpu.GBR = R[n]; cpu.interruptWindow = 0; break;
    case kLdcSr:
      // The mask keeps unimplemented SR bits at zero. A lower interrupt level may make a waiting
      // request pending at once, but the cleared window holds it off for one more instruction.
      cpu.SR = R[n] & kSrMask;
      UpdatePending(cpu);
      cpu.interruptWindow = 0;
      break;
    case kLdcVbr: cpu.VBR = R[n]; cpu.interruptWindow = 0; break;
    case kLdsMach: cpu.MACH = R[n]; cpu.interruptWindow = 0; break;
    case kLdsMacl: cpu.MACL = R[n]; cpu.interruptWindow = 0; break;
    case kLdsPr: cpu.PR = R[n]; cpu.interruptWindow = 0; break;
    case kStcGbr: R[n] = cpu.GBR; cpu.interruptWindow = 0; break;
    case kStcSr: R[n] = cpu.SR; cpu.interruptWindow = 0; break;
    case kStcVbr: R[n] = cpu.VBR; cpu.interruptWindow = 0; break;
    case kStsMach: R[n] = cpu.MACH; cpu.interruptWindow = 0; break;
    case kStsMacl: R[n] = cpu.MACL; cpu.interruptWindow = 0; break;
    case kStsPr: R[n] = cpu.PR; cpu.interruptWindow = 0; break;
    case kLdcLGbr: cpu.GBR = mem.Read32(R[n]); R[n] += 4; cpu.interruptWindow = 0; break;
    case kLdcLSr:
      cpu.SR = mem.Read32(R[n]) & kSrMask;
      R[n] += 4;
      UpdatePending(cpu);
      cpu.interruptWindow = 0;
      break;
    case kLdcLVbr: cpu.VBR = mem.Read32(R[n]); R[n] += 4; cpu.interruptWindow = 0; break;
    case kLdsLMach: cpu.MACH = mem.Read32(R[n]); R[n] += 4; cpu.interruptWindow = 0; break;
    case kLdsLMacl: cpu.MACL = mem.Read32(R[n]); R[n] += 4; cpu.interruptWindow = 0; break;
    case kLdsLPr: cpu.PR = mem.Read32(R[n]); R[n] += 4; cpu.interruptWindow = 0; break;
    case kStcLGbr: mem.Write32(R[n] - 4, cpu.GBR); R[n] -= 4; cpu.interruptWindow = 0; break;
    case kStcLSr: mem.Write32(R[n] - 4, cpu.SR); R[n] -= 4; cpu.interruptWindow = 0; break;
    case kStcLVbr: mem.Write32(R[n] - 4, cpu.VBR); R[n] -= 4; cpu.interruptWindow = 0; break;
    case kStsLMach: mem.Write32(R[n] - 4, cpu.MACH); R[n] -= 4; cpu.interruptWindow = 0; break;
    case kStsLMacl: mem.Write32(R[n] - 4, cpu.MACL); R[n] -= 4; cpu.interruptWindow = 0; break;
    case kStsLPr: mem.Write32(R[n] - 4, cpu.PR); R[n] -= 4; cpu.interruptWindow = 0; break;

    // --- arithmetic and logic ---
    case kAdd: R[n] += R[m]; break;
    case kAddImm: R[n] += Sext8(imm8); break;
    case kAddc: {
      // Widening first keeps the carry in bit 32: 0xFFFFFFFF + 0 + 1 leaves 0 in Rn and 1 in T.
      const uint64_t s = uint64_t{R[n]} + R[m] + (cpu.SR & kSrT);
      R[n] = static_cast<uint32_t>(s);
      cpu.SetT(s >> 32);
      break;
    }
    case kAddv: {
      const uint32_t a = R[n], b = R[m], s = a + b;
      R[n] = s;
      // Signed overflow means that both operands differ in sign from the sum: 0x7FFFFFFF + 1 gives
      // 0x80000000 and sets T.
      cpu.SetT(((a ^ s) & (b ^ s)) >> 31);
      break;
    }
    case kAnd: R[n] &= R[m]; break;
    case kAndImm: R[0] &= imm8; break;
    // The immediate is zero-extended in the logical operations, here and in the OR and XOR forms.
    case kAndB: {
      const uint32_t a = cpu.GBR + R[0];
      mem.Write8(a, mem.Read8(a) & imm8);
      break;
    }
    case kNeg: R[n] = 0u - R[m]; break;
    case kNegc: {
      const uint32_t t = cpu.SR & kSrT, v = R[m];
      R[n] = 0u - v - t;
      // Subtracting from zero borrows unless both Rm and the incoming T are zero. This lets a
      // 64-bit negation run low word first, starting with T clear.
      cpu.SetT(v != 0 || t != 0);
      break;
    }
    case kNot: R[n] = ~R[m]; break;
    case kOr: R[n] |= R[m]; break;
    case kOrImm: R[0] |= imm8; break;
    case kOrB: {
      const uint32_t a = cpu.GBR + R[0];
      mem.Write8(a, mem.Read8(a) | imm8);
      break;
    }
    case kRotcl: {
      // T is saved first because SetT overwrites it; the rotation runs through 33 bits, T
      // included.
      const uint32_t t = cpu.SR & kSrT;
      cpu.SetT(R[n] >> 31);
      R[n] = (R[n] << 1) | t;
      break;
    }
    case kRotcr: {
      const uint32_t t = cpu.SR & kSrT;
      cpu.SetT(R[n] & 1);
      R[n] = (R[n] >> 1) | (t << 31);
      break;
    }
    case kRotl: cpu.SetT(R[n] >> 31); R[n] = (R[n] << 1) | (R[n] >> 31); break;
    case kRotr: cpu.SetT(R[n] & 1); R[n] = (R[n] >> 1) | (R[n] << 31); break;
    // Arithmetic and logical left shifts are identical here, T included.
    case kShal:
    case kShll: cpu.SetT(R[n] >> 31); R[n] <<= 1; break;
    case kShar:
      cpu.SetT(R[n] & 1);
      // The signed shift repeats the sign bit: 0x80000001 becomes 0xC0000000, with T = 1 from the
      // lost bit.
      R[n] = static_cast<uint32_t>(static_cast<int32_t>(R[n]) >> 1);
      break;
    case kShll2: R[n] <<= 2; break;
    case kShll8: R[n] <<= 8; break;
    case kShll16: R[n] <<= 16; break;
    case kShlr: cpu.SetT(R[n] & 1); R[n] >>= 1; break;
    case kShlr2: R[n] >>= 2; break;
    case kShlr8: R[n] >>= 8; break;
    case kShlr16: R[n] >>= 16; break;
    case kSub: R[n] -= R[m]; break;
    case kSubc: {
      const uint64_t d = uint64_t{R[n]} - R[m] - (cpu.SR & kSrT);
      R[n] = static_cast<uint32_t>(d);
      // A borrow makes the 64-bit difference wrap, which sets bit 32: 0 - 0 - 1 gives 0xFFFFFFFF
      // and T = 1.
      cpu.SetT((d >> 32) & 1);
      break;
    }
    case kSubv: {
      const uint32_t a = R[n], b = R[m], d = a - b;
      R[n] = d;
      // Overflow needs operands of different sign and a result whose sign differs from Rn:
      // 0x80000000 - 1 sets T.
      cpu.SetT(((a ^ b) & (a ^ d)) >> 31);
      break;
    }
    case kXor: R[n] ^= R[m]; break;
    case kXorImm: R[0] ^= imm8; break;
    case kXorB: {
      const uint32_t a = cpu.GBR + R[0];
      mem.Write8(a, mem.Read8(a) ^ imm8);
      break;
    }
    // Counting down from 1 sets T. Starting from 0 wraps to 0xFFFFFFFF and clears it.
    case kDt: R[n] -= 1; cpu.SetT(R[n] == 0); break;
    case kClrmac: cpu.MACH = cpu.MACL = 0; break;
    case kMacW: {
      // Rn is read and advanced before Rm. With n == m the instruction therefore multiplies two
      // consecutive words and moves the register by 4.
      const int32_t a = static_cast<int16_t>(mem.Read16(R[n]));
      R[n] += 2;
      const int32_t b = static_cast<int16_t>(mem.Read16(R[m]));
      R[m] += 2;
      const int64_t p = int64_t{a} * b;
      if (!(cpu.SR & kSrS)) {
        SetMac(cpu, Mac(cpu) + static_cast<uint64_t>(p));
      } else {
        // With S set only MACL accumulates, limited to 32 signed bits. Bit 0 of MACH records an
        // overflow and is not cleared here: MACL = 0x7FFFFFFF plus a product of 1 stays 0x7FFFFFFF
        // and sets that bit.
        const int64_t s = int64_t{static_cast<int32_t>(cpu.MACL)} + p;
        if (s > INT32_MAX) {
          cpu.MACL = 0x7FFFFFFF;
          cpu.MACH |= 1;
        } else if (s < INT32_MIN) {
          cpu.MACL = 0x80000000;
          cpu.MACH |= 1;
        } else {
          cpu.MACL = static_cast<uint32_t>(s);
        }
      }
      break;
    }
    case kMacL: {
      const int32_t a = static_cast<int32_t>(mem.Read32(R[n]));
      R[n] += 4;
      const int32_t b = static_cast<int32_t>(mem.Read32(R[m]));
      R[m] += 4;
      const int64_t p = int64_t{a} * b;
      if (!(cpu.SR & kSrS)) {
        SetMac(cpu, Mac(cpu) + static_cast<uint64_t>(p));
      } else {
        // The exact sum, saturated to 48 bits.
        __int128 s = static_cast<__int128>(static_cast<int64_t>(Mac(cpu))) + p;
        // The limits are -2^47 and 2^47 - 1. The sum is kept in 128 bits because a full 64-bit
        // accumulator plus a product can exceed 64 bits before it is limited.
        constexpr __int128 kMax = (__int128{1} << 47) - 1;
        constexpr __int128 kMin = -(__int128{1} << 47);
        if (s > kMax) s = kMax;
        if (s < kMin) s = kMin;
        SetMac(cpu, static_cast<uint64_t>(static_cast<int64_t>(s)));
      }
      break;
    }
    // The low 32 bits are the same for signed and unsigned operands, so one form serves both; MACH
    // is left alone.
    case kMulL: cpu.MACL = R[n] * R[m]; break;
    case kMulsW:
      cpu.MACL = static_cast<uint32_t>(int32_t{static_cast<int16_t>(R[n])} * static_cast<int16_t>(R[m]));
      break;
    case kMuluW: cpu.MACL = (R[n] & 0xFFFF) * (R[m] & 0xFFFF); break;
    case kDmulsL:
      // Widening the first operand makes the multiplication 64-bit; otherwise the upper half would
      // be lost.
      SetMac(cpu, static_cast<uint64_t>(int64_t{static_cast<int32_t>(R[n])} * static_cast<int32_t>(R[m])));
      break;
    case kDmuluL: SetMac(cpu, uint64_t{R[n]} * R[m]); break;
    // Prepares a signed division: Q takes the sign of Rn, M the sign of Rm, and T is set when they
    // differ. DIV1 continues from these three bits.
    case kDiv0s: {
      const uint32_t q = R[n] >> 31, mm = R[m] >> 31;
      cpu.SR = (cpu.SR & ~(kSrQ | kSrM | kSrT)) | (q << 8) | (mm << 9) | (q ^ mm);
      break;
    }
    case kDiv0u: cpu.SR &= ~(kSrQ | kSrM | kSrT); break;
    // One step of non-restoring division, yielding one quotient bit in T. T is shifted into Rn,
    // then the divisor is subtracted if Q == M and added otherwise. From Q = M = T = 0 with Rn = 3
    // and Rm = 2, shifted is 6, Rn becomes 4 and T is 1. With Rn = 0 the subtraction borrows, so Q
    // becomes 1, T is 0 and the next step adds.
    case kDiv1: {
      const uint32_t q = (cpu.SR >> 8) & 1, mm = (cpu.SR >> 9) & 1;
      const uint32_t divisor = R[m];
      const uint32_t b = R[n] >> 31;
      const uint32_t shifted = (R[n] << 1) | (cpu.SR & kSrT);
      uint32_t c;
      if (q != mm) {
        R[n] = shifted + divisor;
        // A sum smaller than its operand has wrapped, which is the carry; the other branch finds
        // the borrow by comparing before the subtraction.
        c = R[n] < shifted;
      } else {
        R[n] = shifted - divisor;
        c = shifted < divisor;
      }
      const uint32_t newQ = mm ^ b ^ c;
      cpu.SR = (cpu.SR & ~(kSrQ | kSrT)) | (newQ << 8) | (newQ == mm ? kSrT : 0);
      break;
    }
    case kCmpEqImm: cpu.SetT(R[0] == Sext8(imm8)); break;
    case kCmpEq: cpu.SetT(R[n] == R[m]); break;
    // GE and GT compare signed, HI and HS unsigned: 0x80000000 against 1 fails GT but passes HI.
    case kCmpGe: cpu.SetT(static_cast<int32_t>(R[n]) >= static_cast<int32_t>(R[m])); break;
    case kCmpGt: cpu.SetT(static_cast<int32_t>(R[n]) > static_cast<int32_t>(R[m])); break;
    case kCmpHi: cpu.SetT(R[n] > R[m]); break;
    case kCmpHs: cpu.SetT(R[n] >= R[m]); break;
    case kCmpPl: cpu.SetT(static_cast<int32_t>(R[n]) > 0); break;
    case kCmpPz: cpu.SetT(static_cast<int32_t>(R[n]) >= 0); break;
    case kCmpStr: {
      // Equal bytes cancel to zero, so T is set if at least one byte position matches: 0x11223344
      // and 0xAA22BBCC share 0x22.
      const uint32_t x = R[n] ^ R[m];
      cpu.SetT((x & 0xFF000000u) == 0 || (x & 0xFF0000) == 0 || (x & 0xFF00) == 0 ||
               (x & 0xFF) == 0);
      break;
    }
    case kTasB: {
      const uint32_t b = mem.Read8(R[n]);
      // T reports the byte as it was before bit 7 is set; the write takes place either way.
      cpu.SetT(b == 0);
      mem.Write8(R[n], b | 0x80);
      break;
    }
    case kTst: cpu.SetT((R[n] & R[m]) == 0); break;
    case kTstImm: cpu.SetT((R[0] & imm8) == 0); break;
    case kTstB: cpu.SetT((mem.Read8(cpu.GBR + R[0]) & imm8) == 0); break;

    // --- branches ---
    case kBf: if (!cpu.T()) next = disp8Target; break;
    // When the condition fails nothing is armed, and the following instruction runs as an ordinary
    // one.
    case kBfS: if (!cpu.T()) arm(disp8Target); break;
    case kBt: if (cpu.T()) next = disp8Target; break;
    case kBtS: if (cpu.T()) arm(disp8Target); break;
    case kBra: arm(pc + 4 + (Sext12(op & 0xFFF) << 1)); break;
    case kBraf: arm(R[n] + pc + 4); break;
    case kBsr: {
      const uint32_t target = pc + 4 + (Sext12(op & 0xFFF) << 1);
      // The return address skips the slot instruction. PR is set before the slot runs, so the slot
      // already sees the new value.
      cpu.PR = pc + 4;
      arm(target);
      RecordCall(cpu, pc, target);
      break;
    }
    case kBsrf: {
      const uint32_t target = R[n] + pc + 4;
      cpu.PR = pc + 4;
      arm(target);
      RecordCall(cpu, pc, target);
      break;
    }
    case kJmp: arm(R[n]); break;
    case kJsr: {
      const uint32_t target = R[n];
      cpu.PR = pc + 4;
      arm(target);
      RecordCall(cpu, pc, target);
      break;
    }
    case kTrapa:
      // The return address is the next instruction, and the early return keeps the final PC write
      // from replacing the handler address.
      EnterExceptionWith(cpu, mem, static_cast<uint8_t>(imm8), pc + 2);
      return;
    case kRte: {
      const uint32_t target = mem.Read32(R[15]);
      // SR is restored before the slot instruction runs, so the slot works with the returned T, S
      // and mask bits.
      cpu.SR = mem.Read32(R[15] + 4) & kSrMask;
      R[15] += 8;
      UpdatePending(cpu);
      arm(target);
      break;
    }
    // PR is read now, so a slot instruction that reloads PR does not change where this return
    // goes.
    case kRts: arm(cpu.PR); break;

    case kIllegal:
    default:
      ReportIllegalInstruction(cpu, op);
      // Vector 6 is used in a delay slot and vector 4 elsewhere. The report comes first, while PC
      // and the stack are still untouched.
      EnterExceptionWith(cpu, mem, slot ? 6 : 4, pc);
      return;
  }
  // In a slot the armed target replaces whatever the instruction chose as next.
  cpu.PC = slot ? slotTarget : next;
}

}  // namespace quorvalin::machine
