// Its own program: the report budget is shared by the whole process.
#include <gtest/gtest.h>

#include <string>

#include "game/machine/sh2.h"
#include "tests/machine/test_bus.h"

namespace quorvalin::machine {
namespace {

TEST(Sh2IllegalReport, EightReportsForBothCpusThenSilence) {
  test::TestBus bus;
  SH2 master(bus, true), slave(bus, false);
  for (SH2* cpu : {&master, &slave}) {
    cpu->Reset(true);
    cpu->VBR = 0x06004000;
    cpu->R[15] = 0x06080000;
  }
  bus.PutHigh(0x4000 + 4 * 4, 4, 0x06001000);  // the handler is the illegal opcode itself
  bus.PutHigh(0x1000, 2, 0xFFFF);
  master.PC = slave.PC = 0x06001000;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) master.RazoriInterpretNext();
  for (int i = 0; i < 5; ++i) slave.RazoriInterpretNext();
  const std::string out = testing::internal::GetCapturedStderr();
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += "master CPU: illegal instruction FFFF at 06001000\n";
  for (int i = 0; i < 3; ++i) expected += "slave CPU: illegal instruction FFFF at 06001000\n";
  EXPECT_EQ(out, expected);
  // The tenth still raises its exception.
  EXPECT_EQ(slave.PC, 0x06001000u);
  EXPECT_EQ(slave.R[15], 0x06080000u - 5 * 8);
}

}  // namespace
}  // namespace quorvalin::machine
