// The high-level BIOS driven routine by routine: installation, the CD wait and the boot, the
// system calls, interrupt entry and exit, the clock change, the reports, the BIOS section of
// save states and the backup library.
//
// The BIOS and the backup memory are process-wide: the tests that need them untouched come first.

#include "game/machine/hle_bios.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/machine/backup.h"
#include "game/machine/code_epoch.h"
#include "game/machine/machine.h"
#include "game/machine/state.h"
#include "tests/machine/guest_program.h"

namespace quorvalin::machine {
namespace {

namespace fs = std::filesystem;
using test::GuestByte;
using test::GuestWord;

constexpr uint32_t kCaller = 0x06004010;  // PR of every call: where the routines return to

hle::BootImage Image(uint32_t load = 0x06004000, size_t programSize = 0x100) {
  hle::BootImage image;
  // The system area is 0x8000 bytes with a single marker at 0xE00. The boot puts it so that the
  // marker lands at 0x06002E00, which is also where the master starts.
  image.systemArea.assign(0x8000, 0);
  std::memcpy(image.systemArea.data(), "SEGA SEGASATURN ", 16);
  for (size_t i = 0; i < 4; ++i)
    image.systemArea[0xF0 + i] = static_cast<uint8_t>(load >> (24 - 8 * i));
  image.systemArea[0xE00] = 0xAB;
  image.firstProgram.resize(programSize);
  // The pattern starts with 1, so even the first byte differs from cleared RAM. Tests work out any
  // later byte from its offset as i * 3 + 1.
  for (size_t i = 0; i < programSize; ++i) image.firstProgram[i] = static_cast<uint8_t>(i * 3 + 1);
  image.loadAddress = load;
  return image;
}

// The mask drops the cache area bits and aligns the address, as GuestWord does, so both helpers
// reach the same word.
void PutWord(Machine& m, uint32_t address, uint32_t v) { m.BusWrite32(address & 0x07FFFFFC, v); }

class Bios : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<Machine>();
    // Install comes before the reset because it loads the ROM with the reset vectors, and the
    // reset takes PC and R15 from there.
    hle::Install(*m, Image());
    m->Reset(true);
  }

  // Visits the CD wait until the master leaves it; the number of visits.
  uint32_t WaitForBoot(std::string* messages = nullptr) {
    EXPECT_TRUE(hle::Run(m->master, 0x1000));
    // Everything the boot prints is captured, wanted or not. GoogleTest allows one capture of
    // stderr at a time, so this must not be called while a test has its own capture open.
    testing::internal::CaptureStderr();
    uint32_t visits = 0;
    // A drive that never gets ready starts on visit 60001, so the limit of 70000 is reached only
    // when the wait does not end at all.
    while (m->master.PC == 0x1020 && visits < 70000) {
      hle::Run(m->master, 0x1020);
      ++visits;
    }
    const std::string out = testing::internal::GetCapturedStderr();
    if (messages != nullptr) *messages = out;
    return visits;
  }

  // Runs one routine on a CPU with R4-R7 set and PR at the caller; the routine's R0.
  uint32_t Call(SH2& cpu, uint32_t routine, std::initializer_list<uint32_t> args = {}) {
    // Arguments go to R4 and up, following the SH-2 calling convention. Registers without an
    // argument keep their old values, which is why some tests pass zeros explicitly.
    uint32_t r = 4;
    for (uint32_t a : args) cpu.R[r++] = a;
    cpu.PR = kCaller;
    cpu.PC = routine;
    EXPECT_TRUE(hle::Run(cpu, routine)) << std::hex << routine;
    // A routine that leaves R0 alone gives back whatever was there before. The date tests use this
    // by loading R0 with a known value first.
    return cpu.R[0];
  }
  uint32_t Call(uint32_t routine, std::initializer_list<uint32_t> args = {}) {
    return Call(m->master, routine, args);
  }

  std::unique_ptr<Machine> m;
};

// --- installation ---

TEST(BiosNotInstalled, RunRefusesEveryAddress) {
  auto m = std::make_unique<Machine>();
  EXPECT_FALSE(hle::Active());
  // A refusal also leaves the CPU alone, as the PC checked below shows, so the caller can go on
  // with the address itself.
  for (uint32_t pc : {0x1000u, 0x1020u, 0x2268u}) EXPECT_FALSE(hle::Run(m->master, pc));
  EXPECT_EQ(m->master.PC, 0u);
}

TEST_F(Bios, BackupServicesAnswerDeviceErrorBeforeAnImageIsOpened) {
  // Functions 0 to 7 lie four bytes apart from 0x1054 to 0x1070, and 1 is the answer for a missing
  // device. This has to run before a test opens an image, because the BIOS would keep that one
  // open.
  for (uint32_t f = 0; f < 8; ++f)
    EXPECT_EQ(Call(0x1054 + 4 * f, {0, 0x06005000, 0x06006000, 0}), 1u) << f;
  // The 0 is a packed date and not a success code: the record in cleared RAM is all zeros and
  // packs to 0.
  EXPECT_EQ(Call(0x1078, {0x06005000}), 0u) << "the date services need no image";
}

TEST_F(Bios, InstallLoadsARomOfResetVectorsOnly) {
  EXPECT_TRUE(hle::Active());
  // Two pairs of PC and stack pointer, 0x00001000 and 0x06002000, one for a power-on reset and one
  // for a manual reset.
  const uint8_t vectors[16] = {0, 0, 0x10, 0, 0x06, 0, 0x20, 0, 0, 0, 0x10, 0, 0x06, 0, 0x20, 0};
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(m->rom[i], vectors[i]) << i;
  size_t notFF = 0;
  for (size_t i = 16; i < 0x80000; ++i) notFF += m->rom[i] != 0xFF;
  EXPECT_EQ(notFF, 0u);
  // The reset sends both CPUs to the reset entry on the boot stack.
  EXPECT_EQ(m->master.PC, 0x1000u);
  EXPECT_EQ(m->master.R[15], 0x06002000u);
  EXPECT_EQ(m->slave.PC, 0x1000u);
}

TEST_F(Bios, AddressesThatAreNoRoutineAreRefused) {
  // The values sit at the borders: 0x1002 is not aligned, 0x10FC follows the last interrupt entry
  // 0x10F8, and 0x1FFC and 0x2400 lie on either side of the range of services that are not
  // implemented.
  for (uint32_t pc : {0x0u, 0x0FFCu, 0x1002u, 0x10FCu, 0x1FFCu, 0x2400u, 0x80000u}) {
    // A known PC outside the BIOS shows that a refused address changes nothing.
    m->master.PC = 0x06004000;
    EXPECT_FALSE(hle::Run(m->master, pc)) << std::hex << pc;
    EXPECT_EQ(m->master.PC, 0x06004000u);
  }
  testing::internal::CaptureStderr();
  EXPECT_TRUE(hle::Run(m->master, 0x2001)) << "services that are not implemented, any alignment";
  testing::internal::GetCapturedStderr();
}

// --- the boot ---

TEST_F(Bios, ReadyDriveBootsOnVisit12001AfterAuthenticationAndSeek) {
  ASSERT_TRUE(hle::Run(m->master, 0x1000));
  EXPECT_EQ(m->master.PC, 0x1020u);
  EXPECT_EQ(m->master.SR, 0xF0u);
  EXPECT_EQ(m->master.cycles, 1000u);
  uint32_t visits = 0;
  // Takes the number of the last visit to make, so calls with 2999 and then 3000 pin an event to
  // one visit. An ASSERT that fails in here leaves the lambda and not the test.
  auto visitUntil = [&](uint32_t n) {
    while (visits < n) {
      ASSERT_EQ(m->master.PC, 0x1020u) << "left the wait on visit " << visits;
      hle::Run(m->master, 0x1020);
      ++visits;
    }
  };
  visitUntil(2999);
  EXPECT_EQ(m->cdCommands[0xE0], 0u);
  visitUntil(3000);
  EXPECT_EQ(m->cdCommands[0xE0], 1u) << "authentication on visit 3000";
  visitUntil(8999);
  EXPECT_EQ(m->cdCommands[0x11], 0u);
  visitUntil(9000);
  EXPECT_EQ(m->cdCommands[0x11], 1u) << "seek on visit 9000";
  visitUntil(12000);
  EXPECT_EQ(m->master.PC, 0x1020u) << "no readiness check before visit 12001";
  // A visit costs 4096 cycles whether or not it sends a command, so the length of the wait follows
  // from the number of visits.
  EXPECT_EQ(m->master.cycles, 1000u + 12000u * 4096u);
  hle::Run(m->master, 0x1020);
  EXPECT_EQ(m->master.PC, 0x06002E00u) << "the drive reported PAUSE with a known track";
  EXPECT_EQ(m->master.cycles, 1000u + 12001u * 4096u);
}

