// The 68000 sound CPU beyond the single-instruction cases: reset, interrupts and their mask,
// STOP, exceptions and the unimplemented-opcode reports, odd addresses, privileged
// instructions in user mode, the cycle counts the cases do not confirm, and the state section.
#include "game/sound/m68k.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/machine/state.h"

namespace quorvalin::sound {
namespace {

// A flat 16 MiB big-endian memory: each address is cut to 24 bits, and a word is two byte
// accesses, so a word read at 0xFFFFFF takes its low byte from address 0. Nothing here forces
// words to even addresses; the tests of odd addresses therefore see what the CPU itself does.
class Memory : public M68KBus {
 public:
  uint8_t Read8(uint32_t a) override { return bytes[a & 0xFFFFFF]; }
  uint16_t Read16(uint32_t a) override { return uint16_t((Read8(a) << 8) | Read8(a + 1)); }
  void Write8(uint32_t a, uint8_t v) override { bytes[a & 0xFFFFFF] = v; }
  void Write16(uint32_t a, uint16_t v) override {
    Write8(a, uint8_t(v >> 8));
    Write8(a + 1, uint8_t(v));
  }
  void Put32(uint32_t a, uint32_t v) {
    Write16(a, uint16_t(v >> 16));
    Write16(a + 2, uint16_t(v));
  }
  uint32_t Get32(uint32_t a) { return (uint32_t(Read16(a)) << 16) | Read16(a + 2); }

  std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 24, 0);
};

constexpr uint32_t kStack = 0x8000;
constexpr uint32_t kCode = 0x1000;
// Handlers lie 16 bytes apart, so the PC after an exception tells which vector was taken: vector
// 31 gives 0x101F0. The last one, 255, is at 0x10FF0, and the whole range is clear of kCode and of
// the stack below 0x8000.
constexpr uint32_t Handler(uint32_t vector) { return 0x10000 + 0x10 * vector; }

class M68kTest : public ::testing::Test {
 protected:
  // The bus and the vectors must be in place before Reset, which loads A7 from address 0 and PC
  // from address 4. Those two longs are vectors 0 and 1, hence the loop starts at 2.
  M68kTest() {
    cpu.bus = &mem;
    mem.Put32(0, kStack);
    mem.Put32(4, kCode);
    for (uint32_t v = 2; v < 256; ++v) {
      mem.Put32(4 * v, Handler(v));
      mem.Write16(Handler(v), 0x4E71);  // every handler starts with a NOP
    }
    cpu.Reset(true);
  }

  // Writes memory only and leaves PC alone; the words run next because a reset leaves PC at kCode.
  // It can therefore be called before or after Reset.
  void Program(std::initializer_list<uint16_t> words, uint32_t at = kCode) {
    for (uint16_t w : words) {
      mem.Write16(at, w);
      at += 2;
    }
  }
  // The frame an exception pushed: SR word, then the return address.
  uint16_t StackedSr() { return mem.Read16(cpu.A[7]); }
  uint32_t StackedPc() { return mem.Get32(cpu.A[7] + 2); }

  Memory mem;
  M68K cpu;
};

// --- reset ---

TEST_F(M68kTest, ColdResetClearsRegistersAndLoadsVectors) {
  // Gives each register its own non-zero value (register 3 gets 0x44444444), so one that the reset
  // misses or mixes up shows.
  for (int i = 0; i < 8; ++i) cpu.D[i] = cpu.A[i] = 0x11111111u * (i + 1);
  cpu.otherStack = 0x1234;
  cpu.interruptLevel = 3;
  cpu.stopped = true;
  // Leaves supervisor mode with all five condition codes set, so the reset has to restore the mode
  // as well as the flags.
  cpu.SetSR(0x001F);
  cpu.Reset(true);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cpu.D[i], 0u) << i;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(cpu.A[i], 0u) << i;
  EXPECT_EQ(cpu.A[7], kStack);
  EXPECT_EQ(cpu.PC, kCode);
  EXPECT_EQ(cpu.otherStack, 0u);
  // Supervisor mode, interrupt mask 7, trace off and all condition codes clear.
  EXPECT_EQ(cpu.SR(), 0x2700);
  EXPECT_EQ(cpu.interruptLevel, 0);
  EXPECT_FALSE(cpu.stopped);
}

