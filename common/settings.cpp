/*
 * Reads an INI file into a list of lines, finds and edits keys in that list, and writes it back
 * through a temporary file and a rename. Lookups parse the lines afresh on each call, so there is
 * no index to keep in step with them. Edits reach the disk only through `save`. A load that fails
 * on an existing file sets a flag that makes `save` refuse, so the emptied list cannot replace
 * that file. Nothing here locks, so threads sharing one object must take turns.
 */
#include "common/settings.h"

#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace razori {
namespace {

namespace fs = std::filesystem;

constexpr char kBlanks[] = " \t\r";

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  // A text of blanks alone has to leave here, since `substr` throws when its start lies past the
  // end.
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

// Sets `name` only on success. "[ a ]" gives "a", and "[]" gives "", the same section as the lines
// above the first heading.
bool SectionLine(const std::string& line, std::string& name) {
  const std::string t = Trimmed(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  name = Trimmed(std::string_view(t).substr(1, t.size() - 2));
  return true;
}

// Splits at the first '=': "a = b = c" gives key "a" and value "b = c". Callers try SectionLine
// first, so "[a=b]" counts as a heading and not as a key.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  const std::string t = Trimmed(line);
  if (t.empty() || t[0] == '#' || t[0] == ';') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  const std::string_view view(t);
  key = Trimmed(view.substr(0, eq));
  value = Trimmed(view.substr(eq + 1));
  return true;
}

// The file a save replaces: symbolic links are followed, so that a linked settings file is
// rewritten where it lives instead of the link being replaced by a plain file.
constexpr off_t kLargestFile = off_t{16} << 20;

fs::path SaveTarget(const fs::path& file) { return ResolveLinks(file.string()); }

// A write may take only part of the data, so the loop goes on from `done`. A result of 0 counts as
// failure, which keeps the loop from spinning.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates a new, unique temporary file in `folder`; -1 when none can be made.
int CreateTemporary(const fs::path& folder, const fs::path& name, fs::path& temporary) {
  // The process id keeps names of different processes apart, and the serial keeps calls within one
  // process apart, across threads too.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix =
        ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
    fs::path candidate = folder / name;
    candidate += suffix;
    // O_EXCL makes the open fail on a name already taken, such as a leftover file; the loop then
    // tries the next serial.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temporary = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

}  // namespace

Ini::Ini(std::filesystem::path file) : path(std::move(file)) {}

void Ini::load() {
  lines.clear();
  keepFile_ = false;
  if (path.empty()) return;
  // Non-blocking, so that a pipe in place of the file cannot stall the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // These two errors mean that there is no such file, so a later save may create it. Any other
    // error, such as a denied permission, blocks saving.
    keepFile_ = errno != ENOENT && errno != ENOTDIR;
    return;
  }
  // The check uses the open descriptor, so the file examined is the one that is read.
  struct stat info;
  // A file far larger than any settings file is somebody else's: neither read nor replaced.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestFile) {
    ::close(fd);
    keepFile_ = true;
    return;
  }
  // Carries an unfinished line from one read to the next, so lines may be longer than the buffer
  // and a "\r\n" may be split between two reads.
  std::string current;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      lines.clear();
      keepFile_ = true;
      return;
    }
    if (n == 0) break;
    const char* p = buffer;
    const char* end = buffer + n;
    while (p < end) {
      const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
      if (found == nullptr) {
        current.append(p, end);
        break;
      }
      const char* lf = static_cast<const char*>(found);
      current.append(p, lf);
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines.push_back(std::move(current));
      // A moved-from string has an unspecified content, so it is cleared before the next line is
      // gathered.
      current.clear();
      p = lf + 1;
    }
  }
  ::close(fd);
  // A last line without a line feed still counts: "a\nb" gives two lines, and "a\n" gives one.
  if (!current.empty()) {
    if (current.back() == '\r') current.pop_back();
    lines.push_back(std::move(current));
  }
}

bool Ini::save() const {
  if (keepFile_) return false;
  const fs::path target = SaveTarget(path);
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return false;
  const fs::path folder = target.parent_path();
  std::error_code ec;
  // The error is not checked here: if the folder is still missing, creating the temporary file
  // fails.
  if (!folder.empty()) fs::create_directories(folder, ec);

  struct stat old;
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  // A rename needs write permission on the folder, not on the file, so the file's own permission
  // has to be asked for here.
  if (replacing) {
    // A file the player made read-only stays as it is.
    if (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return false;
    }
  }

  std::string text;
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }

  fs::path temporary;
  const int fd = CreateTemporary(folder.empty() ? fs::path(".") : folder, name, temporary);
  if (fd < 0) return false;
  if (replacing) ::fchmod(fd, old.st_mode & 07777);  // at worst the new file keeps the default
  bool ok = WriteAll(fd, text);
  // The data is flushed before the rename, so the new name does not appear ahead of its contents.
  // EINVAL and ENOTSUP are let pass, as they mean that this file cannot be synced.
  if (ok && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok) {
    fs::rename(temporary, target, ec);
    ok = !ec;
  }
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

// A missing key and a key with an empty value both give "".
std::string Ini::get(const std::string& section, const std::string& key) const {
  std::string current, name, k, v;
  for (const std::string& line : lines) {
    if (SectionLine(line, name)) {
      current = name;
    } else if (current == section && KeyLine(line, k, v) && k == key) {
      return v;
    }
  }
  return std::string();
}

std::vector<std::pair<std::string, size_t>> Ini::keys(const std::string& section) const {
  std::vector<std::pair<std::string, size_t>> found;
  std::string current, name, k, v;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (SectionLine(lines[i], name))
      current = name;
    else if (current == section && KeyLine(lines[i], k, v))
      found.emplace_back(k, i + 1);
  }
  return found;
}

// With the lines "[a]", "x=1", "[b]", setting y in a inserts at index 2, just before "[b]". If a
// section appears several times, a new key goes into the last one that has lines.
void Ini::set(const std::string& section, const std::string& key, const std::string& value) {
  std::string current, name, k, v;
  std::optional<size_t> insertAt;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (SectionLine(lines[i], name)) {
      current = name;
      continue;
    }
    if (current != section) continue;
    if (KeyLine(lines[i], k, v) && k == key) {
      // The whole line is rebuilt, so blanks around the old key and '=' are lost.
      lines[i] = key + "=" + value;
      return;
    }
    insertAt = i + 1;  // follows the section's last line of any kind
  }
  // Reached when the section is missing or has only bare headings; the last such heading is taken.
  if (!insertAt) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (SectionLine(lines[i], name) && name == section) insertAt = i + 1;
    }
  }
  if (!insertAt) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    // For the section "" this appends "[]", which SectionLine reads back as "".
    lines.push_back("[" + section + "]");
    insertAt = lines.size();
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), key + "=" + value);
}

}  // namespace razori
