/*
 * Keeps save memory as one byte image and mirrors it to a host file. Scan parses the block chains
 * afresh on each call, and listing, counting, exporting, deleting and importing build on its
 * result, so the image bytes are the only record of which files exist. Open sizes the image and
 * settles the path, so it comes before the other calls; Format, Delete and Import then change the
 * image and finish by saving it whole.
 */
#include "game/machine/backup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/file_io.h"
#include "common/replace_file.h"

namespace quorvalin::bup {
namespace {

constexpr uint32_t kBlock = 64;
constexpr uint32_t kData = 60;  // data bytes per block
constexpr size_t kSignatureSize = 16;

// A name or comment that fills its field has no zero after it, so n bounds the search.
std::string Text(const uint8_t* bytes, size_t n) {
  size_t len = 0;
  while (len < n && bytes[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(bytes), len);
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The byte at stream position p of a file whose blocks so far are `blocks`; null when p lies
// in a block not collected yet.
const uint8_t* StreamByte(const std::vector<uint8_t>& image, const std::vector<uint32_t>& blocks,
                          uint32_t p) {
  // Position 60 gives index 1 and remainder 0: the first data byte of the second block, just past
  // its 4-byte tag.
  const uint32_t index = p / kData;
  if (index >= blocks.size()) return nullptr;
  return &image[size_t{blocks[index]} * kBlock + 4 + p % kData];
}

// The whole image replaces the file at once (see razori::ReplaceFile), so that a crash or a
// full disk never leaves a half-written save memory.
bool WriteImage(const std::string& path, const std::vector<uint8_t>& image) {
  // An empty path counts as success with nothing written, which is how a memory-only image works.
  return path.empty() || razori::ReplaceFile(path, image.data(), image.size());
}

}  // namespace

uint32_t BackupMemory::BlocksFor(uint32_t size) {
  // Smallest n >= 1 with 60n >= 30 + 2n + size, that is 58n >= 30 + size.
  const uint64_t need = uint64_t{size} + 30;
  // Rounds up: 28 data bytes need 58 / 58 = 1 block, filling its 60 bytes exactly (30 + 2 + 28),
  // while 29 need 2.
  const uint64_t n = (need + 57) / 58;
  return n == 0 ? 1 : static_cast<uint32_t>(n);
}

void BackupMemory::Open(const std::string& file, size_t size) {
  path = file;
  image.assign(size, 0);
  if (file.empty()) {
    Format();
    return;
  }
  // Ours: a backup image, or a blank one (zeros), of at most the image's size. A larger file,
  // a device, a FIFO or anything else is left alone.
  const razori::Recognise ours = [size](const std::vector<uint8_t>& bytes) {
    if (bytes.size() > size) return false;
    if (bytes.size() >= kSignatureSize &&
        std::memcmp(bytes.data(), kSignature, kSignatureSize) == 0)
      return true;
    // An empty file passes here too, since all_of is true for an empty range.
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
  };
  std::string target;
  std::string error;
  std::vector<uint8_t> contents;
  if (!razori::CheckOwnOutput(file, size, ours, target, error, &contents)) {
    std::fprintf(stderr,
                 "backup: %s; it is not a backup memory image we may replace, so it is left as "
                 "it is and saves stay in memory for this run\n",
                 error.c_str());
    // Cleared before Format, which saves: with the old path still set it would write over the
    // refused file.
    path.clear();
    Format();
    return;
  }
  std::copy(contents.begin(), contents.end(), image.begin());
  if (!IsHeaderValid()) Format();
}

bool BackupMemory::IsHeaderValid() const {
  // Only the first copy of the signature is compared, though Format writes four.
  return image.size() >= kBlock && std::memcmp(image.data(), kSignature, kSignatureSize) == 0;
}

void BackupMemory::Format() {
  std::fill(image.begin(), image.end(), 0);
  for (size_t at = 0; at < 64; at += kSignatureSize) {
    if (at >= image.size()) break;
    std::memcpy(&image[at], kSignature, std::min(kSignatureSize, image.size() - at));
  }
  Save();
}

bool BackupMemory::Save() const { return WriteImage(path, image); }

std::vector<BackupMemory::Found> BackupMemory::Scan() const {
  std::vector<Found> found;
  const uint32_t count = static_cast<uint32_t>(image.size() / kBlock);
  if (count <= 2) return found;
  for (uint32_t b = 2; b < count; ++b) {
    const uint8_t* block = &image[size_t{b} * kBlock];
    if (!(block[0] & 0x80)) continue;
    Found f;
    f.firstBlock = b;
    f.name = Text(block + 4, 11);
    f.language = block[15];
    f.comment = Text(block + 16, 10);
    f.date = Be32(block + 26);
    f.size = Be32(block + 30);
    f.blocks = {b};
    bool ok = false;
    // Walks the block list while collecting it, as the list itself may run on into blocks it has
    // named. With three blocks, the entries sit at 30 and 32, the zero at 34, and the data starts
    // at 36. A list that runs past its collected blocks leaves ok false, and the file is skipped.
    for (uint32_t p = 30;; p += 2) {
      const uint8_t* hi = StreamByte(image, f.blocks, p);
      const uint8_t* lo = StreamByte(image, f.blocks, p + 1);
      if (hi == nullptr || lo == nullptr) break;
      const uint32_t entry = uint32_t{*hi} << 8 | *lo;
      if (entry == 0) {
        f.blockCount = static_cast<uint32_t>(f.blocks.size());
        f.dataOffset = p + 2;
        ok = true;
        break;
      }
      // The size test ends a list that keeps naming the same blocks, which would otherwise supply
      // entries forever.
      if (entry >= count || f.blocks.size() > count) break;
      f.blocks.push_back(entry);
    }
    if (ok) found.push_back(std::move(f));
  }
  return found;
}

uint32_t BackupMemory::GetUsedBlocks() const {
  // Blocks 0 and 1 hold no files but count as used.
  uint32_t used = 2;
  for (const Found& f : Scan()) used += f.blockCount;
  return used;
}

std::vector<BackupFileInfo> BackupMemory::List() const {
  std::vector<BackupFileInfo> list;
  for (const Found& f : Scan())
    list.push_back({f.name, f.comment, f.language, f.date, f.size, f.blockCount});
  return list;
}

std::optional<BackupFile> BackupMemory::Export(const std::string& name) const {
  for (const Found& f : Scan()) {
    if (f.name != name) continue;
    BackupFile file{f.name, f.comment, f.language, f.date, {}};
    // The size comes from the image: never more than its blocks can hold.
    file.data.reserve(std::min<size_t>(f.size, f.blocks.size() * size_t{kData}));
    for (uint32_t i = 0; i < f.size; ++i) {
      const uint8_t* b = StreamByte(image, f.blocks, f.dataOffset + i);
      // A header size larger than the chain holds gives shorter data, not a failure.
      if (b == nullptr) break;
      file.data.push_back(*b);
    }
    return file;
  }
  return std::nullopt;
}

bool BackupMemory::Delete(const std::string& name) {
  for (const Found& f : Scan()) {
    if (f.name != name) continue;
    // Zeroing the first block also clears its 0x80 mark, so Scan no longer finds the file.
    for (uint32_t b : f.blocks) std::memset(&image[size_t{b} * kBlock], 0, kBlock);
    Save();
    return true;
  }
  return false;
}

int BackupMemory::Import(const BackupFile& file, bool overwrite) {
  const bool replacing = Export(file.name).has_value();
  if (replacing && !overwrite) return 2;
  const uint32_t count = static_cast<uint32_t>(image.size() / kBlock);
  std::vector<bool> used(count, false);
  for (uint32_t b = 0; b < count && b < 2; ++b) used[b] = true;
  // The blocks of a file being replaced stay free, so the new version may reuse them.
  for (const Found& f : Scan())
    if (f.name != file.name)
      for (uint32_t b : f.blocks) used[b] = true;
  if (file.data.size() > 0xFFFFFFFFu - 30) return 3;
  const uint32_t size = static_cast<uint32_t>(file.data.size());
  const uint32_t n = BlocksFor(size);
  std::vector<uint32_t> blocks;
  for (uint32_t b = 2; b < count && blocks.size() < n; ++b)
    if (!used[b]) blocks.push_back(b);
  if (count <= 2 || blocks.size() < n) return 3;
  // Comes after the room check, so that result 3 leaves the old file in place.
  if (replacing) Delete(file.name);

  std::vector<uint8_t> stream(size_t{n} * kData, 0);
  std::memcpy(&stream[0], file.name.data(), std::min<size_t>(file.name.size(), 11));
  stream[11] = file.language;
  std::memcpy(&stream[12], file.comment.data(), std::min<size_t>(file.comment.size(), 10));
  for (int i = 0; i < 4; ++i) {
    stream[22 + i] = static_cast<uint8_t>(file.date >> (24 - 8 * i));
    stream[26 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  }
  // Entry j goes at 30 + 2(j - 1); the slot after the last entry keeps the zero from the fill,
  // which is the end mark Scan looks for.
  for (uint32_t j = 1; j < n; ++j) {
    stream[30 + 2 * (j - 1)] = static_cast<uint8_t>(blocks[j] >> 8);
    stream[30 + 2 * (j - 1) + 1] = static_cast<uint8_t>(blocks[j]);
  }
  if (size) std::memcpy(&stream[30 + 2 * size_t{n}], file.data.data(), size);
  for (uint32_t j = 0; j < n; ++j) {
    uint8_t* block = &image[size_t{blocks[j]} * kBlock];
    // Continuation blocks need a zero tag, or Scan would take them for files of their own.
    block[0] = j == 0 ? 0x80 : 0;
    block[1] = block[2] = block[3] = 0;
    std::memcpy(block + 4, &stream[size_t{j} * kData], kData);
  }
  Save();
  return replacing ? 1 : 0;
}

}  // namespace quorvalin::bup
