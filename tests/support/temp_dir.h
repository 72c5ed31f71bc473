#pragma once
// A private folder for one test: made with mkdtemp under the temporary folder, removed with
// everything in it when the object goes.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvalin::test {

class TempDir {
 public:
  // tag becomes part of the folder's name ("<tag>-XXXXXX"); the test fails when it cannot be made.
  explicit TempDir(std::string_view tag = "quorvalin-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvalin::test
