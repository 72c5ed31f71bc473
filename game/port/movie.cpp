// Input movies as text: a comment line, then "frame pad1 pad2" per change.

#include "game/port/movie.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/file_io.h"
#include "common/replace_file.h"
#include "game/port/states.h"

namespace port {

namespace {

constexpr char kHeader[] = "# quorvalin input movie: frame pad1 pad2 (pressed bits, hex)\n";
// A movie of one entry per frame for a day of play is a few megabytes; anything far larger is
// not a movie.
constexpr size_t kMovieLimit = size_t{256} << 20;
constexpr size_t kLineLimit = 255;

}  // namespace

bool Movie::Load(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadFile(path, bytes, kMovieLimit, &why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    // Lines are read up to 255 characters; the rest of a longer line is not a number.
    const size_t length = end - start < kLineLimit ? end - start : kLineLimit;
    const std::string line(reinterpret_cast<const char*>(bytes.data()) + start, length);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    unsigned long long frame = 0;
    unsigned pad1 = 0, pad2 = 0;
    if (std::sscanf(line.c_str(), "%llu %x %x", &frame, &pad1, &pad2) < 2) continue;
    entries[frame] = {static_cast<uint16_t>(pad1), static_cast<uint16_t>(pad2)};
  }
  return true;
}

bool IsMovie(const std::vector<uint8_t>& bytes) {
  const size_t n = sizeof kHeader - 1;
  return bytes.size() >= n && std::equal(kHeader, kHeader + n, bytes.begin());
}

bool Movie::MayWrite(const std::string& path, std::string& error) {
  std::string target;
  return razori::CheckOwnOutput(path, kMovieLimit, IsMovie, target, error);
}

std::string Movie::Text() const {
  std::string text = kHeader;
  char line[64];
  for (const auto& [frame, pads] : entries) {
    std::snprintf(line, sizeof line, "%llu %04x %04x\n", static_cast<unsigned long long>(frame),
                  pads.first, pads.second);
    text += line;
  }
  return text;
}

bool Movie::Save(const std::string& path) const {
  const std::string text = Text();
  return razori::ReplaceFile(path, text.data(), text.size());
}

}  // namespace port
