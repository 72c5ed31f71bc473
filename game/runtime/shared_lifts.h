#pragma once
// Host versions of routines of the Saturn system libraries (file system, CD control, peripheral
// access, the Am2 routines) that a game's registration can place where its copy of the library
// lies. A lift only takes effect where the game's code hashes to the routine's hash.

#include <cstdint>

#include "game/runtime/guest.h"
#include "game/runtime/razori.h"

namespace quorvalin {
struct Archive;
}

namespace quorvalin::shared {

struct Routine {
  const char* name;
  uint32_t length;  // code bytes of the library routine
  uint64_t hash;    // LiftHash of that code
  bool (*routine)(Guest& guest);
};

extern const Routine kAm2ReadPads;
extern const Routine kAm2LoadFile;
extern const Routine kPerSendCommand;
extern const Routine kCdGetCurStat;
extern const Routine kCdSeek;
extern const Routine kCdPlay;
extern const Routine kGfsFread;
extern const Routine kGfsClose;
extern const Routine kGfsPoll;
extern const Routine kGfsStart;
extern const Routine kGfsOpen;

// Registers one lift of the routine at `address`, named `name` (null: the routine's name).
void Register(const Routine& routine, unsigned int address, const char* name = nullptr);

// Saves or loads the open-file table and the peripheral state (no section tag of its own).
void State(Archive& archive);

// The seven clock bytes of an INTBACK status reply after `requests` answered requests.
void ClockBytes(uint64_t requests, uint8_t out[7]);

// The largest transfer the file routines copy into guest memory at once; larger requests
// decline and leave them to the game's code.
inline constexpr uint32_t kMaxTransfer = 0x100000;

}  // namespace quorvalin::shared
