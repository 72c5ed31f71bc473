// Host versions of the shared library routines against guest memory, a test disc and pad words.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/machine/state.h"
#include "game/port/disc_files.h"
#include "game/sound/music.h"
#include "game/runtime/shared_lifts.h"
#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

// Calls host versions of guest library routines directly, with arguments in registers and request
// records in guest memory. A routine that returns true has served the call, and the tests then
// look at R0, at guest memory and at the PC, which moves to the address in PR; false means it
// declined. The disc, pad and music sources are installed outside the fixture object, so SetUp
// sets them and TearDown takes them away. Derived fixtures add an audio disc for the CD routines
// and the literals and flags that the peripheral routine reads.
constexpr uint32_t kRoutineAt = 0x06020000;  // PC of the served call
constexpr uint32_t kName = 0x06030000;
constexpr uint32_t kRequest = 0x06030100;
constexpr uint32_t kDest = 0x06040000;

class SharedRoutines : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    AttachMode(2);
    ASSERT_TRUE(disc.Open(FixturePath("discs/files.iso")));
    SetDiscFileReader([this](const std::string& name, std::vector<unsigned char>& out) {
      return disc.Read(name, out);
    });
    SetDiscSectorReader([this](uint32_t sector, unsigned char* out) {
      // Disc addresses start 150 sectors before the first sector of the image. The comparison
      // comes first because the subtraction is unsigned: sector 149 would otherwise become
      // 0xFFFFFFFF.
      return sector >= 150 && disc.ReadSector(sector - 150, out);
    });
    cpu().PC = kRoutineAt;
    cpu().PR = 0x06001234;
  }
  // The two disc readers capture this, so they have to go before the fixture is destroyed.
  void TearDown() override {
    SetDiscFileReader(nullptr);
    SetDiscSectorReader(nullptr);
    SetPadReader(nullptr);
    RuntimeTest::TearDown();
  }
  bool Run(const shared::Routine& r) {
    // Set again for each call: a served routine leaves the PC at the return address, and some
    // routines find their literals relative to the PC.
    cpu().PC = kRoutineAt;
    Guest g(cpu());
    return r.routine(g);
  }
  void PutString(uint32_t at, const std::string& s) {
    std::vector<unsigned char> bytes(s.begin(), s.end());
    bytes.push_back(0);
    PutBytes(*m, at, bytes);
  }
  void PutLong(uint32_t at, uint32_t v) {
    PutBytes(*m, at, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
  port::DiscFiles disc;
};

TEST_F(SharedRoutines, GfsOpenStartPollClose) {
  std::vector<unsigned char> data;
  ASSERT_TRUE(disc.Read("DATA.BIN", data));
  // Both kinds of slash separate folders, and the name after the last one is what gets looked up.
  PutString(kName, "SUB\\X/DATA.BIN");
  cpu().R[4] = kName;
  ASSERT_TRUE(Run(shared::kGfsOpen));
  EXPECT_EQ(cpu().R[0], 0x7F100000u);
  EXPECT_EQ(cpu().PC, 0x06001234u);
  const uint32_t handle = cpu().R[0];

  // A count larger than the file copies only the file.
  PutLong(kRequest, 0);
  PutLong(kRequest + 4, kDest);
  PutLong(kRequest + 8, 0x10000);
  // 0x10000 times 0x10000 is 2^32, which would be 0 in 32 bits and copy nothing. A wider product
  // is cut down to the file size instead.
  PutLong(kRequest + 12, 0x10000);  // the product overflows 32 bits
  cpu().R[4] = handle;
  cpu().R[5] = kRequest;
  ASSERT_TRUE(Run(shared::kGfsStart));
  EXPECT_EQ(std::vector<unsigned char>(m->highRam + 0x40000, m->highRam + 0x40000 + data.size()),
            data);
  cpu().R[4] = handle;
  ASSERT_TRUE(Run(shared::kGfsPoll));
  // The finished transfer is reported once as 256. That poll also frees the slot: the next one
  // answers 257, and the open below gets slot 0 without a close.
  EXPECT_EQ(cpu().R[0], 256u);
  ASSERT_TRUE(Run(shared::kGfsPoll));
  EXPECT_EQ(cpu().R[0], 257u);

  // Open, close, open again: slot 0 both times.
  cpu().R[4] = kName;
  ASSERT_TRUE(Run(shared::kGfsOpen));
  EXPECT_EQ(cpu().R[0], 0x7F100000u);
  cpu().R[4] = cpu().R[0];
  ASSERT_TRUE(Run(shared::kGfsClose));
  cpu().R[4] = kName;
  ASSERT_TRUE(Run(shared::kGfsOpen));
  EXPECT_EQ(cpu().R[0], 0x7F100000u);

  // Not files, not handles.
  PutString(kName, "SUB/");
  // Nothing is left after the last slash, so there is no file name to open.
  cpu().R[4] = kName;
  EXPECT_FALSE(Run(shared::kGfsOpen));
  for (const shared::Routine* r : {&shared::kGfsStart, &shared::kGfsPoll, &shared::kGfsClose}) {
    // One below 0x7F100000, the handle of slot 0, so it is outside the handle range and all three
    // routines decline.
    cpu().R[4] = 0x7F0FFFFF;
    EXPECT_FALSE(Run(*r)) << r->name;
  }
  // This is in the handle range but means slot 65535. It is answered like a freed slot instead of
  // being declined.
  cpu().R[4] = 0x7F10FFFF;  // a handle past the table
  ASSERT_TRUE(Run(shared::kGfsPoll));
  EXPECT_EQ(cpu().R[0], 257u);
}

TEST_F(SharedRoutines, GfsFreadReadsSectors) {
  std::vector<unsigned char> data;
  ASSERT_TRUE(disc.Read("DATA.BIN", data));
  const uint32_t record = 0x06030200;
  // The 150 added here is taken off again by the sector reader in SetUp.
  PutLong(record + 16, disc.names.at("DATA.BIN").lba + 150);
  PutLong(record + 28, 2048);
  PutLong(record + 32, 10);
  // All ones stands for no position yet and counts as sector 0. Adding the three sectors read to
  // it as a number would give 2, not the 3 expected below.
  PutLong(record + 72, 0xFFFFFFFFu);
  cpu().R[4] = record;
  cpu().R[5] = 4;
  cpu().R[6] = kDest;
  // Four sectors are asked for but the buffer holds three, so 3 * 2048 = 6144 bytes are delivered.
  cpu().R[7] = 3 * 2048;
  ASSERT_TRUE(Run(shared::kGfsFread));
  EXPECT_EQ(cpu().R[0], 6144u);
  EXPECT_EQ(GetLong(*m, record + 72), 3u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, m->highRam + 0x40000));

  // Guest-controlled counts beyond what any transfer can hold are declined.
  PutLong(record + 32, 0xFFFFFFF0u);
  PutLong(record + 72, 0);
  cpu().R[5] = 0xFFFFFFFFu;
  cpu().R[7] = 0xFFFFFFFFu;
  EXPECT_FALSE(Run(shared::kGfsFread));
  PutLong(record + 28, 2352);
  cpu().R[5] = 1;
  EXPECT_FALSE(Run(shared::kGfsFread)) << "sector size";
}

