/*
 * Publishes made-up releases through RAZORI_UPDATE_RELEASES and lets the updater install them over
 * a small install folder. Either the new files are in place and can be started, or the folder is
 * the same as before and the message says why. The fixture's update() runs the steps in the order
 * they need: publish, check, install, wait until idle, read the status. Failed installs are judged
 * by comparing snapshots of the folder from before and after.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "launcher/updater.h"
#include "updater_test_util.h"

namespace {

using namespace updater_test;
using launcher_test::ScopedEnv;

// When it runs, this program writes its arguments to a file called "started" in its own folder,
// which shows that relaunch started the new version and what it passed on.
const char* kStarter = "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started\"\n";

// The second value of an entry marks the file as executable. The two old- files are absent from
// v2, so an update has to decide whether to delete them.
Files v1() {
  return {{kProgram, {"#!/bin/sh\necho one\n", true}},
          {"README.txt", {"version one\n"}},
          {"old-unedited.txt", {"dropped\n"}},
          {"old-edited.txt", {"dropped too\n"}}};
}

Files v2() {
  // Changes the program, adds a file in a folder that doesn't exist yet, and adds a second
  // executable.
  return {{kProgram, {kStarter, true}},
          {"README.txt", {"version two\n", true}},  // only its mode changes
          {"data/levels.bin", {std::string(5000, '\x07')}},
          {"korvane_drifthawk", {"game two\n", true}}};
}

int mode_of(const fs::path& p) {
  struct stat st {};
  // If stat fails, the test is marked as failed but goes on, with a mode of 0 from the zeroed
  // struct.
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Keeps the permission bits and drops the file type, so the result can be compared with 0755.
  return st.st_mode & 07777;
}

class UpdaterInstall : public ::testing::Test {
 protected:
  UpdaterInstall() : install_("updater-install") {
    // The folder starts out the same as the published v0.1.0, so a file that a test edits is known
    // to differ from its release.
    lay_out(install_.path(), v1());
    releases_.add({.tag = "v0.1.0", .files = v1()});
  }

  // Checks (expecting a new version) and installs; returns the install's last status.
  Updater::Status update(Release newer) {
    releases_.add(std::move(newer));
    // The old updater goes before the variable changes under it.
    updater_.reset();
    env_.reset();  // before the next one, which would otherwise be undone by this one
    env_ = std::make_unique<ScopedEnv>("RAZORI_UPDATE_RELEASES", releases_.publish().c_str());
    updater_ = std::make_unique<Updater>(install_.path(), kProgram, "0.1.0", "o/r", nullptr);
    // An install needs a finished check that found a new version; without one there is nothing to
    // install.
    const Updater::Status checked = check(*updater_);
    EXPECT_EQ(checked.state, Updater::available) << checked.message;
    updater_->install();
    // The install goes on after install() returns, so its status is final only once the updater is
    // idle.
    wait_idle(*updater_);
    return updater_->status();
  }

  // Members are destroyed from the last to the first: the updater goes before the environment, the
  // install folder and the releases that it works with.
  Releases releases_;
  quorvalin::test::TempDir install_;
  std::unique_ptr<ScopedEnv> env_;
  std::unique_ptr<Updater> updater_;
};

TEST_F(UpdaterInstall, PutsTheReleaseInPlaceAndStartsIt) {
  // A file that the new release drops is deleted if it is unchanged, but kept if the player edited
  // it. A file that no release lists is left alone.
  write_file(install_ / "old-edited.txt", "the player's own notes\n");
  write_file(install_ / "unlisted.txt", "not the release's\n");
  const Updater::Status s = update({.tag = "v0.2.0", .files = v2()});
  ASSERT_EQ(s.state, Updater::restarting) << s.message;
  EXPECT_EQ(s.message, "Starting the new version…");
  EXPECT_EQ(s.progress, 1.0);
  for (const auto& [name, file] : v2()) {
    EXPECT_EQ(read_file(install_ / name), file.bytes) << name;
    EXPECT_EQ(mode_of(install_ / name), file.executable ? 0755 : 0644) << name;
  }
  EXPECT_FALSE(fs::exists(install_ / "old-unedited.txt"));
  EXPECT_EQ(read_file(install_ / "old-edited.txt"), "the player's own notes\n");
  EXPECT_EQ(read_file(install_ / "unlisted.txt"), "not the release's\n");
  // The updater's work folder must be gone after a successful install.
  EXPECT_FALSE(fs::exists(install_ / ".update"));

  ASSERT_TRUE(updater_->relaunch({"--from-update", "two words"}));
  // The shell creates the file before echo writes to it, so an empty file means that the program
  // isn't done yet.
  while (!fs::exists(install_ / "started") || read_file(install_ / "started").empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(read_file(install_ / "started"), "--from-update two words\n");
  // With the program gone there is nothing to start, and relaunch has to report that.
  fs::remove(install_ / kProgram);
  EXPECT_FALSE(updater_->relaunch({}));
}

TEST_F(UpdaterInstall, NothingChangedStillVerifiesAndDropsFiles) {
  Files same = v1();
  // Every file left in this release equals the installed one. The update still has to run to its
  // end and delete the dropped file.
  same.erase("old-unedited.txt");
  const Updater::Status s = update({.tag = "v0.2.0", .files = same});
  ASSERT_EQ(s.state, Updater::restarting) << s.message;
  EXPECT_FALSE(fs::exists(install_ / "old-unedited.txt"));
  EXPECT_EQ(read_file(install_ / "README.txt"), "version one\n");
}

// Each broken release is refused with its sentence, and the install folder stays exactly as
// it was, byte for byte and mode for mode.
TEST_F(UpdaterInstall, BrokenReleasesChangeNothing) {
  const auto drop = [](const char* name) {
    return [name](const fs::path& top) { fs::remove(top / name); };
  };
  struct Case {
    const char* name;
    Release release;
    // The middle part of the message; the loop adds the same beginning and end to each.
    std::string reason;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"one byte short", {.size_offset = 1}, "the download was not what the release says it is."});
  cases.push_back(
      {"one byte long", {.size_offset = -1}, "the download was not what the release says it is."});
  cases.push_back({"digest differs",
                   {.corrupt_archive = true},
                   "the download was not what the release says it is."});
  cases.push_back({"missing file",
                   {.tamper = drop("data/levels.bin")},
                   "data/levels.bin was not what the release says it is."});
  cases.push_back({"missing unchanged file",
                   {.tamper = drop("README.txt")},
                   "README.txt was not what the release says it is."});
  // A file that the archive contains but the release doesn't list is refused too, not skipped.
  cases.push_back(
      {"extra file",
       {.tamper = [](const fs::path& top) { write_file(top / "extra.sh", "rm -rf ~"); }},
       "release/extra.sh was not what the release says it is."});
  // The name is one that the release lists, but a symbolic link takes the place of the regular
  // file.
  cases.push_back({"file is a link",
                   {.tamper =
                        [](const fs::path& top) {
                          fs::remove(top / "korvane_drifthawk");
                          fs::create_symlink("/etc/passwd", top / "korvane_drifthawk");
                        }},
                   "release/korvane_drifthawk was not what the release says it is."});
  // The transform renames a member while the archive is packed, and -P stops tar from stripping
  // the "../" again. The same goes for the leading slash in the next case.
  cases.push_back({"member with ..",
                   {.tar_extra = {"-P", "--transform", "s,^release/README.txt,../README.txt,"}},
                   "the download could not be unpacked (2)."});
  cases.push_back({"absolute member",
                   {.tar_extra = {"-P", "--transform", "s,^release/README.txt,/tmp/README.txt,"}},
                   "the download could not be unpacked (2)."});
  cases.push_back({"address with a space",
                   {.archive_name = "release two.tar.gz"},
                   "the file was not found on the server."});
  cases.push_back({"file in the work folder",
                   {.manifest_extra = "file " + digest("") + " 0 - .update/x\n"},
                   ".update/x was not what the release says it is."});
  // Taken once for all cases, so a change left behind by one case also fails the ones after it.
  const auto before = snapshot(install_.path());
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the broken release of the previous case, which has the same tag, along with v0.1.0,
    // which is therefore added again.
    releases_.clear();
    releases_.add({.tag = "v0.1.0", .files = v1()});
    // The tag and files are the same in every case and are filled in here, so a row states just
    // what is broken.
    c.release.tag = "v0.2.0";
    c.release.files = v2();
    const Updater::Status s = update(c.release);
    EXPECT_EQ(s.state, Updater::failed);
    EXPECT_EQ(s.message, "Couldn't update: " + c.reason + " Nothing was changed.");
    EXPECT_EQ(snapshot(install_.path()), before);
    // A failed install needs a new check first.
    updater_->install();
    // Nothing may start here: after a failure the earlier check no longer counts.
    EXPECT_FALSE(updater_->busy());
  }
}

TEST_F(UpdaterInstall, FailureWhilePlacingRollsBack) {
  // The third changed file cannot be placed: its folder is a file.
  write_file(install_ / "blocker", "a file where the release wants a folder");
  Files files = v2();
  files["blocker/c.txt"] = {"c"};
  // This file didn't exist before, so undoing the update means deleting it, while replaced files
  // have to get their old content back.
  files["a-new.txt"] = {"no predecessor"};
  // Taken after the blocker is written, which must itself survive the failed update.
  const auto before = snapshot(install_.path());
  const Updater::Status s = update({.tag = "v0.2.0", .files = files});
  EXPECT_EQ(s.state, Updater::failed);
  EXPECT_EQ(s.message,
            "Couldn't update: blocker/c.txt couldn't be put in place. Nothing was changed.");
  EXPECT_EQ(snapshot(install_.path()), before);
}

TEST_F(UpdaterInstall, NoFileIsWrittenThroughALink) {
  quorvalin::test::TempDir outside("updater-outside");
  write_file(outside / "levels.bin", "outside the install");
  // The release's data/levels.bin would land in the outside folder if the link were followed, and
  // replace the file there.
  fs::create_symlink(outside.path(), install_ / "data");
  const auto before = snapshot(install_.path());
  const Updater::Status s = update({.tag = "v0.2.0", .files = v2()});
  EXPECT_EQ(s.state, Updater::failed);
  EXPECT_EQ(s.message,
            "Couldn't update: data/levels.bin is reached through a symbolic link. Nothing was "
            "changed.");
  EXPECT_EQ(snapshot(install_.path()), before);
  // Checked on its own, because this file lies outside the folder of which the snapshot is taken.
  EXPECT_EQ(read_file(outside / "levels.bin"), "outside the install");
}

}  // namespace

namespace {

// A folder nobody can write to, even root: the process's own /proc folder.
TEST(UpdaterInstallFolder, UnwritableFolderIsNamed) {
  Releases releases;
  releases.add({.tag = "v0.2.0", .files = {{kProgram, {"#!/bin/sh\n", true}}}});
  ScopedEnv env("RAZORI_UPDATE_RELEASES", releases.publish().c_str());
  // Doesn't use the fixture, which would first have to write the old version into the install
  // folder.
  Updater updater("/proc/self", kProgram, "0.1.0", "o/r", nullptr);
  // The check succeeds even though the folder can't be written to; the problem is reported by the
  // install.
  ASSERT_EQ(check(updater).state, Updater::available);
  updater.install();
  wait_idle(updater);
  EXPECT_EQ(updater.status().state, Updater::failed);
  EXPECT_EQ(updater.status().message,
            "Couldn't update: the launcher can't write to its folder (/proc/self). Move it to a "
            "folder of your own, or download the new version from the releases page.");
}

}  // namespace
