#pragma once
// CD block: the disc layout the port hands over, and the block's host-interface state (HIRQ and
// its mask, CR1-CR4, drive position, one buffer partition, the data transfer). The state is a
// plain record; its bytes are the save-state image.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace quorvalin::machine {

// The disc as the port opened it; not part of the save state and kept across resets.
struct Disc {
  struct Track {
    uint8_t number = 0;
    uint8_t control = 0;  // bit 2 set: data track
    uint32_t first = 0;   // FAD
    uint32_t last = 0;    // FAD, inclusive
  };
  std::vector<Track> tracks;  // in disc order
  uint32_t leadOut = 150;     // FAD just past the last track
};

// HIRQ flags.
inline constexpr uint16_t kHirqCmok = 0x0001;
inline constexpr uint16_t kHirqDrdy = 0x0002;
inline constexpr uint16_t kHirqCsct = 0x0004;
inline constexpr uint16_t kHirqBful = 0x0008;
inline constexpr uint16_t kHirqPend = 0x0010;
inline constexpr uint16_t kHirqDchg = 0x0020;
inline constexpr uint16_t kHirqEsel = 0x0040;
inline constexpr uint16_t kHirqEhst = 0x0080;
inline constexpr uint16_t kHirqEcpy = 0x0100;
inline constexpr uint16_t kHirqEfls = 0x0200;
inline constexpr uint16_t kHirqScdq = 0x0400;

// Drive status.
inline constexpr uint8_t kCdPause = 1;
inline constexpr uint8_t kCdStandby = 2;
inline constexpr uint8_t kCdPlay = 3;

inline constexpr uint32_t kCdBufferSectors = 200;
inline constexpr uint32_t kCdSectorWords = 1024;
inline constexpr uint32_t kCdInfoWords = 204;

struct CdState {
  uint16_t HIRQ;
  uint16_t HIRQMask;    // 1 = the flag raises the interrupt
  uint16_t report[4];   // what CR1-CR4 read
  uint16_t command[4];  // what was written to CR1-CR4
  uint8_t driveStatus;
  uint8_t reserved0[3];
  uint32_t currentFad;
  uint32_t playEnd;  // exclusive
  uint32_t playStart;
  uint8_t playMode;  // CR3 high byte of the last Play with a mode; low nibble = audio repeats
  uint8_t reserved1[3];
  uint32_t bufferedCount;
  uint32_t buffered[kCdBufferSectors];  // FADs, oldest first
  uint8_t dataPlay;                     // 1 while the periodic task buffers data sectors
  uint8_t reportRead;           // 1 once CR4 was read after a command: periodic reports may follow
  uint16_t info[kCdInfoWords];  // the last table of contents
  uint8_t reserved2[2];
  uint32_t transferSectors[kCdBufferSectors];  // FADs
  uint32_t transferCount;                      // 0: the transfer reads the info buffer
  uint32_t transferLength;                     // words
  uint32_t transferPosition;                   // words read
  uint32_t actualSize;                         // words
  uint64_t periodicDue;
};
static_assert(offsetof(CdState, report) == 4);
static_assert(offsetof(CdState, command) == 12);
static_assert(offsetof(CdState, driveStatus) == 20);
static_assert(offsetof(CdState, currentFad) == 24);
static_assert(offsetof(CdState, playEnd) == 28);
static_assert(offsetof(CdState, playStart) == 32);
static_assert(offsetof(CdState, playMode) == 36);
static_assert(offsetof(CdState, bufferedCount) == 40);
static_assert(offsetof(CdState, buffered) == 44);
static_assert(offsetof(CdState, dataPlay) == 844);
static_assert(offsetof(CdState, reportRead) == 845);
static_assert(offsetof(CdState, info) == 846);
static_assert(offsetof(CdState, transferSectors) == 1256);
static_assert(offsetof(CdState, transferCount) == 2056);
static_assert(offsetof(CdState, transferLength) == 2060);
static_assert(offsetof(CdState, transferPosition) == 2064);
static_assert(offsetof(CdState, actualSize) == 2068);
static_assert(offsetof(CdState, periodicDue) == 2072);
static_assert(sizeof(CdState) == 2080);
static_assert(std::has_unique_object_representations_v<CdState>, "no padding: every byte saved");

// Brings counts and positions from outside (a loaded state) back inside the arrays they index.
void CdClampCounts(CdState& cd);

}  // namespace quorvalin::machine
