// The poll-loop skip of translated code: which reads keep their value until the next event, and
// the access counts the skipped reads would have made.

#include <gtest/gtest.h>

#include <memory>

#include "game/generated/generated_support.h"
#include "game/machine/machine.h"
#include "game/runtime/razori.h"

namespace quorvalin::test {
namespace {

using machine::Machine;

TEST(SteadyReadsTest, OnlyTheVdp2StatusRegisterOfTheAttachedMachine) {
  auto m = std::make_unique<Machine>();
  m->Reset(true);
  Options options;
  options.mode = 2;
  Attach(*m, options);
  struct Case {
    uint32_t address, size;
    bool steady;
  };
  const Case cases[] = {
      {0x25F80004u, 2, true},                            // TVSTAT, cache-through
      {0x05F80004u, 2, true},                            // cached
      {0x45F80004u, 2, true},                            // the third bus mirror
      {0x25FC0004u, 2, true},                            // a mirror within the register area
      {0x25F80004u, 4, false},                           // not a status read
      {0x25F80005u, 1, false}, {0x25F8000Au, 2, false},  // VCNT moves with the line
      {0x25F80000u, 2, false},                           // TVMD
      {0x25FE0004u, 2, false},                           // the SCU
      {0x06000004u, 2, false},                           // work RAM has its own fast path
      {0x65F80004u, 2, false},                           // the cache's address array
      {0xFFFFFE04u, 2, false},                           // on-chip registers
  };
  for (const Case& c : cases) {
    const uint64_t activity = machine::g_activity, hardware = machine::g_hardware;
    EXPECT_EQ(gen::SteadyReads(m->master, c.address, c.size, 7), c.steady) << std::hex << c.address;
    EXPECT_EQ(machine::g_activity - activity, c.steady ? 7u : 0u) << std::hex << c.address;
    EXPECT_EQ(machine::g_hardware - hardware, c.steady ? 7u : 0u) << std::hex << c.address;
  }
  // A CPU of another machine reaches its own bus, which the skip knows nothing of.
  auto other = std::make_unique<Machine>();
  other->Reset(true);
  EXPECT_FALSE(gen::SteadyReads(other->master, 0x25F80004u, 2, 1));
  Finish();
  EXPECT_FALSE(gen::SteadyReads(m->master, 0x25F80004u, 2, 1));
}

}  // namespace
}  // namespace quorvalin::test
