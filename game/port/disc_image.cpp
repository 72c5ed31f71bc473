#include "game/port/disc_image.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace port {
namespace {

namespace fs = std::filesystem;

// From the last dot of the last component, dot included; a name that begins with its only
// dot counts too.
std::string LowerExtension(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

bool Seek(FILE* f, uint64_t offset) {
  return offset <= static_cast<uint64_t>(INT64_MAX) && fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace

DiscImage::~DiscImage() {
  for (FILE* f : files)
    if (f != nullptr) std::fclose(f);
}

bool DiscImage::Open(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".cue") return OpenCue(path);
  return OpenSingle(path, ext);
}

bool DiscImage::OpenSingle(const std::string& path, const std::string& extension) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  files.push_back(f);
  const uint64_t size = FileSize(path);
  Track t;
  t.number = 1;
  if (extension == ".iso") {
    t.sectorSize = 2048;
    t.dataOffset = 0;
  }
  t.first = 150;
  const uint64_t sectors = size / t.sectorSize;
  t.last = static_cast<uint32_t>(149 + sectors);
  t.fileIndex = static_cast<int32_t>(files.size() - 1);
  tracks.push_back(t);
  leadOut = t.last + 1;
  return sectors >= 1;
}

bool DiscImage::OpenCue(const std::string& path) {
  std::ifstream sheet(path);
  if (!sheet) return false;
  const fs::path folder = fs::path(path).parent_path();

  struct Pending {
    Track track;
    uint32_t index1 = 0;  // sectors from the start of its file
  };
  struct FileSpan {
    uint32_t start = 0;
    uint32_t count = 0;
  };
  uint32_t sectorSize = 2352;
  uint32_t nextFree = 150;
  uint64_t currentSize = 0;
  int32_t current = -1;
  std::vector<Pending> pending;
  std::vector<FileSpan> spans;

  const auto finishFile = [&] {
    if (current < 0) return;
    spans[current].start = nextFree;
    spans[current].count = static_cast<uint32_t>(currentSize / sectorSize);
    nextFree += spans[current].count;
  };

  std::string line;
  while (std::getline(sheet, line)) {
    for (char& c : line)
      if (c == '\r') c = ' ';
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    if (keyword == "FILE") {
      finishFile();
      std::string name;
      const size_t q1 = line.find('"'), q2 = line.rfind('"');
      if (q1 != std::string::npos && q2 > q1) {
        name = line.substr(q1 + 1, q2 - q1 - 1);
      } else {
        words >> name;
      }
      const std::string filePath = (folder / name).string();
      FILE* f = std::fopen(filePath.c_str(), "rb");
      if (f == nullptr) return false;
      files.push_back(f);
      spans.push_back({});
      current = static_cast<int32_t>(files.size() - 1);
      currentSize = FileSize(filePath);
    } else if (keyword == "TRACK") {
      Pending p;
      std::string mode;
      long number = 0;
      std::string numberWord;
      words >> numberWord >> mode;
      number = std::strtol(numberWord.c_str(), nullptr, 10);
      p.track.number = static_cast<int32_t>(number);
      p.track.audio = mode == "AUDIO";
      if (mode.find("2048") != std::string::npos) {
        p.track.sectorSize = 2048;
        p.track.dataOffset = 0;
      } else if (mode.size() > 4 && mode.compare(0, 4, "MODE") == 0 && mode[4] == '2') {
        p.track.sectorSize = 2352;
        p.track.dataOffset = 24;
      } else {
        p.track.sectorSize = 2352;
        p.track.dataOffset = 16;
      }
      p.track.fileIndex = current;
      sectorSize = p.track.sectorSize;
      pending.push_back(p);
    } else if (keyword == "INDEX") {
      if (pending.empty()) continue;
      // Each separator of the time is one character of any value, a blank included.
      std::string rest;
      std::getline(words, rest);
      const char* at = rest.c_str();
      char* end = nullptr;
      const long index = std::strtol(at, &end, 10);
      if (end == at || index != 1) continue;
      uint32_t parts[3] = {};
      bool complete = true;
      for (int k = 0; k < 3 && complete; ++k) {
        at = end;
        if (k > 0) {
          if (*at == '\0') {
            complete = false;
            break;
          }
          ++at;  // the separator
        }
        parts[k] = static_cast<uint32_t>(std::strtoul(at, &end, 10));
        complete = end != at;
      }
      if (complete) pending.back().index1 = parts[0] * 4500u + parts[1] * 75u + parts[2];
    }
  }
  finishFile();
  if (pending.empty()) return false;
  leadOut = nextFree;
  for (size_t i = 0; i < pending.size(); ++i) {
    Track t = pending[i].track;
    // A track before any FILE line has no file to place it in: it is dropped.
    if (t.fileIndex < 0) continue;
    const FileSpan& span = spans[t.fileIndex];
    t.first = span.start + pending[i].index1;
    const bool nextInSameFile = i + 1 < pending.size() && pending[i + 1].track.fileIndex == t.fileIndex;
    t.last = (nextInSameFile ? span.start + pending[i + 1].index1 : span.start + span.count) - 1;
    t.fileOffset = uint64_t{t.sectorSize} * pending[i].index1;
    tracks.push_back(t);
  }
  return !tracks.empty();
}

bool DiscImage::ReadRaw(const Track& track, uint32_t sector, uint8_t* buffer) const {
  if (track.fileIndex < 0 || static_cast<size_t>(track.fileIndex) >= files.size()) return false;
  if (static_cast<uint32_t>(track.first + sector) > track.last || track.last < track.first) return false;
  FILE* f = files[track.fileIndex];
  if (!Seek(f, uint64_t{sector} * track.sectorSize + track.fileOffset)) return false;
  if (track.sectorSize == 2352) return std::fread(buffer, 1, 2352, f) == 2352;
  std::memset(buffer, 0, 2352);
  return std::fread(buffer + 16, 1, 2048, f) == 2048;
}

bool DiscImage::ReadUserData(uint32_t sector, uint8_t* buffer) const {
  for (const Track& t : tracks) {
    if (t.audio || sector < t.first || sector > t.last) continue;
    if (t.fileIndex < 0 || static_cast<size_t>(t.fileIndex) >= files.size()) return false;
    FILE* f = files[t.fileIndex];
    if (!Seek(f, uint64_t{sector - t.first} * t.sectorSize + t.dataOffset + t.fileOffset)) return false;
    return std::fread(buffer, 1, 2048, f) == 2048;
  }
  return false;
}

}  // namespace port