TEST_F(Bios, DriveThatNeverGetsReadyBootsOnVisit60001WithAMessage) {
  ASSERT_TRUE(hle::Run(m->master, 0x1000));
  // The BIOS sends its own seek on visit 9000. The drive is stopped after it, since a stop sent
  // earlier would be followed by that seek.
  for (uint32_t i = 0; i < 9000; ++i) hle::Run(m->master, 0x1020);
  // Stop the drive (seek to 0): it reports STANDBY from now on.
  m->master.Write16(0x25890018, 0x1100);
  // CR1 = 0x1100 with CR2 = 0 is the stop form of the seek. The addresses are the cache-through
  // image of the CD registers, and CR4 comes last to start the command.
  m->master.Write16(0x2589001C, 0);
  m->master.Write16(0x25890020, 0);
  m->master.Write16(0x25890024, 0);
  testing::internal::CaptureStderr();
  uint32_t visits = 9000;
  while (m->master.PC == 0x1020 && visits < 70000) {
    hle::Run(m->master, 0x1020);
    ++visits;
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(visits, 60001u);
  EXPECT_EQ(m->master.PC, 0x06002E00u);
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "quorvalin: the CD drive did not get ready (status %04X %04X); starting anyway\n",
                m->BusRead16(0x05890018), m->BusRead16(0x0589001C));
  EXPECT_EQ(out, expected);
}

TEST_F(Bios, BootBuildsTablesWorkAreaAndStartsTheDisc) {
  const uint64_t epoch = g_codeEpoch;
  // Semaphores are single bytes from 0x06000B00 on, so this word covers numbers 16 to 19. It is
  // filled beforehand because cleared RAM would hide a boot that does not clear it.
  PutWord(*m, 0x06000B10, 0x12345678);  // semaphores start free
  WaitForBoot();
  ASSERT_EQ(m->master.PC, 0x06002E00u);
  EXPECT_GT(g_codeEpoch, epoch) << "loaded code must be compared again";

  struct Entry {
    uint32_t vector, master, slave;
  };
  // The master's entry for an SCU vector v is 0x107C + 4 * (v - 0x40): 0x48 gives 0x109C and 0x5F
  // gives 0x10F8. Vector 0x4E has no entry of its own and gets the default 0x1004. On the slave
  // all the interrupt vectors listed lead to that default.
  for (const Entry& e :
       {Entry{0, 0x1004, 0x1004}, Entry{4, 0x1008, 0x1008}, Entry{6, 0x1008, 0x1008},
        Entry{9, 0x1008, 0x1008}, Entry{10, 0x1008, 0x1008}, Entry{11, 0x100C, 0x1004},
        Entry{0x40, 0x107C, 0x1004}, Entry{0x48, 0x109C, 0x1004}, Entry{0x4D, 0x10B0, 0x1004},
        Entry{0x4E, 0x1004, 0x1004}, Entry{0x50, 0x10BC, 0x1004}, Entry{0x5F, 0x10F8, 0x1004},
        Entry{0x7F, 0x1004, 0x1004}}) {
    EXPECT_EQ(GuestWord(*m, 0x06000000 + 4 * e.vector), e.master) << "master vector " << e.vector;
    EXPECT_EQ(GuestWord(*m, 0x06000400 + 4 * e.vector), e.slave) << "slave vector " << e.vector;
  }
  struct Word {
    uint32_t address, value;
  };
  // A slot without an implementation holds 0x2000 plus the low bits of its own address: 0x06000268
  // holds 0x2268. The report of such a call can name the slot from the address alone. The words
  // from 0x06000A00 are the handlers, those from 0x06000A80 the priority table.
  for (const Word& w :
       {Word{0x06000200, 0},          Word{0x06000240, 0x32524459}, Word{0x06000250, 0x1014},
        Word{0x06000258, 0x1010},     Word{0x06000268, 0x2268},     Word{0x060002DC, 0x22DC},
        Word{0x06000280, 0x1038},     Word{0x060002B0, 0x06004000}, Word{0x06000300, 0x1024},
        Word{0x06000308, 0x1010},     Word{0x06000324, 0},          Word{0x0600032C, 0x232C},
        Word{0x06000348, 0xFFFFFFFF}, Word{0x06000354, 0},          Word{0x06000358, 0x1050},
        Word{0x0600035C, 0x235C},     Word{0x0600037C, 0x1010},     Word{0x06000A00, 0x1010},
        Word{0x06000A7C, 0x1010},     Word{0x06000A80, 0x00F0FFFF}, Word{0x06000AA0, 0x0080FF80},
        Word{0x06000AA4, 0x0070FE00}, Word{0x06000AFC, 0x0070FE00}, Word{0x06000B10, 0}}) {
    EXPECT_EQ(GuestWord(*m, w.address), w.value) << std::hex << w.address;
  }
  // The disc's data, the on-chip modules, the SCU and the master's registers.
  EXPECT_EQ(GuestByte(*m, 0x06002E00), 0xAB);
  EXPECT_EQ(GuestByte(*m, 0x06004000), 1);
  EXPECT_EQ(GuestByte(*m, 0x060040FF), static_cast<uint8_t>(0xFF * 3 + 1));
  EXPECT_EQ(m->master.ICR, 1);
  EXPECT_EQ(m->master.VCRA, 0x6061);
  EXPECT_EQ(m->master.VCRDIV, 0x6E);
  EXPECT_EQ(m->master.TIER, 0x81);
  // The kept mask is all ones, but bit 14 does not exist in the register, hence 0xBFFF.
  EXPECT_EQ(m->scu.IMS, 0xBFFFu);
  EXPECT_EQ(m->scu.regs[0x14 / 4], 7u);
  EXPECT_EQ(m->scu.regs[0x90 / 4], 0x3FFu);
  EXPECT_EQ(m->master.R[15], 0x06002000u);
  EXPECT_EQ(m->master.VBR, 0x06000000u);
  EXPECT_EQ(m->master.SR, 0u);
}

TEST_F(Bios, FirstProgramGoesToHighWorkRamAtTheLoadOffset) {
  struct Case {
    uint32_t load;
    size_t size;
    uint32_t lastOffset;  // of the last byte copied
  };
  // The load address counts only by its offset within 1 MB, so 0x00204000 also ends up in high
  // work RAM at 0x4000. The last case has 0x20000 bytes with room for 0x10000, and the copy stops
  // at the end of the RAM.
  for (const Case& c : {Case{0x06004000, 0x100, 0x40FF}, Case{0x00204000, 0x100, 0x40FF},
                        Case{0x060F0000, 0x20000, 0xFFFFF}}) {
    hle::Install(*m, Image(c.load, c.size));
    m->Reset(true);
    WaitForBoot();
    const uint8_t* ram = m->highRam;
    const uint32_t offset = c.load & 0xFFFFF;
    EXPECT_EQ(ram[offset], 1) << std::hex << c.load;
    EXPECT_EQ(ram[c.lastOffset], static_cast<uint8_t>((c.lastOffset - offset) * 3 + 1));
    EXPECT_EQ(m->lowRam[0x4000], 0) << "never low work RAM";
  }
}

TEST_F(Bios, EmptyBootImageBootsWithNothingLoaded) {
  hle::Install(*m, hle::BootImage{});
  m->Reset(true);
  WaitForBoot();
  EXPECT_EQ(m->master.PC, 0x06002E00u);
  // With an empty image nothing is copied, yet the boot still builds its tables and starts at the
  // usual address.
  EXPECT_EQ(GuestWord(*m, 0x06002E00), 0u);
  EXPECT_EQ(GuestWord(*m, 0x060002B0), 0u) << "load address 0";
  EXPECT_EQ(GuestWord(*m, 0x06000300), 0x1024u);
}