TEST_F(M68kTest, WarmResetKeepsRegistersButReloadsStackAndPc) {
  for (int i = 0; i < 8; ++i) cpu.D[i] = cpu.A[i] = 0x11111111u * (i + 1);
  cpu.interruptLevel = 3;
  cpu.stopped = true;
  // The swap moves 0x88888888 into otherStack, so the zero expected there after the reset is not
  // simply a value left untouched.
  cpu.SetSR(0x001F);  // user mode: A7 and otherStack swap
  mem.Put32(0, 0x7000);
  mem.Put32(4, 0x2000);
  cpu.Reset(false);
  EXPECT_EQ(cpu.D[3], 0x44444444u);
  EXPECT_EQ(cpu.A[6], 0x77777777u);
  EXPECT_EQ(cpu.A[7], 0x7000u);
  EXPECT_EQ(cpu.PC, 0x2000u);
  EXPECT_EQ(cpu.otherStack, 0u);
  EXPECT_EQ(cpu.SR(), 0x2700);
  // Unlike a cold reset, a warm one keeps the pending request level.
  EXPECT_EQ(cpu.interruptLevel, 3);
  EXPECT_FALSE(cpu.stopped);
}

// --- interrupts ---

TEST_F(M68kTest, InterruptTakenOnlyAboveTheMaskExceptLevel7) {
  struct Row {
    int mask, level;
    bool taken;
  };
  // A request is taken when its level is above the mask, or is 7 whatever the mask: mask 5 with
  // level 5 waits, mask 7 with level 7 does not. Level 0 means no request.
  const Row rows[] = {{4, 5, true},  {5, 5, false}, {6, 5, false}, {0, 1, true},
                      {0, 0, false}, {7, 6, false}, {7, 7, true},  {6, 7, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mask " << r.mask << " level " << r.level);
    // A row that took its interrupt leaves PC in a handler and A7 six bytes lower, so each row
    // starts from a fresh reset.
    cpu.Reset(true);
    Program({0x4E71});
    cpu.SetSR(uint16_t(0x2000 | (r.mask << 8) | 0x03));
    cpu.interruptLevel = uint8_t(r.level);
    const uint32_t cycles = cpu.Step();
    if (!r.taken) {
      EXPECT_EQ(cycles, 4u);  // the NOP ran
      EXPECT_EQ(cpu.PC, kCode + 2);
      continue;
    }
    EXPECT_EQ(cycles, 44u);
    // Level n uses vector 24 + n: level 5 goes through vector 29 to 0x101D0.
    EXPECT_EQ(cpu.PC, Handler(24 + r.level));
    // The mask rises to the level taken, while the stacked SR checked below still holds the old
    // mask, which RTE needs to restore it.
    EXPECT_EQ(cpu.mask, r.level);
    EXPECT_EQ(cpu.A[7], kStack - 6);
    EXPECT_EQ(StackedPc(), kCode);
    EXPECT_EQ(StackedSr(), 0x2000 | (r.mask << 8) | 0x03);
  }
}

TEST_F(M68kTest, Level7IsTakenBeforeEveryInstructionWhileRequested) {
  cpu.interruptLevel = 7;
  EXPECT_EQ(cpu.Step(), 44u);
  // A Step that takes an interrupt runs no instruction. The second entry therefore pushes another
  // 6-byte frame, 12 in all, whose return address is the handler's own start.
  EXPECT_EQ(cpu.Step(), 44u);  // the handler's first instruction never runs
  EXPECT_EQ(cpu.PC, Handler(31));
  EXPECT_EQ(cpu.A[7], kStack - 12);
  EXPECT_EQ(StackedPc(), Handler(31));
  cpu.interruptLevel = 0;
  EXPECT_EQ(cpu.Step(), 4u);
  EXPECT_EQ(cpu.PC, Handler(31) + 2);
}

TEST_F(M68kTest, InterruptFromUserModeSwitchesStacksAndRteReturns) {
  mem.Write16(Handler(26), 0x4E73);  // RTE
  Program({0x4E71, 0x4E71});
  // Order matters: this write reaches the supervisor stack only because S is still set. SetSR then
  // swaps it into otherStack, and the next write to A7 sets the user stack.
  cpu.A[7] = 0x6000;  // supervisor stack
  cpu.SetSR(0x0015);  // user mode: A7 becomes the (zero) user stack
  cpu.A[7] = 0x5000;
  cpu.interruptLevel = 2;
  EXPECT_EQ(cpu.Step(), 44u);
  EXPECT_TRUE(cpu.S);
  EXPECT_FALSE(cpu.T);
  EXPECT_EQ(cpu.A[7], 0x6000u - 6);
  EXPECT_EQ(cpu.otherStack, 0x5000u);
  EXPECT_EQ(StackedSr(), 0x0015);
  cpu.interruptLevel = 0;
  EXPECT_EQ(cpu.Step(), 20u);  // RTE
  // RTE reads its frame from the supervisor stack and brings that back to 0x6000 before the
  // restored SR swaps the stacks again, so both pointers end where they began.
  EXPECT_EQ(cpu.SR(), 0x0015);
  EXPECT_EQ(cpu.A[7], 0x5000u);
  EXPECT_EQ(cpu.otherStack, 0x6000u);
  EXPECT_EQ(cpu.PC, kCode);
}

// --- STOP ---

TEST_F(M68kTest, StopWaitsForAnInterruptAboveItsMask) {
  Program({0x4E72, 0x2300, 0x4E71});  // STOP #0x2300
  EXPECT_EQ(cpu.Step(), 4u);
  EXPECT_TRUE(cpu.stopped);
  EXPECT_EQ(cpu.SR(), 0x2300);
  // PC is already past both words of STOP, so the interrupt that ends the wait returns to the
  // instruction after it, not to STOP itself.
  EXPECT_EQ(cpu.PC, kCode + 4);
  cpu.interruptLevel = 3;  // not above the mask
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cpu.Step(), 4u);
  EXPECT_TRUE(cpu.stopped);
  EXPECT_EQ(cpu.PC, kCode + 4);
  cpu.interruptLevel = 4;
  EXPECT_EQ(cpu.Step(), 44u);
  EXPECT_FALSE(cpu.stopped);
  EXPECT_EQ(cpu.PC, Handler(28));
  EXPECT_EQ(StackedPc(), kCode + 4);
  EXPECT_EQ(cpu.mask, 4);
}

