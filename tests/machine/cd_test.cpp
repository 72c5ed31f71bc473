// CD block: reset state, HIRQ and the register window, the command table, the table of
// contents, Play and Seek position resolution, the periodic task (reports, data buffering, BFUL),
// sector selection and transfers through the data register, and a guest program reading a
// sector through the commands.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/machine/host_readers.h"
#include "game/machine/machine.h"
#include "game/sound/music.h"
#include "tests/machine/guest_program.h"

namespace quorvalin::machine {
namespace {

// The CD registers on the bus.
constexpr uint32_t kHirq = 0x05890008, kMask = 0x0589000C;
constexpr uint32_t kCr1 = 0x05890018, kCr2 = 0x0589001C, kCr3 = 0x05890020, kCr4 = 0x05890024;
// This address lies outside the readable register window 0x90008-0x97FFF, so a read reaches the
// data register and takes the next word of the open transfer.
constexpr uint32_t kData = 0x05818000;
constexpr unsigned kCdIst = 1u << 16;  // SCU A-bus interrupt 0

using Report = std::array<uint16_t, 4>;

// Word i of the synthetic user data of sector fad.
uint16_t SectorWord(uint32_t fad, uint32_t i) { return static_cast<uint16_t>(fad * 1031 + i * 3); }

// Serves synthetic sectors and counts the reads; FAD 999 cannot be read. Restores "no reader".
class SyntheticDisc {
 public:
  SyntheticDisc() {
    // The reader captures this object, so the destructor must unregister it before the object
    // dies, and copying is deleted because a copy's destructor would unregister a reader that
    // still points at the first object.
    SetDiscSectorReader([this](uint32_t fad, unsigned char* out) {
      ++reads;
      if (fad < 150 || fad == 999) {
        out[0] = 0x5A;  // a failed read may leave partial data behind
        return false;
      }
      for (uint32_t i = 0; i < kCdSectorWords; ++i) {
        // High byte first, because the guest reads the sector as big-endian words: a 16-bit read
        // of word i has to give SectorWord(fad, i) back.
        out[2 * i] = static_cast<unsigned char>(SectorWord(fad, i) >> 8);
        out[2 * i + 1] = static_cast<unsigned char>(SectorWord(fad, i));
      }
      return true;
    });
  }
  ~SyntheticDisc() { SetDiscSectorReader(nullptr); }
  SyntheticDisc(const SyntheticDisc&) = delete;
  SyntheticDisc& operator=(const SyntheticDisc&) = delete;
  int reads = 0;
};

// Track 1 data, tracks 2 and 3 audio.
Disc MainDisc() {
  Disc d;
  // Each entry is number, control, first FAD, last FAD. The last FAD is inclusive, so track 1 ends
  // at 1149 and track 2 starts at 1150, and the lead-out is one past the last sector.
  d.tracks = {{1, 4, 150, 1149}, {2, 0, 1150, 2149}, {3, 0, 2150, 2999}};
  d.leadOut = 3000;
  return d;
}
// Track numbers with gaps; track 3 has no sectors of its own (last below first).
Disc GapDisc() {
  Disc d;
  d.tracks = {{1, 4, 150, 999}, {3, 4, 1000, 500}, {5, 4, 1500, 1999}};
  d.leadOut = 2000;
  return d;
}
Disc EmptyDisc() {
  Disc d;
  // The lead-out stays set although no track exists. The table of contents and the range of a Play
  // still need it, and both tests of an empty list expect 3000 from it.
  d.leadOut = 3000;
  return d;
}

class CdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<Machine>();
    // The layout is put in place before the reset, which keeps it. Tests that swap the disc later
    // reset again or reissue the command that reads it.
    m->disc = MainDisc();
    m->Reset(true);
  }
  void TearDown() override {
    // The music player is reached through free functions and does not belong to the Machine, so a
    // reader or a running playback left by one test would reach the next one.
    music::SetSectorReader(nullptr);
    music::Stop();
  }
  // CR4 has to be written last. Writing CR1 or CR3 alone starts nothing, as the register window
  // test shows, so by the time the command runs its other three words are already in place.
  void Command(uint16_t cr1, uint16_t cr2, uint16_t cr3, uint16_t cr4) {
    m->BusWrite16(kCr1, cr1);
    m->BusWrite16(kCr2, cr2);
    m->BusWrite16(kCr3, cr3);
    m->BusWrite16(kCr4, cr4);
  }
  // Takes the report from the machine's state and not from the bus, because a bus read of CR4
  // counts as the guest reading the report and allows the periodic task to replace it.
  Report Reported() const {
    return {m->cd.report[0], m->cd.report[1], m->cd.report[2], m->cd.report[3]};
  }
  // Plays count data sectors from fad and lets the periodic task buffer them.
  void Buffer(uint32_t fad, uint16_t count) {
    // Bit 0x80 in the low byte of CR1 and of CR3 selects FAD addressing; without it the words name
    // a track and an index. Buffer(150, 3) sends 1080 0096 0080 0003, which resolves to the range
    // 150 up to but excluding 153. One period buffers one sector, and the last one also ends the
    // play, so the drive is left in PAUSE.
    Command(static_cast<uint16_t>(0x1080 | (fad >> 16)), static_cast<uint16_t>(fad), 0x0080, count);
    for (uint16_t i = 0; i < count; ++i) m->CdPeriodic();
  }
  // One period is the time of one sector at 150 sectors a second. The first period after a reset
  // is twice as long, clock / 75, which is why the reset test does not use this helper.
  uint64_t Period() const { return m->clock / 150; }
  std::unique_ptr<Machine> m;
};

