// Files the port makes: the temporary backup image and whole-file writes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

}  // namespace port
