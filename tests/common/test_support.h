/*
 * Gives each test its own folder, named after the process and the running test so that parallel
 * runs do not collide. The folder is emptied on construction as well as removed on destruction,
 * which clears what a crashed run left.
 */
#pragma once
// A fresh folder per test, removed afterwards, whole-file helpers, and readable names for
// table-driven cases.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace razori::testing {

namespace fs = std::filesystem;

struct TempFolder {
  // Set before the constructor's body runs. It needs a running test, as current_test_info is null
  // outside one.
  fs::path dir = fs::temp_directory_path() / Name();
  static std::string Name() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "razori-common-" + std::to_string(::getpid()) + "-" +
                       test->test_suite_name() + "-" + test->name();
    // A '/' would make nested folders: "Lines/IniGet" becomes "Lines_IniGet".
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
    return name;
  }
  TempFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
  }
  ~TempFolder() {
    std::error_code ec;
    // A test may have taken write permission from the folder, and without it the contents could
    // not be removed.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A failed ASSERT returns from this function only; the calling test goes on.
inline void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << file;
}

inline std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "/<index>_<what with every other character as '_'>" for cases that carry a `what` text.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // The index keeps names unique when two texts differ only in punctuation: "empty value" at index
  // 3 gives "3_empty_value".
  std::string name = std::to_string(info.index) + "_";
  for (const char c : std::string(info.param.what)) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

}  // namespace razori::testing
