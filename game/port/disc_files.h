#pragma once
// The Saturn disc seen through its file system: the system area, the ISO 9660 directory tree as
// one table of upper-case names, whole files, logical blocks and audio-track sectors.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/port/disc_image.h"

namespace port {

class DiscFiles {
 public:
  struct File {
    uint32_t lba = 0;  // 0: no file
    uint32_t size = 0;
  };

  bool Open(const std::string& path);
  bool Read(const std::string& name, std::vector<uint8_t>& out) const;
  // Whether the file system names a file (in any case).
  bool Contains(const std::string& name) const;
  bool ReadFirstFile(std::vector<uint8_t>& out) const;
  bool ReadExtent(const File& file, std::vector<uint8_t>& out) const;
  // Logical block lba = absolute sector lba + 150.
  bool ReadSector(uint32_t lba, uint8_t* buffer) const;
  uint32_t AudioSectors(int track) const;
  bool ReadAudioSector(int track, uint32_t sector, uint8_t* buffer) const;
  void ReadDirectory(uint32_t lba, uint32_t size, bool root, int depth);

  // Whether the blocks from lba on for size bytes lie inside the image.
  bool InImage(uint32_t lba, uint32_t size) const;

  DiscImage image;
  std::vector<uint8_t> systemArea;
  std::map<std::string, File> names;
  File firstFile;
  // Why Open failed, naming the file and the check.
  std::string error;

 private:
  std::set<uint32_t> visited;  // directories read by the walk
  uint32_t budget = 0;         // directory blocks the walk may still read
};

}  // namespace port
