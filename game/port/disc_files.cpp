/*
 * Checks that an image holds a Saturn system area and an ISO 9660 descriptor, then walks its
 * directory tree into one table keyed by upper-case file name. Open comes first: the lookups use
 * the table it fills and the lead-out of the image it opened. Read and ReadFirstFile find an
 * extent, ReadExtent bounds it against the image, and ReadSector shifts each logical block by 150
 * into absolute numbering. Audio sectors bypass the file system and are found by track number.
 */
#include "game/port/disc_files.h"

#include <algorithm>
#include <cstring>

namespace port {
namespace {

constexpr uint32_t kBlock = 2048;
constexpr int kMaxDepth = 8;
// The walk reads at most this many directory blocks in all, whatever the tree's shape.
constexpr uint32_t kDirectoryBudget = 1 << 16;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool DiscFiles::Open(const std::string& path) {
  error.clear();
  if (!image.Open(path)) {
    error = image.error;
    return false;
  }
  if (image.tracks.empty()) {
    error = "'" + path + "' has no track";
    return false;
  }
  // The system area is logical blocks 0 to 15, which are absolute sectors 150 to 165: 32,768 bytes
  // in all.
  systemArea.assign(16 * kBlock, 0);
  for (uint32_t i = 0; i < 16; ++i) {
    if (!image.ReadUserData(150 + i, &systemArea[i * kBlock])) {
      error = "'" + path + "' has no system area (sector " + std::to_string(i) +
              " of the first data track cannot be read)";
      return false;
    }
  }
  if (std::memcmp(systemArea.data(), "SEGA SEGASATURN ", 16) != 0) {
    error =
        "'" + path + "' is not a Saturn disc (its system area does not begin \"SEGA SEGASATURN\")";
    return false;
  }
  uint8_t pvd[kBlock];
  // Logical block 16 is absolute sector 166. The identifier starts at byte 1, after the
  // descriptor's type byte.
  if (!image.ReadUserData(166, pvd) || std::memcmp(pvd + 1, "CD001", 5) != 0) {
    error = "'" + path + "' has no ISO 9660 volume descriptor at sector 16";
    return false;
  }
  visited.clear();
  budget = kDirectoryBudget;
  // The root's own directory record sits at byte 156 of the descriptor, with the same offsets
  // ReadDirectory uses: extent at 2, data length at 10.
  ReadDirectory(Le32(pvd + 156 + 2), Le32(pvd + 156 + 10), true, 0);
  visited.clear();
  if (firstFile.lba == 0) {
    error = "'" + path + "' has no file in its root folder";
    return false;
  }
  return true;
}

bool DiscFiles::InImage(uint32_t lba, uint32_t size) const {
  // Rounds up in 64 bits, so a size near the 32-bit limit cannot wrap: 2049 bytes take 2 blocks, 0
  // bytes take none.
  const uint64_t blocks = (uint64_t{size} + kBlock - 1) / kBlock;
  return uint64_t{lba} + 150 + blocks <= image.leadOut;
}

void DiscFiles::ReadDirectory(uint32_t lba, uint32_t size, bool root, int depth) {
  if (depth > kMaxDepth) return;
  // Each directory once: folders that name each other or themselves end here. A directory
  // that does not fit in the image, or more blocks than the walk has left, is not read.
  if (!visited.insert(lba).second || !InImage(lba, size)) return;
  const uint32_t blocks = static_cast<uint32_t>((uint64_t{size} + kBlock - 1) / kBlock);
  if (blocks > budget) return;
  budget -= blocks;
  std::vector<uint8_t> buffer(size_t{blocks} * kBlock);
  for (uint32_t i = 0; i < blocks; ++i)
    if (!ReadSector(lba + i, &buffer[size_t{i} * kBlock])) return;
  buffer.resize(size);
  // Records do not cross a block's end. A zero length byte closes the block's list, and the walk
  // goes on at the next block.
  for (uint32_t b = 0; b < size; b += kBlock) {
    const uint32_t end = std::min<uint64_t>(uint64_t{b} + kBlock, size);
    uint32_t at = b;
    while (at < end && buffer[at] != 0) {
      const uint32_t length = buffer[at];
      // A record whose fixed part or identifier runs past the block ends the block's walk.
      if (length < 33 || at + length > end || 33u + buffer[at + 32] > length) break;
      const uint8_t* rec = &buffer[at];
      const uint32_t extent = Le32(rec + 2);
      const uint32_t dataLength = Le32(rec + 10);
      const bool isDir = rec[25] & 2;
      const uint8_t idLength = rec[32];
      std::string id(reinterpret_cast<const char*>(rec + 33), idLength);
      // Moves on before either continue below, or a directory record would be read again without
      // end.
      at += length;
      if (isDir) {
        // The one-byte identifiers 0 and 1 stand for the directory itself and its parent.
        if (idLength == 1 && (id[0] == '\0' || id[0] == '\1')) continue;
        ReadDirectory(extent, dataLength, false, depth + 1);
        continue;
      }
      const size_t semicolon = id.find(';');
      // Cuts the version suffix, so "A.BIN;1" is stored as "A.BIN".
      if (semicolon != std::string::npos) id.resize(semicolon);
      const File file{extent, dataLength};
      if (root && firstFile.lba == 0) firstFile = file;
      const std::string key = Upper(id);
      // A root file replaces an entry of the same name from a folder read earlier, while a
      // folder's file never replaces an entry. Root names therefore win in either order.
      if (root)
        names[key] = file;
      else
        names.emplace(key, file);
    }
  }
}

bool DiscFiles::Read(const std::string& name, std::vector<uint8_t>& out) const {
  const auto it = names.find(Upper(name));
  if (it == names.end()) return false;
  return ReadExtent(it->second, out);
}

bool DiscFiles::Contains(const std::string& name) const { return names.count(Upper(name)) != 0; }

bool DiscFiles::ReadFirstFile(std::vector<uint8_t>& out) const {
  if (firstFile.lba == 0) return false;
  return ReadExtent(firstFile, out);
}

bool DiscFiles::ReadExtent(const File& file, std::vector<uint8_t>& out) const {
  // The length is checked against the image before anything is allocated.
  if (!InImage(file.lba, file.size)) return false;
  const uint32_t n = static_cast<uint32_t>((uint64_t{file.size} + kBlock - 1) / kBlock);
  // Sectors arrive whole, so the buffer is rounded up and trimmed after the reads: 2049 bytes need
  // 4096 first.
  out.resize(size_t{n} * kBlock);
  for (uint32_t i = 0; i < n; ++i)
    if (!ReadSector(file.lba + i, &out[size_t{i} * kBlock])) return false;
  out.resize(file.size);
  return true;
}

bool DiscFiles::ReadSector(uint32_t lba, uint8_t* buffer) const {
  if (lba > UINT32_MAX - 150) return false;
  return image.ReadUserData(lba + 150, buffer);
}

uint32_t DiscFiles::AudioSectors(int track) const {
  for (const DiscImage::Track& t : image.tracks) {
    if (t.number != track) continue;
    if (!t.audio || t.last < t.first) return 0;
    return t.last - t.first + 1;
  }
  return 0;
}

bool DiscFiles::ReadAudioSector(int track, uint32_t sector, uint8_t* buffer) const {
  for (const DiscImage::Track& t : image.tracks)
    if (t.audio && t.number == track) return image.ReadRaw(t, sector, buffer);
  return false;
}

}  // namespace port
