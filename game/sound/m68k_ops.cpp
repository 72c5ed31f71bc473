// The 68000 instruction handlers and the 65536-entry decode table that Execute dispatches on.
// Opcodes with an addressing mode the instruction does not allow decode as illegal.

#include <array>

#include "game/sound/m68k.h"
#include "game/sound/m68k_internal.h"

namespace quorvalin::sound {

using namespace m68k;

namespace {

using Op = M68K::Operand;
using Handler = void (*)(M68K&, uint16_t);

// --- group 0: bit operations, MOVEP, immediate arithmetic ---

void OpImmToCcrSr(M68K& c, uint16_t op) {
  const uint16_t imm = c.Fetch();
  const bool toSr = op & 0x40;
  const uint16_t old = c.SR();
  uint16_t r = old;
  // DecodeGroup0 sends only kinds 0, 1 and 5 here, so the default case is EOR.
  switch ((op >> 9) & 7) {
    case 0:
      r = old | imm;
      break;
    case 1:
      r = old & imm;
      break;
    default:
      r = old ^ imm;
      break;
  }
  // The CCR form drops the immediate's high byte and keeps the system byte: with SR 0x2704, ORI
  // #0x11 gives 0x2715.
  c.SetSR(toSr ? r : uint16_t((old & 0xFF00) | (r & 0xFF)));
  c.cycles += 20;
}

void OpImmediate(M68K& c, uint16_t op) {
  const int size = Size6(op);
  // The immediate words come before the destination's extension words, so they must be fetched
  // before Locate. A byte immediate still takes up a whole word.
  const uint32_t imm = size == 2 ? c.Fetch32() : c.Fetch() & kMask[size];
  // One Operand serves both the read and the write back, so a predecrement or postincrement is
  // applied once. A second Locate would also fetch extension words again.
  const Op dst = c.Locate(Mode(op), Reg(op), size);
  const uint32_t d = c.Load(dst, size);
  const int e = Ea(op);
  const int kind = (op >> 9) & 7;
  // Apart from timing, CMPI differs from SUBI in the last argument to Sub and in returning before
  // the Store.
  if (kind == 6) {  // CMPI
    c.Sub(d, imm, size, false, false, false);
    c.cycles += e == 0 ? (size == 2 ? 14 : 8) : (size == 2 ? 12 : 8) + EaCycles(e, size);
    return;
  }
  uint32_t r = 0;
  switch (kind) {
    case 0:
      r = d | imm;
      c.Logic(r, size);
      break;
    case 1:
      r = d & imm;
      c.Logic(r, size);
      break;
    case 2:
      r = c.Sub(d, imm, size, false, false, true);
      break;
    case 3:
      r = c.Add(d, imm, size, false, false);
      break;
    default:
      r = d ^ imm;
      c.Logic(r, size);
      break;
  }
  c.Store(dst, size, r);
  c.cycles += e == 0 ? (size == 2 ? 16 : 8) : (size == 2 ? 20 : 12) + EaCycles(e, size);
}

// Bits 7-6 hold the operation here, not a size: 0 tests, 1 flips, 2 clears, 3 sets. A static bit
// number comes from an extension word, which precedes those of the address.
void OpBit(M68K& c, uint16_t op) {
  const bool immediate = !(op & 0x0100);
  uint32_t bit = immediate ? c.Fetch() : c.D[Reg9(op)];
  const int kind = Size6(op);
  const uint32_t extra = immediate ? 4 : 0;
  if (Mode(op) == 0) {
    uint32_t& d = c.D[Reg(op)];
    // The bit number wraps at 32 for a register and at 8 for a memory byte: number 13 is bit 13 of
    // Dn, but bit 5 of a byte in memory.
    const uint32_t m = 1u << (bit & 31);
    // Z reports the bit as it was, so it is taken before the register changes.
    c.Z = !(d & m);
    if (kind == 1) d ^= m;
    if (kind == 2) d &= ~m;
    if (kind == 3) d |= m;
    c.cycles += kCycles[kind] + extra;  // whatever the bit number
    return;
  }
  const Op o = c.Locate(Mode(op), Reg(op), 0);
  const uint32_t v = c.Load(o, 0);
  const uint32_t m = 1u << (bit & 7);
  c.Z = !(v & m);
  if (kind == 1) c.Store(o, 0, v ^ m);
  if (kind == 2) c.Store(o, 0, v & ~m);
  if (kind == 3) c.Store(o, 0, v | m);
  const int e = Ea(op);
  c.cycles += (kind == 0 ? 4 : 8) + extra + EaCycles(e, 0) + (e == 11 ? 2 : 0);  // BTST Dn,#imm: 10
}

void OpMovep(M68K& c, uint16_t op) {
  const uint32_t address = c.A[Reg(op)] + SignExtend16(c.Fetch());
  uint32_t& d = c.D[Reg9(op)];
  // Bit 8 is set in each MOVEP opcode, so opmode runs from 4 to 7: 4 and 5 load the register, 6
  // and 7 store it, and the odd ones move a long.
  const int opmode = (op >> 6) & 7;
  const int bytes = (opmode & 1) ? 4 : 2;
  if (opmode < 6) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | c.Read(address + 2 * i, 0);
    SetLow(d, bytes == 4 ? 2 : 1, v);
  } else {
    // The bytes go to every other address, highest first: 0x11223344 as a long puts 0x11 at
    // address, 0x22 at address + 2 and 0x44 at address + 6.
    for (int i = 0; i < bytes; ++i) c.Write(address + 2 * i, 0, d >> (8 * (bytes - 1 - i)));
  }
  c.cycles += bytes == 4 ? 24 : 16;
}

// --- groups 1-3: MOVE and MOVEA ---

// Destination cycles of MOVE: -(An) costs no more than (An).
constexpr uint8_t kMoveDestination[2][9] = {{0, 0, 4, 4, 4, 8, 10, 8, 12},
                                            {0, 0, 8, 8, 8, 12, 14, 12, 16}};

void OpMove(M68K& c, uint16_t op) {
  // MOVE codes its size unlike the other groups: 1 is byte, 2 long and 3 word. Index 0 is not
  // reached, because group 0 has its own decoder.
  constexpr int kSizeOf[4] = {0, 0, 2, 1};
  const int size = kSizeOf[(op >> 12) & 3];
  // The source's extension words come first in the instruction, so the source is located and read
  // before the destination is located.
  const Op src = c.Locate(Mode(op), Reg(op), size);
  const uint32_t v = c.Load(src, size);
  // The destination field is the reverse of the source field: mode in bits 8-6, register in bits
  // 11-9.
  const int dm = (op >> 6) & 7;
  const int dr = Reg9(op);
  c.cycles += 4 + EaCycles(Ea(op), size);
  // MOVEA returns before Logic and so leaves the flags alone. A word fills the whole register:
  // 0x8000 becomes 0xFFFF8000.
  if (dm == 1) {
    c.A[dr] = size == 1 ? SignExtend16(v) : v;
    return;
  }
  const Op dst = c.Locate(dm, dr, size);
  c.Store(dst, size, v);
  c.Logic(v, size);
  // DecodeMove allows mode 7 only with registers 0 and 1 as a destination, which keeps this index
  // within the nine columns.
  c.cycles += kMoveDestination[size == 2][EaIndex(dm, dr)];
}

// --- group 4: miscellaneous ---

void OpUnary(M68K& c, uint16_t op) {  // NEGX, CLR, NEG, NOT
  const int size = Size6(op);
  const Op o = c.Locate(Mode(op), Reg(op), size);
  // The high opcode bytes 0x40, 0x42, 0x44 and 0x46 give kinds 0 to 3. CLR is kind 1 and stores
  // the 0 that r starts with.
  const int kind = (op >> 9) & 3;
  uint32_t r = 0;
  if (kind == 1) {
    c.Logic(0, size);
  } else {
    const uint32_t d = c.Load(o, size);
    if (kind == 0) r = c.Sub(0, d, size, true, true, true);
    if (kind == 2) r = c.Sub(0, d, size, false, false, true);
    if (kind == 3) {
      r = ~d & kMask[size];
      c.Logic(r, size);
    }
  }
  c.Store(o, size, r);
  const int e = Ea(op);
  c.cycles += e == 0 ? (size == 2 ? 6 : 4) : 8 + EaCycles(e, size) + (size == 2 ? 4 : 0);
}

void OpMoveFromSr(M68K& c, uint16_t op) {
  const Op o = c.Locate(Mode(op), Reg(op), 1);
  c.Store(o, 1, c.SR());
  const int e = Ea(op);
  c.cycles += e == 0 ? 6 : 8 + EaCycles(e, 1);
}

void OpMoveToCcrSr(M68K& c, uint16_t op) {
  // The operand is a word even for CCR, where the high byte is then ignored. Bit 9 tells the SR
  // form (0x46xx) from the CCR form (0x44xx).
  const uint32_t v = c.Load(c.Locate(Mode(op), Reg(op), 1), 1);
  if (op & 0x0200) {
    c.SetSR(uint16_t(v));
  } else {
    c.SetSR(uint16_t((c.SR() & 0xFF00) | (v & 0xFF)));
  }
  c.cycles += 12 + EaCycles(Ea(op), 1);
}

void OpNbcd(M68K& c, uint16_t op) {
  const Op o = c.Locate(Mode(op), Reg(op), 0);
  // NBCD is the decimal subtraction with 0 as the minuend.
  c.Store(o, 0, BcdSub(c, 0, c.Load(o, 0)));
  const int e = Ea(op);
  c.cycles += e == 0 ? 6 : 8 + EaCycles(e, 0);
}

void OpPea(M68K& c, uint16_t op) {
  // For a memory mode, `value` is the effective address itself. PEA pushes that and never loads
  // what is stored there.
  c.Push32(c.Locate(Mode(op), Reg(op), 2).value);
  c.cycles += kPea[Ea(op)];
}

void OpSwap(M68K& c, uint16_t op) {
  uint32_t& d = c.D[Reg(op)];
  d = (d >> 16) | (d << 16);
  // The flags describe the whole swapped register, so N is what was bit 15: 0x00018000 becomes
  // 0x80000001, which is negative.
  c.Logic(d, 2);
  c.cycles += 4;
}

void OpExt(M68K& c, uint16_t op) {
  uint32_t& d = c.D[Reg(op)];
  // Bit 6 set extends word to long, clear extends byte to word. The flags follow the size of the
  // result.
  if (op & 0x40) {
    d = SignExtend16(d);
    c.Logic(d, 2);
  } else {
    SetLow(d, 1, SignExtend8(d));
    c.Logic(d, 1);
  }
  c.cycles += 4;
}

void OpMovemToMemory(M68K& c, uint16_t op) {
  // The register list precedes the address's extension words, so it is fetched before Locate.
  const uint16_t list = c.Fetch();
  const int size = (op & 0x40) ? 2 : 1;
  const uint32_t step = kBytes[size];
  uint32_t n = 0;
  if (Mode(op) == 4) {  // -(An): the list runs from A7 (bit 0) down to D0 (bit 15)
    uint32_t address = c.A[Reg(op)];
    // The reversed list leaves the same layout in memory as the other modes. With list 0x8001 and
    // longs, A7 goes to An - 4 and D0 to An - 8, so D0 has the lower address.
    for (int i = 0; i < 16; ++i) {
      if (!((list >> i) & 1)) continue;
      address -= step;
      c.Write(address, size, i < 8 ? c.A[7 - i] : c.D[15 - i]);
      ++n;
    }
    // An changes after the loop, so if it is in the list itself, the value stored is the one from
    // before the instruction.
    c.A[Reg(op)] = address;
  } else {
    uint32_t address = c.Locate(Mode(op), Reg(op), size).value;
    for (int i = 0; i < 16; ++i) {
      if (!((list >> i) & 1)) continue;
      c.Write(address, size, i < 8 ? c.D[i] : c.A[i - 8]);
      address += step;
      ++n;
    }
  }
  c.cycles += kToMemory[Ea(op)] + n * (size == 2 ? 8 : 4);
}

void OpMovemToRegisters(M68K& c, uint16_t op) {
  const uint16_t list = c.Fetch();
  const int size = (op & 0x40) ? 2 : 1;
  const bool postIncrement = Mode(op) == 3;
  uint32_t address = postIncrement ? c.A[Reg(op)] : c.Locate(Mode(op), Reg(op), size).value;
  uint32_t n = 0;
  for (int i = 0; i < 16; ++i) {
    if (!((list >> i) & 1)) continue;
    uint32_t v = c.Read(address, size);
    // Words are extended to 32 bits for data registers too, so the upper half of Dn does not
    // survive a MOVEM.W load.
    if (size == 1) v = SignExtend16(v);
    (i < 8 ? c.D[i] : c.A[i - 8]) = v;
    address += kBytes[size];
    ++n;
  }
  // This comes after the loads, so when An is also in the list, the final address replaces the
  // value read for it.
  if (postIncrement) c.A[Reg(op)] = address;
  c.cycles += kToRegisters[Ea(op)] + n * (size == 2 ? 8 : 4);
}

void OpTst(M68K& c, uint16_t op) {
  const int size = Size6(op);
  c.Logic(c.Load(c.Locate(Mode(op), Reg(op), size), size), size);
  c.cycles += 4 + EaCycles(Ea(op), size);
}

void OpTas(M68K& c, uint16_t op) {
  const Op o = c.Locate(Mode(op), Reg(op), 0);
  const uint32_t v = c.Load(o, 0);
  // The flags come from the byte as read, before bit 7 is set. Taken afterwards, N would be set
  // every time.
  c.Logic(v, 0);
  c.Store(o, 0, v | 0x80);
  const int e = Ea(op);
  c.cycles += e == 0 ? 4 : 10 + EaCycles(e, 0);
}

void OpIllegalInstruction(M68K& c, uint16_t) {  // the ILLEGAL opcode itself
  // PC is already past the opcode when a handler runs, so PC - 2 is the address of the instruction
  // itself.
  c.Exception(4, c.PC - 2, -1);
  c.cycles += 34;
}

void OpTrap(M68K& c, uint16_t op) {
  // TRAP #n uses vector 32 + n, so TRAP #3 takes vector 35. The address passed is the next
  // instruction, where RTE then resumes.
  c.Exception(32 + (op & 15), c.PC, -1);
  c.cycles += 34;
}

void OpLink(M68K& c, uint16_t op) {
  const uint32_t displacement = SignExtend16(c.Fetch());
  const int r = Reg(op);
  // The order builds the frame. With A7 at 0x1000, LINK A6,#-8 pushes the old A6 at 0xFFC, sets A6
  // to 0xFFC and moves A7 down to 0xFF4.
  c.Push32(c.A[r]);
  c.A[r] = c.A[7];
  c.A[7] += displacement;
  c.cycles += 16;
}

void OpUnlk(M68K& c, uint16_t op) {
  const int r = Reg(op);
  // A7 must be reset first, so that the pop finds the saved register whatever was left on the
  // stack above the frame pointer.
  c.A[7] = c.A[r];
  c.A[r] = c.Pop32();
  c.cycles += 12;
}

void OpMoveUsp(M68K& c, uint16_t op) {
  // In supervisor mode USP is the inactive stack pointer; in user mode it is A7 itself.
  uint32_t& usp = c.S ? c.otherStack : c.A[7];
  if (op & 8) {
    c.A[Reg(op)] = usp;
  } else {
    usp = c.A[Reg(op)];
  }
  c.cycles += 4;
}

void OpControl(M68K& c, uint16_t op) {  // 0x4E70-0x4E77
  switch (op & 7) {
    case 0:  // RESET: nothing outside the CPU is reset
      c.cycles += 132;
      break;
    case 1:  // NOP
      c.cycles += 4;
      break;
    case 2:  // STOP
      // The mask keeps the bits the 68000 implements: trace, supervisor, the three interrupt mask
      // bits and the five condition codes.
      c.SetSR(c.Fetch() & 0xA71F);
      c.stopped = true;
      c.cycles += 4;
      break;
    case 3: {  // RTE
      // Both pops come before SetSR: the new SR may clear the supervisor bit, after which A7 is
      // the user stack and PC would be read from the wrong one.
      const uint16_t sr = c.Pop16();
      c.PC = c.Pop32();
      c.SetSR(sr);
      c.cycles += 20;
      break;
    }
    case 5:  // RTS
      c.PC = c.Pop32();
      c.cycles += 16;
      break;
    case 6:  // TRAPV
      if (c.V) {
        c.Exception(7, c.PC, -1);
        c.cycles += 34;
      } else {
        c.cycles += 4;
      }
      break;
    case 7: {  // RTR
      const uint16_t ccr = c.Pop16();
      c.PC = c.Pop32();
      // Five flag bits come from the stack, and the system byte stays as it is, so RTR cannot
      // change the mode or the interrupt mask.
      c.SetSR(uint16_t((c.SR() & 0xFF00) | (ccr & 0x1F)));
      c.cycles += 20;
      break;
    }
    default:
      // The decoder hands over the whole range 0x4E70-0x4E77, so 0x4E74 ends up here.
      c.Illegal(op, c.PC - 2);
      break;
  }
}

void OpJump(M68K& c, uint16_t op) {  // JSR, JMP
  // The target is located before the push for two reasons: an address based on A7 must use its old
  // value, and PC must be past the extension words to be the return address.
  const uint32_t target = c.Locate(Mode(op), Reg(op), 2).value;
  const int e = Ea(op);
  if (!(op & 0x40)) {
    c.Push32(c.PC);
    c.cycles += 8;
  }
  c.PC = target;
  c.cycles += kJump[e];
}

void OpLea(M68K& c, uint16_t op) {
  c.A[Reg9(op)] = c.Locate(Mode(op), Reg(op), 2).value;
  c.cycles += kLea[Ea(op)];
}

void OpChk(M68K& c, uint16_t op) {
  const uint32_t bound = c.Load(c.Locate(Mode(op), Reg(op), 1), 1);
  const uint32_t d = c.D[Reg9(op)] & 0xFFFF;
  const uint32_t ea = EaCycles(Ea(op), 1);
  // Compared as signed words; both are biased by 0x8000 to compare unsigned.
  const bool negative = d & 0x8000;
  // For example, register 5 and bound 0xFFFF (-1) compare as 0x8005 > 0x7FFF, so the trap is
  // taken.
  const bool above = (d ^ 0x8000) > (bound ^ 0x8000);
  c.N = negative;
  c.Z = d == 0;
  c.V = c.C = false;
  if (negative || above) {
    // The first test looks only at the sign of the wrapped difference register - bound; a
    // negative register that passes it is caught by the second test, 2 cycles later.
    const bool late = negative && ((d - bound) & 0x8000);
    c.Exception(6, c.PC, -1);
    // Register 0xFFFF with bound 1 gives 0xFFFE, still negative, and costs 40. Register 0x8000
    // with bound 1 wraps to 0x7FFF and costs 38.
    c.cycles += (late ? 40 : 38) + ea;
    return;
  }
  c.cycles += 10 + ea;
}

// --- group 5: ADDQ, SUBQ, Scc, DBcc ---

void OpAddSubQuick(M68K& c, uint16_t op) {
  // The three-bit count field has no use for 0, so 0 stands for 8.
  const uint32_t data = Reg9(op) ? Reg9(op) : 8;
  const bool sub = op & 0x0100;
  const int size = Size6(op);
  // On an address register the whole 32 bits change and the flags do not, even for a word: ADDQ.W
  // #1 turns 0x0000FFFF into 0x00010000.
  if (Mode(op) == 1) {
    uint32_t& a = c.A[Reg(op)];
    a = sub ? a - data : a + data;
    c.cycles += 8;
    return;
  }
  const Op o = c.Locate(Mode(op), Reg(op), size);
  const uint32_t d = c.Load(o, size);
  c.Store(o, size,
          sub ? c.Sub(d, data, size, false, false, true) : c.Add(d, data, size, false, false));
  const int e = Ea(op);
  c.cycles += e == 0 ? (size == 2 ? 8 : 4) : (size == 2 ? 12 : 8) + EaCycles(e, size);
}

void OpScc(M68K& c, uint16_t op) {
  const bool set = c.Condition((op >> 8) & 15);
  c.Store(c.Locate(Mode(op), Reg(op), 0), 0, set ? 0xFF : 0);
  const int e = Ea(op);
  c.cycles += e == 0 ? (set ? 6 : 4) : 8 + EaCycles(e, 0);
}

void OpDbcc(M68K& c, uint16_t op) {
  // The displacement counts from its own word, so the base is taken before Fetch moves PC on.
  const uint32_t base = c.PC;
  const uint32_t displacement = SignExtend16(c.Fetch());
  // A true condition ends the loop without touching the counter. The displacement has been fetched
  // by then, so PC is at the next instruction.
  if (c.Condition((op >> 8) & 15)) {
    c.cycles += 12;
    return;
  }
  uint32_t& d = c.D[Reg(op)];
  const uint32_t count = (d - 1) & 0xFFFF;
  SetLow(d, 1, count);
  // The loop ends when the low word passes 0, not when it reaches 0. A counter of 2 goes 1, 0,
  // 0xFFFF, so a body with DBcc at its end runs three times.
  if (count == 0xFFFF) {
    c.cycles += 14;
  } else {
    c.PC = base + displacement;
    c.cycles += 10;
  }
}

// --- group 6: BRA, BSR, Bcc; group 7: MOVEQ ---

void OpBranch(M68K& c, uint16_t op) {
  // Both displacement sizes count from the word after the opcode. The byte form 0x60FE adds -2 and
  // so branches to itself.
  const uint32_t base = c.PC;
  const bool word = (op & 0xFF) == 0;
  const uint32_t displacement = word ? SignExtend16(c.Fetch()) : SignExtend8(op);
  const int cc = (op >> 8) & 15;
  // Condition 1 would mean "never", and its code is used for BSR instead. BRA needs no case of its
  // own, being condition 0, "always".
  if (cc == 1) {  // BSR
    // PC is past any displacement word by now, which makes it the return address.
    c.Push32(c.PC);
    c.PC = base + displacement;
    c.cycles += 18;
  } else if (c.Condition(cc)) {
    c.PC = base + displacement;
    c.cycles += 10;
  } else {
    c.cycles += word ? 12 : 8;
  }
}

void OpMoveq(M68K& c, uint16_t op) {
  // The byte is extended to the full register: 0x70FF loads D0 with 0xFFFFFFFF.
  const uint32_t v = SignExtend8(op);
  c.D[Reg9(op)] = v;
  c.Logic(v, 2);
  c.cycles += 4;
}

void OpUnimplemented(M68K& c, uint16_t op) { c.Illegal(op, c.PC - 2); }

// --- decoding ---

// Sets of effective-address indexes (bit e).
constexpr uint16_t kAll = 0xFFF;
// Indexes 0-6 are the modes Dn, An, (An), (An)+, -(An), d16(An) and d8(An,Xn). Then come 7 and 8
// absolute short and long, 9 and 10 PC-relative, 11 immediate. This set leaves out An, bit 1.
constexpr uint16_t kDataModes = kAll & ~0x002;
constexpr uint16_t kControl = 0x7E4;    // (An), d16(An), d8(An,Xn), abs, PC-relative
constexpr uint16_t kAlterable = 0x1FF;  // no PC-relative, no immediate
constexpr uint16_t kDataAlterable = 0x1FD;
constexpr uint16_t kMemoryAlterable = 0x1FC;

constexpr bool Allowed(uint16_t op, uint16_t set) {
  const int mode = Mode(op);
  // Mode 7 has five forms, registers 0-4. The rest are refused before an index is made of them.
  if (mode == 7 && Reg(op) > 4) return false;
  return (set >> EaIndex(mode, Reg(op))) & 1;
}

constexpr Handler DecodeGroup0(uint16_t op) {
  const int size = Size6(op);
  if (op & 0x0100) {
    // MOVEP sits where a bit operation with a register number would have An as its operand.
    if (Mode(op) == 1) return OpMovep;
    // BTST writes nothing, so it may also take PC-relative and immediate operands. The three that
    // write back need an alterable one.
    return Allowed(op, size == 0 ? kDataModes : kDataAlterable) ? OpBit : OpUnimplemented;
  }
  const int kind = (op >> 9) & 7;
  if (kind == 4) {  // static bit operations
    return Allowed(op, size == 0 ? (kDataModes & ~0x800) : kDataAlterable) ? OpBit
                                                                           : OpUnimplemented;
  }
  // These opcodes carry the immediate mode as their destination, which kDataAlterable refuses
  // below, so they have to be picked out first.
  if (((op & 0xFF) == 0x3C || (op & 0xFF) == 0x7C) && (kind == 0 || kind == 1 || kind == 5)) {
    return OpImmToCcrSr;
  }
  if (size == 3 || kind == 7) return OpUnimplemented;
  return Allowed(op, kDataAlterable) ? OpImmediate : OpUnimplemented;
}

constexpr Handler DecodeMove(uint16_t op) {
  // Here size only tells byte from larger: a byte move may not use An, neither as source nor as
  // destination.
  const int size = (op >> 12) == 1 ? 0 : 1;
  const int dm = (op >> 6) & 7;
  if (!Allowed(op, size == 0 ? kDataModes : kAll)) return OpUnimplemented;
  if (dm == 1) return size == 0 ? OpUnimplemented : OpMove;
  if (dm == 7 && Reg9(op) > 1) return OpUnimplemented;
  return OpMove;
}

constexpr Handler DecodeGroup4(uint16_t op) {
  if (op >= 0x4E70 && op <= 0x4E77) return OpControl;
  if ((op & 0xFFF0) == 0x4E40) return OpTrap;
  if ((op & 0xFFF8) == 0x4E50) return OpLink;
  if ((op & 0xFFF8) == 0x4E58) return OpUnlk;
  if ((op & 0xFFF0) == 0x4E60) return OpMoveUsp;
  if ((op & 0xFF80) == 0x4E80) return Allowed(op, kControl) ? OpJump : OpUnimplemented;
  // LEA and CHK hold a register number in bits 11-9, so their high byte varies and the switch
  // below could not catch them.
  if ((op & 0xF1C0) == 0x41C0) return Allowed(op, kControl) ? OpLea : OpUnimplemented;
  if ((op & 0xF1C0) == 0x4180) return Allowed(op, kDataModes) ? OpChk : OpUnimplemented;
  const int size = Size6(op);
  switch (op >> 8) {
    case 0x40:
      // Size 3 is no operand size. Its slots in this group hold other instructions: MOVE from SR
      // here, the moves to CCR and SR under 0x44 and 0x46, and TAS under 0x4A.
      if (size == 3) return Allowed(op, kDataAlterable) ? OpMoveFromSr : OpUnimplemented;
      return Allowed(op, kDataAlterable) ? OpUnary : OpUnimplemented;
    case 0x42:
      if (size == 3) return OpUnimplemented;
      return Allowed(op, kDataAlterable) ? OpUnary : OpUnimplemented;
    case 0x44:
    case 0x46:
      if (size == 3) return Allowed(op, kDataModes) ? OpMoveToCcrSr : OpUnimplemented;
      return Allowed(op, kDataAlterable) ? OpUnary : OpUnimplemented;
    case 0x48:
      if (size == 0) return Allowed(op, kDataAlterable) ? OpNbcd : OpUnimplemented;
      if (size == 1) {
        // SWAP takes the Dn slot of PEA, and EXT below takes that of MOVEM. Neither of those can
        // work on a data register.
        if (Mode(op) == 0) return OpSwap;
        return Allowed(op, kControl) ? OpPea : OpUnimplemented;
      }
      if (Mode(op) == 0) return OpExt;
      // Storing needs an alterable address, so PC-relative modes drop out, and -(An) is added. The
      // load form under 0x4C keeps PC-relative and adds (An)+ instead.
      return Allowed(op, kControl & kAlterable) || Mode(op) == 4 ? OpMovemToMemory
                                                                 : OpUnimplemented;
    case 0x4A:
      // This opcode has the pattern of a TAS with an immediate operand, so it is tested before
      // TAS.
      if (op == 0x4AFC) return OpIllegalInstruction;
      if (size == 3) return Allowed(op, kDataAlterable) ? OpTas : OpUnimplemented;
      return Allowed(op, kDataAlterable) ? OpTst : OpUnimplemented;
    case 0x4C:
      if (!(op & 0x80)) return OpUnimplemented;
      return Allowed(op, kControl) || Mode(op) == 3 ? OpMovemToRegisters : OpUnimplemented;
    default:
      return OpUnimplemented;
  }
}

constexpr Handler DecodeGroup5(uint16_t op) {
  const int size = Size6(op);
  if (size == 3) {
    // DBcc takes the An slot of Scc.
    if (Mode(op) == 1) return OpDbcc;
    return Allowed(op, kDataAlterable) ? OpScc : OpUnimplemented;
  }
  if (size == 0 && Mode(op) == 1) return OpUnimplemented;
  return Allowed(op, kAlterable) ? OpAddSubQuick : OpUnimplemented;
}

// OR/AND (group 8 with DIVU, DIVS, SBCD; group 0xC with MULU, MULS, ABCD, EXG).
constexpr Handler DecodeGroup8C(uint16_t op) {
  const bool isC = (op >> 12) == 0xC;
  const int opmode = (op >> 6) & 7;
  if (opmode == 3 || opmode == 7) {
    if (!Allowed(op, kDataModes)) return OpUnimplemented;
    return isC ? OpMultiply : OpDivide;
  }
  if (opmode >= 4) {
    const int mode = Mode(op);
    // OR and AND into memory have no use for modes 0 and 1, so the decimal instructions and EXG
    // are coded there. They must be tested before kMemoryAlterable refuses those modes.
    if (opmode == 4 && mode < 2) return OpBcd;
    if (isC && opmode == 5 && mode < 2) return OpExg;
    if (isC && opmode == 6 && mode == 1) return OpExg;
    return Allowed(op, kMemoryAlterable) ? OpLogicRegister : OpUnimplemented;
  }
  return Allowed(op, kDataModes) ? OpLogicRegister : OpUnimplemented;
}

// ADD/SUB (group 0xD / 9), CMP and EOR (group 0xB).
constexpr Handler DecodeGroup9BD(uint16_t op) {
  const bool isB = (op >> 12) == 0xB;
  const int opmode = (op >> 6) & 7;
  // Opmodes 3 and 7 are the word and long forms with an address register as destination, which
  // accept any source.
  if (opmode == 3 || opmode == 7) {
    if (!Allowed(op, kAll)) return OpUnimplemented;
    return isB ? OpCompareAddress : OpAddSubAddress;
  }
  const int size = opmode & 3;
  if (opmode < 3) {
    if (!Allowed(op, size == 0 ? kDataModes : kAll)) return OpUnimplemented;
    return isB ? OpCompare : OpAddSub;
  }
  if (isB) {
    // CMPM takes the An slot of EOR, as ADDX and SUBX below take the two register slots of ADD and
    // SUB into memory.
    if (Mode(op) == 1) return OpCompareMemory;
    return Allowed(op, kDataAlterable) ? OpEor : OpUnimplemented;
  }
  if (Mode(op) < 2) return OpAddSubExtended;
  return Allowed(op, kMemoryAlterable) ? OpAddSub : OpUnimplemented;
}

constexpr Handler DecodeGroupE(uint16_t op) {
  // Size 3 marks the shifts of a memory operand. Bit 11 must be clear in those.
  if (Size6(op) == 3) {
    if (op & 0x0800) return OpUnimplemented;
    return Allowed(op, kMemoryAlterable) ? OpShiftMemory : OpUnimplemented;
  }
  return OpShiftRegister;
}

constexpr Handler Decode(uint16_t op) {
  switch (op >> 12) {
    case 0x0:
      return DecodeGroup0(op);
    case 0x1:
    case 0x2:
    case 0x3:
      return DecodeMove(op);
    case 0x4:
      return DecodeGroup4(op);
    case 0x5:
      return DecodeGroup5(op);
    case 0x6:
      return OpBranch;
    case 0x7:
      return (op & 0x0100) ? OpUnimplemented : OpMoveq;
    case 0x8:
    case 0xC:
      return DecodeGroup8C(op);
    case 0x9:
    case 0xB:
    case 0xD:
      return DecodeGroup9BD(op);
    case 0xE:
      return DecodeGroupE(op);
    default:
      return OpUnimplemented;  // line A and line F
  }
}

constexpr std::array<Handler, 65536> BuildTable() {
  std::array<Handler, 65536> table{};
  // The counter is wider than the opcode, since a 16-bit one would wrap to 0 and never reach
  // 65536.
  for (uint32_t op = 0; op < 65536; ++op) table[op] = Decode(uint16_t(op));
  return table;
}

constexpr std::array<Handler, 65536> kHandlers = BuildTable();

}  // namespace

// A 16-bit opcode cannot index outside the table, and each path through Decode returns a handler,
// so no check is needed before the call.
void M68K::Execute(uint16_t opcode) { kHandlers[opcode](*this, opcode); }

}  // namespace quorvalin::sound
