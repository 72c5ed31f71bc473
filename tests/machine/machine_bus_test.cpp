// The machine's construction, reset and bus map: every area answers 8-, 16- and 32-bit reads
// and writes at its own memory or registers, mirrors included; unmapped areas read all ones and
// drop writes; the 68000 sees sound RAM and the sound chip.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "game/machine/code_epoch.h"
#include "game/machine/machine.h"

namespace quorvalin::machine {
namespace {

// Gives each test its own machine, already through a cold reset, so nothing written by one test is
// seen by another.
class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<Machine>();
    m->Reset(true);
  }
  std::unique_ptr<Machine> m;
};

// --- construction and reset ---

TEST(MachineLifecycle, ConstructsWithItsMemoriesAndParts) {
  Machine m;
  // The raw pointers must refer to the vectors' own storage; a reallocation of a vector would
  // leave its pointer dangling.
  EXPECT_EQ(m.highRam, m.highRamData.data());
  EXPECT_EQ(m.lowRam, m.lowRamData.data());
  EXPECT_EQ(m.rom, m.romData.data());
  EXPECT_EQ(m.highRamData.size(), 1u << 20);
  EXPECT_EQ(m.lowRamData.size(), 1u << 20);
  EXPECT_EQ(m.romData.size(), 512u << 10);
  EXPECT_EQ(m.soundRam.size(), 512u << 10);
  EXPECT_EQ(m.vdp1Vram.size(), 512u << 10);
  EXPECT_EQ(m.frameBuffer[0].size(), 256u << 10);
  EXPECT_EQ(m.frameBuffer[1].size(), 256u << 10);
  EXPECT_EQ(m.vdp2Vram.size(), 512u << 10);
  EXPECT_EQ(m.colorRam.size(), 4u << 10);
  EXPECT_EQ(m.romData[0], 0xFF);
  EXPECT_EQ(m.romData.back(), 0xFF);
  EXPECT_EQ(m.clock, kClock320);
  EXPECT_EQ(m.mode352, 0);
  EXPECT_EQ(m.scu.IMS, 0xBFFFu);
  for (const ScuDmaLevel& level : m.scu.dma) {
    EXPECT_EQ(level.readStep, 4u);
    EXPECT_EQ(level.writeStep, 2u);
    EXPECT_EQ(level.startFactor, kFactorEnableWrite);
  }
  ASSERT_NE(m.renderer, nullptr);
  ASSERT_NE(m.chip, nullptr);
  EXPECT_EQ(m.m68k.bus, &m);
  EXPECT_EQ(m.master.machine, static_cast<SH2Bus*>(&m));
  EXPECT_TRUE(m.master.master);
  EXPECT_FALSE(m.slave.master);
}

// Has no expectations of its own: it passes when repeated construction, cold and warm resets in
// turn, and destruction all complete.
TEST(MachineLifecycle, ManyMachinesResetAndTearDown) {
  for (int i = 0; i < 3; ++i) {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    m->Reset(false);
    m->Reset(true);
  }
}

TEST(MachineLifecycle, SoundChipCallbacksReachTheSoundCpuAndTheScu) {
  Machine m;
  m.Reset(true);
  // Calls the chip's callback directly, so the wiring is tested without making the chip raise an
  // interrupt itself.
  m.chip->soundCpuInterrupt(5);
  EXPECT_EQ(m.m68k.interruptLevel, 5);

  // The request line sets and clears IST bit 6; its rising edge starts factor-5 DMA levels.
  ScuDmaLevel& level = m.scu.dma[1];
  // Sets up a four-byte copy within high work RAM that waits for the sound request. The copied
  // longword then shows whether the transfer ran.
  level.enabled = 1;
  level.startFactor = kFactorSoundRequest;
  level.readAddress = 0x06000000;
  level.writeAddress = 0x06000100;
  level.count = 4;
  m.BusWrite32(0x06000000, 0xCAFEF00D);
  m.chip->scuInterrupt(true);
  EXPECT_NE(m.scu.IST & (1u << kScuSoundRequest), 0u);
  EXPECT_EQ(m.BusRead32(0x06000100), 0xCAFEF00Du);
  // Wipes the destination so that a second transfer would be visible.
  m.BusWrite32(0x06000100, 0);
  m.chip->scuInterrupt(true);  // unchanged line: no new edge
  EXPECT_EQ(m.BusRead32(0x06000100), 0u);
  m.chip->scuInterrupt(false);
  EXPECT_EQ(m.scu.IST & (1u << kScuSoundRequest), 0u);
}

