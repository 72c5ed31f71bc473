/*
 * Calls ReplaceFile on real paths in a temporary folder and judges it by what the file system
 * shows afterwards: contents, permission bits and the number of entries. The steps within a test
 * share one folder and build on one another, so an entry count holds only for what was made up to
 * that line.
 */
#include "common/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace razori {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts one level only, and a link as one entry wherever it points, so a leftover temporary file
// shows as one too many.
size_t Entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNothingBehind) {
  const quorvalin::test::TempDir temp("replace-file");
  const fs::path& dir = temp.path();
  const fs::path file = dir / "data.bin";
  ASSERT_TRUE(ReplaceFile(file.string(), "first contents", 14));
  EXPECT_EQ(Read(file), "first contents");
  ASSERT_TRUE(ReplaceFile(file.string(), "2nd", 3));
  EXPECT_EQ(Read(file), "2nd");
  // Zero length is a valid replacement: the file stays, with size 0.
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
}

// Follows links. 0 can stand for failure because an existing file has its type bits set in
// st_mode.
mode_t Mode(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(ReplaceFile, WritesThroughLinksAndKeepsPermissions) {
  const quorvalin::test::TempDir temp("replace-file");
  fs::create_directories(temp / "real");
  const fs::path target = temp / "real" / "saves.bin";
  std::ofstream(target) << "old";
  // Without this the umask would decide the mode; 0640 is what has to survive the replacement.
  chmod(target.c_str(), 0640);
  // A relative link, and a link to that link: both reach the same file, both stay links.
  fs::create_symlink("real/saves.bin", temp / "link");
  fs::create_symlink(temp / "link", temp / "link2");
  ASSERT_TRUE(ReplaceFile((temp / "link2").string(), "new", 3));
  EXPECT_TRUE(fs::is_symlink(temp / "link"));
  EXPECT_TRUE(fs::is_symlink(temp / "link2"));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Mode(target) & 0777, 0640u);
  // A temporary file left beside the target, rather than beside the links, would make this 2.
  EXPECT_EQ(Entries(temp / "real"), 1u);
  // A dangling link makes the file it names.
  fs::create_symlink("real/fresh.bin", temp / "dangling");
  ASSERT_TRUE(ReplaceFile((temp / "dangling").string(), "x", 1));
  EXPECT_EQ(Read(temp / "real" / "fresh.bin"), "x");
}

TEST(ReplaceFile, LeavesWhatIsNotARegularFile) {
  const quorvalin::test::TempDir temp("replace-file");
  const fs::path fifo = temp / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("fifo", temp / "to-fifo");
  fs::create_directories(temp / "folder");
  // A link may be made before its target exists, so the loop can be closed one link at a time.
  fs::create_symlink("loop-b", temp / "loop-a");
  fs::create_symlink("loop-a", temp / "loop-b");
  for (const fs::path& p : {fifo, temp / "to-fifo", temp / "folder", temp / "loop-a"}) {
    EXPECT_FALSE(ReplaceFile(p.string(), "x", 1)) << p;
  }
  // A regular file renamed over the pipe would fail here.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(temp / "folder"));
  EXPECT_TRUE(fs::is_symlink(temp / "loop-a"));
  // The five are fifo, to-fifo, folder, loop-a and loop-b.
  EXPECT_EQ(Entries(temp.path()), 5u) << "no temporary file left";
}

}  // namespace
}  // namespace razori
