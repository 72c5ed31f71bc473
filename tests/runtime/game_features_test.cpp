// Game description and feature values: loading from the settings file and the feature list,
// changes while running, the write-back to the settings file and launcher.ini.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/settings.h"
#include "game/runtime/game.h"
#include "game/runtime/razori.h"

namespace quorvalin {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// line ends as they are, so whole files can be compared.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream closes on return, so the text is on file before the code
// under test opens it.
void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The hook reads this at each call, so a test can change the answer without loading the features
// again.
bool g_allowAids = true;
bool AllowAids() { return g_allowAids; }

// The feature list, the hook and the loaded values are global. SetUp installs a known list and
// TearDown clears it, so that no test sees the values of the one before.
class GameFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // folders. A folder left over from an earlier run is cleared first.
    dir = fs::path(::testing::TempDir()) /
          ("game_features_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    settings = dir / "settings.ini";
    Game& game = TheGame();
    // The tests below lean on three flags: 0x04 makes a feature exclusive within its page, 0x10
    // copies it to launcher.ini and 0x20 marks a training aid. other_x has 0x04 on a page of its
    // own, which shows where the exclusive rule ends.
    game.features = {
        {"widescreen", "Display", "Widescreen", "Wider picture", 0x10 | 0x02, {}},
        {"filter", "Display", "Filter", "Picture filter", 0, {"off", "soft", "sharp"}},
        {"mode_a", "Modes", "Mode A", "First mode", 0x04, {}},
        {"mode_b", "Modes", "Mode B", "Second mode", 0x04, {}},
        {"mode_c", "Modes", "Mode C", "Third mode", 0x04, {}},
        {"other_x", "Other", "Other X", "Exclusive elsewhere", 0x04, {}},
        {"aid", "Aids", "Aid", "Training aid", 0x20, {"off", "weak", "strong"}},
    };
    game.trainingAidsAllowed = nullptr;
    g_allowAids = true;
  }
  void TearDown() override {
    TheGame().features.clear();
    TheGame().trainingAidsAllowed = nullptr;
    // Also forgets the settings path, so that a later SetFeatureValue does not write into the
    // folder removed below.
    LoadFeatures("", "");
    std::error_code ec;
    // The error code overload reports a failed removal without throwing out of TearDown.
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  fs::path settings;
};

TEST_F(GameFeatures, ListCarriesEveryFeatureInOrder) {
  std::vector<razori::FeatureInfo> list = FeatureList();
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0].key, "widescreen");
  EXPECT_EQ(list[0].page, "Display");
  EXPECT_EQ(list[0].title, "Widescreen");
  EXPECT_EQ(list[0].help, "Wider picture");
  EXPECT_EQ(list[0].flags, 0x12u);
  EXPECT_EQ(list[1].choices, (std::vector<std::string>{"off", "soft", "sharp"}));
  EXPECT_EQ(list[6].key, "aid");
}

TEST_F(GameFeatures, ValuesComeFromTheSettingsFile) {
  WriteFile(settings, "[features]\npreset=custom\nfilter=2\nmode_b=1\naid=3\n");
  LoadFeatures(settings.string(), "");
  // Not in the file, and the custom preset adds nothing. The enhanced preset below turns the same
  // feature on.
  EXPECT_EQ(FeatureSetting("widescreen"), 0);
  EXPECT_EQ(FeatureValue("filter"), 2);
  EXPECT_TRUE(FeatureOn("mode_b"));
  EXPECT_FALSE(FeatureOn("mode_a"));
  // aid has three choices, so 0 to 2 are valid and 3 falls back to 0.
  EXPECT_EQ(FeatureValue("aid"), 0) << "a choice past the last is off";
  EXPECT_EQ(FeatureSetting("unknown"), 0);

  WriteFile(settings, "[features]\npreset=enhanced\n");
  LoadFeatures(settings.string(), "");
  EXPECT_EQ(FeatureValue("widescreen"), 1) << "the enhanced preset";
}

