// The 68000 core: reset, stepping, status register, memory, operands, flags and exceptions.
// The instruction handlers and their decode table are in m68k_ops.cpp.

#include "game/sound/m68k.h"

#include <cstdio>

#include "game/machine/state.h"
#include "game/sound/m68k_internal.h"

namespace quorvalin::sound {

using namespace m68k;

namespace {
// Shared by the whole process, not held per CPU. Illegal counts it down, and at 0 the exception is
// still taken but nothing is printed.
int reports = 8;  // unimplemented-opcode reports left for this process
}

// A warm reset keeps D0-D7, A0-A6 and the interrupt level. S is assigned directly instead of
// through SetSR, because A7 has just been loaded with the supervisor stack pointer and a swap
// would replace it with otherStack.
void M68K::Reset(bool reloadVectors) {
  if (reloadVectors) {
    interruptLevel = 0;
    for (int i = 0; i < 8; ++i) D[i] = A[i] = 0;
  }
  A[7] = Read(0, 2);
  otherStack = 0;
  PC = Read(4, 2);
  stopped = false;
  S = true;
  T = false;
  mask = 7;
  C = V = Z = N = X = false;
  cycles = 0;
}

// Interrupts are looked at only here, between instructions, so the PC pushed is that of the next
// instruction to run.
uint32_t M68K::Step() {
  const uint8_t level = interruptLevel & 7;
  // Level 7 gets through whatever the mask; other levels must exceed it. With mask 3, level 3
  // waits and level 4 is taken.
  if (level == 7 || level > mask) {
    stopped = false;
    cycles = 44;
    // Level 4 uses vector 28, whose handler address is read at 0x70. Exception adds no cycles
    // itself, so the 44 set above is the whole cost.
    Exception(24 + level, PC, level);
    return cycles;
  }
  // Tested after the interrupt check; the other way round, a stopped CPU could not be woken.
  if (stopped) return 4;
  cycles = 0;
  Execute(Fetch());
  return cycles;
}

uint64_t M68K::Run(uint64_t spent, uint64_t budget) {
  while (spent < budget) {
    const uint8_t level = interruptLevel & 7;
    if (stopped && level != 7 && level <= mask) {
      // Rounds the remainder up to whole 4-cycle steps: with 10 spent of 21, the 11 left become 12
      // and the total is 22, just as three calls of Step would give.
      spent += (budget - spent + 3) / 4 * 4;
      break;
    }
    const uint32_t c = Step();
    // Counting at least one cycle makes the loop end even if an instruction adds none.
    spent += c > 0 ? c : 1;
  }
  return spent;
}

// The order of these calls is the layout of the saved state. The bus and RAM pointers and the
// cycle count are not part of it.
void M68K::Serialize(Archive& archive) {
  archive.TagStep(Tag("M68K"));
  for (uint32_t& r : D) archive.Scalar(r);
  for (uint32_t& r : A) archive.Scalar(r);
  archive.Scalar(otherStack);
  archive.Scalar(PC);
  // Flags travel as bytes so that a damaged state never loads an invalid bool.
  for (bool* flag : {&C, &V, &Z, &N, &X, &S, &T}) {
    uint8_t b = *flag ? 1 : 0;
    archive.Scalar(b);
    *flag = b != 0;
  }
  archive.Scalar(mask);
  uint8_t b = stopped ? 1 : 0;
  archive.Scalar(b);
  stopped = b != 0;
  archive.Scalar(interruptLevel);
}

uint16_t M68K::SR() const {
  return uint16_t((C ? 0x01 : 0) | (V ? 0x02 : 0) | (Z ? 0x04 : 0) | (N ? 0x08 : 0) |
                  (X ? 0x10 : 0) | ((mask & 7) << 8) | (S ? 0x2000 : 0) | (T ? 0x8000 : 0));
}

// Bits without a field here are dropped: writing 0xFFFF reads back from SR() as 0xA71F.
void M68K::SetSR(uint16_t value) {
  C = value & 0x01;
  V = value & 0x02;
  Z = value & 0x04;
  N = value & 0x08;
  X = value & 0x10;
  mask = (value >> 8) & 7;
  T = value & 0x8000;
  const bool s = value & 0x2000;
  // Swapping only on a change keeps A7 the active stack; rewriting SR with the same S must leave
  // both pointers alone.
  if (s != S) {
    const uint32_t sp = A[7];
    A[7] = otherStack;
    otherStack = sp;
    S = s;
  }
}

namespace {

constexpr uint32_t kRamSize = 0x80000;

// Memory is big-endian, so the word is built from bytes and the host's byte order does not matter.
// `at` must be even and below kRamSize, since the byte after it is read too.
uint16_t RamWord(const uint8_t* ram, uint32_t at) { return uint16_t((ram[at] << 8) | ram[at + 1]); }

}  // namespace

uint32_t M68K::Read(uint32_t address, int size) {
  if (ram != nullptr) {
    // Words and longs at odd addresses are rounded down to even; no address error is raised.
    const uint32_t at = address & 0xFFFFFE;
    if (size == 0 && (address & 0xFFFFFF) < kRamSize) return ram[address & 0xFFFFFF];
    if (size == 1 && at < kRamSize) return RamWord(ram, at);
    // A long needs four bytes inside the RAM: 0x7FFFC is the last address served here, and 0x7FFFE
    // goes to the bus as two words.
    if (size == 2 && at < kRamSize - 2)
      return (uint32_t(RamWord(ram, at)) << 16) | RamWord(ram, at + 2);
  }
  if (size == 0) return bus->Read8(address & 0xFFFFFF);
  const uint32_t hi = bus->Read16(address & 0xFFFFFE);
  if (size == 1) return hi;
  return (hi << 16) | bus->Read16((address + 2) & 0xFFFFFE);
}

// Writes go through the bus even when `ram` is set; that pointer only shortens reads. A long goes
// out high word first.
void M68K::Write(uint32_t address, int size, uint32_t value) {
  if (size == 0) {
    bus->Write8(address & 0xFFFFFF, uint8_t(value));
  } else if (size == 1) {
    bus->Write16(address & 0xFFFFFE, uint16_t(value));
  } else {
    bus->Write16(address & 0xFFFFFE, uint16_t(value >> 16));
    bus->Write16((address + 2) & 0xFFFFFE, uint16_t(value));
  }
}

uint16_t M68K::Fetch() {
  const uint32_t at = PC & 0xFFFFFE;
  const uint16_t w = (ram != nullptr && at < kRamSize) ? RamWord(ram, at) : bus->Read16(at);
  PC += 2;
  return w;
}

uint32_t M68K::Fetch32() {
  // A separate statement fixes the order; with both fetches in one expression the compiler could
  // run the low word first.
  const uint32_t hi = Fetch();
  return (hi << 16) | Fetch();
}

void M68K::Push16(uint16_t value) {
  A[7] -= 2;
  Write(A[7], 1, value);
}

void M68K::Push32(uint32_t value) {
  A[7] -= 4;
  Write(A[7], 2, value);
}

uint16_t M68K::Pop16() {
  const uint16_t v = uint16_t(Read(A[7], 1));
  A[7] += 2;
  return v;
}

uint32_t M68K::Pop32() {
  const uint32_t v = Read(A[7], 2);
  A[7] += 4;
  return v;
}

// Call this once per operand: each call consumes extension words and moves An again.
// Read-modify-write handlers keep the returned Operand for both Load and Store.
M68K::Operand M68K::Locate(int mode, int reg, int size) {
  // A byte through A7 moves it by 2, keeping the stack word-aligned.
  const uint32_t step = (size == 0 && reg == 7) ? 2 : kBytes[size];
  // Bit 15 of the extension word picks A or D, bits 12-14 the register, bit 11 a long index, and
  // the low byte is a signed displacement. 0x1804 means all of D1 plus 4.
  const auto indexed = [this](uint32_t base) {
    const uint16_t ext = Fetch();
    const int r = (ext >> 12) & 7;
    uint32_t index = (ext & 0x8000) ? A[r] : D[r];
    if (!(ext & 0x0800)) index = SignExtend16(index);
    return base + SignExtend8(ext) + index;
  };
  switch (mode) {
    case 0:
      return {Operand::kData, uint32_t(reg)};
    case 1:
      return {Operand::kAddress, uint32_t(reg)};
    case 2:
      return {Operand::kMemory, A[reg]};
    case 3: {
      const uint32_t address = A[reg];
      A[reg] += step;
      return {Operand::kMemory, address};
    }
    case 4:
      A[reg] -= step;
      return {Operand::kMemory, A[reg]};
    case 5: {
      const uint32_t base = A[reg];
      return {Operand::kMemory, base + SignExtend16(Fetch())};
    }
    case 6:
      return {Operand::kMemory, indexed(A[reg])};
    default:
      break;
  }
  switch (reg) {
    case 0:
      return {Operand::kMemory, SignExtend16(Fetch())};
    case 1:
      return {Operand::kMemory, Fetch32()};
    case 2: {
      // PC-relative addresses count from the extension word itself, so PC is copied before Fetch
      // moves it.
      const uint32_t base = PC;
      return {Operand::kMemory, base + SignExtend16(Fetch())};
    }
    case 3:
      return {Operand::kMemory, indexed(PC)};
    default:
      // A byte immediate still takes a whole word from the instruction stream; its low byte is
      // kept.
      return {Operand::kImmediate, size == 2 ? Fetch32() : Fetch() & kMask[size]};
  }
}

uint32_t M68K::Load(const Operand& operand, int size) {
  switch (operand.kind) {
    case Operand::kData:
      return D[operand.value] & kMask[size];
    case Operand::kAddress:
      return A[operand.value] & kMask[size];
    case Operand::kMemory:
      return Read(operand.value, size);
    default:
      return operand.value;
  }
}

void M68K::Store(const Operand& operand, int size, uint32_t value) {
  switch (operand.kind) {
    case Operand::kData: {
      uint32_t& r = D[operand.value];
      // Bits above the size survive: storing byte 0xAB into 0x12345678 gives 0x123456AB.
      r = (r & ~kMask[size]) | (value & kMask[size]);
      break;
    }
    case Operand::kAddress:
      // Address registers are written whole whatever the size, so a word value must be
      // sign-extended by the caller.
      A[operand.value] = value;
      break;
    case Operand::kMemory:
      Write(operand.value, size, value);
      break;
    default:
      break;
  }
}

bool M68K::Condition(int cc) const {
  switch (cc & 15) {
    case 0:
      return true;
    case 1:
      return false;
    case 2:
      return !C && !Z;
    case 3:
      return C || Z;
    case 4:
      return !C;
    case 5:
      return C;
    case 6:
      return !Z;
    case 7:
      return Z;
    case 8:
      return !V;
    case 9:
      return V;
    case 10:
      return !N;
    case 11:
      return N;
    case 12:
      // Signed order needs V as well as N. Comparing bytes 0x80 and 0x01 leaves 0x7F with N clear
      // and V set, so "less than" holds, as -128 < 1 should.
      return N == V;
    case 13:
      return N != V;
    case 14:
      return !Z && N == V;
    default:
      return Z || N != V;
  }
}

uint32_t M68K::Add(uint32_t a, uint32_t b, int size, bool withX, bool keepZ) {
  const uint32_t m = kMask[size];
  // The 64-bit sum keeps the carry out of a long in bit 32, where the shift below finds it. For
  // bytes it is bit 8: 0xFF + 1 = 0x100 sets C and Z.
  const uint64_t sum = uint64_t(a & m) + (b & m) + (withX && X ? 1 : 0);
  const uint32_t r = uint32_t(sum) & m;
  C = X = (sum >> (8 * kBytes[size])) & 1;
  N = r & kSign[size];
  // Overflow means both operands had the same sign and the result has the other, as in 0x7F + 1 =
  // 0x80.
  V = (~(a ^ b) & (a ^ r)) & kSign[size];
  // With keepZ, Z can only be cleared, so after a multi-word chain it tells whether every part was
  // zero, provided it was set beforehand.
  Z = keepZ ? (Z && r == 0) : r == 0;
  return r;
}

uint32_t M68K::Sub(uint32_t a, uint32_t b, int size, bool withX, bool keepZ, bool setX) {
  const uint32_t m = kMask[size];
  // A borrow wraps the 64-bit difference and sets all the bits above the operand, so the bit just
  // past the size is the borrow.
  const uint64_t diff = uint64_t(a & m) - (b & m) - (withX && X ? 1 : 0);
  const uint32_t r = uint32_t(diff) & m;
  C = (diff >> (8 * kBytes[size])) & 1;
  // Compares pass setX false, so X survives them for a running extended operation.
  if (setX) X = C;
  N = r & kSign[size];
  V = ((a ^ b) & (a ^ r)) & kSign[size];
  Z = keepZ ? (Z && r == 0) : r == 0;
  return r;
}

void M68K::Logic(uint32_t r, int size) {
  N = r & kSign[size];
  Z = (r & kMask[size]) == 0;
  V = C = false;
}

uint32_t M68K::Shift(int kind, bool left, uint32_t value, uint32_t count, int size) {
  const uint32_t m = kMask[size];
  const uint32_t sign = kSign[size];
  uint32_t r = value & m;
  bool carry = false;
  bool overflow = false;
  // Going bit by bit lets V catch a sign change that is later undone or shifted out: byte 0x40
  // shifted left arithmetically by 2 passes through 0x80 and ends at 0 with V and C set.
  for (uint32_t i = 0; i < count; ++i) {
    if (left) {
      carry = r & sign;
      // X still holds the bit from the previous round here, as it is updated only at the end of
      // the loop body.
      const uint32_t in = kind == 2 ? (X ? 1 : 0) : kind == 3 ? (carry ? 1 : 0) : 0;
      const uint32_t next = ((r << 1) | in) & m;
      if (kind == 0 && ((next ^ r) & sign)) overflow = true;
      r = next;
    } else {
      carry = r & 1;
      uint32_t top = 0;
      if (kind == 0) top = r & sign;
      if (kind == 2) top = X ? sign : 0;
      if (kind == 3) top = carry ? sign : 0;
      r = (r >> 1) | top;
    }
    if (kind != 3) X = carry;
  }
  // A zero count leaves X alone and clears C, except that a rotate through X copies X into C.
  if (count == 0) carry = kind == 2 && X;
  C = carry;
  V = overflow;
  N = r & sign;
  Z = r == 0;
  return r;
}

void M68K::Exception(uint32_t vector, uint32_t returnAddress, int level) {
  // SR is captured before S, T and the mask change, so the pushed word describes the interrupted
  // code.
  const uint16_t sr = SR();
  if (!S) {
    S = true;
    const uint32_t sp = A[7];
    A[7] = otherStack;
    otherStack = sp;
  }
  T = false;
  if (level >= 0) mask = uint8_t(level & 7);
  // The stack must already be the supervisor one. PC goes first, leaving SR at A7 and the return
  // address at A7 + 2.
  Push32(returnAddress);
  Push16(sr);
  PC = Read(vector * 4, 2);
}

void M68K::Illegal(uint16_t opcode, uint32_t address) {
  if (reports > 0) {
    --reports;
    std::fprintf(stderr, "sound CPU: instruction %04X at %06X is not one this interpreter runs\n",
                 unsigned(opcode), unsigned(address & 0xFFFFFF));
  }
  // Opcodes starting with 0xA or 0xF have vectors of their own, 10 and 11; the rest use 4.
  const unsigned line = opcode >> 12;
  Exception(line == 0xA ? 10 : line == 0xF ? 11 : 4, address, -1);
  cycles += 34;
}

}  // namespace quorvalin::sound
