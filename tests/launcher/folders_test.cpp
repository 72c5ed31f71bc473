/*
 * Checks which folder counts as the install folder, where the player's files go, and how
 * prepare_folders sets up a portable folder beside the launcher. The fixture builds a launcher
 * folder and a home in a temporary folder and points the environment at them, so the real home of
 * the user stays out of it. Its prompts show nothing: they count the calls, keep the last text and
 * give a preset answer, which the tests then compare. A test that wants portable mode has to call
 * make_portable before prepare_folders.
 */
#include "launcher/folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::read_file;
using launcher_test::ScopedEnv;
using launcher_test::write_file;

TEST(Folders, InstallFolder) {
  struct Case {
    const char* appimage;
    const char* launcher;
    const char* install;
  };
  // Dots and a trailing slash are removed. Inside a bundle the result is the folder that holds the
  // .app, but a Contents folder without an .app above it is left as it is. A non-empty APPIMAGE
  // wins over the launcher's own path and gives its parent folder; an empty one is ignored.
  const Case cases[] = {
      {nullptr, "/opt/X", "/opt/X"},
      {nullptr, "/opt/X/", "/opt/X"},
      {nullptr, "/opt/./X/../X/", "/opt/X"},
      {nullptr, "/a/Some.app/Contents/MacOS/", "/a"},
      {nullptr, "/a/Some.app/Contents", "/a"},
      {nullptr, "/a/Contents/MacOS", "/a/Contents/MacOS"},
      {"", "/opt/X", "/opt/X"},
      {"/home/p/Apps/game.AppImage", "/tmp/.mount_x/usr/bin", "/home/p/Apps"},
  };
  for (const Case& c : cases) {
    ScopedEnv appimage("APPIMAGE", c.appimage);
    // Paths are compared element by element, so "/opt/X/" would differ from "/opt/X" and a
    // trailing slash left in the result fails here.
    EXPECT_EQ(razori::InstallFolder(c.launcher), fs::path(c.install)) << c.launcher;
  }
}

// A launcher folder, a HOME of its own and no variable that points elsewhere.
struct FolderTest : ::testing::Test {
  // Has to stay the first member: the paths and variables below are built from it in order of
  // declaration, and the folder is removed after they are gone.
  quorvalin::test::TempDir dir{"folders"};
  fs::path launcher = dir / "opt/X";
  fs::path home = dir / "home";
  ScopedEnv home_env{"HOME", home.c_str()};
  ScopedEnv data_env{"XDG_DATA_HOME", nullptr};
  // Cleared because this variable outranks the other places, so a value set on the test machine
  // would change the results.
  ScopedEnv player_env{"KORVANE_DRIFTHAWK_HOME", nullptr};
  ScopedEnv appimage_env{"APPIMAGE", nullptr};
  fs::path user_folder = home / ".local/share/Korvane Drifthawk";
  fs::path portable = launcher / "user" / "Korvane Drifthawk";

  int errors = 0;
  int warnings = 0;
  int questions = 0;
  // What ask_copy returns: true copies the user folder, false starts with an empty one.
  bool answer = true;
  std::string last_text;
  // The callbacks hold a pointer to the fixture, so the returned object must not be used after the
  // test ends.
  launcher::FolderPrompts prompts() {
    launcher::FolderPrompts p;
    p.error = [this](const std::string&, const std::string& t) { ++errors, last_text = t; };
    p.warning = [this](const std::string&, const std::string& t) { ++warnings, last_text = t; };
    p.ask_copy = [this](const std::string&, const std::string& t) {
      ++questions, last_text = t;
      return answer;
    };
    return p;
  }
  void SetUp() override { fs::create_directories(launcher); }
  // The file is empty, as its presence alone switches portable mode on.
  void make_portable() { write_file(launcher / "portable.txt", ""); }
};

TEST_F(FolderTest, PlayerFolderInOrder) {
  // The added "" gives the expected path a trailing separator, without which the two paths would
  // not compare equal.
  EXPECT_EQ(launcher::player_folder(launcher), user_folder / "");
  make_portable();
  EXPECT_EQ(launcher::player_folder(launcher), portable);
  {
    // An empty variable counts as unset, so portable.txt still decides.
    ScopedEnv empty("KORVANE_DRIFTHAWK_HOME", "");
    EXPECT_EQ(launcher::player_folder(launcher), portable);
  }
  ScopedEnv set("KORVANE_DRIFTHAWK_HOME", (dir / "mine").c_str());
  EXPECT_EQ(launcher::player_folder(launcher), dir / "mine");
}

