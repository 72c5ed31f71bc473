// The peripheral routine with QUORVALIN_PER_CHECK: the answer is kept and the request left to
// the chip path, whose result the next request compares with it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/machine/host_readers.h"
#include "game/machine/state.h"
#include "game/runtime/shared_lifts.h"
#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

// Drives the lifted peripheral routine in checking mode and plays the chip's part by hand. The
// fixture puts the routine's literals in memory, Request sets up the command and registers and
// calls the lift, and LeaveChipData writes the reply the chip path would have left. The following
// Request compares that reply with the answer kept from the one before, so a comparison needs the
// sequence Request, LeaveChipData, Request. Results are read from captured stderr.
constexpr uint32_t kRoutineAt = 0x06020000;
constexpr uint32_t kB = 0x06031000;  // the literal at PC + 0x210
constexpr uint32_t kReceive = 0x06032000;
constexpr uint32_t kCommand = 0x06030600;
constexpr uint32_t kOffset = 0x40;

// The variable is read once, at the first request of the process.
const bool g_checking = [] { return setenv("QUORVALIN_PER_CHECK", "1", 1) == 0; }();

// What the chip path leaves: the status reply (without the clock), the raw peripheral bytes of
// the two ports and the status register copy.
struct ChipData {
  // Three bytes, because the clock lies between them in memory: the first goes before the clock
  // and the other two after it.
  std::vector<unsigned char> status = {0x80, 4, 0x7C};
  // Four bytes for each port. In the expected messages bytes 2, 3, 6 and 7 are the buttons and the
  // rest the layout. 7F EF is player 0's 0x8010 from the pad reader, inverted.
  std::vector<unsigned char> raw = {0xF1, 0x02, 0x7F, 0xEF, 0xF1, 0x02, 0xFF, 0xFF};
  unsigned char sr = 0;
};

ChipData With(std::vector<unsigned char> status, std::vector<unsigned char> raw,
              unsigned char sr = 0) {
  return ChipData{std::move(status), std::move(raw), sr};
}

class PerCheck : public RuntimeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_checking);
    RuntimeTest::SetUp();
    AttachMode(2);
    PutLong(kRoutineAt + 0x210, kB);
    PutLong(kRoutineAt + 0x2E0, kReceive);
    // Player 1's 0x0001 leaves no mark in the expected bytes, which stay FF FF for the second
    // port.
    SetPadReader([](int player) { return static_cast<uint16_t>(player == 0 ? 0x8010 : 0x0001); });
  }
  void TearDown() override {
    // The reader is removed first so that it does not stay installed for a later test.
    SetPadReader(nullptr);
    RuntimeTest::TearDown();
  }
  // Stores big-endian, as the SH-2 reads it: 0x06031000 becomes 06 03 10 00.
  void PutLong(uint32_t at, uint32_t v) {
    PutBytes(*m, at, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
  // Ten requests, each differing in its status and its buttons; prints the counts of lines.
  void TenDifferingRequests() {
    shared::Register(shared::kPerSendCommand, 0x06050000);
    // C0 against 80 in the status and FE against FF in the buttons make both kinds of message due
    // at each comparison.
    const ChipData chip = With({0xC0, 4, 0x7C}, {0xF1, 0x02, 0x7F, 0xEF, 0xF1, 0x02, 0xFE,
                                                 0xFF});
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) {
      Request();
      LeaveChipData(chip);
    }
    // Capture ends before the counting, so the report printed at exit, which also contains both
    // words, is not counted, and the line printed below reaches the real stderr.
    const std::string err = ::testing::internal::GetCapturedStderr();
    size_t differs = 0, buttons = 0;
    for (size_t at = err.find("differs"); at != std::string::npos;
         at = err.find("differs", at + 1))
      ++differs;
    for (size_t at = err.find("buttons"); at != std::string::npos;
         at = err.find("buttons", at + 1))
      ++buttons;
    std::fprintf(stderr, "lines %zu %zu\n", differs, buttons);
  }
  // Both flags clear, `requests` requests answered so far.
  void SetPeripherals(uint64_t requests) {
    // The saved state is 14 bytes: six zero bytes, then the request count as eight bytes in host
    // order.
    std::vector<unsigned char> bytes(6, 0);
    bytes.resize(14);
    std::memcpy(bytes.data() + 6, &requests, 8);
    Archive in;
    in.buffer = &bytes;
    in.saving = false;
    shared::State(in);
    ASSERT_TRUE(in.ok);
  }
  // An INTBACK request for the status and the peripheral data.
  bool Request() {
    PutBytes(*m, kCommand, {0x10, 0, 4});
    PutLong(kB - 0x1C, 0x01080000);
    // The offset is written anew for each request, so the reply's place stays kReceive + 0x40,
    // where LeaveChipData writes it.
    PutLong(kB - 0x28, kOffset);
    cpu().PC = kRoutineAt;
    cpu().PR = 0x06001234;
    cpu().R[4] = kCommand;
    Guest g(cpu());
    return shared::kPerSendCommand.routine(g);
  }
  void LeaveChipData(const ChipData& d) {
    PutBytes(*m, kRoutineAt + 0x30C, {d.status[0]});
    // This clock differs from the kept answer's in every case, yet the case Same expects no
    // message: the clock is printed but does not count as a difference.
    PutBytes(*m, kRoutineAt + 0x310, {0x20, 0x24, 0x31, 0x05, 0x12, 0x34, 0x56});  // its own clock
    PutBytes(*m, kRoutineAt + 0x318, {d.status[1], d.status[2]});
    PutBytes(*m, kReceive + kOffset, d.raw);
    PutBytes(*m, kB - 6, {d.sr});
  }
};

