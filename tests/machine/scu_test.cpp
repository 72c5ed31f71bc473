// SCU: interrupt priority, masking and pre-emption, the register file, DMA (direct and
// indirect, units, byte stream, updates, start factors) and the timer registers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "game/machine/sh2_memory.h"

namespace quorvalin::machine {
namespace {

// Offsets of the SCU registers.
constexpr uint32_t kDxR = 0x00, kDxW = 0x04, kDxC = 0x08, kDxAD = 0x0C, kDxEN = 0x10, kDxMD = 0x14;
constexpr uint32_t kT0C = 0x90, kT1S = 0x94, kT1MD = 0x98, kIMS = 0xA0, kIST = 0xA4;
constexpr uint32_t kHigh = 0x06000000;  // high work RAM on the bus

// A machine that records the bus writes the DMA makes and then performs them.
struct Write {
  int size;
  uint32_t address;
  uint32_t value;
  bool operator==(const Write&) const = default;
};

class RecordingMachine : public Machine {
 public:
  bool recording = false;
  std::vector<Write> writes;
  void BusWrite8(uint32_t a, uint8_t v) override {
    if (recording) writes.push_back({8, a, v});
    Machine::BusWrite8(a, v);
  }
  void BusWrite16(uint32_t a, uint16_t v) override {
    if (recording) writes.push_back({16, a, v});
    Machine::BusWrite16(a, v);
  }
};

void PrintTo(const Write& w, std::ostream* os) {
  *os << "w" << w.size << "(" << std::hex << w.address << "," << w.value << ")";
}

class ScuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Reset(true);
    m.recording = true;
  }

  void PutHigh32(uint32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) m.highRamData[offset + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  uint32_t High32(uint32_t offset) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | m.highRamData[offset + i];
    return v;
  }
  void Level(unsigned level, uint32_t read, uint32_t write, uint32_t count, uint32_t ad,
             uint32_t md) {
    const uint32_t base = 0x20 * level;
    m.ScuWrite(base + kDxR, read);
    m.ScuWrite(base + kDxW, write);
    m.ScuWrite(base + kDxC, count);
    m.ScuWrite(base + kDxAD, ad);
    m.ScuWrite(base + kDxMD, md);
  }
  void Start(unsigned level) { m.ScuWrite(0x20 * level + kDxEN, 0x101); }
  void Unmask() { m.ScuWrite(kIMS, 0); }

  RecordingMachine m;
};

// --- interrupts ---

TEST_F(ScuTest, EachInternalSourceIsDeliveredAtItsLevelAndVector) {
  const uint8_t levels[14] = {15, 14, 13, 12, 11, 10, 9, 8, 8, 6, 6, 5, 3, 2};
  for (unsigned bit = 0; bit < 14; ++bit) {
    SCOPED_TRACE(bit);
    m.ScuReset();
    Unmask();
    m.ScuRaise(bit);
    EXPECT_EQ(m.master.externalLevel, levels[bit]);
    EXPECT_EQ(m.master.externalVector, 0x40 + bit);
    EXPECT_EQ(m.scu.IST, 0u);  // delivery clears the pending bit
    EXPECT_EQ(m.scu.inService, bit * 16 + levels[bit]);
  }
}

TEST_F(ScuTest, MaskedSourceWaitsInIstUntilUnmasked) {
  m.ScuWrite(kIMS, 0xFFFF & ~(1u << kScuVBlankOut));
  m.ScuRaise(kScuTimer1);
  EXPECT_EQ(m.scu.IST, 1u << kScuTimer1);
  EXPECT_EQ(m.master.externalLevel, 0);
  // Raising a bit that is already pending changes nothing.
  m.ScuRaise(kScuTimer1);
  EXPECT_EQ(m.scu.IST, 1u << kScuTimer1);

  m.ScuWrite(kIMS, 0);
  EXPECT_EQ(m.master.externalLevel, 11);
  EXPECT_EQ(m.master.externalVector, 0x44);
  EXPECT_EQ(m.scu.IST, 0u);
}