// --- reset and registers ---

TEST_F(CdTest, ResetAnswersCdblockInPause) {
  EXPECT_EQ(m->BusRead16(kHirq), 0x0BE1);
  // The four words hold a zero status byte followed by the letters CDBLOCK in ASCII: 43 is C, 4442
  // is DB, 4C4F is LO and 434B is CK.
  EXPECT_EQ(m->BusRead16(kCr1), 0x0043);
  EXPECT_EQ(m->BusRead16(kCr2), 0x4442);
  EXPECT_EQ(m->BusRead16(kCr3), 0x4C4F);
  EXPECT_EQ(m->BusRead16(kCr4), 0x434B);
  EXPECT_EQ(m->cd.driveStatus, kCdPause);
  EXPECT_EQ(m->cd.currentFad, 150u);
  EXPECT_EQ(m->cd.playStart, 150u);
  EXPECT_EQ(m->cd.reportRead, 1);
  EXPECT_EQ(m->cd.periodicDue, m->now + m->clock / 75);
  ASSERT_EQ(m->disc.tracks.size(), 3u) << "the disc layout survives a reset";

  // A warm reset clears a play in progress.
  Buffer(150, 3);
  // A time other than zero shows that the first period is counted from the present clock and not
  // from the start of the run.
  m->now = 1'000'000;
  m->Reset(false);
  EXPECT_EQ(m->cd.bufferedCount, 0u);
  EXPECT_EQ(m->cd.periodicDue, 1'000'000 + m->clock / 75);
}

TEST_F(CdTest, HirqWritesClearOnlyTheZeroBits) {
  m->BusWrite16(kHirq, 0xFFFF);
  EXPECT_EQ(m->cd.HIRQ, 0x0BE1);
  // A write is ANDed into the flags: 0x0BE1 & 0xFFFE leaves 0x0BE0. Writing ones therefore can
  // neither set nor clear a flag.
  m->BusWrite16(kHirq, 0xFFFE);
  EXPECT_EQ(m->cd.HIRQ, 0x0BE0);
  m->BusWrite16(kHirq, 0);
  EXPECT_EQ(m->cd.HIRQ, 0);
}

TEST_F(CdTest, MaskedFlagsRaiseTheAbusInterrupt) {
  m->BusWrite16(kMask, kHirqCsct);  // CSCT is clear after reset
  EXPECT_EQ(m->scu.IST & kCdIst, 0u);
  // CMOK has been set since the reset, so enabling it in the mask is enough to raise the
  // interrupt; no new flag has to arrive.
  m->BusWrite16(kMask, kHirqCmok);
  EXPECT_NE(m->scu.IST & kCdIst, 0u);
  EXPECT_EQ(m->BusRead16(kMask), kHirqCmok);

  // A command's flags raise it too.
  m->scu.IST = 0;
  // With IST and HIRQ both cleared, the interrupt seen after the command can come only from the
  // CMOK flag which that command sets. The mask still holds CMOK from above.
  m->BusWrite16(kHirq, 0);
  EXPECT_EQ(m->scu.IST & kCdIst, 0u);
  Command(0x0000, 0, 0, 0);
  EXPECT_NE(m->scu.IST & kCdIst, 0u);
}

TEST_F(CdTest, RegisterWindowMirrorsAndTheDataRegister) {
  m->cd.HIRQMask = 0x1234;
  EXPECT_EQ(m->BusRead16(0x05890048), 0x0BE1) << "offset & 0x3C";
  // 0x7F0C & 0x3C is 0x0C, the mask register, just as 0x48 & 0x3C above is 0x08, HIRQ. The window
  // repeats every 0x40 bytes.
  EXPECT_EQ(m->BusRead16(0x05897F0C), 0x1234);
  EXPECT_EQ(m->BusRead16(0x05890010), 0) << "no register there";
  // Outside 0x90008-0x97FFF every read is the data register (0xFFFF with no transfer).
  for (uint32_t a : {0x05890000u, 0x05890004u, 0x05818000u, 0x05898008u, 0x05800008u})
    EXPECT_EQ(m->BusRead16(a), 0xFFFF) << std::hex << a;

  // Writes decode offset & 0x3C anywhere in the area.
  m->BusWrite16(0x05800018, 0x5100);
  EXPECT_EQ(m->cd.command[0], 0x5100);
  // A byte write replaces one byte of the register's word.
  m->BusWrite8(0x0589000C, 0x56);
  // The even address carries the high byte: 0x1234 becomes 0x5634 and the low byte stays as it
  // was.
  EXPECT_EQ(m->cd.HIRQMask, 0x5634);
  m->BusWrite8(0x05890009, 0xFE);  // HIRQ &= 0x0BFE
  EXPECT_EQ(m->cd.HIRQ, 0x0BE0);
  // The registers lie 4 bytes apart: both halves of a 32-bit access reach the same one.
  m->BusWrite32(kCr1, 0x12345678);
  // The high half 0x1234 is written first and the low half 0x5678 then replaces it in the same
  // register. CR2 is never reached, so a guest cannot fill two command words with one 32-bit
  // write.
  EXPECT_EQ(m->cd.command[0], 0x5678);
  EXPECT_EQ(m->cd.command[1], 0);
  EXPECT_EQ(m->BusRead32(kCr1), 0x00430043u);
  m->BusWrite32(kCr3, 0x00000001);  // CR3 then CR3: no command
  EXPECT_EQ(m->cd.command[2], 1);
  // CR1 holds 0x5678, so a command started by mistake would have been counted under code 0x56.
  EXPECT_EQ(m->cdCommands[0x56], 0u);
}

