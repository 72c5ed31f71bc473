/*
 * Checks the updater's version order, digests and texts, then the updater itself, without a
 * network: Releases writes lists, manifests and archives to a temporary folder and the updater
 * reads them through file: addresses. A check runs in the background, so the helpers wait until
 * the updater is idle before they read its status. UpdaterCheck points the environment at a
 * published list and builds a new updater for each run_check(). install() is called here only in
 * states that refuse it; the constructor's undo of an interrupted install is tested with a journal
 * written by hand.
 */
#include "launcher/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "updater_test_util.h"

namespace {

using namespace updater_test;
using launcher::update_detail::curl_problem;
using launcher::update_detail::size_text;
using launcher_test::ScopedEnv;

TEST(UpdaterVersions, Order) {
  const struct {
    const char *a, *b;
    int order;
  } cases[] = {
      {"1.10", "1.9", 1},
      {"v1.2", "1.2", 0},
      {"1.2", "1.2.0", 0},
      {"V1.2.0", "v1.2", 0},
      {"1.2", "1.2a", -1},
      {"1.0-rc.1", "1.0", -1},
      {"1.0-alpha", "1.0-alpha.1", -1},
      {"1.0-alpha.1", "1.0-alpha.beta", -1},
      {"1.0-2", "1.0-10", -1},
      {"0.2.0-beta", "0.2.0-beta.1", -1},
      {"007", "7", 0},
      {"1.", "1", 0},
      {"", "0", 0},
      {"1..2", "1.0.2", 1},
      {"99999999999999999999", "1", 1},
      {"1.0-a-b", "1.0-a-c", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Updater::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Updater::compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

// Each text is hashed from memory and from a file, and both must agree. The 56-byte text is one
// whose padding spills over: 56 bytes, the end mark and the 8-byte length make 65, one more than a
// 64-byte block. The million bytes fill exactly 15625 blocks, so the padding gets a block of its
// own.
TEST(UpdaterSha256, KnownDigests) {
  const struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  quorvalin::test::TempDir dir("updater-sha");
  for (const auto& c : cases) {
    EXPECT_EQ(digest(c.text), c.hex);
    write_file(dir / "f", c.text);
    EXPECT_EQ(Updater::sha256_of_file(dir / "f"), c.hex);
  }
  // An unreadable file gives an empty string, which can't be confused with the digest of an empty
  // file in the first row.
  EXPECT_EQ(Updater::sha256_of_file(dir / "missing"), "");
}

// Sizes use decimal units. Below 1000000 bytes they round up to whole KB, so 1 byte shows as 1 KB
// and 1001 bytes as 2 KB; from there on they are MB with one decimal. Curl codes 6 and 7 share a
// text, -1 stands for a curl that never ran, and a code without a text of its own, such as 18, is
// shown as a number.
TEST(UpdaterTexts, SizesAndCurlCodes) {
  EXPECT_EQ(size_text(0), "0 KB");
  EXPECT_EQ(size_text(1), "1 KB");
  EXPECT_EQ(size_text(1000), "1 KB");
  EXPECT_EQ(size_text(1001), "2 KB");
  EXPECT_EQ(size_text(999999), "1000 KB");
  EXPECT_EQ(size_text(1000000), "1.0 MB");
  EXPECT_EQ(size_text(12345678), "12.3 MB");
  EXPECT_EQ(curl_problem(22), "the file was not found on the server");
  EXPECT_EQ(curl_problem(28), "the connection timed out");
  EXPECT_EQ(curl_problem(-1), "curl, which downloads the update, could not be started");
  EXPECT_EQ(curl_problem(6), "no connection to the internet (or to GitHub)");
  EXPECT_EQ(curl_problem(7), "no connection to the internet (or to GitHub)");
  EXPECT_EQ(curl_problem(18), "the download failed (curl 18)");
}

TEST(UpdaterTexts, AddressRuleAndCurlOptions) {
  {
    ScopedEnv env("RAZORI_UPDATE_RELEASES", nullptr);
    EXPECT_TRUE(launcher::update_detail::address_allowed("https://example.org/a"));
    EXPECT_FALSE(launcher::update_detail::address_allowed("http://example.org/a"));
    EXPECT_FALSE(launcher::update_detail::address_allowed("file:///etc/passwd"));
    // Blanks, quotes and line breaks are refused even in an https address.
    for (const char* bad : {"https://a b", "https://a\"b", "https://a'b", "https://a\tb",
                            "https://a\nb", "https://a\rb"}) {
      EXPECT_FALSE(launcher::update_detail::address_allowed(bad)) << bad;
    }
    const auto args = launcher::update_detail::curl_base_arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], "-q");  // before anything else, or ~/.curlrc is read
    // In curl's syntax the = means these protocols and no others. Redirects have an option of
    // their own, so both are needed to keep a redirect from leaving https.
    EXPECT_EQ(args, (std::vector<std::string>{"-q", "-fsSL", "--proto", "=https", "--proto-redir",
                                              "=https"}));
  }
  // With the variable set, file: is allowed beside https, both in the address rule and in curl's
  // own list. UpdaterCheck depends on this to read its releases from a folder. Index 3 is the
  // value of --proto.
  ScopedEnv env("RAZORI_UPDATE_RELEASES", "");
  EXPECT_TRUE(launcher::update_detail::address_allowed("file:///tmp/a"));
  EXPECT_EQ(launcher::update_detail::curl_base_arguments()[3], "=https,file");
}

TEST(UpdaterObject, InstallFolderAndLeftOverWork) {
  quorvalin::test::TempDir dir("updater-folders");
  {
    // The trailing slash must be gone from folder(), as the comparison with the plain path shows.
    Updater u(dir.path().string() + "/", kProgram, "0.1.0", "o/r", nullptr);
    EXPECT_EQ(u.folder(), dir.path());
    const Updater::Status s = u.status();
    EXPECT_EQ(s.state, Updater::idle);
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(s.download_page, "");
  }
  // A program inside App.app/Contents/MacOS belongs to a bundle, and the whole bundle is the
  // install folder, two levels up. A folder merely called MacOS is taken as it is.
  fs::create_directories(dir / "App.app/Contents/MacOS");
  EXPECT_EQ(Updater(dir / "App.app/Contents/MacOS", kProgram, "0.1.0", "o/r", nullptr).folder(),
            dir / "App.app");
  fs::create_directories(dir / "Other/MacOS");
  EXPECT_EQ(Updater(dir / "Other/MacOS", kProgram, "0.1.0", "o/r", nullptr).folder(),
            dir / "Other/MacOS");

  // Left-over work without a journal has nothing to undo and is deleted by the constructor. In b
  // the same name belongs to an ordinary file, which must be left alone.
  write_file(dir / "a/.update/old/0", "x");
  write_file(dir / "b/.update", "a file of the user's");
  Updater(dir / "a", kProgram, "0.1.0", "o/r", nullptr);
  Updater(dir / "b", kProgram, "0.1.0", "o/r", nullptr);
  EXPECT_FALSE(fs::exists(dir / "a/.update"));
  EXPECT_EQ(read_file(dir / "b/.update"), "a file of the user's");
}

TEST(UpdaterObject, CrashedInstallIsUndoneAtTheNextStart) {
  quorvalin::test::TempDir dir("updater-crash");
  // Two files replaced (the second only moved aside) and one new file placed, then a crash.
  write_file(dir / "a.txt", "new a");
  write_file(dir / ".update/old/0", "old a");
  write_file(dir / ".update/old/1", "old b");
  write_file(dir / "sub/new.txt", "brand new");
  // "aside N path" says the old file was moved to .update/old/N, and "placed path" that a new file
  // was put there. So a.txt and b.txt get their backups back, and sub/new.txt, which has no
  // backup, is deleted. Entries 2 and 3 have no backup in old, and the last line names a path
  // outside the folder; none of them may keep the undo from finishing.
  write_file(dir / ".update/journal",
             "aside 0 a.txt\nplaced a.txt\naside 1 b.txt\nplaced sub/new.txt\naside 2 gone\n"
             "aside 3 ../escape\nplaced /etc/x\n");
  write_file(dir / "kept.txt", "untouched");
  Updater u(dir.path(), kProgram, "0.1.0", "o/r", nullptr);
  EXPECT_EQ(read_file(dir / "a.txt"), "old a");
  EXPECT_EQ(read_file(dir / "b.txt"), "old b");
  EXPECT_FALSE(fs::exists(dir / "sub/new.txt"));
  EXPECT_EQ(read_file(dir / "kept.txt"), "untouched");
  // The work folder goes only once the undo is complete, so its absence shows that no entry was
  // held back.
  EXPECT_FALSE(fs::exists(dir / ".update"));

  // A backup that cannot go back (its folder is now a file) is kept for the next start.
  write_file(dir / "blocker", "a file");
  write_file(dir / ".update/old/0", "old c");
  write_file(dir / ".update/journal", "aside 0 blocker/c.txt\n");
  // The backup is the only copy of c.txt left, so deleting .update here would lose it. The journal
  // has to stay with it, since it alone says where the backup belongs.
  Updater again(dir.path(), kProgram, "0.1.0", "o/r", nullptr);
  EXPECT_EQ(read_file(dir / ".update/old/0"), "old c");
  EXPECT_EQ(read_file(dir / ".update/journal"), "aside 0 blocker/c.txt\n");
}

// A release folder and an install folder holding version 0.1.0 as released.
class UpdaterCheck : public ::testing::Test {
 protected:
  UpdaterCheck() : install_("updater-install") {}

  Files v1() {
    return {{kProgram, {"#!/bin/sh\necho one\n", true}}, {"README.txt", {"version one\n"}}};
  }
  // Against v1 the program differs, README.txt is the same and lib/new.so is new, which makes two
  // changed files.
  Files v2() {
    return {{kProgram, {"#!/bin/sh\necho two\n", true}},
            {"README.txt", {"version one\n"}},
            {"lib/new.so", {"new library"}}};
  }

  // Points the updater at `list` and returns the status after one check. `running` is the version
  // the updater takes itself to be; it isn't read from the install folder.
  Updater::Status run_check(const std::string& list, const char* running = "0.1.0") {
    // The old updater goes before the variable it was started under. env_ is emptied before the
    // new value is made, because a plain assignment would create the new one first and destroy the
    // old one last, letting the old one's cleanup have the final word.
    updater_.reset();
    env_.reset();
    env_ = std::make_unique<ScopedEnv>("RAZORI_UPDATE_RELEASES", list.c_str());
    updater_ =
        std::make_unique<Updater>(install_.path(), kProgram, running, "o/r", [this] { ++wakes_; });
    return check(*updater_);
  }

  Releases releases_;
  quorvalin::test::TempDir install_;
  std::unique_ptr<ScopedEnv> env_;
  std::unique_ptr<Updater> updater_;
  // Atomic because the callback may run while the test's own thread is polling busy().
  std::atomic<int> wakes_{0};
};

TEST_F(UpdaterCheck, NewerReleaseIsAvailable) {
  lay_out(install_.path(), v1());
  releases_.add({.tag = "v0.1.0", .files = v1()});
  releases_.add({.tag = "v0.2.0", .files = v2()});
  const Updater::Status s = run_check(releases_.publish());
  EXPECT_EQ(s.state, Updater::available);
  EXPECT_EQ(s.new_version, "0.2.0");
  EXPECT_EQ(s.release_page, "https://example.org/v0.2.0");
  EXPECT_EQ(s.message, "You have 0.1.0. The download is 1 KB; 2 files change.");
  EXPECT_GE(wakes_.load(), 3);  // checking, available, the job's end

  // Nothing installed differs from the release: still available, with no file to change.
  lay_out(install_.path(), v2());
  EXPECT_EQ(check(*updater_).message, "You have 0.1.0. The download is 1 KB; 0 files change.");
  // A file absent from the install counts as a change just like one that differs, and a single one
  // gets the singular text.
  fs::remove(install_ / "lib/new.so");
  EXPECT_EQ(check(*updater_).message, "You have 0.1.0. The download is 1 KB; 1 file changes.");
}

// Entries that can't be used are passed over, not treated as errors. Both v9 entries would win by
// number, and their addresses lead nowhere, so following one would end in failed instead of
// newest.
TEST_F(UpdaterCheck, ListsWithNothingNewer) {
  const std::string newest = "This is the newest version.";
  lay_out(install_.path(), v1());
  const struct {
    const char* name;
    std::string list;
  } lists[] = {
      {"empty", "[]"},
      {"not objects", "[1, \"x\", null, []]"},
      {"draft only", R"([{"tag_name":"v9","draft":true,"assets":[{"name":"update-linux-x86_64.txt",
          "browser_download_url":"file:///nowhere"}]}])"},
      {"no manifest asset", R"([{"tag_name":"v9","assets":[{"name":"update-linux-arm64.txt",
          "browser_download_url":"file:///nowhere"}]}])"},
  };
  for (const auto& l : lists) {
    write_file(releases_.path() / "list.json", l.list);
    const Updater::Status s = run_check("file://" + (releases_.path() / "list.json").string());
    EXPECT_EQ(s.state, Updater::newest) << l.name;
    EXPECT_EQ(s.message, newest) << l.name;
  }

  // To a running 0.1.0 the beta doesn't count because it is a pre-release, and v0.1.0 is equal,
  // not newer.
  releases_.add({.tag = "v0.2.0-beta", .files = v2(), .prerelease = true});
  releases_.add({.tag = "v0.1.0", .files = v1()});
  const std::string list = releases_.publish();
  EXPECT_EQ(run_check(list).state, Updater::newest);
  // 0.2.0-beta orders before the running 0.2.0-beta.1.
  EXPECT_EQ(run_check(list, "0.2.0-beta.1").state, Updater::newest);
  // A pre-release runs: pre-releases count, and the newer one is found.
  EXPECT_EQ(run_check(list, "0.1.5-rc").new_version, "0.2.0-beta");
}