TEST_F(Bios, SlaveResetEntryParksTheSlaveAtTheIdleRoutine) {
  WaitForBoot();
  SH2& s = m->slave;
  // A value other than zero shows that the entry clears the registers.
  s.R[3] = 99;
  // Both CPUs use the same reset entry. The slave skips the CD wait and goes straight to the
  // address in 0x06000250, which the master's boot has set to the idle routine 0x1014.
  ASSERT_TRUE(hle::Run(s, 0x1000));
  EXPECT_EQ(s.PC, 0x1014u);
  EXPECT_EQ(s.R[15], 0x06001000u) << "no stack word at 0x060002AC";
  EXPECT_EQ(s.R[3], 0u);
  EXPECT_EQ(s.VBR, 0x06000400u);
  EXPECT_EQ(s.SR, 0u);
  EXPECT_EQ(s.ICR, 0);
  EXPECT_EQ(GuestWord(*m, 0x06000244), 0x32524453u);
  const uint64_t cycles = s.cycles;
  ASSERT_TRUE(hle::Run(s, 0x1014));
  EXPECT_EQ(s.PC, 0x1014u);
  // The idle routine leads back to itself and spends 64 cycles a time, so the slave's clock keeps
  // moving while it waits.
  EXPECT_EQ(s.cycles, cycles + 64);
  // A game's entry point and stack.
  PutWord(*m, 0x06000250, 0x06030000);
  // A word other than zero at 0x060002AC replaces the default stack 0x06001000. Both words are
  // read at the reset, so a game has to write them before it starts the slave.
  PutWord(*m, 0x060002AC, 0x06020000);
  ASSERT_TRUE(hle::Run(s, 0x1000));
  EXPECT_EQ(s.PC, 0x06030000u);
  EXPECT_EQ(s.R[15], 0x06020000u);
}

// --- system calls ---

TEST_F(Bios, InterruptHandlersAndVectorTableEntries) {
  WaitForBoot();
  SH2& c = m->master;
  Call(0x1024, {0x41, 0x06005000});
  // Handler slots start at 0x06000A00 for vector 0x40, four bytes each, so vector 0x41 is at
  // 0x06000A04.
  EXPECT_EQ(GuestWord(*m, 0x06000A04), 0x06005000u);
  EXPECT_EQ(Call(0x1028, {0x41}), 0x06005000u);
  Call(0x1024, {0x41, 0});
  EXPECT_EQ(GuestWord(*m, 0x06000A04), 0x1010u) << "no handler: the plain return";
  EXPECT_EQ(c.PC, kCaller);

  Call(0x102C, {0x20, 0x06006000});
  EXPECT_EQ(GuestWord(*m, 0x06000080), 0x06006000u);
  EXPECT_EQ(Call(0x1030, {0x20}), 0x06006000u);
  struct Default {
    uint32_t vector, entry;
  };
  for (const Default& d :
       {Default{4, 0x1008}, Default{6, 0x1008}, Default{9, 0x1008}, Default{10, 0x1008},
        Default{11, 0x100C}, Default{0x20, 0x1004}, Default{0x40, 0x107C}, Default{0x4D, 0x10B0},
        Default{0x4E, 0x1004}, Default{0x50, 0x10BC}, Default{0x5F, 0x10F8}}) {
    // Garbage is written first, so that the entry expected below can only come from the call with
    // address 0, which restores the default.
    PutWord(*m, 0x06000000 + 4 * d.vector, 0x12345678);
    Call(0x102C, {d.vector, 0});
    EXPECT_EQ(GuestWord(*m, 0x06000000 + 4 * d.vector), d.entry) << "vector " << d.vector;
  }
  // The table is the CPU's own: VBR decides.
  c.VBR = 0x06070000;
  Call(0x102C, {0x40, 0x06007000});
  // 0x06070000 + 4 * 0x40 is 0x06070100. The handler call above is different: its table stays at
  // 0x06000A00 whatever VBR holds.
  EXPECT_EQ(GuestWord(*m, 0x06070100), 0x06007000u);
  const uint64_t cycles = c.cycles;
  Call(0x1030, {0x40});
  EXPECT_EQ(c.cycles, cycles + 8);
}

TEST_F(Bios, SemaphoresTestAndSetThenClear) {
  WaitForBoot();
  SH2& c = m->master;
  // Answer 1, with T set, means that the semaphore was free and now belongs to the caller. The
  // second attempt answers 0 and leaves the byte at 0x80, so a failed attempt does no harm to the
  // owner.
  EXPECT_EQ(Call(0x103C, {5}), 1u);
  EXPECT_TRUE(c.T());
  EXPECT_EQ(GuestByte(*m, 0x06000B05), 0x80);
  EXPECT_EQ(Call(0x103C, {5}), 0u);
  EXPECT_FALSE(c.T());
  EXPECT_EQ(GuestByte(*m, 0x06000B05), 0x80);
  EXPECT_EQ(GuestByte(*m, 0x06000B04), 0) << "other semaphores untouched";
  Call(0x1040, {5});
  EXPECT_EQ(GuestByte(*m, 0x06000B05), 0);
  EXPECT_EQ(Call(0x103C, {5}), 1u);
}

TEST_F(Bios, ScuMaskCallsKeepTheMaskWordAndTheRegisterInStep) {
  WaitForBoot();
  struct Case {
    // The first routine stores R4 as the mask, the second stores (old & R4) | R5: 0x0000FFF0 with
    // 0xFFFF0000 and 0x0000FF00 gives 0x0000FF00. The status register receives the low 16 bits of
    // R4 | R5, sign-extended, so 0x00007FFF and 0x00010000 give 0x00007FFF.
    uint32_t routine, r4, r5, keptBefore, kept, istWritten, aiack;
  };
  // What the registers were last written with: AIACK starts at 0 and is written only while the
  // A-bus stays unmasked (bit 15 of the status bits clear).
  for (const Case& c :
       {Case{0x1044, 0xFFFF7FFE, 0, 0xFFFFFFFF, 0xFFFF7FFE, 0x00007FFE, 1},
        Case{0x1044, 0xFFFFFFFD, 0, 0, 0xFFFFFFFD, 0xFFFFFFFD, 0},
        Case{0x1048, 0xFFFFFFFE, 0, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFE, 0},
        Case{0x1048, 0xFFFF0000, 0x0000FF00, 0x0000FFF0, 0x0000FF00, 0xFFFFFF00, 0},
        Case{0x1048, 0x00007FFF, 0x00010000, 0x000000F0, 0x000100F0, 0x00007FFF, 1}}) {
    PutWord(*m, 0x06000348, c.keptBefore);
    m->scu.IST = 0;
    // The register array is filled directly and not over the bus, so the value compared below must
    // have been written by the routine.
    m->scu.regs[0xA4 / 4] = 0x12345678;
    m->scu.regs[0xA8 / 4] = 0;
    Call(c.routine, {c.r4, c.r5});
    EXPECT_EQ(GuestWord(*m, 0x06000348), c.kept) << std::hex << c.r4;
    EXPECT_EQ(m->scu.regs[0xA0 / 4], c.kept) << std::hex << c.r4;
    EXPECT_EQ(m->scu.IMS, c.kept & 0xBFFF) << std::hex << c.r4;
    EXPECT_EQ(m->scu.regs[0xA4 / 4], c.istWritten) << std::hex << c.r4;
    EXPECT_EQ(m->scu.regs[0xA8 / 4], c.aiack) << std::hex << c.r4;
    EXPECT_EQ(m->master.PC, kCaller);
  }
  m->scu.IST = 0x000F0003;
  // The answer is the 1 that the last case above left in AIACK. The status is cleared by writing
  // zeros: 0x000F0003 & 0xFFFFFFFE leaves 0x000F0002.
  EXPECT_EQ(Call(0x104C, {0xFFFFFFFE}), 1u) << "AIACK read back";
  EXPECT_EQ(m->scu.IST, 0x000F0002u);
}

