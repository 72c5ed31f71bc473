// The MACH save-state section: the round trip field by field, the layout and its tags, a wrong
// tag, data cut short, memory lengths that differ from the machine's, and loaded CD counts that
// are brought back inside their arrays.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/machine/code_epoch.h"
#include "game/machine/machine.h"
#include "game/machine/state.h"

namespace quorvalin::machine {
namespace {

using Bytes = std::vector<unsigned char>;

// Where the blocks lie in a saved MACH section.
constexpr size_t kMemoryBytes = (1u << 20) + (1u << 20) + (512u << 10) + (512u << 10) +
                                (256u << 10) + (256u << 10) + (512u << 10) + (4u << 10);
// After the four-byte tag come eight memories, each behind an eight-byte length: 4 + 64 +
// 4,198,400 puts the scalars at 4,198,468. The later offsets build on this one, so a field added
// early in the section shifts them together.
constexpr size_t kScalarsOffset = 4 + 8 * 8 + kMemoryBytes;
// Four 64-bit time fields, the 32-bit clock and two one-byte flags take 38 bytes ahead of the SCU
// block.
constexpr size_t kScuOffset = kScalarsOffset + 8 * 4 + 4 + 1 + 1;
constexpr size_t kCdOffset = kScuOffset + 440 + 112 + 664;
// The CD block takes 2080 bytes; the sound CPU flag and three 64-bit sound timing fields add 25
// more before the master's tag.
constexpr size_t kMasterOffset = kCdOffset + 2080 + 1 + 8 * 3;
// Length of one CPU's section with its tag, so the slave's tag lies this far behind the master's.
constexpr size_t kSh2Bytes = 4337;

// Adding the 512-byte block number keeps the pattern from repeating through a whole memory: byte 0
// holds seed and byte 512 holds seed + 1. Without it, data shifted by a multiple of 256 bytes
// would still compare equal.
void Fill(void* p, size_t n, unsigned seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 13 + (i >> 9));
}
void Fill(std::vector<uint8_t>& v, unsigned seed) { Fill(v.data(), v.size(), seed); }

// Padding is compared too. That suits blocks filled and copied as raw bytes; objects with equal
// fields but different padding would count as different.
template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// SH-2 fields that the section carries (the cycle counter, identity and hook are not saved).
bool SameSh2(const SH2& a, const SH2& b) {
  // The ranges run from one named field up to another, so they depend on the declaration order in
  // SH2. A field moved or added there silently enters or leaves the comparison.
  return std::memcmp(&a, &b, offsetof(SH2, cycles)) == 0 &&
         std::memcmp(&a.resumeIndex, &b.resumeIndex,
                     offsetof(SH2, machine) - offsetof(SH2, resumeIndex)) == 0 &&
         std::memcmp(&a.TIER, &b.TIER, offsetof(SH2, frtTimeBase) - offsetof(SH2, TIER)) == 0 &&
         std::memcmp(a.cache, b.cache, sizeof a.cache) == 0;
}

// A machine whose every saved field holds something other than its reset value.
void Scramble(Machine& m, unsigned seed) {
  // Each memory gets its own seed, so two memories swapped between save and load compare unequal.
  Fill(m.highRamData, seed);
  Fill(m.lowRamData, seed + 1);
  Fill(m.soundRam, seed + 2);
  Fill(m.vdp1Vram, seed + 3);
  Fill(m.frameBuffer[0], seed + 4);
  Fill(m.frameBuffer[1], seed + 5);
  Fill(m.vdp2Vram, seed + 6);
  Fill(m.colorRam, seed + 7);
  m.now = 123'456'789 + seed;
  m.masterCarry = 11 + seed;
  m.slaveLag = 22 + seed;
  m.syncCountdown = 33 + seed;
  m.clock = kClock352;
  m.mode352 = 1;
  m.slaveRunning = 1;
  Fill(&m.scu, sizeof m.scu, seed + 8);
  Fill(&m.smpc, sizeof m.smpc, seed + 9);
  Fill(&m.vdp, sizeof m.vdp, seed + 10);
  Fill(&m.cd, sizeof m.cd, seed + 11);
  // The raw fill leaves arbitrary counts, and a load clamps counts that are out of range. These
  // values are within the limits, so they come back unchanged and the round trip can be compared
  // byte for byte.
  m.cd.bufferedCount = 7;  // counts inside their arrays
  m.cd.transferCount = 3;
  m.cd.transferLength = 1000;
  m.cd.transferPosition = 10;
  m.soundCpuRunning = 1;
  m.soundCpuRemainder = 44 + seed;
  m.nextSampleTime = 55 + seed;
  m.sampleRemainder = 66 + seed;
  for (SH2* cpu : {&m.master, &m.slave}) {
    Fill(cpu->R, sizeof cpu->R, seed + 12);
    cpu->PC = 0x06004000 + seed;
    cpu->SR = 0xF0;
    cpu->delayTarget = 0x06001234;
    cpu->resumeIndex = 3;
    Fill(cpu->cache, sizeof cpu->cache, seed + 13);
  }
}

// The archive starts on an empty buffer at position 0 in saving mode, and Serialize grows the
// buffer.
Bytes Save(Machine& m) {
  Bytes bytes;
  Archive a{&bytes, 0, true, true};
  m.Serialize(a);
  EXPECT_TRUE(a.ok);
  return bytes;
}

// Same call as in Save, with the direction flag false. The returned archive still points at the
// caller's bytes; the tests read from it whether the load succeeded and how far it got.
Archive Load(Machine& m, Bytes& bytes) {
  Archive a{&bytes, 0, false, true};
  m.Serialize(a);
  return a;
}

// Needs at least four bytes from the given offset on.
std::string Letters(const Bytes& bytes, size_t at) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// Machine a is the scrambled source and stays unchanged after SetUp, so it serves as the expected
// value; b is the target of the loads. The fixture is rebuilt for each test, which lets a test
// damage its copy of the saved bytes.
class MachineStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = std::make_unique<Machine>();
    b = std::make_unique<Machine>();
    a->Reset(true);
    b->Reset(true);
    Scramble(*a, 1);
    saved = Save(*a);
  }
  // Every field of the section equals a's.
  void ExpectLoaded(const Machine& m) {
    EXPECT_EQ(m.highRamData, a->highRamData);
    EXPECT_EQ(m.lowRamData, a->lowRamData);
    EXPECT_EQ(m.soundRam, a->soundRam);
    EXPECT_EQ(m.vdp1Vram, a->vdp1Vram);
    EXPECT_EQ(m.frameBuffer[0], a->frameBuffer[0]);
    EXPECT_EQ(m.frameBuffer[1], a->frameBuffer[1]);
    EXPECT_EQ(m.vdp2Vram, a->vdp2Vram);
    EXPECT_EQ(m.colorRam, a->colorRam);
    EXPECT_EQ(m.now, a->now);
    EXPECT_EQ(m.masterCarry, a->masterCarry);
    EXPECT_EQ(m.slaveLag, a->slaveLag);
    EXPECT_EQ(m.syncCountdown, a->syncCountdown);
    EXPECT_EQ(m.clock, a->clock);
    EXPECT_EQ(m.mode352, a->mode352);
    EXPECT_EQ(m.slaveRunning, a->slaveRunning);
    EXPECT_TRUE(SameBytes(m.scu, a->scu));
    EXPECT_TRUE(SameBytes(m.smpc, a->smpc));
    EXPECT_TRUE(SameBytes(m.vdp, a->vdp));
    EXPECT_TRUE(SameBytes(m.cd, a->cd));
    EXPECT_EQ(m.soundCpuRunning, a->soundCpuRunning);
    EXPECT_EQ(m.soundCpuRemainder, a->soundCpuRemainder);
    EXPECT_EQ(m.nextSampleTime, a->nextSampleTime);
    EXPECT_EQ(m.sampleRemainder, a->sampleRemainder);
    EXPECT_TRUE(SameSh2(m.master, a->master));
    EXPECT_TRUE(SameSh2(m.slave, a->slave));
  }
  std::unique_ptr<Machine> a, b;
  Bytes saved;
};

