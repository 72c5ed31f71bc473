// Saving the settings file: the player's old file is replaced whole or not at all.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "tests/common/test_support.h"

namespace razori {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// 35 bytes with a comment line, so tests can tell an untouched file from one rewritten from its
// keys.
const std::string kOld = "; the player's file\n[video]\nwide=1\n";

// Root passes every permission check, so as root `body` runs in a child process as an ordinary
// user (nobody), owning `dir` and what is in it; its failures fail the test.
void AsOrdinaryUser(const fs::path& dir, const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  constexpr uid_t kNobody = 65534;
  // lchown changes a link itself and not the file it points to, so nothing outside the folder
  // changes owner.
  ASSERT_EQ(::lchown(dir.c_str(), kNobody, kNobody), 0);
  for (const auto& e : fs::recursive_directory_iterator(dir))
    ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child works on a copy of the memory: what `body` changes in variables is lost, and only
  // files and the exit status reach the parent. It leaves by _exit, which runs no destructors, so
  // the caller's TempFolder is removed once, by the parent.
  if (pid == 0) {
    // The group goes first, because after setuid the process may no longer change it. If either
    // call fails the child stops with 3, as running `body` as root would prove nothing.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the checks made as an ordinary user failed (see above), status " << status;
}

TEST(IniSave, CreatesMissingFoldersAndLeavesOnlyTheFile) {
  TempFolder t;
  const auto file = t.dir / "a" / "b" / "settings.ini";
  Ini ini(file);
  ini.load();
  ini.set("video", "wide", "0");
  ASSERT_TRUE(ini.save());
  EXPECT_EQ(ReadBytes(file), "[video]\nwide=0\n");
  // Names lists the top folder only; the loop below looks in the innermost one, where a temporary
  // file would be left.
  EXPECT_EQ(t.Names(), std::vector<std::string>{"a"});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(t.dir / "a" / "b"))
    names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
}

TEST(IniSave, EmptyLinesWriteAnEmptyFile) {
  TempFolder t;
  WriteBytes(t.dir / "settings.ini", kOld);
  // load is left out on purpose: save writes the lines the object holds, here none, and does not
  // merge them with the file.
  Ini ini(t.dir / "settings.ini");
  ASSERT_TRUE(ini.save());  // never loaded: no lines
  EXPECT_EQ(ReadBytes(t.dir / "settings.ini"), "");
}

TEST(IniSave, ReplacingKeepsThePermissionsAndLeavesNoTemporaryFile) {
  TempFolder t;
  const auto file = t.dir / "settings.ini";
  WriteBytes(file, kOld);
  // Tighter than a new file usually gets, so a replacement with default permissions would show.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  Ini ini(file);
  ini.load();
  ini.set("video", "wide", "0");
  ASSERT_TRUE(ini.save());
  EXPECT_EQ(ReadBytes(file), "; the player's file\n[video]\nwide=0\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(t.Names(), std::vector<std::string>{"settings.ini"});
}

TEST(IniSave, WritesThroughASymbolicLink) {
  TempFolder t;
  fs::create_directories(t.dir / "real");
  fs::create_directories(t.dir / "links");
  WriteBytes(t.dir / "real" / "settings.ini", kOld);
  // The relative target counts from the folder of the link, not from the working directory.
  fs::create_symlink("../real/settings.ini", t.dir / "links" / "settings.ini");
  Ini ini(t.dir / "links" / "settings.ini");
  ini.load();
  // Shows that load followed the link; otherwise the save below would start from no lines.
  ASSERT_EQ(ini.get("video", "wide"), "1");
  ini.set("video", "wide", "0");
  ASSERT_TRUE(ini.save());
  // symlink_status looks at the link itself, where status would report the file behind it.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(t.dir / "links" / "settings.ini")));
  EXPECT_EQ(ReadBytes(t.dir / "real" / "settings.ini"), "; the player's file\n[video]\nwide=0\n");
}

// Puts `what` at `file`: "folder", "pipe", "too large" or "blocked parent" (a plain file where
// the folder should be). Returns the path to save to.
fs::path Obstacle(const TempFolder& t, const std::string& what) {
  // Each obstacle leaves exactly one name in the folder, which the test below relies on when it
  // takes the first of Names.
  if (what == "folder") {
    fs::create_directory(t.dir / "settings.ini");
    return t.dir / "settings.ini";
  }
  if (what == "pipe") {
    ::mkfifo((t.dir / "settings.ini").c_str(), 0644);
    return t.dir / "settings.ini";
  }
  if (what == "too large") {  // sparse: far more than a settings file holds
    WriteBytes(t.dir / "settings.ini", "");
    // Growing the file leaves a hole that reads as zeros, so 1 GiB takes hardly any disk space.
    fs::resize_file(t.dir / "settings.ini", uintmax_t{1} << 30);
    return t.dir / "settings.ini";
  }
  // The contents let the test see that the plain file in the folder's place was not overwritten.
  WriteBytes(t.dir / "sub", kOld);
  return t.dir / "sub" / "settings.ini";
}

TEST(IniSave, FailsWithoutTouchingWhatIsInTheWay) {
  for (const std::string what : {"folder", "pipe", "too large", "blocked parent"}) {
    // Made anew in each round: the folder's name is the same for the whole test, so one obstacle
    // must be removed before the next is placed.
    TempFolder t;
    const fs::path file = Obstacle(t, what);
    const std::vector<std::string> before = t.Names();
    // The type is compared as well as the name, since a regular file put in place of the pipe
    // would keep the name.
    const auto type = fs::symlink_status(t.dir / before[0]).type();
    Ini ini(file);
    ini.load();
    ini.set("video", "wide", "0");
    EXPECT_FALSE(ini.save()) << what;
    // load found nothing to read, so only the set shows. The failed save keeps these lines in
    // memory, which lets the caller try again.
    EXPECT_EQ(ini.lines, (std::vector<std::string>{"[video]", "wide=0"})) << what;
    EXPECT_EQ(t.Names(), before) << what;
    EXPECT_EQ(fs::symlink_status(t.dir / before[0]).type(), type) << what;
    if (what == "blocked parent") {
      EXPECT_EQ(ReadBytes(t.dir / "sub"), kOld);
    }
    if (what == "too large") {
      EXPECT_EQ(fs::file_size(file), uintmax_t{1} << 30);
    }
  }
}

TEST(IniSave, AFailedSaveCanBeTriedAgain) {
  TempFolder t;
  const fs::path file = Obstacle(t, "blocked parent");
  Ini ini(file);
  ini.set("s", "k", "1");
  ASSERT_FALSE(ini.save());
  // With the plain file gone, save can create the folder "sub" itself.
  fs::remove(t.dir / "sub");
  ASSERT_TRUE(ini.save());
  EXPECT_EQ(ReadBytes(file), "[s]\nk=1\n");
}

// Writing stops short as on a full disk: the file-size limit makes write() fail with EFBIG.
TEST(IniSave, AWriteThatFailsLeavesTheOldFileAndNoTemporary) {
  TempFolder t;
  const auto file = t.dir / "settings.ini";
  WriteBytes(file, kOld);
  Ini ini(file);
  ini.load();
  // Makes the new contents far longer than the 64 bytes allowed below, so the write is bound to be
  // cut short.
  ini.set("video", "scale", std::string(4096, '7'));

  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets write() return the error to save.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard one stays, so the old value can be set again without
  // privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is lifted: a failing check here would return
  // with the limit still on, or write its own message under it.
  const bool saved1 = ini.save();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved1);
  EXPECT_EQ(ReadBytes(file), kOld);
  EXPECT_EQ(t.Names(), std::vector<std::string>{"settings.ini"});
  ASSERT_TRUE(ini.save());
  // The added line is "scale=" (6), the value (4096) and a line feed (1): 35 + 4103 = 4138 bytes.
  EXPECT_EQ(ReadBytes(file).size(), kOld.size() + 6 + 4096 + 1);
}

TEST(IniSave, FilesAndFoldersThePlayerMadeReadOnlyStayAsTheyAre) {
  {
    TempFolder t;
    WriteBytes(t.dir / "settings.ini", kOld);
    // The folder stays writable, so a rename over the file would succeed; it is up to save to
    // respect the file's own permission.
    fs::permissions(t.dir / "settings.ini", fs::perms::owner_read);
    AsOrdinaryUser(t.dir, [&] {
      Ini ini(t.dir / "settings.ini");
      ini.load();
      ini.set("video", "wide", "0");
      EXPECT_FALSE(ini.save());
      EXPECT_EQ(ReadBytes(t.dir / "settings.ini"), kOld);
      EXPECT_EQ(t.Names(), std::vector<std::string>{"settings.ini"});
    });
  }
  {
    TempFolder t;
    WriteBytes(t.dir / "settings.ini", kOld);
    // Now the file is writable but no new file can be made beside it. The save must fail rather
    // than write into the old file in place.
    fs::permissions(t.dir, fs::perms::owner_read | fs::perms::owner_exec);
    AsOrdinaryUser(t.dir, [&] {
      Ini ini(t.dir / "settings.ini");
      ini.load();
      ini.set("video", "wide", "0");
      EXPECT_FALSE(ini.save());
      EXPECT_EQ(ReadBytes(t.dir / "settings.ini"), kOld);
      EXPECT_EQ(t.Names(), std::vector<std::string>{"settings.ini"});
    });
    fs::permissions(t.dir, fs::perms::owner_all);
  }
}

// A file that exists but could not be read is not replaced by what little was loaded.
TEST(IniSave, AFileThatCouldNotBeReadIsNotReplaced) {
  TempFolder t;
  WriteBytes(t.dir / "settings.ini", kOld);
  // Writable but not readable: load comes back empty although there is text that a save would
  // destroy.
  fs::permissions(t.dir / "settings.ini", fs::perms::owner_write);
  AsOrdinaryUser(t.dir, [&] {
    Ini ini(t.dir / "settings.ini");
    ini.load();
    EXPECT_TRUE(ini.lines.empty());
    ini.set("video", "wide", "0");
    EXPECT_FALSE(ini.save());
  });
  // Readable again, so that the check below can see the contents when the test does not run as
  // root.
  fs::permissions(t.dir / "settings.ini", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadBytes(t.dir / "settings.ini"), kOld);
}

}  // namespace
}  // namespace razori
