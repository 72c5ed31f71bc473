// Host versions of the shared library routines against guest memory, a test disc and pad words.

#include <gtest/gtest.h>

#include <vector>

#include "game/machine/state.h"
#include "game/port/disc_files.h"
#include "game/runtime/shared_lifts.h"
#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

constexpr uint32_t kRoutineAt = 0x06020000;  // PC of the served call
constexpr uint32_t kName = 0x06030000;
constexpr uint32_t kRequest = 0x06030100;
constexpr uint32_t kDest = 0x06040000;

class SharedRoutines : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    AttachMode(2);
    ASSERT_TRUE(disc.Open(FixturePath("discs/files.iso")));
    SetDiscFileReader([this](const std::string& name, std::vector<unsigned char>& out) {
      return disc.Read(name, out);
    });
    SetDiscSectorReader([this](uint32_t sector, unsigned char* out) {
      return sector >= 150 && disc.ReadSector(sector - 150, out);
    });
    cpu().PC = kRoutineAt;
    cpu().PR = 0x06001234;
  }
  void TearDown() override {
    SetDiscFileReader(nullptr);
    SetDiscSectorReader(nullptr);
    SetPadReader(nullptr);
    RuntimeTest::TearDown();
  }
  bool Run(const shared::Routine& r) {
    cpu().PC = kRoutineAt;
    Guest g(cpu());
    return r.routine(g);
  }
  void PutString(uint32_t at, const std::string& s) {
    std::vector<unsigned char> bytes(s.begin(), s.end());
    bytes.push_back(0);
    PutBytes(*m, at, bytes);
  }
  void PutLong(uint32_t at, uint32_t v) {
    PutBytes(*m, at, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
  port::DiscFiles disc;
};

TEST_F(SharedRoutines, GfsOpenStartPollClose) {
  std::vector<unsigned char> data;
  ASSERT_TRUE(disc.Read("DATA.BIN", data));
  PutString(kName, "SUB\\X/DATA.BIN");
  cpu().R[4] = kName;
  ASSERT_TRUE(Run(shared::kGfsOpen));
  EXPECT_EQ(cpu().R[0], 0x7F100000u);
  EXPECT_EQ(cpu().PC, 0x06001234u);
  const uint32_t handle = cpu().R[0];

  // A count larger than the file copies only the file.
  PutLong(kRequest, 0);
  PutLong(kRequest + 4, kDest);
  PutLong(kRequest + 8, 0x10000);
  PutLong(kRequest + 12, 0x10000);  // the product overflows 32 bits
  cpu().R[4] = handle;
  cpu().R[5] = kRequest;
  ASSERT_TRUE(Run(shared::kGfsStart));
  EXPECT_EQ(std::vector<unsigned char>(m->highRam + 0x40000, m->highRam + 0x40000 + data.size()),
            data);
  cpu().R[4] = handle;
  ASSERT_TRUE(Run(shared::kGfsPoll));
  EXPECT_EQ(cpu().R[0], 256u);
  ASSERT_TRUE(Run(shared::kGfsPoll));
  EXPECT_EQ(cpu().R[0], 257u);

  // Open, close, open again: slot 0 both times.
  cpu().R[4] = kName;
  ASSERT_TRUE(Run(shared::kGfsOpen));
  EXPECT_EQ(cpu().R[0], 0x7F100000u);
  cpu().R[4] = cpu().R[0];
  ASSERT_TRUE(Run(shared::kGfsClose));
  cpu().R[4] = kName;
  ASSERT_TRUE(Run(shared::kGfsOpen));
  EXPECT_EQ(cpu().R[0], 0x7F100000u);

  // Not files, not handles.
  PutString(kName, "SUB/");
  cpu().R[4] = kName;
  EXPECT_FALSE(Run(shared::kGfsOpen));
  for (const shared::Routine* r : {&shared::kGfsStart, &shared::kGfsPoll, &shared::kGfsClose}) {
    cpu().R[4] = 0x7F0FFFFF;
    EXPECT_FALSE(Run(*r)) << r->name;
  }
  cpu().R[4] = 0x7F10FFFF;  // a handle past the table
  ASSERT_TRUE(Run(shared::kGfsPoll));
  EXPECT_EQ(cpu().R[0], 257u);
}

TEST_F(SharedRoutines, GfsFreadReadsSectors) {
  std::vector<unsigned char> data;
  ASSERT_TRUE(disc.Read("DATA.BIN", data));
  const uint32_t record = 0x06030200;
  PutLong(record + 16, disc.names.at("DATA.BIN").lba + 150);
  PutLong(record + 28, 2048);
  PutLong(record + 32, 10);
  PutLong(record + 72, 0xFFFFFFFFu);
  cpu().R[4] = record;
  cpu().R[5] = 4;
  cpu().R[6] = kDest;
  cpu().R[7] = 3 * 2048;
  ASSERT_TRUE(Run(shared::kGfsFread));
  EXPECT_EQ(cpu().R[0], 6144u);
  EXPECT_EQ(GetLong(*m, record + 72), 3u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, m->highRam + 0x40000));

  // Guest-controlled counts beyond what any transfer can hold are declined.
  PutLong(record + 32, 0xFFFFFFF0u);
  PutLong(record + 72, 0);
  cpu().R[5] = 0xFFFFFFFFu;
  cpu().R[7] = 0xFFFFFFFFu;
  EXPECT_FALSE(Run(shared::kGfsFread));
  PutLong(record + 28, 2352);
  cpu().R[5] = 1;
  EXPECT_FALSE(Run(shared::kGfsFread)) << "sector size";
}

