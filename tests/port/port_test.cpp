// The port's run in this process: the temporary backup image, the state hash and the sample
// sink.

#include "game/port/port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "game/runtime/game.h"
#include "game/runtime/razori_internal.h"
#include "tests/fixture_path.h"

namespace port {
namespace {

namespace fs = std::filesystem;

// TMPDIR pointed at a private folder for one test.
class TempFolder {
 public:
  // The parent folder is looked up while TMPDIR still has its old value. mkdtemp replaces the X's
  // inside the string's own buffer, so pattern holds the real folder name once the call returns;
  // on failure path_ is empty.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "port-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    // Copied into old_ before setenv runs, because the pointer getenv returns may not stay valid
    // once the environment changes.
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMPDIR", path_.c_str(), 1);
  }
  // A variable that was unset is unset again rather than left as an empty string, which other code
  // could tell apart.
  ~TempFolder() {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    // The error_code form keeps remove_all from throwing a filesystem error out of a destructor.
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_, old_;
  bool had_ = false;
};

TEST(TemporaryBackup, IsANewPrivateFileThatNoPlantedLinkRedirects) {
  TempFolder tmp;
  const std::string victim = tmp.path() + "/victim.txt";
  { std::ofstream(victim) << "keep"; }
  // The name a predictable scheme would choose, planted as a link.
  const std::string planted = tmp.path() + "/quorvalin-backup-" + std::to_string(getpid()) + ".bin";
  // Anything that opened this name for writing would follow the link and change victim.txt, which
  // the last check of the test would notice.
  fs::create_symlink(victim, planted);

  std::string folder, file;
  ASSERT_TRUE(MakeTemporaryBackup(folder, file));
  // The new folder sits directly in TMPDIR and the file directly in that folder, one level each.
  EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp.path()));
  EXPECT_EQ(fs::path(file).parent_path(), fs::path(folder));
  EXPECT_NE(file, planted);
  // lstat does not follow links, so a link in place of the folder or the file would fail the type
  // checks below.
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Only the group and other bits are tested; the owner's bits may be whatever the creating call
  // chose.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(st.st_size, 0);

  // A second call while the first folder still exists has to choose another name.
  std::string folder2, file2;
  ASSERT_TRUE(MakeTemporaryBackup(folder2, file2));
  EXPECT_NE(folder2, folder);

