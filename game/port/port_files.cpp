// Files the port makes: the temporary backup image and whole-file writes.

#include "game/port/port_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "common/replace_file.h"
#include "game/port/port.h"

namespace port {

bool MakeTemporaryBackup(std::string& folder, std::string& file) {
  std::error_code error;
  std::string temp = std::filesystem::temp_directory_path(error).string();
  if (error || temp.empty()) temp = "/tmp";
  // A folder only this user can enter, so that nobody can plant a link at the image's name
  // or at the names the image is written through.
  std::string pattern = temp + "/quorvalin-backup-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return false;
  folder = name.data();
  file = folder + "/quorvalin-backup-" + std::to_string(static_cast<long long>(getpid())) + ".bin";
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    rmdir(folder.c_str());
    folder.clear();
    file.clear();
    return false;
  }
  close(fd);
  return true;
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  return razori::ReplaceFile(path, data, size);
}

bool IsPng(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

bool IsHashLogStart(const std::vector<uint8_t>& bytes) {
  // "<frame> <16 hexadecimal digits>\n": the first line is enough to tell.
  size_t at = 0;
  while (at < bytes.size() && std::isdigit(bytes[at])) ++at;
  if (at == 0 || at >= bytes.size() || bytes[at] != ' ') return false;
  size_t hex = 0;
  while (++at < bytes.size() && std::isxdigit(bytes[at])) ++hex;
  return hex == 16 && (at == bytes.size() || bytes[at] == '\n');
}

FILE* OpenOwnStream(const std::string& path, size_t peek, const razori::Recognise& ours,
                    std::string& error) {
  const std::string target = razori::ResolveLinks(path);
  const std::string named = "'" + path + "'";
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISREG(info.st_mode) && info.st_size != 0) {
    // An existing file is written over only when its first bytes are ours.
    uint64_t size = 0;
    razori::ReadResult result = razori::ReadResult::kOk;
    const int in = razori::OpenInputFile(target, size, result, error);
    if (in < 0) return nullptr;
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, peek)));
    const ssize_t n = ::read(in, head.data(), head.size());
    ::close(in);
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (!ours(head)) {
      error = named + " is not a file of this program (its contents are not recognised)";
      return nullptr;
    }
  }
  // Without O_CREAT first, and without blocking: a FIFO nobody reads fails at once instead of
  // stalling the run. A device or a pipe somebody reads is written to as it is.
  int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = named + (errno == ENXIO ? " is a FIFO nobody reads"
                                    : std::string(" cannot be opened: ") + std::strerror(errno));
    return nullptr;
  }
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
    error = named + " cannot be emptied: " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    error = named + " cannot be opened: " + std::strerror(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace port
