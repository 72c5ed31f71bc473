#include "common/replace_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace razori {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNothingBehind) {
  const fs::path dir = fs::temp_directory_path() / ("replace-file-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "data.bin";
  ASSERT_TRUE(ReplaceFile(file.string(), "first contents", 14));
  EXPECT_EQ(Read(file), "first contents");
  ASSERT_TRUE(ReplaceFile(file.string(), "2nd", 3));
  EXPECT_EQ(Read(file), "2nd");
  ASSERT_TRUE(ReplaceFile(file.string(), "", 0));
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(Entries(dir), 1u);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0044, 0u) << "not left private like a temporary file";

  // A planted link at the old fixed temporary name is not followed.
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, dir / "data.bin.tmp");
  ASSERT_TRUE(ReplaceFile(file.string(), "new", 3));
  EXPECT_EQ(Read(victim), "keep");

  // Failures: no folder, a folder in the way.
  EXPECT_FALSE(ReplaceFile((dir / "missing" / "x.bin").string(), "x", 1));
  fs::create_directories(dir / "inner" / "sub");
  EXPECT_FALSE(ReplaceFile((dir / "inner").string(), "x", 1));
  EXPECT_EQ(Entries(dir), 4u) << "data.bin, victim, the link and inner only";
  EXPECT_FALSE(ReplaceFile("", "x", 1));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace razori