TEST_F(SharedRoutines, Am2LoadFileAndPads) {
  std::vector<unsigned char> data;
  ASSERT_TRUE(disc.Read("ODD.BIN", data));
  // The routine takes the addresses of its variables from literals at fixed distances from its PC.
  // The one at 128 leads to the place where the name pointer is stored.
  PutLong(kRoutineAt + 128, 0x06030300);
  PutLong(kRoutineAt + 132, 0x06030304);
  PutString(kName, "ODD.BIN");
  cpu().R[4] = kName;
  cpu().R[5] = 0x00200001;  // odd, low work RAM
  ASSERT_TRUE(Run(shared::kAm2LoadFile));
  EXPECT_EQ(cpu().R[0], 256u);
  EXPECT_EQ(GetLong(*m, 0x06030300), kName);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), m->lowRam + 1));
  PutString(kName, "NONE.BIN");
  EXPECT_FALSE(Run(shared::kAm2LoadFile));

  const uint32_t base = 0x06030400;
  PutLong(kRoutineAt + 72, base);
  SetPadReader([](int player) { return static_cast<uint16_t>(player == 0 ? 0x8008 : 0x0100); });
  // The previous pad word is 0x8000 and the new one 0x8008. The bits newly set are 0x0008, so the
  // long at base + 4 reads 0x00088000.
  PutBytes(*m, base + 2, {0x80, 0x00});
  ASSERT_TRUE(Run(shared::kAm2ReadPads));
  EXPECT_EQ(GetLong(*m, base) & 0xFFFF, 0x8008u);
  EXPECT_EQ(GetLong(*m, base + 4), 0x00088000u) << "newly pressed, then the old word";
  // The second player's record starts 24 bytes after the first, with its pad word also at offset
  // 2.
  EXPECT_EQ(GetLong(*m, base + 24) & 0xFFFF, 0x0100u);
}