TEST_F(SharedRoutines, Am2LoadFileAndPads) {
  std::vector<unsigned char> data;
  ASSERT_TRUE(disc.Read("ODD.BIN", data));
  PutLong(kRoutineAt + 128, 0x06030300);
  PutLong(kRoutineAt + 132, 0x06030304);
  PutString(kName, "ODD.BIN");
  cpu().R[4] = kName;
  cpu().R[5] = 0x00200001;  // odd, low work RAM
  ASSERT_TRUE(Run(shared::kAm2LoadFile));
  EXPECT_EQ(cpu().R[0], 256u);
  EXPECT_EQ(GetLong(*m, 0x06030300), kName);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), m->lowRam + 1));
  PutString(kName, "NONE.BIN");
  EXPECT_FALSE(Run(shared::kAm2LoadFile));

  const uint32_t base = 0x06030400;
  PutLong(kRoutineAt + 72, base);
  SetPadReader([](int player) { return static_cast<uint16_t>(player == 0 ? 0x8008 : 0x0100); });
  PutBytes(*m, base + 2, {0x80, 0x00});
  ASSERT_TRUE(Run(shared::kAm2ReadPads));
  EXPECT_EQ(GetLong(*m, base) & 0xFFFF, 0x8008u);
  EXPECT_EQ(GetLong(*m, base + 4), 0x00088000u) << "newly pressed, then the old word";
  EXPECT_EQ(GetLong(*m, base + 24) & 0xFFFF, 0x0100u);
}

TEST_F(SharedRoutines, ClockOfAnsweredRequests) {
  uint8_t clock[7];
  shared::ClockBytes(60000, clock);
  EXPECT_EQ(std::vector<uint8_t>(clock, clock + 7),
            (std::vector<uint8_t>{0x19, 0x94, 0x61, 0x01, 0x00, 0x16, 0x41}));
  shared::ClockBytes(uint64_t{60000} * 86400 * 425 / 1001 + 60, clock);  // into 1995
  EXPECT_EQ(clock[1], 0x95);
}

TEST_F(SharedRoutines, StateRoundTrip) {
  PutString(kName, "DATA.BIN");
  cpu().R[4] = kName;
  ASSERT_TRUE(Run(shared::kGfsOpen));
  std::vector<unsigned char> saved;
  Archive out;
  out.buffer = &saved;
  shared::State(out);
  cpu().R[4] = 0x7F100000;
  ASSERT_TRUE(Run(shared::kGfsClose));
  Archive in;
  in.buffer = &saved;
  in.saving = false;
  shared::State(in);
  EXPECT_TRUE(in.ok);
  ASSERT_TRUE(Run(shared::kGfsPoll));
  EXPECT_EQ(cpu().R[0], 259u) << "open again after loading";

  std::vector<unsigned char> cut(saved.begin(), saved.begin() + 10);
  Archive bad;
  bad.buffer = &cut;
  bad.saving = false;
  shared::State(bad);
  EXPECT_FALSE(bad.ok);
}

}  // namespace
}  // namespace quorvalin::test
