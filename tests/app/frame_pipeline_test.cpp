// The frames of a pass handed from the evaluating thread to the one that uses them: every frame used
// once and in order, whichever side is slower; the first failure reported, from either side, with no
// frame used after it; an exception thrown through to the caller. With several producers (one per
// modifier instance) the same, each producer given its own frames in order and never called twice at
// once, and the earliest failing frame reported even where a later one failed first.
#include "stream/frame_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct PipelineCase {
  const char* name;
  bool threaded;
  int failProducing = -1;  // the frame whose production fails, -1 for none
  int failUsing = -1;      // the frame whose use fails
  bool throws = false;     // the failing side throws rather than returning false
  int slowSide = 0;        // 1: producing is slower, 2: using is
  int producers = 1;       // RunFramesOn's producers; 1: RunFrames
  int shift = 0;
  int laterFailure = -1;   // a later frame whose production fails too, before the earlier one does
  int first = 0;           // RunFramesOn's first frame: the frames before it belong to another part
};
void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

class Pipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(Pipeline, UsesEachFrameInOrderUntilTheFirstFailure) {
  const PipelineCase& c = GetParam();
  const int count = 20;
  std::vector<int> produced, used;
  auto pause = [](bool slow) {
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  std::mutex held;
  std::vector<std::atomic<int>> busy(static_cast<size_t>(c.producers));
  std::vector<int> last(static_cast<size_t>(c.producers), -1);
  auto produceOn = [&](int i, int k, std::vector<Point3>& points, std::string& error) {
    EXPECT_EQ(busy[static_cast<size_t>(i)]++, 0) << "producer " << i << " called again before it returned";
    struct Leave {
      std::atomic<int>& b;
      ~Leave() { --b; }
    } leave{busy[static_cast<size_t>(i)]};
    EXPECT_EQ((k + c.shift) % c.producers, i) << "frame " << k << " given to producer " << i;
    EXPECT_GT(k, last[static_cast<size_t>(i)]) << "producer " << i << " given its frames out of order";
    last[static_cast<size_t>(i)] = k;
    pause(c.slowSide == 1);
    if (k == c.failProducing && c.laterFailure >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (k == c.failProducing || k == c.laterFailure) {
      if (c.throws) throw std::runtime_error("produce threw at " + std::to_string(k));
      error = "cannot produce " + std::to_string(k);
      return false;
    }
    {
      std::lock_guard<std::mutex> hold(held);
      produced.push_back(k);
    }
    points.assign(3, Point3(static_cast<float>(k), 0.0f, 0.0f));
    return true;
  };
  auto produce = [&](int k, std::vector<Point3>& points, std::string& error) { return produceOn(0, k, points, error); };
  std::vector<app::ProduceFrame> producers;
  for (int i = 0; i < c.producers; ++i) {
    producers.push_back([&, i](int k, std::vector<Point3>& points, std::string& error) {
      return produceOn(i, k, points, error);
    });
  }
  auto consume = [&](int k, std::vector<Point3>& points, std::string& error) {
    pause(c.slowSide == 2);
    EXPECT_EQ(points.size(), 3u);
    if (!points.empty()) {
      EXPECT_EQ(points[0].x, static_cast<float>(k)) << "frame " << k << " holds another's points";
    }
    if (k == c.failUsing) {
      if (c.throws) throw std::runtime_error("consume threw");
      error = "cannot use " + std::to_string(k);
      return false;
    }
    used.push_back(k);
    return true;
  };
  std::string error;
  bool ok = false;
  std::string thrown;
  try {
    ok = c.producers == 1 && c.first == 0 ? app::RunFrames(count, c.threaded, produce, consume, error)
                          : app::RunFramesOn(c.first, count, producers, c.shift, c.threaded, consume, error);
  } catch (const std::runtime_error& e) {
    thrown = e.what();
  }
  const int failure = c.failUsing >= 0 ? c.failUsing : c.failProducing;
  const int usedFrames = failure >= 0 ? failure : count;
  std::vector<int> expected;
  for (int k = c.first; k < usedFrames; ++k) expected.push_back(k);
  EXPECT_EQ(used, expected);
  // Each producer runs at most two frames ahead of use.
  EXPECT_LE(produced.size(), static_cast<size_t>(usedFrames) + 2 * static_cast<size_t>(c.producers));
  if (failure < 0) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(error, "");
    EXPECT_EQ(thrown, "");
  } else if (c.throws) {
    EXPECT_EQ(thrown, c.failUsing >= 0 ? "consume threw" : "produce threw at " + std::to_string(failure));
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, (c.failUsing >= 0 ? "cannot use " : "cannot produce ") + std::to_string(failure));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Pipeline,
                         ::testing::Values(PipelineCase{"one_thread", false}, PipelineCase{"threaded", true},
                                           PipelineCase{"threaded_slow_producer", true, -1, -1, false, 1},
                                           PipelineCase{"threaded_slow_user", true, -1, -1, false, 2},
                                           PipelineCase{"one_thread_production_fails", false, 7},
                                           PipelineCase{"threaded_production_fails", true, 7},
                                           PipelineCase{"threaded_use_fails", true, -1, 7},
                                           PipelineCase{"threaded_use_fails_while_slow", true, -1, 7, false, 2},
                                           PipelineCase{"threaded_first_use_fails", true, -1, 0},
                                           PipelineCase{"threaded_last_use_fails", true, -1, 19},
                                           PipelineCase{"threaded_production_throws", true, 5, -1, true},
                                           PipelineCase{"threaded_use_throws", true, -1, 5, true},
                                           PipelineCase{"instances", true, -1, -1, false, 0, 3},
                                           PipelineCase{"instances_shifted", true, -1, -1, false, 0, 4, 1},
                                           PipelineCase{"instances_slow_producers", true, -1, -1, false, 1, 3},
                                           PipelineCase{"instances_slow_user", true, -1, -1, false, 2, 3, 1},
                                           PipelineCase{"instances_production_fails", true, 7, -1, false, 0, 3},
                                           PipelineCase{"instances_later_frame_fails_first", true, 7, -1, false, 0,
                                                        3, 0, 9},
                                           PipelineCase{"instances_use_fails", true, -1, 7, false, 0, 3, 1},
                                           PipelineCase{"instances_use_fails_before_a_production", true, 9, 4,
                                                        false, 0, 3},
                                           PipelineCase{"instances_first_use_fails", true, -1, 0, false, 0, 5},
                                           PipelineCase{"instances_production_throws", true, 5, -1, true, 0, 3},
                                           PipelineCase{"instances_later_frame_throws_first", true, 5, -1, true, 0,
                                                        3, 0, 7},
                                           PipelineCase{"instances_use_throws", true, -1, 5, true, 0, 3, 2},
                                           PipelineCase{"instances_more_than_frames", true, -1, -1, false, 0, 25},
                                           PipelineCase{"instances_from_a_later_frame", true, -1, -1, false, 0, 3,
                                                        1, -1, 5},
                                           PipelineCase{"instances_from_a_later_frame_failing", true, 11, -1, false,
                                                        0, 4, 0, -1, 6},
                                           PipelineCase{"one_producer_from_a_later_frame", true, -1, 9, false, 0, 1,
                                                        0, -1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