// v0.3.0 and 0.3.0 compare as equal, so a later entry must be strictly newer to replace an earlier
// one. The release page contains the tag and so tells which was taken.
TEST_F(UpdaterCheck, FirstOfEqualVersionsIsChosen) {
  lay_out(install_.path(), v1());
  releases_.add({.tag = "v0.3.0", .files = v2()});
  releases_.add({.tag = "0.3.0", .files = v1()});
  const Updater::Status s = run_check(releases_.publish());
  EXPECT_EQ(s.state, Updater::available);
  EXPECT_EQ(s.release_page, "https://example.org/v0.3.0");
}

TEST_F(UpdaterCheck, Failures) {
  lay_out(install_.path(), v1());
  const std::string out = "Version 0.2.0 is out, but its list of files ";
  struct Case {
    const char* name;
    Release release;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"version differs",
                   {.tag = "v0.2.0", .files = v2(), .manifest_version = "0.2.1"},
                   out + "could not be read."});
  cases.push_back({"bad line",
                   {.tag = "v0.2.0", .files = v2(), .manifest_extra = "file x\n"},
                   out + "could not be read."});
  // Only the size stated in the manifest is raised. Adding the limit to the real size of a small
  // archive always lands above the limit, so no large file is needed.
  cases.push_back({"archive too large",
                   {.tag = "v0.2.0",
                    .files = v2(),
                    .size_offset = static_cast<long long>(Updater::max_archive_size)},
                   out + "could not be read."});
  for (Case& c : cases) {
    // A new folder and list for each case; all of them use the tag v0.2.0, and an earlier bad
    // release must not stay in the list.
    Releases releases;
    releases.add(c.release);
    const Updater::Status s = run_check(releases.publish());
    EXPECT_EQ(s.state, Updater::failed) << c.name;
    EXPECT_EQ(s.message, c.message) << c.name;
    EXPECT_EQ(s.new_version, "0.2.0") << c.name;
  }

  // The manifest is gone.
  Releases releases;
  releases.add({.tag = "v0.2.0", .files = v2()});
  const std::string list = releases.publish();
  // For a file: address curl reports an unreadable file as 37, not as the 22 it uses for an HTTP
  // error, so the text with the number appears.
  fs::remove(releases.path() / "v0.2.0/update-linux-x86_64.txt");
  EXPECT_EQ(run_check(list).message,
            out + "couldn't be downloaded: the download failed (curl 37).");

  // Valid JSON, but an object where a list is expected. This is an error, unlike a list whose
  // entries are of no use.
  write_file(releases.path() / "object.json", R"({"message":"Not Found"})");
  EXPECT_EQ(run_check("file://" + (releases.path() / "object.json").string()).message,
            "Couldn't check for a new version: GitHub's answer could not be read.");
  // Never handed to curl.
  EXPECT_EQ(run_check("file:///a b").message,
            "Couldn't check for a new version: the file was not found on the server.");
  // Had curl tried this address and been refused, code 7 would have given the text about no
  // connection.
  EXPECT_EQ(run_check("http://127.0.0.1:1/").message,
            "Couldn't check for a new version: the file was not found on the server.");

  // No repository and no release list given: nothing is asked of anyone.
  updater_.reset();
  env_.reset();
  ScopedEnv none("RAZORI_UPDATE_RELEASES", nullptr);
  Updater nowhere(install_.path(), kProgram, "0.1.0", "", nullptr);
  EXPECT_EQ(check(nowhere).message,
            "Couldn't check for a new version: the file was not found on the server.");
}

