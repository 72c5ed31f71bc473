/*
 * Checks how desktop entries for a game and for the launcher are written and handed to Steam,
 * using copies of one fake program under the names of the real commands. SteamWorld points HOME,
 * PATH and the fake's own variables into a temporary folder, so a test can read back both the
 * entries and the log of calls. The tests begin with the text of entries and links, go on to the
 * choice of program and the ways it can fail, and end with SteamShortcuts, which does the same job
 * on a worker and gives its message out through take().
 */
#include "launcher/steam.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::read_file;
using launcher_test::ScopedEnv;
using launcher_test::write_file;

// Holds the characters that need care inside an Exec value: spaces, quotes, a dollar sign, a
// backtick, a backslash, a percent sign and a line break.
const char* kOddPath = "/opt/Korvane \"Drift\" $hawk `x` \\ 100%\nline.AppImage";

// A home folder, a PATH folder with the chosen fake programs, and the fakes' log.
struct SteamWorld {
  // Members are initialised from top to bottom, so the folder and the paths must stay above the
  // variables that take their c_str().
  quorvalin::test::TempDir dir{"steam-test"};
  fs::path home = dir / "home";
  fs::path bin = dir / "bin";
  fs::path log = dir / "calls.log";
  ScopedEnv home_env{"HOME", home.c_str()};
  ScopedEnv path_env{"PATH", bin.c_str()};
  ScopedEnv appimage{"APPIMAGE", "/opt/kd/Korvane Drifthawk.AppImage"};
  ScopedEnv appdir{"APPDIR", nullptr};
  ScopedEnv log_env{"FAKE_STEAM_LOG", log.c_str()};
  ScopedEnv hold_env{"FAKE_STEAM_HOLD", nullptr};
  ScopedEnv exit_env{"FAKE_STEAM_EXIT", nullptr};

  SteamWorld() {
    fs::create_directories(home);
    fs::create_directories(bin);
  }
  // The log line begins with the name the copy was started under, which is how tests tell the two
  // commands apart. copy_file throws when the target exists, so install each name once per world.
  void install(const char* name) { fs::copy_file(STEAM_FAKE, bin / name); }
  fs::path applications() const { return home / ".local/share/applications"; }
  // Returns the logged lines without their line breaks, one per start of a fake. It relies on each
  // line ending in '\n', as the fake writes it.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    const std::string text = read_file(log);
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
};

TEST(SteamEntries, MatchTheGoldenFilesWithTheLauncherPathEscapedFully) {
  SteamWorld world;
  world.install("steam");
  // Replaces the plain path that SteamWorld has set, so it must come after it and before the
  // entries are written.
  ScopedEnv appimage("APPIMAGE", kOddPath);
  std::string message;
  ASSERT_TRUE(launcher::add_to_steam(message)) << message;
  for (const char* name : {"korvane_drifthawk.desktop", "korvane_drifthawk-launcher.desktop"}) {
    EXPECT_EQ(read_file(world.applications() / name), read_file(fs::path(STEAM_FIXTURES) / name))
        << name;
  }
  EXPECT_EQ(message,
            "Added \"Korvane Drifthawk\" and \"Korvane Drifthawk Launcher\" to Steam (Library, "
            "Non-Steam). If you move this file, add them again.");
}

TEST(SteamEntries, ExecValuesAreOneLineAndKeepEveryArgumentWhole) {
  struct Case {
    const char* program;
    const char* option;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/games/kd", "--play", "\"/usr/games/kd\" --play"},
      {"/a b/kd", "--play sky one", "\"/a b/kd\" --play sky one"},
      {"/x/50%", "--play", "\"/x/50%%\" --play"},
      {"/x/$HOME\\`", "", "\"/x/\\\\$HOME\\\\\\\\\\\\`\""},
      {"/x/\ty\r", "", "\"/x/\\ty\\r\""},
      {"/x", "--play a%b", "\"/x\" --play \"a%%b\""},
      {"/x", "--play a\"b", "\"/x\" --play \"a\\\\\"b\""},
  };
  for (const Case& c : cases) {
    const std::string exec = launcher::desktop_exec(c.program, c.option);
    EXPECT_EQ(exec, c.exec) << c.program;
    // A raw line break would end the value and turn the rest of the path into a line of its own.
    EXPECT_EQ(exec.find('\n'), std::string::npos);
  }
}

