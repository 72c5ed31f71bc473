#pragma once
// The console's internal backup memory as a host image file: 64-byte blocks, a signature block,
// files made of chained blocks. Every change is written back to the file at once.
//
// Block 0: "BackUpRam Format" four times. Block 1: reserved. Blocks 2..: files. A block's bytes
// 0-3 are its tag (0x80 in byte 0 marks a file's first block), bytes 4-63 its data. A file's
// stream is the data areas of its blocks in list order:
//   0 name (11)  11 language  12 comment (10)  22 date (BE u32)  26 size (BE u32)
//   30 the 2nd..nth block numbers (BE u16), then 0   30 + 2n  the data

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvalin::bup {

inline constexpr char kSignature[] = "BackUpRam Format";  // 16 bytes, used without the zero

struct BackupFile {
  std::string name;
  std::string comment;
  uint8_t language = 0;
  uint32_t date = 0;  // minutes since 1980-01-01 00:00
  std::vector<uint8_t> data;
};

struct BackupFileInfo {
  std::string name;
  std::string comment;
  uint8_t language = 0;
  uint32_t date = 0;
  uint32_t size = 0;    // data size in the file's header
  uint32_t blocks = 0;  // blocks the file occupies
};

class BackupMemory {
 public:
  struct Found {
    uint32_t firstBlock = 0;
    std::vector<uint32_t> blocks;  // first block first
    std::string name;
    std::string comment;
    uint8_t language = 0;
    uint32_t date = 0;
    uint32_t size = 0;
    uint32_t blockCount = 0;
    uint32_t dataOffset = 0;  // stream position of the data
  };

  // Reads the image (a missing or short file leaves zeros) and formats it when it has no
  // signature. Only a missing file, or a regular file of at most `size` bytes that is a backup
  // image or all zeros, is ever written (through symbolic links, permissions kept); anything
  // else (another file, a larger one, a device, a FIFO) is left alone: the image then lives in
  // memory only, and a message naming the file and the reason says so.
  void Open(const std::string& path, size_t size);
  bool IsHeaderValid() const;
  void Format();
  bool Save() const;

  std::vector<Found> Scan() const;
  uint32_t GetUsedBlocks() const;
  std::vector<BackupFileInfo> List() const;
  std::optional<BackupFile> Export(const std::string& name) const;
  // 0 new file, 1 replaced a file of that name, 2 exists and !overwrite, 3 not enough room.
  int Import(const BackupFile& file, bool overwrite);
  bool Delete(const std::string& name);

  // Blocks a file of `size` data bytes needs.
  static uint32_t BlocksFor(uint32_t size);

  std::vector<uint8_t> image;
  std::string path;  // empty: memory only
};

}  // namespace quorvalin::bup
