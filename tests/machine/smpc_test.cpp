// SMPC: register map, command acceptance and completion times, every command's effect, the
// INTBACK status and peripheral reports with continue and break.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "game/machine/machine.h"

namespace quorvalin::machine {
namespace {

// These tests drive the SMPC through its guest registers on a whole Machine and check the state
// each command leaves behind. A COMREG write only records the command and a due time in
// commandDue; the effect comes when SmpcCommand runs, so Run pairs Issue with Complete, which
// moves the clock to that time. Intback loads the IREG parameters before it runs the command.
// Continue and break requests are plain IREG0 writes made afterwards, and they count only while
// continuationPending is set.
constexpr uint32_t kIreg0 = 0x01, kIreg1 = 0x03, kIreg2 = 0x05, kIreg3 = 0x07;
constexpr uint32_t kComreg = 0x1F, kOreg0 = 0x21, kSr = 0x61, kSf = 0x63;

class SmpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Reset(true);
    m.now = 5000;
  }

  // Writes COMREG and returns the delay until completion.
  uint64_t Issue(uint8_t code) {
    // Setting SF first means a later check for SF == 0 proves that completion cleared it.
    m.SmpcWrite(kSf, 1);
    m.SmpcWrite(kComreg, code);
    // Meaningful only if a command is due: with commandDue at 0 the unsigned subtraction would
    // wrap to a huge delay.
    return m.smpc.commandDue - m.now;
  }
  // What the scheduler does at the due time.
  void Complete() {
    // A failed ASSERT leaves only this helper, not the calling test, so the checks after it still
    // run.
    ASSERT_NE(m.smpc.commandDue, 0u);
    m.now = m.smpc.commandDue;
    // Cleared before the command runs, because a nonzero commandDue makes the SMPC drop the next
    // COMREG write.
    m.smpc.commandDue = 0;
    m.SmpcCommand();
  }
  void Run(uint8_t code) {
    Issue(code);
    Complete();
  }
  // n runs from 0 to 31; OREG31 is at 0x21 + 62 = 0x5F.
  uint8_t Oreg(unsigned n) { return m.SmpcRead(kOreg0 + 2 * n); }
  void Intback(uint8_t ireg0, uint8_t ireg1) {
    m.SmpcWrite(kIreg0, ireg0);
    m.SmpcWrite(kIreg1, ireg1);
    m.SmpcWrite(kIreg2, 0xF0);
    Run(kIntback);
  }

  Machine m;
};

// --- registers ---

TEST_F(SmpcTest, RegisterMap) {
  // Each register gets its own value, so a read that lands on the wrong index shows up.
  for (unsigned n = 0; n < 32; ++n) m.smpc.OREG[n] = static_cast<uint8_t>(0x40 + n);
  m.smpc.SR = 0x12;
  m.smpc.SF = 1;
  EXPECT_EQ(m.SmpcRead(0x21), 0x40);
  EXPECT_EQ(m.SmpcRead(0x22), 0x40);  // an even offset reads the OREG below it
  EXPECT_EQ(m.SmpcRead(0x5F), 0x40 + 31);
  EXPECT_EQ(m.SmpcRead(0x5E), 0x40 + 30);
  EXPECT_EQ(m.SmpcRead(kSr), 0x12);
  EXPECT_EQ(m.SmpcRead(kSf), 1);

  // Write-only and unused registers read all ones.
  m.SmpcWrite(kIreg0, 0x11);
  m.SmpcWrite(0x75, 0x22);  // PDR1
  m.SmpcWrite(0x7F, 0x33);  // EXLE
  // 0x01, 0x75 and 0x7F were written just above, so 0xFF here shows that the stored values cannot
  // be read back.
  for (uint32_t offset : {0x00u, 0x01u, 0x0Du, 0x1Fu, 0x20u, 0x60u, 0x75u, 0x79u, 0x7Fu})
    EXPECT_EQ(m.SmpcRead(offset), 0xFF) << offset;
  EXPECT_EQ(m.smpc.PDR1, 0x22);
  EXPECT_EQ(m.smpc.EXLE, 0x33);

  // IREG n at 0x01 + 2n; an even offset writes the one below it.
  m.SmpcWrite(0x0C, 0x66);
  m.SmpcWrite(0x02, 0x77);
  EXPECT_EQ(m.smpc.IREG[5], 0x66);
  EXPECT_EQ(m.smpc.IREG[0], 0x77);
  m.SmpcWrite(0x0E, 0x99);  // no IREG7
  EXPECT_EQ(m.smpc.IREG[6], 0);

  // Any SF write sets it.
  m.smpc.SF = 0;
  m.SmpcWrite(kSf, 0);
  EXPECT_EQ(m.smpc.SF, 1);

  // Offsets beyond the register file wrap inside it.
  EXPECT_EQ(m.SmpcRead(0xFFFFFFE1), m.SmpcRead(0x61));
  m.SmpcWrite(0xFFFFFF81, 0x55);
  EXPECT_EQ(m.smpc.IREG[0], 0x55);
}

