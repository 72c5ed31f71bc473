#include "common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/file_io.h"

namespace razori {

bool Replacement::Open(const std::string& path) {
  Abandon();
  if (path.empty()) return false;
  // A symbolic link is written through: the file it names is replaced, the link stays.
  target_ = ResolveLinks(path);
  const std::filesystem::path target(target_);
  // Only a regular file is replaced: a device, FIFO or folder in its place stays as it is.
  struct stat old {};
  const bool exists = stat(target_.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return false;
  // Links that go round in a circle name no file at all.
  if (!exists && errno == ELOOP) return false;
  // mkstemp makes the name unique and opens it with O_EXCL, so a planted link is never followed.
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  temp_ = (target.parent_path() / name).string();
  fd_ = mkstemp(temp_.data());
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  // mkstemp makes the file private (0600): a replaced file keeps its permission bits, a new one
  // gets the usual 0644 less the umask.
  if (exists) {
    fchmod(fd_, old.st_mode & 0777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0644 & ~mask);
  }
  return true;
}

bool Replacement::Commit() {
  if (fd_ < 0) return false;
  bool ok = fsync(fd_) == 0;
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (!ok || std::rename(temp_.c_str(), target_.c_str()) != 0) {
    unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  return true;
}

void Replacement::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool ReplaceFile(const std::string& path, const void* data, size_t size) {
  Replacement file;
  if (!file.Open(path)) return false;
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(file.fd(), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the temporary file goes with `file`
    done += static_cast<size_t>(n);
  }
  return file.Commit();
}

}  // namespace razori