TEST_F(PerCheck, TheRequestIsLeftToTheChip) {
  // A nonzero byte is planted so that the last check can tell an untouched byte from one the
  // routine cleared.
  PutBytes(*m, kB - 11, {0x01});
  EXPECT_FALSE(Request());
  EXPECT_EQ(cpu().PC, kRoutineAt);
  EXPECT_EQ(GetLong(*m, kB - 0x28), kOffset) << "the chip path grows the offset";
  EXPECT_EQ(GetLong(*m, kReceive + kOffset), 0u);
  EXPECT_EQ(GetLong(*m, kRoutineAt + 0x30C), 0u);
  // The mask turns the guest address into an index into high work RAM: 0x06030FF5 becomes 0x30FF5.
  EXPECT_EQ(m->highRam[(kB - 11) & 0xFFFFF], 0x01);
}

struct Difference {
  const char* name;
  ChipData chip;
  bool differsLine, buttonsLine;
};

class PerDifferences : public PerCheck, public ::testing::WithParamInterface<Difference> {};

// The first request keeps an answer, the chip's data is then left in memory, and the second
// request prints what differs. Status and layout share one line; buttons have their own.
TEST_P(PerDifferences, NextRequestCompares) {
  const Difference& c = GetParam();
  SetPeripherals(59999);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Request());
  LeaveChipData(c.chip);
  EXPECT_FALSE(Request());
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (c.differsLine) {
    std::string wanted = "peripherals: differs: status";
    const unsigned char chip[10] = {c.chip.status[0], 0x20, 0x24, 0x31, 0x05, 0x12, 0x34,
                                    0x56, c.chip.status[1], c.chip.status[2]};
    const unsigned char here[10] = {0x80, 0x19, 0x94, 0x61, 0x01, 0x00, 0x16, 0x41, 4, 0x7C};
    const unsigned char raw[8] = {0xF1, 0x02, 0x7F, 0xEF, 0xF1, 0x02, 0xFF, 0xFF};
    // Six characters and the terminator, as in " C0/80", fit in the eight bytes.
    char pair[8];
    for (int i = 0; i < 10; ++i) {
      std::snprintf(pair, sizeof pair, " %02X/%02X", chip[i], here[i]);
      wanted += pair;
    }
    wanted += " raw";
    for (int i = 0; i < 8; ++i) {
      std::snprintf(pair, sizeof pair, " %02X/%02X", c.chip.raw[i], raw[i]);
      wanted += pair;
    }
    // The status register is shown only for information: OtherStatusRegister changes nothing else
    // and expects no line.
    std::snprintf(pair, sizeof pair, "%02X", c.chip.sr);
    wanted += std::string(" sr ") + pair + "/00 (chip/here)\n";
    // Only the start of the output is compared, so this line must come first but others may
    // follow.
    EXPECT_EQ(err.substr(0, wanted.size()), wanted);
  } else {
    EXPECT_EQ(err.find("differs"), std::string::npos) << err;
  }
  if (c.buttonsLine) {
    char line[120];
    std::snprintf(line, sizeof line,
                  "peripherals: buttons %02X %02X %02X %02X chip, 7F EF FF FF here\n",
                  c.chip.raw[2], c.chip.raw[3], c.chip.raw[6], c.chip.raw[7]);
    EXPECT_NE(err.find(line), std::string::npos) << err;
  } else {
    EXPECT_EQ(err.find("buttons"), std::string::npos) << err;
  }
}


INSTANTIATE_TEST_SUITE_P(
    Cases, PerDifferences,
    ::testing::Values(
        Difference{"Same", ChipData{}, false, false},
        Difference{"OtherStatusRegister", With({0x80, 4, 0x7C}, ChipData{}.raw, 0x5F), false,
                   false},
        Difference{"ResetFlag", With({0xC0, 4, 0x7C}, ChipData{}.raw), true, false},
        Difference{"SoundByte", With({0x80, 4, 0x34}, ChipData{}.raw, 0x40), true, false},
        Difference{"Layout", With({0x80, 4, 0x7C}, {0xF0, 0x02, 0x7F, 0xEF, 0xF1, 0x02, 0xFF,
                                                    0xFF}),
                   true, false},
        Difference{"Buttons", With({0x80, 4, 0x7C}, {0xF1, 0x02, 0x7F, 0xEF, 0xF1, 0x02, 0xFE,
                                                     0xFF}),
                   false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The first six status or layout differences and the first eight button differences are
// printed; the counts go on and are reported at exit.
TEST_F(PerCheck, MessagesAreLimitedAndCountsReportedAtExit) {
  // The threadsafe style runs the test binary again for the child, so the lift's counts start from
  // zero there whatever tests ran before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ten requests give nine comparisons, since the first has no earlier answer to check. Hence 9 in
  // the report although only 6 and 8 lines were printed.
  EXPECT_EXIT(
      {
        TenDifferingRequests();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "lines 6 8\nperipherals: 9 requests checked against the chip: status differs in 9, the "
      "controller data's layout in 0, buttons in 9\n");
}

}  // namespace
}  // namespace quorvalin::test
