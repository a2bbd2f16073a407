/*
 * Runs numbered frames through a produce step and a consume step, consuming in ascending order
 * even when several threads produce. RunFrames produces on the caller's thread and, when threaded,
 * consumes on a second one; RunFramesOn shares production among several producers and leaves
 * single-producer runs to RunFrames. Between threads, frames travel in pairs of reusable slots,
 * whose full flag, guarded by a mutex, says which side may touch the points. A failing frame ends
 * the run, and an exception is rethrown to the caller only after the other threads are joined.
 */
#include "frame_pipeline.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace app {

namespace {

bool OneAfterTheOther(int count, const ProduceFrame& produce, const ConsumeFrame& consume, std::string& error) {
  // One buffer serves the whole run, so from the second frame on produce receives whatever the
  // previous frame left in it.
  std::vector<Point3> points;
  for (int k = 0; k < count; ++k)
    if (!produce(k, points, error) || !consume(k, points, error)) return false;
  return true;
}

}  // namespace

bool RunFrames(int count, bool threaded, const ProduceFrame& produce, const ConsumeFrame& consume, std::string& error) {
  if (!threaded || count < 2) return OneAfterTheOther(count, produce, consume, error);

  struct Slot {
    std::vector<Point3> points;
    // False gives points to the producer, true to the consumer. Both work on points without the
    // lock, so a side flips the flag only when it is finished with them.
    bool full = false;
  };
  Slot slots[2];
  std::mutex lock;
  std::condition_variable changed;
  bool stop = false;  // either side ended the pass early
  bool consumerFailed = false;
  std::string consumerError;
  std::exception_ptr consumerThrew;

  auto work = [&] {
    for (int k = 0; k < count; ++k) {
      Slot& s = slots[k % 2];
      {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return s.full || stop; });
        // Tests full rather than stop, so a frame already handed over is still used after a
        // producer failure: if frame 5 cannot be produced while frame 4 waits in slot 0, frame 4
        // is consumed before this thread leaves.
        if (!s.full) return;
      }
      std::string why;
      bool ok = false;
      std::exception_ptr threw;
      try {
        ok = consume(k, s.points, why);
      } catch (...) {
        threw = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> held(lock);
        if (ok) {
          s.full = false;
        } else {
          // The slot stays full after a failure, so stop is what releases a producer waiting for
          // it.
          stop = true;
          consumerFailed = true;
          consumerError = std::move(why);
          consumerThrew = threw;
        }
      }
      changed.notify_all();
      if (!ok) return;
    }
  };
  std::thread consumer;
  try {
    consumer = std::thread(work);
  } catch (const std::system_error&) {
    // Nothing has been produced yet, so running on this thread alone repeats no frame.
    return OneAfterTheOther(count, produce, consume, error);
  }

  auto finish = [&] {
    consumer.join();
    if (consumerThrew) std::rethrow_exception(consumerThrew);
  };
  auto end = [&] {
    {
      std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    changed.notify_all();
  };
  for (int k = 0; k < count; ++k) {
    Slot& s = slots[k % 2];
    {
      std::unique_lock<std::mutex> held(lock);
      changed.wait(held, [&] { return !s.full || stop; });
      // Only the consumer can have set stop by now; its error or exception is reported after the
      // loop.
      if (stop) break;
    }
    std::string why;
    bool ok = false;
    try {
      ok = produce(k, s.points, why);
    } catch (...) {
      // The consumer must be woken and joined before the exception leaves, as destroying a
      // joinable std::thread terminates the program.
      end();
      consumer.join();
      throw;
    }
    if (!ok) {
      end();
      finish();
      // A frame the second thread could not use came first.
      error = consumerFailed ? consumerError : why;
      return false;
    }
    {
      std::lock_guard<std::mutex> held(lock);
      s.full = true;
    }
    changed.notify_all();
  }
  // Wait for the last frames to be used (or for the failure that stopped them).
  {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return stop || (!slots[0].full && !slots[1].full); });
  }
  end();
  finish();
  if (consumerFailed) {
    error = consumerError;
    return false;
  }
  return true;
}