TEST(SteamEntries, IconCopiedFromTheAppImageAndNamedInBothEntries) {
  SteamWorld world;
  world.install("steam");
  write_file(world.dir / "appdir/korvane_drifthawk.png", "png bytes");
  // The icon is looked for in this folder and copied under HOME, and the entries name the copy.
  ScopedEnv appdir("APPDIR", (world.dir / "appdir").c_str());
  std::string message;
  ASSERT_TRUE(launcher::add_to_steam(message)) << message;
  const fs::path icon = world.home / ".local/share/icons/korvane_drifthawk.png";
  EXPECT_EQ(read_file(icon), "png bytes");
  for (const char* name : {"korvane_drifthawk.desktop", "korvane_drifthawk-launcher.desktop"}) {
    // The line breaks around the searched text make sure that Icon= starts a line and that the
    // path is the whole value.
    EXPECT_NE(read_file(world.applications() / name).find("\nIcon=" + icon.string() + "\n"),
              std::string::npos);
  }
}

TEST(SteamLink, PercentEncodesEveryByteButTheUnreservedOnes) {
  // Works on bytes, not characters: Ü is C3 9C in UTF-8 and becomes %C3%9C. Slashes are encoded
  // too, as %2F, so the whole path is one part of the link.
  EXPECT_EQ(launcher::steam_link("/h/a b/Ü-._~.desktop"),
            "steam://addnonsteamgame/%2Fh%2Fa%20b%2F%C3%9C-._~.desktop");
}

