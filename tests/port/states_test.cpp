// Save states: the state data and its header, loads in another run, bad data that must leave
// the running game as it was, the state slots beside the backup image and the reset point.

#include "game/port/states.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/menu.h"
#include "game/machine/state.h"
#include "game/port/port.h"
#include "tests/port/states_test_support.h"

namespace port {
namespace {

namespace fs = std::filesystem;
using quorvalin::test::TempDir;
using test::BootedPort;
using test::RunHashes;

// Saves into a new vector each time, so two calls can be compared without one seeing the other's
// bytes.
std::vector<uint8_t> Bytes(Port& port) {
  std::vector<uint8_t> bytes;
  port.SaveStateData(bytes);
  return bytes;
}

// Copies four bytes instead of casting the pointer, since `at` need not be aligned. The caller
// keeps at + 4 within the vector; nothing here checks it.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Replaces what the path held. An empty vector still creates a file, of length 0, and the stream
// closes on return, so the next read sees the whole file.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A failed read marks the test as failed but does not stop it.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadFile(path.string(), bytes));
  return bytes;
}

// Where each section's tag lies, in the order the state holds them.
std::vector<std::pair<std::string, size_t>> SectionStarts(const std::vector<uint8_t>& state) {
  std::vector<std::pair<std::string, size_t>> found;
  // Starting past the header keeps the game identifier and the other header fields out of the
  // search.
  size_t from = kStateHeaderSize;
  // "SH2 " stands here twice because the state holds two sections with that tag, one after the
  // other.
  for (const char* tag : {"MACH", "SH2 ", "SH2 ", "M68K", "SCSP", "VIDE", "ENDM", "BIOS", "MUSI"}) {
    const char bytes[4] = {tag[3], tag[2], tag[1], tag[0]};  // stored little-endian
    auto at = std::search(state.begin() + static_cast<std::ptrdiff_t>(from), state.end(), bytes,
                          bytes + 4);
    EXPECT_NE(at, state.end()) << tag;
    // A missing tag ends the list early, so a caller that counts the sections sees fewer than
    // nine.
    if (at == state.end()) break;
    from = static_cast<size_t>(at - state.begin());
    found.push_back({tag, from});
    // Steps over the tag just found; without this the second "SH2 " would match the first one
    // again.
    from += 4;
  }
  return found;
}

TEST(StateData, HasTheHeaderAndIsTheSameWhenSavedTwice) {
  TempDir dir("states-test");
  auto port = BootedPort(dir.path());
  // Moves the game on from the booted state, so the bytes saved are not simply those that were
  // loaded.
  RunHashes(*port, 3);
  const std::vector<uint8_t> a = Bytes(*port);
  const std::vector<uint8_t> b = Bytes(*port);
  EXPECT_EQ(a, b);
  ASSERT_GT(a.size(), 4u * 1048576u);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "TSVQ");
  EXPECT_EQ(Word(a, 4), 8u);
  // Built from a pointer, the string ends at the first NUL, so this also needs the identifier at
  // offset 8 to be terminated.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[8])), "korvane_drifthawk");
  // Tags are stored little-endian, so the end tag ENDS reads backwards in the bytes.
  EXPECT_EQ(std::string(a.end() - 4, a.end()), "SDNE");
  uint64_t audio;
  // The state ends with an 8-byte audio hash and the 4-byte end tag, which puts the hash 12 bytes
  // before the end.
  std::memcpy(&audio, &a[a.size() - 12], 8);
  EXPECT_EQ(audio, port->audioHash);
  EXPECT_EQ(SectionStarts(a).size(), 9u);
  EXPECT_EQ(SectionStarts(a)[0].second, kStateHeaderSize);
  port->Shutdown();
}

// One case: a run saves at frame booted + before and is then compared for `after` frames. The demo
// disc saves at 160 + 4 = 164 and is compared up to 176, so its own save at frame 167 falls within
// the compared frames.
struct AnotherRun {
  const char* disc;
  uint64_t booted;  // frames run before the test's own
  uint64_t before;  // frames with input before the state is saved
  uint64_t after;   // frames compared after it
  bool stateDisc;   // the state disc's saves are switched off: the other run has no backup image
};

class LoadedInAnotherRun : public testing::TestWithParam<AnotherRun> {};