TEST_F(BusTest, ColdResetClearsMemoriesAndFillsVdp1VramWithEndCommands) {
  // Puts a marker in high work RAM, low work RAM and the ROM. The warm reset must keep them all,
  // the cold one only the ROM's.
  m->BusWrite32(0x06000000, 0x12345678);
  m->BusWrite32(0x00200000, 0x12345678);
  m->romData[0x10] = 0x42;
  m->Reset(false);
  EXPECT_EQ(m->BusRead32(0x06000000), 0x12345678u) << "a warm reset keeps work RAM";
  EXPECT_EQ(m->BusRead32(0x00200000), 0x12345678u);
  m->Reset(true);
  EXPECT_EQ(m->BusRead32(0x06000000), 0u);
  EXPECT_EQ(m->BusRead32(0x00200000), 0u);
  EXPECT_EQ(m->romData[0x10], 0x42) << "the ROM is never cleared";
  // The shift binds before the comparison, so the loop covers 512 KiB in 32-byte slots, 16384 in
  // all, each starting with the word 0x8000.
  for (uint32_t a = 0; a < 512u << 10; a += 32)
    ASSERT_EQ(m->BusRead16(0x05C00000 + a), 0x8000) << "slot " << a;
  // Behind the first word the fill alternates by word: 0x5555 at odd word indexes and 0xAAAA at
  // even ones. Offset 0x1E is word 15, hence 0x5555 again.
  EXPECT_EQ(m->BusRead16(0x05C00002), 0x5555);
  EXPECT_EQ(m->BusRead16(0x05C00004), 0xAAAA);
  EXPECT_EQ(m->BusRead16(0x05C0001E), 0x5555);
}

TEST_F(BusTest, ResetRestoresTheSchedulerAndChipState) {
  // Each field gets a value that differs from its reset state, so a field the reset forgets shows
  // up below. The clock time and the sync countdown are the two that must survive.
  m->now = 1'000'000;
  m->syncCountdown = 77;
  m->masterCarry = 5;
  m->slaveLag = 6;
  m->sampleRemainder = 7;
  m->slaveRunning = 1;
  m->soundCpuRunning = 1;
  m->soundCpuRemainder = 9;
  m->SetClock(true);
  m->smpc.OREG[3] = 0x12;
  m->Reset(false);
  EXPECT_EQ(m->now, 1'000'000u) << "time runs on";
  EXPECT_EQ(m->syncCountdown, 77u);
  EXPECT_EQ(m->clock, kClock320);
  EXPECT_EQ(m->mode352, 0);
  EXPECT_EQ(m->masterCarry, 0u);
  EXPECT_EQ(m->slaveLag, 0u);
  EXPECT_EQ(m->sampleRemainder, 0u);
  EXPECT_EQ(m->slaveRunning, 0);
  EXPECT_EQ(m->soundCpuRunning, 0);
  EXPECT_EQ(m->soundCpuRemainder, 0u);
  // The next sample is due one sample period after the current time, not after zero, because the
  // time was not reset.
  EXPECT_EQ(m->nextSampleTime, 1'000'000u + kClock320 / kSampleRate);
  EXPECT_EQ(m->smpc.SR, 0x80);
  EXPECT_EQ(m->smpc.resetDisabled, 1);
  EXPECT_EQ(m->smpc.OREG[3], 0);
  EXPECT_EQ(m->scu.IMS, 0xBFFFu);
}

TEST_F(BusTest, ResetStartsBothCpusAtTheRomVectors) {
  // Two big-endian longwords: the start address 0x06004000, then the stack pointer 0x060FF000,
  // which ends up in R15.
  const uint8_t vectors[8] = {0x06, 0x00, 0x40, 0x00, 0x06, 0x0F, 0xF0, 0x00};
  m->LoadRom(vectors, sizeof vectors);
  // A leftover value that shows whether the reset clears the general registers.
  m->master.R[3] = 99;
  m->Reset(false);
  EXPECT_EQ(m->master.PC, 0x06004000u);
  EXPECT_EQ(m->master.R[15], 0x060FF000u);
  EXPECT_EQ(m->master.R[3], 0u);
  EXPECT_EQ(m->slave.PC, 0x06004000u);
}