TEST_F(Bios, PriorityTableIsCopiedWhole) {
  WaitForBoot();
  // One word more than the table holds is prepared. The table ends at 0x06000B00, where the
  // semaphores begin, so copying it would mark semaphore 0 as taken.
  for (uint32_t i = 0; i < 33; ++i) PutWord(*m, 0x06005000 + 4 * i, 0x01000000 + i);
  const uint64_t cycles = m->master.cycles;
  Call(0x1038, {0x06005000});
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(GuestWord(*m, 0x06000A80 + 4 * i), 0x01000000 + i);
  EXPECT_EQ(GuestWord(*m, 0x06000B00), 0u) << "33rd word not copied";
  EXPECT_EQ(m->master.cycles, cycles + 200);
}

// --- interrupt entry and exit ---

TEST_F(Bios, InterruptWithoutHandlerEntersAndLeavesWithEverythingAsBefore) {
  WaitForBoot();
  SH2& c = m->master;
  Call(0x1024, {0x41, 0});
  EXPECT_EQ(GuestWord(*m, 0x06000A04), 0x1010u);
  Call(0x1044, {0xFFFFFFFD});  // VBlank-OUT only
  // Every register gets its own value, so that two registers swapped in the frame or on the way
  // back show up.
  for (uint32_t r = 0; r < 15; ++r) c.R[r] = 0x11110000 + r;
  c.R[15] = 0x06080000;
  c.PR = 0x06004444;
  c.GBR = 0x06005555;
  // The interrupt mask has to be 0 here, or the interrupt raised below would not be accepted. The
  // other bits are set to see that they come back.
  c.SR = 0x301;  // M, Q and T set, mask 0
  c.PC = 0x06004100;
  const SH2 before = c;

  m->ScuRaise(kScuVBlankOut);
  ASSERT_TRUE(c.interruptPending);
  c.TakeInterrupt();
  ASSERT_EQ(c.PC, 0x1080u);
  ASSERT_TRUE(hle::Run(c, 0x1080));
  // The frame: GBR, PR, R7, R6, R5, R4, old mask, R3, R2, R1, R0, PC, SR.
  const uint32_t frame[13] = {0x06005555, 0x06004444, 0x11110007, 0x11110006, 0x11110005,
                              0x11110004, 0xFFFFFFFD, 0x11110003, 0x11110002, 0x11110001,
                              0x11110000, 0x06004100, 0x301};
  // The CPU itself pushes SR and PC, the BIOS adds eleven words, 52 bytes in all. A handler that
  // looks into the frame or the exit routine depends on this order.
  ASSERT_EQ(c.R[15], 0x06080000u - 13 * 4);
  for (uint32_t i = 0; i < 13; ++i)
    EXPECT_EQ(GuestWord(*m, c.R[15] + 4 * i), frame[i]) << "word " << i;
  EXPECT_EQ(c.SR, 0xE0u) << "the priority table's SR for vector 0x41";
  // While the handler runs, the mask is the old one ORed with the low half of the vector's
  // priority entry. The old one waits in the frame.
  EXPECT_EQ(GuestWord(*m, 0x06000348), 0xFFFFFFFFu);
  EXPECT_EQ(m->scu.IMS, 0xBFFFu);
  // R0 is the byte offset of the vector, 4 * 0x41.
  EXPECT_EQ(c.R[0], 0x104u);
  // PR leads to the exit routine, so a handler ending with a plain return gets there. The default
  // handler 0x1010 is nothing but such a return.
  EXPECT_EQ(c.PR, 0x1018u);
  EXPECT_EQ(c.PC, 0x1010u);

  ASSERT_TRUE(hle::Run(c, 0x1010));
  ASSERT_EQ(c.PC, 0x1018u);
  ASSERT_TRUE(hle::Run(c, 0x1018));
  EXPECT_EQ(c.PC, 0x06004100u);
  // R15 is part of the comparison, so the exit must have removed all 13 words from the stack.
  EXPECT_EQ(std::memcmp(c.R, before.R, sizeof c.R), 0);
  EXPECT_EQ(c.PR, before.PR);
  EXPECT_EQ(c.GBR, before.GBR);
  EXPECT_EQ(c.SR, before.SR);
  EXPECT_EQ(GuestWord(*m, 0x06000348), 0xFFFFFFFDu);
  EXPECT_EQ(m->scu.IMS, 0xFFFFFFFDu & 0xBFFF);
}

TEST_F(Bios, InterruptEntryUsesThePriorityTableAndHandlerOfItsVector) {
  WaitForBoot();
  SH2& c = m->master;
  // The high half is the SR for the handler, the low half the bits to add to the mask. 0xFF00 is
  // sign-extended, so the old mask 3 becomes 0xFFFFFF03.
  PutWord(*m, 0x06000A80 + 4 * 0x1F, 0x03F3FF00);  // vector 0x5F
  PutWord(*m, 0x06000A00 + 4 * 0x1F, 0x06007000);
  PutWord(*m, 0x06000348, 0x00000003);
  c.R[15] = 0x06080000;
  c.pendingLevel = 4;
  // The entry is called directly and no interrupt is taken, so the CPU has pushed nothing and the
  // frame has 11 words. The PC and SR that the exit expects are written by hand below.
  ASSERT_TRUE(hle::Run(c, 0x10F8));
  EXPECT_EQ(c.SR, 0x3F3u) << "only bits 0x3F3 of the high half";
  EXPECT_FALSE(c.interruptPending) << "level 4 under mask 15";
  EXPECT_EQ(GuestWord(*m, 0x06000348), 0xFFFFFF03u) << "old mask | sign-extended low half";
  // 4 * 0x5F is 0x17C.
  EXPECT_EQ(c.R[0], 0x17Cu);
  EXPECT_EQ(c.PC, 0x06007000u);
  EXPECT_EQ(c.R[15], 0x06080000u - 11 * 4);
  // The exit takes PC and SR from the two words above the BIOS's frame; the pending flag
  // follows the SR.
  PutWord(*m, c.R[15] + 44, 0x06004100);
  PutWord(*m, c.R[15] + 48, 0xFFFFFF20);
  ASSERT_TRUE(hle::Run(c, 0x1018));
  EXPECT_EQ(c.PC, 0x06004100u);
  // 0xFFFFFF20 & 0x3F3 is 0x320: bits that SR does not have are dropped on the way out as well.
  EXPECT_EQ(c.SR, 0x320u);
  EXPECT_TRUE(c.interruptPending) << "level 4 over mask 2";
  // The exit removes its own 11 words and then PC and SR. Those two were placed above the starting
  // stack, so R15 ends 8 bytes higher.
  EXPECT_EQ(c.R[15], 0x06080000u + 8);
  EXPECT_EQ(m->scu.IMS, 3u);
}

// --- the exception stop and the reports ---

TEST_F(Bios, ExceptionStopsTheCpuAndIsReportedOncePerCpu) {
  WaitForBoot();
  // Eight bytes below each CPU's boot stack, where the pointer would stand after an exception has
  // pushed PC and SR.
  m->master.R[15] = 0x06001FF8;
  m->slave.R[15] = 0x06000FF8;
  m->slave.SR = 0;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    m->master.PC = 0x1008;
    ASSERT_TRUE(hle::Run(m->master, 0x1008));
    m->slave.PC = 0x1008;
    ASSERT_TRUE(hle::Run(m->slave, 0x1008));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quorvalin: master CPU stopped by an exception (stack 06001FF8)\n"
            "quorvalin: slave CPU stopped by an exception (stack 06000FF8)\n");
  EXPECT_EQ(m->master.PC, 0x1008u);
  // The slave started with SR 0. The stop masks interrupts, and with PC left at the same routine
  // the CPU stays there.
  EXPECT_EQ(m->slave.SR, 0xF0u);
}

TEST_F(Bios, ServiceNotImplementedIsReportedOncePerSlot) {
  WaitForBoot();
  ASSERT_EQ(GuestWord(*m, 0x06000268), 0x2268u);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    // The 7 shows that a missing service answers 0 and does not simply leave R0 as it was.
    m->master.R[0] = 7;
    EXPECT_EQ(Call(0x2268), 0u);
    EXPECT_EQ(m->master.PC, kCaller);
  }
  // A different slot has its own report, although three calls of the first one gave a single line.
  Call(0x2328);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quorvalin: BIOS service at 0x06000268 is not implemented (called from 06004010)\n"
            "quorvalin: BIOS service at 0x06000328 is not implemented (called from 06004010)\n");
}

