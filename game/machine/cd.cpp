// The CD block at its host interface: HIRQ and its mask, CR1-CR4, the data transfer register,
// the commands the game and the BIOS use, and the periodic task that reports the drive status
// and reads data sectors into the one buffer partition. Sector data comes from the disc image
// only when the host reads it through the data register; CD audio goes to the CD-audio player.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/machine/host_readers.h"
#include "game/machine/machine.h"
#include "game/machine/sh2_memory.h"
#include "game/sound/music.h"

namespace quorvalin::machine {

namespace {

// Registers by offset & 0x3C (reads at 0x90008-0x97FFF; writes at any offset):
//   08 HIRQ       read; write clears the flags written as 0
//   0C HIRQ mask  read / write
//   18 CR1        read the report / write the command
//   1C CR2        "
//   20 CR3        "
//   24 CR4        read the report (marks it read) / write the command and execute it
// Every other read (0x90000-0x90007 and outside 0x90000-0x97FFF) is the data register.
constexpr uint32_t kRegHirq = 0x08;
constexpr uint32_t kRegMask = 0x0C;
constexpr uint32_t kRegCr1 = 0x18;
constexpr uint32_t kRegCr2 = 0x1C;
constexpr uint32_t kRegCr3 = 0x20;
constexpr uint32_t kRegCr4 = 0x24;
constexpr uint32_t kRegistersFrom = 0x90008;
constexpr uint32_t kRegistersTo = 0x98000;

constexpr uint32_t kNone = 0xFFFFFF;  // a position field meaning "keep" / "pause"
constexpr uint32_t kFadFlag = 0x800000;
constexpr unsigned kCdInterrupt = 16;                             // SCU A-bus interrupt 0
constexpr uint16_t kReset[4] = {0x0043, 0x4442, 0x4C4F, 0x434B};  // "CDBLOCK"

// Diagnostics, read once.
const bool g_log = std::getenv("QUORVALIN_CD_LOG") != nullptr;
const bool g_trace = std::getenv("QUORVALIN_CD_TRACE") != nullptr;
unsigned g_interruptsLogged = 0;
bool g_unknownSeen[256] = {};

// The data register's cached sector, shared by every machine (the disc is the same).
constexpr uint32_t kNoSector = 0xFFFFFFFF;
unsigned char g_sector[2048];
uint32_t g_sectorFad = kNoSector;

// The clock the CD timing counts with: a clock too slow to count with (0 from a damaged state)
// counts as the 320-dot clock, so the periodic task always moves on.
uint64_t CdClock(uint32_t clock) { return clock < kSampleRate ? kClock320 : clock; }

// The last track record whose first FAD is at or below fad.
const Disc::Track* TrackAt(const Disc& disc, uint32_t fad) {
  const Disc::Track* found = nullptr;
  for (const Disc::Track& t : disc.tracks)
    if (t.first <= fad) found = &t;
  return found;
}

// The record of a track number, the number first clamped to the list's range; nullptr when
// the list is empty or has no record of that number.
const Disc::Track* TrackNumbered(const Disc& disc, unsigned number) {
  if (disc.tracks.empty()) return nullptr;
  if (number < disc.tracks.front().number)
    number = disc.tracks.front().number;
  else if (number > disc.tracks.back().number)
    number = disc.tracks.back().number;
  for (const Disc::Track& t : disc.tracks)
    if (t.number == number) return &t;
  return nullptr;
}

uint8_t ControlByte(const Disc::Track& t) { return static_cast<uint8_t>(t.control * 16 + 1); }

uint32_t ResolveStart(const Disc& disc, uint32_t field, uint32_t playStart) {
  if (field == kNone) return playStart;
  if (field & kFadFlag) return field & 0x7FFFFF;
  if (disc.tracks.empty()) return 150;
  const Disc::Track* t = TrackNumbered(disc, (field >> 8) & 0xFF);
  if (t == nullptr) return disc.leadOut;
  const bool pregap = (field & 0xFF) == 0 && t->first > 149;
  return pregap ? t->first - 150 : t->first;
}

uint32_t ResolveEnd(const Disc& disc, uint32_t field, uint32_t start, uint32_t playEnd) {
  uint32_t end;
  if (field == kNone) {
    end = playEnd;
  } else if (field & kFadFlag) {
    end = start + (field & 0x7FFFFF);
  } else if (field == 0) {
    end = disc.leadOut;
  } else {
    end = disc.leadOut;
    const Disc::Track* t = TrackNumbered(disc, (field >> 8) & 0xFF);
    if (t != nullptr) {
      if (t->last >= t->first) {
        end = t->last + 1;
      } else {
        for (const Disc::Track* n = t + 1; n != disc.tracks.data() + disc.tracks.size(); ++n) {
          if (n->number > t->number) {
            end = n->first;
            break;
          }
        }
      }
    }
  }
  return std::min(end, disc.leadOut);
}

uint16_t ReadData(CdState& cd) {
  const uint32_t p = cd.transferPosition;
  if (p >= cd.transferLength) return 0xFFFF;
  uint16_t word;
  if (cd.transferCount == 0) {
    if (p >= kCdInfoWords) return 0xFFFF;
    word = cd.info[p];
  } else {
    const uint32_t index = p / kCdSectorWords;
    if (index >= std::min(cd.transferCount, kCdBufferSectors)) return 0xFFFF;
    const uint32_t fad = cd.transferSectors[index];
    if (fad != g_sectorFad) {
      if (!ReadDiscSector(fad, g_sector)) std::memset(g_sector, 0, sizeof g_sector);
      g_sectorFad = fad;
    }
    const unsigned char* w = g_sector + 2 * (p % kCdSectorWords);
    word = static_cast<uint16_t>((w[0] << 8) | w[1]);
  }
  cd.transferPosition = p + 1;
  return word;
}

// Play (0x10): resolves the range, then plays CD audio through the player or starts buffering
// data sectors.
void Play(Machine& m) {
  CdState& cd = m.cd;
  const uint32_t startField = ((cd.command[0] & 0xFFu) << 16) | cd.command[1];
  const uint32_t endField = ((cd.command[2] & 0xFFu) << 16) | cd.command[3];
  const uint8_t mode = static_cast<uint8_t>(cd.command[2] >> 8);
  if (music::SectorPlayback()) cd.currentFad = music::CurrentFAD();

  if (startField == kNone && endField == kNone && mode == 0xFF) {
    if (g_log) std::fprintf(stderr, "cd 10 resume at FAD %u\n", cd.currentFad);
    music::Resume();
    cd.driveStatus = kCdPlay;
    cd.dataPlay = 1;
    m.CdReport(cd.driveStatus);
    cd.report[0] = 0x0380;
    return;
  }

  const uint32_t start = ResolveStart(m.disc, startField, cd.playStart);
  const uint32_t end = ResolveEnd(m.disc, endField, start, cd.playEnd);
  if (mode != 0xFF) cd.playMode = mode;
  const bool keepPosition = mode == 0xFF || (mode & 0x80) != 0;
  if (!keepPosition || cd.currentFad < start || cd.currentFad >= end) cd.currentFad = start;
  cd.playStart = start;
  cd.playEnd = end;
  music::Stop();

  const Disc::Track* t = TrackAt(m.disc, cd.currentFad);
  const bool audio = t != nullptr && (t->control & 4) == 0;
  if (g_log) {
    std::fprintf(
        stderr,
        "cd 10 play start=%06X end=%06X mode=%02X -> FAD %u..%u (%s), caller PC %08X PR %08X\n",
        startField, endField, mode, start, end, audio ? "CDDA" : "data", m.master.PC, m.master.PR);
  }
  if (audio) music::PlaySectors(cd.currentFad, end, cd.playMode & 0x0F);
  cd.driveStatus = kCdPlay;
  cd.dataPlay = audio ? 0 : 1;
  m.CdReport(cd.driveStatus);
  cd.report[0] = 0x0480;  // SEEK
}

// Seek (0x11): pause, stop, or move the position to a FAD or a track's start.
void Seek(Machine& m) {
  CdState& cd = m.cd;
  const uint32_t target = ((cd.command[0] & 0xFFu) << 16) | cd.command[1];
  if (music::SectorPlayback()) cd.currentFad = music::CurrentFAD();
  if (g_log) {
    const char* kind = target == kNone ? "pause" : target != 0 ? "seek" : "stop";
    std::fprintf(stderr, "cd 11 seek target=%06X (%s) at FAD %u\n", target, kind, cd.currentFad);
  }
  cd.dataPlay = 0;
  if (target == 0) {
    music::Stop();
    cd.driveStatus = kCdStandby;
    m.CdReport(cd.driveStatus);
    return;
  }
  if (target == kNone) {
    music::Pause();
  } else {
    music::Stop();
    if (target & kFadFlag) {
      cd.currentFad = target & 0x7FFFFF;
    } else {
      const unsigned number = (target >> 8) & 0xFF;
      for (const Disc::Track& t : m.disc.tracks) {
        if (t.number == number) {
          cd.currentFad = t.first;
          break;
        }
      }
    }
  }
  cd.driveStatus = kCdPause;
  m.CdReport(cd.driveStatus);
  cd.report[0] = 0x0180;
}

// Table of contents (0x02): one longword per track 1-99 (control/ADR byte and first FAD), then
// the first track, the last track and the lead-out.
void TableOfContents(Machine& m) {
  CdState& cd = m.cd;
  std::fill(std::begin(cd.info), std::end(cd.info), 0xFFFF);
  auto put = [&cd](unsigned index, uint32_t value) {
    cd.info[2 * index] = static_cast<uint16_t>(value >> 16);
    cd.info[2 * index + 1] = static_cast<uint16_t>(value);
  };
  const Disc::Track empty{1, 4, 0, 0};
  const std::vector<Disc::Track>& tracks = m.disc.tracks;
  for (const Disc::Track& t : tracks)
    if (t.number >= 1 && t.number <= 99)
      put(t.number - 1u, (uint32_t{ControlByte(t)} << 24) | (t.first & 0xFFFFFF));
  const Disc::Track& first = tracks.empty() ? empty : tracks.front();
  const Disc::Track& last = tracks.empty() ? empty : tracks.back();
  put(99, (uint32_t{ControlByte(first)} << 24) | (uint32_t{first.number} << 16));
  put(100, (uint32_t{ControlByte(last)} << 24) | (uint32_t{last.number} << 16));
  put(101, (uint32_t{ControlByte(last)} << 24) | (m.disc.leadOut & 0xFFFFFF));
  cd.transferCount = 0;
  cd.transferLength = kCdInfoWords;
  cd.transferPosition = 0;
  cd.report[0] = static_cast<uint16_t>(cd.driveStatus << 8);
  cd.report[1] = kCdInfoWords;
  cd.report[2] = 0;
  cd.report[3] = 0;
}

// A report of a status byte and a 24-bit value (end transfer, actual size, sector info).
void ValueReport(CdState& cd, uint32_t value) {
  cd.report[0] = static_cast<uint16_t>((cd.driveStatus << 8) | ((value >> 16) & 0xFF));
  cd.report[1] = static_cast<uint16_t>(value);
  cd.report[2] = 0;
  cd.report[3] = 0;
}

}  // namespace

void CdClampCounts(CdState& cd) {
  cd.bufferedCount = std::min(cd.bufferedCount, kCdBufferSectors);
  cd.transferCount = std::min(cd.transferCount, kCdBufferSectors);
  const uint32_t words = cd.transferCount ? cd.transferCount * kCdSectorWords : kCdInfoWords;
  cd.transferLength = std::min(cd.transferLength, words);
  cd.transferPosition = std::min(cd.transferPosition, cd.transferLength);
}

void Machine::CdReset() {
  music::Stop();
  cd = {};
  cd.reportRead = 1;
  cd.HIRQ = 0x0BE1;
  std::copy(std::begin(kReset), std::end(kReset), cd.report);
  cd.driveStatus = kCdPause;
  cd.currentFad = 150;
  cd.playStart = 150;
  cd.periodicDue = now + CdClock(clock) / 75;
  g_sectorFad = kNoSector;  // the reader may have changed since
}

uint16_t Machine::CdRead(uint32_t offset) {
  offset &= 0xFFFFF;
  if (offset < kRegistersFrom || offset >= kRegistersTo) return ReadData(cd);
  switch (offset & 0x3C) {
    case kRegHirq:
      return cd.HIRQ;
    case kRegMask:
      return cd.HIRQMask;
    case kRegCr1:
      return cd.report[0];
    case kRegCr2:
      return cd.report[1];
    case kRegCr3:
      return cd.report[2];
    case kRegCr4:
      cd.reportRead = 1;
      return cd.report[3];
    default:
      return 0;
  }
}

void Machine::CdWrite(uint32_t offset, uint16_t value) {
  switch (offset & 0x3C) {
    case kRegHirq:
      cd.HIRQ &= value;
      CdUpdateInterrupt();
      return;
    case kRegMask:
      if (g_log) {
        std::fprintf(stderr, "cd HIRQMASK = %04X (HIRQ %04X), caller PC %08X\n", value, cd.HIRQ,
                     master.PC);
      }
      cd.HIRQMask = value;
      CdUpdateInterrupt();
      return;
    case kRegCr1:
      cd.command[0] = value;
      return;
    case kRegCr2:
      cd.command[1] = value;
      return;
    case kRegCr3:
      cd.command[2] = value;
      return;
    case kRegCr4:
      cd.command[3] = value;
      CdCommand();
      return;
    default:
      return;
  }
}

void Machine::CdUpdateInterrupt() {
  if ((cd.HIRQ & cd.HIRQMask) == 0) return;
  if (g_log && g_interruptsLogged < 8) {
    ++g_interruptsLogged;
    std::fprintf(stderr, "cd interrupt: HIRQ %04X & mask %04X -> A-Bus external 0\n", cd.HIRQ,
                 cd.HIRQMask);
  }
  ScuRaise(kCdInterrupt);
}

void Machine::CdReport(uint8_t status) {
  if (cd.driveStatus == kCdStandby) {
    cd.report[0] = static_cast<uint16_t>((status << 8) | 0xFF);
    cd.report[1] = cd.report[2] = cd.report[3] = 0xFFFF;
    return;
  }
  const Disc::Track* t = TrackAt(disc, cd.currentFad);
  cd.report[0] = static_cast<uint16_t>((status << 8) | 0x80);
  cd.report[1] = t != nullptr ? static_cast<uint16_t>((ControlByte(*t) << 8) | t->number) : 0x4101;
  cd.report[2] = static_cast<uint16_t>(0x0100 | ((cd.currentFad >> 16) & 0xFF));
  cd.report[3] = static_cast<uint16_t>(cd.currentFad);
}

void Machine::CdSectorRange(uint32_t& first, uint32_t& count) {
  const uint32_t n = std::min(cd.bufferedCount, kCdBufferSectors);
  const uint32_t offset = cd.command[1];
  const uint32_t wanted = cd.command[3];
  uint32_t available;
  if (offset == 0xFFFF) {
    first = n != 0 ? n - 1 : 0;
    available = n != 0 ? 1 : 0;
  } else {
    first = std::min(offset, n);
    available = n - first;
  }
  count = wanted == 0xFFFF ? available : std::min(wanted, available);
}

void Machine::CdCommand() {
  const uint8_t code = static_cast<uint8_t>(cd.command[0] >> 8);
  ++g_activity;
  ++cdCommands[code];
  uint16_t flags = kHirqCmok;

  // The selected sectors become the transfer (0x61, 0x63) or leave the buffer (0x62, 0x63).
  auto transfer = [this](uint32_t first, uint32_t count) {
    std::copy(cd.buffered + first, cd.buffered + first + count, cd.transferSectors);
    cd.transferCount = count;
    cd.transferLength = count * kCdSectorWords;
    cd.transferPosition = 0;
  };
  auto remove = [this](uint32_t first, uint32_t count) {
    const uint32_t n = std::min(cd.bufferedCount, kCdBufferSectors);
    std::copy(cd.buffered + first + count, cd.buffered + n, cd.buffered + first);
    cd.bufferedCount = n - count;
    cd.HIRQ &= static_cast<uint16_t>(~kHirqBful);
  };

  switch (code) {
    case 0x00:  // get status
      CdReport(cd.driveStatus);
      break;
    case 0x02:  // table of contents
      TableOfContents(*this);
      flags |= kHirqDrdy;
      break;
    case 0x03:  // session information
      cd.report[0] = static_cast<uint16_t>(cd.driveStatus << 8);
      cd.report[1] = 0;
      cd.report[2] = 0x0100;
      cd.report[3] = 0;
      break;
    case 0x04:  // initialize
      CdReport(cd.driveStatus);
      flags |= kHirqEsel;
      break;
    case 0x06:  // end data transfer
      if (cd.transferLength == 0) {
        cd.report[0] = static_cast<uint16_t>((cd.driveStatus << 8) | 0xFF);
        cd.report[1] = 0xFFFF;
        cd.report[2] = cd.report[3] = 0;
      } else {
        ValueReport(cd, cd.transferPosition);
      }
      cd.transferCount = cd.transferLength = cd.transferPosition = 0;
      flags |= kHirqEhst;
      break;
    case 0x10:
      Play(*this);
      break;
    case 0x11:
      Seek(*this);
      break;
    case 0x30:  // device connection
    case 0x42:  // filter conditions
    case 0x44:  // filter mode
    case 0x46:  // filter connection
    case 0x60:  // sector length
      CdReport(cd.driveStatus);
      flags |= kHirqEsel;
      break;
    case 0x48:  // reset selector
      cd.bufferedCount = 0;
      cd.HIRQ &= static_cast<uint16_t>(~kHirqBful);
      CdReport(cd.driveStatus);
      flags |= kHirqEsel;
      break;
    case 0x50:  // buffer size
      cd.report[0] = static_cast<uint16_t>(cd.driveStatus << 8);
      cd.report[1] =
          static_cast<uint16_t>(kCdBufferSectors - std::min(cd.bufferedCount, kCdBufferSectors));
      cd.report[2] = 0x1800;
      cd.report[3] = kCdBufferSectors;
      break;
    case 0x51:  // sector number
      cd.report[0] = static_cast<uint16_t>(cd.driveStatus << 8);
      cd.report[1] = cd.report[2] = 0;
      cd.report[3] = static_cast<uint16_t>(std::min(cd.bufferedCount, kCdBufferSectors));
      break;
    case 0x52: {  // calculate actual size
      uint32_t first, count;
      CdSectorRange(first, count);
      cd.actualSize = count * kCdSectorWords;
      CdReport(cd.driveStatus);
      flags |= kHirqEsel;
      break;
    }
    case 0x53:  // get actual size
      ValueReport(cd, cd.actualSize);
      break;
    case 0x54: {  // sector information
      uint32_t first, count;
      CdSectorRange(first, count);
      ValueReport(cd, count != 0 ? cd.buffered[first] : 0);
      flags |= kHirqEsel;
      break;
    }
    case 0x61:    // get sector data
    case 0x62:    // delete sector data
    case 0x63: {  // get then delete
      uint32_t first, count;
      CdSectorRange(first, count);
      if (code != 0x62) transfer(first, count);
      if (code != 0x61) remove(first, count);
      CdReport(cd.driveStatus);
      flags |= code == 0x62 ? kHirqEhst : kHirqDrdy;
      break;
    }
    case 0x75:  // abort file
      CdReport(cd.driveStatus);
      flags |= kHirqEfls;
      break;
    case 0xE0:  // authenticate
      cd.report[0] = static_cast<uint16_t>((cd.driveStatus << 8) | 0xFF);
      cd.report[1] = cd.report[2] = cd.report[3] = 0xFFFF;
      flags |= kHirqEfls;
      break;
    default:
      if (!g_unknownSeen[code]) {
        g_unknownSeen[code] = true;
        std::fprintf(stderr,
                     "CD drive: command %02X is not one this machine knows (%04X %04X %04X %04X)\n",
                     code, cd.command[0], cd.command[1], cd.command[2], cd.command[3]);
      }
      CdReport(cd.driveStatus);
      break;
  }

  cd.reportRead = 0;
  cd.HIRQ |= flags;
  CdUpdateInterrupt();
  if (g_trace) {
    std::fprintf(stderr, "cd cmd %04X %04X %04X %04X -> %04X %04X %04X %04X (HIRQ %04X)\n",
                 cd.command[0], cd.command[1], cd.command[2], cd.command[3], cd.report[0],
                 cd.report[1], cd.report[2], cd.report[3], cd.HIRQ);
  }
}

void Machine::CdPeriodic() {
  const uint64_t period = CdClock(clock) / 150;
  cd.HIRQ |= kHirqScdq;
  cd.periodicDue += period;
  // A due time left far behind (a damaged state) resumes from now instead of replaying every
  // missed period one step at a time.
  if (cd.periodicDue <= now) cd.periodicDue = now + period;
  auto periodicReport = [this] {
    if (cd.reportRead) CdReport(static_cast<uint8_t>(cd.driveStatus + 0x20));
  };

  if (music::SectorPlayback()) {
    cd.currentFad = music::CurrentFAD();
    if (music::GetState() != 2 && cd.driveStatus == kCdPlay) {  // the audio range has ended
      ++g_activity;
      cd.driveStatus = kCdPause;
      cd.HIRQ |= kHirqPend;
    }
    periodicReport();
  } else {
    periodicReport();
    if (cd.dataPlay) {
      ++g_activity;
      cd.bufferedCount = std::min(cd.bufferedCount, kCdBufferSectors);
      if (cd.currentFad >= cd.playEnd) {
        cd.HIRQ |= kHirqPend;
        cd.dataPlay = 0;
        cd.driveStatus = kCdPause;
      } else if (cd.bufferedCount < kCdBufferSectors) {
        cd.buffered[cd.bufferedCount++] = cd.currentFad++;
        cd.HIRQ |= kHirqCsct;
        if (cd.currentFad >= cd.playEnd) {
          cd.dataPlay = 0;
          cd.HIRQ |= kHirqPend;
          cd.driveStatus = kCdPause;
        } else if (cd.bufferedCount == kCdBufferSectors) {
          cd.dataPlay = 0;
          cd.HIRQ |= kHirqBful;
        }
      } else {  // already full (a play resumed over a full buffer): nothing more fits
        cd.dataPlay = 0;
        cd.HIRQ |= kHirqBful;
      }
    }
  }
  if (cd.HIRQ & cd.HIRQMask) CdUpdateInterrupt();
}

}  // namespace quorvalin::machine