TEST_F(BusTest, LoadRomCopiesAtMostTheRom) {
  std::vector<uint8_t> big(1u << 20);
  // The term i * 7 repeats every 256 bytes, so alone it would make both 512 KiB halves equal.
  // Adding i >> 19 raises the second half by one, and a copy taken from the wrong half is noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + (i >> 19));
  m->LoadRom(big.data(), big.size());
  EXPECT_EQ(m->romData.size(), 512u << 10);
  EXPECT_TRUE(std::equal(m->romData.begin(), m->romData.end(), big.begin()));

  const uint8_t small[2] = {0xAB, 0xCD};
  // Loaded over the large image, so the byte after the two new ones must still be the old one.
  m->LoadRom(small, sizeof small);
  EXPECT_EQ(m->BusRead16(0), 0xABCD);
  EXPECT_EQ(m->romData[2], big[2]) << "the rest keeps its content";
}

// --- memory areas ---

struct MemoryArea {
  // Chooses the vector in MemoryOf and starts the test's name; a name not listed there falls
  // through to colour RAM.
  const char* name;
  uint32_t address;  // bus address of the probe (a mirror where given)
  // For a mirror this is the address reduced to the size of the memory: 0x000FFFF8 in the 512 KiB
  // ROM lands at 0x7FFF8.
  size_t offset;     // where it lands in the area's memory
  bool writable;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it has
// to stay in the namespace of MemoryArea.
void PrintTo(const MemoryArea& area, std::ostream* os) {
  *os << area.name << " at " << std::hex << area.address;
}

std::vector<uint8_t>& MemoryOf(Machine& m, const std::string& name) {
  if (name == "rom") return m.romData;
  if (name == "low") return m.lowRamData;
  if (name == "high") return m.highRamData;
  if (name == "sound") return m.soundRam;
  if (name == "vdp1") return m.vdp1Vram;
  // The bus reaches the buffer that is not displayed, so the index is the displayed one with its
  // lowest bit flipped.
  if (name == "frame") return m.frameBuffer[(m.renderer->displayBuffer ^ 1) & 1];
  if (name == "vdp2") return m.vdp2Vram;
  return m.colorRam;
}

class MemoryAreaTest : public BusTest, public ::testing::WithParamInterface<MemoryArea> {};

TEST_P(MemoryAreaTest, ReadsAndWritesEveryWidthBigEndian) {
  const MemoryArea& area = GetParam();
  std::vector<uint8_t>& mem = MemoryOf(*m, area.name);
  const uint32_t a = area.address;
  const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  // Fills the memory directly, past the bus, so the reads are checked independently of the bus's
  // writes.
  for (int i = 0; i < 4; ++i) mem[area.offset + i] = bytes[i];

  EXPECT_EQ(m->BusRead32(a), 0x11223344u);
  EXPECT_EQ(m->BusRead16(a), 0x1122);
  EXPECT_EQ(m->BusRead16(a + 2), 0x3344);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m->BusRead8(a + i), bytes[i]) << "byte " << i;

