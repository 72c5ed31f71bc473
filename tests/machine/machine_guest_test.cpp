// Guest programs driving a whole machine end to end: interrupts through the SCU and the VBR
// table, an SCU DMA started by its enable write, an SMPC pad report, and the slave switched on
// by the SMPC writing MINIT.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "game/machine/machine.h"
#include "tests/machine/guest_program.h"

namespace quorvalin::machine {
namespace {

using test::GuestByte;
using test::GuestWord;
using test::LoadGuestProgram;

constexpr uint32_t kMarkers = 0x06002000;

class GuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<Machine>();
    m->Reset(true);
  }
  void Load(const char* fixture) {
    ASSERT_TRUE(LoadGuestProgram(*m, fixture)) << "missing fixture " << fixture;
  }
  std::unique_ptr<Machine> m;
};

TEST_F(GuestTest, VBlankInHandlerRunsOncePerFrame) {
  Load("sh2/vblank_count.bin");
  for (int frame = 1; frame <= 60; ++frame) {
    m->RunFrame();
    ASSERT_EQ(GuestWord(*m, kMarkers), static_cast<uint32_t>(frame)) << "frame " << frame;
  }
  EXPECT_EQ(m->master.VBR, 0x06000000u);
}

TEST_F(GuestTest, ScuDmaLevel0CopiesAtTheEnableWrite) {
  Load("sh2/scu_dma.bin");
  m->RunFrame();
  ASSERT_EQ(GuestWord(*m, kMarkers + 4), 1u) << "the program did not finish";
  const uint32_t expected[8] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210,
                                0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3D2E1F0};
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(GuestWord(*m, 0x06003000 + 4 * i), expected[i]) << "word " << i;
  EXPECT_EQ(GuestWord(*m, 0x06003020), 0u) << "copied past the count";
  // The level-0 end interrupt was pending right after the start (masked, so still pending).
  EXPECT_NE(GuestWord(*m, kMarkers) & (1u << kScuLevel0DmaEnd), 0u);
  EXPECT_NE(m->scu.IST & (1u << kScuLevel0DmaEnd), 0u);
  // Without read and write update the level keeps its addresses.
  EXPECT_EQ(m->scu.dma[0].writeAddress, 0x06003000u);
}

TEST_F(GuestTest, SmpcIntbackReportsBothPads) {
  m->padReader = [](int port) -> uint16_t { return port == 0 ? 0x8C30 : 0x0108; };
  Load("sh2/smpc_intback.bin");
  m->RunFrame();
  ASSERT_EQ(GuestWord(*m, kMarkers + 0x10), 1u) << "the program did not finish";
  EXPECT_EQ(GuestByte(*m, kMarkers), 0xC0) << "SR: a new report, no continuation";
  const uint8_t expected[8] = {0xF1, 0x02, 0x73, 0xCF, 0xF1, 0x02, 0xFE, 0xF7};
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(GuestByte(*m, kMarkers + 1 + i), expected[i]) << "OREG" << i;
  EXPECT_EQ(m->smpcCommands[kIntback], 1u);
  EXPECT_NE(m->scu.IST & (1u << kScuSystemManager), 0u);
}

TEST_F(GuestTest, SlaveStartedBySshonWritesMinit) {
  test::SetResetVectors(*m, test::kGuestLoadAddress + 0x100, 0x060FE000);
  Load("sh2/slave_minit.bin");
  ASSERT_EQ(m->master.FTCSR & 0x80, 0);
  m->RunFrame();
  EXPECT_EQ(m->slaveRunning, 1);
  EXPECT_EQ(GuestWord(*m, kMarkers), 1u) << "the slave did not run";
  EXPECT_EQ(m->slave.R[15], 0x060FE000u);
  EXPECT_NE(m->master.FTCSR & 0x80, 0) << "MINIT did not reach the master's input capture";
  EXPECT_EQ(m->syncCountdown, 0u) << "the lock-step should have run out within the frame";
}

}  // namespace
}  // namespace quorvalin::machine