TEST_F(SharedRoutines, ClockOfAnsweredRequests) {
  uint8_t clock[7];
  // 60000 requests at 60000/1001 a second are 1001 seconds, or 16 minutes 41 seconds after
  // midnight on Saturday, 1 January 1994. The digits are BCD, and the third byte holds weekday 6
  // and month 1.
  shared::ClockBytes(60000, clock);
  EXPECT_EQ(std::vector<uint8_t>(clock, clock + 7),
            (std::vector<uint8_t>{0x19, 0x94, 0x61, 0x01, 0x00, 0x16, 0x41}));
  // The product is 425 days of requests, more than the 365 of 1994. The 60 added, about one
  // second, covers what the integer division drops.
  shared::ClockBytes(uint64_t{60000} * 86400 * 425 / 1001 + 60, clock);  // into 1995
  EXPECT_EQ(clock[1], 0x95);
}

TEST_F(SharedRoutines, StateRoundTrip) {
  PutString(kName, "DATA.BIN");
  cpu().R[4] = kName;
  ASSERT_TRUE(Run(shared::kGfsOpen));
  std::vector<unsigned char> saved;
  Archive out;
  out.buffer = &saved;
  shared::State(out);
  cpu().R[4] = 0x7F100000;
  // Closing after the save makes sure that the open slot found below comes from the archive.
  ASSERT_TRUE(Run(shared::kGfsClose));
  Archive in;
  in.buffer = &saved;
  in.saving = false;
  shared::State(in);
  EXPECT_TRUE(in.ok);
  ASSERT_TRUE(Run(shared::kGfsPoll));
  EXPECT_EQ(cpu().R[0], 259u) << "open again after loading";

  std::vector<unsigned char> cut(saved.begin(), saved.begin() + 10);
  Archive bad;
  bad.buffer = &cut;
  bad.saving = false;
  shared::State(bad);
  EXPECT_FALSE(bad.ok);
}

// The CD routines against the host player with a disc whose tracks 2 and 3 are audio.
class CdRoutines : public SharedRoutines {
 protected:
  void SetUp() override {
    SharedRoutines::SetUp();
    music::Disc disc;
    // Tracks with no sectors count as data tracks; 75 sectors are one second of CD audio.
    disc.sectors = [](int track) { return track == 2 || track == 3 ? 75 : 0; };
    disc.readSector = [](int, unsigned, unsigned char* out) {
      std::memset(out, 0, 2352);
      return true;
    };
    music::SetDisc(disc);
    // The player outlives a test, so it is stopped to begin each one in state 0.
    music::Stop();
  }
  void TearDown() override {
    music::Stop();
    music::SetDisc({});
    SharedRoutines::TearDown();
  }
  // A play request: start type and track, end type and track, play mode.
  bool Play(uint32_t startType, uint8_t start, uint32_t endType, uint8_t end, uint8_t mode) {
    // Type 2 takes a track number from the byte four further on, and type 3 means no change, which
    // resumes a paused player.
    PutLong(kRequest, startType);
    PutBytes(*m, kRequest + 4, {start});
    PutLong(kRequest + 8, endType);
    PutBytes(*m, kRequest + 12, {end});
    PutBytes(*m, kRequest + 16, {mode});
    cpu().R[4] = kRequest;
    return Run(shared::kCdPlay);
  }
  bool Seek(uint32_t type) {
    PutLong(kRequest + 0x40, type);
    cpu().R[4] = kRequest + 0x40;
    return Run(shared::kCdSeek);
  }
};