TEST_F(UpdaterCheck, CopyNotFromAReleaseCannotUpdateItself) {
  // This release keeps the program in bin, while the install folder has it at the top. The running
  // program is then not among the release's files at its own place, which marks the copy as not
  // updatable.
  Files own = v1();
  own.erase(kProgram);
  own["bin/" + std::string(kProgram)] = {"#!/bin/sh\n", true};
  lay_out(install_.path(), v1());
  releases_.add({.tag = "v0.2.0", .files = own});
  const Updater::Status s = run_check(releases_.publish());
  EXPECT_EQ(s.state, Updater::not_updatable);
  EXPECT_EQ(s.message,
            "This copy (0.1.0) is not one from a release's download, so it can't update itself: "
            "download the new version from the releases page.");
  updater_->install();
  EXPECT_FALSE(updater_->busy());
  EXPECT_EQ(updater_->status().state, Updater::not_updatable);
}

TEST_F(UpdaterCheck, InstallOnlyFromAvailable) {
  lay_out(install_.path(), v1());
  releases_.add({.tag = "v0.1.0", .files = v1()});
  const std::string list = releases_.publish();
  ASSERT_EQ(run_check(list).state, Updater::newest);
  updater_->install();
  updater_->install();
  // Asked without waiting first: a refused install starts no job at all.
  EXPECT_FALSE(updater_->busy());
  EXPECT_EQ(updater_->status().state, Updater::newest);
  // A second check while one runs is dropped, not queued.
  updater_->check();
  updater_->check();
  wait_idle(*updater_);
  EXPECT_EQ(updater_->status().state, Updater::newest);
}

}  // namespace
