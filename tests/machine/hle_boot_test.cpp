// A test disc booted headless through the high-level BIOS, from the .iso and both .cue forms:
// the drive gets ready, the first program is loaded at its load address and runs, installs a
// VBlank handler through the BIOS's interrupt tables, saves and loads through the BIOS's backup
// library and reads a sector of a second file through the CD block.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/machine/backup.h"
#include "game/machine/hle_bios.h"
#include "game/machine/host_readers.h"
#include "game/machine/machine.h"
#include "game/machine/state.h"
#include "game/port/disc_files.h"
#include "tests/fixture_path.h"
#include "tests/machine/guest_program.h"

namespace quorvalin::machine {
namespace {

using test::GuestWord;

constexpr uint32_t kMarkers = 0x06003000;
constexpr uint32_t kRequest = 0x060F0000;  // the FAD the program reads
constexpr uint32_t kSector = 0x06050000;   // where it puts the sector

// What the dispatcher does for ROM-area program counters: the BIOS routine runs in place of
// code there. Pending interrupts are left to the interpreter.
bool BiosHook(SH2& cpu, unsigned long, void*) {
  if (cpu.interruptPending) return false;
  const uint32_t pc = cpu.PC;
  if (pc >= 0x40000000u || (pc & 0x07F00000u) != 0) return false;
  return hle::Run(cpu, pc & 0x07FFFFFF);
}

uint32_t Be32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t{v[at]} << 24 | uint32_t{v[at + 1]} << 16 | uint32_t{v[at + 2]} << 8 | v[at + 3];
}

// The CD-wait visits the BIOS counted, from its save-state section.
uint32_t CdPolls() {
  std::vector<unsigned char> bytes;
  Archive a{&bytes};
  hle::Serialize(a);
  return bytes.size() == 21
             ? bytes[17] | bytes[18] << 8 | bytes[19] << 16 | uint32_t{bytes[20]} << 24
             : 0;
}

class DiscBoot : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override {
    SetDiscSectorReader(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("hle-boot-" + std::to_string(getpid()) + "-" + GetParam());
};

TEST_P(DiscBoot, FirstProgramRunsWithBiosInterruptsSavesAndCdReads) {
  port::DiscFiles files;
  ASSERT_TRUE(files.Open(quorvalin::test::FixturePath(std::string("discs/") + GetParam())));
  hle::BootImage image;
  image.systemArea = files.systemArea;
  ASSERT_TRUE(files.ReadFirstFile(image.firstProgram));
  image.loadAddress = Be32(files.systemArea, 0xF0);
  ASSERT_EQ(image.loadAddress, test::kGuestLoadAddress);
  const std::vector<uint8_t> program = image.firstProgram;
  const auto data = files.names.find("DATA.BIN");
  ASSERT_NE(data, files.names.end());

  auto m = std::make_unique<Machine>();
  for (const port::DiscImage::Track& t : files.image.tracks) {
    m->disc.tracks.push_back(
        {static_cast<uint8_t>(t.number), static_cast<uint8_t>(t.audio ? 0 : 4), t.first, t.last});
  }
  m->disc.leadOut = files.image.leadOut;
  SetDiscSectorReader([&files](uint32_t sector, unsigned char* out) {
    return sector >= 150 && files.image.ReadUserData(sector, out);
  });
  hle::Install(*m, std::move(image));
  const std::string backup = (dir / "backup.bin").string();
  hle::OpenBackup(backup);
  m->Reset(true);
  m->master.hook = BiosHook;
  m->slave.hook = BiosHook;
  m->BusWrite32(kRequest & 0x07FFFFFF, data->second.lba + 150);

  testing::internal::CaptureStderr();
  int frames = 0;
  while (GuestWord(*m, kMarkers) != 0x600D0002 && frames < 1000) {
    m->RunFrame();
    ++frames;
  }
  ASSERT_EQ(GuestWord(*m, kMarkers), 0x600D0002u) << "the program did not get set up";
  EXPECT_EQ(CdPolls(), 12001u) << "the drive got ready on the first check";
  for (size_t i = 0; i < program.size(); ++i)
    ASSERT_EQ(m->highRam[0x4000 + i], program[i]) << "program byte " << i;

  // One VBlank-IN per frame, each through the BIOS's entry and exit.
  uint32_t count = GuestWord(*m, kMarkers + 4);
  for (int frame = 0; frame < 10; ++frame) {
    m->RunFrame();
    const uint32_t now = GuestWord(*m, kMarkers + 4);
    EXPECT_EQ(now, count + 1) << "frame " << frame;
    count = now;
  }
  const uint32_t handler = GuestWord(*m, 0x06000A00);
  EXPECT_GT(handler, test::kGuestLoadAddress);
  EXPECT_LT(handler, test::kGuestLoadAddress + program.size());
  EXPECT_EQ(GuestWord(*m, kMarkers + 0x10), handler) << "get-interrupt-handler answer";
  EXPECT_EQ(GuestWord(*m, kMarkers + 8), 0x100u) << "R0 = vector x 4";
  EXPECT_EQ(GuestWord(*m, kMarkers + 0xC), 0xF0u) << "SR from the priority table";
  EXPECT_EQ(GuestWord(*m, kMarkers + 0x1C), 0xBFFFu) << "every SCU source masked meanwhile";
  EXPECT_EQ(GuestWord(*m, 0x06000348), 0xFFFFFFFEu);
  EXPECT_EQ(m->scu.IMS, 0xBFFEu) << "restored by every interrupt exit";
  EXPECT_EQ(m->master.SR & 0xF0, 0u);
  EXPECT_EQ(m->master.R[15], 0x06002000u) << "every interrupt frame was popped";

  // The save went through the library table into the image file and came back.
  EXPECT_EQ(GuestWord(*m, 0x06000354), 0x06060000u);
  EXPECT_EQ(GuestWord(*m, 0x06060010), 0x1060u) << "the table's write service";
  EXPECT_EQ(GuestWord(*m, 0x06060100), 0x00010001u) << "one unit of one partition";
  EXPECT_EQ(GuestWord(*m, kMarkers + 0x20), 0u) << "write";
  EXPECT_EQ(GuestWord(*m, kMarkers + 0x24), 0u) << "read";
  const std::vector<uint8_t> save = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                     0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
  EXPECT_EQ(std::vector<uint8_t>(m->highRam + 0x60200, m->highRam + 0x60210), save);
  bup::BackupMemory stored;
  stored.Open(backup, 0x8000);
  const auto file = stored.Export("BOOTSAVE");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->data, save);
  EXPECT_EQ(file->comment, "FROM DISC");
  EXPECT_EQ(file->language, 1);
  EXPECT_EQ(file->date, 0x00123456u);

  // The second file's first sector, read through the CD block's commands.
  ASSERT_EQ(GuestWord(*m, kMarkers + 0x14), 0x600D0003u) << "the sector read did not finish";
  EXPECT_EQ(GuestWord(*m, kMarkers + 0x18), 1024u) << "words read";
  std::vector<uint8_t> expected;
  ASSERT_TRUE(files.Read("DATA.BIN", expected));
  for (size_t i = 0; i < 2048; ++i)
    ASSERT_EQ(m->highRam[(kSector & 0xFFFFF) + i], expected[i]) << "sector byte " << i;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no stop, no missing service";
}

INSTANTIATE_TEST_SUITE_P(Forms, DiscBoot,
                         ::testing::Values("boot.iso", "boot-2048.cue", "boot-2352.cue"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string name = info.param;
                           return name == "boot.iso"        ? std::string("Iso")
                                  : name == "boot-2048.cue" ? std::string("Cue2048")
                                                            : std::string("Cue2352");
                         });

}  // namespace
}  // namespace quorvalin::machine
