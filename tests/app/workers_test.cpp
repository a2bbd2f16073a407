// The pool the program's own work is shared out on: every task runs once whatever the number of
// helpers, the pool can be used again and again, and what a task throws comes out of Run.
#include "base/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

TEST(Workers, RunEveryTaskOnceWithAnyNumberOfHelpers) {
  for (unsigned helpers : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(helpers);
    app::Workers workers(helpers);
    EXPECT_EQ(workers.Threads(), helpers + 1);
    for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}}) {
      std::vector<std::atomic<int>> runs(count);
      workers.Run(count, [&](size_t i) { runs[i].fetch_add(1); });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
  }
}

TEST(Workers, ShareChunksThatDependOnTheWorkAlone) {
  app::Workers workers(4);
  const size_t n = 10007, chunk = 1000;
  for (app::Workers* w : {static_cast<app::Workers*>(nullptr), &workers}) {
    std::vector<size_t> firsts(11, 0), lasts(11, 0);
    app::ForEachChunk(w, n, chunk, [&](size_t first, size_t last) {
      firsts[first / chunk] = first;
      lasts[first / chunk] = last;
    });
    for (size_t p = 0; p < 11; ++p) {
      EXPECT_EQ(firsts[p], p * chunk);
      EXPECT_EQ(lasts[p], p == 10 ? n : (p + 1) * chunk);
    }
  }
}

TEST(Workers, ThrowWhatATaskThrewAndStayUsable) {
  app::Workers workers(3);
  EXPECT_THROW(workers.Run(100,
                           [](size_t i) {
                             if (i == 42) throw std::runtime_error("task 42");
                           }),
               std::runtime_error);
  std::atomic<size_t> sum{0};
  workers.Run(100, [&](size_t i) { sum += i; });
  EXPECT_EQ(sum.load(), size_t{4950});
}

TEST(ThreadCount, IsTheMachinesUnlessSet) {
  app::SetThreadCount(3);
  EXPECT_EQ(app::ThreadCount(), 3u);
  app::SetThreadCount(0);
  EXPECT_GE(app::ThreadCount(), 1u);
}

}  // namespace