// The demo disc draws, plays its music and writes its save at frame 167, after the state.
INSTANTIATE_TEST_SUITE_P(StateData, LoadedInAnotherRun,
                         testing::Values(AnotherRun{"discs/states.iso", test::kBootFrames, 20, 40,
                                                    true},
                                         AnotherRun{"discs/demo_quicksave.iso", 160, 4, 12, false}),
                         [](const testing::TestParamInfo<AnotherRun>& info) {
                           // The name goes by position in the list above: index 0 is "states" and
                           // any other is "demo". A third case needs a name of its own, since
                           // gtest refuses duplicates.
                           return info.index == 0 ? std::string("states") : std::string("demo");
                         });

TEST_P(LoadedInAnotherRun, RepeatsTheFramesAfterTheState) {
  const AnotherRun& c = GetParam();
  TempDir dir("states-test");
  std::vector<uint8_t> saved;
  std::vector<uint64_t> expected;
  Movie input;
  // The pad words at the moment of saving, which the test carries to the second run itself, beside
  // the state data.
  uint16_t padsAtSave[2];
  {
    auto a = BootedPort(dir.path() / "a", "", c.disc, c.booted);
    // Done before the save, so the switch lies in the saved RAM and reaches the second run through
    // the load; that run never sets it itself.
    if (c.stateDisc) test::NoBackupTraffic(*a);
    a->autoSeed = 9;
    a->record = (dir.path() / "a.movie").string();
    RunHashes(*a, c.before);
    a->SaveStateData(saved);
    padsAtSave[0] = a->pads[0].load();
    padsAtSave[1] = a->pads[1].load();
    expected = RunHashes(*a, c.after);
    // Copied out here because the port is destroyed at the end of this block, before the second
    // run starts.
    input = a->recorded;
    a->Shutdown();
  }
  // Another run, elsewhere in its own game: the state and the same input from there on.
  auto b = test::StartStateDisc(dir.path() / "b", "", c.disc);
  // Gives the second run a history of its own, which the load has to replace completely.
  RunHashes(*b, 5);
  std::string error;
  ASSERT_TRUE(b->LoadStateData(saved, error)) << error;
  // The frame number the first run had reached when it saved: 112 + 20 = 132 for the state disc,
  // 160 + 4 = 164 for the demo.
  b->frame = c.booted + c.before;
  b->pads[0].exchange(padsAtSave[0]);
  b->pads[1].exchange(padsAtSave[1]);
  // The recorded input is handed over in memory; the test does not load it from the path the first
  // run recorded to.
  b->movie = "played";
  b->played = input;
  // Compares the hash after every frame, so a run that drifts and comes back still fails.
  EXPECT_EQ(RunHashes(*b, c.after), expected);
  b->Shutdown();
}

