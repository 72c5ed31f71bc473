// Host versions of shared library routines.

#include "game/runtime/shared_lifts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/machine/host_readers.h"
#include "game/machine/state.h"
#include "game/sound/music.h"

namespace quorvalin::shared {

namespace {

// Serves library calls of the guest program with host code: files, CD music, controllers and
// system status. Each routine takes its arguments from guest registers and memory, writes its
// results back there and ends with `Return`; when it gives false instead, the call is left to the
// game's own code. The file calls share `g_files`, whose slot numbers travel through the guest as
// handles from `GfsOpen` to start, poll and close. `PerSendCommand` keeps its state in `g_smpc`,
// and both tables go through `State` when the machine is saved or loaded. `Register` ties a
// routine to an address.
constexpr uint32_t kHandleBase = 0x7F100000u;
// Equals the span `IsHandle` accepts, so every slot index fits in a handle: the last slot, 0xFFFF,
// has handle 0x7F10FFFF.
constexpr uint32_t kMaxSlots = 0x10000;
constexpr uint32_t kDone = 256, kIdle = 257, kOpened = 259;
// The status reply: its first byte, the seven clock bytes, the fixed byte and the sound byte.
constexpr uint32_t kStatusBytes = 10;
// Offsets from the PC at the call, in the same order as the reply bytes. They are not contiguous:
// the offsets jump after 0x30C and again after 0x316, so the reply cannot be copied as one block.
constexpr uint32_t kStatusAt[kStatusBytes] = {0x30C, 0x310, 0x311, 0x312, 0x313,
                                              0x314, 0x315, 0x316, 0x318, 0x319};
constexpr uint32_t kPeripheralBytes = 8;  // two ports of four bytes

// A whole file held in host memory between open and the end of its transfer. `status` is what
// `GfsPoll` answers; `open` at 0 marks a slot that `GfsOpen` may use again.
struct OpenFile {
  std::vector<unsigned char> bytes;
  uint32_t status = kIdle;
  uint8_t open = 0;
};

// The index is part of the handle the guest holds, so entries are freed in place and never erased.
// Growing the vector moves the entries, so a pointer from `Slot` must not be kept across a
// `GfsOpen`.
std::vector<OpenFile> g_files;

// The first three fields shape the replies and are saved with the machine. The rest serves the
// comparison with the chip path and is not saved.
struct Peripherals {
  uint8_t resetDisabled = 0;
  uint8_t soundOff = 0;
  uint64_t requests = 0;
  // The last answer, kept for the comparison with what the chip path left.
  bool keptValid = false;
  // Which halves of the kept answer were asked for; only those are compared.
  bool keptStatus = false, keptPeripherals = false;
  uint32_t keptOffset = 0;  // receive offset the answer went to
  uint8_t status[kStatusBytes] = {};
  uint8_t peripherals[kPeripheralBytes] = {};
  // Printed beside the chip path's byte but not counted as a difference.
  uint8_t sr = 0;
  uint64_t checked = 0, statusDiffers = 0, layoutDiffers = 0, buttonsDiffer = 0;
};
Peripherals g_smpc;

// One unsigned comparison checks both ends: an address below the base wraps to a huge number and
// fails.
bool IsHandle(uint32_t r4) { return r4 - kHandleBase <= 0xFFFFu; }

// Null for a slot that was never used or is already freed. Check the handle with `IsHandle` first
// where a foreign value must be declined rather than treated as closed.
OpenFile* Slot(uint32_t handle) {
  const uint32_t index = handle - kHandleBase;
  if (index >= g_files.size() || g_files[index].open == 0) return nullptr;
  return &g_files[index];
}

void Free(OpenFile& f) {
  // Assigning a new vector gives the memory back; `clear` would keep the capacity for as long as
  // the slot exists.
  f.bytes = std::vector<unsigned char>();
  f.status = kIdle;
  f.open = 0;
}

// Reads a constant stored near the routine's code, relative to the PC, so the same lift works
// wherever a game's copy of the library lies.
uint32_t Literal(Guest& g, uint32_t offset) { return g.Read32(g.PC() + offset); }

// Keeps one 24-byte record per pad: the current buttons at +2, the newly pressed ones at +4 and
// the previous ones at +6.
bool Am2ReadPads(Guest& g) {
  const uint32_t base = Literal(g, 72);
  for (uint32_t p = 0; p < 2; ++p) {
    const uint16_t old = g.Read16(base + 2 + 24 * p);
    const uint16_t now = ReadPad(static_cast<int>(p));
    g.Write16(base + 6 + 24 * p, old);
    g.Write16(base + 2 + 24 * p, now);
    // Bits set now that were clear before. With old 0x0001 and now 0x0003 the result is 0x0002, so
    // a held button shows up only once.
    g.Write16(base + 4 + 24 * p, static_cast<uint16_t>(now & ~old));
  }
  g.Return(40);
  return true;
}

bool Am2LoadFile(Guest& g) {
  const uint32_t a = Literal(g, 128), b = Literal(g, 132);
  std::vector<unsigned char> file;
  // The file is read before the first guest write, so declining leaves guest memory as it was.
  if (!ReadDiscFile(g.String(g.R(4), 32), file)) return false;
  g.Write32(a, g.R(4));
  g.Write8(b, 0);
  g.CopyIn(g.R(5), file.data(), file.size());
  g.R(0) = 256;
  g.Return(2000);
  return true;
}

bool GfsOpen(Guest& g) {
  std::string name = g.String(g.R(4), 64);
  const size_t slash = name.find_last_of("/\\");
  // Drops the directory part, with either kind of slash: "DATA/MAP.BIN" is looked up as "MAP.BIN".
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::vector<unsigned char> file;
  // Comes before a slot is picked, so a file that cannot be read takes none.
  if (!ReadDiscFile(name, file)) return false;
  size_t index = 0;
  while (index < g_files.size() && g_files[index].open != 0) ++index;
  // No free slot was found, so the table grows by one, up to the number of handles there are.
  if (index == g_files.size()) {
    if (g_files.size() >= kMaxSlots) return false;
    g_files.emplace_back();
  }
  OpenFile& f = g_files[index];
  f.bytes = std::move(file);
  f.status = kOpened;
  f.open = 1;
  g.R(0) = kHandleBase + static_cast<uint32_t>(index);
  g.Return(500);
  return true;
}

// Does the whole transfer at once, from the start of the file. A handle in range whose slot is
// closed still answers 0, with nothing copied.
bool GfsStart(Guest& g) {
  if (!IsHandle(g.R(4))) return false;
  if (OpenFile* f = Slot(g.R(4))) {
    const uint32_t request = g.R(5);
    const uint32_t mode = g.Read32(request);
    const uint32_t destination = g.Read32(request + 4);
    // The product is formed in 64 bits because two guest words can overflow 32: 0x10000 times
    // 0x10000 would come out as 0.
    const uint64_t count = uint64_t{g.Read32(request + 8)} * g.Read32(request + 12);
    if (mode == 0 && destination != 0 && count != 0) {
      // Copies no more than the file holds: a request for 4096 bytes of a 3000-byte file copies
      // 3000.
      const uint64_t n = count < f->bytes.size() ? count : f->bytes.size();
      g.CopyIn(destination, f->bytes.data(), static_cast<unsigned long>(n));
      f->status = kDone;
    } else {
      f->status = kOpened;
    }
  }
  g.R(0) = 0;
  g.Return(500);
  return true;
}

bool GfsPoll(Guest& g) {
  if (!IsHandle(g.R(4))) return false;
  OpenFile* f = Slot(g.R(4));
  // The status must be taken before `Free`, which sets it back to idle.
  g.R(0) = f != nullptr ? f->status : kIdle;
  // Done is reported once. That poll gives up the slot, and a further poll of the handle answers
  // 257 until the slot is opened again.
  if (f != nullptr && f->status == kDone) Free(*f);
  g.Return(300);
  return true;
}

// Closing a handle that a finished poll has already freed is normal and answers 0 as well.
bool GfsClose(Guest& g) {
  if (!IsHandle(g.R(4))) return false;
  if (OpenFile* f = Slot(g.R(4))) Free(*f);
  g.R(0) = 0;
  g.Return(300);
  return true;
}

// Works on the library's own file record in guest memory, not on `g_files`. The read position
// stays in that record, so the game's code can carry on from where this routine stopped.
bool GfsFread(Guest& g) {
  const uint32_t handle = g.R(4);
  if (handle == 0) return false;
  const uint32_t first = g.Read32(handle + 16);
  const uint32_t sectorSize = g.Read32(handle + 28);
  const uint32_t length = g.Read32(handle + 32);
  uint32_t position = g.Read32(handle + 72);
  // All ones stands for a position before the first read and counts as sector 0.
  if (position == 0xFFFFFFFFu) position = 0;
  // Besides ruling out other sector sizes, this keeps `length - position` below from wrapping.
  if (sectorSize != 2048 || position > length) return false;
  uint32_t n = g.R(5);
  // Takes the smallest of the request, the sectors left and the whole sectors that fit the buffer.
  // With length 10, position 8, a request for 5 and a 3000-byte buffer, n goes from 5 to 2 to 1.
  if (length - position < n) n = length - position;
  if (g.R(7) / 2048 < n) n = g.R(7) / 2048;
  // The counts come from guest memory: bound them before any host buffer is made.
  if (n > kMaxTransfer / 2048) return false;
  std::vector<unsigned char> buffer(size_t{n} * 2048);
  // All sectors are gathered in the host buffer first, so a failed read declines before guest
  // memory or the position changes.
  for (uint32_t i = 0; i < n; ++i)
    if (!ReadDiscSector(first + position + i, buffer.data() + size_t{i} * 2048)) return false;
  g.CopyIn(g.R(6), buffer.data(), buffer.size());
  g.Write32(handle + 72, position + n);
  g.R(0) = n * 2048;
  g.Return(2000);
  return true;
}

bool CdPlay(Guest& g) {
  const uint32_t request = g.R(4);
  const uint32_t startType = g.Read32(request);
  const int startTrack = g.Read8(request + 4);
  const uint32_t endType = g.Read32(request + 8);
  const int endTrack = g.Read8(request + 12);
  const int mode = g.Read8(request + 16);
  if (startType == 2 && music::IsAudioTrack(startTrack)) {
    // Without an end given as a track, only the start track plays. Mode 0xFF becomes 0; other
    // modes keep their low four bits, so 0x83 becomes 3.
    music::Play(startTrack, endType == 2 ? endTrack : startTrack, mode == 0xFF ? 0 : mode & 0x0F);
  } else if (startType == 3 && music::GetState() == 1) {
    music::Resume();
  } else {
    // The game's code takes over this request, so host music must stop first or both would play.
    music::Stop();
    return false;
  }
  g.R(0) = 0;
  g.Return(300);
  return true;
}

bool CdSeek(Guest& g) {
  // With no host music there is nothing to steer here, and the game's code does the seek.
  if (music::GetState() == 0) return false;
  const uint32_t type = g.Read32(g.R(4));
  if (type == 3) {
    music::Pause();
  } else {
    music::Stop();
    // Types 3 and 0 are finished here as pause and stop. Any other seek also needs the game's
    // code, but only after the host music has stopped.
    if (type != 0) return false;
  }
  g.R(0) = 0;
  g.Return(300);
  return true;
}

bool CdGetCurStat(Guest& g) {
  const int state = music::GetState();
  // The host answers only while it has music; otherwise the game's code reports the drive.
  if (state == 0) return false;
  const uint32_t at = g.R(4);
  g.Write8(at, state == 2 ? 3 : 1);
  g.Write8(at + 4, 0);
  g.Write8(at + 5, 1);
  g.Write8(at + 6, static_cast<unsigned char>(music::CurrentTrack()));
  g.Write8(at + 7, 1);
  g.Write32(at + 8, static_cast<unsigned int>(music::CurrentSector()));
  g.R(0) = 0;
  g.Return(300);
  return true;
}

// Keeps the last two decimal digits, one per nibble: 94 gives 0x94 and 123 gives 0x23.
uint8_t Bcd(unsigned v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

bool Leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// The seven clock bytes of an INTBACK status reply after `requests` answered requests.
void ClockBytes(uint64_t requests, uint8_t out[7]) {
  // The clock runs on answered requests, not on host time, so equal runs read equal times. Each
  // request counts as 1001/60000 of a second: 60 requests make 1 second and 3600 make 60.
  uint64_t seconds = requests * 1001 / 60000;
  uint64_t days = seconds / 86400;
  // Day 0 is 1 January 1994, a Saturday, which is 6 when Sunday is 0.
  const unsigned weekday = static_cast<unsigned>((6 + days) % 7);
  seconds %= 86400;
  unsigned year = 1994;
  while (days >= (Leap(year) ? 366u : 365u)) days -= Leap(year++) ? 366 : 365;
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned month = 0;
  for (;; ++month) {
    const unsigned d = kDays[month] + (month == 1 && Leap(year) ? 1 : 0);
    if (days < d) break;
    days -= d;
  }
  out[0] = Bcd(year / 100);
  out[1] = Bcd(year % 100);
  // Weekday in the high nibble, month from 1 to 12 in the low one. The month is plain binary, so
  // December is 0xC; day 0 gives 0x61.
  out[2] = static_cast<uint8_t>(weekday << 4 | (month + 1));
  out[3] = Bcd(static_cast<unsigned>(days) + 1);
  out[4] = Bcd(static_cast<unsigned>(seconds / 3600));
  out[5] = Bcd(static_cast<unsigned>(seconds / 60 % 60));
  out[6] = Bcd(static_cast<unsigned>(seconds % 60));
}

namespace {

bool PerCheck() {
  // The environment is read once, on the first call; later changes have no effect.
  static const bool on = std::getenv("QUORVALIN_PER_CHECK") != nullptr;
  return on;
}

// Compares what the chip path left for the kept answer with that answer.
void CompareWithChip(Guest& g, uint32_t pc, uint32_t b) {
  Peripherals& s = g_smpc;
  // Cleared at once, so an answer is compared no more than once.
  s.keptValid = false;
  uint8_t status[kStatusBytes] = {}, raw[kPeripheralBytes] = {};
  bool statusDiffers = false, layoutDiffers = false, buttonsDiffer = false;
  if (s.keptStatus) {
    for (uint32_t i = 0; i < kStatusBytes; ++i) {
      status[i] = g.Read8(pc + kStatusAt[i]);
      // The clock bytes are printed but not counted: the chip keeps its own time.
      const bool clock = i >= 1 && i <= 7;
      statusDiffers |= !clock && status[i] != s.status[i];
    }
  }
  if (s.keptPeripherals) {
    // Uses the offset noted with the answer, as the one in guest memory may have moved on since.
    const uint32_t buffer = g.Read32(pc + 0x2E0) + s.keptOffset;
    for (uint32_t i = 0; i < kPeripheralBytes; ++i) {
      raw[i] = g.Read8(buffer + i);
      if (raw[i] == s.peripherals[i]) continue;
      // The first two bytes of each port's four describe the data and the last two hold the
      // buttons. Buttons are counted apart, since the pads can change between the two readings.
      if ((i & 3) < 2)
        layoutDiffers = true;
      else
        buttonsDiffer = true;
    }
  }
  const uint8_t sr = g.Read8(b - 6);
  ++s.checked;
  // Limits the printing, not the counting. The counters are raised further down, so this tests the
  // differences found before this request.
  if ((statusDiffers || layoutDiffers) && s.statusDiffers + s.layoutDiffers < 6) {
    std::string line = "peripherals: differs: status";
    char pair[8];
    const auto add = [&](uint8_t chip, uint8_t here) {
      std::snprintf(pair, sizeof pair, " %02X/%02X", chip, here);
      line += pair;
    };
    if (s.keptStatus)
      for (uint32_t i = 0; i < kStatusBytes; ++i) add(status[i], s.status[i]);
    line += " raw";
    if (s.keptPeripherals)
      for (uint32_t i = 0; i < kPeripheralBytes; ++i) add(raw[i], s.peripherals[i]);
    std::fprintf(stderr, "%s sr %02X/%02X (chip/here)\n", line.c_str(), sr, s.sr);
  }
  if (buttonsDiffer && s.buttonsDiffer < 8)
    std::fprintf(stderr, "peripherals: buttons %02X %02X %02X %02X chip, %02X %02X %02X %02X here\n",
                 raw[2], raw[3], raw[6], raw[7], s.peripherals[2], s.peripherals[3],
                 s.peripherals[6], s.peripherals[7]);
  s.statusDiffers += statusDiffers;
  s.layoutDiffers += layoutDiffers;
  s.buttonsDiffer += buttonsDiffer;
}

// With QUORVALIN_PER_CHECK the answer is kept, not given: the routine declines so that the
// chip path serves the request, and the next request compares the two.
bool PerSendCommand(Guest& g) {
  const uint32_t command = g.R(4);
  const uint8_t code = g.Read8(command);
  switch (code) {
    // These four commands only set flags for later status replies. They decline so that the
    // command itself still takes effect.
    case 0x19: g_smpc.resetDisabled = 0; return false;
    case 0x1A: g_smpc.resetDisabled = 1; return false;
    case 0x06: g_smpc.soundOff = 0; return false;
    case 0x07: g_smpc.soundOff = 1; return false;
    default: break;
  }
  if (code != 0x10 || g.Read8(command + 2) != 4) return false;
  const uint32_t pc = g.PC();
  const uint32_t b = Literal(g, 0x210);
  const bool check = PerCheck();
  // By now the chip path has had time to answer the previous request, and this one has not yet
  // overwritten it.
  if (check && g_smpc.keptValid) CompareWithChip(g, pc, b);
  const uint32_t request = g.Read32(b - 0x1C);
  // A top byte of 1 asks for status and bit 19 for controller data: 0x01080000 asks for both.
  const bool status = (request >> 24) == 1;
  const bool peripherals = ((request >> 19) & 1) != 0;
  if (!status && !peripherals) return false;
  // Counted in check mode too, and only for requests that ask for something, since this number
  // drives the clock.
  ++g_smpc.requests;

  uint8_t reply[kStatusBytes] = {};
  reply[0] = static_cast<uint8_t>(0x80 | (g_smpc.resetDisabled ? 0x40 : 0));
  ClockBytes(g_smpc.requests, reply + 1);
  reply[8] = 4;
  reply[9] = static_cast<uint8_t>(0x7C + g_smpc.soundOff);
  uint8_t data[kPeripheralBytes] = {};
  for (int port = 0; port < 2; ++port) {
    const uint16_t pad = ReadPad(port);
    uint8_t* at = data + 4 * port;
    at[0] = 0xF1;
    at[1] = 0x02;
    // The pad value has 1 for pressed and the reply has 0, with the low three bits always 1. Pad
    // 0x0108 gives 0xFE and 0xF7; no buttons gives 0xFF twice.
    at[2] = static_cast<uint8_t>(~(pad >> 8));
    at[3] = static_cast<uint8_t>(~pad | 0x07);
  }
  const uint32_t offset = peripherals ? g.Read32(b - 0x28) : 0;
  if (check) {
    g_smpc.keptValid = true;
    g_smpc.keptStatus = status;
    g_smpc.keptPeripherals = peripherals && offset < 0x200;
    g_smpc.keptOffset = offset;
    std::memcpy(g_smpc.status, reply, sizeof reply);
    std::memcpy(g_smpc.peripherals, data, sizeof data);
    g_smpc.sr = 0;
    return false;
  }

  if (status)
    for (uint32_t i = 0; i < kStatusBytes; ++i) g.Write8(pc + kStatusAt[i], reply[i]);
  if (peripherals && offset < 0x200) {
    const uint32_t buffer = g.Read32(pc + 0x2E0);
    for (uint32_t i = 0; i < kPeripheralBytes; ++i) g.Write8(buffer + offset + i, data[i]);
    // Each answer moves the offset by 0x20 although it writes 8 bytes. From 0, sixteen answers fit
    // below 0x200; after that no controller data is written until the offset is set back.
    g.Write32(b - 0x28, offset + 0x20);
  }
  g.Write8(b - 6, 0);                                       // status register copy
  g.Write8(b - 5, 0);                                       // flags
  // Sets the completion bit and keeps the other bits of the byte.
  g.Write8(b - 11, static_cast<unsigned char>(g.Read8(b - 11) | 0x80));  // completion
  g.R(0) = 0;
  g.Return(200);
  return true;
}

void ReportPer() {
  if (g_smpc.checked == 0) return;
  std::fprintf(stderr,
               "peripherals: %llu requests checked against the chip: status differs in %llu, the "
               "controller data's layout in %llu, buttons in %llu\n",
               static_cast<unsigned long long>(g_smpc.checked),
               static_cast<unsigned long long>(g_smpc.statusDiffers),
               static_cast<unsigned long long>(g_smpc.layoutDiffers),
               static_cast<unsigned long long>(g_smpc.buttonsDiffer));
}

}  // namespace

// The hashes are those of the library code as this game's copy carries it; no game in this
// build registers these routines.
const Routine kAm2ReadPads = {"ReadPads", 68, 0x5A3C1E0F2D4B6987ull, &Am2ReadPads};
const Routine kAm2LoadFile = {"LoadFile", 122, 0x1F2E3D4C5B6A7988ull, &Am2LoadFile};
// `Register` recognises this routine by the address of this object, so a copy of it would not get
// the report at exit.
const Routine kPerSendCommand = {"SendCommand", 60, 0x2E4D6C8BAA09C8E7ull, &PerSendCommand};
const Routine kCdGetCurStat = {"GetCurStat", 68, 0x3B5A79980FEDCBA1ull, &CdGetCurStat};
const Routine kCdSeek = {"CdSeek", 38, 0x4C6B8AA9183746F5ull, &CdSeek};
const Routine kCdPlay = {"CdPlay", 68, 0x5D7C9BBA29485706ull, &CdPlay};
const Routine kGfsFread = {"GFS Fread", 110, 0x6E8DACCB3A596817ull, &GfsFread};
const Routine kGfsClose = {"GFS Close", 64, 0x7F9EBDDC4B6A7928ull, &GfsClose};
const Routine kGfsPoll = {"GFS Poll", 64, 0x80AFCEED5C7B8A39ull, &GfsPoll};
const Routine kGfsStart = {"GFS Start", 64, 0x91B0DFFE6D8C9B4Aull, &GfsStart};
const Routine kGfsOpen = {"GFS Open", 64, 0xA2C1E00F7E9DAC5Bull, &GfsOpen};

void Register(const Routine& routine, unsigned int address, const char* name) {
  const Lift lift = {name != nullptr ? name : routine.name, address, routine.length, routine.hash,
                     routine.routine, 0, 0};
  RegisterLifts(&lift, 1);
  // The report is hooked up once, however many addresses the routine is registered at. It prints
  // nothing if no request was compared.
  static bool reporting = false;
  if (&routine == &kPerSendCommand && !reporting) {
    reporting = true;
    std::atexit(&ReportPer);
  }
}

// Saving and loading run through the same calls, so the order and sizes here are the archive
// format and must change together.
void State(Archive& a) {
  uint32_t count = static_cast<uint32_t>(g_files.size());
  a.Bytes(&count, sizeof count);
  if (!a.saving) {
    if (!a.ok) return;
    // The count is checked before the table is sized from it, so a damaged archive cannot ask for
    // a huge one.
    if (count > kMaxSlots) {
      a.ok = false;
      return;
    }
    g_files.assign(count, OpenFile{});
  }
  // Closed slots are stored too, which keeps every index, and with it the handles in guest memory,
  // valid after loading.
  for (OpenFile& f : g_files) {
    uint64_t size = f.bytes.size();
    a.Bytes(&size, sizeof size);
    if (!a.saving) {
      // The length comes from the archive: never more than it still holds.
      if (!a.ok || size > a.buffer->size() - a.position) {
        a.ok = false;
        return;
      }
      f.bytes.resize(static_cast<size_t>(size));
    }
    a.Bytes(f.bytes.data(), f.bytes.size());
    a.Bytes(&f.status, sizeof f.status);
    a.Bytes(&f.open, sizeof f.open);
  }
  a.Bytes(&g_smpc.resetDisabled, 1);
  a.Bytes(&g_smpc.soundOff, 1);
  // With the request count restored, the clock goes on from the saved time.
  a.Bytes(&g_smpc.requests, sizeof g_smpc.requests);
  // A kept answer belongs to guest memory from before the load and must not be compared with what
  // was loaded.
  if (!a.saving) g_smpc.keptValid = false;
}

}  // namespace quorvalin::shared