// count is the end of the range, not its length: first 10 and count 14 run frames 10 to 13.
// producers must not be empty, since frames are shared out modulo its size.
bool RunFramesOn(int first, int count, const std::vector<ProduceFrame>& producers, int shift, bool threaded,
                 const ConsumeFrame& consume, std::string& error) {
  const int m = static_cast<int>(producers.size());
  // A lone frame goes to producers[0] whatever shift says.
  if (m == 1 || count - first < 2) {
    if (first == 0) return RunFrames(count, threaded || m > 1, producers[0], consume, error);
    return RunFrames(
        count - first, threaded || m > 1,
        [&](int k, std::vector<Point3>& points, std::string& why) { return producers[0](first + k, points, why); },
        [&](int k, std::vector<Point3>& points, std::string& why) { return consume(first + k, points, why); }, error);
  }

  // Producer i's frames are i - shift, i - shift + m, ... (mod m); frame k goes to slot (k / m) % 2 of
  // its producer, which holds it until it is used.
  struct Slot {
    std::vector<Point3> points;
    bool full = false;
  };
  std::vector<std::array<Slot, 2>> slots(static_cast<size_t>(m));
  // Adding m keeps the result in range for a negative shift: with m 3 and shift -1, frame 0
  // belongs to producer 2.
  auto owner = [&](int k) { return (k + shift % m + m) % m; };
  auto slot = [&](int k) -> Slot& { return slots[static_cast<size_t>(owner(k))][static_cast<size_t>(k / m % 2)]; };
  std::mutex lock;
  std::condition_variable changed;
  // No frame from end on is produced or used: the earliest frame that failed so far, on either side.
  int end = count;
  std::string failure;
  std::exception_ptr threw;
  auto fail = [&](int k, std::string why, std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> held(lock);
      // Keeps the lowest failing frame whatever the thread timing: if frame 9 fails and then frame
      // 6, end drops to 6 and frame 6's failure is reported.
      if (k < end) {
        end = k;
        failure = std::move(why);
        threw = e;
      }
    }
    changed.notify_all();
  };

  auto produce = [&](int i) {
    // Starts at the producer's first frame not below first: with m 3, shift 1, first 4 and i 0
    // that is frame 5, then 8, 11 and so on, in alternating slots.
    for (int k = first + ((i - shift % m - first) % m + m) % m; k < count; k += m) {
      Slot& s = slot(k);
      {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return !s.full || k >= end; });
        // Frames below end carry on after a failure, because the consumer still needs them and one
        // may fail earlier.
        if (k >= end) return;
      }
      std::string why;
      bool ok = false;
      try {
        ok = producers[static_cast<size_t>(i)](k, s.points, why);
      } catch (...) {
        fail(k, std::string(), std::current_exception());
        return;
      }
      if (!ok) {
        fail(k, std::move(why), nullptr);
        return;
      }
      {
        std::lock_guard<std::mutex> held(lock);
        s.full = true;
      }
      changed.notify_all();
    }
  };
  auto use = [&] {
    for (int k = first; k < count; ++k) {
      Slot& s = slot(k);
      {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return s.full || k >= end; });
        if (k >= end) return;
      }
      std::string why;
      bool ok = false;
      try {
        ok = consume(k, s.points, why);
      } catch (...) {
        fail(k, std::string(), std::current_exception());
        return;
      }
      if (!ok) {
        fail(k, std::move(why), nullptr);
        return;
      }
      {
        std::lock_guard<std::mutex> held(lock);
        s.full = false;
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  try {
    for (int i = 1; i < m; ++i) threads.emplace_back(produce, i);
    // The consumer starts last, so a failed thread start means no frame has been consumed.
    threads.emplace_back(use);
  } catch (const std::system_error&) {
    // The system would not start them all: what started stops, before any frame was used, and the
    // run's own instance takes every frame.
    fail(-1, std::string(), nullptr);
    for (std::thread& t : threads) t.join();
    // Frames made before the failed start are produced again by producers[0]; with a single
    // producer the call goes straight to RunFrames.
    return RunFramesOn(first, count, {producers[0]}, shift, threaded, consume, error);
  }
  produce(0);
  for (std::thread& t : threads) t.join();
  // All threads are joined, so end is read without the lock; it still equals count only if no
  // frame failed.
  if (end == count) return true;
  if (threw) std::rethrow_exception(threw);
  error = failure;
  return false;
}

}  // namespace app
