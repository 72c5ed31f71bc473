// The host hooks around save states, run-ahead and statistics.

#include <gtest/gtest.h>

#include "tests/runtime/runtime_support.h"

namespace quorvalin::test {
namespace {

// Fills the dispatcher state of both CPUs with recognisable values, calls a host hook and checks
// what is left. StateLoaded empties that state and moves the code epoch by one, while
// KeepDispatcher and PutDispatcherBack bracket a run-ahead and bring the state back together with
// machine::g_activity. A test that needs a runtime must call AttachMode before Dirty, since rt()
// dereferences g_rt.
class HooksTest : public RuntimeTest {
 protected:
  // Some dispatcher state on both CPUs.
  void Dirty() {
    Entry& e = rt().entries.emplace_back();
    for (int c = 0; c < 2; ++c) {
      Runtime::CallState& cs = rt().cpus[c];
      // The return address differs by CPU, 0x06010000 for the first and 0x06010001 for the second,
      // so state put back to the wrong CPU shows.
      cs.frames.assign(3, {&e, 1, 0x06010000u + c});
      cs.pending = {&e, 2, 0x06020000};
      cs.running = &e;
      cs.depth = 4;
      rt().idle[c].activity = 77;
      rt().idle[c].R[3] = 5;
      rt().idle[c].repeats = 9;
      rt().syncPending[c] = 1;
    }
  }
};

TEST_F(HooksTest, CodeChangedMovesTheEpoch) {
  const uint64_t epoch = machine::g_codeEpoch;
  CodeChanged();
  EXPECT_EQ(machine::g_codeEpoch, epoch + 1);
}

// SetUp builds a machine but attaches no runtime, so the hooks have nothing to work on here.
TEST_F(HooksTest, WithoutARuntimeTheHooksDoNothing) {
  const uint64_t epoch = machine::g_codeEpoch;
  const uint64_t activity = machine::g_activity;
  StateLoaded();
  KeepDispatcher();
  PutDispatcherBack();
  ResetRunCounts();
  EXPECT_EQ(machine::g_codeEpoch, epoch);
  EXPECT_EQ(machine::g_activity, activity);
}

TEST_F(HooksTest, StateLoadedForgetsTheCallStatesAndChecksAllCodeAgain) {
  AttachMode(2);
  Dirty();
  const uint64_t epoch = machine::g_codeEpoch;
  StateLoaded();
  EXPECT_EQ(machine::g_codeEpoch, epoch + 1);
  for (int c = 0; c < 2; ++c) {
    const Runtime::CallState& cs = rt().cpus[c];
    EXPECT_TRUE(cs.frames.empty());
    // Clearing alone would keep room for the three frames; capacity 0 means the storage was given
    // up too.
    EXPECT_EQ(cs.frames.capacity(), 0u);
    EXPECT_EQ(cs.pending.entry, nullptr);
    EXPECT_EQ(cs.running, nullptr);
    EXPECT_EQ(cs.depth, 0u);
    EXPECT_EQ(rt().idle[c].activity, ~uint64_t{0});
    EXPECT_EQ(rt().idle[c].R[3], 0u);
    EXPECT_EQ(rt().idle[c].repeats, 0u);
    EXPECT_EQ(rt().syncPending[c], 0);
  }
}

TEST_F(HooksTest, DispatcherStateComesBackAfterRunAhead) {
  AttachMode(2);
  Dirty();
  machine::g_activity = 1234;
  KeepDispatcher();
  // Frames run ahead change all of it.
  StateLoaded();
  // One frame more on a single CPU: the kept frames have to replace it, giving 3 and not 4.
  rt().cpus[1].frames.push_back({});
  machine::g_activity = 99999;
  PutDispatcherBack();
  EXPECT_EQ(machine::g_activity, 1234u);
  for (int c = 0; c < 2; ++c) {
    const Runtime::CallState& cs = rt().cpus[c];
    ASSERT_EQ(cs.frames.size(), 3u);
    EXPECT_EQ(cs.frames[2].returnAddress, 0x06010000u + c);
    EXPECT_EQ(cs.pending.blockIndex, 2u);
    EXPECT_NE(cs.running, nullptr);
    EXPECT_EQ(cs.depth, 4u);
    EXPECT_EQ(rt().idle[c].activity, 77u);
    EXPECT_EQ(rt().idle[c].repeats, 9u);
    EXPECT_EQ(rt().syncPending[c], 1);
  }
}

TEST_F(HooksTest, StateKeptFromAReplacedRuntimeIsNotPutBack) {
  AttachMode(2);
  Dirty();
  KeepDispatcher();
  AttachMode(2);
  PutDispatcherBack();
  EXPECT_TRUE(rt().cpus[0].frames.empty()) << "the kept frames point at the old runtime's entries";
  EXPECT_EQ(rt().cpus[0].pending.entry, nullptr);
}

TEST_F(HooksTest, ResetRunCountsClearsEveryEntry) {
  PutWords(*m, kProgramDone, {0x001B, 0x0009});
  PutWords(*m, 0x06006000, {0xE101, 0x000B, 0x0009});
  Start(0x06006000);
  AttachMode(3);
  ASSERT_TRUE(RunToDone());
  uint64_t runs = 0;
  for (const Entry& e : rt().entries) runs += e.runs;
  // Without this the zero counts below would also pass for a runtime that had counted nothing.
  EXPECT_GT(runs, 0u);
  ResetRunCounts();
  for (const Entry& e : rt().entries) EXPECT_EQ(e.runs, 0u);
}

}  // namespace
}  // namespace quorvalin::test
