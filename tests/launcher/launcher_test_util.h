#pragma once
// Small helpers of the launcher tests: files written whole, read whole, and environment
// variables set for one scope.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace launcher_test {

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A Saturn system area header: the magic, the product number, version and title fields padded
// to their sizes.
inline std::string saturn_header(const std::string& product, const std::string& version,
                                 const std::string& title, char pad = ' ') {
  std::string h(256, '\0');
  h.replace(0, 16, "SEGA SEGASATURN ");
  h.replace(0x20, 10, (product + std::string(10, pad)).substr(0, 10));
  h.replace(0x2A, 6, (version + std::string(6, pad)).substr(0, 6));
  h.replace(0x60, 112, (title + std::string(112, pad)).substr(0, 112));
  return h;
}

// One 2048-byte sector of this game's system area: enough for the disc check, nothing more.
inline std::string game_disc(const std::string& version = "V1.002") {
  std::string sector = saturn_header("T-57113G", version, "KORVANE DRIFTHAWK");
  sector.resize(2048, '\0');
  return sector;
}

// Sets (or, with nullptr, unsets) a variable and puts the old value back at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace launcher_test