// STOP #0x2000 sets the mask to 0, so even the lowest request level ends the wait.
TEST_F(M68kTest, StopThenLevel1Request) {
  Program({0x4E72, 0x2000});
  EXPECT_EQ(cpu.Step(), 4u);
  EXPECT_EQ(cpu.Step(), 4u);
  EXPECT_EQ(cpu.Step(), 4u);
  cpu.interruptLevel = 1;
  EXPECT_EQ(cpu.Step(), 44u);
  EXPECT_FALSE(cpu.stopped);
  EXPECT_EQ(cpu.PC, Handler(25));
}

// Run spends a sample's cycles: instruction by instruction, and while stopped with nothing to
// take, the rest at once in the 4-cycle steps Step would count; a request above the mask is
// taken first.
TEST_F(M68kTest, RunSpendsTheBudgetLikeSteps) {
  struct Case {
    uint8_t level;
    uint64_t spent, expected;
    bool stoppedAfter;
  };
  // Run returns the cycle count it reached, which can pass the limit of 256 by part of a step.
  // From 3, 64 stopped steps of 4 give 259; from 255, one step gives 259; 300 is already past the
  // limit and comes back unchanged. With level 1, entry and NOP use 48, and the remaining 208 need
  // 21 branches of 10, ending at 258.
  const Case cases[] = {
      {0, 0, 256, true},
      {0, 3, 259, true},
      {0, 255, 259, true},
      {0, 300, 300, true},
      {1, 0, 44 + 4 + 21 * 10, false},  // entry, NOP, BRA.S *
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " from " << c.spent);
    Program({0x4E72, 0x2000, 0x4E71});  // STOP #0x2000; NOP
    // The cold reset also clears the request level left by the previous case, which could
    // otherwise be taken in place of STOP.
    cpu.Reset(true);
    cpu.Step();
    ASSERT_TRUE(cpu.stopped);
    cpu.interruptLevel = c.level;
    // BRA.S with displacement -2 branches to itself, since the displacement counts from the word
    // after the opcode.
    mem.Write16(Handler(25) + 2, 0x60FE);  // the level-1 handler: NOP, then spin
    EXPECT_EQ(cpu.Run(c.spent, 256), c.expected);
    EXPECT_EQ(cpu.stopped, c.stoppedAfter);
  }
}