// --- commands ---

struct CommandCase {
  const char* name;
  uint16_t cr1, cr2, cr3, cr4;
  Report report;
  // The whole of HIRQ after the command, compared for equality. The loop clears HIRQ before each
  // row, so an extra flag fails the row as surely as a missing one.
  uint16_t flags;
};

// Reset state: PAUSE at FAD 150 in data track 1.
constexpr Report kStatus = {0x0180, 0x4101, 0x0100, 0x0096};

TEST_F(CdTest, CommandTable) {
  // In kStatus the first word carries the drive status, 01 for PAUSE. 0x4101 is control 4 with
  // track 1, and the last word is FAD 150 (0x0096). The rows run on one machine without a reset in
  // between, so a row that moved the drive or buffered a sector would upset the reports expected
  // after it.
  const CommandCase cases[] = {
      {"get status", 0x0000, 0, 0, 0, kStatus, kHirqCmok},
      {"session information", 0x0300, 0, 0, 0, {0x0100, 0, 0x0100, 0}, kHirqCmok},
      {"initialize", 0x0400, 0, 0, 0, kStatus, kHirqCmok | kHirqEsel},
      {"end without transfer", 0x0600, 0, 0, 0, {0x01FF, 0xFFFF, 0, 0}, kHirqCmok | kHirqEhst},
      {"device connection", 0x3000, 0, 0, 0, kStatus, kHirqCmok | kHirqEsel},
      {"filter conditions", 0x4200, 0, 0, 0, kStatus, kHirqCmok | kHirqEsel},
      {"filter mode", 0x4400, 0, 0, 0, kStatus, kHirqCmok | kHirqEsel},
      {"filter connection", 0x4600, 0, 0, 0, kStatus, kHirqCmok | kHirqEsel},
      {"reset selector", 0x4800, 0, 0, 0, kStatus, kHirqCmok | kHirqEsel},
      {"buffer size", 0x5000, 0, 0, 0, {0x0100, 200, 0x1800, 200}, kHirqCmok},
      {"sector number", 0x5100, 0, 0, 0, {0x0100, 0, 0, 0}, kHirqCmok},
      {"calculate actual size", 0x5200, 0, 0, 0xFFFF, kStatus, kHirqCmok | kHirqEsel},
      {"get actual size", 0x5300, 0, 0, 0, {0x0100, 0, 0, 0}, kHirqCmok},
      {"sector information", 0x5400, 0, 0, 1, {0x0100, 0, 0, 0}, kHirqCmok | kHirqEsel},
      {"sector length", 0x6000, 0, 0, 0, kStatus, kHirqCmok | kHirqEsel},
      {"get sector data", 0x6100, 0, 0, 0xFFFF, kStatus, kHirqCmok | kHirqDrdy},
      {"delete sector data", 0x6200, 0, 0, 0xFFFF, kStatus, kHirqCmok | kHirqEhst},
      {"get then delete", 0x6300, 0, 0, 0xFFFF, kStatus, kHirqCmok | kHirqDrdy},
      {"abort file", 0x7500, 0, 0, 0, kStatus, kHirqCmok | kHirqEfls},
      {"authenticate", 0xE000, 0, 0, 0, {0x01FF, 0xFFFF, 0xFFFF, 0xFFFF}, kHirqCmok | kHirqEfls},
      {"unknown", 0x9A00, 0, 0, 0, kStatus, kHirqCmok},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    m->BusWrite16(kHirq, 0);
    // Reading CR4 marks the previous report as read. The final check of the row, reportRead equal
    // to 0, then proves that this command delivered a new one.
    m->BusRead16(kCr4);
    const uint8_t code = static_cast<uint8_t>(c.cr1 >> 8);
    const uint64_t count = m->cdCommands[code];
    // g_activity is a process-wide counter that other tests also move, so the row only requires it
    // to grow.
    const uint64_t activity = g_activity;
    Command(c.cr1, c.cr2, c.cr3, c.cr4);
    EXPECT_EQ(Reported(), c.report);
    EXPECT_EQ(m->cd.HIRQ, c.flags);
    EXPECT_EQ(m->cdCommands[code], count + 1);
    EXPECT_GT(g_activity, activity);
    EXPECT_EQ(m->cd.reportRead, 0);
  }
}