TEST_F(MachineStateTest, ALoadReproducesEveryFieldAndSavesTheSameBytes) {
  Archive load = Load(*b, saved);
  EXPECT_TRUE(load.ok);
  // Ending exactly at the size shows that the load consumed as many bytes as the save wrote.
  EXPECT_EQ(load.position, saved.size());
  ExpectLoaded(*b);
  EXPECT_TRUE(b->master.master) << "identity is not part of the state";
  EXPECT_FALSE(b->slave.master);
  // Saving again also covers state that ExpectLoaded doesn't list, such as the M68K section.
  EXPECT_EQ(Save(*b), saved);
}

TEST_F(MachineStateTest, TagsAndBlocksLieWhereTheLayoutSays) {
  // Tags are stored as 32-bit values with the low byte first, so their letters read backwards:
  // MACH appears as HCAM.
  EXPECT_EQ(Letters(saved, 0), "HCAM");
  uint64_t length = 0;
  std::memcpy(&length, saved.data() + 4, 8);
  EXPECT_EQ(length, 1u << 20);
  EXPECT_EQ(std::memcmp(saved.data() + kScalarsOffset, &a->now, 8), 0);
  EXPECT_EQ(std::memcmp(saved.data() + kScuOffset, &a->scu, sizeof a->scu), 0);
  EXPECT_EQ(std::memcmp(saved.data() + kCdOffset, &a->cd, sizeof a->cd), 0);
  EXPECT_EQ(Letters(saved, kMasterOffset), " 2HS");
  EXPECT_EQ(Letters(saved, kMasterOffset + kSh2Bytes), " 2HS");
  EXPECT_EQ(Letters(saved, kMasterOffset + 2 * kSh2Bytes), "K86M");
  EXPECT_EQ(Letters(saved, saved.size() - 4), "MDNE");
}