// Which program takes the entries, with what, and what the player is told.
TEST(SteamHandOver, UsesSteamosAddToSteamElseSteamWithALink) {
  const std::string failed =
      "Steam didn't take the shortcuts. Is Steam running? You can add Korvane "
      "Drifthawk.AppImage with Steam's \"Add a Non-Steam Game\" instead (launch option --play "
      "to skip the launcher).";
  struct Case {
    bool steamos, steam;
    const char* exit_code;
    bool result;
    const char* program;  // the one the log must show
  };
  // The first case has both programs installed and shows that steamos-add-to-steam is preferred.
  // The failing cases cover each program with an exit code other than 0.
  const Case cases[] = {
      {true, true, "0", true, "steamos-add-to-steam"},
      {true, false, "0", true, "steamos-add-to-steam"},
      {false, true, "0", true, "steam"},
      {false, true, "1", false, "steam"},
      {true, false, "7", false, "steamos-add-to-steam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " exits " + c.exit_code);
    SteamWorld world;
    if (c.steamos) world.install("steamos-add-to-steam");
    if (c.steam) world.install("steam");
    ScopedEnv code("FAKE_STEAM_EXIT", c.exit_code);
    // True for the failing cases as well, since this asks only whether a program is there, before
    // it has been run.
    EXPECT_TRUE(launcher::can_add_to_steam());
    std::string message;
    EXPECT_EQ(launcher::add_to_steam(message), c.result);
    if (!c.result) {
      EXPECT_EQ(message, failed);
    }
    const fs::path game = world.applications() / "korvane_drifthawk.desktop";
    const fs::path own = world.applications() / "korvane_drifthawk-launcher.desktop";
    const std::string program = c.program;
    // steamos-add-to-steam takes the entry's plain path, steam takes a link made from it.
    const auto arg = [&](const fs::path& entry) {
      return program == "steam" ? launcher::steam_link(entry.string()) : entry.string();
    };
    std::vector<std::string> expected = {program + " " + arg(game) + " fds:"};
    // The game's entry goes first. When the program refuses it, the launcher's entry is not tried,
    // so the log holds one line.
    if (c.result) expected.push_back(program + " " + arg(own) + " fds:");
    EXPECT_EQ(world.calls(), expected);
  }
}

TEST(SteamHandOver, ChildrenInheritNoDescriptors) {
  SteamWorld world;
  world.install("steam");
  const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  // The fake lists only descriptors above 2, so a lower number here would prove nothing.
  ASSERT_GE(leaked, 3);
  std::string message;
  EXPECT_TRUE(launcher::add_to_steam(message));
  ::close(leaked);
  ASSERT_EQ(world.calls().size(), 2u);
  // Descriptor numbers would follow "fds:", so a line that ends there shows that none was passed
  // on.
  for (const std::string& call : world.calls()) EXPECT_EQ(call.substr(call.size() - 4), "fds:");
}

TEST(SteamHandOver, FoundOnlyInPathFoldersAndFailsWhenItCannotRun) {
  SteamWorld world;
  // An empty PATH part is not the current folder.
  write_file(world.dir / "steam", "");
  const fs::path old = fs::current_path();
  // The current folder now holds a file named steam while the PATH folder is still empty, so a
  // true answer could come only from the empty parts around the colons. The setting holds for the
  // whole process and is put back below.
  fs::current_path(world.dir.path());
  {
    ScopedEnv path("PATH", (":" + world.bin.string() + ":").c_str());
    EXPECT_FALSE(launcher::can_add_to_steam());
  }
  fs::current_path(old);
  // A file named steam counts even when it cannot be run; running it then fails.
  write_file(world.bin / "steam", "not a program");
  // Without the execute permission the file is found, but starting it fails.
  fs::permissions(world.bin / "steam", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(launcher::can_add_to_steam());
  std::string message;
  EXPECT_FALSE(launcher::add_to_steam(message));
  // rfind with position 0 matches only at the very start, so this tests how the message begins.
  EXPECT_EQ(message.rfind("Steam didn't take the shortcuts. Is Steam running?", 0), 0u) << message;
}

TEST(SteamHandOver, CollectionGamesWriteTheLauncherEntryOnce) {
  SteamWorld world;
  world.install("steamos-add-to-steam");
  std::string message;
  // With a title, id and option given, the entry is the game's own, and the launcher's entry
  // carries the plain name without "Launcher".
  ASSERT_TRUE(launcher::add_to_steam(message, "Sky One", "korvane_drifthawk-sky", "--play sky"));
  EXPECT_EQ(message,
            "Added \"Sky One\" and \"Korvane Drifthawk\" to Steam (Library, Non-Steam). If you "
            "move this file, add them again.");
  const std::string own = read_file(world.applications() / "korvane_drifthawk-launcher.desktop");
  EXPECT_NE(own.find("\nName=Korvane Drifthawk\nComment=Games, features and controllers\n"),
            std::string::npos);
  EXPECT_NE(read_file(world.applications() / "korvane_drifthawk-sky.desktop")
                .find("\nExec=\"/opt/kd/Korvane Drifthawk.AppImage\" --play sky\n"),
            std::string::npos);
  ASSERT_TRUE(launcher::add_to_steam(message, "Sea Two", "korvane_drifthawk-sea", "--play sea"));
  EXPECT_EQ(message,
            "Added \"Sea Two\" to Steam (Library, Non-Steam). If you move this file, add them "
            "again.");
  // Two calls for the first game, its own entry and the launcher's, and one for the second,
  // because the launcher's entry was already there.
  EXPECT_EQ(world.calls().size(), 3u);
}

TEST(SteamHandOver, FailuresBeforeSteamIsAsked) {
  SteamWorld world;
  world.install("steam");
  std::string message;
  {
    ScopedEnv home("HOME", nullptr);
    EXPECT_FALSE(launcher::add_to_steam(message));
    EXPECT_EQ(message, "No home folder.");
  }
  // A file sits where the folder should be, so the entries cannot be written. The empty log below
  // shows that writing comes before any call to steam.
  write_file(world.home / ".local/share/applications", "a file, not a folder");
  EXPECT_FALSE(launcher::add_to_steam(message));
  EXPECT_EQ(message, "Can't write the shortcuts in " + world.applications().string() + ".");
  EXPECT_TRUE(world.calls().empty());
}

TEST(SteamShortcuts, TheJobRunsOnAWorkerWhileSteamIsBusy) {
  SteamWorld world;
  world.install("steam");
  const fs::path hold = world.dir / "hold";
  // Keeps the fake waiting, so the job is certain to be unfinished during the checks that follow.
  write_file(hold, "");
  ScopedEnv hold_env("FAKE_STEAM_HOLD", hold.c_str());
  launcher::SteamShortcuts shortcuts;
  ASSERT_TRUE(shortcuts.start());
  std::string message;
  EXPECT_FALSE(shortcuts.start());  // one at a time
  EXPECT_FALSE(shortcuts.take(message));
  EXPECT_TRUE(shortcuts.running());
  fs::remove(hold);
  // take() returns true once per job and hands the message out with it, so the loop ends holding
  // the text and the next take() is false again.
  for (int i = 0; i < 3000 && !shortcuts.take(message); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(message.rfind("Added \"Korvane Drifthawk\"", 0), 0u) << message;
  EXPECT_FALSE(shortcuts.take(message));
  ASSERT_TRUE(shortcuts.start());  // again: both entries handed over anew
  for (int i = 0; i < 3000 && !shortcuts.take(message); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Two jobs with two entries each.
  EXPECT_EQ(world.calls().size(), 4u);
}

}  // namespace