TEST_F(FolderTest, PortableTxtMustBeAFile) {
  // A folder of that name must not switch portable mode on.
  fs::create_directories(launcher / "portable.txt");
  EXPECT_EQ(razori::PortableFolder(launcher), fs::path());
  EXPECT_EQ(launcher::player_folder(launcher), user_folder / "");
}

TEST_F(FolderTest, NothingToPrepareWithoutPortableTxtOrWithTheVariable) {
  EXPECT_TRUE(launcher::prepare_folders(true, launcher, prompts()));
  make_portable();
  ScopedEnv set("KORVANE_DRIFTHAWK_HOME", (dir / "mine").c_str());
  EXPECT_TRUE(launcher::prepare_folders(true, launcher, prompts()));
  // Portable mode is on here, so the missing folder shows that the variable takes precedence over
  // it.
  EXPECT_FALSE(fs::exists(launcher / "user"));
  EXPECT_EQ(errors + warnings + questions, 0);
}

TEST_F(FolderTest, FirstUseOffersTheUserFolderOnce) {
  write_file(user_folder / "settings.ini", "[features]\npreset=pure\n");
  write_file(user_folder / "saves/backup.bin", "saves");
  make_portable();
  EXPECT_TRUE(launcher::prepare_folders(true, launcher, prompts()));
  EXPECT_EQ(questions, 1);
  EXPECT_NE(last_text.find(user_folder.string()), std::string::npos);
  EXPECT_EQ(read_file(portable / "saves/backup.bin"), "saves");
  // The user folder is copied, not moved, so the player can go back to it.
  EXPECT_EQ(read_file(user_folder / "saves/backup.bin"), "saves");  // nothing taken away

  // Later starts ask nothing, whatever was answered.
  answer = false;
  // The launcher's user folder exists by now, which makes this a later start. A second question
  // would raise the count to 2.
  EXPECT_TRUE(launcher::prepare_folders(true, launcher, prompts()));
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(errors + warnings, 0);
}

TEST_F(FolderTest, StartAfreshCopiesNothing) {
  write_file(user_folder / "settings.ini", "x");
  make_portable();
  answer = false;
  EXPECT_TRUE(launcher::prepare_folders(true, launcher, prompts()));
  EXPECT_EQ(questions, 1);
  // The folder is made even when nothing is copied.
  EXPECT_TRUE(fs::is_directory(launcher / "user"));
  EXPECT_FALSE(fs::exists(portable / "settings.ini"));
}

TEST_F(FolderTest, ScreenshotRunAsksNothingButMakesTheFolder) {
  write_file(user_folder / "settings.ini", "x");
  make_portable();
  // The first argument is false here, which suppresses the question even though there are files to
  // offer.
  EXPECT_TRUE(launcher::prepare_folders(false, launcher, prompts()));
  EXPECT_EQ(questions, 0);
  EXPECT_TRUE(fs::is_directory(launcher / "user"));
}

TEST_F(FolderTest, AnEmptyUserFolderIsNotOffered) {
  make_portable();
  EXPECT_TRUE(launcher::prepare_folders(true, launcher, prompts()));
  EXPECT_EQ(questions, 0);
  EXPECT_FALSE(fs::exists(user_folder));  // made by asking SDL, removed again
}

TEST_F(FolderTest, AFolderThatCannotBeMadeStopsTheLauncher) {
  make_portable();
  // A plain file in the folder's place makes the creation fail for root too, which removed
  // permissions would not do.
  write_file(launcher / "user", "a file where the folder should be");
  EXPECT_FALSE(launcher::prepare_folders(true, launcher, prompts()));
  EXPECT_EQ(errors, 1);
  EXPECT_NE(last_text.find("but that folder cannot be written to"), std::string::npos);
  EXPECT_NE(last_text.find((launcher / "user").string()), std::string::npos);
}

TEST_F(FolderTest, TheWritabilityProbeLeavesThePlayersFilesAlone) {
  make_portable();
  // These two names are ones that a write test might pick for its own file. Both must survive with
  // their content.
  write_file(launcher / "user/.writable", "the player's own file");
  write_file(launcher / "user/.writable-XXXXXX", "another");
  EXPECT_TRUE(launcher::prepare_folders(true, launcher, prompts()));
  EXPECT_EQ(read_file(launcher / "user/.writable"), "the player's own file");
  EXPECT_EQ(read_file(launcher / "user/.writable-XXXXXX"), "another");
  // Exactly the two files from above may be left, so a probe file that isn't deleted makes the
  // count 3.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(launcher / "user")) ++entries;
  EXPECT_EQ(entries, 2u);
}

}  // namespace
