#pragma once
// Input movies: the two pad words by frame, kept only where they change, as text.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace port {

class Movie {
 public:
  // Reads movie text; a line that holds fewer than two numbers, or begins with '#', is skipped,
  // a missing pad 2 is 0 and a later line for a frame replaces the earlier. False with `error`
  // filled when the file cannot be read.
  bool Load(const std::string& path, std::string* error = nullptr);
  // Writes the text through a temporary file; false when it cannot be written.
  bool Save(const std::string& path) const;
  // Whether `path` may be written: missing, empty or a movie; else `error` says why.
  static bool MayWrite(const std::string& path, std::string& error);
  // The text Save writes.
  std::string Text() const;

  std::map<uint64_t, std::pair<uint16_t, uint16_t>> entries;  // frame -> (pad 1, pad 2)
};

}  // namespace port