// With the sound RAM set, reads below 0x80000 come from it without the bus; a long word that
// runs past its end goes through the bus.
TEST_F(M68kTest, SoundRamIsReadDirectly) {
  // The RAM and the bus hold different data at the same addresses, so the value read shows its
  // source: the word at 0x40000 is 0x0007 in this vector and 0x1111 on the bus.
  std::vector<uint8_t> ram(0x80000);
  for (size_t k = 0; k < ram.size(); k++) ram[k] = uint8_t(k * 7);
  mem.Write16(0x80000, 0xBEEF);
  mem.Write16(0x40000, 0x1111);
  cpu.ram = ram.data();
  EXPECT_EQ(cpu.Read(0x40000, 1), uint32_t((ram[0x40000] << 8) | ram[0x40001]));
  EXPECT_EQ(cpu.Read(0x1040001, 0), ram[0x40001]);  // 24-bit addresses
  // The long at 0x7FFFE covers 0x7FFFE to 0x80001, two bytes past the RAM. The expected upper half
  // is the bus's 0x1234, so the whole long comes from the bus and is not pieced together from
  // both.
  mem.Write16(0x7FFFE, 0x1234);
  EXPECT_EQ(cpu.Read(0x7FFFE, 2), 0x1234BEEFu);
  EXPECT_EQ(cpu.Read(0x80000, 1), 0xBEEFu);
  cpu.PC = 0x40000;
  EXPECT_EQ(cpu.Fetch(), uint16_t((ram[0x40000] << 8) | ram[0x40001]));
}

TEST_F(M68kTest, StopKeepsOnlyTheStatusBits) {
  Program({0x4E72, 0xFFFF});
  cpu.Step();
  // 0xA71F is every bit the 68000 has in SR: T (0x8000), S (0x2000), the three mask bits (0x0700)
  // and XNZVC (0x001F). The other bits of the operand are dropped.
  EXPECT_EQ(cpu.SR(), 0xA71F);
  EXPECT_TRUE(cpu.T);  // kept, never traced
  EXPECT_TRUE(cpu.stopped);
}

// --- exceptions ---

TEST_F(M68kTest, ExceptionsStackTheirReturnAddress) {
  struct Row {
    const char* what;
    std::vector<uint16_t> code;
    uint16_t ccr;
    uint32_t vector;
    uint32_t returnOffset;  // from the instruction
    uint32_t cycles;
  };
  // The return address is past the whole instruction, immediate word included, so DIVU #0 and CHK
  // # give 4. ILLEGAL gives 0: it stacks its own address. CHK traps because D1 is set to 11, above
  // the bound of 10.
  const Row rows[] = {
      {"TRAP #5", {0x4E45}, 0x00, 37, 2, 34},           {"TRAPV, V set", {0x4E76}, 0x02, 7, 2, 34},
      {"DIVU #0,D0", {0x80FC, 0x0000}, 0x00, 5, 4, 42}, {"DIVS (A0),D0", {0x81D0}, 0x00, 5, 2, 42},
      {"CHK #10,D1", {0x43BC, 0x000A}, 0x00, 6, 4, 42}, {"ILLEGAL", {0x4AFC}, 0x00, 4, 0, 34},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cpu.Reset(true);
    uint32_t at = kCode;
    for (uint16_t w : r.code) {
      mem.Write16(at, w);
      at += 2;
    }
    cpu.A[0] = 0x3000;  // holds a zero word
    cpu.D[1] = 11;
    cpu.SetSR(0x2500 | r.ccr);
    EXPECT_EQ(cpu.Step(), r.cycles);
    EXPECT_EQ(cpu.PC, Handler(r.vector));
    EXPECT_EQ(StackedPc(), kCode + r.returnOffset);
    // These exceptions leave the mask as it was, unlike an interrupt, which raises it.
    EXPECT_EQ(cpu.mask, 5);
  }
}