TEST_F(SmpcTest, ResetState) {
  EXPECT_EQ(m.smpc.SR, 0x80);
  EXPECT_EQ(m.smpc.resetDisabled, 1);
  EXPECT_EQ(m.smpc.commandDue, 0u);
}

// --- acceptance ---

TEST_F(SmpcTest, CompletionTimes) {
  struct Case {
    uint8_t code;
    uint64_t delay;
  };
  const Case cases[] = {{kSshon, 240},      {kSndoff, 240},       {0x0C, 240},
                        {kSysres, 200'000}, {kCkchg352, 200'000}, {kCkchg320, 200'000},
                        {kIntback, 240},    {kResdisa, 240},      {0xFF, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The commands in this loop are never completed, so without this the second one would be
    // dropped and COMREG would keep the first code.
    m.smpc.commandDue = 0;
    EXPECT_EQ(Issue(c.code), c.delay);
    EXPECT_EQ(m.smpc.COMREG, c.code);
  }
}

TEST_F(SmpcTest, SecondCommandWhileOneIsDueIsDropped) {
  Issue(kSndon);
  const uint64_t due = m.smpc.commandDue;
  // 100 cycles is still inside the 240-cycle delay, so the first command remains due.
  m.now += 100;
  m.SmpcWrite(kComreg, kSysres);
  EXPECT_EQ(m.smpc.COMREG, kSndon);
  EXPECT_EQ(m.smpc.commandDue, due);
  // The counters are indexed by command code and count accepted commands only.
  EXPECT_EQ(m.smpcCommands[kSndon], 1u);
  EXPECT_EQ(m.smpcCommands[kSysres], 0u);

  Complete();
  Issue(kSndon);
  EXPECT_EQ(m.smpcCommands[kSndon], 2u);
}

TEST_F(SmpcTest, UnknownCommandCompletesWithItsCode) {
  Run(0x0A);
  EXPECT_EQ(Oreg(31), 0x0A);
  EXPECT_EQ(m.smpc.SF, 0);
  EXPECT_EQ(m.scu.IST, 0u);  // only INTBACK raises an interrupt
}

// --- commands ---

TEST_F(SmpcTest, SlaveOnAndOff) {
  // Values that differ from the reset state, so that a reset of the slave can be seen.
  m.slave.R[3] = 0x1234;
  m.slave.SR = 0;
  m.slaveLag = 77;
  Run(kSshon);
  EXPECT_EQ(m.slaveRunning, 1);
  EXPECT_EQ(m.slave.R[3], 0u);  // reset
  EXPECT_EQ(m.slave.SR, 0xF0u);
  EXPECT_EQ(m.slaveLag, 0u);
  EXPECT_EQ(Oreg(31), kSshon);
  EXPECT_EQ(m.smpc.SF, 0);

  // Already running: no second reset.
  m.slave.R[3] = 0x1234;
  Run(kSshon);
  EXPECT_EQ(m.slave.R[3], 0x1234u);

  Run(kSshoff);
  EXPECT_EQ(m.slaveRunning, 0);
  // Switching the slave off stops it but leaves its registers alone.
  EXPECT_EQ(m.slave.R[3], 0x1234u);
}

TEST_F(SmpcTest, SoundOnAndOff) {
  // Two big-endian 68000 vectors: the initial stack pointer 0x00007F00, then the initial PC
  // 0x00001000.
  const uint8_t vectors[8] = {0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x10, 0x00};
  std::memcpy(m.soundRam.data(), vectors, sizeof vectors);
  m.soundCpuRemainder = 99;
  Run(kSndon);
  EXPECT_EQ(m.soundCpuRunning, 1);
  EXPECT_EQ(m.soundCpuRemainder, 0u);
  EXPECT_EQ(m.m68k.PC, 0x1000u);  // restarted from the vectors in sound RAM
  EXPECT_EQ(m.m68k.A[7], 0x7F00u);
  m.soundCpuRemainder = 99;
  Run(kSndon);  // already running: untouched
  EXPECT_EQ(m.soundCpuRemainder, 99u);
  Run(kSndoff);
  EXPECT_EQ(m.soundCpuRunning, 0);
}

TEST_F(SmpcTest, ClockChange) {
  m.slaveRunning = 1;
  // Unmasks every SCU source, so the 0xBFFF expected below can only come from the clock change.
  m.ScuWrite(0xA0, 0);
  m.scu.IST = 0x12;
  m.slave.SetExternalInterrupt(6, 0x43);
  Run(kCkchg352);
  EXPECT_EQ(m.clock, kClock352);
  EXPECT_EQ(m.mode352, 1);
  EXPECT_EQ(m.slaveRunning, 0);
  EXPECT_EQ(m.master.nmi, 1);
  EXPECT_EQ(m.scu.IMS, 0xBFFFu);
  EXPECT_EQ(m.scu.IST, 0u);
  EXPECT_EQ(m.slave.externalLevel, 0);
  EXPECT_EQ(m.smpc.SF, 0);

  // The first change left the NMI pending; clearing it shows that the second change raises its
  // own.
  m.master.nmi = 0;
  Run(kCkchg320);
  EXPECT_EQ(m.clock, kClock320);
  EXPECT_EQ(m.mode352, 0);
  EXPECT_EQ(m.master.nmi, 1);
}

TEST_F(SmpcTest, SystemResetIsAWarmMachineReset) {
  m.scu.IMS = 0;
  m.smpc.resetDisabled = 0;
  m.slaveRunning = 1;
  m.highRamData[0] = 0x5A;
  Run(kSysres);
  EXPECT_EQ(m.scu.IMS, 0xBFFFu);
  EXPECT_EQ(m.smpc.SR, 0x80);
  EXPECT_EQ(m.smpc.resetDisabled, 1);
  EXPECT_EQ(m.slaveRunning, 0);
  EXPECT_EQ(m.highRamData[0], 0x5A);  // warm: memory kept
  EXPECT_EQ(m.smpc.SF, 0);
}

TEST_F(SmpcTest, SmemNmiAndResetButton) {
  m.SmpcWrite(kIreg0, 0xDE);
  m.SmpcWrite(kIreg1, 0xAD);
  m.SmpcWrite(kIreg2, 0xBE);
  m.SmpcWrite(kIreg3, 0xEF);
  Run(kSetsmem);
  // SMEM takes IREG0 to IREG3 in that order.
  EXPECT_EQ(0, std::memcmp(m.smpc.SMEM, "\xDE\xAD\xBE\xEF", 4));

  Run(kNmireq);
  EXPECT_EQ(m.master.nmi, 1);

  Run(kResenab);
  // The flag has inverted sense: enabling the reset button clears it.
  EXPECT_EQ(m.smpc.resetDisabled, 0);
  Run(kResdisa);
  EXPECT_EQ(m.smpc.resetDisabled, 1);
}

// --- INTBACK ---

TEST_F(SmpcTest, StatusReportWithTheDefaultTime) {
  Intback(1, 0x00);
  // OREG1 to OREG7 hold the time in BCD, except OREG3, which has the weekday in its high nibble
  // and the month in its low one: 0x11 is Monday, January.
  const uint8_t expected[16] = {0xC0, 0x19, 0x96, 0x11, 0x01, 0x00, 0x00, 0x00,
                                0x00, 0x04, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (unsigned n = 0; n < 16; ++n) EXPECT_EQ(Oreg(n), expected[n]) << n;
  EXPECT_EQ(Oreg(31), kIntback);
  EXPECT_EQ(m.smpc.SR, 0x40);
  EXPECT_EQ(m.smpc.SF, 0);
  EXPECT_EQ(m.scu.IST, 1u << kScuSystemManager);

  Run(kResenab);
  Intback(1, 0x00);
  // Bit 6 of OREG0 follows resetDisabled, so 0xC0 drops to 0x80 once the button is enabled.
  EXPECT_EQ(Oreg(0), 0x80);
}

TEST_F(SmpcTest, StatusReportFields) {
  m.clockReader = [] { return int64_t{1709214356}; };  // 2024-02-29 13:45:56, a Thursday
  m.smpc.SMEM[0] = 1;
  m.smpc.SMEM[3] = 4;
  m.mode352 = 1;
  for (unsigned n = 16; n < 32; ++n) m.smpc.OREG[n] = 0xAB;
  Intback(1, 0x08 | 0x02 | 0x10 | 0x80);  // PEN, port 1 mode 1, port 2 mode 2
  // Against the default report, 352 mode turns OREG10 from 0x34 into 0x74, and the four SMEM bytes
  // appear in OREG12 to OREG15.
  const uint8_t expected[16] = {0xC0, 0x20, 0x24, 0x42, 0x29, 0x13, 0x45, 0x56,
                                0x00, 0x04, 0x74, 0x00, 0x01, 0x00, 0x00, 0x04};
  for (unsigned n = 0; n < 16; ++n) EXPECT_EQ(Oreg(n), expected[n]) << n;
  EXPECT_EQ(Oreg(16), 0xAB);  // untouched
  EXPECT_EQ(Oreg(30), 0xAB);
  // The port modes move from IREG1 bits 7-6 and 5-4 to SR bits 3-2 and 1-0. 0x20 says that pad
  // data is still to come.
  EXPECT_EQ(m.smpc.SR, 0x40 + 0x20 + 2 * 4 + 1);
}

TEST_F(SmpcTest, StatusThenPadsOnContinue) {
  m.padReader = [](int port) { return uint16_t(port == 0 ? 0x8400 : 0x0038); };
  Intback(1, 0x08 | 0x02);  // PEN, no wait for the line
  EXPECT_EQ(m.smpc.continuationPending, 1);
  EXPECT_EQ(m.smpc.SR, 0x60);
  // Cleared so that the interrupt checked at the end must come from the pad report.
  m.scu.IST = 0;

  m.SmpcWrite(kIreg0, 0x80);  // continue
  EXPECT_EQ(m.smpc.SF, 1);
  EXPECT_EQ(m.smpc.commandDue, m.now + 1000);
  EXPECT_EQ(m.smpcCommands[kIntback], 1u);  // a continue is not a new command
  Complete();
  // Four bytes per port, the last two being the buttons inverted: 0x8400 becomes 0x7BFF and 0x0038
  // becomes 0xFFC7.
  const uint8_t expected[8] = {0xF1, 0x02, 0x7B, 0xFF, 0xF1, 0x02, 0xFF, 0xC7};
  for (unsigned n = 0; n < 8; ++n) EXPECT_EQ(Oreg(n), expected[n]) << n;
  // The fill includes OREG31, which does not receive the command code in a pad report.
  for (unsigned n = 8; n < 32; ++n) EXPECT_EQ(Oreg(n), 0xFF) << n;
  EXPECT_EQ(m.smpc.SR, 0xC0);
  EXPECT_EQ(m.smpc.continuationPending, 0);
  EXPECT_EQ(m.smpc.SF, 0);
  EXPECT_EQ(m.scu.IST, 1u << kScuSystemManager);
}

TEST_F(SmpcTest, ContinueHeldForTheLine) {
  Intback(1, 0x08);  // PEN, IREG1 bit 1 clear: the pads wait for the line
  EXPECT_EQ(m.smpc.holdForLine, 1);
  m.SmpcWrite(kIreg0, 0x80);
  EXPECT_EQ(m.smpc.SF, 1);
  // The request is noted in SF but has no due time yet; the raster supplies one when it releases
  // the hold.
  EXPECT_EQ(m.smpc.commandDue, 0u);
}

TEST_F(SmpcTest, HeldContinueIsReleasedSixteenLinesBeforeVBlankIn) {
  Intback(1, 0x08);
  m.SmpcWrite(kIreg0, 0x80);
  // Drive the raster until the SMPC command comes due.
  for (int i = 0; i < 4 * 263 && m.smpc.commandDue == 0; ++i) {
    m.now = m.vdp.nextPhaseTime;
    m.VdpPhase();
  }
  ASSERT_NE(m.smpc.commandDue, 0u);
  EXPECT_EQ(m.vdp.currentLine, 224 - 16);
  EXPECT_EQ(m.smpc.holdForLine, 0);
  Complete();
  EXPECT_EQ(Oreg(0), 0xF1);
  EXPECT_EQ(m.smpc.continuationPending, 0);
}

TEST_F(SmpcTest, BreakEndsTheContinuation) {
  Intback(1, 0x08 | 0x02);
  m.SmpcWrite(kIreg0, 0x40);
  EXPECT_EQ(m.smpc.continuationPending, 0);
  EXPECT_EQ(m.smpc.commandDue, 0u);
  // Without a continuation IREG0 bits are plain data.
  m.SmpcWrite(kIreg0, 0x80);
  // The same write schedules a report while a continuation is pending; here it must not.
  EXPECT_EQ(m.smpc.commandDue, 0u);
}

TEST_F(SmpcTest, PadsAtOnceWithoutStatus) {
  // With no status requested, the pad data comes with the first completion, and the clear IREG1
  // bit 1 does not hold it for the line.
  Intback(0, 0x08);
  EXPECT_EQ(Oreg(0), 0xF1);
  EXPECT_EQ(Oreg(1), 0x02);
  EXPECT_EQ(Oreg(2), 0xFF);  // no reader: nothing pressed
  EXPECT_EQ(Oreg(3), 0xFF);
  EXPECT_EQ(Oreg(4), 0xF1);
  EXPECT_EQ(m.smpc.SR, 0xC0);
  EXPECT_EQ(m.smpc.continuationPending, 0);
  EXPECT_EQ(m.smpc.holdForLine, 0);
  EXPECT_EQ(m.smpc.SF, 0);
  EXPECT_EQ(m.scu.IST, 1u << kScuSystemManager);
}

TEST_F(SmpcTest, NoStatusAndNoPadsLeavesOregButStillInterrupts) {
  for (unsigned n = 0; n < 31; ++n) m.smpc.OREG[n] = static_cast<uint8_t>(n);
  // SR must survive as it was, so it is saved rather than compared with a fixed value.
  const uint8_t sr = m.smpc.SR;
  Intback(0, 0x02);
  for (unsigned n = 0; n < 31; ++n) EXPECT_EQ(Oreg(n), n) << n;
  EXPECT_EQ(m.smpc.SR, sr);
  EXPECT_EQ(m.smpc.SF, 0);
  EXPECT_EQ(m.scu.IST, 1u << kScuSystemManager);
}

TEST_F(SmpcTest, DamagedPeripheralPositionStartsANewReport) {
  // The position is below the length, so a bare position < length test would take this for a
  // half-sent report and read far beyond the data.
  m.smpc.peripheralLength = 0xFFFFFFFF;
  m.smpc.peripheralPosition = 0x7FFFFFFF;
  m.SmpcPeripheralReport();
  EXPECT_EQ(Oreg(0), 0xF1);
  // Two ports of four bytes make 8, and the position returns to 0 because the whole report fits in
  // one go.
  EXPECT_EQ(m.smpc.peripheralLength, 8u);
  EXPECT_EQ(m.smpc.peripheralPosition, 0u);
}

}  // namespace
}  // namespace quorvalin::machine
