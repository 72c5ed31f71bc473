/*
 * Drives the CPU's Read, Write and FetchOpcode calls against a recording TestBus, checking which
 * addresses are served internally, which reach the bus, and what each access adds to the global
 * counters. Further tests attach the optional observers (the hardware write log, the
 * translated-code map and the write watch), which are process-wide state and so are detached again
 * before the test ends. The last test saves one CPU through an Archive, loads it into another and
 * compares the two by byte ranges.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/machine/sh2.h"
#include "tests/machine/test_bus.h"

namespace quorvalin::machine {
namespace {

using test::BusAccess;
using test::TestBus;

struct Rig {
  TestBus bus;
  SH2 cpu{bus, true};
  Rig() {
    // Reset comes before the clear, so the access lists compared in the tests start empty whatever
    // Reset itself did on the bus.
    cpu.Reset(true);
    bus.accesses.clear();
  }
};

TEST(Sh2Memory, HighWorkRamAndItsImages) {
  Rig r;
  r.bus.PutHigh(4, 4, 0x11223344);
  // These addresses differ only above the low 20 bits, so each one selects offset 4 of the same 1
  // MiB: 0x07F00004 & 0xFFFFF = 4.
  for (uint32_t a : {0x06000004u, 0x26000004u, 0x07F00004u, 0x0E000004u, 0x36100004u}) {
    EXPECT_EQ(r.cpu.Read32(a), 0x11223344u) << std::hex << a;
  }
  // The odd address drops to 0x06000006, the lower half of the long stored at offset 4.
  EXPECT_EQ(r.cpu.Read16(0x06000007), 0x3344u) << "aligned down";
  EXPECT_EQ(r.cpu.Read8(0x06000005), 0x22u);
  r.cpu.Write16(0x26000009, 0xABCD);
  EXPECT_EQ(r.bus.GetHigh(8, 2), 0xABCDu);
  EXPECT_TRUE(r.bus.accesses.empty()) << "high work RAM never reaches the bus";
}

TEST(Sh2Memory, CacheArray) {
  Rig r;
  r.cpu.cache[0xFFE] = 0x12;
  r.cpu.cache[0xFFF] = 0x34;
  // Aligned down to 0xC0000FFE, then reduced to the low 12 bits, which gives cache[0xFFE] and
  // cache[0xFFF]. In the same way 0xDFFFF004 lands on cache[4].
  EXPECT_EQ(r.cpu.Read16(0xC0000FFF), 0x1234u);
  r.cpu.Write32(0xDFFFF004, 0xA1B2C3D4);
  EXPECT_EQ(r.cpu.cache[4], 0xA1);
  EXPECT_EQ(r.cpu.cache[7], 0xD4);
  EXPECT_TRUE(r.bus.accesses.empty());
}

TEST(Sh2Memory, BusRoutingAndUnmappedAreas) {
  Rig r;
  r.bus.Put(0x00100000, 2, 0xBEEF);
  EXPECT_EQ(r.cpu.Read16(0x20100000), 0xBEEFu) << "cache-through image of the bus";
  EXPECT_EQ(r.cpu.Read16(0x40100000), 0xBEEFu) << "reads below 0x60000000 reach the bus";
  EXPECT_EQ(r.cpu.Read32(0x60000000), 0u);
  EXPECT_EQ(r.cpu.Read32(0xA0000000), 0u);
  EXPECT_EQ(r.cpu.Read32(0xFFFF0000), 0u) << "below the register file";
  // Both reads show up as 0x00100000: the bus sees the address without its image bits. The three
  // zero-valued reads must leave no entry.
  const std::vector<BusAccess> reads = {{0x00100000, 2, 0xBEEF, false}, {0x00100000, 2, 0xBEEF, false}};
  EXPECT_EQ(r.bus.accesses, reads);

  r.bus.accesses.clear();
  r.cpu.Write32(0x40000000, 1);  // purge area
  r.cpu.Write32(0x60000000, 1);
  r.cpu.Write32(0x80000000, 1);
  EXPECT_TRUE(r.bus.accesses.empty());
  // The misaligned long goes out aligned, as 0x00200000, while the byte write keeps its odd
  // address.
  r.cpu.Write32(0x20200003, 0x01020304);
  r.cpu.Write8(0x00200011, 0x99);
  const std::vector<BusAccess> writes = {{0x00200000, 4, 0x01020304, true},
                                         {0x00200011, 1, 0x99, true}};
  EXPECT_EQ(r.bus.accesses, writes);
}

// High work RAM reads are free and writes count as activity. Low work RAM counts as activity in
// both directions but not as hardware, and the other areas listed here add to both counters.
TEST(Sh2Memory, ActivityAndHardwareCounters) {
  Rig r;
  struct Case {
    const char* name;
    bool write;
    uint32_t address;
    uint64_t activity, hardware;
  };
  const Case cases[] = {
      {"high RAM read", false, 0x06000000, 0, 0}, {"high RAM write", true, 0x06000000, 1, 0},
      {"low RAM read", false, 0x00200000, 1, 0},  {"low RAM write", true, 0x00200000, 1, 0},
      {"bus read", false, 0x05F00000, 1, 1},      {"bus write", true, 0x05F00000, 1, 1},
      {"cache read", false, 0xC0000000, 1, 1},    {"register read", false, 0xFFFFFE10, 1, 1},
  };
  for (const Case& c : cases) {
    // The counters are global and keep running between tests, so only differences mean anything.
    const uint64_t a0 = g_activity, h0 = g_hardware;
    if (c.write)
      r.cpu.Write16(c.address, 0);
    else
      r.cpu.Read16(c.address);
    EXPECT_EQ(g_activity - a0, c.activity) << c.name;
    EXPECT_EQ(g_hardware - h0, c.hardware) << c.name;
  }
}

TEST(Sh2Memory, HardwareWritesAreRecordedWhenAsked) {
  Rig r;
  std::vector<HardwareWrite> log;
  g_hardwareWrites = &log;
  r.cpu.Write8(0x25F00001, 0x12);
  r.cpu.Write32(0x00200000, 5);  // low work RAM: not hardware
  r.cpu.Write16(0x06000000, 5);  // high work RAM: not hardware
  // Detach before log goes out of scope, or later CPU writes would append to a dead vector.
  g_hardwareWrites = nullptr;
  ASSERT_EQ(log.size(), 1u);
  // The log keeps the address as the program issued it, 0x25F00001 with its image bits, unlike the
  // bus record.
  EXPECT_EQ(log[0].address, 0x25F00001u);
  EXPECT_EQ(log[0].value, 0x12u);
  EXPECT_EQ(log[0].size, 1u);
}

// The map has one entry per 64-byte line, and each bit of a halves entry stands for one halfword
// of that line. In 0xFFFFFFF0 bits 0 to 3 are clear, so offsets 0x1000 to 0x1007 are data and
// stores there must not move the epoch.
TEST(Sh2Memory, StoresIntoTranslatedCodeLinesMoveTheEpoch) {
  Rig r;
  std::vector<uint8_t> map(0x100000 / 64, 0);
  map[0x1000 / 64] = 1;
  std::vector<uint32_t> halves(map.size(), 0);
  halves[0x1000 / 64] = 0xFFFFFFF0u;  // code from 0x1008 on
  std::vector<uint64_t> stamps(map.size(), 0);
  g_codeMap = map.data();
  g_codeHalves = halves.data();
  g_codeStamps = stamps.data();
  g_codeBase = r.bus.high.data();
  g_codeSize = 0x100000;
  const uint64_t e0 = g_codeEpoch;
  r.cpu.Write32(0x06001004, 1);  // data before the code
  r.cpu.Write16(0x06001006, 1);
  EXPECT_EQ(g_codeEpoch, e0);
  r.cpu.Write8(0x06001010, 1);
  EXPECT_EQ(g_codeEpoch, e0 + 1);
  // Covers the last two halfwords of the line, bits 30 and 31, yet moves the epoch by one: the
  // step is per store, not per halfword.
  r.cpu.Write32(0x0600103C, 1);
  EXPECT_EQ(g_codeEpoch, e0 + 2);
  r.cpu.Write32(0x06001040, 1);  // next line: no code
  r.cpu.Write8(0x06000FFF, 1);   // previous line
  EXPECT_EQ(g_codeEpoch, e0 + 2);
  // A line's stamp holds the epoch of the latest store that hit its code.
  EXPECT_EQ(stamps[0x1000 / 64], e0 + 2);
  EXPECT_EQ(stamps[0x1040 / 64] + stamps[0xFFF / 64], 0u);
  // The globals point into this test's vectors and bus, so they must be cleared before those are
  // destroyed.
  g_codeSize = 0;
  g_codeMap = nullptr;
  g_codeHalves = nullptr;
  g_codeStamps = nullptr;
  g_codeBase = nullptr;
}

TEST(Sh2Memory, WriteWatch) {
  Rig r;
  r.cpu.PC = 0x06004000;
  r.cpu.PR = 0x06005000;
  testing::internal::CaptureStderr();
  r.cpu.Write8(0x06001001, 0);  // watch off by default: nothing, even at the default address 1
  r.cpu.Write8(0x00000001, 0);
  sh2mem::WatchWrites(true, 0x06001001);
  r.cpu.Write16(0x06001000, 0xBEEF);
  r.cpu.Write16(0x06001002, 1);  // does not cover it
  // The watch matches by covered bytes and through images: a long at 0x26001000 spans offset
  // 0x1001, so it is reported under the address the program used.
  r.cpu.Write32(0x26001000, 0x12345678);
  r.cpu.Write8(0x06001001, 0x7);
  sh2mem::WatchWrites(false, 1);
  r.cpu.Write8(0x06001001, 0x7);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "write16 06001000 = BEEF at PC 06004000 PR 06005000 (watched 06001001)\n"
            "write32 26001000 = 12345678 at PC 06004000 PR 06005000 (watched 06001001)\n"
            "write8 06001001 = 07 at PC 06004000 PR 06005000 (watched 06001001)\n");
}

// Fetches bypass the activity counter for high work RAM and for the bus, where an ordinary read of
// low memory would have counted.
TEST(Sh2Memory, OpcodeFetchesCountNothing) {
  Rig r;
  r.bus.PutHigh(0x100, 2, 0x0009);
  r.bus.Put(0x00000200, 2, 0x0009);
  const uint64_t a0 = g_activity;
  r.cpu.PC = 0x06000100;
  EXPECT_EQ(r.cpu.FetchOpcode(), 0x0009);
  r.cpu.PC = 0x20000200;
  EXPECT_EQ(r.cpu.FetchOpcode(), 0x0009);
  EXPECT_EQ(g_activity, a0);
}

}  // namespace
}  // namespace quorvalin::machine

#include "game/machine/state.h"

namespace quorvalin::machine {
namespace {

TEST(Sh2State, SectionRoundTripsTheSavedFieldsOnly) {
  test::TestBus bus;
  SH2 a(bus, true);
  a.Reset(true);
  for (int i = 0; i < 16; ++i) a.R[i] = 0x1000 + i;
  a.PC = 0x06004000;
  a.MACH = 7;
  a.SR = 0x3F3;
  a.delayTarget = 0x06001234;
  a.lastLoaded = 5;
  a.resumeIndex = 3;
  a.sleeping = 1;
  a.pendingLevel = 9;
  a.IPRA = 0x1234;
  a.VCRDMA1 = 0x6C;
  a.FRC = 0x4321;
  a.frtPrescaler = 5;
  a.DVDNTLCopy = 0xDEADBEEF;
  a.dma[1].DRCR = 2;
  a.DMAOR = 9;
  a.CCR = 0x11;
  a.cache[4095] = 0xAB;
  a.cycles = 12345;  // not saved
  std::vector<unsigned char> bytes;
  Archive save{&bytes, 0, true, true};
  a.Serialize(save);
  ASSERT_EQ(bytes.size(), 4337u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), " 2HS");

  SH2 b(bus, false);
  Archive load{&bytes, 0, false, true};
  b.Serialize(load);
  EXPECT_TRUE(load.ok);
  EXPECT_EQ(load.position, bytes.size());
  // The ranges follow declaration order and step around fields that are not saved, such as cycles.
  // Moving a member of SH2 across one of these bounds changes what is compared here.
  EXPECT_EQ(std::memcmp(&a, &b, offsetof(SH2, cycles)), 0);
  EXPECT_EQ(std::memcmp(&a.resumeIndex, &b.resumeIndex, offsetof(SH2, machine) - offsetof(SH2, resumeIndex)), 0);
  EXPECT_EQ(std::memcmp(&a.TIER, &b.TIER, offsetof(SH2, frtTimeBase) - offsetof(SH2, TIER)), 0);
  EXPECT_EQ(std::memcmp(a.cache, b.cache, sizeof a.cache), 0);
  EXPECT_EQ(b.cycles, 0u);
  EXPECT_FALSE(b.master) << "identity is not part of the state";

  // A short buffer clears ok and leaves the later fields alone.
  std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + 100);
  // The cache and DMAOR lie beyond the first 100 of 4337 bytes, so they must still hold their
  // reset values after the failed load.
  SH2 c(bus, true);
  c.Reset(true);
  Archive shortLoad{&cut, 0, false, true};
  c.Serialize(shortLoad);
  EXPECT_FALSE(shortLoad.ok);
  EXPECT_EQ(c.cache[4095], 0);
  EXPECT_EQ(c.DMAOR, 0u);
}

}  // namespace
}  // namespace quorvalin::machine
