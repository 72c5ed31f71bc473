#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/machine/sh2.h"
#include "tests/machine/test_bus.h"

namespace quorvalin::machine {
namespace {

using test::TestBus;

constexpr uint32_t kCode = 0x06001000;  // programs run from high work RAM

struct Rig {
  TestBus bus;
  SH2 cpu{bus, true};

  explicit Rig(const std::vector<uint16_t>& program) {
    cpu.Reset(true);
    bus.Program(kCode & 0xFFFFF, program);
    cpu.PC = kCode;
    cpu.R[15] = 0x06080000;
  }
  // Interprets n instructions (or interrupt entries).
  uint64_t Step(int n = 1) {
    uint64_t c = 0;
    for (int i = 0; i < n; ++i) c += cpu.RazoriInterpretNext();
    return c;
  }
};

TEST(Sh2Interpreter, MacWSaturatesWithS) {
  // MAC.W @R1+,@R2+ with S set: MACL 0x7FFFFFF0 + 0x20 saturates and sets MACH bit 0.
  Rig r({0x412F});
  r.cpu.SR |= kSrS;
  r.cpu.MACL = 0x7FFFFFF0;
  r.cpu.MACH = 0;
  r.cpu.R[1] = 0x06002000;
  r.cpu.R[2] = 0x06002002;
  r.bus.PutHigh(0x2000, 2, 4);
  r.bus.PutHigh(0x2002, 2, 8);
  EXPECT_EQ(r.Step(), 3u);
  EXPECT_EQ(r.cpu.MACL, 0x7FFFFFFFu);
  EXPECT_EQ(r.cpu.MACH, 1u);
  EXPECT_EQ(r.cpu.R[1], 0x06002002u);
  EXPECT_EQ(r.cpu.R[2], 0x06002004u);
}

TEST(Sh2Interpreter, MacLSaturation) {
  struct Case {
    bool s;
    uint64_t mac;
    uint32_t a, b;
    uint64_t expected;
  };
  const Case cases[] = {
      {true, 0x00007FFFFFFFFFF0, 4, 8, 0x00007FFFFFFFFFFF},
      {false, 0x00007FFFFFFFFFF0, 4, 8, 0x0000800000000010},
      // A negative sum inside the 48-bit range is stored whole.
      {true, 0, 0xFFFFFFFF, 5, 0xFFFFFFFFFFFFFFFB},
      {true, 0xFFFF800000000010, 0xFFFFFFF0, 2, 0xFFFF800000000000},
      // The sum decides, not the product: MAC above the range with a negative product.
      {true, 0x0000900000000000, 0xFFFFFFFF, 1, 0x00007FFFFFFFFFFF},
      {false, 0xFFFFFFFFFFFFFFFF, 1, 1, 0},
  };
  for (const Case& c : cases) {
    Rig r({0x021F});  // MAC.L @R1+,@R2+
    if (c.s) r.cpu.SR |= kSrS;
    r.cpu.MACL = static_cast<uint32_t>(c.mac);
    r.cpu.MACH = static_cast<uint32_t>(c.mac >> 32);
    r.cpu.R[1] = 0x06002000;
    r.cpu.R[2] = 0x06002004;
    r.bus.PutHigh(0x2000, 4, c.a);
    r.bus.PutHigh(0x2004, 4, c.b);
    r.Step();
    const uint64_t mac = (uint64_t{r.cpu.MACH} << 32) | r.cpu.MACL;
    EXPECT_EQ(mac, c.expected) << std::hex << c.mac << " " << c.a << " " << c.b;
    EXPECT_EQ(r.cpu.R[1], 0x06002004u);
    EXPECT_EQ(r.cpu.R[2], 0x06002008u);
  }
}

TEST(Sh2Interpreter, PostIncrementLoadIntoItsOwnRegister) {
  Rig r({0x6336, 0x6224});  // MOV.L @R3+,R3 ; MOV.B @R2+,R2
  r.cpu.R[3] = 0x06002000;
  r.cpu.R[2] = 0x06002004;
  r.bus.PutHigh(0x2000, 4, 0x12345678);
  r.bus.PutHigh(0x2004, 1, 0x80);
  r.Step(2);
  EXPECT_EQ(r.cpu.R[3], 0x12345678u);
  EXPECT_EQ(r.cpu.R[2], 0xFFFFFF80u);
}

TEST(Sh2Interpreter, PreDecrementStoreOfItsOwnRegister) {
  Rig r({0x2336});  // MOV.L R3,@-R3
  r.cpu.R[3] = 0x06002008;
  r.Step();
  EXPECT_EQ(r.cpu.R[3], 0x06002004u);
  EXPECT_EQ(r.bus.GetHigh(0x2004, 4), 0x06002008u);
}

TEST(Sh2Interpreter, PcRelativeLoadInDelaySlotUsesTheTarget) {
  // BRA to kCode + 0x42 with MOV.L @(1,PC),R0 in its slot: the base is (target + 2) & ~3.
  Rig r({0xA01F, 0xD001});
  const uint32_t target = kCode + 4 + 0x1F * 2;  // 0x06001042
  const uint32_t literal = ((target + 2) & ~3u) + 4;
  r.bus.PutHigh(literal & 0xFFFFF, 4, 0xCAFEF00D);
  r.Step(2);
  EXPECT_EQ(r.cpu.R[0], 0xCAFEF00Du);
  EXPECT_EQ(r.cpu.PC, target);
}

TEST(Sh2Interpreter, DelayedBranchesAndTheirSlots) {
  struct Case {
    const char* name;
    std::vector<uint16_t> program;
    uint32_t t;
    uint32_t pc;  // after two steps
    uint32_t r1;
  };
  const Case cases[] = {
      {"bra runs its slot", {0xA002, 0x7101}, 0, kCode + 8, 1},
      {"bt/s taken", {0x8D02, 0x7101}, 1, kCode + 8, 1},
      {"bt/s not taken", {0x8D02, 0x7101}, 0, kCode + 4, 1},
      {"bf not taken has no slot", {0x8B02, 0x7101}, 1, kCode + 4, 1},
      {"bf taken has no slot", {0x8B02, 0x7101, 0x0009, 0x0009, 0x7110}, 0, kCode + 10, 0x10},
  };
  for (const Case& c : cases) {
    Rig r(c.program);
    r.cpu.SetT(c.t);
    r.Step(2);
    EXPECT_EQ(r.cpu.PC, c.pc) << c.name;
    EXPECT_EQ(r.cpu.R[1], c.r1) << c.name;
  }
}

TEST(Sh2Interpreter, CallsAndReturns) {
  // BSR +2 ; NOP ; (skipped) ; (skipped) ; sub: RTS ; ADD #1,R1
  Rig r({0xB002, 0x0009, 0x0009, 0x0009, 0x000B, 0x7101});
  r.Step(2);
  EXPECT_EQ(r.cpu.PC, kCode + 8);
  EXPECT_EQ(r.cpu.PR, kCode + 4);
  r.Step(2);
  EXPECT_EQ(r.cpu.PC, kCode + 4);
  EXPECT_EQ(r.cpu.R[1], 1u);
}

TEST(Sh2Interpreter, TrapaAndRte) {
  // TRAPA #0x20 pushes SR and the address after it; the handler's RTE runs its slot first.
  Rig r({0xC320, 0x0009});
  r.cpu.VBR = 0x06004000;
  r.cpu.SR = 0x000000F1;
  r.bus.PutHigh(0x4000 + 0x20 * 4, 4, 0x06003000);
  r.bus.Program(0x3000, {0x002B, 0x7105});  // RTE ; ADD #5,R1
  const uint32_t sp = r.cpu.R[15];
  r.Step();
  EXPECT_EQ(r.cpu.PC, 0x06003000u);
  EXPECT_EQ(r.cpu.R[15], sp - 8);
  EXPECT_EQ(r.bus.GetHigh((sp - 4) & 0xFFFFF, 4), 0xF1u);
  EXPECT_EQ(r.bus.GetHigh((sp - 8) & 0xFFFFF, 4), kCode + 2);
  r.cpu.SR = 0;
  r.Step(2);
  EXPECT_EQ(r.cpu.PC, kCode + 2);
  EXPECT_EQ(r.cpu.SR, 0xF1u);
  EXPECT_EQ(r.cpu.R[15], sp);
  EXPECT_EQ(r.cpu.R[1], 5u);
}

TEST(Sh2Interpreter, IllegalInstructionRaisesGeneralOrSlotException) {
  Rig r({0xFFFF});
  r.cpu.VBR = 0x06004000;
  r.bus.PutHigh(0x4000 + 4 * 4, 4, 0x06005000);
  r.bus.PutHigh(0x4000 + 6 * 4, 4, 0x06006000);
  r.Step();
  EXPECT_EQ(r.cpu.PC, 0x06005000u);
  EXPECT_EQ(r.bus.GetHigh(0x80000 - 8, 4), kCode) << "pushes its own address";

  Rig s({0xA002, 0xFFFF});  // illegal in the slot of a BRA
  s.cpu.VBR = 0x06004000;
  s.bus.PutHigh(0x4000 + 6 * 4, 4, 0x06006000);
  s.Step(2);
  EXPECT_EQ(s.cpu.PC, 0x06006000u);
  EXPECT_EQ(s.cpu.inDelaySlot, 0);
  EXPECT_EQ(s.bus.GetHigh(0x80000 - 8, 4), kCode + 2);
}

// Signed and unsigned 32-step divisions in the usual DIV0S/DIV0U, ROTCL, DIV1 form.
TEST(Sh2Interpreter, Div1SequencesDivide) {
  struct Case {
    bool isSigned;
    uint32_t dividend;
    uint32_t divisor;
  };
  const Case cases[] = {
      {false, 100, 7},         {false, 0xFFFFFFFF, 3}, {false, 5, 9},
      {false, 0x80000000, 0x10000}, {true, 100, 7},    {true, static_cast<uint32_t>(-100), 7},
      {true, 100, static_cast<uint32_t>(-7)},          {true, static_cast<uint32_t>(-100),
                                                        static_cast<uint32_t>(-7)},
      {true, 0x7FFFFFFF, 2},   {true, static_cast<uint32_t>(-1), 1},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> p;
    if (c.isSigned) {
      // R2 = dividend, R1 = divisor, R0 = high word, R3 = scratch.
      p.push_back(0x6323);  // MOV R2,R3
      p.push_back(0x4324);  // ROTCL R3      T = sign of the dividend
      p.push_back(0x300A);  // SUBC R0,R0    R0 = -T
      p.push_back(0x233A);  // XOR R3,R3
      p.push_back(0x323A);  // SUBC R3,R2    one's complement of a negative dividend
      p.push_back(0x2017);  // DIV0S R1,R0
      for (int i = 0; i < 32; ++i) {
        p.push_back(0x4224);  // ROTCL R2
        p.push_back(0x3014);  // DIV1 R1,R0
      }
      p.push_back(0x4224);  // ROTCL R2
      p.push_back(0x323E);  // ADDC R3,R2    back to two's complement
    } else {
      p.push_back(0xE000);  // MOV #0,R0   high word
      p.push_back(0x0019);  // DIV0U
      for (int i = 0; i < 32; ++i) {
        p.push_back(0x4224);  // ROTCL R2
        p.push_back(0x3014);  // DIV1 R1,R0
      }
      p.push_back(0x4224);  // ROTCL R2
    }
    Rig r(p);
    r.cpu.R[1] = c.divisor;
    r.cpu.R[2] = c.dividend;
    r.Step(static_cast<int>(p.size()));
    uint32_t expected;
    if (c.isSigned) {
      const int64_t q = int64_t{static_cast<int32_t>(c.dividend)} / static_cast<int32_t>(c.divisor);
      expected = static_cast<uint32_t>(q);
    } else {
      expected = c.dividend / c.divisor;
    }
    EXPECT_EQ(r.cpu.R[2], expected) << (c.isSigned ? "signed " : "unsigned ") << std::hex
                                     << c.dividend << " / " << c.divisor;
  }
}

TEST(Sh2Interpreter, NoInterruptBetweenBranchAndSlotNorAfterSystemRegisterMoves) {
  // BRA +0 (slot: NOP), then LDC R0,GBR, then NOP: an interrupt pending all along is taken
  // only after the slot, and after the instruction following LDC.
  Rig r({0xA000, 0x0009, 0x401E, 0x0009, 0x0009});
  r.cpu.VBR = 0x06004000;
  r.bus.PutHigh(0x4000 + 0x40 * 4, 4, 0x06007000);
  r.cpu.SR = 0;  // I = 0
  r.cpu.interruptPending = 1;
  r.cpu.pendingLevel = 5;
  r.cpu.pendingVector = 0x40;
  r.cpu.pendingSource = kSourceNone;
  // First instruction is the BRA: interrupts are checked before it, so take one step manually
  // with the flag clear, then arm it.
  r.cpu.interruptPending = 0;
  r.Step();  // BRA
  r.cpu.interruptPending = 1;
  EXPECT_EQ(r.Step(), 1u);  // slot NOP: not an interrupt
  EXPECT_EQ(r.cpu.PC, kCode + 4);
  r.cpu.interruptPending = 0;
  r.Step();  // LDC R0,GBR
  r.cpu.interruptPending = 1;
  EXPECT_EQ(r.Step(), 1u);  // the NOP after LDC runs
  EXPECT_EQ(r.cpu.PC, kCode + 8);
}

TEST(Sh2Interpreter, SleepConsumesTheSliceThenWakesPastIt) {
  Rig r({0x001B, 0x7101});
  r.cpu.VBR = 0x06004000;
  r.cpu.SR = 0;
  r.bus.PutHigh(0x4000 + 0x41 * 4, 4, 0x06007000);
  r.bus.Program(0x7000, {0x7220, 0x0009, 0x0009, 0x0009});
  EXPECT_EQ(r.cpu.Advance(100, 0), 100u);
  EXPECT_EQ(r.cpu.sleeping, 1);
  EXPECT_EQ(r.cpu.PC, kCode);
  EXPECT_EQ(r.cpu.Advance(1000, 500), 1000u) << "still asleep";

  r.cpu.SetExternalInterrupt(3, 0x41);
  const uint32_t sp = r.cpu.R[15];
  r.cpu.Advance(12, 0);  // interrupt entry (9) + ADD (1) + NOP... until 12
  EXPECT_EQ(r.cpu.sleeping, 0);
  EXPECT_EQ(r.bus.GetHigh((sp - 8) & 0xFFFFF, 4), kCode + 2) << "pushed the address after SLEEP";
  EXPECT_EQ(r.cpu.R[2], 0x20u);
  EXPECT_EQ(r.cpu.R[1], 0u);
}

TEST(Sh2Interpreter, AdvanceCountsCyclesAndAsksTheHook) {
  // Straight-line code: costs add up, and the counter may pass the limit by the last cost.
  Rig r({0x0127, 0x0127, 0x0127, 0x0009});  // MUL.L x3 (2 each), NOP
  EXPECT_EQ(r.cpu.Advance(5, 0), 6u);
  EXPECT_EQ(r.cpu.PC, kCode + 6);

  struct Hook {
    static bool Run(SH2& cpu, unsigned long, void* ctx) {
      int& calls = *static_cast<int*>(ctx);
      ++calls;
      if (calls == 1) return false;  // interpret one
      cpu.cycles += 10;
      if (calls == 3) cpu.leaveNow = 1;
      return true;
    }
  };
  Rig h({0x7101, 0x7101});
  int calls = 0;
  h.cpu.hook = &Hook::Run;
  h.cpu.hookContext = &calls;
  EXPECT_EQ(h.cpu.Advance(1000, 100), 121u);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(h.cpu.leaveNow, 0);
  EXPECT_EQ(h.cpu.R[1], 1u);
}

TEST(Sh2Interpreter, RecalculateFlagEndsTheRun) {
  Rig r({0x7101, 0x7101});
  r.cpu.recalculate = 1;
  EXPECT_EQ(r.cpu.Advance(100, 10), 10u);
  EXPECT_EQ(r.cpu.recalculate, 0);
  EXPECT_EQ(r.cpu.R[1], 0u);
}

TEST(Sh2Interpreter, ArithmeticFlags) {
  struct Case {
    const char* name;
    uint16_t op;  // operates on R1 (m) and R2 (n)
    uint32_t rn, rm, t;
    uint32_t result, resultT;
  };
  const Case cases[] = {
      {"addc carry", 0x321E, 0xFFFFFFFF, 0, 1, 0, 1},
      {"addv overflow", 0x321F, 0x7FFFFFFF, 1, 0, 0x80000000, 1},
      {"subc borrow", 0x321A, 0, 0, 1, 0xFFFFFFFF, 1},
      {"subv underflow", 0x321B, 0x80000000, 1, 0, 0x7FFFFFFF, 1},
      {"negc", 0x621A, 0, 0, 1, 0xFFFFFFFF, 1},
      {"negc zero", 0x621A, 0, 0, 0, 0, 0},
      {"swap.b keeps the upper half", 0x6218, 0, 0x11223344, 0, 0x11224433, 0},
      {"xtrct", 0x221D, 0x11223344, 0x55667788, 0, 0x77881122, 0},
      {"cmp/str", 0x221C, 0x11223344, 0x99AA3300, 0, 0x11223344, 1},
      {"rotcr", 0x4225, 2, 0, 1, 0x80000001, 0},
      {"shar", 0x4221, 0x80000001, 0, 0, 0xC0000000, 1},
      {"dt to zero", 0x4210, 1, 0, 0, 0, 1},
      {"muls.w", 0x221F, 0xFFFF, 0x0002, 0, 0xFFFF, 0},
  };
  for (const Case& c : cases) {
    Rig r({c.op});
    r.cpu.R[2] = c.rn;
    r.cpu.R[1] = c.rm;
    r.cpu.SetT(c.t);
    r.Step();
    EXPECT_EQ(r.cpu.R[2], c.result) << c.name;
    EXPECT_EQ(r.cpu.SR & kSrT, c.resultT) << c.name;
  }
  Rig m({0x221F});  // MULS.W R1,R2
  m.cpu.R[2] = 0xFFFF;
  m.cpu.R[1] = 2;
  m.Step();
  EXPECT_EQ(m.cpu.MACL, 0xFFFFFFFEu);
  Rig d({0x312D, 0x3125});  // DMULS.L R2,R1 ; DMULU.L R2,R1
  d.cpu.R[1] = 0xFFFFFFFF;
  d.cpu.R[2] = 2;
  d.cpu.MACH = 7;
  d.Step();
  EXPECT_EQ(d.cpu.MACH, 0xFFFFFFFFu);
  EXPECT_EQ(d.cpu.MACL, 0xFFFFFFFEu);
  d.Step();
  EXPECT_EQ(d.cpu.MACH, 1u);
  EXPECT_EQ(d.cpu.MACL, 0xFFFFFFFEu);
}

TEST(Sh2Interpreter, TasBAndGbrReadModifyWrite) {
  Rig r({0x421B, 0x421B, 0xCF0F});  // TAS.B @R2 x2 ; OR.B #0x0F,@(R0,GBR)
  r.cpu.R[2] = 0x06002000;
  r.cpu.GBR = 0x06002000;
  r.cpu.R[0] = 4;
  r.bus.PutHigh(0x2004, 1, 0x30);
  r.Step();
  EXPECT_EQ(r.cpu.SR & kSrT, 1u);
  EXPECT_EQ(r.bus.GetHigh(0x2000, 1), 0x80u);
  r.Step();
  EXPECT_EQ(r.cpu.SR & kSrT, 0u);
  EXPECT_EQ(r.bus.GetHigh(0x2000, 1), 0x80u);
  r.Step();
  EXPECT_EQ(r.bus.GetHigh(0x2004, 1), 0x3Fu);
}

TEST(Sh2Interpreter, SrLoadsKeepOnlyDefinedBitsAndRecomputePending) {
  Rig r({0x410E});  // LDC R1,SR
  r.cpu.R[1] = 0xFFFFFF0F;
  r.cpu.pendingLevel = 5;
  r.Step();
  EXPECT_EQ(r.cpu.SR, 0x303u);
  EXPECT_EQ(r.cpu.interruptPending, 1);
  EXPECT_EQ(r.cpu.interruptWindow, 0);
}

}  // namespace
}  // namespace quorvalin::machine
