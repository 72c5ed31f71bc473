/*
 * Writes small disc images and cue sheets into a temporary folder, runs check_disc on one of them
 * and compares the level and the sentence it gives. The images start from a Saturn header string,
 * which is padded to a 2048-byte sector or wrapped as a 2352-byte raw one, and a cue sheet leads
 * to the raw ones by file name. The discs built for the project go through the same check from
 * DISC_DIR. The remaining tests cover the string helpers, the full-screen default and the
 * description that the launcher shares as one object.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "launcher/description.h"
#include "launcher_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using launcher::check_disc;
using launcher_test::write_file;

using launcher_test::saturn_header;

// Pads the header with zeros to one 2048-byte sector. The header may not be longer than that: the
// subtraction is unsigned and would wrap to a huge count.
std::string cooked(const std::string& h) { return h + std::string(2048 - h.size(), '\0'); }
// A raw sector: 12 sync bytes, a 4-byte sector header, then the user data.
std::string raw(const std::string& h) {
  std::string sector = "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00";
  sector.resize(12);
  sector += std::string("\x00\x02\x00\x01", 4);
  // With a 256-byte header this adds 2080 zeros, so the header sits at offset 16 and the whole
  // sector is 2352 bytes long.
  return sector + h + std::string(2352 - 16 - h.size(), '\0');
}

// The product number and version that count as verified. The cases below change one of them at a
// time to reach the other verdicts.
const std::string kGood = saturn_header("T-57113G", "V1.002", "KORVANE DRIFTHAWK");
constexpr char kVerified[] = "Korvane Drifthawk (Japan), verified.";
constexpr char kNotSaturn[] = "This isn't a Sega Saturn disc.";
constexpr char kNoTracks[] = "The .cue file's tracks (.bin files) aren't next to it.";

// The name goes between quotes, which lets a track such as "tracks/a b.bin" contain a blank. It is
// relative to the folder of the cue sheet.
std::string cue_for(const std::string& track) {
  return "FILE \"" + track + "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
}

// One row of the table. An empty file list leaves the folder empty, so the chosen file doesn't
// exist.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written into the folder
  std::string chosen;                                      // file checked, in the folder
  // 0 goes with a verified disc, 1 with another release of the same game, and 2 with everything
  // that is refused.
  int level;
  std::string message;
};

TEST(DiscCheck, JudgesCraftedImages) {
  // Some rows sit on a limit. The 266-byte raw file holds 16 + 250 bytes, so its header is cut 6
  // bytes before the end at 272, while 256 cooked bytes are just enough. The row with the title
  // "X" is still verified, so the title doesn't decide. In q.cue the unquoted line is passed over,
  // q.bin is taken, and the absent missing.bin does no harm.
  const std::vector<Case> cases = {
      {"cooked iso", {{"g.iso", cooked(kGood)}}, "g.iso", 0, kVerified},
      {"raw sectors through a cue",
       {{"g.cue", cue_for("g.bin")}, {"g.bin", raw(kGood)}},
       "g.cue",
       0,
       kVerified},
      {"upper-case cue",
       {{"GAME.CUE", cue_for("GAME.BIN")}, {"GAME.BIN", raw(kGood)}},
       "GAME.CUE",
       0,
       kVerified},
      {"fields padded with NUL bytes",
       {{"n.iso", cooked(saturn_header("T-57113G", "V1.002", "X", '\0'))}},
       "n.iso",
       0,
       kVerified},
      {"another release",
       {{"r.iso", cooked(saturn_header("T-57113G", "V1.000", "KORVANE DRIFTHAWK"))}},
       "r.iso",
       1,
       "Korvane Drifthawk, but another release (V1.000) than the known one: parts of it will run "
       "slower."},
      {"another game",
       {{"o.iso", cooked(saturn_header("T-12345G", "V1.002", "OTHER GAME"))}},
       "o.iso",
       2,
       "This disc is a different game (OTHER GAME), not Korvane Drifthawk."},
      {"wrong magic", {{"w.iso", std::string(4096, 'x')}}, "w.iso", 2, kNotSaturn},
      {"too short", {{"s.iso", kGood.substr(0, 200)}}, "s.iso", 2, kNotSaturn},
      {"raw magic in a file shorter than 272 bytes",
       {{"t.iso", raw(kGood).substr(0, 266)}},
       "t.iso",
       2,
       kNotSaturn},
      {"exactly 256 cooked bytes", {{"e.iso", kGood}}, "e.iso", 0, kVerified},
      {"cue whose track is missing", {{"m.cue", cue_for("gone.bin")}}, "m.cue", 2, kNoTracks},
      {"cue without a FILE line", {{"f.cue", "TRACK 01 MODE1/2352\n"}}, "f.cue", 2, kNoTracks},
      {"first FILE line without quotes is skipped",
       {{"q.cue", "FILE g.bin BINARY\n" + cue_for("q.bin") + cue_for("missing.bin")},
        {"q.bin", raw(kGood)}},
       "q.cue",
       0,
       kVerified},
      {"cue naming a track in a sub-folder",
       {{"sub.cue", cue_for("tracks/a b.bin")}, {"tracks/a b.bin", raw(kGood)}},
       "sub.cue",
       0,
       kVerified},
      {"no extension",
       {{"image", cooked(kGood)}},
       "image",
       2,
       "This isn't a disc image. Choose the .cue file (or an .iso)."},
      {"unsupported kind",
       {{"g.chd", cooked(kGood)}},
       "g.chd",
       2,
       "This kind of disc image can't be read yet. Use a .cue file with its .bin files, or an "
       ".iso."},
      {"missing file", {}, "nothing.iso", 2, "The file can't be opened."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row keeps the files of one case from being found by the next.
    quorvalin::test::TempDir dir("disc-check");
    // The name "tracks/a b.bin" lies in a sub-folder that nothing here creates, so this row relies
    // on write_file to make it.
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
    const launcher::FileCheck check = check_disc((dir / c.chosen).string());
    EXPECT_EQ(check.level, c.level);
    EXPECT_EQ(check.message, c.message);
  }
}

TEST(DiscCheck, RefusesWhatIsNotAFile) {
  quorvalin::test::TempDir dir("disc-check");
  // The folder and the pipe both end in .iso, so they pass as images by name and have to be
  // refused for what they are.
  std::filesystem::create_directory(dir / "folder.iso");
  // No process opens the other end of this pipe. A plain blocking open for reading would wait for
  // a writer and hang the test.
  ASSERT_EQ(mkfifo((dir / "pipe.iso").c_str(), 0600), 0);
  write_file(dir / "pipe.cue", cue_for("pipe.iso"));
  for (const std::string& path :
       {std::string(), (dir / "folder.iso").string(), (dir / "pipe.iso").string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(check_disc(path).level, 2);
    EXPECT_EQ(check_disc(path).message, "The file can't be opened.");
  }
  // A track that is a FIFO must not stall the check.
  EXPECT_EQ(check_disc((dir / "pipe.cue").string()).message, kNoTracks);
}

TEST(DiscCheck, ProjectTestDiscsAreAnotherGame) {
  for (const char* name : {"boot.iso", "boot-2048.cue", "boot-2352.cue", "boot-2352.bin",
                           "demo.iso", "demo-2352.cue"}) {
    SCOPED_TRACE(name);
    const launcher::FileCheck check = check_disc(std::string(DISC_DIR) + "/" + name);
    EXPECT_EQ(check.level, 2);
    // The .bin is turned down for its extension before its content matters; the .iso and .cue
    // files are read as far as the title.
    const char* expected =
        std::string(name).ends_with(".bin")
            ? "This isn't a disc image. Choose the .cue file (or an .iso)."
            : "This disc is a different game (KORVANE DRIFTHAWK TEST DISC), not Korvane Drifthawk.";
    EXPECT_EQ(check.message, expected);
  }
}

TEST(DiscCheck, TrimmedDropsTrailingSpacesAndNuls) {
  // The length is passed because the literal contains NUL bytes. Of the six characters A, B,
  // blank, NUL, blank, NUL, the last four are dropped, in whatever order blanks and NULs are
  // mixed.
  EXPECT_EQ(launcher::trimmed("AB \0 \0", 6), "AB");
  // Only the end is trimmed: a leading blank stays.
  EXPECT_EQ(launcher::trimmed(" A", 2), " A");
  EXPECT_EQ(launcher::trimmed("\0\0", 2), "");
  EXPECT_EQ(launcher::lower("GAME.CUE"), "game.cue");
}

TEST(Description, FullScreenByDefaultOnlyOnConsoleDesktops) {
  using launcher_test::ScopedEnv;
  struct Env {
    const char* desktop;
    const char* gamepad_ui;
    const char* deck;
    bool on;
  };
  // The desktop name must be exactly "gamescope", as "gamescope:x" doesn't count, and the two
  // other variables must be exactly "1", as "0" and "true" don't.
  const Env cases[] = {
      {nullptr, nullptr, nullptr, false}, {"gamescope", nullptr, nullptr, true},
      {"GNOME", nullptr, nullptr, false}, {"gamescope:x", nullptr, nullptr, false},
      {nullptr, "1", nullptr, true},      {nullptr, "0", nullptr, false},
      {nullptr, nullptr, "1", true},      {nullptr, nullptr, "true", false},
  };
  for (const Env& e : cases) {
    // Each row sets up all three variables, so the desktop on which the test runs can't change the
    // result.
    ScopedEnv a("XDG_CURRENT_DESKTOP", e.desktop);
    ScopedEnv b("SteamGamepadUI", e.gamepad_ui);
    ScopedEnv c("SteamDeck", e.deck);
    // A dash is printed for a null entry, since a null pointer may not be streamed as a C string.
    EXPECT_EQ(launcher::fullscreen_by_default(), e.on)
        << (e.desktop ? e.desktop : "-") << " " << (e.gamepad_ui ? e.gamepad_ui : "-") << " "
        << (e.deck ? e.deck : "-");
  }
}

TEST(Description, IsBuiltOnce) {
  const launcher::Description* d = launcher::describe();
  EXPECT_EQ(d, launcher::describe());
  // Fatal on a mismatch, because toggles[2] below would otherwise read past the end. The button
  // count is asserted for the same reason before rows[12].
  ASSERT_EQ(d->toggles.size(), 3u);
  EXPECT_STREQ(d->toggles[2].needs, "high_resolution");
  EXPECT_STREQ(d->file_key, "disc");
  EXPECT_STREQ(d->extensions, "cue;iso");
  // The game program's own bind table: the thirteen pad actions for two players.
  ASSERT_EQ(d->buttons.count, 13);
  EXPECT_EQ(d->buttons.players, 2);
  EXPECT_STREQ(d->buttons.rows[0].key, "up");
  EXPECT_STREQ(d->buttons.rows[12].label, "R");
}

}  // namespace