TEST_F(CdTest, AnUnknownCommandIsReportedOncePerRun) {
  testing::internal::CaptureStderr();
  // Code 9B is used here and not the 9A of the command table, whose single message may already
  // have been spent when both tests run in one process. The second command is silent but is still
  // counted and answered.
  Command(0x9B00, 0x1234, 0, 1);
  Command(0x9B00, 0x1234, 0, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "CD drive: command 9B is not one this machine knows (9B00 1234 0000 0001)\n");
  EXPECT_EQ(m->cdCommands[0x9B], 2u);
  EXPECT_EQ(Reported(), kStatus);
}

TEST_F(CdTest, TableOfContentsIsReadThroughTheDataRegister) {
  Command(0x0200, 0, 0, 0);
  // 204 words are 102 entries of two words: 99 tracks, then first track, last track and lead-out.
  // In a track entry the first word holds the control in its high byte, and the second holds the
  // low 16 bits of the FAD.
  EXPECT_EQ(Reported(), (Report{0x0100, 204, 0, 0}));
  EXPECT_EQ(m->cd.HIRQ & (kHirqCmok | kHirqDrdy), kHirqCmok | kHirqDrdy);
  std::vector<uint16_t> words;
  for (int i = 0; i < 204; ++i) words.push_back(m->BusRead16(kData));
  EXPECT_EQ(words[0], 0x4100);  // track 1: data, FAD 150
  EXPECT_EQ(words[1], 150);
  EXPECT_EQ(words[2], 0x0100);  // track 2: audio, FAD 1150
  EXPECT_EQ(words[3], 1150);
  EXPECT_EQ(words[4], 0x0100);
  EXPECT_EQ(words[5], 2150);
  // Words 6 to 197 belong to tracks 4 to 99, which this disc does not have. Absent tracks read as
  // all ones, not as zeros.
  for (int i = 6; i < 198; ++i) ASSERT_EQ(words[i], 0xFFFF) << "word " << i;
  EXPECT_EQ(words[198], 0x4101);  // first track
  EXPECT_EQ(words[199], 0);
  EXPECT_EQ(words[200], 0x0103);  // last track
  EXPECT_EQ(words[201], 0);
  EXPECT_EQ(words[202], 0x0100);  // lead-out
  EXPECT_EQ(words[203], 3000);

  // Past the end: all ones, and the position stays.
  EXPECT_EQ(m->BusRead16(kData), 0xFFFF);
  // The position must not run past the length, because End Transfer reports it as the number of
  // words read. The extra read above would otherwise make that 205.
  EXPECT_EQ(m->cd.transferPosition, 204u);
  Command(0x0600, 0, 0, 0);
  EXPECT_EQ(Reported(), (Report{0x0100, 204, 0, 0})) << "words read";
  EXPECT_EQ(m->cd.transferLength, 0u);

  // An empty list: first and last as track 1 with control 4.
  m->disc = EmptyDisc();
  Command(0x0200, 0, 0, 0);
  EXPECT_EQ(m->cd.info[198], 0x4101);
  EXPECT_EQ(m->cd.info[200], 0x4101);
  EXPECT_EQ(m->cd.info[202], 0x4100);
  EXPECT_EQ(m->cd.info[203], 3000);
  EXPECT_EQ(m->cd.info[0], 0xFFFF);
}

// --- play and seek ---

enum class DiscKind { kMain, kGaps, kEmpty };

struct PlayCase {
  const char* name;
  DiscKind disc;
  uint16_t cr1, cr2, cr3, cr4;
  // The position before the command. It decides the result when bit 0x80 of the mode is set: a
  // position inside the new range is kept, any other is replaced by the start.
  uint32_t fadBefore;
  // The end is exclusive: FAD 150 with a count of 16 gives 166, and track 1 ends at 1150, the
  // first sector of track 2. The last value is the position from which the play begins.
  uint32_t start, end, fad;
  bool data;
};

