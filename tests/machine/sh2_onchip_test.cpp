// The SH-2's on-chip modules through its register file: interrupt controller, division unit,
// DMA controller and free-running timer.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/machine/sh2.h"
#include "game/machine/sh2_memory.h"
#include "tests/machine/test_bus.h"

namespace quorvalin::machine {
namespace {

using test::BusAccess;
using test::TestBus;

// Start of the on-chip register file. WriteRegister takes offsets from this base, so 0x18C there
// and kChcr0 here are the same register.
constexpr uint32_t kRegs = 0xFFFFFE00;
constexpr uint32_t kVbr = 0x06000000;    // vector table in high work RAM
constexpr uint32_t kStack = 0x06001000;  // stack top in high work RAM

// Register addresses.
constexpr uint32_t kTier = kRegs + 0x10, kFtcsr = kRegs + 0x11, kFrc = kRegs + 0x12, kOcr = kRegs + 0x14,
                   kFrtTcr = kRegs + 0x16, kTocr = kRegs + 0x17, kFicr = kRegs + 0x18, kIprb = kRegs + 0x60,
                   kVcrc = kRegs + 0x66, kVcrd = kRegs + 0x68, kIpra = kRegs + 0xE2;
// Division unit. Storing to kDvdnt starts a 32-bit division and storing to kDvdntl a 64-bit one,
// so the other operands have to be in place before either.
constexpr uint32_t kDvsr = kRegs + 0x100, kDvdnt = kRegs + 0x104, kDvcr = kRegs + 0x108,
                   kVcrdiv = kRegs + 0x10C, kDvdnth = kRegs + 0x110, kDvdntl = kRegs + 0x114;
// DMA channel 0, with the vector of channel 1 and the shared operation register. Channel 0's
// registers sit four bytes apart from 0x180.
constexpr uint32_t kSar0 = kRegs + 0x180, kDar0 = kRegs + 0x184, kTcr0 = kRegs + 0x188,
                   kChcr0 = kRegs + 0x18C, kVcrdma0 = kRegs + 0x1A0,
                   kVcrdma1 = kRegs + 0x1A8, kDmaor = kRegs + 0x1B0;

// A CPU ready to take interrupts: vectors and stack share high work RAM at different offsets, so
// exception entry leaves no trace in bus.accesses.
struct Rig {
  TestBus bus;
  SH2 cpu{bus, true};