TEST_F(ScuTest, ImsReadsBackMaskedToItsBits) {
  m.ScuWrite(kIMS, 0xFFFFFFFF);
  EXPECT_EQ(m.ScuRead(kIMS), 0xBFFFu);
}

TEST_F(ScuTest, ServedInterruptBlocksLowerPriorityUntilAcknowledged) {
  Unmask();
  m.ScuRaise(kScuVBlankOut);
  m.ScuRaise(kScuTimer0);
  EXPECT_EQ(m.master.externalLevel, 14);
  EXPECT_EQ(m.scu.IST, 1u << kScuTimer0);

  // The CPU takes it: nothing in service, every source masked, the line dropped.
  m.AcknowledgeExternalInterrupt(m.master);
  EXPECT_EQ(m.scu.inService, 0);
  EXPECT_EQ(m.scu.IMS, 0xBFFFu);
  EXPECT_EQ(m.master.externalLevel, 0);
  EXPECT_EQ(m.scu.IST, 1u << kScuTimer0);

  Unmask();  // the handler's IMS write lets the waiting one through
  EXPECT_EQ(m.master.externalLevel, 12);
  EXPECT_EQ(m.master.externalVector, 0x43);
}

TEST_F(ScuTest, HigherPrioritySourcePreemptsAndRependsTheServedOne) {
  Unmask();
  m.ScuRaise(kScuTimer0);
  ASSERT_EQ(m.master.externalLevel, 12);
  m.ScuRaise(kScuVBlankIn);
  EXPECT_EQ(m.master.externalLevel, 15);
  EXPECT_EQ(m.master.externalVector, 0x40);
  EXPECT_EQ(m.scu.inService, 0 * 16 + 15);
  EXPECT_EQ(m.scu.IST, 1u << kScuTimer0);
}

TEST_F(ScuTest, AbusInterruptWaitsForImsBit15) {
  m.ScuWrite(kIMS, 0x8000);
  m.ScuRaise(16);
  EXPECT_EQ(m.scu.IST, 1u << 16);
  EXPECT_EQ(m.master.externalLevel, 0);

  m.ScuWrite(kIMS, 0x3FFF);  // internal sources masked, A-bus open
  EXPECT_EQ(m.master.externalLevel, 7);
  EXPECT_EQ(m.master.externalVector, 0x50);
  EXPECT_EQ(m.scu.IST, 0u);
  EXPECT_EQ(m.scu.inService, 7);

  // An external interrupt in service holds back every internal one, VBlank-IN included.
  m.ScuWrite(kIMS, 0);
  m.ScuRaise(kScuVBlankIn);
  EXPECT_EQ(m.master.externalLevel, 7);
  EXPECT_EQ(m.scu.IST, 1u << kScuVBlankIn);
}

TEST_F(ScuTest, AbusLevelsAndPriorityAgainstInternalSources) {
  struct Case {
    unsigned internalBit;  // pending together with A-bus interrupt n
    unsigned n;
    unsigned level;
    unsigned vector;
  };
  const Case cases[] = {
      {kScuSystemManager, 0, 8, 0x47},  // internal level 8 beats A-bus level 7
      {kScuLevel0DmaEnd, 0, 7, 0x50},   // A-bus level 7 beats internal level 5
      {kScuLevel0DmaEnd, 4, 5, 0x4B},   // internal level 5 beats A-bus level 4
      {kScuSpriteDrawEnd, 4, 4, 0x54},  // A-bus level 4 beats internal level 2
      {kScuSpriteDrawEnd, 8, 2, 0x4D},  // internal level 2 beats A-bus level 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vector);
    m.ScuReset();
    m.ScuWrite(kIMS, 0xBFFF);
    m.ScuRaise(c.internalBit);
    m.ScuRaise(16 + c.n);
    m.ScuWrite(kIMS, 0);
    EXPECT_EQ(m.master.externalLevel, c.level);
    EXPECT_EQ(m.master.externalVector, c.vector);
  }
}