TEST(StateData, BadDataIsRefusedAndLeavesTheGameAsItWas) {
  TempDir dir("states-test");
  // A state of another disc: right header, another disc's fingerprint.
  std::vector<uint8_t> otherDisc;
  {
    auto other = test::StartStateDisc(dir.path() / "other", "", "discs/boot.iso");
    RunHashes(*other, 2);
    other->SaveStateData(otherDisc);
    other->Shutdown();
  }

  // The game that never tries.
  std::vector<uint8_t> good;
  std::vector<uint64_t> expected;
  {
    auto reference = BootedPort(dir.path() / "reference");
    // Comes before `good` is saved, so the port that loads `good` below leaves its backup image
    // alone as well.
    test::NoBackupTraffic(*reference);
    RunHashes(*reference, 10);
    good = Bytes(*reference);
    expected = RunHashes(*reference, 20);
    reference->Shutdown();
  }
  auto port = test::StartStateDisc(dir.path() / "run");
  std::string loaded;
  ASSERT_TRUE(port->LoadStateData(good, loaded)) << loaded;
  // Every refused load below must leave this hash unchanged.
  const uint64_t hash = port->StateHash();

  struct Case {
    std::string name;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  // Keeps the first `size` bytes of the good state; `size` must not exceed its length.
  auto cut = [&](const std::string& name, size_t size) {
    cases.push_back({name, std::vector<uint8_t>(good.begin(), good.begin() + size)});
  };
  // Overwrites bytes in a copy of the good state without changing its length, so the patch must
  // fit between `at` and the end.
  auto changed = [&](const std::string& name, size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> data = good;
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    cases.push_back({name, data});
  };
  cut("empty", 0);
  cut("7 bytes", 7);
  // One byte less than the 40-byte header, while the next case has the full header and no section
  // at all.
  cut("39 bytes", 39);
  cut("the header alone", 40);
  const auto sections = SectionStarts(good);
  for (size_t i = 0; i < sections.size(); ++i) {
    const size_t start = sections[i].second;
    // The last section has no successor; it ends where the 12 bytes of audio hash and end tag
    // begin.
    const size_t next = i + 1 < sections.size() ? sections[i + 1].second : good.size() - 12;
    cut("cut at " + sections[i].first, start);
    // Six bytes keep the 4-byte tag and two bytes of what follows it. In the first section, that
    // is half of the length word.
    cut("cut inside " + sections[i].first, start + 6);
    cut("cut in the middle of " + sections[i].first, (start + next) / 2);
  }
  cut("cut before the audio hash", good.size() - 12);
  // Leaves four of the hash's eight bytes.
  cut("cut inside the audio hash", good.size() - 8);
  cut("one byte short", good.size() - 1);
  changed("another magic", 0, {'T', 'S', 'V', 'X'});
  // Little-endian 7, where the header test expects 8.
  changed("another version", 4, {7, 0, 0, 0});
  changed("another game", 8, {'x'});
  // Fills the 32 bytes from offset 8 with no NUL among them. The first 17 characters are the right
  // identifier, so a comparison of that prefix alone would accept it.
  std::vector<uint8_t> noNul(32, 'k');
  std::memcpy(noNul.data(), "korvane_drifthawk", 17);
  changed("an identifier without its end", 8, noNul);
  changed("a wrong section tag", sections[1].second, {'X', 'X', 'X', 'X'});
  // High work RAM's length one byte short: a section of the wrong size.
  changed("a section of the wrong size", sections[0].second + 4, {0xFF, 0xFF, 0x0F, 0x00});
  changed("a wrong end tag", good.size() - 4, {'E', 'N', 'D', 'X'});
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 random(5);
  std::vector<uint8_t> noise(good.size());
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  cases.push_back({"random bytes", noise});
  // The case above already holds its own copy of the noise, so putting the good header here does
  // not alter it.
  std::copy(good.begin(), good.begin() + 40, noise.begin());
  cases.push_back({"random bytes after a good header", noise});
  cases.push_back({"a state of another disc", otherDisc});

  // All cases go to the same running port, so damage done by one refused load would also show in
  // those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(port->LoadStateData(c.data, error));
    EXPECT_EQ(error, "This state is from another version of the game program.");
    EXPECT_EQ(port->StateHash(), hash);
    // Stricter than the hash: saving again must give back the loaded state byte for byte.
    EXPECT_TRUE(Bytes(*port) == good);
  }
  // And it runs on as a game that never tried.
  EXPECT_EQ(RunHashes(*port, 20), expected);
  port->Shutdown();
}