TEST_F(Bios, SecondInstallForgetsImageClockChangeAndReports) {
  WaitForBoot();
  testing::internal::CaptureStderr();
  Call(0x2268);
  // Leaves a clock change pending, so that the second Install has something to forget besides the
  // report.
  Call(0x1034, {1});
  testing::internal::GetCapturedStderr();

  hle::Install(*m, Image(0x06010000, 0x10));
  std::vector<unsigned char> saved;
  Archive a{&saved};
  hle::Serialize(a);
  // Four bytes of tag and 17 zeros: the pending flag takes one byte and the mode, return address,
  // status register and visit count four each. The boot above had counted visits, and they are
  // gone too.
  const std::vector<unsigned char> empty = {0x53, 0x4F, 0x49, 0x42, 0, 0, 0, 0, 0, 0, 0,
                                            0,    0,    0,    0,    0, 0, 0, 0, 0, 0};
  EXPECT_EQ(saved, empty);
  testing::internal::CaptureStderr();
  Call(0x2268);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "") << "reported again";
  m->Reset(true);
  WaitForBoot();
  // The new image's load address shows that the first image is no longer used.
  EXPECT_EQ(GuestWord(*m, 0x060002B0), 0x06010000u);
  EXPECT_EQ(GuestByte(*m, 0x06010000), 1);
}

// The log switch is read once per process: the test runs in a process of its own.
TEST(BiosLog, LogsEveryRoutineButTheCdWaitUpTo300Lines) {
  // The threadsafe style runs the test binary afresh for the child. A plain fork could inherit a
  // switch that an earlier test had already caused to be read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The 301 lines are 300 of the log and one report. The CD wait is not logged, the handler call
  // gives one line, the missing service gives the report, and of the 400 plain returns 299 still
  // fit.
  EXPECT_EXIT(
      {
        setenv("QUORVALIN_BIOS_LOG", "1", 1);
        auto m = std::make_unique<Machine>();
        hle::Install(*m, Image());
        SH2& c = m->master;
        testing::internal::CaptureStderr();
        c.PR = kCaller;
        c.R[4] = 0x41;
        c.R[5] = 5;
        hle::Run(c, 0x1020);
        hle::Run(c, 0x1024);
        hle::Run(c, 0x2268);  // reported, not logged
        for (int i = 0; i < 400; ++i) hle::Run(c, 0x1010);
        const std::string out = testing::internal::GetCapturedStderr();
        const std::string first =
            "bios 1024 (routine 1009) from 06004010 r4=00000041 r5=00000005\n";
        size_t lines = 0;
        for (char ch : out) lines += ch == '\n';
        const bool ok = out.compare(0, first.size(), first) == 0 &&
                        out.find("bios 1010 (routine 1004) from 06004010") != std::string::npos &&
                        out.find("bios 1020") == std::string::npos && lines == 301;
        std::fprintf(stderr, "%zu lines\n", lines);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "301 lines");
}

// --- the clock change and the BIOS section ---

TEST_F(Bios, ClockChangeParksTheMasterUntilItsNmi) {
  WaitForBoot();
  SH2& c = m->master;
  c.SR = 0x31;
  c.R[15] = 0x06080000;
  Call(0x1034, {3});
  // The call does not return to its caller yet. The master waits at 0x101C with interrupts masked,
  // and the caller's PR and SR are kept until the NMI.
  EXPECT_EQ(c.PC, 0x101Cu);
  EXPECT_EQ(c.SR, 0xF0u);
  EXPECT_EQ(GuestWord(*m, 0x06000324), 1u);
  EXPECT_EQ(m->smpc.SF, 1);
  EXPECT_EQ(m->smpc.COMREG, kCkchg352);
  // The SMPC command has been accepted but not carried out: SF shows it busy and a due time is
  // set.
  EXPECT_NE(m->smpc.commandDue, 0u);
  EXPECT_EQ(m->scu.regs[0xA8 / 4], 0u);
  EXPECT_EQ(m->scu.regs[0xB8 / 4], 0u);
  ASSERT_TRUE(hle::Run(c, 0x101C));
  EXPECT_EQ(c.PC, 0x101Cu);

  // The SMPC's command raises the NMI; its vector leads to the completion.
  m->now = m->smpc.commandDue;
  // The test plays the scheduler: it moves the clock to the due time, takes the command off the
  // schedule and runs it.
  m->smpc.commandDue = 0;
  m->SmpcCommand();
  ASSERT_TRUE(c.interruptPending);
  c.TakeInterrupt();
  ASSERT_EQ(c.PC, 0x100Cu);
  ASSERT_TRUE(hle::Run(c, 0x100C));
  EXPECT_EQ(c.PC, kCaller);
  EXPECT_EQ(c.SR, 0x31u);
  // The NMI pushed PC and SR of the waiting routine. The completion drops them and uses the kept
  // return address and SR, so the stack is as it was at the call.
  EXPECT_EQ(c.R[15], 0x06080000u);
  EXPECT_EQ(m->mode352, 1);
  EXPECT_EQ(m->scu.IMS, 0xBFFFu) << "the kept mask, all masked after the boot";
  EXPECT_EQ(m->scu.regs[0xC4 / 4], 1u);
  EXPECT_EQ(m->scu.regs[0x14 / 4], 7u);

  // Without a clock change pending the NMI is a return from exception.
  c.R[15] = 0x06080000 - 8;
  // PC and then SR, in the order in which the CPU pushes them for an exception. The routine
  // removes both, as RTE would.
  PutWord(*m, c.R[15], 0x06004200);
  PutWord(*m, c.R[15] + 4, 0x20);
  ASSERT_TRUE(hle::Run(c, 0x100C));
  EXPECT_EQ(c.PC, 0x06004200u);
  EXPECT_EQ(c.SR, 0x20u);
  EXPECT_EQ(c.R[15], 0x06080000u);
}

TEST_F(Bios, StateSavedDuringAClockChangeResumesIt) {
  const uint32_t visits = WaitForBoot();
  SH2& c = m->master;
  c.SR = 0x0170;
  // Mode 0 makes the four mode bytes zero in the section below, while the pending flag alone says
  // that a change is under way.
  Call(0x1034, {0});
  std::vector<unsigned char> saved;
  Archive out{&saved};
  hle::Serialize(out);
  // Tag, pending, mode, return address, status register, CD-wait visits; little-endian.
  const std::vector<unsigned char> expected = {0x53,
                                               0x4F,
                                               0x49,
                                               0x42,
                                               1,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0x10,
                                               0x40,
                                               0x00,
                                               0x06,
                                               0x70,
                                               0x01,
                                               0x00,
                                               0x00,
                                               static_cast<unsigned char>(visits),
                                               static_cast<unsigned char>(visits >> 8),
                                               static_cast<unsigned char>(visits >> 16),
                                               0};
  EXPECT_EQ(saved, expected);

  // Install clears the BIOS's own fields but leaves the guest's RAM alone, so the vectors built by
  // the boot still work for the NMI below.
  hle::Install(*m, Image());  // forgets the clock change
  // The third member false turns the archive to reading, from position 0. With the first member
  // alone it appends to the vector.
  Archive in{&saved, 0, false};
  hle::Serialize(in);
  EXPECT_TRUE(in.ok);
  EXPECT_EQ(in.position, 21u);
  c.R[15] = 0x06080000;
  // The NMI is raised by hand here, because the SMPC command is not part of this section.
  c.SetNMI();
  c.TakeInterrupt();
  ASSERT_TRUE(hle::Run(c, 0x100C));
  EXPECT_EQ(c.PC, kCaller);
  EXPECT_EQ(c.SR, 0x170u);
}

TEST_F(Bios, SectionWithAWrongTagOrTooFewBytesFails) {
  // After the tag come pending 1 and then the numbers 1, 2, 3 and 4 in four bytes each, so a field
  // loaded into the wrong place would be seen.
  std::vector<unsigned char> bytes = {'X', 'O', 'I', 'B', 1, 1, 0, 0, 0, 2, 0,
                                      0,   0,   3,   0,   0, 0, 4, 0, 0, 0};
  Archive wrong{&bytes, 0, false};
  hle::Serialize(wrong);
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.position, 21u) << "the fields are still read";
  std::vector<unsigned char> back;
  Archive save{&back};
  hle::Serialize(save);
  // Saving writes the right tag again, so the first byte is corrected before the comparison. All
  // the other bytes must have come through the failed load.
  bytes[0] = 0x53;
  EXPECT_EQ(back, bytes);

  // Eleven bytes end in the middle of the return address.
  std::vector<unsigned char> shortBytes(bytes.begin(), bytes.begin() + 11);
  Archive cut{&shortBytes, 0, false};
  hle::Serialize(cut);
  EXPECT_FALSE(cut.ok);
}