TEST_F(MachineStateTest, AWrongTagClearsOkAndTheRestIsStillRead) {
  // Only the tag's value is wrong; its four bytes are still consumed, so the fields behind it stay
  // lined up.
  saved[0] = 'X';
  Archive load = Load(*b, saved);
  EXPECT_FALSE(load.ok);
  EXPECT_EQ(load.position, saved.size());
  ExpectLoaded(*b);
}

TEST_F(MachineStateTest, DataCutInsideTheCdBlockLeavesTheLaterFieldsAlone) {
  // Seed 100 gives b values unlike those in the saved section, so a field that was loaded by
  // mistake shows up.
  Scramble(*b, 100);
  // The scrambled counts in this copy are within the limits, so clamping them would not alter the
  // block either.
  const CdState cd = b->cd;
  const uint64_t remainder = b->soundCpuRemainder;
  const uint64_t sampleTime = b->nextSampleTime;
  const uint32_t masterR3 = b->master.R[3];
  const std::vector<uint8_t> masterCache(b->master.cache, b->master.cache + 4096);
  const uint32_t slavePc = b->slave.PC;
  // From nothing of the block up to one byte short of it: a block that isn't there in full is not
  // copied in part.
  for (size_t into : {size_t{0}, size_t{1}, size_t{1000}, size_t{2079}}) {
    SCOPED_TRACE(testing::Message() << into << " bytes into the CD block");
    Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(kCdOffset + into));
    Archive load = Load(*b, cut);
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(SameBytes(b->vdp, a->vdp)) << "the fields before the cut are loaded";
    EXPECT_TRUE(SameBytes(b->cd, cd));
    EXPECT_EQ(b->soundCpuRemainder, remainder);
    EXPECT_EQ(b->nextSampleTime, sampleTime);
    EXPECT_EQ(b->master.R[3], masterR3);
    EXPECT_EQ(std::memcmp(b->master.cache, masterCache.data(), 4096), 0);
    EXPECT_EQ(b->slave.PC, slavePc);
  }
}

