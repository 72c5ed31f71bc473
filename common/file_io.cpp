/*
 * Opens and reads files within a size bound and decides whether an existing file may be replaced.
 * The reading functions go through OpenInputFile, which checks the opened descriptor and not the
 * path, so the file examined is the one read. CheckOwnOutput first resolves links, then checks
 * type and write permission, and last reads the contents for the caller's test. Failures are
 * reported through return values and an error text.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace razori {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

const char* Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Reads exactly `size` bytes, or fewer when the file ends early; -1 on a read error.
ssize_t ReadUpTo(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // One read may deliver fewer bytes than asked for, so the loop goes on until the buffer is
    // full or a read gives 0, the end of the file.
    const ssize_t n = ::read(fd, data + done, size - done);
    // A signal arrived before any byte was read; the call is repeated and not treated as a
    // failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

// On success the caller owns the descriptor and has to close it; on failure nothing stays open.
int OpenInputFile(const std::string& path, uint64_t& size, ReadResult& result, std::string& error) {
  size = 0;
  if (path.empty()) {
    result = ReadResult::kMissing;
    error = "no file named (an empty path)";
    return -1;
  }
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, O_NOCTTY keeps a terminal
  // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs started
  // later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because building the message may change errno.
    const int e = errno;
    result = e == ENOENT || e == ENOTDIR ? ReadResult::kMissing : ReadResult::kFailed;
    // A folder opens read-only on Linux; other systems may refuse it here.
    if (e == EISDIR) result = ReadResult::kNotRegular;
    error = Quoted(path) + " cannot be opened: " + std::strerror(e);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int e = errno;
    ::close(fd);
    result = ReadResult::kFailed;
    error = Quoted(path) + " cannot be examined: " + std::strerror(e);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    result = ReadResult::kNotRegular;
    error = Quoted(path) + " is " + Kind(info.st_mode) + ", not a regular file";
    return -1;
  }
  // Reads of a regular file never wait; the flag is dropped so that nothing can see EAGAIN.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  size = static_cast<uint64_t>(info.st_size);
  result = ReadResult::kOk;
  return fd;
}

ReadResult ReadInputFile(const std::string& path, size_t limit, std::vector<uint8_t>& out,
                         std::string& error) {
  out.clear();
  uint64_t size = 0;
  ReadResult result = ReadResult::kOk;
  const int fd = OpenInputFile(path, size, result, error);
  if (fd < 0) return result;
  // Checked before the buffer is sized, so a huge file costs no memory.
  if (size > limit) {
    ::close(fd);
    error = Quoted(path) + " is too large: " + std::to_string(size) + " bytes, at most " +
            std::to_string(limit) + " expected";
    return ReadResult::kTooLarge;
  }
  // The size can change under us: read one byte more than the bound to see a file that grew.
  out.resize(static_cast<size_t>(size) + 1 <= limit ? static_cast<size_t>(size) + 1 : limit + 1);
  const ssize_t n = ReadUpTo(fd, out.data(), out.size());
  // close may change errno, so the read's reason is kept before it.
  const int e = errno;
  ::close(fd);
  if (n < 0) {
    out.clear();
    error = Quoted(path) + " cannot be read: " + std::strerror(e);
    return ReadResult::kFailed;
  }
  if (static_cast<size_t>(n) > limit) {
    out.clear();
    error = Quoted(path) + " is too large: more than " + std::to_string(limit) + " bytes";
    return ReadResult::kTooLarge;
  }
  // Drops the unused end of the buffer, which is larger than the reported size.
  out.resize(static_cast<size_t>(n));
  return ReadResult::kOk;
}

ReadResult ReadInputFile(const std::string& path, size_t limit, std::string& out,
                         std::string& error) {
  std::vector<uint8_t> bytes;
  const ReadResult result = ReadInputFile(path, limit, bytes, error);
  // A failed read leaves `bytes` empty, so `out` is emptied as well.
  out.assign(bytes.begin(), bytes.end());
  return result;
}

std::string ResolveLinks(const std::string& path) {
  fs::path current = path;
  // The bound ends the walk when links point at each other in a circle.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // symlink_status looks at the link itself. A path that does not exist is no link, so a
    // dangling link resolves to the missing file it names.
    if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
    fs::path target = fs::read_symlink(current, ec);
    if (ec) break;
    // A link "/a/link" holding "b/c" leads to "/a/b/c"; an absolute target replaces the whole
    // path.
    current = target.is_absolute() ? std::move(target) : current.parent_path() / target;
  }
  return current.string();
}

bool CheckOwnOutput(const std::string& path, size_t limit, const Recognise& ours,
                    std::string& target, std::string& error, std::vector<uint8_t>* contents) {
  if (contents != nullptr) contents->clear();
  target = ResolveLinks(path);
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;  // a new file
    error = Quoted(path) + " cannot be examined: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = Quoted(path) + " is " + Kind(info.st_mode) + ", not a regular file";
    return false;
  }
  // AT_EACCESS tests with the effective user and group, as a real open does; plain access would
  // use the real ones. The file is not touched.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    error = Quoted(path) + " is not writable: " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  const ReadResult read = ReadInputFile(target, limit, bytes, error);
  // The read has already filled `error` here, so callers must go by the return value.
  if (read == ReadResult::kMissing) return true;  // went away meanwhile
  if (read == ReadResult::kTooLarge) {
    error = Quoted(path) + " is not a file of this program (" + std::to_string(info.st_size) +
            " bytes, more than it writes)";
    return false;
  }
  if (read != ReadResult::kOk) return false;
  // Without a recogniser a non-empty file is refused; testing `ours` first also avoids calling an
  // empty std::function, which throws.
  if (!bytes.empty() && !(ours && ours(bytes))) {
    error = Quoted(path) + " is not a file of this program (its contents are not recognised)";
    return false;
  }
  if (contents != nullptr) *contents = std::move(bytes);
  return true;
}

}  // namespace razori
