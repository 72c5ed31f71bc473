#pragma once
// Replaces a file as a whole: the bytes go to a new, uniquely named file in the same folder,
// are flushed to disk and renamed over the old file. A reader sees the old file or the new one,
// never half of either; on failure the old file stays and no temporary file is left behind.
// A symbolic link is written through to the file it names; a replaced file keeps its permission
// bits; anything but a regular file (a device, FIFO, folder) in the way is left alone (false).

#include <cstddef>
#include <string>

namespace razori {

bool ReplaceFile(const std::string& path, const void* data, size_t size);

// The same for a file written bit by bit: Open makes the unique temporary file beside the
// target, Commit flushes it and renames it over the target, Abandon (or the destructor without
// Commit) removes it.
class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() { Abandon(); }

  bool Open(const std::string& path);
  int fd() const { return fd_; }
  bool Commit();
  void Abandon();

 private:
  int fd_ = -1;
  std::string target_;
  std::string temp_;
};

}  // namespace razori