TEST_F(Bios, SectionCutShortLoadsOnlyTheFieldsThatAreWhole) {
  WaitForBoot();
  m->master.SR = 0x0170;
  // Mode 1 together with the address, SR and visit count leaves no field at zero, so a field that
  // was not loaded can be told from one that was.
  Call(0x1034, {1});
  std::vector<unsigned char> saved;
  Archive out{&saved};
  hle::Serialize(out);
  ASSERT_EQ(saved.size(), 21u);
  // Field ends: pending, mode, return address, status register, CD-wait visits.
  const size_t ends[] = {5, 9, 13, 17, 21};
  for (size_t n = 0; n < saved.size(); ++n) {
    hle::Install(*m, Image());  // every field zero
    std::vector<unsigned char> cut(saved.begin(), saved.begin() + static_cast<long>(n));
    Archive in{&cut, 0, false};
    hle::Serialize(in);
    EXPECT_FALSE(in.ok) << n;
    std::vector<unsigned char> expected = saved;
    size_t begin = 4;
    for (size_t end : ends) {
      // A field counts only when its last byte is present. With n = 11 the pending flag and the
      // mode are loaded, while the return address, which ends at 13, and the fields after it stay
      // zero.
      if (n < end)
        std::fill(expected.begin() + static_cast<long>(begin),
                  expected.begin() + static_cast<long>(end), 0);
      begin = end;
    }
    std::vector<unsigned char> back;
    Archive again{&back};
    hle::Serialize(again);
    EXPECT_EQ(back, expected) << "cut after " << n << " bytes";
  }
}

// --- the backup library ---

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened gives an empty vector, so callers check the size before they
  // index into it.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

constexpr uint32_t kRecord = 0x06005000;  // a directory record
// The data area and the read buffer are 0x10000 bytes apart, enough for the largest file tested,
// 29550 bytes, so reading back cannot overwrite the source.
constexpr uint32_t kData = 0x06010000;
constexpr uint32_t kBuffer = 0x06020000;
constexpr uint32_t kName = 0x06005100;
constexpr uint32_t kStatus = 0x06005200;
constexpr uint32_t kTable = 0x06030000;

// Services by number.
constexpr uint32_t kFormat = 0x1058, kStatusCall = 0x105C, kWrite = 0x1060, kRead = 0x1064,
                   kDelete = 0x1068, kDirectory = 0x106C, kVerify = 0x1070, kGetDate = 0x1074,
                   kSetDate = 0x1078;

class Backup : public Bios {
 protected:
  void SetUp() override {
    Bios::SetUp();
    fs::create_directories(dir);
    // The BIOS holds one image for the whole process. Opening one for each test replaces the image
    // of the test before, whose directory is already gone.
    hle::OpenBackup(Image().string());
  }
  void TearDown() override { fs::remove_all(dir); }
  // Inside this class the name hides the free function Image(), which builds the boot image.
  // Bios::SetUp still uses that one.
  fs::path Image() const { return dir / "backup.bin"; }

  void PutText(uint32_t address, const std::string& text, size_t size) {
    // Exactly size bytes are written: short text is filled up with zeros, long text is cut, and
    // text that fills the field gets no terminator.
    for (size_t i = 0; i < size; ++i)
      m->BusWrite8((address + i) & 0x07FFFFFF, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
  void PutRecord(const std::string& name, uint32_t size, const std::string& comment = "comment",
                 uint8_t language = 2, uint32_t date = 0x00A0B0C0) {
    // The record as the guest passes it: name at 0, comment at 12, language at 23, date at 24,
    // size at 28. The image file orders the same fields differently.
    PutText(kRecord, name, 12);
    PutText(kRecord + 12, comment, 11);
    m->BusWrite8(kRecord + 23, language);
    PutWord(*m, kRecord + 24, date);
    PutWord(*m, kRecord + 28, size);
  }
  std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    // Because 13 is odd, any 256 consecutive bytes are all different, so data shifted by a few
    // bytes does not compare equal.
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 13 + seed);
    return v;
  }
  // Writes a file of `size` pattern bytes; the service's answer.
  uint32_t WriteFile(const std::string& name, uint32_t size, uint8_t seed = 1, uint32_t mode = 1) {
    PutRecord(name, size);
    const auto data = Pattern(size, seed);
    for (size_t i = 0; i < size; ++i) m->BusWrite8(kData + i, data[i]);
    // R4 is the device, R5 the record, R6 the data and R7 the write mode. The default mode 1
    // refuses to replace a file of the same name.
    return Call(kWrite, {0, kRecord, kData, mode});
  }
  uint32_t ByName(uint32_t service, const std::string& name, uint32_t r6 = kBuffer) {
    PutText(kName, name, 12);
    return Call(service, {0, kName, r6});
  }
  std::vector<uint8_t> GuestBytes(uint32_t address, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = GuestByte(*m, address + i);
    return v;
  }