TEST_F(ScuTest, SlaveAcknowledgeDropsOnlyTheSlaveLine) {
  Unmask();
  m.ScuRaise(kScuHBlankIn);
  m.slave.SetExternalInterrupt(2, 0x41);
  m.AcknowledgeExternalInterrupt(m.slave);
  EXPECT_EQ(m.slave.externalLevel, 0);
  EXPECT_EQ(m.master.externalLevel, 13);
  EXPECT_NE(m.scu.inService, 0);
}

TEST_F(ScuTest, IstWriteAcknowledgesZeroBits) {
  m.ScuRaise(kScuVBlankIn);
  m.ScuRaise(kScuTimer1);
  m.ScuWrite(kIST, ~(1u << kScuVBlankIn));
  EXPECT_EQ(m.ScuRead(kIST), 1u << kScuTimer1);
}

// --- register file ---

TEST_F(ScuTest, RegisterReadsAndDecoding) {
  m.ScuWrite(0x7C, 0x1234);  // DSTA
  m.ScuWrite(0xC8, 0x99);    // VER
  m.ScuWrite(0x80, 0xCAFE);  // DSP program control: kept
  m.ScuWrite(0xB8, 0x5);     // AREF: kept
  EXPECT_EQ(m.ScuRead(0x7C), 0u);
  EXPECT_EQ(m.ScuRead(0xC8), 4u);
  EXPECT_EQ(m.ScuRead(0x80), 0xCAFEu);
  EXPECT_EQ(m.ScuRead(0xB8), 5u);
  // Offsets stay inside the register block whatever their high bits.
  m.ScuWrite(0xFFFFFF84, 0x77);
  EXPECT_EQ(m.ScuRead(0x84), 0x77u);
  EXPECT_EQ(m.ScuRead(0x12345684), 0x77u);

  m.ScuWrite(0x20 + kDxR, 0xFFFFFFFF);
  m.ScuWrite(0x20 + kDxW, 0xFFFFFFFF);
  m.ScuWrite(kDxC, 0xFFFFFFFF);
  m.ScuWrite(0x40 + kDxC, 0xFFFFFFFF);
  m.ScuWrite(0x20 + kDxMD, 0x01010106);
  EXPECT_EQ(m.scu.dma[1].readAddress, 0x07FFFFFFu);
  EXPECT_EQ(m.scu.dma[1].writeAddress, 0x07FFFFFFu);
  EXPECT_EQ(m.scu.dma[0].count, 0xFFFFFu);
  EXPECT_EQ(m.scu.dma[2].count, 0xFFFu);
  EXPECT_EQ(m.ScuRead(0x20 + kDxR), 0xFFFFFFFFu);  // reads give the value written
  EXPECT_EQ(m.scu.dma[1].indirect, 1);
  EXPECT_EQ(m.scu.dma[1].readUpdate, 1);
  EXPECT_EQ(m.scu.dma[1].writeUpdate, 1);
  EXPECT_EQ(m.scu.dma[1].startFactor, 6);
}

