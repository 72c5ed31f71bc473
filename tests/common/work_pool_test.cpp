#include "common/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace quorvalin {
namespace {

// Every part runs exactly once, for pools of several sizes and jobs of several lengths, and
// the caller sees all their writes when Run returns.
TEST(WorkPool, EveryPartRunsOnceBeforeRunReturns) {
  for (unsigned helpers : {0u, 1u, 3u, 7u}) {
    WorkPool pool(helpers);
    EXPECT_EQ(pool.Width(), helpers + 1);
    for (unsigned parts : {0u, 1u, 2u, 5u, 64u, 1000u}) {
      for (int round = 0; round < 20; ++round) {
        std::vector<int> hits(parts, 0);
        pool.Run(parts, [&](unsigned i) { ++hits[i]; });
        for (unsigned i = 0; i < parts; ++i) {
          ASSERT_EQ(hits[i], 1) << "helpers " << helpers << " parts " << parts << " part " << i;
        }
      }
    }
  }
}

// Without helpers the parts run on the caller in order.
TEST(WorkPool, NoHelpersRunsInOrder) {
  WorkPool pool(0);
  std::vector<unsigned> order;
  pool.Run(6, [&](unsigned i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
}

TEST(Background, JobsRunInOrderAndWaitSeesTheirWork) {
  Background worker;
  worker.Wait();  // nothing started: returns at once
  std::vector<int> log;
  for (int i = 0; i < 50; ++i) worker.Start([&log, i] { log.push_back(i); });
  worker.Wait();
  EXPECT_FALSE(worker.Busy());
  ASSERT_EQ(log.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(log[i], i);
}

// A job still pending when the worker goes away is finished first.
TEST(Background, DestructionFinishesTheJob) {
  std::atomic<int> ran{0};
  {
    Background worker;
    worker.Start([&] { ran = 1; });
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace quorvalin