TEST_F(MachineStateTest, DataCutInsideAnSh2SectionLeavesTheLaterFieldsAlone) {
  Scramble(*b, 100);
  // Distinct addresses, also unlike the saved ones, tell a kept PC from a loaded or swapped one.
  b->master.PC = 0x06009990;
  b->slave.PC = 0x06009994;
  const SH2 master = b->master;
  const SH2 slave = b->slave;
  // Bytes of the master's section that are kept: into the registers, at the end of the registers,
  // into the cache, one short of the whole section.
  for (size_t into : {size_t{14}, size_t{68}, size_t{kSh2Bytes - 100}, size_t{kSh2Bytes - 1}}) {
    SCOPED_TRACE(testing::Message() << into << " bytes into the master's section");
    // A longer cut can load part of the master's registers, so both CPUs are put back before each
    // case.
    b->master = master;
    b->slave = slave;
    Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(kMasterOffset + into));
    Archive load = Load(*b, cut);
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(SameBytes(b->cd, a->cd)) << "the fields before the cut are loaded";
    if (into < 68) {
      EXPECT_EQ(b->master.PC, master.PC);
      EXPECT_EQ(b->master.SR, master.SR);
    }
    // Even with 4336 of the 4337 bytes present the cache keeps its old contents: it is taken whole
    // or not at all.
    EXPECT_EQ(std::memcmp(b->master.cache, master.cache, 4096), 0);
    EXPECT_TRUE(SameSh2(b->slave, slave));
  }
}

struct LengthCase {
  const char* name;
  uint64_t length;  // saved length of high work RAM
  // Where the later fields should line up this must equal the length, since the load skips a
  // refused memory by its saved length.
  size_t bytes;     // bytes that follow it
  bool laterRead;   // whether the later fields still line up and load
};

TEST_F(MachineStateTest, AMemoryOfAnotherLengthIsRefusedWithoutResizing) {
  const LengthCase cases[] = {
      {"shorter", 16, 16, true},
      {"longer", (1u << 20) + 16, (1u << 20) + 16, true},
      {"more than is left", uint64_t{1} << 40, 0, false},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scramble(*b, 100);
    const std::vector<uint8_t> lowBefore = b->lowRamData;
    // The tag, the length, its bytes, then (when they line up) the rest of the saved section.
    const size_t rest = c.laterRead ? saved.size() - (12 + (1u << 20)) : 0;
    // The filler 0xEE stands in for the refused memory's contents. Behind it goes the saved
    // section from offset 12 + 1,048,576 on, that is, from the length of the second memory.
    Bytes state(12 + c.bytes + rest, 0xEE);
    std::memcpy(state.data(), saved.data(), 4);
    std::memcpy(state.data() + 4, &c.length, 8);
    std::memcpy(state.data() + 12 + c.bytes, saved.data() + 12 + (1u << 20), rest);
    // Other parts of the machine hold raw pointers into these vectors. A resize could move the
    // storage and leave such pointers dangling, so the addresses are compared as well as the
    // sizes.
    uint8_t* const high = b->highRamData.data();
    uint8_t* const vram = b->vdp1Vram.data();
    const std::vector<uint8_t> highBefore = b->highRamData;
    Archive load = Load(*b, state);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(b->highRamData.size(), 1u << 20);
    EXPECT_EQ(b->highRamData.data(), high);
    EXPECT_EQ(b->highRam, high);
    EXPECT_EQ(b->renderer->memory.vdp1Vram, vram);
    EXPECT_EQ(b->highRamData, highBefore) << "nothing of the refused memory is read";
    // A length of 2^40 runs past the end of the data, so there is no next field to find and low
    // work RAM keeps its contents.
    EXPECT_EQ(b->lowRamData, c.laterRead ? a->lowRamData : lowBefore);
    if (c.laterRead) {
      EXPECT_TRUE(SameBytes(b->cd, a->cd));
      EXPECT_TRUE(SameSh2(b->slave, a->slave));
    }
  }
}