TEST(StateFiles, SlotsLieBesideTheBackupImage) {
  TempDir dir("states-test");
  // Never started: StatePath needs only the backup path to be set.
  Port paths;
  paths.backup = "/saves/korvane/backup.bin";
  EXPECT_EQ(paths.StatePath(1), "/saves/korvane/state1.bin");
  EXPECT_EQ(paths.StatePath(9), "/saves/korvane/state9.bin");
  EXPECT_EQ(paths.StatePath(-2), "/saves/korvane/state-2.bin");
  // With no folder in the backup path, the slot has none either.
  paths.backup = "backup.bin";
  EXPECT_EQ(paths.StatePath(3), "state3.bin");

  auto port = BootedPort(dir.path());
  test::NoBackupTraffic(*port);
  std::string error;
  EXPECT_FALSE(port->LoadState(port->StatePath(4), error));
  EXPECT_EQ(error, "There is no state in this slot.");
  RunHashes(*port, 5);
  const uint64_t at = port->StateHash();
  const std::vector<uint8_t> state = Bytes(*port);
  ASSERT_TRUE(port->SaveState(port->StatePath(4), error)) << error;
  // The slot file is exactly the state data, with nothing added around it.
  EXPECT_EQ(ReadBytes(dir / "state4.bin"), state);
  EXPECT_NE(port->stateNote.find((dir / "state4.bin").string()), std::string::npos);
  EXPECT_EQ(port->stateNote.find("temporary"), std::string::npos);
  const std::vector<uint64_t> after = RunHashes(*port, 10);
  ASSERT_TRUE(port->LoadState(port->StatePath(4), error)) << error;
  EXPECT_EQ(port->StateHash(), at);
  EXPECT_EQ(RunHashes(*port, 10), after);

  // An empty file is no state; a folder in the slot's place is no slot.
  WriteBytes(dir / "state5.bin", {});
  EXPECT_FALSE(port->LoadState(port->StatePath(5), error));
  EXPECT_EQ(error, "This state is from another version of the game program.");
  // Loading treats a folder like an empty slot, while saving must fail on it.
  fs::create_directory(dir / "state6.bin");
  EXPECT_FALSE(port->LoadState(port->StatePath(6), error));
  EXPECT_EQ(error, "There is no state in this slot.");
  EXPECT_FALSE(port->SaveState(port->StatePath(6), error));
  EXPECT_EQ(error, "The state could not be written.");

  // A file that is not a state is not replaced.
  { std::ofstream(dir / "notes.txt") << "my notes"; }
  EXPECT_FALSE(port->SaveState((dir / "notes.txt").string(), error));
  EXPECT_EQ(error, "The state could not be written.");
  std::ifstream notes(dir / "notes.txt");
  std::string text;
  std::getline(notes, text);
  EXPECT_EQ(text, "my notes");
  port->Shutdown();
}

TEST(StateFiles, AFailedSaveKeepsTheSlotsEarlierState) {
  TempDir dir("states-test");
  auto port = BootedPort(dir.path());
  std::string error;
  ASSERT_TRUE(port->SaveState(port->StatePath(2), error));
  const std::vector<uint8_t> earlier = ReadBytes(dir / "state2.bin");
  // Makes the new state differ from the earlier one; otherwise a slot that was overwritten would
  // look untouched.
  RunHashes(*port, 3);

  // Writes past 1 MiB fail, as on a full disc.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, the write
  // returns an error instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, so it can be raised again afterwards. A state is larger than 4
  // MiB, so 1 MiB cuts its write short.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, so that the limit applies to the save alone.
  const bool saved = port->SaveState(port->StatePath(2), error);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);

  EXPECT_FALSE(saved);
  EXPECT_EQ(error, "The state could not be written.");
  EXPECT_EQ(ReadBytes(dir / "state2.bin"), earlier);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);  // the backup image and the slot: no temporary file left
  port->Shutdown();
}