  std::ifstream in(victim);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST(TemporaryBackup, FailsCleanlyWhenTheTemporaryFolderIsMissing) {
  TempFolder tmp;
  // The folder "gone" is never created. Both results are accepted here: a plain failure, or
  // success with a file that really exists.
  setenv("TMPDIR", (tmp.path() + "/gone").c_str(), 1);
  std::string folder, file;
  // temp_directory_path rejects a missing folder; the fallback is /tmp, which exists.
  if (MakeTemporaryBackup(folder, file)) {
    EXPECT_TRUE(fs::is_regular_file(file));
    std::error_code error;
    // A file made by the fallback lies outside tmp, so its destructor would not remove it. The
    // file goes first, as fs::remove deletes a folder only when it is empty.
    fs::remove(file, error);
    fs::remove(folder, error);
  }
}

// The hash as its definition reads, byte by byte.
uint64_t ReferenceHash(const quorvalin::machine::Machine& m, const std::vector<uint32_t>& pixels,
                       uint64_t audio) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto mix = [&h](uint64_t w) { h = (h ^ w) * 0x100000001B3ull; };
  // Whole groups of eight bytes are mixed as one word, lowest byte first, and what is left over is
  // mixed one byte per step. Twelve bytes thus take five steps: one word and four single bytes.
  // Building the word with shifts keeps the result the same on any host byte order.
  auto bytes = [&mix](const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w = 0;
      for (int k = 0; k < 8; ++k) w |= uint64_t{b[i + k]} << (8 * k);
      mix(w);
    }
    for (; i < n; ++i) mix(b[i]);
  };
  bytes(m.highRamData.data(), m.highRamData.size());
  bytes(m.lowRamData.data(), m.lowRamData.size());
  // Master before slave, each as R0 to R15, PC, then PR: 18 registers of 4 bytes fill the 72
  // bytes, which is nine whole words and no tail.
  for (const quorvalin::machine::SH2* cpu : {&m.master, &m.slave}) {
    uint8_t regs[72];
    for (int i = 0; i < 18; ++i) {
      const uint32_t v = i < 16 ? cpu->R[i] : i == 16 ? cpu->PC : cpu->PR;
      for (int k = 0; k < 4; ++k) regs[4 * i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    bytes(regs, 72);
  }
  std::vector<uint8_t> pb;
  for (uint32_t p : pixels)
    for (int k = 0; k < 4; ++k) pb.push_back(static_cast<uint8_t>(p >> (8 * k)));
  bytes(pb.data(), pb.size());
  // The sound's hash goes in as one 64-bit word, not as eight bytes.
  mix(audio);
  return h;
}

TEST(StateHash, CoversRamRegistersPictureAndSound) {
  Port port;
  // The machine is made by hand and Init is not called, so the hash needs no disc.
  port.machine = std::make_unique<quorvalin::machine::Machine>();
  quorvalin::machine::Machine& m = *port.machine;
  ASSERT_EQ(m.highRamData.size(), 1048576u);
  ASSERT_EQ(m.lowRamData.size(), 1048576u);
  m.highRamData[3] = 0x12;
  // The last byte of the RAM, so a hash that stopped short of the end would differ from the
  // reference.
  m.highRamData[1048575] = 0x34;
  m.lowRamData[8] = 0x56;
  m.master.R[1] = 0x01020304;
  m.master.PC = 0x06004000;
  m.master.PR = 0x0600405A;
  m.slave.R[15] = 0x06002000;
  port.shownPixels = {0xFF0000FFu, 0x00FF00FFu, 0x12345678u};  // an odd count: a byte tail
  port.shownWidth = 3;
  port.shownHeight = 1;
  port.audioHash = 77;

  const uint64_t h = port.StateHash();
  EXPECT_EQ(h, ReferenceHash(m, port.shownPixels, 77));

  // Each part moves it.
  m.slave.PR = 1;
  EXPECT_NE(port.StateHash(), h);
  m.slave.PR = 0;
  // Putting the register back gives the old hash again, so StateHash depends on the current values
  // and not on earlier calls.
  EXPECT_EQ(port.StateHash(), h);
  // Flips one bit of the third pixel, 0x12345678 to 0x13345678. Its four bytes are the ones hashed
  // singly, after the word made of the first two pixels.
  port.shownPixels[2] ^= 0x01000000u;
  EXPECT_NE(port.StateHash(), h);
  port.shownPixels[2] ^= 0x01000000u;
  port.audioHash = 78;
  EXPECT_NE(port.StateHash(), h);
  port.audioHash = 77;

  // Without the picture it is the hash of an empty picture.
  port.hashNoPicture = true;
  // An empty picture adds no step at all, while the sound's 77 is still mixed in.
  EXPECT_EQ(port.StateHash(), ReferenceHash(m, {}, 77));
}

TEST(PortInit, HeadlessRunDrawsInSoftwareAndHashesOnlySoundNotRunAhead) {
  TempFolder tmp;
  Port port;
  port.disc = quorvalin::test::FixturePath("discs/boot.iso");
  port.headless = true;
  ASSERT_TRUE(port.Init());
  for (const razori::FeatureInfo& f : quorvalin::FeatureList()) EXPECT_NE(f.key, "widescreen");
  EXPECT_TRUE(quorvalin::TheGame().features.size() >= 5u);

  // The sample sink's running hash.
  const uint64_t before = port.audioHash;
  port.machine->chip->sampleSink(-1, 2);
  const uint64_t p = 0x100000001B3ull;
  // The left sample goes first, as 16 bits without sign extension: -1 becomes 0xFFFF. The right
  // sample, 2, takes a second step.
  EXPECT_EQ(port.audioHash, ((before ^ 0xFFFFu) * p ^ 2u) * p);
  const uint64_t after = port.audioHash;
  quorvalin::SetRunningAhead(true);
  port.machine->chip->sampleSink(5, 5);
  // Cleared before the frames below, which have to count as real ones.
  quorvalin::SetRunningAhead(false);
  EXPECT_EQ(port.audioHash, after);

  // A few frames; the picture is the Saturn's own size.
  for (int i = 0; i < 3; ++i) port.RunFrame();
  EXPECT_EQ(port.frame, 3u);
  EXPECT_EQ(port.shownWidth, 320u);
  EXPECT_EQ(port.shownHeight, 224u);
  EXPECT_GE(port.shownSerial, 1u);
  // The temporary backup image lives in a private folder in the temporary folder.
  EXPECT_TRUE(port.removeBackup);
  // The path is tmp, then the private folder, then the file, hence two steps up.
  EXPECT_EQ(fs::path(port.backup).parent_path().parent_path(), fs::path(tmp.path()));
  EXPECT_EQ(fs::file_size(port.backup), 32768u);
  port.Shutdown();
  // Shutdown deletes the file and its folder but leaves both path strings set, so they can still
  // be checked here.
  EXPECT_FALSE(fs::exists(port.backup));
  EXPECT_FALSE(fs::exists(port.backupFolder));
}

TEST(PortInit, SyncPointsAreSeparatedByBlanksAndCommas) {
  TempFolder tmp;
  struct Case {
    const char* text;
    std::vector<uint32_t> points;
  };
  // The numbers are hexadecimal without a prefix, and a run of blanks and commas counts as one
  // separator. In the fourth case "x" is not a number: it yields 0 and ends the list, so 6002000
  // is not read.
  const Case cases[] = {
      {"6001000 6002000", {0x6001000, 0x6002000}},
      {"6001000\t,6002000", {0x6001000, 0x6002000}},
      {" ,\t6001000,,\t 200010 ", {0x6001000, 0x200010}},
      {"6001000,x,6002000", {0x6001000, 0}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Set before Init, which has the list ready in g_rt by the time it returns.
    setenv("QUORVALIN_SYNC_POINTS", c.text, 1);
    Port port;
    port.disc = quorvalin::test::FixturePath("discs/boot.iso");
    port.headless = true;
    ASSERT_TRUE(port.Init());
    ASSERT_NE(quorvalin::g_rt, nullptr);
    EXPECT_EQ(quorvalin::g_rt->syncPoints, c.points);
    port.Shutdown();
  }
  unsetenv("QUORVALIN_SYNC_POINTS");
}

TEST(PortFeatures, RegisteringAgainRestoresTheListInItsOrder) {
  std::vector<quorvalin::Feature>& list = quorvalin::TheGame().features;
  // The list belongs to the whole process, so it is copied here and put back at the end for the
  // tests that follow.
  const std::vector<quorvalin::Feature> saved = list;
  const auto keys = [&list] {
    std::vector<std::string> out;
    for (const quorvalin::Feature& f : list) out.push_back(f.key);
    return out;
  };
  RegisterPortFeatures();
  const std::vector<std::string> first = keys();
  ASSERT_GE(first.size(), 3u);
  RegisterPortFeatures();
  EXPECT_EQ(keys(), first) << "nothing twice";
  // A start that draws in software takes widescreen out; the next start's registration (a
  // second game in one process) brings it back where it was.
  for (size_t i = 0; i < list.size(); ++i)
    if (std::string(list[i].key) == "widescreen") list.erase(list.begin() + static_cast<long>(i));
  // Makes sure widescreen really was in the list and has been removed; otherwise the last
  // comparison would prove nothing.
  ASSERT_NE(keys(), first);
  RegisterPortFeatures();
  EXPECT_EQ(keys(), first);
  list = saved;
}

}  // namespace
}  // namespace port