// The only test here that runs unimplemented opcodes: the budget of 8 reports is per process.
TEST_F(M68kTest, UnimplementedOpcodesTakeTheirVectorsAndReportEightTimes) {
  struct Row {
    uint16_t opcode;
    uint32_t vector;
  };
  // The top four bits choose the vector: 0xF goes to 11, 0xA to 10, and the other opcodes here to
  // the illegal-instruction vector 4.
  const Row rows[] = {{0xF000, 11}, {0xA000, 10}, {0x4E74, 4}, {0x42C0, 4}, {0x4E7A, 4},
                      {0x4C00, 4},  {0x0E10, 4},  {0x7100, 4}, {0xFFFF, 11}};
  std::string expected;
  testing::internal::CaptureStderr();
  for (const Row& r : rows) {
    cpu.Reset(true);
    Program({r.opcode});
    cpu.SetSR(0x2300);
    EXPECT_EQ(cpu.Step(), 34u) << std::hex << r.opcode;
    EXPECT_EQ(cpu.PC, Handler(r.vector)) << std::hex << r.opcode;
    EXPECT_EQ(StackedPc(), kCode) << std::hex << r.opcode;
    EXPECT_EQ(cpu.mask, 3) << std::hex << r.opcode;
    // The row's index decides whether a report is expected. The ninth row must still take its
    // vector, only without a message.
    if (&r - rows < 8) {
      char line[96];
      std::snprintf(line, sizeof line,
                    "sound CPU: instruction %04X at %06X is not one this interpreter runs\n",
                    unsigned(r.opcode), unsigned(kCode));
      expected += line;
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);  // the ninth is silent
}

// --- memory ---

TEST_F(M68kTest, OddWordAndLongAccessesUseTheEvenAddressBelow) {
  Program({0x3010, 0x2281, 0x4ED2});  // MOVE.W (A0),D0; MOVE.L D1,(A1); JMP (A2)
  mem.Write16(0x3000, 0xBEEF);
  cpu.A[0] = 0x3001;
  cpu.A[1] = 0x4003;
  cpu.A[2] = 0x2001;
  cpu.D[1] = 0x12345678;
  cpu.Step();
  EXPECT_EQ(cpu.D[0] & 0xFFFF, 0xBEEFu);
  cpu.Step();
  EXPECT_EQ(mem.Get32(0x4002), 0x12345678u);
  cpu.Step();
  // The jump keeps the odd address in PC; the low bit is ignored at the access, not cleared in the
  // register. The next fetch thus reads 0x2000, yet PC goes from 0x2001 to 0x2003.
  EXPECT_EQ(cpu.PC, 0x2001u);
  mem.Write16(0x2000, 0x7005);  // MOVEQ #5,D0, fetched from the even address
  cpu.Step();
  EXPECT_EQ(cpu.D[0], 5u);
  EXPECT_EQ(cpu.PC, 0x2003u);
}

TEST_F(M68kTest, AddressesWrapAt24Bits) {
  Program({0x1010});  // MOVE.B (A0),D0
  mem.Write8(0x3005, 0x5A);
  cpu.A[0] = 0xFF003005;
  cpu.Step();
  // The whole register can be compared although MOVE.B changes only the low byte, because the
  // reset cleared D0.
  EXPECT_EQ(cpu.D[0], 0x5Au);
}

// Byte pushes and pops move A7 by 2, which keeps the stack even, and the byte goes to the lower
// address of the pair. Other address registers move by 1, as the last step shows with A0.
TEST_F(M68kTest, BytesThroughA7MoveItByTwo) {
  Program({0x1F00, 0x121F, 0x1100});  // MOVE.B D0,-(A7); MOVE.B (A7)+,D1; MOVE.B D0,-(A0)
  cpu.D[0] = 0xA5;
  cpu.A[0] = 0x3000;
  cpu.Step();
  EXPECT_EQ(cpu.A[7], kStack - 2);
  EXPECT_EQ(mem.Read8(kStack - 2), 0xA5);
  cpu.Step();
  EXPECT_EQ(cpu.A[7], kStack);
  EXPECT_EQ(cpu.D[1] & 0xFF, 0xA5u);
  cpu.Step();
  EXPECT_EQ(cpu.A[0], 0x2FFFu);
}

// --- no privilege checks ---

TEST_F(M68kTest, PrivilegedInstructionsRunInUserMode) {
  // MOVE #0x0700,SR; MOVE A0,USP; MOVE #0x2000,SR
  Program({0x46FC, 0x0700, 0x4E60, 0x46FC, 0x2000});
  cpu.Step();  // to user mode: A7 is now the user stack (0 after reset)
  EXPECT_FALSE(cpu.S);
  EXPECT_EQ(cpu.A[7], 0u);
  EXPECT_EQ(cpu.otherStack, kStack);
  cpu.A[0] = 0x5000;
  EXPECT_EQ(cpu.Step(), 4u);  // in user mode USP is A7 itself
  EXPECT_EQ(cpu.A[7], 0x5000u);
  EXPECT_EQ(cpu.Step(), 16u);
  EXPECT_TRUE(cpu.S);
  EXPECT_EQ(cpu.A[7], kStack);
  // Setting S swaps the stacks back, so the 0x5000 written through A7 in user mode is now found in
  // otherStack.
  EXPECT_EQ(cpu.otherStack, 0x5000u);
}

// --- cycles the single-instruction cases do not confirm ---

TEST_F(M68kTest, CycleCounts) {
  struct Row {
    const char* what;
    std::vector<uint16_t> code;
    uint32_t cycles;
  };
  // MOVEM counts are written as a base plus 4 per word or 8 per long moved: mask 0x0007 names
  // three registers, so 12 + 3 * 8 = 36. For -(A7) the mask runs in reverse, which is why 0xC000
  // means D0 and D1.
  const Row rows[] = {
      {"MOVEM.W (A0),D0-D1", {0x4C90, 0x0003}, 16 + 2 * 4},
      {"MOVEM.L (A0)+,D0-D2", {0x4CD8, 0x0007}, 12 + 3 * 8},
      {"MOVEM.L 8(A0),D0", {0x4CE8, 0x0001, 0x0008}, 20 + 8},
      {"MOVEM.L D0-D1,-(A7)", {0x48E7, 0xC000}, 8 + 2 * 8},
      {"BTST D1,D0", {0x0300}, 6},
      {"BCHG D1,D0", {0x0340}, 8},
      {"BCLR D1,D0", {0x0380}, 10},
      {"BSET D1,D0", {0x03C0}, 8},
      {"BCLR #3,D0", {0x0880, 0x0003}, 14},
      {"BTST D1,#imm", {0x033C, 0x0001}, 10},
      {"RESET", {0x4E70}, 132},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cpu.Reset(true);
    uint32_t at = kCode;
    for (uint16_t w : r.code) {
      mem.Write16(at, w);
      at += 2;
    }
    // A0 serves as the memory operand's address and D1 as the bit number; rows that need neither
    // ignore them.
    cpu.A[0] = 0x3000;
    cpu.D[1] = 3;
    EXPECT_EQ(cpu.Step(), r.cycles);
  }
}

// --- shifts, multiply and divide at their edges ---

TEST_F(M68kTest, RegisterShiftsAtLargeAndZeroCounts) {
  struct Row {
    const char* what;
    uint16_t opcode;  // shifts D0 by D1
    uint32_t value, count;
    bool x;
    uint32_t result;
    uint16_t ccr;  // XNZVC
    uint32_t cycles;
  };
  // Counts are taken modulo 64, and cycles are 6 + 2n for bytes and words, 8 + 2n for longs: a
  // shift by 32 takes 72. LSL.L of 1 by 32 pushes the 1 out last, so X, Z and C are set (0x15); by
  // 33 a zero goes out last, leaving Z alone. ROXR.B turns nine bits, the byte plus X, so a count
  // of 9 restores both.
  const Row rows[] = {
      {"LSL.L by 32", 0xE3A8, 0x00000001, 32, false, 0, 0x15, 72},
      {"LSL.L by 33", 0xE3A8, 0xFFFFFFFF, 33, false, 0, 0x04, 74},
      {"LSR.L by 63", 0xE2A8, 0xFFFFFFFF, 63, false, 0, 0x04, 134},
      {"ASR.L by 63", 0xE2A0, 0x80000000, 63, false, 0xFFFFFFFF, 0x19, 134},
      {"ASL.B by 8", 0xE320, 0x00000081, 8, false, 0, 0x17, 22},
      {"ROL.L by 64 is by 0", 0xE3B8, 0x80000001, 64, true, 0x80000001, 0x18, 8},
      {"ROXL.W by 0 copies X to C", 0xE370, 0x00001234, 0, true, 0x1234, 0x11, 6},
      {"ROXR.B by 9 comes round", 0xE230, 0x00000055, 9, false, 0x55, 0x00, 24},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cpu.Reset(true);
    Program({r.opcode});
    cpu.D[0] = r.value;
    cpu.D[1] = r.count;
    // Must follow Reset, which clears X; the rotates through X depend on it.
    cpu.X = r.x;
    EXPECT_EQ(cpu.Step(), r.cycles);
    EXPECT_EQ(cpu.D[0], r.result);
    EXPECT_EQ(cpu.SR() & 0x1F, r.ccr);
  }
}

TEST_F(M68kTest, DivisionOverflowLeavesTheRegister) {
  struct Row {
    const char* what;
    uint16_t opcode;  // D0 / D1
    uint32_t dividend, divisor, result;
    bool overflow;
  };
  // A result holds the remainder in the high word and the quotient in the low one: 0xFFFF / 0x10
  // is 0xFFF remainder 0xF, so 0x000F0FFF. Signed division rounds toward zero, so -7 / 2 is -3
  // remainder -1, or 0xFFFFFFFD. A quotient that does not fit 16 bits, such as 0x10000 / 1, sets V
  // and leaves the dividend in place.
  const Row rows[] = {
      {"DIVS 0x80000000 by -1", 0x81C1, 0x80000000, 0xFFFF, 0x80000000, true},
      {"DIVS -32768 * 1 fits", 0x81C1, 0xFFFF8000, 0x0001, 0x00008000, false},
      {"DIVU 0x10000 by 1", 0x80C1, 0x00010000, 0x0001, 0x00010000, true},
      {"DIVU remainder high", 0x80C1, 0x0000FFFF, 0x0010, 0x000F0FFF, false},
      {"DIVS -7 by 2", 0x81C1, 0xFFFFFFF9, 0x0002, 0xFFFFFFFD, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cpu.Reset(true);
    Program({r.opcode});
    cpu.D[0] = r.dividend;
    cpu.D[1] = r.divisor;
    cpu.Step();
    EXPECT_EQ(cpu.D[0], r.result);
    EXPECT_EQ(cpu.V, r.overflow);
    EXPECT_FALSE(cpu.C);
    // Overflow raises no exception; execution goes on with the next instruction.
    EXPECT_EQ(cpu.PC, kCode + 2);
  }
}

// --- the state section ---

void Scramble(M68K& c, uint32_t seed) {
  for (int i = 0; i < 8; ++i) {
    c.D[i] = seed * 0x01010101u + i;
    c.A[i] = seed * 0x10203040u + 2 * i;
  }
  c.otherStack = seed + 0x777;
  c.PC = kCode;
  c.SetSR(uint16_t(seed & 1 ? 0xA51B : 0x2004));
  c.stopped = seed & 1;
  c.interruptLevel = uint8_t(seed % 7);
}

// SR is compared through SR(), which covers the mode, mask and flags together. The bus and ram
// pointers are left out, since two equal CPUs may use different memories.
void ExpectSame(const M68K& a, const M68K& b) {
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(a.D[i], b.D[i]) << "D" << i;
    EXPECT_EQ(a.A[i], b.A[i]) << "A" << i;
  }
  EXPECT_EQ(a.otherStack, b.otherStack);
  EXPECT_EQ(a.PC, b.PC);
  EXPECT_EQ(a.SR(), b.SR());
  EXPECT_EQ(a.stopped, b.stopped);
  EXPECT_EQ(a.interruptLevel, b.interruptLevel);
}

TEST_F(M68kTest, SerializeRoundTripsEveryField) {
  Scramble(cpu, 5);
  std::vector<unsigned char> data;
  // The third value selects the direction: true appends the state to data, false reads it back
  // from the given position.
  Archive save{&data, 0, true, true};
  cpu.Serialize(save);
  ASSERT_TRUE(save.ok);
  ASSERT_EQ(data.size(), 4u + 82u);
  EXPECT_EQ(std::memcmp(data.data(), "K86M", 4), 0);  // the tag's letters in reverse

  M68K loaded;
  Memory other;
  loaded.bus = &other;
  // Seed 2 differs from the saved seed 5 in every field compared, so a field that loading misses
  // cannot match by chance.
  Scramble(loaded, 2);
  Archive load{&data, 0, false, true};
  loaded.Serialize(load);
  EXPECT_TRUE(load.ok);
  EXPECT_EQ(load.position, data.size());
  ExpectSame(loaded, cpu);
  EXPECT_EQ(loaded.bus, &other);  // the bus is not part of the state
}

TEST_F(M68kTest, SerializeRunsOnIdentically) {
  Program({0x7003, 0xD081, 0x51C8, 0xFFFC, 0x4E72, 0x2000});  // MOVEQ; loop ADD/DBF; STOP
  cpu.D[1] = 7;
  // Saves in the middle of the loop, after MOVEQ and the first ADD, when D0 is 10 and PC points at
  // DBF.
  cpu.Step();
  cpu.Step();
  std::vector<unsigned char> data;
  Archive save{&data, 0, true, true};
  cpu.Serialize(save);
  M68K copy;
  // Both CPUs can share one memory because the loop they step through writes only registers.
  copy.bus = &mem;
  Archive load{&data, 0, false, true};
  copy.Serialize(load);
  ASSERT_TRUE(load.ok);
  // Comparing the cycles of each Step shows the first point where the two part; the registers are
  // compared once at the end.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(copy.Step(), cpu.Step()) << i;
  ExpectSame(copy, cpu);
}

TEST_F(M68kTest, SerializeRejectsAWrongTagAndShortData) {
  std::vector<unsigned char> data;
  Archive save{&data, 0, true, true};
  cpu.Serialize(save);

  std::vector<unsigned char> wrongTag = data;
  wrongTag[0] = 'X';
  M68K a;
  Archive loadWrong{&wrongTag, 0, false, true};
  a.Serialize(loadWrong);
  EXPECT_FALSE(loadWrong.ok);

  // The tag and most items are intact here, so loading starts normally and runs out only at the
  // last two bytes.
  std::vector<unsigned char> shortData(data.begin(), data.end() - 2);
  M68K b;
  // Set before loading, so that the check below can tell a kept value from a loaded one.
  b.interruptLevel = 6;
  b.stopped = true;
  Archive loadShort{&shortData, 0, false, true};
  b.Serialize(loadShort);
  EXPECT_FALSE(loadShort.ok);
  EXPECT_EQ(b.interruptLevel, 6);  // the items past the end keep their values
  EXPECT_EQ(b.A[7], kStack);       // the ones before it were loaded
}

}  // namespace
}  // namespace quorvalin::sound