// CR1's low byte with CR2 gives the start, CR3's low byte with CR4 the end, and CR3's high byte
// the mode. In track form CR2 and CR4 hold the track in the high byte and the index in the low
// byte, so 0x0201 is track 2, index 1. In FAD form the end is a count: 0x0400 from FAD 150 gives
// 1174.
TEST_F(CdTest, PlayResolvesItsRange) {
  using enum DiscKind;
  // clang-format off
  const PlayCase cases[] = {
      {"FAD and count", kMain, 0x1080, 0x0096, 0x0080, 0x0010, 150, 150, 166, 150, true},
      {"track 1 index 0", kMain, 0x1000, 0x0100, 0x0000, 0x0100, 150, 0, 1150, 0, true},
      {"track 1 index 1", kMain, 0x1000, 0x0101, 0x0000, 0x0101, 400, 150, 1150, 150, true},
      {"tracks 2 to 3", kMain, 0x1000, 0x0201, 0x0000, 0x0301, 150, 1150, 3000, 1150, false},
      {"track 0 is the first", kMain, 0x1000, 0x0001, 0x0000, 0x0101, 150, 150, 1150, 150, true},
      {"track 9 is the last", kMain, 0x1000, 0x0901, 0x0000, 0x0901, 150, 2150, 3000, 2150, false},
      {"end 0 is the lead-out", kMain, 0x1000, 0x0101, 0x0000, 0x0000, 150, 150, 3000, 150, true},
      {"end limited to the lead-out", kMain, 0x1080, 0x0096, 0x0080, 0x2000, 150, 150, 3000, 150, true},
      {"FAD mode 0xFF keeps the position", kMain, 0x1080, 0x0096, 0xFF80, 0x0400, 600, 150, 1174, 600, true},
      {"mode 0x80 outside the range", kMain, 0x1080, 0x0096, 0x8080, 0x0400, 2000, 150, 1174, 150, true},
      {"mode 0x80 inside the range", kMain, 0x1080, 0x0096, 0x8080, 0x0400, 1100, 150, 1174, 1100, true},
      {"missing track is the lead-out", kGaps, 0x1000, 0x0201, 0x0000, 0x0501, 150, 2000, 2000, 2000, true},
      {"empty track ends at the next", kGaps, 0x1000, 0x0101, 0x0000, 0x0301, 150, 150, 1500, 150, true},
      {"empty list", kEmpty, 0x1000, 0x0101, 0x0000, 0x0101, 150, 150, 3000, 150, true},
  };
  // clang-format on
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    m->disc = c.disc == kMain ? MainDisc() : c.disc == kGaps ? GapDisc() : EmptyDisc();
    m->Reset(false);
    // Set after the reset, so that the reset cannot replace the position the row wants to start
    // from.
    m->cd.currentFad = c.fadBefore;
    Command(c.cr1, c.cr2, c.cr3, c.cr4);
    EXPECT_EQ(m->cd.playStart, c.start);
    EXPECT_EQ(m->cd.playEnd, c.end);
    EXPECT_EQ(m->cd.currentFad, c.fad);
    EXPECT_EQ(m->cd.driveStatus, kCdPlay);
    EXPECT_EQ(m->cd.dataPlay, c.data ? 1 : 0);
    // The command's own report shows status 04 while driveStatus is already kCdPlay. A resume,
    // tested further down, answers 03 instead.
    EXPECT_EQ(m->cd.report[0], 0x0480);
    EXPECT_EQ(m->cd.report[3], static_cast<uint16_t>(c.fad));
    EXPECT_EQ(m->cd.HIRQ & kHirqCmok, kHirqCmok);
  }
}