TEST_F(CdRoutines, PlaySeekAndStatus) {
  const uint32_t status = 0x06030500;
  cpu().R[4] = status;
  EXPECT_FALSE(Run(shared::kCdGetCurStat)) << "stopped";
  EXPECT_FALSE(Seek(3)) << "stopped";

  EXPECT_FALSE(Play(2, 1, 2, 3, 0)) << "a data track";
  EXPECT_EQ(music::GetState(), 0);
  EXPECT_FALSE(Play(3, 0, 3, 0, 0)) << "no change while stopped";
  const uint64_t before = cpu().cycles;
  // A value other than 0, so that the 0 checked below must have been written by the routine.
  cpu().R[0] = 5;
  ASSERT_TRUE(Play(2, 2, 2, 3, 0xFF));
  EXPECT_EQ(cpu().R[0], 0u);
  EXPECT_EQ(cpu().cycles - before, 300u);
  EXPECT_EQ(cpu().PC, 0x06001234u);
  EXPECT_EQ(music::GetState(), 2);
  EXPECT_EQ(music::CurrentTrack(), 2);

  // The filler shows which bytes the routine writes: in the first long it sets the status byte and
  // leaves the other three as 0xEE.
  PutBytes(*m, status, std::vector<unsigned char>(12, 0xEE));
  cpu().R[4] = status;
  ASSERT_TRUE(Run(shared::kCdGetCurStat));
  EXPECT_EQ(GetLong(*m, status), 0x03EEEEEEu);
  EXPECT_EQ(GetLong(*m, status + 4), 0x00010201u);
  EXPECT_EQ(GetLong(*m, status + 8), static_cast<uint32_t>(music::CurrentSector()));

  ASSERT_TRUE(Seek(3));
  EXPECT_EQ(music::GetState(), 1);
  cpu().R[4] = status;
  ASSERT_TRUE(Run(shared::kCdGetCurStat));
  EXPECT_EQ(m->highRam[0x30500], 1) << "paused";
  ASSERT_TRUE(Play(3, 0, 0, 0, 0));
  EXPECT_EQ(music::GetState(), 2) << "resumed";

  // Any other type stops the player; only type 0 is handled.
  EXPECT_FALSE(Seek(1));
  EXPECT_EQ(music::GetState(), 0);
  ASSERT_TRUE(Play(2, 3, 1, 9, 0x12));
  EXPECT_EQ(music::CurrentTrack(), 3) << "end type not a track: only the start track";
  ASSERT_TRUE(Seek(0));
  EXPECT_EQ(music::GetState(), 0);

  // A request the host cannot serve stops the player and declines.
  ASSERT_TRUE(Play(2, 2, 2, 2, 0));
  EXPECT_FALSE(Play(1, 0, 0, 0, 0));
  EXPECT_EQ(music::GetState(), 0);
}

// The peripheral library's places around the served call, with B the literal at PC + 0x210.
constexpr uint32_t kB = 0x06031000;
constexpr uint32_t kReceive = 0x06032000;
constexpr uint32_t kCommand = 0x06030600;

class PerRoutine : public SharedRoutines {
 protected:
  void SetUp() override {
    SharedRoutines::SetUp();
    PutLong(kRoutineAt + 0x210, kB);
    PutLong(kRoutineAt + 0x2E0, kReceive);
    // The flags and the request count live outside the fixture, so values left by an earlier test
    // are overwritten here.
    SetPeripherals(0, 0, 0);
    SetPadReader([](int player) { return static_cast<uint16_t>(player == 0 ? 0x8010 : 0x0001); });
  }
  // The reset-disabled flag, the sound-off flag and the count of answered requests.
  void SetPeripherals(uint8_t reset, uint8_t sound, uint64_t requests) {
    // Builds the layout that shared::State reads: four zero bytes, the two flags, then the count
    // in host byte order, 14 bytes in all. The count begins at offset 6, hence the memcpy.
    std::vector<unsigned char> bytes(4, 0);
    bytes.push_back(reset);
    bytes.push_back(sound);
    bytes.resize(bytes.size() + 8);
    std::memcpy(bytes.data() + 6, &requests, 8);
    Archive in;
    in.buffer = &bytes;
    in.saving = false;
    shared::State(in);
    ASSERT_TRUE(in.ok);
  }
  bool Send(uint8_t code, uint8_t parameter = 4, uint32_t request = 0x01080000,
            uint32_t offset = 0) {
    PutBytes(*m, kCommand, {code, 0, parameter});
    PutLong(kB - 0x1C, request);
    PutLong(kB - 0x28, offset);
    cpu().R[4] = kCommand;
    return Run(shared::kPerSendCommand);
  }
  std::vector<unsigned char> Bytes(uint32_t at, size_t n) {
    uint32_t offset = 0;
    EXPECT_EQ(PlaceAddress(at, offset), kHighRam);
    return std::vector<unsigned char>(m->highRam + offset, m->highRam + offset + n);
  }
};

