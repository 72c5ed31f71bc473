// The backup library of the high-level BIOS: the game's save functions performed on the internal
// backup memory image. Only device 0, the console's internal memory, exists.
//
// Guest records (big-endian):
//   directory record, 36 bytes: 0 name (12, byte 11 zero)  12 comment (11, byte 10 zero)
//     23 language  24 date  28 data size  32 blocks (u16, directory only)
//   status record: total bytes, total blocks, block size, free bytes, free blocks, files of the
//     asked size that still fit
//   date record, 6 bytes: year - 1980, month, day, hour, minute, weekday (0 = Sunday)
// Dates are packed as minutes since 1980-01-01 00:00.

#include "game/machine/hle_backup.h"

#include <algorithm>
#include <string>

#include "game/machine/backup.h"
#include "game/machine/hle_bios.h"
#include "game/machine/sh2.h"

namespace quorvalin {
namespace {

bup::BackupMemory g_backup;
bup::BackupMemory g_keptBackup;  // the image and its path while frames run ahead
bool g_backupKept = false;

}  // namespace

namespace hle {
namespace {

using machine::SH2;

constexpr uint32_t kImageSize = 0x8000;
constexpr uint32_t kBlockSize = 64;
constexpr uint32_t kServices = 10;
constexpr uint32_t kFirstService = 0x1054;
constexpr uint32_t kRecordStride = 36;

constexpr uint32_t kDeviceError = 1;
constexpr uint32_t kNotFormatted = 2;
constexpr uint32_t kNoRoom = 4;
constexpr uint32_t kNoSuchFile = 5;
constexpr uint32_t kFileExists = 6;
constexpr uint32_t kDataDiffer = 7;

constexpr uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool LeapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
uint32_t YearDays(uint32_t year) { return LeapYear(year) ? 366 : 365; }
uint32_t MonthDays(uint32_t year, uint32_t month) {  // month 1-12
  return kMonthDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
}

// Words of a guest record, which the game may place at any byte address.
uint32_t Load32(SH2& cpu, uint32_t a) {
  if ((a & 3) == 0) return cpu.Read32(a);
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) v = (v << 8) | cpu.Read8(a + i);
  return v;
}
void Store32(SH2& cpu, uint32_t a, uint32_t v) {
  if ((a & 3) == 0) {
    cpu.Write32(a, v);
    return;
  }
  for (uint32_t i = 0; i < 4; ++i) cpu.Write8(a + i, v >> (24 - 8 * i));
}
void Store16(SH2& cpu, uint32_t a, uint32_t v) {
  if ((a & 1) == 0) {
    cpu.Write16(a, v);
    return;
  }
  cpu.Write8(a, v >> 8);
  cpu.Write8(a + 1, v);
}

// Up to `limit` bytes at address, ending at the first zero byte.
std::string GuestText(SH2& cpu, uint32_t address, uint32_t limit) {
  std::string s;
  for (uint32_t i = 0; i < limit; ++i) {
    const uint8_t c = static_cast<uint8_t>(cpu.Read8(address + i));
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

std::string GuestString(SH2& cpu, uint32_t address) { return GuestText(cpu, address, 11); }

// `text` in a zero-filled field of `size` bytes whose last byte is always zero.
void StoreText(SH2& cpu, uint32_t address, const std::string& text, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i)
    cpu.Write8(address + i, i + 1 < size && i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void Status(SH2& cpu) {
  const uint32_t total = static_cast<uint32_t>(g_backup.image.size());
  const uint32_t blocks = total / kBlockSize;
  const uint32_t used = g_backup.GetUsedBlocks();
  const uint32_t free = blocks - std::min(used, blocks);
  const uint32_t need = cpu.R[5] + 91;
  const uint32_t fits = need < 58 ? 0 : free / (need / 58);
  const uint32_t values[6] = {total, blocks, kBlockSize, kBlockSize * free, free, fits};
  for (uint32_t i = 0; i < 6; ++i) Store32(cpu, cpu.R[6] + 4 * i, values[i]);
  cpu.R[0] = 0;
}

void Write(SH2& cpu) {
  const uint32_t record = cpu.R[5];
  bup::BackupFile file;
  file.name = GuestString(cpu, record);
  file.comment = GuestText(cpu, record + 12, 10);
  file.language = static_cast<uint8_t>(cpu.Read8(record + 23));
  file.date = Load32(cpu, record + 24);
  const uint32_t size = Load32(cpu, record + 28);
  const bool overwrite = (cpu.R[7] & 0xFF) == 0;
  // A size that no set of free blocks could hold is answered before any data is read, as the
  // image would answer it.
  const uint32_t capacity = static_cast<uint32_t>(g_backup.image.size() / kBlockSize);
  if (capacity <= 2 || bup::BackupMemory::BlocksFor(size) > capacity - 2) {
    const bool exists = g_backup.Export(file.name).has_value();
    cpu.R[0] = exists && !overwrite ? kFileExists : kNoRoom;
    return;
  }
  file.data.resize(size);
  for (uint32_t i = 0; i < size; ++i) file.data[i] = static_cast<uint8_t>(cpu.Read8(cpu.R[6] + i));
  switch (g_backup.Import(file, overwrite)) {
    case 2:
      cpu.R[0] = kFileExists;
      break;
    case 3:
      cpu.R[0] = kNoRoom;
      break;
    default:
      cpu.R[0] = 0;
      break;
  }
}

// Read (compare = false) or verify (compare = true).
void ReadOrVerify(SH2& cpu, bool compare) {
  const auto file = g_backup.Export(GuestString(cpu, cpu.R[5]));
  if (!file) {
    cpu.R[0] = kNoSuchFile;
    return;
  }
  const uint32_t to = cpu.R[6];
  for (size_t i = 0; i < file->data.size(); ++i) {
    const uint32_t a = to + static_cast<uint32_t>(i);
    if (!compare) {
      cpu.Write8(a, file->data[i]);
    } else if (cpu.Read8(a) != file->data[i]) {
      cpu.R[0] = kDataDiffer;
      return;
    }
  }
  cpu.R[0] = 0;
}

void Directory(SH2& cpu) {
  const std::string prefix = GuestString(cpu, cpu.R[5]);
  const uint32_t entries = cpu.R[6] & 0xFFFF;
  const uint32_t table = cpu.R[7];
  uint32_t count = 0;
  for (const bup::BackupFileInfo& info : g_backup.List()) {
    if (info.name.compare(0, prefix.size(), prefix) != 0) continue;
    if (count < entries) {
      const uint32_t r = table + kRecordStride * count;
      const auto file = g_backup.Export(info.name);
      StoreText(cpu, r, info.name, 12);
      StoreText(cpu, r + 12, info.comment, 11);
      cpu.Write8(r + 23, info.language);
      Store32(cpu, r + 24, info.date);
      Store32(cpu, r + 28, file ? static_cast<uint32_t>(file->data.size()) : info.size);
      Store16(cpu, r + 32, info.blocks);
    }
    ++count;
  }
  cpu.R[0] = count > entries ? 0u - count : count;
}

void GetDate(SH2& cpu) {
  const uint32_t packed = cpu.R[4];
  const uint32_t days = packed / 1440;
  const uint32_t minutes = packed % 1440;
  uint32_t year = 1980;
  uint32_t left = days;
  while (left >= YearDays(year)) left -= YearDays(year++);
  uint32_t month = 1;
  while (left >= MonthDays(year, month)) left -= MonthDays(year, month++);
  const uint32_t values[6] = {year - 1980,  month,        left + 1,
                              minutes / 60, minutes % 60, (days + 2) % 7};
  for (uint32_t i = 0; i < 6; ++i) cpu.Write8(cpu.R[5] + i, values[i]);
}

void SetDate(SH2& cpu) {
  const uint32_t at = cpu.R[4];
  const uint32_t year = 1980 + cpu.Read8(at);
  const uint32_t month = std::clamp<uint32_t>(cpu.Read8(at + 1), 1, 12);
  const uint32_t day = std::max<uint32_t>(cpu.Read8(at + 2), 1);
  const uint32_t hour = cpu.Read8(at + 3);
  const uint32_t minute = cpu.Read8(at + 4);
  uint32_t days = 0;
  for (uint32_t y = 1980; y < year; ++y) days += YearDays(y);
  for (uint32_t m = 1; m < month; ++m) days += MonthDays(year, m);
  cpu.R[0] = (days + day - 1) * 1440 + hour * 60 + minute;
}

}  // namespace

void OpenBackup(const std::string& path) { g_backup.Open(path, kImageSize); }

void KeepBackup() {
  g_keptBackup.image = g_backup.image;
  g_keptBackup.path = g_backup.path;
  g_backup.path.clear();  // memory only
  g_backupKept = true;
}

void PutBackupBack() {
  if (!g_backupKept) return;
  g_backup.image.swap(g_keptBackup.image);
  g_backup.path.swap(g_keptBackup.path);
  g_backupKept = false;
}

void BupInit(SH2& cpu) {
  const uint32_t table = cpu.R[5];
  const uint32_t config = cpu.R[6];
  cpu.Write32(0x06000354, table);
  Store32(cpu, table, cpu.R[4]);
  for (uint32_t f = 0; f < kServices; ++f) Store32(cpu, table + 4 + 4 * f, kFirstService + 4 * f);
  const uint16_t units[6] = {1, 1, 0, 0, 0, 0};  // {unit id, partitions} x 3
  for (uint32_t i = 0; i < 6; ++i) Store16(cpu, config + 2 * i, units[i]);
  cpu.R[0] = 0;
}

void Bup(SH2& cpu, unsigned service) {
  if (service <= 7) {
    if (cpu.R[4] != 0 || g_backup.image.empty()) {
      cpu.R[0] = kDeviceError;
      return;
    }
    if (service == 0) {
      cpu.R[0] = 0;
      return;
    }
    if (service == 1) {
      g_backup.Format();
      cpu.R[0] = 0;
      return;
    }
    if (!g_backup.IsHeaderValid()) {
      cpu.R[0] = kNotFormatted;
      return;
    }
  }
  switch (service) {
    case 2:
      Status(cpu);
      break;
    case 3:
      Write(cpu);
      break;
    case 4:
      ReadOrVerify(cpu, false);
      break;
    case 5:
      cpu.R[0] = g_backup.Delete(GuestString(cpu, cpu.R[5])) ? 0 : kNoSuchFile;
      break;
    case 6:
      Directory(cpu);
      break;
    case 7:
      ReadOrVerify(cpu, true);
      break;
    case 8:
      GetDate(cpu);
      break;
    case 9:
      SetDate(cpu);
      break;
    default:
      break;
  }
}

}  // namespace hle
}  // namespace quorvalin