  // The three writes overlap on purpose: A1B2C3D4 becomes A15EC3D4 after the byte and A15E6F70
  // after the halfword. A wrong byte order or width would spoil a neighbouring byte.
  m->BusWrite32(a, 0xA1B2C3D4);
  m->BusWrite8(a + 1, 0x5E);
  m->BusWrite16(a + 2, 0x6F70);
  if (area.writable) {
    EXPECT_EQ(mem[area.offset], 0xA1);
    EXPECT_EQ(mem[area.offset + 1], 0x5E);
    EXPECT_EQ(mem[area.offset + 2], 0x6F);
    EXPECT_EQ(mem[area.offset + 3], 0x70);
    EXPECT_EQ(m->BusRead32(a), 0xA15E6F70u);
  } else {
    // The same writes must leave a read-only area as it was filled.
    EXPECT_EQ(m->BusRead32(a), 0x11223344u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Areas, MemoryAreaTest,
    ::testing::Values(MemoryArea{"rom", 0x00000000, 0, false},
                      MemoryArea{"rom", 0x000FFFF8, 0x7FFF8, false},
                      MemoryArea{"low", 0x00200000, 0, true},
                      MemoryArea{"low", 0x002FFFFC, 0xFFFFC, true},
                      MemoryArea{"high", 0x06000000, 0, true},
                      MemoryArea{"high", 0x07F00010, 0x10, true},
                      MemoryArea{"sound", 0x05A00000, 0, true},
                      MemoryArea{"sound", 0x05AFFFFC, 0x7FFFC, true},
                      MemoryArea{"vdp1", 0x05C00000, 0, true},
                      MemoryArea{"vdp1", 0x05C7FFFC, 0x7FFFC, true},
                      MemoryArea{"frame", 0x05C80000, 0, true},
                      MemoryArea{"frame", 0x05CC0008, 8, true},
                      MemoryArea{"vdp2", 0x05E00000, 0, true},
                      MemoryArea{"vdp2", 0x05E80004, 4, true},
                      MemoryArea{"color", 0x05F00000, 0, true},
                      MemoryArea{"color", 0x05F7F008, 8, true}),
    [](const ::testing::TestParamInfo<MemoryArea>& info) {
      // The index keeps the names unique, since areas appear more than once with different
      // addresses.
      return std::string(info.param.name) + "_" + std::to_string(info.index);
    });

TEST_F(BusTest, FrameBufferAccessesTheBufferNotShown) {
  // Only the lowest bit of displayBuffer counts, so 6 must act like 0 and 7 like 1.
  for (uint32_t shown : {0u, 1u, 6u, 7u}) {
    m->renderer->displayBuffer = shown;
    const unsigned drawn = (shown ^ 1) & 1;
    m->BusWrite16(0x05C80010, static_cast<uint16_t>(0x1000 + shown));
    EXPECT_EQ(m->frameBuffer[drawn][0x10], 0x10) << "shown " << shown;
    EXPECT_EQ(m->frameBuffer[drawn][0x11], shown) << "shown " << shown;
    EXPECT_EQ(m->BusRead16(0x05C80010), 0x1000 + shown);
    // Clears the low byte for the later rounds. With 7 shown, buffer 1 is the displayed one and
    // must read 0 there, although the round before wrote a 6 into it.
    m->frameBuffer[drawn][0x11] = 0;
    EXPECT_EQ(m->frameBuffer[drawn ^ 1][0x11], 0) << "the shown buffer is left alone";
  }
}

// In modes 2 and 3, address bit 1 selects the half of the 4 KiB and the remaining bits give the
// word within it. Address 0x006 thus lands at 0x800 + 2 = 0x802, and 0x1006 wraps to the same
// place. Modes 0 and 1 map straight through.
TEST_F(BusTest, ColorRamInterleavesFromModeTwo) {
  struct Case {
    uint8_t mode;
    uint32_t address;
    size_t offset;
  };
  const Case cases[] = {
      {0, 0x05F00002, 0x002}, {1, 0x05F00806, 0x806}, {2, 0x05F00000, 0x000},
      {2, 0x05F00002, 0x800}, {2, 0x05F00004, 0x002}, {2, 0x05F00006, 0x802},
      {2, 0x05F00FFE, 0xFFE}, {3, 0x05F00FFC, 0x7FE}, {3, 0x05F01006, 0x802},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " address " << std::hex
                                    << c.address);
    m->renderer->vdp2.colorRamMode = c.mode;
    std::fill(m->colorRam.begin(), m->colorRam.end(), 0);
    m->BusWrite16(c.address, 0xBEEF);
    EXPECT_EQ(m->colorRam[c.offset], 0xBE);
    EXPECT_EQ(m->colorRam[c.offset + 1], 0xEF);
    EXPECT_EQ(m->BusRead16(c.address), 0xBEEF);
    EXPECT_EQ(m->BusRead8(c.address + 1), 0xEF);
    m->BusWrite8(c.address + 1, 0x11);
    EXPECT_EQ(m->colorRam[c.offset + 1], 0x11);
  }
  // A 32-bit colour in mode 2: high word in the first half, low word in the second.
  m->renderer->vdp2.colorRamMode = 2;
  // The two halfwords go to bus offsets 0x10 and 0x12, which become 0x008 and 0x808.
  m->BusWrite32(0x05F00010, 0x00ABCDEF);
  EXPECT_EQ(m->colorRam[0x008], 0x00);
  EXPECT_EQ(m->colorRam[0x009], 0xAB);
  EXPECT_EQ(m->colorRam[0x808], 0xCD);
  EXPECT_EQ(m->colorRam[0x809], 0xEF);
  EXPECT_EQ(m->BusRead32(0x05F00010), 0x00ABCDEFu);
}

// Every byte of every memory, for checking that a write went nowhere.
std::vector<uint8_t> Snapshot(const Machine& m) {
  // Joins copies of the memories in a fixed order, so two snapshots can be compared byte for byte.
  // Registers are not included.
  std::vector<uint8_t> all;
  for (const auto* v : {&m.highRamData, &m.lowRamData, &m.romData, &m.soundRam, &m.vdp1Vram,
                        &m.frameBuffer[0], &m.frameBuffer[1], &m.vdp2Vram, &m.colorRam})
    all.insert(all.end(), v->begin(), v->end());
  return all;
}

TEST_F(BusTest, UnmappedAreasReadAllOnesAndDropWrites) {
  // The backup window (served by the BIOS services), the holes, and the CD block's registers
  // until the CD block exists.
  const uint32_t addresses[] = {0x00180000, 0x001FFFFC, 0x00300000, 0x00FFFFFC, 0x02000000,
                                0x04000000, 0x057FFFFC, 0x05800000, 0x058FFFFC, 0x05900000,
                                0x059FFFFC};
  // Taken before the writes and compared once at the end, so a stray write at one of the addresses
  // is caught, though not which one made it.
  const std::vector<uint8_t> before = Snapshot(*m);
  for (uint32_t a : addresses) {
    SCOPED_TRACE(testing::Message() << std::hex << a);
    EXPECT_EQ(m->BusRead8(a), 0xFF);
    EXPECT_EQ(m->BusRead8(a + 3), 0xFF);
    EXPECT_EQ(m->BusRead16(a + 2), 0xFFFF);
    EXPECT_EQ(m->BusRead32(a), 0xFFFFFFFFu);
    m->BusWrite8(a + 1, 0x12);
    m->BusWrite16(a, 0x1234);
    m->BusWrite32(a, 0x12345678);
  }
  m->BusWrite32(0x00000000, 0x12345678);  // the ROM
  EXPECT_TRUE(Snapshot(*m) == before);
}

TEST_F(BusTest, NoAddressLeavesHostMemory) {
  // Unaligned and odd addresses at both ends of every 512 KiB slice, all widths; the sanitizer
  // builds turn any stray access into a failure.
  m->renderer->vdp2.colorRamMode = 3;
  // With all bits set, a frame buffer index that is not masked down to one bit would run far
  // outside the two buffers.
  m->renderer->displayBuffer = 0xFFFFFFFF;
  // 0x200 slices of 512 KiB make 256 MiB, twice the 27-bit range, so the upper half tests the
  // masking.
  for (uint32_t slice = 0; slice < 0x200; ++slice) {
    const uint32_t base = slice << 19;  // above 27 bits too: the bus masks
    // The offsets near the end matter most: a 32-bit access at 0x7FFFD or above reaches past the
    // slice, and past the end of a 512 KiB memory, unless it is aligned or wrapped.
    for (uint32_t a : {base, base + 1, base + 3, base + 0x7FFFD, base + 0x7FFFE, base + 0x7FFFF}) {
      m->BusRead8(a);
      m->BusRead16(a);
      m->BusRead32(a);
      m->BusWrite8(a, 0);
      m->BusWrite16(a, 0);
      m->BusWrite32(a, 0);
    }
  }
  // The same check for the 68000's accessors, at the last bytes of sound RAM, at the top of the
  // 24-bit range and at an address wider than that.
  for (uint32_t a : {0xFFFFFFu, 0xFFFFFEu, 0x7FFFFu, 0x1FFFFFu, 0x0FFFFFFFu}) {
    m->Read8(a);
    m->Read16(a);
    m->Write8(a, 0);
    m->Write16(a, 0);
  }
}

// --- registers ---

TEST_F(BusTest, SmpcRegistersSitAtOddBytes) {
  // A 16-bit read returns the register in its low byte and ones in the high byte, from the odd
  // address as well as the even one.
  EXPECT_EQ(m->BusRead16(0x00100061), 0xFF00 | m->smpc.SR);
  EXPECT_EQ(m->BusRead16(0x00100060), 0xFF80);
  EXPECT_EQ(m->BusRead8(0x00100061), 0x80);
  EXPECT_EQ(m->BusRead8(0x001000E1), 0x80) << "mirrored every 128 bytes";
  EXPECT_EQ(m->BusRead8(0x00100060), 0xFF) << "even bytes are no register";
  m->smpc.OREG[0] = 0x12;
  m->smpc.OREG[1] = 0x34;
  EXPECT_EQ(m->BusRead16(0x00100020), 0xFF12);
  // OREG0 sits at 0x21 and OREG1 at 0x23, so a longword holds both with ones between them.
  EXPECT_EQ(m->BusRead32(0x00100020), 0xFF12FF34u);

  m->BusWrite16(0x00100000, 0xAB5A);  // IREG0: the low byte
  EXPECT_EQ(m->smpc.IREG[0], 0x5A);
  m->BusWrite8(0x00170003, 0x77);  // IREG1, mirrored
  EXPECT_EQ(m->smpc.IREG[1], 0x77);
  EXPECT_EQ(m->BusRead16(0x00100002), 0xFFFF) << "IREGs read as no register";
  // Writes zero, so the flag read back as 1 cannot simply be the stored value.
  m->BusWrite8(0x00100063, 0);
  EXPECT_EQ(m->smpc.SF, 1) << "any SF write sets it";
}

TEST_F(BusTest, ScuRegistersReadWholeOrByHalves) {
  // The longword is 0x00000004, so its low half at 0xCA reads 4 and its high half at 0xC8 reads 0.
  EXPECT_EQ(m->BusRead32(0x05FE00C8), 4u);
  EXPECT_EQ(m->BusRead16(0x05FE00CA), 4);
  EXPECT_EQ(m->BusRead16(0x05FE00C8), 0);
  EXPECT_EQ(m->BusRead16(0x05FF00CA), 4) << "mirror";
  EXPECT_EQ(m->BusRead32(0x05FF00C8), 4u) << "mirror, by halves";

  // T0C: halves merge into what the register reads.
  m->BusWrite16(0x05FE0090, 0x0001);
  // Each partial write must keep the rest of the register: the low half joins the 0x0001 already
  // written above it. The compare value takes only from the low half.
  m->BusWrite16(0x05FE0092, 0x0203);
  EXPECT_EQ(m->BusRead32(0x05FE0090), 0x00010203u);
  EXPECT_EQ(m->scu.timer0Compare, 0x203);
  // Offset 0x91 is the second byte from the top, so 0x00010203 becomes 0x00AB0203.
  m->BusWrite8(0x05FE0091, 0xAB);
  EXPECT_EQ(m->BusRead32(0x05FE0090), 0x00AB0203u);
  m->BusWrite8(0x05FE0092, 0x01);
  EXPECT_EQ(m->BusRead32(0x05FE0090), 0x00AB0103u);
  EXPECT_EQ(m->BusRead8(0x05FE0091), 0xAB);

  m->BusWrite32(0x05FE0094, 0x12345678);  // T1S whole
  EXPECT_EQ(m->BusRead32(0x05FE0094), 0x12345678u);
  // The whole longword reads back, but the reload value is narrower: the low bits 0x678 are cut to
  // 0x078.
  EXPECT_EQ(m->scu.timer1Reload, 0x078);
  m->BusWrite32(0x05FF0094, 0x0000ABCD);  // by halves through the mirror
  EXPECT_EQ(m->BusRead32(0x05FE0094), 0x0000ABCDu);

  // Bit 14 is not kept, so 0xFFFE is stored as 0xBFFE.
  m->BusWrite32(0x05FE00A0, 0x0000FFFE);  // IMS
  EXPECT_EQ(m->scu.IMS, 0xBFFEu);
  EXPECT_EQ(m->BusRead16(0x05FE00A2), 0xBFFE);
}

TEST_F(BusTest, VdpRegistersAreWordsWithMirrors) {
  m->BusWrite16(0x05F80000, 0x8000);  // TVMD
  EXPECT_EQ(m->vdp.vdp2Mirror[0], 0x8000);
  EXPECT_EQ(m->BusRead16(0x05F80000), 0x8000);
  EXPECT_EQ(m->BusRead16(0x05F80200), 0x8000) << "mirrored every 512 bytes";
  m->BusWrite8(0x05F80001, 0x12);
  EXPECT_EQ(m->vdp.vdp2Mirror[0], 0x8012) << "a byte write replaces its byte of the word";
  EXPECT_EQ(m->BusRead8(0x05F80000), 0x80);
  // The last word of a mirror: the address modulo 512 is 0x1FE, which is word index 0xFF.
  m->BusWrite16(0x05FDFFFE, 0x4321);
  EXPECT_EQ(m->vdp.vdp2Mirror[0xFF], 0x4321);
  // A longword write splits into two registers, the high half going to the lower address.
  m->BusWrite32(0x05F80004, 0x11112222);  // TVSTAT, then VRSIZE
  EXPECT_EQ(m->vdp.vdp2Mirror[2], 0x1111);
  EXPECT_EQ(m->vdp.vdp2Mirror[3], 0x2222);

  m->BusWrite16(0x05D00000, 0x0008);  // TVMR: VBlank erase
  EXPECT_EQ(m->vdp.TVMR, 0x0008);
  EXPECT_EQ(m->vdp.vblankErase, 1);
  EXPECT_EQ(m->BusRead16(0x05D00000), 0) << "TVMR reads 0";
  // CEF shows up in bit 1 and BEF in bit 0, so 1 and 0 read as 2.
  m->vdp.CEF = 1;
  m->vdp.BEF = 0;
  EXPECT_EQ(m->BusRead16(0x05D00010), 2) << "EDSR";
  EXPECT_EQ(m->BusRead16(0x05D00030), 2) << "mirrored every 32 bytes";
  EXPECT_EQ(m->BusRead8(0x05D00011), 2);
  EXPECT_EQ(m->BusRead32(0x05D00010), 0x00020000u | m->BusRead16(0x05D00012));
}

// A write of any width from 0x01000000 up captures on the slave and from 0x01800000 up on the
// master. The value written is 0 throughout, so the access itself is the trigger.
TEST(MachineInit, SinitAndMinitTriggerTheOtherCpusInputCapture) {
  struct Case {
    uint32_t address;
    int width;
    bool slaveCaptures;  // SINIT
  };
  const Case cases[] = {
      {0x01000000, 16, true}, {0x01000000, 8, true},  {0x01000001, 8, true},
      {0x017FFFFC, 32, true}, {0x01800000, 16, false}, {0x01800003, 8, false},
      {0x01FFFFFC, 32, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << std::dec << c.width);
    // A new machine for each case, as the capture flag left by an earlier case would make a later
    // one pass.
    Machine m;
    m.Reset(true);
    if (c.width == 8) m.BusWrite8(c.address, 0);
    if (c.width == 16) m.BusWrite16(c.address, 0);
    if (c.width == 32) m.BusWrite32(c.address, 0);
    SH2& captured = c.slaveCaptures ? m.slave : m.master;
    SH2& other = c.slaveCaptures ? m.master : m.slave;
    EXPECT_NE(captured.FTCSR & 0x80, 0) << "input capture flag";
    EXPECT_EQ(other.FTCSR & 0x80, 0);
    // These two flags are expected on the CPU that did not capture.
    EXPECT_EQ(other.recalculate, 1);
    EXPECT_EQ(other.interruptPending, 1);
    EXPECT_EQ(m.syncCountdown, kLockStepCycles);
    // Rounds odd addresses down to a halfword; the area reads as all ones even though writing has
    // an effect.
    EXPECT_EQ(m.BusRead16(c.address & ~1u), 0xFFFF);
  }
}

// --- code epoch ---

class CodeEpochTest : public BusTest {
 protected:
  void Track(const uint8_t* base) {
    map.assign((1u << 20) / 64, 0);
    map[0x100 / 64] = 1;  // the line 0x100-0x13F holds code
    halves.assign(map.size(), 0);
    // One bit per halfword: the 32 bits cover the 64 bytes of the line.
    halves[0x100 / 64] = ~0u;  // in every halfword
    stamps.assign(map.size(), 0);
    // The globals point into this fixture's vectors, so they must be set again whenever the
    // vectors are reassigned.
    g_codeMap = map.data();
    g_codeHalves = halves.data();
    g_codeStamps = stamps.data();
    g_codeBase = base;
    g_codeSize = 1u << 20;
  }
  // Detaches the globals before the vectors are destroyed; otherwise a work RAM store in a later
  // test would go through dangling pointers.
  void TearDown() override {
    g_codeMap = nullptr;
    g_codeHalves = nullptr;
    g_codeStamps = nullptr;
    g_codeBase = nullptr;
    g_codeSize = 0;
  }
  std::vector<uint8_t> map;
  std::vector<uint32_t> halves;
  std::vector<uint64_t> stamps;
};

TEST_F(CodeEpochTest, WorkRamStoresIntoCodeLinesMoveTheEpoch) {
  for (uint32_t ram : {0x00200000u, 0x06000000u}) {
    SCOPED_TRACE(testing::Message() << std::hex << ram);
    // The tables follow one memory at a time, so the base must be the RAM that this round writes
    // to.
    Track(ram == 0x00200000u ? m->lowRam : m->highRam);
    uint64_t epoch = g_codeEpoch;
    // The last byte of the line; the writes below take its first bytes and its middle.
    m->BusWrite8(ram + 0x13F, 1);
    EXPECT_GT(g_codeEpoch, epoch);
    epoch = g_codeEpoch;
    m->BusWrite16(ram + 0x100, 1);
    EXPECT_GT(g_codeEpoch, epoch);
    epoch = g_codeEpoch;
    m->BusWrite32(ram + 0x120, 1);
    EXPECT_GT(g_codeEpoch, epoch);
    EXPECT_EQ(stamps[0x100 / 64], g_codeEpoch) << "the line carries the move of its last write";
    epoch = g_codeEpoch;
    // Both writes touch the marked line's neighbours at the nearest byte, which checks the line's
    // edges exactly.
    m->BusWrite32(ram + 0x140, 1);  // the next line
    m->BusWrite8(ram + 0xFF, 1);    // the line before
    EXPECT_EQ(g_codeEpoch, epoch);
    EXPECT_EQ(stamps[0x140 / 64] + stamps[0xFF / 64], 0u);
  }
}

// Data beside code in a line (a literal pool, a variable) is written without moving the epoch;
// a write that covers any byte of code moves it.
TEST_F(CodeEpochTest, OnlyStoresOntoTheCodeOfALineMoveTheEpoch) {
  struct Case {
    uint32_t offset;  // in the line 0x100-0x13F, whose bytes 0x110-0x117 are code
    int size;
    bool moves;
  };
  // The cases close in on the code from both sides: two bytes at 0x10E end just before it, one
  // byte at 0x117 is its last, and 0x118 is just behind it.
  const Case cases[] = {
      {0x10C, 4, false}, {0x10E, 2, false}, {0x10F, 1, false}, {0x110, 1, true},
      {0x110, 2, true},  {0x110, 4, true},  {0x114, 4, true},  {0x116, 2, true},
      {0x117, 1, true},  {0x118, 4, false}, {0x118, 1, false}, {0x13C, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.offset << " size " << c.size);
    Track(m->highRam);
    // Bits 8 to 11 stand for the halfwords at 0x110, 0x112, 0x114 and 0x116, so the rest of the
    // line counts as data.
    halves[0x100 / 64] = 0xFu << (0x10 / 2);
    const uint64_t epoch = g_codeEpoch;
    const uint32_t a = 0x06000000u + c.offset;
    if (c.size == 1) m->BusWrite8(a, 1);
    if (c.size == 2) m->BusWrite16(a, 1);
    if (c.size == 4) m->BusWrite32(a, 1);
    EXPECT_EQ(g_codeEpoch != epoch, c.moves);
    // The stamp must agree with the epoch: Track set it to zero, and a store beside the code
    // leaves it there.
    EXPECT_EQ(stamps[0x100 / 64] != 0, c.moves);
  }
}

TEST_F(CodeEpochTest, VideoAndSoundMemoryNeverMoveTheEpoch) {
  Track(m->vdp2Vram.data());  // even a map that claims to cover them
  // The first store below hits offset 0x100 of the claimed memory, a line marked as code, and
  // still must not count.
  const uint64_t epoch = g_codeEpoch;
  m->BusWrite32(0x05E00100, 1);
  m->BusWrite16(0x05A00100, 1);  // sound RAM
  EXPECT_EQ(g_codeEpoch, epoch);
}

// --- the 68000's view ---

TEST_F(BusTest, SoundCpuSeesSoundRamAndTheChip) {
  // The 68000 sees sound RAM from address 0, the SH-2 side from 0x05A00000.
  m->Write16(0x000010, 0x1234);
  EXPECT_EQ(m->soundRam[0x10], 0x12);
  EXPECT_EQ(m->soundRam[0x11], 0x34);
  EXPECT_EQ(m->BusRead16(0x05A00010), 0x1234) << "the SH-2 side sees the same memory";
  // The last halfword of the 512 KiB, reached from the other side by both widths.
  m->BusWrite16(0x05A7FFFE, 0xABCD);
  EXPECT_EQ(m->Read16(0x07FFFE), 0xABCD);
  EXPECT_EQ(m->Read8(0x07FFFF), 0xCD);
  m->Write8(0x07FFFF, 0xEE);
  EXPECT_EQ(m->Read16(0x07FFFE), 0xABEE);

  // A marker in the first byte. If 0x080000 wrapped round to 0 as it does on the SH-2 side, the
  // reads would return it and the writes would destroy it.
  m->soundRam[0] = 0x55;
  EXPECT_EQ(m->Read8(0x080000), 0) << "beyond sound RAM";
  EXPECT_EQ(m->Read16(0x080000), 0);
  EXPECT_EQ(m->Read16(0x200000), 0);
  m->Write16(0x080000, 0x1111);
  m->Write8(0x0FFFFF, 0x22);
  EXPECT_EQ(m->soundRam[0], 0x55);

  // Both CPUs reach the same sound-chip registers (a DSP coefficient here).
  m->BusWrite16(0x05B00700, 0x1234);
  // Compares the two views with each other instead of with 0x1234, so the check does not depend on
  // which bits the register keeps.
  EXPECT_EQ(m->Read16(0x100700), m->BusRead16(0x05B00700));
  EXPECT_EQ(m->Read16(0x1FF700), m->BusRead16(0x05B01700)) << "mirrors";
  m->Write16(0x100702, 0x5678);
  EXPECT_EQ(m->BusRead16(0x05B00702), m->Read16(0x100702));
  EXPECT_EQ(m->BusRead8(0x05B00703), m->Read8(0x100703));
}

}  // namespace
}  // namespace quorvalin::machine