TEST(StateFiles, WithoutABackupPathSlotsSayTheyGoWithTheRun) {
  TempDir dir("states-test");
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the string getenv returned.
  const std::string kept = old != nullptr ? old : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  Port port;
  port.disc = quorvalin::test::FixturePath("discs/states.iso");
  port.headless = true;
  ASSERT_TRUE(port.Init());
  // The slot lies in the run's private folder, never at a name others could predict.
  const fs::path slot = port.StatePath(1);
  EXPECT_EQ(slot.parent_path(), fs::path(port.backupFolder));
  EXPECT_NE(slot.parent_path(), dir.path());
  std::string error;
  ASSERT_TRUE(port.SaveState(slot.string(), error)) << error;
  EXPECT_NE(port.stateNote.find(slot.string()), std::string::npos);
  EXPECT_NE(port.stateNote.find("removed when the game ends"), std::string::npos);
  port.Shutdown();
  EXPECT_FALSE(fs::exists(slot));
  EXPECT_FALSE(fs::exists(port.backupFolder));
  // `old` only tells whether the variable was set, since unset and empty are different; its value
  // comes from the copy.
  if (old != nullptr)
    setenv("TMPDIR", kept.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(ResetPoint, GoingBackRepeatsTheFramesAfterIt) {
  TempDir dir("states-test");
  auto port = BootedPort(dir.path());
  test::NoBackupTraffic(*port);
  std::string error;
  EXPECT_FALSE(port->GoToResetPoint(error));
  EXPECT_EQ(error, "No reset point has been set.");
  port->autoSeed = 3;
  RunHashes(*port, 6);
  const uint16_t pad1 = port->pads[0].load();
  EXPECT_TRUE(port->SetResetPoint(error));
  // From here the pads keep the word read above, which is why restoring that word is enough to
  // repeat these frames.
  port->autoSeed = 0;  // the same input after the reset point
  const std::vector<uint64_t> first = RunHashes(*port, 15);
  // Leads the game down another path first, so that going back has something to undo.
  port->pads[0].exchange(0x8000);
  RunHashes(*port, 5);
  ASSERT_TRUE(port->GoToResetPoint(error)) << error;
  port->pads[0].exchange(pad1);
  EXPECT_EQ(RunHashes(*port, 15), first);
  port->Shutdown();
}

// The row of the open top level with this kind (and, for an action row, this action).
int32_t RowOf(const razori::Menu& menu, int32_t kind, int32_t action = 0) {
  for (size_t i = 0; i < menu.rows.size(); ++i) {
    const razori::Menu::Row& row = menu.rows[i];
    if (row.kind != kind) continue;
    // A menu row holds only an index; the action's number is in the flat row it points to.
    if (kind == razori::Menu::kAction && menu.flat_rows[row.index].value != action) continue;
    return static_cast<int32_t>(i);
  }
  // Marks the test as failed, yet it runs on with row 0.
  ADD_FAILURE() << "no row of kind " << kind;
  return 0;
}

// Opens the menu and confirms the row.
void Choose(Port& port, int32_t kind, int32_t action = 0) {
  port.menu.Open(true);
  // Set after Open, because the row is looked up among those of the opened menu.
  port.menu.menu.cursor = RowOf(port.menu.menu, kind, action);
  // Press turns the key into a choice, and MenuAct carries it out on the port.
  port.MenuAct(port.menu.Press(razori::kMenuConfirm));
}

TEST(MenuActions, SaveLoadAndTheResetPointThroughTheMenu) {
  TempDir dir("states-test");
  auto port = BootedPort(dir.path());
  test::NoBackupTraffic(*port);
  RunHashes(*port, 2);

  // Slot 9, chosen with Right on the slot row.
  port->menu.Open(true);
  port->menu.menu.cursor = RowOf(port->menu.menu, razori::Menu::kSlot);
  // Eight steps to the right, from slot 1 to slot 9.
  for (int i = 0; i < 8; ++i) port->MenuAct(port->menu.Press(razori::kMenuRight));
  ASSERT_EQ(port->menu.menu.slot, 9);
  const uint64_t at = port->StateHash();
  // Choose opens the menu again, so the file name checked below also shows that the chosen slot
  // outlasts this.
  Choose(*port, razori::Menu::kSave);
  EXPECT_FALSE(port->menu.menu.open);
  EXPECT_TRUE(fs::exists(dir / "state9.bin"));
  const std::vector<uint64_t> after = RunHashes(*port, 5);
  Choose(*port, razori::Menu::kLoad);
  EXPECT_FALSE(port->menu.menu.open);
  EXPECT_EQ(port->StateHash(), at);
  EXPECT_EQ(RunHashes(*port, 5), after);

  // An empty slot and a missing reset point keep the menu open with the reason.
  port->menu.menu.slot = 3;
  Choose(*port, razori::Menu::kLoad);
  EXPECT_TRUE(port->menu.menu.open);
  EXPECT_EQ(port->menu.menu.message, "There is no state in this slot.");
  // Action 2 goes back to the reset point and action 1, used below, sets it.
  Choose(*port, razori::Menu::kAction, 2);
  EXPECT_TRUE(port->menu.menu.open);
  EXPECT_EQ(port->menu.menu.message, "No reset point has been set.");

  Choose(*port, razori::Menu::kAction, 1);
  EXPECT_FALSE(port->menu.menu.open);
  const uint64_t point = port->StateHash();
  RunHashes(*port, 4);
  Choose(*port, razori::Menu::kAction, 2);
  EXPECT_FALSE(port->menu.menu.open);
  EXPECT_EQ(port->StateHash(), point);
  port->Shutdown();
}

}  // namespace
}  // namespace port