TEST_F(GameFeatures, MissingSettingsFileGivesDefaults) {
  LoadFeatures((dir / "none.ini").string(), "");
  // The keys come from the list itself, so a feature added to SetUp is covered as well.
  for (const razori::FeatureInfo& f : FeatureList()) EXPECT_EQ(FeatureSetting(f.key.c_str()), 0);
  EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

TEST_F(GameFeatures, ListItemsOverrideTheFileInOrder) {
  WriteFile(settings, "[features]\npreset=custom\nfilter=2\nwidescreen=1\n");
  struct Case {
    const char* list;
    const char* key;
    int value;
  };
  // A bare name means 1, a leading minus means 0 and name=n sets n. Blanks around an item are
  // dropped, empty items are skipped, and "d=" gives 0. With an equals sign the minus belongs to
  // the key, so "-x=2" sets "-x" and leaves "x" at 0. The number is read up to the first character
  // that does not fit: " -2x" gives -2. For a key named twice the later item wins.
  const Case cases[] = {
      {"a, -b ,c=3,,d=", "a", 1},
      {"a, -b ,c=3,,d=", "b", 0},
      {"a, -b ,c=3,,d=", "c", 3},
      {"a, -b ,c=3,,d=", "d", 0},
      {"-x=2", "-x", 2},
      {"-x=2", "x", 0},
      {"-widescreen", "widescreen", 0},
      {"filter=1,filter=3", "filter", 3},
      {"filter= -2x", "filter", -2},
      {"\tmode_a\r", "mode_a", 1},
      {"", "filter", 2},
      {"filter=1,-filter", "filter", 0},
  };
  for (const Case& c : cases) {
    // Loading again puts filter back to 2 from the file, so one case's list does not reach the
    // next.
    LoadFeatures(settings.string(), c.list);
    EXPECT_EQ(FeatureSetting(c.key), c.value) << c.list << " / " << c.key;
  }
  const std::string before = ReadFile(settings);
  LoadFeatures(settings.string(), "filter=1,new=4");
  EXPECT_EQ(ReadFile(settings), before) << "the list is not written";
}

TEST_F(GameFeatures, ChangingAValueWritesOnlyThatFeature) {
  WriteFile(settings, "# mine\n[features]\npreset=custom\nmode_b=1\n");
  LoadFeatures(settings.string(), "");
  EXPECT_TRUE(SetFeatureValue("filter", 2));
  EXPECT_EQ(FeatureValue("filter"), 2);
  // Reads the file through a separate Ini, so this checks what was written and not the value in
  // memory.
  razori::Ini ini(settings);
  ini.load();
  EXPECT_EQ(ini.get("features", "filter"), "2");
  EXPECT_EQ(ini.lines.front(), "# mine");

  // Changed while running, then read back at the next start.
  LoadFeatures(settings.string(), "");
  EXPECT_EQ(FeatureValue("filter"), 2);
  EXPECT_TRUE(FeatureOn("mode_b"));
}

TEST_F(GameFeatures, ExclusiveMemberSwitchesItsPageOff) {
  WriteFile(settings, "[features]\npreset=custom\nmode_b=1\nother_x=1\n");
  LoadFeatures(settings.string(), "");
  ASSERT_TRUE(FeatureOn("mode_b"));
  SetFeatureValue("mode_a", 1);
  EXPECT_EQ(FeatureSetting("mode_a"), 1);
  EXPECT_EQ(FeatureSetting("mode_b"), 0);
  EXPECT_EQ(FeatureSetting("mode_c"), 0);
  EXPECT_EQ(FeatureSetting("other_x"), 1) << "another page";
  // The reload shows that the cleared mode_b went to the file as well as the newly set mode_a.
  LoadFeatures(settings.string(), "");
  EXPECT_TRUE(FeatureOn("mode_a"));
  EXPECT_FALSE(FeatureOn("mode_b"));

  // Switching off leaves the others alone.
  SetFeatureValue("mode_c", 1);
  SetFeatureValue("mode_c", 0);
  // mode_a went to 0 when mode_c was switched on. Switching mode_c off does not bring it back.
  EXPECT_EQ(FeatureSetting("mode_a"), 0);
}

TEST_F(GameFeatures, ExclusiveRuleReachesKeysNeverLoaded) {
  LoadFeatures("", "");
  // Any value but 0 should count as on here, and the 2 is kept as given.
  SetFeatureValue("mode_c", 2);
  EXPECT_EQ(FeatureSetting("mode_a"), 0);
  EXPECT_EQ(FeatureSetting("mode_c"), 2);
  EXPECT_FALSE(fs::exists(settings)) << "no settings file loaded, nothing written";
}

TEST_F(GameFeatures, TrainingAidHook) {
  WriteFile(settings, "[features]\npreset=custom\naid=2\n");
  TheGame().trainingAidsAllowed = AllowAids;
  LoadFeatures(settings.string(), "");
  g_allowAids = false;
  // The hook holds back the effective value only. FeatureSetting still gives the stored 2, so the
  // choice returns once the hook allows it.
  EXPECT_EQ(FeatureValue("aid"), 0);
  EXPECT_FALSE(FeatureOn("aid"));
  EXPECT_EQ(FeatureSetting("aid"), 2);
  g_allowAids = true;
  EXPECT_EQ(FeatureValue("aid"), 2);

  // Marked before loading: the mark survives LoadFeatures through the flag.
  g_allowAids = false;
  WriteFile(settings, "[features]\npreset=custom\nfilter=1\n");
  // filter is listed with flags 0, so the 0x20 seen below can come only from this call.
  TrainingAids({"filter"});
  LoadFeatures(settings.string(), "");
  EXPECT_EQ(FeatureValue("filter"), 0);
  EXPECT_EQ(FeatureList()[1].flags & 0x20u, 0x20u);
}

TEST_F(GameFeatures, LauncherFileGetsFlaggedFeaturesWhenItExists) {
  const fs::path launcher = dir / "launcher.ini";
  LoadFeatures(settings.string(), "");
  EXPECT_TRUE(SetFeatureValue("widescreen", 1));
  EXPECT_FALSE(fs::exists(launcher)) << "a missing launcher file is not created";

  WriteFile(launcher, "[window]\nwidth=800\n");
  // The launcher file takes on or off: the value 2 is written as 1. The missing section is added
  // after a blank line, and the next change rewrites the value in place.
  EXPECT_TRUE(SetFeatureValue("widescreen", 2));
  EXPECT_EQ(ReadFile(launcher), "[window]\nwidth=800\n\n[video]\nwidescreen=1\n");
  EXPECT_TRUE(SetFeatureValue("widescreen", 0));
  EXPECT_EQ(ReadFile(launcher), "[window]\nwidth=800\n\n[video]\nwidescreen=0\n");

  EXPECT_TRUE(SetFeatureValue("filter", 1));
  EXPECT_EQ(ReadFile(launcher).find("filter"), std::string::npos) << "no flag 0x10";
}

TEST_F(GameFeatures, FailedWritesAreReported) {
  // A folder where a file should be: it exists, cannot be read as a file and is never replaced.
  const fs::path blocked = dir / "blocked";
  fs::create_directories(blocked / "settings.ini");
  fs::create_directories(blocked / "launcher.ini");
  const fs::path path = blocked / "settings.ini";
  LoadFeatures(path.string(), "");
  ::testing::internal::CaptureStderr();
  // One call tries both files. The first failure does not stop the second attempt, so both
  // messages are expected.
  EXPECT_FALSE(SetFeatureValue("widescreen", 1));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(FeatureSetting("widescreen"), 1) << "the value in memory stands";
  EXPECT_NE(err.find("quorvalin: cannot write " + path.string() + "\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("quorvalin: cannot write " + (blocked / "launcher.ini").string() + "\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_TRUE(fs::is_empty(path));

  // Only the settings file fails: the launcher file is still written.
  WriteFile(dir / "launcher.ini", "[video]\n");
  // The new file is moved in beside the folder first, then takes its name once the folder is gone.
  // The plain remove works because the folder is still empty.
  fs::rename(dir / "launcher.ini", blocked / "x.ini");
  fs::remove(blocked / "launcher.ini");
  fs::rename(blocked / "x.ini", blocked / "launcher.ini");
  ::testing::internal::CaptureStderr();
  // One failed file is enough for false, even though the launcher file is written.
  EXPECT_FALSE(SetFeatureValue("widescreen", 0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorvalin: cannot write " + path.string() + "\n");
  EXPECT_EQ(ReadFile(blocked / "launcher.ini"), "[video]\nwidescreen=0\n");
}

TEST_F(GameFeatures, LaterFeatureReadsZeroUntilSet) {
  WriteFile(settings, "[features]\npreset=custom\nlate=1\n");
  LoadFeatures(settings.string(), "");
  TheGame().features.push_back({"late", "Other", "Late", "Added later", 0, {}});
  // The file holds late=1, but the feature was not in the list when the file was loaded, and
  // adding it does not read the file again.
  EXPECT_EQ(FeatureValue("late"), 0);
  SetFeatureValue("late", 1);
  EXPECT_EQ(FeatureValue("late"), 1);
}

TEST_F(GameFeatures, NullTextsGiveEmptyStrings) {
  // A null choice still takes its place in the list as an empty string, which keeps the numbers of
  // the choices after it.
  TheGame().features = {{"k", nullptr, "t", nullptr, 0, {nullptr}}};
  std::vector<razori::FeatureInfo> list = FeatureList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].page, "");
  EXPECT_EQ(list[0].help, "");
  EXPECT_EQ(list[0].choices, std::vector<std::string>{""});
}

// The data file goes where the settings file is: the path is cut after its last slash or
// backslash, whichever comes later. Without a settings path the result is empty, and with a bare
// file name it is the bare data name. The folders named here need not exist.
TEST(GameConveniences, DataFilePath) {
  LoadFeatures("", "");
  EXPECT_EQ(DataFilePath("a.dat"), "");
  LoadFeatures("dir/settings.ini", "");
  EXPECT_EQ(DataFilePath("a.dat"), "dir/a.dat");
  LoadFeatures("dir\\sub/x\\settings.ini", "");
  EXPECT_EQ(DataFilePath("a.dat"), "dir\\sub/x\\a.dat");
  LoadFeatures("settings.ini", "");
  EXPECT_EQ(DataFilePath("a.dat"), "a.dat");
  LoadFeatures("", "");
}

TEST(GameConveniences, RamMapsWorkRam) {
  // The pointers are global to the test program, so they are put back at the end.
  unsigned char* high = g_ramHigh;
  unsigned char* low = g_ramLow;
  g_ramHigh = nullptr;
  g_ramLow = nullptr;
  EXPECT_EQ(Ram(0x06001000), nullptr) << "not yet published";
  // Static because two arrays of 1 MB each could overrun the stack.
  static unsigned char highRam[0x100000];
  static unsigned char lowRam[0x100000];
  g_ramHigh = highRam;
  g_ramLow = lowRam;
  struct Case {
    uint32_t address;
    unsigned char* expected;
  };
  // Bit 0x20000000 makes no difference: 0x26001000 is 0x06001000, offset 0x1000. High RAM repeats
  // every 1 MB, so 0x06101000 lands on the same byte. Low RAM does not repeat: 0x00300000, one
  // past its end, gives null. Bit 0x40000000 is not ignored, so 0x46000000 gives null too.
  const Case cases[] = {
      {0x26001000, highRam + 0x1000}, {0x06101000, highRam + 0x1000},
      {0x060FFFFF, highRam + 0xFFFFF}, {0x00200010, lowRam + 0x10},
      {0x20280000, lowRam + 0x80000}, {0x05000000, nullptr},
      {0x00300000, nullptr},          {0x46000000, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(Ram(c.address), c.expected) << std::hex << c.address;
  g_ramHigh = high;
  g_ramLow = low;
}

TEST(GameConveniences, RunningAheadFlag) {
  EXPECT_FALSE(RunningAhead());
  SetRunningAhead(true);
  EXPECT_TRUE(RunningAhead());
  // The flag is global, and the first check above needs it to be false.
  SetRunningAhead(false);
  EXPECT_FALSE(RunningAhead());
}

}  // namespace
}  // namespace quorvalin
