#pragma once
// Sector access to the player's disc image: a cue sheet with its track files, an .iso of
// 2048-byte sectors, or any other single file read as raw 2352-byte sectors.
//
// Absolute sector numbers count 75 per second; the first sector of the first track is 150.
// A cue sheet's keywords may be in any case; its lines may end in LF, CR LF or CR alone.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace port {

class DiscImage {
 public:
  struct Track {
    int32_t number = 0;
    bool audio = false;
    uint32_t first = 0;          // absolute sector of INDEX 01
    uint32_t last = 0;           // inclusive
    uint32_t sectorSize = 2352;  // 2352 or 2048 bytes in the file
    uint32_t dataOffset = 16;    // of the 2048 user-data bytes: 0, 16 or 24
    int32_t fileIndex = -1;
    uint64_t fileOffset = 0;  // byte position of the first sector in its file
  };

  DiscImage() = default;
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;
  ~DiscImage();

  bool Open(const std::string& path);
  // Sector `sector` (from 0 at the track's first) of a track as 2352 bytes.
  bool ReadRaw(const Track& track, uint32_t sector, uint8_t* buffer) const;
  // The 2048 user-data bytes of the data sector with that absolute number.
  bool ReadUserData(uint32_t sector, uint8_t* buffer) const;

  std::vector<Track> tracks;
  std::vector<FILE*> files;
  uint32_t leadOut = 150;
  // Why Open failed: the file, the check or cue-sheet line, the system's reason.
  std::string error;

 private:
  // Opens a track file without blocking (a regular file only) and keeps it in `files`.
  FILE* OpenFile(const std::string& path, uint64_t& size);
  bool OpenSingle(const std::string& path, const std::string& extension);
  bool OpenCue(const std::string& path);
};

}  // namespace port