  // The initializer here replaces the member's default of true, which lets one test build a slave.
  explicit Rig(bool master = true) : cpu(bus, master) {
    cpu.Reset(true);
    cpu.VBR = kVbr;
    cpu.R[15] = kStack;
    cpu.SR = 0;  // accept every level
    // With the time base at 0, cpu.cycles is the time elapsed for the timer, and tests may set it
    // directly: 800 cycles are 100 ticks at the default divider of 8.
    cpu.frtTimeBase = 0;
    bus.accesses.clear();
  }
  // Brings the FRT forward by the given number of CPU cycles.
  void Run(uint64_t cycles) {
    // Advancing cycles alone changes no timer state; SyncTimer turns the elapsed cycles into
    // counts and flags.
    cpu.cycles += cycles;
    cpu.SyncTimer();
  }
  // The control write comes first because it also clears an old OVF (the value is 0 or 2, never
  // bit 0) and settles OVFIE before the result depends on it. The dividend goes last, since that
  // store runs the division.
  void Divide32(uint32_t dvsr, uint32_t dvdnt, bool ovfie) {
    cpu.Write32(kDvcr, ovfie ? 2 : 0);
    cpu.Write32(kDvsr, dvsr);
    cpu.Write32(kDvdnt, dvdnt);
  }
  // The high word must precede the low one: the store to DVDNTL starts the division with whatever
  // DVDNTH then holds.
  void Divide64(uint32_t dvsr, uint64_t dividend, bool ovfie) {
    cpu.Write32(kDvcr, ovfie ? 2 : 0);
    cpu.Write32(kDvsr, dvsr);
    cpu.Write32(kDvdnth, static_cast<uint32_t>(dividend >> 32));
    cpu.Write32(kDvdntl, static_cast<uint32_t>(dividend));
  }
};

// ---------------------------------------------------------------------------------------------
// Register file

TEST(Sh2OnChipRegisters, WriteMasks) {
  // The value is written and read back at the same width, so expected combines write mask and
  // fixed bits. TOCR, for example, keeps 0x13 of what is written and reads its top three bits as
  // ones: 0xFF gives 0xF3 and 0x00 gives 0xE0.
  struct Case {
    uint32_t address, size, value, expected;
  };
  const Case cases[] = {
      {kTier, 1, 0xFF, 0x8F},
      {kTier, 1, 0x00, 0x01},
      {kFrtTcr, 1, 0xFF, 0x83},
      {kTocr, 1, 0xFF, 0xF3},
      {kTocr, 1, 0x00, 0xE0},
      {kRegs + 0x71, 1, 0xFF, 0x03},  // DRCR0
      {kRegs + 0x72, 1, 0xFE, 0x02},  // DRCR1
      {kRegs + 0x92, 1, 0xFF, 0xCF},  // CCR
      {kIprb, 2, 0xABCD, 0xAB00},     // low byte ignored
      {kVcrc, 2, 0x1234, 0x1234},
      {kVcrd, 2, 0x5678, 0x5600},  // low byte ignored
      {kRegs + 0xE0, 2, 0x8001, 0x8001},  // ICR
      {kIpra, 2, 0xF0F0, 0xF0F0},
      {kRegs + 0xE4, 2, 0x1234, 0x1234},  // VCRWDT
      {kFicr, 2, 0xFFFF, 0x0000},         // read only
      {kDvcr, 4, 0xFFFFFFFF, 3},
      {kVcrdiv, 4, 0xFFFFFFFF, 0xFFFF},
      {kTcr0, 4, 0xFFFFFFFF, 0xFFFFFF},
      {kVcrdma0, 4, 0x1FF, 0xFF},
      {kVcrdma1, 4, 0x17F, 0x7F},
      {kDmaor, 4, 0xFFFFFFFF, 0x9},  // NMIF and AE are never set by a write
      {kRegs + 0x1E0, 4, 0, 0x03F0},  // BCR1 ignores writes
  };
  for (const Case& c : cases) {
    // A new CPU per row keeps one register's side effects out of the next, such as the overflow
    // request that writing 3 to DVCR can leave behind.
    Rig r;
    auto read = [&] {
      return c.size == 1 ? r.cpu.Read8(c.address) : c.size == 2 ? r.cpu.Read16(c.address) : r.cpu.Read32(c.address);
    };
    if (c.size == 1) r.cpu.Write8(c.address, c.value);
    if (c.size == 2) r.cpu.Write16(c.address, c.value);
    if (c.size == 4) r.cpu.Write32(c.address, c.value);
    EXPECT_EQ(read(), c.expected) << std::hex << c.address;
  }
}

// Narrow reads are big-endian slices of the long register, but narrow writes are not their mirror
// image.
TEST(Sh2OnChipRegisters, LongRegistersUnderNarrowAccesses) {
  Rig r;
  r.cpu.Write32(kDvsr, 0x11223344);
  EXPECT_EQ(r.cpu.Read16(kDvsr), 0x1122u);
  EXPECT_EQ(r.cpu.Read16(kDvsr + 2), 0x3344u);
  EXPECT_EQ(r.cpu.Read8(kDvsr), 0x11u);
  EXPECT_EQ(r.cpu.Read8(kDvsr + 1), 0x22u);
  EXPECT_EQ(r.cpu.Read8(kDvsr + 3), 0x44u);
  EXPECT_EQ(r.cpu.Read32(kDvsr + 0x20), 0x11223344u);  // mirror
  // A narrow write stores its value as the whole register.
  r.cpu.Write16(kDvsr + 2, 0xBEEF);
  EXPECT_EQ(r.cpu.DVSR, 0x0000BEEFu);
  r.cpu.Write8(kDvsr + 1, 0x80);
  // The byte lands in the low bits whatever its offset: 0x80 written at +1 gives 0x00000080, and
  // the 0xBEEF from before is gone.
  EXPECT_EQ(r.cpu.DVSR, 0x00000080u);
}

// The writes come first to show that nothing is stored there; reading zero from a register that
// was not written would prove little.
TEST(Sh2OnChipRegisters, UnmodelledOffsetsReadZero) {
  Rig r;
  r.cpu.Write32(kRegs + 0x00, 0xFFFFFFFF);  // serial interface
  r.cpu.Write32(kRegs + 0x80, 0xFFFFFFFF);  // watchdog
  r.cpu.Write32(kRegs + 0x1E4, 0xFFFFFFFF);
  for (uint32_t offset : {0x00u, 0x0Cu, 0x1Cu, 0x6Cu, 0x80u, 0x94u, 0xE8u, 0xFCu, 0x140u, 0x1ACu, 0x1E4u, 0x1FCu}) {
    EXPECT_EQ(r.cpu.Read32(kRegs + offset), 0u) << std::hex << offset;
  }
}

TEST(Sh2OnChipRegisters, Bcr1TellsMasterFromSlave) {
  for (bool master : {true, false}) {
    Rig r(master);
    // Only bit 15 differs between the CPUs: it is set for the slave. The word read takes offset
    // 0x1E2 because the value sits in the low half of the long.
    EXPECT_EQ(r.cpu.Read32(kRegs + 0x1E0), master ? 0x03F0u : 0x83F0u);
    EXPECT_EQ(r.cpu.Read16(kRegs + 0x1E2), master ? 0x03F0u : 0x83F0u);
  }
}

TEST(Sh2OnChipRegisters, LongReadAtTierAssemblesBytesInOrder) {
  Rig r;
  r.cpu.Write8(kTier, 0x02);
  r.cpu.Write16(kFrc, 0x1234);
  // Set through the field, as a register write can only clear this flag.
  r.cpu.FTCSR = 0x02;
  // A stale value that must not show up: the read of FRC's high byte replaces it with 0x34, which
  // then forms the last byte of the long.
  r.cpu.frtTemp = 0xEE;
  // TIER, FTCSR, FRC high (which latches the low byte), then TEMP.
  EXPECT_EQ(r.cpu.Read32(kTier), 0x03021234u);
}

TEST(Sh2OnChipRegisters, FrtSixteenBitRegistersGoThroughTemp) {
  Rig r;
  r.cpu.Write16(kFrc, 0xABCD);
  EXPECT_EQ(r.cpu.FRC, 0xABCDu);
  EXPECT_EQ(r.cpu.Read16(kFrc), 0xABCDu);
  // Byte accesses: the high byte waits in TEMP until the low byte is written.
  r.cpu.Write8(kFrc, 0x56);
  EXPECT_EQ(r.cpu.FRC, 0xABCDu);
  r.cpu.Write8(kFrc + 1, 0x78);
  EXPECT_EQ(r.cpu.FRC, 0x5678u);

  // TOCR.OCRS selects OCRB.
  r.cpu.Write16(kOcr, 0x1111);
  // OCRA and OCRB share one address, so the bit chosen here decides which of them the following
  // accesses reach. Both keep their values while deselected.
  r.cpu.Write8(kTocr, 0x10);
  r.cpu.Write16(kOcr, 0x2222);
  EXPECT_EQ(r.cpu.OCRA, 0x1111u);
  EXPECT_EQ(r.cpu.OCRB, 0x2222u);
  EXPECT_EQ(r.cpu.Read16(kOcr), 0x2222u);
  r.cpu.Write8(kTocr, 0x00);
  EXPECT_EQ(r.cpu.Read16(kOcr), 0x1111u);

  r.cpu.FICR = 0x9ABC;
  EXPECT_EQ(r.cpu.Read16(kFicr), 0x9ABCu);
  r.cpu.frtTemp = 0;
  // Reading the high byte alone copies the low byte to TEMP, so a program reading the two halves
  // gets a matching pair.
  EXPECT_EQ(r.cpu.Read8(kFicr), 0x9Au);
  EXPECT_EQ(r.cpu.frtTemp, 0xBCu);
}

// A status flag survives only if it was set and is written as one, while bit 0 simply takes the
// written value. For 0x8F and 0xF7, the flags give 0x8E & 0xF7 = 0x86 and CCLRA adds 1, which
// makes 0x87.
TEST(Sh2OnChipRegisters, FtcsrFlagsAreOnlyCleared) {
  struct Case {
    uint8_t before, written, after;
  };
  const Case cases[] = {
      {0x00, 0xFF, 0x01},  // writing ones sets nothing but CCLRA
      {0x8E, 0xFF, 0x8F},
      {0x8E, 0x00, 0x00},
      {0x8F, 0xF7, 0x87},  // clears OCFA only
      {0x0B, 0xFE, 0x0A},  // clears CCLRA
  };
  for (const Case& c : cases) {
    Rig r;
    r.cpu.FTCSR = c.before;
    r.cpu.Write8(kFtcsr, c.written);
    EXPECT_EQ(r.cpu.FTCSR, c.after) << std::hex << int{c.before} << " " << int{c.written};
  }
}

// ---------------------------------------------------------------------------------------------
// Division unit

struct DivCase {
  // One division with its operands, the OVFIE setting and the registers it must leave. With
  // overflow set, quotient and remainder are the unit's leftover values and no longer satisfy the
  // division identity.
  uint32_t divisor;
  uint64_t dividend;  // 32-bit cases use the low word
  bool ovfie;
  uint32_t quotient, remainder;
  bool overflow;
};

// Quotients truncate toward zero and the remainder takes the dividend's sign. The one quotient
// that does not fit, -2^31 / -1, stays 0x80000000 without raising OVF. For 5 / 0 with OVFIE, 5 <<
// 3 is 0x28 and the inverted sign bit adds 1, which gives 0x29.
TEST(Sh2Divu, Divide32) {
  const DivCase cases[] = {
      {2, 7, false, 3, 1, false},
      {2, 0xFFFFFFF9, false, 0xFFFFFFFD, 0xFFFFFFFF, false},           // -7 / 2 = -3 rem -1
      {0xFFFFFFFE, 7, false, 0xFFFFFFFD, 1, false},                    // 7 / -2 = -3 rem 1
      {0xFFFFFFFE, 0xFFFFFFF9, false, 3, 0xFFFFFFFF, false},           // -7 / -2 = 3 rem -1
      {0xFFFFFFFF, 0x80000000, false, 0x80000000, 0, false},           // -2^31 / -1
      {1, 0x80000000, false, 0x80000000, 0, false},
      {2, 0x80000000, false, 0xC0000000, 0, false},
      {0x7FFFFFFF, 0x80000000, false, 0xFFFFFFFF, 0xFFFFFFFF, false},  // -2^31 / (2^31 - 1)
      // Division by zero: remainder = dividend >> 29, quotient saturates or, with OVFIE, is the
      // dividend shifted by three with the inverted sign bit shifted in.
      {0, 5, false, 0x7FFFFFFF, 0, true},
      {0, 0xFFFFFFFB, false, 0x80000000, 0xFFFFFFFF, true},
      {0, 0x80000000, false, 0x80000000, 0xFFFFFFFC, true},
      {0, 5, true, 0x29, 0, true},
      {0, 0xFFFFFFFB, true, 0xFFFFFFD8, 0xFFFFFFFF, true},
      {0, 0x40000000, true, 0x00000001, 2, true},
      {0, 0, true, 1, 0, true},
  };
  for (const DivCase& c : cases) {
    Rig r;
    r.Divide32(c.divisor, static_cast<uint32_t>(c.dividend), c.ovfie);
    SCOPED_TRACE(testing::Message() << std::hex << c.dividend << " / " << c.divisor << " ovfie " << c.ovfie);
    // The quotient is visible at three addresses and the remainder at two, because DVDNT, DVDNTL
    // and the copies eight bytes above must agree after a division.
    EXPECT_EQ(r.cpu.Read32(kDvdnt), c.quotient);
    EXPECT_EQ(r.cpu.Read32(kDvdntl), c.quotient);
    EXPECT_EQ(r.cpu.Read32(kDvdntl + 8), c.quotient);
    EXPECT_EQ(r.cpu.Read32(kDvdnth), c.remainder);
    EXPECT_EQ(r.cpu.Read32(kDvdnth + 8), c.remainder);
    EXPECT_EQ(r.cpu.Read32(kDvcr) & 1, c.overflow ? 1u : 0u);
  }
}

// The limits are not symmetric. 0x17FFFFFFD / 3 gives 0x7FFFFFFF and still fits. -2^32 / 2 reaches
// -2^31 exactly and is accepted, but one less in the dividend leaves a remainder and overflows.
// With a negative divisor, an exact +2^31 passes as 0x80000000 while an exact -2^31 overflows.
TEST(Sh2Divu, Divide64) {
  const DivCase cases[] = {
      {7, 100, false, 14, 2, false},
      {7, static_cast<uint64_t>(-100), false, 0xFFFFFFF2, 0xFFFFFFFE, false},
      {0xFFFFFFF9, 100, false, 0xFFFFFFF2, 2, false},
      {3, 0x17FFFFFFD, false, 0x7FFFFFFF, 0, false},
      {0x10000, 0x00001234'56789ABC, false, 0x12345678, 0x9ABC, false},
      // -2^31 by +-1, and the exact quotient -2^31 (positive divisor) or +2^31 (negative divisor).
      {1, static_cast<uint64_t>(-0x80000000ll), false, 0x80000000, 0, false},
      {0xFFFFFFFF, static_cast<uint64_t>(-0x80000000ll), true, 0x80000000, 0, false},
      {2, static_cast<uint64_t>(-0x100000000ll), false, 0x80000000, 0, false},
      {0xFFFFFFFE, static_cast<uint64_t>(-0x100000000ll), false, 0x80000000, 0, false},
      // Overflows. Without OVFIE the quotient saturates by the signs of the dividend and the
      // divisor; with it, it is what the first division steps leave.
      {0, 5, false, 0x7FFFFFFF, 0, true},
      {0, 5, true, 0x2F, 0, true},
      {0, 0x12345678'9ABCDEF0, false, 0x7FFFFFFF, 0x91A2B3C4, true},
      {0, 0x12345678'9ABCDEF0, true, 0xD5E6F787, 0x91A2B3C4, true},
      {1, 0x1'00000000, false, 0x7FFFFFFF, 0xFFFFFFFE, true},
      {1, 0x1'00000000, true, 4, 0xFFFFFFFE, true},
      {0xFFFFFFFF, 0x80000000'00000000, false, 0x7FFFFFFF, 0xA, true},
      {0xFFFFFFFF, 0x80000000'00000000, true, 4, 0xA, true},
      {0xFFFFFFFE, 0x1'00000000, false, 0x80000000, 0xFFFFFFFC, true},  // -2^31 by a negative divisor
      {0xFFFFFFFE, 0x1'00000000, true, 5, 0xFFFFFFFC, true},
      {2, static_cast<uint64_t>(-0x100000001ll), false, 0x80000000, 3, true},  // -2^31 with a remainder
      {2, static_cast<uint64_t>(-0x100000001ll), true, 0xFFFFFFFD, 3, true},
  };
  for (const DivCase& c : cases) {
    Rig r;
    // The overflow rows depend on ovfie being in DVCR before the division runs, since it selects
    // between the saturated quotient and the partial one.
    r.Divide64(c.divisor, c.dividend, c.ovfie);
    SCOPED_TRACE(testing::Message() << std::hex << c.dividend << " / " << c.divisor << " ovfie " << c.ovfie);
    EXPECT_EQ(r.cpu.Read32(kDvdnt), c.quotient);
    EXPECT_EQ(r.cpu.Read32(kDvdntl), c.quotient);
    EXPECT_EQ(r.cpu.Read32(kDvdntl + 8), c.quotient);
    EXPECT_EQ(r.cpu.Read32(kDvdnth), c.remainder);
    EXPECT_EQ(r.cpu.Read32(kDvdnth + 8), c.remainder);
    EXPECT_EQ(r.cpu.Read32(kDvcr) & 1, c.overflow ? 1u : 0u);
  }
}

TEST(Sh2Divu, OverflowInterruptOnlyWithOvfie) {
  for (bool sixtyFour : {false, true}) {
    for (bool ovfie : {false, true}) {
      Rig r;
      // The top digit of IPRA is the division unit's level, here 6.
      r.cpu.Write16(kIpra, 0x6000);
      // Only the low seven bits of the stored vector are used: 0x1C5 & 0x7F = 0x45.
      r.cpu.Write32(kVcrdiv, 0x1C5);
      if (sixtyFour) {
        r.Divide64(0, 1, ovfie);
      } else {
        r.Divide32(0, 1, ovfie);
      }
      SCOPED_TRACE(testing::Message() << "64-bit " << sixtyFour << " ovfie " << ovfie);
      EXPECT_EQ(r.cpu.interruptPending, ovfie ? 1 : 0);
      EXPECT_EQ(r.cpu.pendingSource, ovfie ? kSourceDivu : kSourceNone);
      EXPECT_EQ(r.cpu.pendingVector, ovfie ? 0x45 : 0);
      EXPECT_EQ(r.cpu.pendingLevel, ovfie ? 6 : 0);
      // Clearing OVF drops the request.
      r.cpu.Write32(kDvcr, 2);
      // The write of 2 leaves OVFIE on, so the request disappears because of OVF alone.
      EXPECT_EQ(r.cpu.interruptPending, 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// DMA controller

constexpr uint32_t kDe = 1, kTe = 2, kIe = 4;
// CHCR fields: bits 12 and 13 give the source mode, bits 14 and 15 the destination mode and bits
// 10 and 11 the unit size. A mode of 0 keeps the address fixed, and mode 3 behaves the same way.
constexpr uint32_t SrcInc = 1 << 12, SrcDec = 2 << 12, SrcFixed3 = 3 << 12;
constexpr uint32_t DstInc = 1 << 14, DstDec = 2 << 14;
constexpr uint32_t Byte = 0 << 10, Word = 1 << 10, Long = 2 << 10, Block16 = 3 << 10;
// Indexed by the size field. Block16 moves and counts in longs, so a count of 2 in that mode means
// two 4-byte transfers.
constexpr uint32_t kUnitBytes[4] = {1, 2, 4, 4};

// The order of bus accesses matters as much as the final registers: each unit is read and then
// written before the next is read. Decrementing happens after the access, so two words down from S
// touch S and S - 2 and leave SAR at S - 4.
TEST(Sh2Dmac, UnitsAndAddressModes) {
  struct Case {
    uint32_t chcr, sar, dar, count;
    std::vector<uint32_t> reads, writes;  // addresses in order
    uint32_t sarAfter, darAfter;
  };
  const uint32_t S = 0x00100010, D = 0x00200010;
  const Case cases[] = {
      {Byte | SrcInc | DstInc, S, D, 3, {S, S + 1, S + 2}, {D, D + 1, D + 2}, S + 3, D + 3},
      {Word | SrcDec, S, D, 2, {S, S - 2}, {D, D}, S - 4, D},
      {Long | DstInc, S, D, 2, {S, S}, {D, D + 4}, S, D + 8},
      {Block16 | SrcInc | DstDec, S, D, 2, {S, S + 4}, {D, D - 4}, S + 8, D - 8},
      {Long | SrcFixed3 | (3u << 14), S, D, 2, {S, S}, {D, D}, S, D},
  };
  for (const Case& c : cases) {
    Rig r;
    // Neighbouring bytes differ, so a transfer from a wrong address also shows a wrong value.
    for (uint32_t i = 0; i < 0x40; ++i) r.bus.memory[S - 0x20 + i] = static_cast<uint8_t>(0xA0 + i);
    const uint32_t unit = kUnitBytes[(c.chcr >> 10) & 3];
    // The channel is enabled last, because the CHCR write runs the complete transfer before it
    // returns; addresses and count set after it would come too late.
    r.cpu.WriteRegister(0x1B0, 4, 1);  // DME
    r.cpu.WriteRegister(0x180, 4, c.sar);
    r.cpu.WriteRegister(0x184, 4, c.dar);
    r.cpu.WriteRegister(0x188, 4, c.count);
    r.cpu.WriteRegister(0x18C, 4, c.chcr | kDe);

    SCOPED_TRACE(testing::Message() << std::hex << "CHCR " << c.chcr);
    std::vector<BusAccess> expected;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      // Reading the source after the transfer is valid because the destination lies 1 MiB away and
      // the transfer never writes to the source. Get is used so that this look at memory does not
      // need a CPU access.
      const uint32_t value = r.bus.Get(c.reads[i], unit);
      expected.push_back({c.reads[i], unit, value, false});
      expected.push_back({c.writes[i], unit, value, true});
    }
    EXPECT_EQ(r.bus.accesses, expected);
    EXPECT_EQ(r.cpu.dma[0].SAR, c.sarAfter);
    EXPECT_EQ(r.cpu.dma[0].DAR, c.darAfter);
    EXPECT_EQ(r.cpu.dma[0].TCR, 0u);
    // Completion adds TE and leaves DE set, so from here on TE is what holds the channel back.
    EXPECT_EQ(r.cpu.dma[0].CHCR, c.chcr | kDe | kTe);
  }
}

TEST(Sh2Dmac, StartsOnlyWhenEnabledAndNotFinished) {
  struct Case {
    uint32_t chcr, dmaor;
    bool runs;
  };
  const Case cases[] = {
      {kDe, 1, true},
      {kDe | kTe, 1, true},  // TE written as 1 over TE 0 stays 0, so the channel runs
      {0, 1, false},
      {kDe, 0, false},
      {kDe, 1 | 8, true},    // priority mode does not matter
  };
  for (const Case& c : cases) {
    Rig r;
    r.cpu.Write32(kDmaor, c.dmaor);
    r.cpu.Write32(kSar0, 0x00100000);
    r.cpu.Write32(kDar0, 0x00200000);
    r.cpu.Write32(kTcr0, 4);
    r.bus.accesses.clear();
    // Starting needs DE in CHCR and DME in DMAOR. Four byte units make four reads and four writes,
    // hence 8 accesses.
    r.cpu.Write32(kChcr0, c.chcr | Byte | SrcInc | DstInc);
    SCOPED_TRACE(testing::Message() << std::hex << "CHCR " << c.chcr << " DMAOR " << c.dmaor);
    EXPECT_EQ(r.bus.accesses.size(), c.runs ? 8u : 0u);
    EXPECT_EQ(r.cpu.Read32(kTcr0), c.runs ? 0u : 4u);
    // TE in a channel that ran comes from completion, not from the value written.
    EXPECT_EQ(r.cpu.Read32(kChcr0) & kTe, c.runs ? kTe : 0u);
  }
}

TEST(Sh2Dmac, FinishedOrErroredChannelStaysStill) {
  // NMIF or AE stop the controller; a channel with TE waits until TE is cleared.
  for (uint32_t flag : {2u, 4u}) {
    Rig r;
    // Set through the field because a register write cannot raise NMIF or AE; it can only keep or
    // clear them.
    r.cpu.DMAOR = 1 | flag;
    r.cpu.Write32(kTcr0, 4);
    r.cpu.Write32(kChcr0, kDe | SrcInc | DstInc);
    EXPECT_EQ(r.cpu.dma[0].TCR, 4u);
    r.cpu.Write32(kDmaor, 1 | flag);  // writing the flag back keeps it
    EXPECT_EQ(r.cpu.DMAOR, 1 | flag);
    EXPECT_EQ(r.cpu.dma[0].TCR, 4u);
    r.cpu.Write32(kDmaor, 1);  // clearing it starts the channel
    EXPECT_EQ(r.cpu.dma[0].TCR, 0u);
  }

  Rig r;
  r.cpu.Write32(kDmaor, 1);
  // TE likewise has to be planted directly, together with a count that would show at once if the
  // channel moved.
  r.cpu.dma[0].CHCR = kDe | kTe;
  r.cpu.dma[0].TCR = 4;
  // A DMAOR write also tries to start channels, so it must respect TE just as a CHCR write does.
  r.cpu.Write32(kDmaor, 1);
  EXPECT_EQ(r.cpu.dma[0].TCR, 4u);
  r.cpu.Write32(kChcr0, kDe | kTe);  // keeping TE keeps the channel finished
  EXPECT_EQ(r.cpu.dma[0].TCR, 4u);
  r.cpu.Write32(kChcr0, kDe);  // clearing TE restarts it
  EXPECT_EQ(r.cpu.dma[0].TCR, 0u);
}

// A count of 0 stands for 0x1000000 units. SAR therefore ends at 0x07000000 after passing over the
// same 1 MiB sixteen times, and the fixed destination byte is left with the last source byte. That
// byte is 0xFC, while high[0] started as 0x03, so a transfer that did nothing would be noticed.
TEST(Sh2Dmac, CountZeroMovesSixteenMegaUnits) {
  Rig r;
  for (uint32_t i = 0; i < 0x100000; ++i) r.bus.high[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint8_t last = r.bus.high[0xFFFFF];
  r.cpu.WriteRegister(0x1B0, 4, 1);
  r.cpu.WriteRegister(0x180, 4, 0x06000000);  // walks 16 MiB of high work RAM images
  r.cpu.WriteRegister(0x184, 4, 0x06000000);  // fixed
  r.cpu.WriteRegister(0x188, 4, 0);
  // Sampled after the setup writes, which count as activity themselves. High work RAM reads add
  // nothing, so the difference is the number of writes.
  const uint64_t activity = g_activity;
  r.cpu.WriteRegister(0x18C, 4, Byte | SrcInc | kDe);
  EXPECT_EQ(g_activity - activity, 0x1000000u);  // one per unit written
  EXPECT_EQ(r.cpu.dma[0].SAR, 0x07000000u);
  EXPECT_EQ(r.cpu.dma[0].DAR, 0x06000000u);
  EXPECT_EQ(r.cpu.dma[0].TCR, 0u);
  EXPECT_EQ(r.cpu.dma[0].CHCR & kTe, kTe);
  EXPECT_EQ(r.bus.high[0], last);
  EXPECT_TRUE(r.bus.accesses.empty());
}

TEST(Sh2Dmac, TransferIntoOnChipRegistersIsAnAddressError) {
  // A channel pointed at its own CHCR must not restart itself from inside the transfer.
  Rig r;
  // The word the channel would store over its own CHCR is again a start command, which is what
  // would make it re-enter.
  r.bus.PutHigh(0, 4, kDe | Long);
  r.cpu.Write32(kDmaor, 1);
  r.cpu.Write32(kSar0, 0x06000000);
  r.cpu.Write32(kDar0, kChcr0);
  r.cpu.Write32(kTcr0, 3);
  r.cpu.Write32(kChcr0, kDe | Long);
  // DME stays on and AE joins it, 1 | 4. The channel keeps its count and source address and does
  // not gain TE, so the failed transfer does not look finished.
  EXPECT_EQ(r.cpu.DMAOR, 5u);  // AE
  EXPECT_EQ(r.cpu.dma[0].CHCR, kDe | Long);
  EXPECT_EQ(r.cpu.dma[0].TCR, 3u);
  EXPECT_EQ(r.cpu.dma[0].SAR, 0x06000000u);
}

TEST(Sh2Dmac, EndInterruptWhenEnabled) {
  for (bool ie : {false, true}) {
    Rig r;
    // The second digit of IPRA is the DMA controller's level, here 3, shared by both channels.
    r.cpu.Write16(kIpra, 0x0300);
    r.cpu.Write32(kVcrdma0, 0x66);
    r.cpu.Write32(kDmaor, 1);
    r.cpu.Write32(kTcr0, 1);
    // A single byte unit with fixed addresses is enough: the transfer finishes inside this write,
    // and the request exists right after it.
    r.cpu.Write32(kChcr0, kDe | (ie ? kIe : 0));
    EXPECT_EQ(r.cpu.interruptPending, ie ? 1 : 0);
    EXPECT_EQ(r.cpu.pendingVector, ie ? 0x66 : 0);
    // Clearing TE acknowledges it.
    r.cpu.Write32(kChcr0, kIe);
    EXPECT_EQ(r.cpu.interruptPending, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Free-running timer

TEST(Sh2Frt, ClockSelect) {
  // The counter gets the cycles divided by 8, 32 or 128, and the rest waits in frtPrescaler: 300
  // cycles at 128 make 2 counts and leave 44.
  struct Case {
    uint8_t tcr;
    std::vector<uint64_t> runs;  // cycles per sync
    uint16_t frc;
    uint64_t remainder;
  };
  const Case cases[] = {
      {0, {80}, 10, 0},
      {1, {80}, 2, 16},
      {2, {300}, 2, 44},
      {3, {80}, 10, 0},        // external clock counts as / 8
      {0, {7, 7, 7}, 2, 5},    // leftover cycles carry to the next sync
      {2, {127, 1}, 1, 0},
  };
  for (const Case& c : cases) {
    Rig r;
    r.cpu.Write8(kFrtTcr, c.tcr);
    // Separate syncs must add up as one: 7 + 7 + 7 = 21 cycles give 2 counts with 5 left, although
    // no single run reaches 8.
    for (uint64_t n : c.runs) r.Run(n);
    EXPECT_EQ(r.cpu.Read16(kFrc), c.frc) << int{c.tcr};
    EXPECT_EQ(r.cpu.frtPrescaler, c.remainder) << int{c.tcr};
  }
}

// A match counts when the counter arrives at a value, not when it starts there. With CCLRA,
// arriving at OCRA resets the counter in the same tick, so the period is OCRA ticks long: from 0
// with OCRA 10, 25 ticks are two periods and 5 more. From 8, two ticks reach the clear and six
// more end at 6, just short of OCRB 7.
TEST(Sh2Frt, CompareMatchAndOverflow) {
  struct Case {
    uint16_t frc, ocra, ocrb;
    bool cclra;
    uint64_t ticks;
    uint16_t frcAfter;
    uint8_t flags;  // FTCSR without CCLRA
  };
  const Case cases[] = {
      {90, 100, 0xFFFF, false, 9, 99, 0},
      {90, 100, 0xFFFF, false, 10, 100, 0x08},
      {90, 100, 0xFFFF, false, 20, 110, 0x08},
      {90, 100, 0xFFFF, true, 20, 10, 0x08},        // cleared on reaching OCRA
      {90, 100, 95, false, 5, 95, 0x04},
      {90, 100, 95, true, 20, 10, 0x0C},
      {100, 100, 0xFFFF, false, 20, 120, 0},        // starting on OCRA is no match
      {0xFFF0, 0xFFFF, 0xFFFF, false, 0x20, 0x10, 0x0E},
      {0xFFF0, 0x0008, 0x0020, false, 0x20, 0x10, 0x0A},  // matches after the wrap count too
      {0xFFF0, 0x0008, 0xFFF0, true, 0x1C, 0x04, 0x0A},   // overflow, then the clear
      {0xFFF0, 0xFFF8, 0xFFFF, true, 0x20, 0x18, 0x08},   // cleared before it could overflow
      {0, 10, 0xFFFF, true, 25, 5, 0x08},                 // several periods in one sync
      {0, 10, 7, true, 25, 5, 0x0C},
      {8, 10, 7, true, 10, 8, 0x0C},                      // OCRB reached in the period after the clear
      {8, 10, 7, true, 8, 6, 0x08},
  };
  for (const Case& c : cases) {
    Rig r;
    r.cpu.FRC = c.frc;
    r.cpu.OCRA = c.ocra;
    r.cpu.OCRB = c.ocrb;
    // Bit 0 is CCLRA; the flag bits start clear, so what is found afterwards was raised by this
    // run.
    r.cpu.FTCSR = c.cclra ? 1 : 0;
    // One sync covers the whole stretch at 8 cycles per tick, so wraps, clears and matches have to
    // be worked out together rather than tick by tick.
    r.Run(c.ticks * 8);
    SCOPED_TRACE(testing::Message() << std::hex << "FRC " << c.frc << " OCRA " << c.ocra << " OCRB " << c.ocrb
                                    << " CCLRA " << c.cclra << " ticks " << c.ticks);
    EXPECT_EQ(r.cpu.FRC, c.frcAfter);
    EXPECT_EQ(r.cpu.FTCSR & 0xFE, c.flags);
    EXPECT_EQ(r.cpu.FTCSR & 1, c.cclra ? 1 : 0);
  }
}

// The flags are raised in FTCSR whether or not TIER enables them; TIER only decides which of them
// ask for an interrupt.
TEST(Sh2Frt, FlagsInterruptOnlyWhenEnabled) {
  struct Case {
    uint8_t tier;
    uint8_t source;
    uint8_t vector;
  };
  const Case cases[] = {
      {0x01, kSourceNone, 0},
      {0x03, kSourceFrtOverflow, 0x52},  // OVIE
      {0x09, kSourceFrtCompare, 0x51},   // OCIAE
      {0x05, kSourceFrtCompare, 0x51},   // OCIBE
      {0x0B, kSourceFrtCompare, 0x51},   // compare beats overflow at one level
  };
  for (const Case& c : cases) {
    Rig r;
    r.cpu.Write16(kIprb, 0x0A00);
    // VCRC holds two vectors: the high byte is for input capture and the low byte for compare
    // match. The overflow vector is the high byte of VCRD.
    r.cpu.Write16(kVcrc, 0x5051);
    r.cpu.Write16(kVcrd, 0x5200);
    r.cpu.Write8(kTier, c.tier);
    // 0x20 ticks from 0xFFF0 pass OCRA at 0xFFF8, OCRB at 0xFFFC and the wrap to 0, so the three
    // flags end up set together as 0x0E.
    r.cpu.FRC = 0xFFF0;
    r.cpu.OCRA = 0xFFF8;
    r.cpu.OCRB = 0xFFFC;
    r.Run(0x20 * 8);
    SCOPED_TRACE(testing::Message() << std::hex << "TIER " << int{c.tier});
    EXPECT_EQ(r.cpu.FTCSR, 0x0E);
    EXPECT_EQ(r.cpu.pendingSource, c.source);
    EXPECT_EQ(r.cpu.pendingVector, c.vector);
    EXPECT_EQ(r.cpu.interruptPending, c.source != kSourceNone ? 1 : 0);
  }
}

// The cycle count moves without a call to SyncTimer, so the reads themselves must bring the timer
// forward. At 1600 cycles the counter stands at 200 and has passed 150, which makes the status
// read show OCFA.
TEST(Sh2Frt, RegisterReadsBringTheCounterUpToDate) {
  Rig r;
  r.cpu.cycles = 800;
  EXPECT_EQ(r.cpu.Read16(kFrc), 100u);
  r.cpu.OCRA = 150;
  r.cpu.cycles = 1600;
  EXPECT_EQ(r.cpu.Read8(kFtcsr), 0x08u);
}

TEST(Sh2Frt, InputCapture) {
  Rig r;
  r.cpu.Write16(kIprb, 0x0500);
  r.cpu.Write16(kVcrc, 0x4344);
  r.cpu.Write8(kTier, 0x80);
  r.cpu.cycles = 8 * 0x123;
  // The capture has to sync the timer first: the counter still held 0 until this call, and 8 *
  // 0x123 cycles make it 0x123.
  r.cpu.TriggerInputCapture();
  EXPECT_EQ(r.cpu.Read16(kFicr), 0x123u);
  EXPECT_EQ(r.cpu.FTCSR & 0x80, 0x80);
  EXPECT_EQ(r.cpu.pendingSource, kSourceFrtCapture);
  EXPECT_EQ(r.cpu.pendingVector, 0x43);
  EXPECT_EQ(r.cpu.pendingLevel, 5);
  // Writing zeros clears ICF and withdraws the request, while the enable bit in TIER stays on.
  r.cpu.Write8(kFtcsr, 0x00);
  EXPECT_EQ(r.cpu.pendingSource, kSourceNone);
}

// ---------------------------------------------------------------------------------------------
// Interrupt controller

TEST(Sh2Intc, PriorityOrder) {
  // Bits for the sources a row raises, so that several can compete in one case.
  enum : unsigned { kNmi = 1, kExternal = 2, kDivu = 4, kDma0 = 8, kDma1 = 16, kCapture = 32, kCompare = 64, kOverflow = 128 };
  struct Case {
    unsigned active;
    uint8_t external, divu, dma, frt;  // levels
    uint8_t source, level, vector;
  };
  // The higher level wins, and equal levels fall back to a fixed order: external line, division
  // unit, DMA 0, DMA 1, then the timer's capture, compare and overflow. NMI counts as level 16,
  // above anything a 4-bit priority field can express.
  const Case cases[] = {
      {kNmi | kExternal | kDivu, 15, 15, 15, 15, kSourceNmi, 16, 11},
      {kExternal | kDivu, 8, 8, 0, 0, kSourceExternal, 8, 0x40},
      {kExternal | kDivu, 8, 9, 0, 0, kSourceDivu, 9, 0x41},
      {kDivu | kDma0, 0, 7, 7, 0, kSourceDivu, 7, 0x41},
      {kDma0 | kDma1, 0, 0, 7, 0, kSourceDma0, 7, 0x42},
      {kDma1, 0, 0, 7, 0, kSourceDma1, 7, 0x43},
      {kDma0 | kCapture, 0, 0, 5, 9, kSourceFrtCapture, 9, 0x44},
      {kCapture | kCompare | kOverflow, 0, 0, 0, 4, kSourceFrtCapture, 4, 0x44},
      {kCompare | kOverflow, 0, 0, 0, 4, kSourceFrtCompare, 4, 0x45},
      {kOverflow | kDivu, 0, 3, 0, 4, kSourceFrtOverflow, 4, 0x46},
      {kDivu | kDma0, 0, 0, 0, 0, kSourceNone, 0, 0},  // priority 0 never requests
  };
  for (const Case& c : cases) {
    Rig r;
    // Division unit in bits 12 to 15, DMA in bits 8 to 11: levels 3 and 7 would make 0x3700.
    r.cpu.IPRA = static_cast<uint16_t>(c.divu << 12 | c.dma << 8);
    r.cpu.IPRB = static_cast<uint16_t>(c.frt << 8);
    r.cpu.VCRDIV = 0x41;
    r.cpu.VCRDMA0 = 0x42;
    r.cpu.VCRDMA1 = 0x43;
    r.cpu.VCRC = 0x4445;
    r.cpu.VCRD = 0x4600;
    // Enables the timer's interrupt sources, so the flags placed in FTCSR below decide alone which
    // of them request.
    r.cpu.TIER = 0x8F;
    if (c.active & kDivu) r.cpu.DVCR = 3;
    if (c.active & kDma0) r.cpu.dma[0].CHCR = kTe | kIe;
    if (c.active & kDma1) r.cpu.dma[1].CHCR = kTe | kIe;
    r.cpu.FTCSR = static_cast<uint8_t>((c.active & kCapture ? 0x80 : 0) | (c.active & kCompare ? 0x08 : 0) |
                                       (c.active & kOverflow ? 0x02 : 0));
    if (c.active & kNmi) r.cpu.nmi = 1;
    // SetExternalInterrupt re-evaluates the requests by itself. Rows without an external line need
    // the explicit call, because the fields above were set without going through the register
    // file.
    if (c.active & kExternal) {
      r.cpu.SetExternalInterrupt(c.external, 0x40);
    } else {
      r.cpu.RecalcInterrupts();
    }
    SCOPED_TRACE(testing::Message() << "active " << c.active);
    EXPECT_EQ(r.cpu.pendingSource, c.source);
    EXPECT_EQ(r.cpu.pendingLevel, c.level);
    EXPECT_EQ(r.cpu.pendingVector, c.vector);
    EXPECT_EQ(r.cpu.interruptPending, c.level > 0 ? 1 : 0);
  }
}

TEST(Sh2Intc, PendingNeedsALevelAboveTheMask) {
  for (uint32_t mask = 0; mask < 16; ++mask) {
    Rig r;
    // The mask occupies bits 4 to 7 of SR.
    r.cpu.SR = mask << 4;
    r.cpu.SetExternalInterrupt(7, 0x40);
    // The comparison is strict: level 7 gets through masks 0 to 6 and is held at 7.
    EXPECT_EQ(r.cpu.interruptPending, mask < 7 ? 1 : 0) << mask;
    r.cpu.SetNMI();
    // NMI's level of 16 exceeds even mask 15, so no SR value holds it back.
    EXPECT_EQ(r.cpu.interruptPending, 1) << mask;
    EXPECT_EQ(r.cpu.pendingSource, kSourceNmi);
  }
}

// Activity counts the change from nothing pending to something pending. A stronger request
// replacing a pending one, here level 6 and then NMI, adds nothing.
TEST(Sh2Intc, ActivityCountsNewlyPendingRequests) {
  Rig r;
  uint64_t before = g_activity;
  r.cpu.SetExternalInterrupt(5, 0x40);
  EXPECT_EQ(g_activity - before, 1u);
  before = g_activity;
  r.cpu.SetExternalInterrupt(6, 0x41);  // already pending
  r.cpu.SetNMI();
  EXPECT_EQ(g_activity - before, 0u);
}

// Entry pushes SR and then PC, loads PC from the vector table and raises the mask to the level
// taken, leaving the other SR bits alone: 0x301 at level 9 becomes 0x391. NMI's level 16 does not
// fit the field, so the mask becomes 15, and the bus gets no acknowledge for it.
TEST(Sh2Intc, TakeInterrupt) {
  struct Case {
    bool nmi;
    uint8_t level, vector;
    uint32_t srMask;  // SR.I after entry
    int acknowledged;
  };
  const Case cases[] = {
      {false, 9, 0x45, 9, 1},
      {false, 15, 0x7F, 15, 1},
      {true, 0, 0, 15, 0},
  };
  for (const Case& c : cases) {
    Rig r;
    const uint8_t vector = c.nmi ? 11 : c.vector;
    // The address contains the vector, so fetching from a wrong table slot gives a wrong PC. It is
    // only compared and never executed, so it may be odd.
    r.bus.PutHigh(vector * 4, 4, 0x06002000 + vector);
    r.cpu.SR = 0x301;
    r.cpu.PC = 0x06000500;
    if (c.nmi) {
      r.cpu.SetNMI();
    } else {
      r.cpu.SetExternalInterrupt(c.level, c.vector);
    }
    r.cpu.TakeInterrupt();
    SCOPED_TRACE(testing::Message() << "NMI " << c.nmi << " level " << int{c.level});
    EXPECT_EQ(r.cpu.R[15], kStack - 8);
    EXPECT_EQ(r.bus.GetHigh((kStack - 4) & 0xFFFFF, 4), 0x301u);
    EXPECT_EQ(r.bus.GetHigh((kStack - 8) & 0xFFFFF, 4), 0x06000500u);
    EXPECT_EQ(r.cpu.PC, 0x06002000u + vector);
    EXPECT_EQ(r.cpu.SR, 0x301u | c.srMask << 4);
    EXPECT_EQ(r.bus.acknowledged, c.acknowledged);
    EXPECT_EQ(r.cpu.nmi, 0);
    EXPECT_EQ(r.cpu.interruptPending, 0);
    EXPECT_EQ(r.cpu.pendingSource, kSourceNone);
  }
}

TEST(Sh2Intc, HeldLineStaysPendingAboveTheNewMask) {
  // An NMI taken while the external line stays up: the line is still pending at level 15, but
  // the NMI entry raised the mask to 15.
  Rig r;
  // Keeps the external request up after the acknowledge, as a device that has not been served yet
  // would.
  r.bus.dropLineOnAcknowledge = false;
  r.cpu.SetExternalInterrupt(12, 0x40);
  r.cpu.SetNMI();
  r.cpu.TakeInterrupt();
  EXPECT_EQ(r.bus.acknowledged, 0);
  // The source is still recorded although interruptPending is 0: the two are separate, so the
  // request can return once the mask drops.
  EXPECT_EQ(r.cpu.pendingSource, kSourceExternal);
  EXPECT_EQ(r.cpu.interruptPending, 0);
  // Taking the held line itself masks it at its own level.
  r.cpu.SR = 0;
  // Assigning SR directly does not re-evaluate the requests, so without this call the line would
  // still count as masked.
  r.cpu.RecalcInterrupts();
  r.cpu.TakeInterrupt();
  EXPECT_EQ(r.bus.acknowledged, 1);
  // The new mask equals the line's own level, and as 12 is not above 12 the handler is not
  // interrupted again by the request it is serving.
  EXPECT_EQ(r.cpu.InterruptMask(), 12u);
  EXPECT_EQ(r.cpu.pendingSource, kSourceExternal);
  EXPECT_EQ(r.cpu.interruptPending, 0);
}

}  // namespace
}  // namespace quorvalin::machine