TEST_F(CdTest, PlayKeepsOrStoresTheModeAndTheRange) {
  Command(0x1080, 0x0096, 0x8380, 0x0100);  // mode 0x83
  EXPECT_EQ(m->cd.playMode, 0x83);
  // 0xFFFFFF start and end keep the last range; mode 0xFF keeps the mode.
  m->cd.currentFad = 5;
  // The start field is all ones and keeps 150. The end field is not, because CR4 is 0, so the
  // earlier end of 406 (150 + 256) is dropped and the play runs to the lead-out.
  Command(0x10FF, 0xFFFF, 0xFFFF, 0x0000);
  EXPECT_EQ(m->cd.playStart, 150u);
  EXPECT_EQ(m->cd.playEnd, 3000u) << "end 0 is the lead-out";
  EXPECT_EQ(m->cd.playMode, 0x83);
  m->cd.currentFad = 5;
  // Here the end field is all ones and keeps 3000, while mode 0 is stored. Without bit 0x80 in the
  // mode the position goes back to the start, from 5 to 150.
  Command(0x10FF, 0xFFFF, 0x00FF, 0xFFFF);
  EXPECT_EQ(m->cd.playEnd, 3000u);
  EXPECT_EQ(m->cd.playMode, 0x00);
  EXPECT_EQ(m->cd.currentFad, 150u);

  // Resume: all three fields 0xFF.
  Command(0x1100, 0, 0, 0);  // stop: STANDBY
  Command(0x10FF, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(m->cd.driveStatus, kCdPlay);
  EXPECT_EQ(m->cd.dataPlay, 1);
  EXPECT_EQ(m->cd.report[0], 0x0380);
}

TEST_F(CdTest, AudioPlaysThroughThePlayer) {
  // The reader delivers no data but reports success, which is enough for the player to take up
  // sector playback.
  music::SetSectorReader([](unsigned, unsigned char*) { return true; });
  Command(0x1000, 0x0201, 0x0500, 0x0201);  // track 2, mode 5 repeats
  EXPECT_TRUE(music::SectorPlayback());
  EXPECT_EQ(music::GetState(), 2);
  // Audio goes to the player and not into the sector buffer, so the data flag stays clear while
  // the drive status is still PLAY.
  EXPECT_EQ(m->cd.dataPlay, 0);
  EXPECT_EQ(m->cd.driveStatus, kCdPlay);
  EXPECT_EQ(m->cd.playEnd, 2150u);
  // Without this read the Play command's report would still count as unread and the periodic
  // report checked below would not replace it.
  m->BusRead16(kCr4);
  m->CdPeriodic();
  EXPECT_EQ(m->cd.driveStatus, kCdPlay);
  // 0x2000 marks a periodic report and 03 is the PLAY status. The same report from a paused drive
  // begins with 0x21.
  EXPECT_EQ(m->cd.report[0], 0x2380) << "periodic report while playing";
  EXPECT_EQ(m->cd.report[1], 0x0102) << "audio track 2";

  // Pause and resume go to the player.
  Command(0x11FF, 0xFFFF, 0, 0);
  EXPECT_EQ(music::GetState(), 1);
  EXPECT_EQ(m->cd.report[0], 0x0180);
  Command(0x10FF, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(music::GetState(), 2);

  // The player ending its range ends the play.
  music::Pause();
  m->BusWrite16(kHirq, 0);
  m->CdPeriodic();
  // The drive does not hear from the player directly: the periodic task finds it no longer playing
  // and then ends the play with PAUSE and PEND.
  EXPECT_EQ(m->cd.driveStatus, kCdPause);
  EXPECT_EQ(m->cd.HIRQ & kHirqPend, kHirqPend);
}

struct SeekCase {
  const char* name;
  uint16_t cr1, cr2;
  uint32_t fad;
  uint8_t status;
  Report report;
};

// An all-ones position means pause and zero means stop. Otherwise bit 0x80 of CR1 tells a FAD from
// a track with its index, as in Play. A missing track pauses where the drive stands, and a stopped
// drive reports no position at all.
TEST_F(CdTest, SeekPausesStopsOrMoves) {
  const SeekCase cases[] = {
      {"pause", 0x11FF, 0xFFFF, 500, kCdPause, {0x0180, 0x4101, 0x0100, 500}},
      {"stop", 0x1100, 0x0000, 500, kCdStandby, {0x02FF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {"FAD", 0x1180, 0x0400, 1024, kCdPause, {0x0180, 0x4101, 0x0100, 1024}},
      {"track", 0x1100, 0x0201, 1150, kCdPause, {0x0180, 0x0102, 0x0100, 1150}},
      {"missing track", 0x1100, 0x0701, 500, kCdPause, {0x0180, 0x4101, 0x0100, 500}},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer(150, 1);
    // Every row needs a fresh play, since the seek of the row before has ended it. Position 500 is
    // away from the start of the range, so a seek that keeps the position can be told from one
    // that goes back to 150.
    Command(0x1080, 0x0096, 0x0080, 0x0100);  // a data play in progress
    m->cd.currentFad = 500;
    Command(c.cr1, c.cr2, 0, 0);
    EXPECT_EQ(m->cd.currentFad, c.fad);
    EXPECT_EQ(m->cd.driveStatus, c.status);
    EXPECT_EQ(m->cd.dataPlay, 0);
    EXPECT_EQ(Reported(), c.report);
  }
}

// --- the periodic task ---

TEST_F(CdTest, PeriodicReportsOnlyAfterCr4WasRead) {
  m->BusWrite16(kHirq, 0);
  Command(0x0300, 0, 0, 0);  // session information
  const uint64_t due = m->cd.periodicDue;
  m->CdPeriodic();
  EXPECT_EQ(Reported(), (Report{0x0100, 0, 0x0100, 0})) << "the command's report stays";
  EXPECT_EQ(m->cd.HIRQ & kHirqScdq, kHirqScdq);
  // The next period is counted from the one that was due, not from the present clock, so a late
  // call does not shift the rhythm. It moves on even when the report is held back.
  EXPECT_EQ(m->cd.periodicDue, due + Period());
  m->BusRead16(kCr4);
  m->CdPeriodic();
  EXPECT_EQ(Reported(), (Report{0x2180, 0x4101, 0x0100, 150}));
}

TEST_F(CdTest, DataPlayBuffersUntilTheRangeEnd) {
  Command(0x1080, 0x0096, 0x0080, 5);
  for (int i = 0; i < 4; ++i) {
    m->BusWrite16(kHirq, 0);
    m->CdPeriodic();
    // PEND must stay away until the last sector: of five periods the first four set CSCT alone and
    // the fifth sets PEND as well.
    EXPECT_EQ(m->cd.HIRQ & (kHirqCsct | kHirqPend), kHirqCsct);
  }
  m->CdPeriodic();
  EXPECT_EQ(m->cd.HIRQ & kHirqPend, kHirqPend);
  EXPECT_EQ(m->cd.driveStatus, kCdPause);
  EXPECT_EQ(m->cd.dataPlay, 0);
  m->CdPeriodic();
  ASSERT_EQ(m->cd.bufferedCount, 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(m->cd.buffered[i], 150 + i);
  // The position stops one past the last sector read, at 155, and the extra period above added
  // nothing.
  EXPECT_EQ(m->cd.currentFad, 155u);

  // A play of no sectors ends at the first period.
  Command(0x1080, 0x00C8, 0x0080, 0);
  // Start and end are both 200, so the period finds nothing to read and sets PEND without CSCT.
  // The five sectors of the earlier play stay buffered, because a new Play does not empty the
  // buffer.
  m->BusWrite16(kHirq, 0);
  m->CdPeriodic();
  EXPECT_EQ(m->cd.HIRQ & (kHirqCsct | kHirqPend), kHirqPend);
  EXPECT_EQ(m->cd.bufferedCount, 5u);
}

TEST_F(CdTest, AFullBufferStopsReadingWithBful) {
  Command(0x1080, 0x0096, 0x0080, 300);
  for (int i = 0; i < 200; ++i) m->CdPeriodic();
  EXPECT_EQ(m->cd.bufferedCount, 200u);
  EXPECT_EQ(m->cd.HIRQ & kHirqBful, kHirqBful);
  EXPECT_EQ(m->cd.dataPlay, 0);
  EXPECT_EQ(m->cd.driveStatus, kCdPlay) << "BFUL is not the end of the play";
  EXPECT_EQ(m->cd.currentFad, 350u);
  m->CdPeriodic();
  EXPECT_EQ(m->cd.bufferedCount, 200u);

  // CR2 is the first sector to delete and CR4 the count. The rest moves down, so index 0 now holds
  // FAD 160 and index 189 holds 349.
  Command(0x6200, 0, 0, 10);  // delete the 10 oldest
  EXPECT_EQ(m->cd.HIRQ & kHirqBful, 0);
  EXPECT_EQ(m->cd.bufferedCount, 190u);
  EXPECT_EQ(m->cd.buffered[0], 160u);
  EXPECT_EQ(m->cd.buffered[189], 349u);
  m->CdPeriodic();
  EXPECT_EQ(m->cd.bufferedCount, 190u) << "no refill before the next Play";

  Command(0x1080, 0x015E, 0x0080, 100);  // FAD 350 on
  // There is room for ten sectors, so of the twenty periods ten buffer FAD 350 to 359 and the rest
  // find the buffer full.
  for (int i = 0; i < 20; ++i) m->CdPeriodic();
  EXPECT_EQ(m->cd.bufferedCount, 200u);
  EXPECT_EQ(m->cd.buffered[199], 359u);
  // Resuming over a full buffer reads nothing more.
  Command(0x10FF, 0xFFFF, 0xFFFF, 0xFFFF);
  m->CdPeriodic();
  EXPECT_EQ(m->cd.bufferedCount, 200u);
  EXPECT_EQ(m->cd.dataPlay, 0);
}

TEST_F(CdTest, TheSchedulerBuffers150SectorsASecond) {
  // The sleeping CPU gives the scheduler something to run while the clock passes from one period
  // to the next.
  ASSERT_TRUE(test::PlaceGuestCode(*m, {0x00, 0x1B}, test::kGuestLoadAddress));  // SLEEP
  test::StartCpu(m->master, test::kGuestLoadAddress);
  // 1000 sectors are more than one second can bring, and the 151 expected stay below the 200 the
  // buffer holds, so neither limit can end the play early.
  Command(0x1080, 0x0096, 0x0080, 1000);
  const uint64_t first = m->cd.periodicDue;
  const uint64_t second = first + m->clock;
  while (m->now < second) m->Run();
  // The period due at first counts too, hence the + 1: exactly one second gives 150 + 1 = 151. Run
  // may stop a little after second, so the count is worked out from the clock actually reached.
  const uint64_t periods = (m->now - first) / Period() + 1;
  EXPECT_EQ(m->cd.bufferedCount, periods);
  EXPECT_NEAR(static_cast<double>(m->cd.bufferedCount), 151.0, 1.0);
  EXPECT_GT(m->cd.periodicDue, m->now);
}

// --- sector selection and transfers ---

struct RangeCase {
  uint32_t buffered;
  uint16_t offset, count;
  uint32_t first, selected;
};

// Offset 0xFFFF means the last sector and count 0xFFFF everything from the offset on. Other values
// are cut to what is buffered: with five sectors, offset 0xFFFF and count 3 select one sector at
// index 4, and offset 7 selects none.
TEST_F(CdTest, SectorSelection) {
  const RangeCase cases[] = {
      {5, 0, 0xFFFF, 0, 5},      {5, 2, 0xFFFF, 2, 3}, {5, 2, 2, 2, 2}, {5, 0xFFFF, 0xFFFF, 4, 1},
      {5, 0xFFFF, 0, 4, 0},      {5, 0xFFFF, 3, 4, 1}, {5, 7, 1, 5, 0}, {5, 0, 9, 0, 5},
      {0, 0xFFFF, 0xFFFF, 0, 0}, {0, 0, 0xFFFF, 0, 0}, {0, 3, 3, 0, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.buffered << " buffered, CR2 " << c.offset << " CR4 " << c.count);
    m->cd.bufferedCount = c.buffered;
    m->cd.command[1] = c.offset;
    m->cd.command[3] = c.count;
    // The value 99 shows that both results are written even when nothing is selected.
    uint32_t first = 99, selected = 99;
    m->CdSectorRange(first, selected);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(selected, c.selected);
  }
}

TEST_F(CdTest, SizeAndSectorInformation) {
  Buffer(150, 4);
  // The size is worked out by command 52 and fetched by command 53, in words: sectors 1 to 3 give
  // 3 * 1024.
  Command(0x5200, 1, 0, 0xFFFF);
  Command(0x5300, 0, 0, 0);
  EXPECT_EQ(Reported(), (Report{0x0100, 3 * 1024, 0, 0}));
  Command(0x5400, 0xFFFF, 0, 1);
  EXPECT_EQ(Reported(), (Report{0x0100, 153, 0, 0}));
  Command(0x5100, 0, 0, 0);
  EXPECT_EQ(Reported(), (Report{0x0100, 0, 0, 4}));
  Command(0x5000, 0, 0, 0);
  EXPECT_EQ(Reported(), (Report{0x0100, 196, 0x1800, 200}));
  Command(0x4800, 0, 0, 0);
  EXPECT_EQ(m->cd.bufferedCount, 0u);
}

TEST_F(CdTest, TransfersReadBufferedSectorsFromTheDisc) {
  SyntheticDisc disc;
  Buffer(150, 3);
  // The buffer holds sector addresses, not data. The disc is read when the data register reaches a
  // sector, so a reader must still be installed at that point.
  EXPECT_EQ(disc.reads, 0) << "buffering reads nothing from the disc";

  Command(0x6100, 0, 0, 0xFFFF);
  EXPECT_EQ(m->cd.transferLength, 3u * 1024);
  for (uint32_t s = 0; s < 3; ++s) {
    for (uint32_t i = 0; i < 1024; i += 2) {
      // A 32-bit read takes two consecutive words from the data register, the earlier one in the
      // high half, hence the step of 2.
      const uint32_t v = m->BusRead32(kData);
      ASSERT_EQ(v >> 16, SectorWord(150 + s, i)) << "sector " << s << " word " << i;
      ASSERT_EQ(v & 0xFFFF, SectorWord(150 + s, i + 1)) << "sector " << s << " word " << i + 1;
    }
  }
  EXPECT_EQ(disc.reads, 3) << "one disc read per sector";
  EXPECT_EQ(m->BusRead16(kData), 0xFFFF);
  EXPECT_EQ(m->cd.transferPosition, 3u * 1024) << "a read past the end does not move";
  Command(0x0600, 0, 0, 0);
  EXPECT_EQ(Reported(), (Report{0x0100, 3 * 1024, 0, 0}));
  EXPECT_EQ(m->cd.bufferedCount, 3u) << "getting keeps the sectors";

  // Only the last sector, partly read.
  Command(0x6100, 0xFFFF, 0, 0xFFFF);
  EXPECT_EQ(m->BusRead16(kData), SectorWord(152, 0));
  EXPECT_EQ(m->BusRead16(kData), SectorWord(152, 1));
  Command(0x0600, 0, 0, 0);
  // End Transfer counts the words actually read, 2, and not the 1024 that were offered.
  EXPECT_EQ(Reported(), (Report{0x0100, 2, 0, 0}));
  EXPECT_EQ(m->BusRead16(kData), 0xFFFF) << "the transfer is over";

  // Get then delete the middle sector.
  Command(0x6300, 1, 0, 1);
  EXPECT_EQ(m->cd.HIRQ & kHirqBful, 0);
  // The sector leaves the buffer with the command itself, before a word has been read. The
  // transfer keeps its own list of sectors and still delivers FAD 151 below.
  ASSERT_EQ(m->cd.bufferedCount, 2u);
  EXPECT_EQ(m->cd.buffered[0], 150u);
  EXPECT_EQ(m->cd.buffered[1], 152u);
  EXPECT_EQ(m->BusRead16(kData), SectorWord(151, 0));

  // A sector the disc cannot give reads as zeros.
  Buffer(999, 1);
  Command(0x6100, 0xFFFF, 0, 1);
  EXPECT_EQ(m->cd.transferSectors[0], 999u);
  // The failing reader has put 0x5A into the first byte, so a result of zero shows that partial
  // data is thrown away and not handed to the guest.
  EXPECT_EQ(m->BusRead16(kData), 0);
  EXPECT_EQ(m->BusRead16(kData), 0);
}

// --- a guest program ---

TEST_F(CdTest, AGuestProgramReadsASectorThroughTheCommands) {
  SyntheticDisc disc;
  ASSERT_TRUE(test::LoadGuestProgram(*m, "sh2/cd_read_sector.bin")) << "missing fixture";
  // The program writes 1 to 0x06002004 when it is done. The limit of 30 frames turns a program
  // that hangs into a failed test.
  for (int frame = 0; frame < 30 && test::GuestWord(*m, 0x06002004) != 1; ++frame) m->RunFrame();
  ASSERT_EQ(test::GuestWord(*m, 0x06002004), 1u) << "the program did not finish";
  EXPECT_EQ(test::GuestWord(*m, 0x06002000), 1024u) << "words read";
  for (uint32_t i = 0; i < 1024; i += 2) {
    const uint32_t expected = (uint32_t{SectorWord(150, i)} << 16) | SectorWord(150, i + 1);
    ASSERT_EQ(test::GuestWord(*m, 0x06003000 + 2 * i), expected) << "word " << i;
  }
  // One Play, one Get and one End show that the program got its sector at the first attempt.
  EXPECT_EQ(m->cdCommands[0x10], 1u);
  EXPECT_EQ(m->cdCommands[0x61], 1u);
  EXPECT_EQ(m->cdCommands[0x06], 1u);
  EXPECT_EQ(m->cd.driveStatus, kCdPause) << "the one-sector play has ended";
}

}  // namespace
}  // namespace quorvalin::machine
