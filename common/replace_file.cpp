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

bool ReplaceFile(const std::string& path, const void* data, size_t size) {
  if (path.empty()) return false;
  // A symbolic link is written through: the file it names is replaced, the link stays.
  const std::string resolved = ResolveLinks(path);
  const std::filesystem::path target(resolved);
  // Only a regular file is replaced: a device, FIFO or folder in its place stays as it is.
  struct stat old {};
  const bool exists = stat(resolved.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return false;
  // mkstemp makes the name unique and opens it with O_EXCL, so a planted link is never followed.
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  std::string temp = (target.parent_path() / name).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp makes the file private (0600): a replaced file keeps its permission bits, a new one
  // gets the usual 0644 less the umask.
  if (exists) {
    fchmod(fd, old.st_mode & 0777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0644 & ~mask);
  }
  bool ok = true;
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), resolved.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace razori
