/*
 * Turns a cue sheet or a single image file into a list of tracks with absolute sector ranges, then
 * reads sectors by seeking in the file behind a track. Open picks the parser by extension, and
 * both parsers open files through OpenFile, whose position in the file list is what a track's
 * fileIndex refers to. Files are laid end to end from sector 150, and leadOut is the first sector
 * after them. ReadRaw addresses a sector within a given track, while ReadUserData searches the
 * data tracks for an absolute number. The open files belong to the object until it is destroyed.
 */
#include "game/port/disc_image.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "common/file_io.h"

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

bool Seek(FILE* f, uint64_t offset) {
  // The offset is checked before the cast, since one above INT64_MAX would turn negative.
  return offset <= static_cast<uint64_t>(INT64_MAX) &&
         fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A compact disc addresses at most 99:59:74; no image holds more sectors than that.
constexpr uint64_t kMaxSectors = 100ull * 60 * 75;
// A cue sheet names at most 99 tracks, so it needs no more files than that.
constexpr size_t kMaxFiles = 99;
constexpr size_t kMaxSheet = 1 << 20;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The sheet's lines: a UTF-8 byte-order mark skipped, LF, CR LF and CR-only ends.
std::vector<std::string> SheetLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    // CR LF is taken as one line end. Blank lines stay in the list, so the line numbers in error
    // messages match the sheet: "A", CR LF, CR LF, "B" gives three lines.
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace

DiscImage::~DiscImage() {
  for (FILE* f : files)
    if (f != nullptr) std::fclose(f);
}

bool DiscImage::Open(const std::string& path) {
  error.clear();
  const std::string ext = LowerExtension(path);
  if (ext == ".cue") return OpenCue(path);
  return OpenSingle(path, ext);
}

FILE* DiscImage::OpenFile(const std::string& path, uint64_t& size) {
  razori::ReadResult result = razori::ReadResult::kOk;
  const int fd = razori::OpenInputFile(path, size, result, error);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor, and the destructor's fclose closes both. If fdopen
  // fails the descriptor is still ours, so it is closed by hand, after errno has been turned into
  // text.
  FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    error = Quoted(path) + " cannot be opened: " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  files.push_back(f);
  return f;
}

bool DiscImage::OpenSingle(const std::string& path, const std::string& extension) {
  uint64_t size = 0;
  if (OpenFile(path, size) == nullptr) return false;
  // A new Track already describes raw sectors, 2352 bytes with user data at 16, so only .iso needs
  // other values.
  Track t;
  t.number = 1;
  if (extension == ".iso") {
    t.sectorSize = 2048;
    t.dataOffset = 0;
  }
  t.first = 150;
  // A partial sector at the end of the file is not counted.
  const uint64_t sectors = size / t.sectorSize;
  if (sectors > kMaxSectors) {
    error = Quoted(path) + " is too large for a disc: " + std::to_string(sectors) +
            " sectors, at most " + std::to_string(kMaxSectors);
    return false;
  }
  // last is inclusive: 10 sectors span 150 to 159 and the lead-out is 160. With no sectors it
  // would be 149, below first.
  t.last = static_cast<uint32_t>(149 + sectors);
  t.fileIndex = static_cast<int32_t>(files.size() - 1);
  tracks.push_back(t);
  leadOut = t.last + 1;
  if (sectors < 1) {
    error = Quoted(path) + " holds no whole sector (" + std::to_string(size) + " bytes, " +
            std::to_string(t.sectorSize) + " a sector)";
    return false;
  }
  return true;
}

bool DiscImage::OpenCue(const std::string& path) {
  std::string text;
  if (razori::ReadInputFile(path, kMaxSheet, text, error) != razori::ReadResult::kOk) return false;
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
  uint64_t nextFree = 150;
  uint64_t currentSize = 0;
  int32_t current = -1;
  std::vector<Pending> pending;
  std::vector<FileSpan> spans;
  size_t lineNumber = 0;
  // The argument may be error itself, as after a failed OpenFile: the new text is built in full
  // before it is assigned.
  const auto fail = [&](const std::string& what) {
    error = Quoted(path) + " line " + std::to_string(lineNumber) + ": " + what;
    return false;
  };

  // Gives the current file its place on the disc. This waits for the next FILE line or the sheet's
  // end, because the sector size comes from the TRACK lines that follow the file's own line. A
  // first file of 1000 sectors starts at 150 and the next one at 1150.
  const auto finishFile = [&] {
    if (current < 0) return true;
    spans[current].start = static_cast<uint32_t>(nextFree);
    const uint64_t count = currentSize / sectorSize;
    nextFree += count;
    // Keeping the running total at or below 450,000 is what lets the starts and counts fit in 32
    // bits.
    if (nextFree > kMaxSectors)
      return fail("the files hold more sectors than a disc (" + std::to_string(kMaxSectors) + ")");
    spans[current].count = static_cast<uint32_t>(count);
    return true;
  };

  for (const std::string& rawLine : SheetLines(text)) {
    ++lineNumber;
    const std::string& line = rawLine;
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    keyword = Upper(keyword);
    if (keyword == "FILE") {
      if (!finishFile()) return false;
      if (files.size() >= kMaxFiles)
        return fail("more than " + std::to_string(kMaxFiles) + " FILE lines");
      std::string name;
      // The name runs from the first quote to the last, so it may hold blanks. Without a pair of
      // quotes it is the next single word.
      const size_t q1 = line.find('"'), q2 = line.rfind('"');
      if (q1 != std::string::npos && q2 > q1) {
        name = line.substr(q1 + 1, q2 - q1 - 1);
      } else {
        words >> name;
      }
      if (name.empty()) return fail("FILE without a file name");
      const std::string filePath = (folder / name).string();
      error.clear();
      if (OpenFile(filePath, currentSize) == nullptr) return fail(error);
      // One span is added for each opened file, so spans and files share the same index.
      spans.push_back({});
      current = static_cast<int32_t>(files.size() - 1);
    } else if (keyword == "TRACK") {
      if (pending.size() >= 99) return fail("more than 99 TRACK lines");
      Pending p;
      std::string mode;
      long number = 0;
      std::string numberWord;
      words >> numberWord >> mode;
      mode = Upper(mode);
      number = std::strtol(numberWord.c_str(), nullptr, 10);
      p.track.number = static_cast<int32_t>(number);
      p.track.audio = mode == "AUDIO";
      // The sector size is tested first, so a mode 2 track with 2048-byte sectors has no header to
      // skip. Raw mode 2 data starts at 24. All else, audio included, takes 16, which ReadUserData
      // does not use for audio.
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
      // Only INDEX 01 places a track. Sectors from INDEX 00 up to it stay with the track before,
      // if both are in one file.
      if (end == at || index != 1) continue;
      uint32_t parts[3] = {};
      bool complete = true;
      for (int k = 0; k < 3 && complete; ++k) {
        at = end;
        if (k > 0) {
          // A time that breaks off early leaves index1 as it was, 0 unless an earlier line set it.
          if (*at == '\0') {
            complete = false;
            break;
          }
          ++at;  // the separator
        }
        const unsigned long part = std::strtoul(at, &end, 10);
        complete = end != at;
        // A time past the end of a disc addresses nothing.
        if (complete && part > 99) return fail("INDEX time out of range");
        parts[k] = static_cast<uint32_t>(part);
      }
      // Minutes, seconds and 75ths to sectors: 02:03:10 is 9000 + 225 + 10 = 9235. With each part
      // at most 99 the sum cannot overflow.
      if (complete) pending.back().index1 = parts[0] * 4500u + parts[1] * 75u + parts[2];
    }
  }
  // A failure while placing the last file is reported one line past the sheet's end.
  ++lineNumber;
  if (!finishFile()) return false;
  if (files.empty()) {
    error = Quoted(path) + " has no FILE line";
    return false;
  }
  if (pending.empty()) {
    error = Quoted(path) + " has no TRACK line";
    return false;
  }
  leadOut = static_cast<uint32_t>(nextFree);
  for (size_t i = 0; i < pending.size(); ++i) {
    Track t = pending[i].track;
    // A track before any FILE line has no file to place it in: it is dropped.
    if (t.fileIndex < 0) continue;
    const FileSpan& span = spans[t.fileIndex];
    t.first = span.start + pending[i].index1;
    const bool nextInSameFile =
        i + 1 < pending.size() && pending[i + 1].track.fileIndex == t.fileIndex;
    // A track ends just before the next one in its file, or at the file's end. In a file placed at
    // 150 with tracks at 0 and 1000, the first covers 150 to 1149.
    t.last = (nextInSameFile ? span.start + pending[i + 1].index1 : span.start + span.count) - 1;
    t.fileOffset = uint64_t{t.sectorSize} * pending[i].index1;
    tracks.push_back(t);
  }
  if (tracks.empty()) error = Quoted(path) + " has no TRACK after a FILE line";
  return !tracks.empty();
}

bool DiscImage::ReadRaw(const Track& track, uint32_t sector, uint8_t* buffer) const {
  if (track.fileIndex < 0 || static_cast<size_t>(track.fileIndex) >= files.size()) return false;
  if (static_cast<uint32_t>(track.first + sector) > track.last || track.last < track.first)
    return false;
  FILE* f = files[track.fileIndex];
  if (!Seek(f, uint64_t{sector} * track.sectorSize + track.fileOffset)) return false;
  if (track.sectorSize == 2352) return std::fread(buffer, 1, 2352, f) == 2352;
  // A 2048-byte sector is presented in raw form: its data goes to byte 16, and the sync, header
  // and trailing bytes stay zero.
  std::memset(buffer, 0, 2352);
  return std::fread(buffer + 16, 1, 2048, f) == 2048;
}

bool DiscImage::ReadUserData(uint32_t sector, uint8_t* buffer) const {
  for (const Track& t : tracks) {
    if (t.audio || sector < t.first || sector > t.last) continue;
    if (t.fileIndex < 0 || static_cast<size_t>(t.fileIndex) >= files.size()) return false;
    FILE* f = files[t.fileIndex];
    // For sector 166 of a track that starts at 150 and at the head of its file, an .iso seeks to
    // 16 * 2048 = 32768, and a raw image to 16 * 2352 + 16 = 37648.
    if (!Seek(f, uint64_t{sector - t.first} * t.sectorSize + t.dataOffset + t.fileOffset))
      return false;
    return std::fread(buffer, 1, 2048, f) == 2048;
  }
  return false;
}

}  // namespace port
