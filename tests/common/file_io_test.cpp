/*
 * Checks the two gates a path passes before its file is used: ReadInputFile for files to be read
 * and CheckOwnOutput for files about to be overwritten. Both tests fill a temporary folder with
 * ordinary files, a FIFO, folders and symbolic links, then run a table of paths through the
 * function. Each refusal must give a message that quotes the path and states the reason. The two
 * treat a path that runs through an ordinary file differently: for reading it counts as missing,
 * for writing it is an error.
 */
#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace razori {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is closed and complete when the statement ends.
void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(ReadInputFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  const quorvalin::test::TempDir temp("file-io");
  Write(temp / "small", "abcd");
  Write(temp / "large", std::string(100, 'x'));
  ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);  // nobody writes: a blocking open hangs
  fs::create_directories(temp / "folder");
  // A relative target is resolved from the link's own folder, so this reaches the FIFO beside it.
  fs::create_symlink("fifo", temp / "to-fifo");
  struct Case {
    std::string path;
    ReadResult result;
    // A fragment to be found in the error text, not the whole message.
    std::string message;
  } const cases[] = {
      {(temp / "small").string(), ReadResult::kOk, ""},
      {(temp / "large").string(), ReadResult::kTooLarge, "is too large: 100 bytes, at most 10"},
      {(temp / "missing").string(), ReadResult::kMissing, "cannot be opened: No such file"},
      {(temp / "small" / "x").string(), ReadResult::kMissing, "Not a directory"},
      {(temp / "fifo").string(), ReadResult::kNotRegular, "is a FIFO, not a regular file"},
      {(temp / "to-fifo").string(), ReadResult::kNotRegular, "is a FIFO"},
      {(temp / "folder").string(), ReadResult::kNotRegular, "is a folder"},
      {"/dev/zero", ReadResult::kNotRegular, "is a character device"},
      {"", ReadResult::kMissing, "empty path"},
  };
  for (const Case& c : cases) {
    // Starts with old contents to show that a refused read empties the buffer.
    std::vector<uint8_t> out{1, 2, 3};
    std::string error;
    EXPECT_EQ(ReadInputFile(c.path, 10, out, error), c.result) << c.path;
    if (c.result == ReadResult::kOk) {
      EXPECT_EQ(std::string(out.begin(), out.end()), "abcd");
    } else {
      EXPECT_TRUE(out.empty()) << c.path;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
      // An empty path leaves nothing to quote.
      if (!c.path.empty()) {
        EXPECT_NE(error.find("'" + c.path + "'"), std::string::npos) << error;
      }
    }
  }
  // Exactly at the bound is fine.
  std::string text;
  std::string error;
  EXPECT_EQ(ReadInputFile((temp / "small").string(), 4, text, error), ReadResult::kOk);
  EXPECT_EQ(text, "abcd");
}

TEST(CheckOwnOutput, AcceptsOnlyMissingEmptyOrRecognisedFiles) {
  const quorvalin::test::TempDir temp("file-io");
  Write(temp / "empty", "");
  Write(temp / "ours", "MAGIC rest");
  Write(temp / "theirs", "notes of somebody");
  // 105 bytes against a limit of 20: the right beginning does not excuse the size.
  Write(temp / "big", "MAGIC" + std::string(100, 'x'));
  Write(temp / "readonly", "MAGIC");
  chmod((temp / "readonly").c_str(), 0444);
  ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);
  fs::create_directories(temp / "real");
  Write(temp / "real" / "ours", "MAGIC");
  fs::create_symlink("real/ours", temp / "link");
  // Decides from the contents whether a file belongs to the program. The empty file is accepted
  // although it would fail this check.
  const Recognise magic = [](const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end()).starts_with("MAGIC");
  };
  struct Case {
    std::string name;
    bool ok;
    std::string message;
  } const cases[] = {
      {"missing", true, ""},
      {"empty", true, ""},
      {"ours", true, ""},
      {"link", true, ""},
      {"theirs", false, "is not a file of this program (its contents are not recognised)"},
      {"big", false, "more than it writes"},
      {"fifo", false, "is a FIFO, not a regular file"},
      {"real", false, "is a folder"},
      {"missing-folder/x", true, ""},
      {"ours/x", false, "cannot be examined: Not a directory"},
  };
  for (const Case& c : cases) {
    std::string target;
    std::string error;
    std::vector<uint8_t> contents;
    const std::string path = (temp / c.name).string();
    // The last argument is optional and is left out in the calls further down.
    EXPECT_EQ(CheckOwnOutput(path, 20, magic, target, error, &contents), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
  }
  std::string target;
  std::string error;
  ASSERT_TRUE(CheckOwnOutput((temp / "link").string(), 20, magic, target, error));
  // The target is the file behind the link, so writing to it leaves the link in place.
  EXPECT_EQ(fs::path(target), temp / "real" / "ours");
  // Root may write anything; everyone else is told the file is read-only.
  if (geteuid() != 0) {
    // The contents would be recognised, so the missing write permission is the only ground for
    // refusal.
    EXPECT_FALSE(CheckOwnOutput((temp / "readonly").string(), 20, magic, target, error));
    EXPECT_NE(error.find("is not writable"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace razori