TEST_F(PerRoutine, ChangesOfFlagsDecline) {
  struct Case {
    uint8_t code;
    uint8_t first;  // status reply byte after it
    uint8_t sound;
  };
  // The order matters, because a declined command still changes its flag and the flags carry over.
  // 0x1A turns on bit 0x40 of the first byte and 0x19 turns it off; 0x07 and 0x06 do the same for
  // the low bit of the sound byte.
  for (const Case c : {Case{0x1A, 0xC0, 0x7C}, Case{0x07, 0xC0, 0x7D}, Case{0x19, 0x80, 0x7D},
                       Case{0x06, 0x80, 0x7C}}) {
    EXPECT_FALSE(Send(c.code)) << int(c.code);
    ASSERT_TRUE(Send(0x10));
    EXPECT_EQ(Bytes(kRoutineAt + 0x30C, 1)[0], c.first) << int(c.code);
    EXPECT_EQ(Bytes(kRoutineAt + 0x318, 2), (std::vector<unsigned char>{4, c.sound}));
  }
}

TEST_F(PerRoutine, DeclinesWhatItDoesNotAnswer) {
  struct Case {
    uint8_t code, parameter;
    // Status is asked for by bit 0x01000000 and pad data by bit 0x00080000. 0x00F7FFFF has all the
    // lower bits except the second, so it asks for neither.
    uint32_t request;
  } cases[] = {{0x10, 3, 0x01080000}, {0x10, 4, 0x02000000}, {0x10, 4, 0x00F7FFFF},
               {0x00, 4, 0x01080000}, {0x0D, 4, 0x01080000}};
  const uint64_t before = cpu().cycles;
  for (const Case& c : cases) {
    EXPECT_FALSE(Send(c.code, c.parameter, c.request)) << int(c.code) << " " << c.request;
    // A declined call must leave the PC, the cycles and the reply areas as they were, so that the
    // guest routine can still run from its start.
    EXPECT_EQ(cpu().PC, kRoutineAt);
  }
  EXPECT_EQ(cpu().cycles, before);
  EXPECT_EQ(Bytes(kReceive, 8), std::vector<unsigned char>(8, 0));
  EXPECT_EQ(Bytes(kRoutineAt + 0x30C, 1)[0], 0);
}

TEST_F(PerRoutine, AnswersStatusAndPeripheralData) {
  struct Case {
    const char* name;
    uint32_t request, offset;
    bool status, data;
  } cases[] = {{"both", 0x01080000, 0x40, true, true},
               {"status", 0x01000000, 0x40, true, false},
               {"data", 0x00080000, 0x1E0, false, true},
               {"full buffer", 0x00080000, 0x200, false, false}};
  for (const Case& c : cases) {
    // Starts each case on a fresh machine, so a reply that is not written reads as zeros.
    SetUp();
    // The call itself is counted before the clock is made, so it answers as request 60000, at
    // 00:16:41.
    SetPeripherals(0, 0, 59999);
    PutBytes(*m, kB - 11, {0x01});
    cpu().R[0] = 9;
    const uint64_t before = cpu().cycles;
    ASSERT_TRUE(Send(0x10, 4, c.request, c.offset)) << c.name;
    EXPECT_EQ(cpu().R[0], 0u);
    EXPECT_EQ(cpu().PC, 0x06001234u);
    EXPECT_EQ(cpu().cycles - before, 200u);
    // Completion sets the top bit and keeps the rest: 0x01 becomes 0x81.
    EXPECT_EQ(Bytes(kB - 11, 1)[0], 0x81) << "completion";
    const std::vector<unsigned char> status =
        c.status ? std::vector<unsigned char>{0x80, 0, 0, 0, 0x19, 0x94, 0x61, 0x01, 0x00, 0x16,
                                              0x41, 0, 4, 0x7C}
                 : std::vector<unsigned char>(14, 0);
    EXPECT_EQ(Bytes(kRoutineAt + 0x30C, 14), status) << c.name << ": the 60,000th request";
    // Each data reply takes 0x20 bytes of a 0x200 byte buffer. From 0x1E0 it still fits exactly
    // and the offset becomes 0x200; from there nothing is added, yet the call is served.
    const uint32_t grown = c.offset + (c.data ? 0x20 : 0);
    EXPECT_EQ(GetLong(*m, kB - 0x28), grown) << c.name;
    const std::vector<unsigned char> data =
        c.data ? std::vector<unsigned char>{0xF1, 0x02, 0x7F, 0xEF, 0xF1, 0x02, 0xFF, 0xFF}
               : std::vector<unsigned char>(8, 0);
    // For the full buffer the mask turns 0x200 into 0, which checks that the reply did not wrap
    // round to the start.
    EXPECT_EQ(Bytes(kReceive + (c.offset & 0x1FF), 8), data) << c.name;
  }
}

}  // namespace
}  // namespace quorvalin::test