  // The process number and the test name keep the directories of tests that run at the same time
  // apart.
  fs::path dir =
      fs::temp_directory_path() / ("hle-backup-" + std::to_string(getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(Backup, InitialisationFillsTheLibraryAndConfigurationTables) {
  const uint64_t cycles = m->master.cycles;
  EXPECT_EQ(Call(0x1050, {0x12345678, kTable, kTable + 0x100}), 0u);
  EXPECT_EQ(m->master.PC, kCaller);
  EXPECT_EQ(m->master.cycles, cycles + 2000);
  EXPECT_EQ(GuestWord(*m, 0x06000354), kTable);
  EXPECT_EQ(GuestWord(*m, kTable), 0x12345678u);
  // The library table is the address passed in R4 followed by ten entry points, 0x1054 to 0x1078.
  // A guest calls the services through them.
  for (uint32_t f = 0; f < 10; ++f) EXPECT_EQ(GuestWord(*m, kTable + 4 + 4 * f), 0x1054 + 4 * f);
  EXPECT_EQ(GuestWord(*m, kTable + 0x100), 0x00010001u);
  EXPECT_EQ(GuestWord(*m, kTable + 0x104), 0u);
  EXPECT_EQ(GuestWord(*m, kTable + 0x108), 0u);
}

TEST_F(Backup, OnlyDeviceZeroExists) {
  for (uint32_t f = 0; f < 8; ++f) EXPECT_EQ(Call(0x1054 + 4 * f, {1, kRecord, kData, 0}), 1u) << f;
  // Device 0 answers 0 to the same function, so the errors above come from the device number and
  // not from the image.
  EXPECT_EQ(Call(0x1054, {0}), 0u);
}

TEST_F(Backup, StatusOfAFreshImage) {
  struct Case {
    uint32_t size, fits;
  };
  for (const Case& c :
       {Case{0, 510}, Case{100, 170}, Case{29550, 0}, Case{0xFFFFFFC6, 0}, Case{0xFFFFFFFF, 510}}) {
    m->master.R[0] = 99;
    EXPECT_EQ(Call(kStatusCall, {0, c.size, kStatus}), 0u);
    // Of the 512 blocks the signature block and the reserved block 1 are never free, which leaves
    // 510, or 32640 bytes. The last field is how many files of the given size fit: 100 bytes take
    // 3 blocks, and 510 / 3 is 170.
    const uint32_t expected[6] = {32768, 512, 64, 32640, 510, c.fits};
    for (uint32_t i = 0; i < 6; ++i)
      EXPECT_EQ(GuestWord(*m, kStatus + 4 * i), expected[i]) << c.size << " field " << i;
  }
  ASSERT_EQ(WriteFile("SAVE", 100), 0u);  // 3 blocks
  Call(kStatusCall, {0, 0, kStatus});
  EXPECT_EQ(GuestWord(*m, kStatus + 12), 64u * 507);
  EXPECT_EQ(GuestWord(*m, kStatus + 16), 507u);
}

TEST_F(Backup, WriteListReadVerifyDelete) {
  EXPECT_EQ(WriteFile("KORVANE_01", 100, 7), 0u);
  EXPECT_EQ(m->master.PC, kCaller);
  EXPECT_EQ(WriteFile("KORVANE_02", 1000, 9), 0u);

  ASSERT_EQ(ByName(kRead, "KORVANE_01"), 0u);
  EXPECT_EQ(GuestBytes(kBuffer, 100), Pattern(100, 7));
  // The buffer lies in RAM that was never written, so a byte other than zero here would mean that
  // the whole last block was copied.
  EXPECT_EQ(GuestByte(*m, kBuffer + 100), 0) << "nothing past the data";
  EXPECT_EQ(ByName(kVerify, "KORVANE_01"), 0u);
  // The last byte of the pattern is (99 * 13 + 7) mod 256 = 14, so writing 0 really changes it.
  // Answer 7 is a difference, answer 5 a file that does not exist.
  m->BusWrite8(kBuffer + 99, 0);
  EXPECT_EQ(ByName(kVerify, "KORVANE_01"), 7u);
  EXPECT_EQ(ByName(kRead, "KORVANE_03"), 5u);
  EXPECT_EQ(ByName(kVerify, "KORVANE_03"), 5u);

  PutText(kName, "KORVANE", 12);
  // The name is matched as a prefix, so KORVANE finds both files. Records are 36 bytes apart,
  // which puts the second one at kTable + 36.
  EXPECT_EQ(Call(kDirectory, {0, kName, 10, kTable}), 2u);
  const std::vector<uint8_t> name = {'K', 'O', 'R', 'V', 'A', 'N', 'E', '_', '0', '2', 0, 0};
  EXPECT_EQ(GuestBytes(kTable + 36, 12), name);
  const std::vector<uint8_t> comment = {'c', 'o', 'm', 'm', 'e', 'n', 't', 0, 0, 0, 0};
  EXPECT_EQ(GuestBytes(kTable + 36 + 12, 11), comment);
  EXPECT_EQ(GuestByte(*m, kTable + 36 + 23), 2);
  EXPECT_EQ(GuestWord(*m, kTable + 36 + 24), 0x00A0B0C0u);
  EXPECT_EQ(GuestWord(*m, kTable + 36 + 28), 1000u);
  // A block holds 60 bytes after its 4-byte tag. Into them go 30 bytes of header, a list of two
  // bytes per block and the data: 30 + 36 + 1000 = 1066 bytes, which need 18 blocks.
  EXPECT_EQ(GuestWord(*m, kTable + 36 + 32) >> 16, 18u) << "1000 bytes take 18 blocks";
  PutText(kName, "KORVANE_02", 12);
  EXPECT_EQ(Call(kDirectory, {0, kName, 10, kTable + 0x1000}), 1u);

  EXPECT_EQ(ByName(kDelete, "KORVANE_01"), 0u);
  EXPECT_EQ(ByName(kDelete, "KORVANE_01"), 5u);
  EXPECT_EQ(ByName(kRead, "KORVANE_01"), 5u);
  // An empty name is a prefix of every name and lists the whole image, here the one file that is
  // left.
  PutText(kName, "", 12);
  EXPECT_EQ(Call(kDirectory, {0, kName, 10, kTable}), 1u);
}

TEST_F(Backup, TheImageFileHasTheBackupMemoryLayoutAndSurvivesARestart) {
  ASSERT_EQ(WriteFile("SAVEGAME", 100, 3), 0u);
  const auto bytes = ReadFile(Image());
  ASSERT_EQ(bytes.size(), 32768u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&bytes[16 * i], bup::kSignature, 16), 0);
  for (int i = 64; i < 128; ++i) ASSERT_EQ(bytes[i], 0) << "block 1 is reserved";
  // 100 bytes take 3 blocks: 2, 3 and 4.
  const uint8_t* first = &bytes[128];
  // 0x80 marks the first block of a file. Then follow 11 bytes of name, the language, 10 bytes of
  // comment, the date and the size, the numbers big-endian. The language stands before the comment
  // here, unlike in the guest's record.
  const uint8_t head[34] = {0x80, 0, 0,    0,    'S',  'A',  'V', 'E', 'G', 'A', 'M', 'E',
                            0,    0, 0,    2,    'c',  'o',  'm', 'm', 'e', 'n', 't', 0,
                            0,    0, 0x00, 0xA0, 0xB0, 0xC0, 0,   0,   0,   100};
  EXPECT_EQ(std::memcmp(first, head, 34), 0);
  // The list names the blocks after the first as big-endian 16-bit numbers and ends with 0.
  const uint8_t list[6] = {0, 3, 0, 4, 0, 0};
  EXPECT_EQ(std::memcmp(first + 34, list, 6), 0);
  const auto data = Pattern(100, 3);
  std::vector<uint8_t> stream;
  for (uint32_t b = 2; b <= 4; ++b) {
    EXPECT_EQ(bytes[64 * b], b == 2 ? 0x80 : 0) << b;
    // The first 4 bytes of a block are its tag and not part of the stream. List and data run on
    // across block borders without them.
    stream.insert(stream.end(), &bytes[64 * b + 4], &bytes[64 * b + 64]);
  }
  // The data starts after 30 bytes of header and the 6 bytes of the list, at 36.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), stream.begin() + 36));
  for (size_t i = 64 * 5; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  // No temporary file may be left beside the image once a write has finished.
  EXPECT_FALSE(fs::exists(dir / "backup.bin.tmp"));

  // A restart opens the same file again.
  m = std::make_unique<Machine>();
  // The new machine has empty RAM and the image is opened anew, so the data read below can only
  // come from the file.
  hle::Install(*m, hle::BootImage{});
  hle::OpenBackup(Image().string());
  ASSERT_EQ(ByName(kRead, "SAVEGAME"), 0u);
  EXPECT_EQ(GuestBytes(kBuffer, 100), data);
  EXPECT_EQ(ReadFile(Image()), bytes);
}

TEST_F(Backup, NamesAreCutToElevenCharacters) {
  // Twelve characters fill the whole name field without a terminator. The twelfth is dropped when
  // writing and again when looking up, so both spellings find the file.
  ASSERT_EQ(WriteFile("ABCDEFGHIJKL", 10), 0u);
  PutText(kName, "", 12);
  ASSERT_EQ(Call(kDirectory, {0, kName, 1, kTable}), 1u);
  const std::vector<uint8_t> name = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 0};
  EXPECT_EQ(GuestBytes(kTable, 12), name);
  EXPECT_EQ(ByName(kRead, "ABCDEFGHIJK"), 0u);
  EXPECT_EQ(ByName(kRead, "ABCDEFGHIJKL"), 0u) << "a name is read up to 11 characters";
}

TEST_F(Backup, DirectoryCountsEveryMatchButFillsOnlyTheTable) {
  for (const char* name : {"A1", "B1", "A2"}) ASSERT_EQ(WriteFile(name, 10), 0u);
  // The filler shows exactly which bytes the directory call writes.
  for (uint32_t i = 0; i < 36 * 3; ++i) m->BusWrite8(kTable + i, 0xEE);
  PutText(kName, "", 12);
  // Too small a table gives the number of matches as a negative value, while the entries that fit
  // are still filled in. A caller can use the count to ask again with enough room.
  EXPECT_EQ(Call(kDirectory, {0, kName, 0x10002, kTable}), static_cast<uint32_t>(-3))
      << "two entries (low 16 bits), three files";
  EXPECT_EQ(GuestByte(*m, kTable), 'A');
  EXPECT_EQ(GuestByte(*m, kTable + 36), 'B');
  EXPECT_EQ(GuestByte(*m, kTable + 72), 0xEE) << "no third record";
  // GuestWord aligns kTable + 34 down to kTable + 32, so the low half is bytes 34 and 35.
  EXPECT_EQ(GuestWord(*m, kTable + 34) & 0xFFFF, 0xEEEEu) << "bytes 34-35 are not written";
  PutText(kName, "A", 12);
  EXPECT_EQ(Call(kDirectory, {0, kName, 2, kTable}), 2u);
  EXPECT_EQ(GuestByte(*m, kTable + 36 + 1), '2');
  EXPECT_EQ(Call(kDirectory, {0, kName, 0, kTable}), static_cast<uint32_t>(-2));
}

TEST_F(Backup, WriteRefusesExistingFilesAndSizesThatDoNotFit) {
  ASSERT_EQ(WriteFile("SAVE", 50, 1), 0u);
  EXPECT_EQ(WriteFile("SAVE", 60, 2, 1), 6u) << "write mode 1 keeps an existing file";
  // 0x100 has a low byte of 0, which allows the old file to be replaced, although the full word is
  // not zero.
  EXPECT_EQ(WriteFile("SAVE", 60, 2, 0x100), 0u) << "only the low byte of the mode counts";
  ASSERT_EQ(ByName(kRead, "SAVE"), 0u);
  EXPECT_EQ(GuestBytes(kBuffer, 60), Pattern(60, 2));

  const auto before = ReadFile(Image());
  // Sizes no image could hold answer at once, without reading the data.
  for (uint32_t size : {29551u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    // 29551 is one byte more than an empty image holds; the other two are sizes where adding the
    // header could overflow 32 bits or turn negative.
    PutRecord("BIG", size);
    EXPECT_EQ(Call(kWrite, {0, kRecord, kData, 0}), 4u) << size;
    PutRecord("SAVE", size);
    // An existing file is checked before the size, so the answer is 6 here although the data would
    // not fit either.
    EXPECT_EQ(Call(kWrite, {0, kRecord, kData, 1}), 6u) << size;
  }
  // What fits an empty image does not fit one that holds a file.
  PutRecord("BIG", 29550);
  EXPECT_EQ(Call(kWrite, {0, kRecord, kData, 0}), 4u);
  EXPECT_EQ(ReadFile(Image()), before) << "refused writes change nothing";
  ASSERT_EQ(ByName(kDelete, "SAVE"), 0u);
  // The record still describes BIG, since the delete wrote its name to kName. The size is the
  // exact limit: 30 + 2 * 510 + 29550 = 30600 bytes, which is 510 blocks of 60.
  EXPECT_EQ(Call(kWrite, {0, kRecord, kData, 0}), 0u) << "29550 bytes fill an empty image";
  Call(kStatusCall, {0, 0, kStatus});
  EXPECT_EQ(GuestWord(*m, kStatus + 16), 0u);
  // Even an empty file needs one block for its header.
  EXPECT_EQ(WriteFile("ONE", 0), 4u) << "full";
}

TEST_F(Backup, FormatEmptiesTheImage) {
  ASSERT_EQ(WriteFile("SAVE", 50), 0u);
  EXPECT_EQ(Call(kFormat, {0}), 0u);
  EXPECT_EQ(ByName(kRead, "SAVE"), 5u);
  const auto bytes = ReadFile(Image());
  ASSERT_EQ(bytes.size(), 32768u);
  // Everything after the signature block is cleared, old data included and not just the mark of
  // the first block.
  for (size_t i = 64; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(Backup, GuestAddressesWrapInsideGuestMemory) {
  // Records, buffers and tables at the very end of high work RAM wrap into its mirror.
  ASSERT_EQ(WriteFile("EDGE", 100, 5), 0u);
  ASSERT_EQ(ByName(kRead, "EDGE", 0x060FFFF0), 0u);
  EXPECT_EQ(GuestByte(*m, 0x060FFFF0), Pattern(100, 5)[0]);
  // 16 bytes fit before the end of the RAM, so byte 16 of the file lands at 0x06000000.
  EXPECT_EQ(GuestByte(*m, 0x06000000), Pattern(100, 5)[16]);
  EXPECT_EQ(ByName(kVerify, "EDGE", 0x060FFFF0), 0u);
  PutText(kName, "", 12);
  EXPECT_EQ(Call(kDirectory, {0, kName, 0xFFFF, 0x060FFFF8}), 1u);
  EXPECT_EQ(GuestByte(*m, 0x060FFFF8), 'E');
  // The record starts 8 bytes before the end, so its date at offset 24 is found at 24 - 8 = 16
  // after the wrap.
  EXPECT_EQ(GuestWord(*m, 0x06000000 + 24 - 8), 0x00A0B0C0u);
  // Unmapped bus addresses read all ones and drop writes.
  EXPECT_EQ(Call(kStatusCall, {0, 0, 0x0A0FFFFE}), 0u);
  EXPECT_EQ(Call(kRead, {0, 0x0A000000, kBuffer}), 5u) << "a name of 0xFF bytes";
  m->master.R[0] = 0x77;
  // R0 keeps 0x77: the date call has no answer, not even when its writes go nowhere.
  EXPECT_EQ(Call(kGetDate, {0, 0x0A000000}), 0x77u);
  Call(kSetDate, {0x0A000000});
  EXPECT_EQ(m->master.PC, kCaller);
}

TEST_F(Backup, DatesUnpackAndPack) {
  struct Case {
    uint32_t packed;
    uint8_t year, month, day, hour, minute, weekday;
  };
  // A packed date counts minutes from the start of 1980, 1440 a day. The year byte counts from
  // 1980 and weekday 0 is Sunday, so day 0 is a Tuesday, 2. Day 7305 is 20 * 365 plus five leap
  // days. 59 days after a new year is 29 February in a leap year and 1 March in any other.
  for (const Case& c : {Case{0, 0, 1, 1, 0, 0, 2}, Case{1440 * 366, 1, 1, 1, 0, 0, 4},
                        Case{1440 * 59 + 61, 0, 2, 29, 1, 1, 5},  // 1980 is a leap year
                        Case{1440 * (366 + 59), 1, 3, 1, 0, 0, 0},
                        Case{1440 * 7305 + 1439, 20, 1, 1, 23, 59, 6},     // 2000-01-01, a Saturday
                        Case{1440 * (7305 + 59), 20, 2, 29, 0, 0, 2},      // 2000 is a leap year
                        Case{1440 * 43830, 120, 1, 1, 0, 0, 5},            // 2100-01-01
                        Case{1440 * (43830 + 59), 120, 3, 1, 0, 0, 1}}) {  // 2100 is not
    m->master.R[0] = 0x55;
    EXPECT_EQ(Call(kGetDate, {c.packed, kBuffer}), 0x55u) << "R0 unchanged";
    const std::vector<uint8_t> expected = {c.year, c.month, c.day, c.hour, c.minute, c.weekday};
    EXPECT_EQ(GuestBytes(kBuffer, 6), expected) << c.packed;
    EXPECT_EQ(Call(kSetDate, {kBuffer}), c.packed) << c.packed;
  }
  struct Loose {
    std::vector<uint8_t> record;
    uint32_t packed;
  };
  // Month and day are brought into range: zero counts as 1, and month 13 as December, 335 days
  // into the leap year 1980. Hour and minute are not limited, so 25:70 gives 25 * 60 + 70 = 1570
  // minutes.
  for (const Loose& c :
       {Loose{{0, 0, 0, 0, 0}, 0}, Loose{{0, 1, 1, 0, 0}, 0}, Loose{{0, 13, 1, 0, 0}, 1440 * 335},
        Loose{{0, 1, 1, 25, 70}, 25 * 60 + 70}}) {
    for (size_t i = 0; i < c.record.size(); ++i) m->BusWrite8(kBuffer + i, c.record[i]);
    EXPECT_EQ(Call(kSetDate, {kBuffer}), c.packed);
  }
  // The largest packed date still unpacks.
  Call(kGetDate, {0xFFFFFFFF, kBuffer});
  // Just the month is checked: the point is that the largest value neither fails nor leaves the
  // month table.
  EXPECT_EQ(GuestByte(*m, kBuffer + 1) >= 1 && GuestByte(*m, kBuffer + 1) <= 12, true);
}

}  // namespace
}  // namespace quorvalin::machine