TEST_F(ScuTest, AddressStepDecoding) {
  struct Case {
    uint32_t value;
    uint32_t readStep;
    uint32_t writeStep;
  };
  const Case cases[] = {{0x000, 0, 0}, {0x100, 4, 0},   {0x101, 4, 2},
                        {0x002, 0, 4}, {0x107, 4, 128}, {0xFEF8, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    m.ScuWrite(0x40 + kDxAD, c.value);
    EXPECT_EQ(m.scu.dma[2].readStep, c.readStep);
    EXPECT_EQ(m.scu.dma[2].writeStep, c.writeStep);
  }
}

TEST_F(ScuTest, TimerRegisters) {
  m.ScuWrite(kT0C, 0xFFFF);
  m.ScuWrite(kT1S, 0xFFFF);
  m.ScuWrite(kT1MD, 0x101);
  EXPECT_EQ(m.scu.timer0Compare, 0x3FF);
  EXPECT_EQ(m.scu.timer1Reload, 0x1FF);
  EXPECT_EQ(m.scu.timerEnable, 1);
  EXPECT_EQ(m.scu.timer1Mode, 1);
  m.ScuWrite(kT1MD, 0x100);
  EXPECT_EQ(m.scu.timerEnable, 0);
  EXPECT_EQ(m.scu.timer1Mode, 1);
  EXPECT_EQ(m.ScuRead(kT1MD), 0x100u);
}

TEST_F(ScuTest, ResetState) {
  m.ScuWrite(kIMS, 0);
  m.ScuRaise(kScuVBlankIn);
  m.ScuWrite(kDxMD, 3);
  m.ScuWrite(kT1MD, 1);
  m.slave.SetExternalInterrupt(6, 0x43);
  m.ScuReset();
  EXPECT_EQ(m.scu.IMS, 0xBFFFu);
  EXPECT_EQ(m.scu.inService, 0);
  EXPECT_EQ(m.scu.timerEnable, 0);
  EXPECT_EQ(m.master.externalLevel, 0);
  EXPECT_EQ(m.slave.externalLevel, 0);
  for (const ScuDmaLevel& d : m.scu.dma) {
    EXPECT_EQ(d.readStep, 4u);
    EXPECT_EQ(d.writeStep, 2u);
    EXPECT_EQ(d.startFactor, 7);
    EXPECT_EQ(d.enabled, 0);
  }
}

// --- DMA ---

TEST_F(ScuTest, DirectTransferCopiesAndRaisesItsEndInterrupt) {
  for (uint32_t i = 0; i < 16; i += 4) PutHigh32(0x1000 + i, 0x01020304u * (i + 1));
  const uint64_t activity = g_activity;
  Level(1, kHigh + 0x1000, kHigh + 0x2000, 16, 0x101, kFactorEnableWrite);
  Start(1);
  for (uint32_t i = 0; i < 16; i += 4) EXPECT_EQ(High32(0x2000 + i), 0x01020304u * (i + 1));
  EXPECT_EQ(High32(0x2010), 0u);
  EXPECT_GT(g_activity, activity);
  EXPECT_EQ(m.scu.IST, 1u << kScuLevel1DmaEnd);  // pending: IMS masks it after reset
  // Without read and write update the level's addresses stay.
  EXPECT_EQ(m.scu.dma[1].readAddress, kHigh + 0x1000);
  EXPECT_EQ(m.scu.dma[1].writeAddress, kHigh + 0x2000);
}

TEST_F(ScuTest, EndInterruptBitPerLevel) {
  for (unsigned level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    m.scu.IST = 0;
    Level(level, kHigh, kHigh + 0x100, 4, 0x101, 0);
    m.ScuRunDma(level);
    EXPECT_EQ(m.scu.IST, 1u << (11 - level));
  }
}

TEST_F(ScuTest, EnableWriteStartsOnlyStartFactor7) {
  PutHigh32(0, 0xAABBCCDD);
  Level(0, kHigh, kHigh + 0x10, 4, 0x101, kFactorHBlankIn);
  Start(0);
  EXPECT_EQ(High32(0x10), 0u);
  EXPECT_EQ(m.scu.dma[0].enabled, 1);

  m.ScuWrite(kDxMD, kFactorEnableWrite);
  m.ScuWrite(kDxEN, 0x100);  // enable without the start bit
  EXPECT_EQ(High32(0x10), 0u);
  m.ScuWrite(kDxEN, 0x001);  // start bit without enable
  EXPECT_EQ(High32(0x10), 0u);
  EXPECT_EQ(m.scu.dma[0].enabled, 0);
  m.ScuWrite(kDxEN, 0x101);
  EXPECT_EQ(High32(0x10), 0xAABBCCDDu);
}

TEST_F(ScuTest, TriggerRunsEnabledLevelsOfTheFactorInOrder) {
  PutHigh32(0x00, 0x11111111);
  PutHigh32(0x04, 0x22222222);
  PutHigh32(0x08, 0x33333333);
  for (unsigned factor = 0; factor < 7; ++factor) {
    SCOPED_TRACE(factor);
    PutHigh32(0x100, 0);
    // Levels 0 and 2 share the factor and the destination; level 1 has another factor.
    Level(0, kHigh + 0x00, kHigh + 0x100, 4, 0x101, factor);
    Level(1, kHigh + 0x04, kHigh + 0x100, 4, 0x101, (factor + 1) % 7);
    Level(2, kHigh + 0x08, kHigh + 0x100, 4, 0x101, factor);
    for (unsigned level = 0; level < 3; ++level) m.ScuWrite(0x20 * level + kDxEN, 0x100);
    m.ScuTriggerDma(factor);
    EXPECT_EQ(High32(0x100), 0x33333333u);  // level 2 ran last
    // A disabled level does not run.
    m.ScuWrite(0x40 + kDxEN, 0);
    PutHigh32(0x100, 0);
    m.ScuTriggerDma(factor);
    EXPECT_EQ(High32(0x100), 0x11111111u);
  }
}

TEST_F(ScuTest, SoundRequestRisingEdgeStartsFactor5) {
  PutHigh32(0, 0x5A5A5A5A);
  Level(2, kHigh, kHigh + 0x40, 4, 0x101, kFactorSoundRequest);
  m.ScuWrite(0x40 + kDxEN, 0x100);
  m.chip->scuInterrupt(true);
  EXPECT_EQ(High32(0x40), 0x5A5A5A5Au);
  EXPECT_TRUE(m.scu.IST & (1u << kScuSoundRequest));
}

// The unit of each destination write follows the destination: 16-bit units on the B-bus,
// 32-bit units (as two 16-bit halves) for 4-aligned addresses elsewhere, else bytes.
TEST_F(ScuTest, DestinationUnits) {
  for (uint32_t i = 0; i < 16; ++i) m.highRamData[i] = static_cast<uint8_t>(0xA0 + i);
  struct Case {
    const char* name;
    uint32_t read;
    uint32_t write;
    uint32_t count;
    uint32_t ad;
    std::vector<Write> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"unaligned work RAM: bytes",
       kHigh + 2, kHigh + 0x1001, 6, 0x101,
       {{8, 0x06001001, 0xA2}, {8, 0x06001002, 0xA3}, {8, 0x06001003, 0xA4},
        {8, 0x06001004, 0xA5}, {8, 0x06001005, 0xA6}, {8, 0x06001006, 0xA7}}},
      {"VDP2 VRAM: 16-bit units",
       kHigh + 2, 0x05E00000, 6, 0x101,
       {{16, 0x05E00000, 0xA2A3}, {16, 0x05E00002, 0xA4A5}, {16, 0x05E00004, 0xA6A7}}},
      {"B-bus with an odd count ends with a byte",
       kHigh, 0x05E00010, 5, 0x101,
       {{16, 0x05E00010, 0xA0A1}, {16, 0x05E00012, 0xA2A3}, {8, 0x05E00014, 0xA4}}},
      {"B-bus follows the write step",
       kHigh, 0x05C00000, 4, 0x102,
       {{16, 0x05C00000, 0xA0A1}, {16, 0x05C00004, 0xA2A3}}},
      {"aligned work RAM: 32-bit units, high half first",
       kHigh, kHigh + 0x1000, 8, 0x101,
       {{16, 0x06001000, 0xA0A1}, {16, 0x06001002, 0xA2A3},
        {16, 0x06001004, 0xA4A5}, {16, 0x06001006, 0xA6A7}}},
      {"work RAM advances 4 per unit whatever the step",
       kHigh, kHigh + 0x1000, 8, 0x107,
       {{16, 0x06001000, 0xA0A1}, {16, 0x06001002, 0xA2A3},
        {16, 0x06001004, 0xA4A5}, {16, 0x06001006, 0xA6A7}}},
      {"write step 0 keeps the address",
       kHigh, kHigh + 0x1000, 6, 0x100,
       {{16, 0x06001000, 0xA0A1}, {16, 0x06001002, 0xA2A3},
        {8, 0x06001000, 0xA4}, {8, 0x06001000, 0xA5}}},
      {"bytes until aligned, then words",
       kHigh, kHigh + 0x1003, 6, 0x101,
       {{8, 0x06001003, 0xA0}, {16, 0x06001004, 0xA1A2}, {16, 0x06001006, 0xA3A4},
        {8, 0x06001008, 0xA5}}},
      {"SINIT: one 16-bit write of the low half",
       kHigh, 0x01000000, 4, 0x101,
       {{16, 0x01000000, 0xA2A3}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level(0, c.read, c.write, c.count, c.ad, 0);
    m.writes.clear();
    m.ScuRunDma(0);
    EXPECT_EQ(m.writes, c.expected);
  }
}

TEST_F(ScuTest, SourceIsAByteStream) {
  PutHigh32(0, 0x11223344);
  PutHigh32(4, 0x55667788);
  PutHigh32(8, 0x99AABBCC);
  // A read step of 0 re-reads the same word.
  Level(0, kHigh, kHigh + 0x100, 8, 0x001, 0);
  m.ScuRunDma(0);
  EXPECT_EQ(High32(0x100), 0x11223344u);
  EXPECT_EQ(High32(0x104), 0x11223344u);
  // A start inside a word uses the rest of it first.
  Level(0, kHigh + 1, kHigh + 0x200, 8, 0x101, 0);
  m.ScuRunDma(0);
  EXPECT_EQ(High32(0x200), 0x22334455u);
  EXPECT_EQ(High32(0x204), 0x66778899u);
}

TEST_F(ScuTest, SourceAndDestinationInTheScuWindow) {
  m.ScuWrite(0x84, 0xDEADBEEF);  // a kept DSP register as the source
  Level(0, 0x05FE0084, kHigh, 4, 0x101, 0);
  m.ScuRunDma(0);
  EXPECT_EQ(High32(0), 0xDEADBEEFu);

  PutHigh32(0x10, 0x000001FF);
  Level(1, kHigh + 0x10, 0x05FE0090, 4, 0x101, 0);  // into T0C
  m.writes.clear();
  m.ScuRunDma(1);
  EXPECT_TRUE(m.writes.empty());
  EXPECT_EQ(m.scu.timer0Compare, 0x1FF);
}

TEST_F(ScuTest, ReadAndWriteUpdate) {
  Level(0, kHigh + 2, kHigh + 0x100, 6, 0x101, 0x10100);
  m.ScuRunDma(0);
  EXPECT_EQ(m.scu.dma[0].readAddress, kHigh + 8);  // the next fetch
  EXPECT_EQ(m.scu.dma[0].writeAddress, kHigh + 0x106);

  Level(1, kHigh, 0x05E00000, 6, 0x102, 0x100);  // B-bus, write step 4
  m.ScuRunDma(1);
  EXPECT_EQ(m.scu.dma[1].readAddress, kHigh);
  EXPECT_EQ(m.scu.dma[1].writeAddress, 0x05E0000Cu);
}

TEST_F(ScuTest, CountZeroMeansTheLargestCount) {
  m.recording = false;
  for (uint32_t i = 0; i < 0x1100; ++i) m.lowRamData[i] = 0x77;
  Level(1, 0x00200000, kHigh, 0, 0x101, 0);
  m.ScuRunDma(1);
  EXPECT_EQ(m.highRamData[0xFFF], 0x77);
  EXPECT_EQ(m.highRamData[0x1000], 0);

  Level(0, 0x00200000, kHigh + 0x10000, 0, 0x101, 0);
  m.ScuRunDma(0);
  EXPECT_EQ(m.highRamData[0x10000 + 0x1000], 0x77);
}

TEST_F(ScuTest, IndirectTable) {
  PutHigh32(0x100, 0xCAFEF00D);
  PutHigh32(0x104, 0x12345678);
  PutHigh32(0x200, 0xFEEDFACE);
  // Two entries: {count, write address, read address | end}.
  PutHigh32(0x1000, 8);
  PutHigh32(0x1004, kHigh + 0x3000);
  PutHigh32(0x1008, kHigh + 0x100);
  PutHigh32(0x100C, 4);
  PutHigh32(0x1010, kHigh + 0x3010);
  PutHigh32(0x1014, 0x80000000u | (kHigh + 0x200));
  // A read step of 0 on the level does not matter: table sources always step by 4.
  Level(2, 0, kHigh + 0x1000, 0, 0x001, 0x01000100);
  m.ScuRunDma(2);
  EXPECT_EQ(High32(0x3000), 0xCAFEF00Du);
  EXPECT_EQ(High32(0x3004), 0x12345678u);
  EXPECT_EQ(High32(0x3010), 0xFEEDFACEu);
  EXPECT_EQ(m.scu.dma[2].writeAddress, kHigh + 0x1018);
  EXPECT_EQ(m.scu.IST, 1u << kScuLevel2DmaEnd);
}

TEST_F(ScuTest, IndirectSingleEntry) {
  PutHigh32(0x100, 0x0BADCAFE);
  PutHigh32(0x800, 4);
  PutHigh32(0x804, kHigh + 0x900);
  PutHigh32(0x808, 0x80000000u | (kHigh + 0x100));
  PutHigh32(0x80C, 4);  // never read: the first entry is the last
  PutHigh32(0x810, kHigh + 0x904);
  PutHigh32(0x814, 0x80000000u | (kHigh + 0x100));
  Level(0, 0, kHigh + 0x800, 0, 0x101, 0x01000100);
  m.ScuRunDma(0);
  EXPECT_EQ(High32(0x900), 0x0BADCAFEu);
  EXPECT_EQ(High32(0x904), 0u);
  EXPECT_EQ(m.scu.dma[0].writeAddress, kHigh + 0x80C);
}

// A table in zeroed memory never ends: the walk stops at the end of the memory the table lies
// in, or once the run has moved far more than the console holds, with one line of diagnostic.
TEST_F(ScuTest, IndirectTableWithoutEndStops) {
  struct Case {
    const char* name;
    unsigned level;
    uint32_t table;
    uint32_t after;  // the level's write address afterwards
  };
  const Case cases[] = {
      {"leaves VDP2 VRAM", 1, 0x05E7FFE8, 0x05E80000},
      {"leaves high work RAM", 2, kHigh + 0xFFFF4, kHigh + 0x100000},
      {"moves too much", 0, kHigh, kHigh + 16 * 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.scu.IST = 0;
    m.recording = false;
    Level(c.level, 0, c.table, 0, 0x101, 0x01000100);
    ::testing::internal::CaptureStderr();
    m.ScuRunDma(c.level);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("scu: ", 0), 0u) << err;
    EXPECT_EQ(m.scu.dma[c.level].writeAddress, c.after);
    EXPECT_EQ(m.scu.IST, 1u << (11 - c.level));
  }
}

// A transfer that writes its own enable register does not start itself again from inside.
TEST_F(ScuTest, TransferIntoItsOwnEnableRegisterRunsOnce) {
  PutHigh32(0, 0x101);
  PutHigh32(4, 0x101);
  Level(0, kHigh, 0x05FE0000 + kDxEN, 8, 0x100, 0x10007);  // write step 0, read update
  m.ScuWrite(kDxEN, 0x101);
  EXPECT_EQ(m.scu.dma[0].readAddress, kHigh + 8);
  EXPECT_EQ(m.ScuRead(kDxEN), 0x101u);
}

TEST_F(ScuTest, GuestAddressesStayOnTheBus) {
  m.recording = false;
  // Destinations and table addresses at the top of the address space wrap into the bus.
  Level(0, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFF, 0x107, 0x10100);
  m.ScuRunDma(0);
  EXPECT_LE(m.scu.dma[0].readAddress, 0x07FFFFFFu);
  EXPECT_LE(m.scu.dma[0].writeAddress, 0x07FFFFFFu);
  ::testing::internal::CaptureStderr();
  Level(1, 0, 0xFFFFFFFC, 0, 0x101, 0x01000100);
  m.ScuRunDma(1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_LE(m.scu.dma[1].writeAddress, 0x08000000u);
}

// --- timers (counted by the raster, timer 1 as a scheduler event) ---

// The master idles in a loop in work RAM while the machine runs; IMS keeps every source pending.
class ScuTimerTest : public ScuTest {
 protected:
  void SetUp() override {
    const uint8_t vectors[8] = {0x06, 0x00, 0x40, 0x00, 0x06, 0x00, 0x40, 0x00};
    m.LoadRom(vectors, sizeof vectors);
    m.Reset(true);
    PutHigh32(0x4000, 0xAFFE0009);  // bra $; nop
    PutHigh32(0x0000, 0x33333333);
    PutHigh32(0x0004, 0x44444444);
    Level(0, kHigh + 0, kHigh + 0x100, 4, 0x101, kFactorTimer0);
    Level(1, kHigh + 4, kHigh + 0x104, 4, 0x101, kFactorTimer1);
    m.ScuWrite(kDxEN, 0x100);
    m.ScuWrite(0x20 + kDxEN, 0x100);
    m.ScuWrite(kT0C, 3);
    m.ScuWrite(kT1S, 10);
  }
  // Runs the machine until the IST bit is pending.
  bool RunUntil(unsigned bit) {
    for (int i = 0; i < 20000; ++i) {
      if (m.scu.IST & (1u << bit)) return true;
      m.Run();
    }
    return false;
  }
};

TEST_F(ScuTimerTest, TimersCountLinesAndStartTheirDma) {
  m.ScuWrite(kT1MD, 1);
  ASSERT_TRUE(RunUntil(kScuTimer1));  // 44 cycles after the first HBlank-IN
  EXPECT_EQ(m.vdp.currentLine, 0);
  EXPECT_EQ(m.scu.timer0Counter, 1);
  EXPECT_EQ(High32(0x104), 0x44444444u);
  EXPECT_EQ(High32(0x100), 0u);

  ASSERT_TRUE(RunUntil(kScuTimer0));  // the third HBlank-IN
  EXPECT_EQ(m.scu.timer0Counter, 3);
  EXPECT_EQ(m.vdp.currentLine, 2);
  EXPECT_EQ(High32(0x100), 0x33333333u);
}

TEST_F(ScuTimerTest, Timer1ModeWaitsForTheCompareLine) {
  m.ScuWrite(kT1MD, 0x101);
  ASSERT_TRUE(RunUntil(kScuTimer1));
  EXPECT_EQ(m.scu.timer0Counter, 3);
  EXPECT_EQ(High32(0x104), 0x44444444u);
}

TEST_F(ScuTimerTest, DisabledTimersDoNotCount) {
  m.ScuWrite(kT1MD, 0);
  EXPECT_FALSE(RunUntil(kScuTimer0));
  EXPECT_EQ(m.scu.IST & (1u << kScuTimer1), 0u);
  EXPECT_EQ(m.scu.timer0Counter, 0);
}

}  // namespace
}  // namespace quorvalin::machine