TEST_F(MachineStateTest, ALoadMovesTheCodeEpochAndRefreshesThePointers) {
  // The counters are global and other tests move them too, so the test compares against their
  // values at the start.
  const uint64_t epoch = g_codeEpoch;
  const uint64_t activity = g_activity;
  Save(*b);
  EXPECT_EQ(g_codeEpoch, epoch) << "a save changes nothing";
  // Cleared by hand, so that finding them set afterwards proves the load itself refreshed them.
  b->highRam = nullptr;
  b->lowRam = nullptr;
  b->rom = nullptr;
  EXPECT_TRUE(Load(*b, saved).ok);
  EXPECT_EQ(g_codeEpoch, epoch + 1);
  EXPECT_EQ(g_activity, activity + 1);
  EXPECT_EQ(b->highRam, b->highRamData.data());
  EXPECT_EQ(b->lowRam, b->lowRamData.data());
  EXPECT_EQ(b->rom, b->romData.data());
  Bytes empty;
  // With no bytes at all even the tag is missing. A load that fails further on has already
  // replaced some memory, so the epoch moves whether or not the load succeeded.
  EXPECT_FALSE(Load(*b, empty).ok);
  EXPECT_EQ(g_codeEpoch, epoch + 2) << "a failed load counts too";
}

struct CdCountCase {
  const char* name;
  uint32_t buffered, count, length, position;
  // The expected length depends on the count: with no transfer sectors counted the limit is 204,
  // while a count clamped to 200 allows 200 * 1024 = 204,800.
  uint32_t clampedLength;
};

TEST_F(MachineStateTest, LoadedCdCountsStayInsideTheirArrays) {
  const CdCountCase cases[] = {
      {"all ones", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0, 200 * 1024},
      {"info transfer", 300, 0, 5000, 4000, 204},
      {"position past the length", 3, 2, 100, 500, 100},
  };
  for (const CdCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes state = saved;
    // Overwrites one 32-bit field of the CD block inside the saved bytes, so the bad value arrives
    // through the normal load path.
    auto put = [&state](size_t offset, uint32_t v) {
      std::memcpy(state.data() + kCdOffset + offset, &v, 4);
    };
    put(offsetof(CdState, bufferedCount), c.buffered);
    put(offsetof(CdState, transferCount), c.count);
    put(offsetof(CdState, transferLength), c.length);
    put(offsetof(CdState, transferPosition), c.position);
    // Counts out of range are corrected and do not make the load fail.
    EXPECT_TRUE(Load(*b, state).ok);
    EXPECT_EQ(b->cd.bufferedCount, std::min(c.buffered, 200u));
    EXPECT_EQ(b->cd.transferCount, std::min(c.count, 200u));
    EXPECT_EQ(b->cd.transferLength, c.clampedLength);
    // The position is held to the length after that has been clamped: in the info case 5000
    // becomes 204 first, then 4000 becomes 204 as well.
    EXPECT_EQ(b->cd.transferPosition, std::min(c.position, c.clampedLength));
    // Commands and reads over the loaded counts stay inside the arrays (the sanitizers watch).
    for (int i = 0; i < 4; ++i) b->BusRead16(0x05818000);
    b->cd.command[0] = 0x5400;
    b->cd.command[1] = 0xFFFF;
    b->cd.command[3] = 0xFFFF;
    b->CdCommand();
    b->cd.command[0] = 0x6300;
    b->cd.command[1] = 199;
    b->CdCommand();
    b->CdPeriodic();
  }
}

}  // namespace
}  // namespace quorvalin::machine
