#include "stream/frame_pipeline.h"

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
  std::vector<Point3> points;
  for (int k = 0; k < count; ++k)
    if (!produce(k, points, error) || !consume(k, points, error)) return false;
  return true;
}

// The two slots a producing and a consuming thread hand frames over in, frame k in slot k % 2, and
// the lock, the signal and the stop flag they share. Either side may stop the pass early (Stop, or a
// failed Used); the other sees it at its next wait. A slot's points are touched without the lock, by
// the side that holds the slot: the producer while it is free, the consumer while it is full.
class HandOff {
 public:
  std::vector<Point3>& Points(int k) { return slots[k % 2].points; }

  // The consumer: waits for frame k; false where the pass stopped first.
  bool WaitFull(int k) {
    Slot& s = slots[k % 2];
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return s.full || stop; });
    return s.full;
  }

  // The consumer: frame k used and its slot free again; or (ok false) not, which stops the pass, with
  // why it failed or what it threw.
  void Used(int k, bool ok, std::string why, std::exception_ptr threw) {
    {
      std::lock_guard<std::mutex> held(lock);
      if (ok) {
        slots[k % 2].full = false;
      } else {
        stop = true;
        failed = true;
        failure = std::move(why);
        thrown = threw;
      }
    }
    changed.notify_all();
  }

  // The producer: waits until frame k's slot is free; false where the pass stopped first.
  bool WaitFree(int k) {
    Slot& s = slots[k % 2];
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return !s.full || stop; });
    return !stop;
  }

  // The producer: frame k is in its slot.
  void Filled(int k) {
    {
      std::lock_guard<std::mutex> held(lock);
      slots[k % 2].full = true;
    }
    changed.notify_all();
  }

  // Waits until every frame handed over is used, or the pass stopped.
  void WaitDrained() {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return stop || (!slots[0].full && !slots[1].full); });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    changed.notify_all();
  }

  // Once the consumer has ended: whether a frame failed it, why, and what it threw (null: nothing).
  bool Failed() const { return failed; }
  const std::string& Failure() const { return failure; }
  std::exception_ptr Thrown() const { return thrown; }

 private:
  struct Slot {
    std::vector<Point3> points;
    bool full = false;
  };
  Slot slots[2];
  std::mutex lock;
  std::condition_variable changed;
  bool stop = false;  // either side ended the pass early
  bool failed = false;
  std::string failure;
  std::exception_ptr thrown;
};

}  // namespace

bool RunFrames(int count, bool threaded, const ProduceFrame& produce, const ConsumeFrame& consume, std::string& error) {
  if (!threaded || count < 2) return OneAfterTheOther(count, produce, consume, error);

  HandOff hand;
  auto work = [&] {
    for (int k = 0; k < count; ++k) {
      if (!hand.WaitFull(k)) return;
      std::string why;
      bool ok = false;
      std::exception_ptr threw;
      try {
        ok = consume(k, hand.Points(k), why);
      } catch (...) {
        threw = std::current_exception();
      }
      hand.Used(k, ok, std::move(why), threw);
      if (!ok) return;
    }
  };
  std::thread consumer;
  try {
    consumer = std::thread(work);
  } catch (const std::system_error&) {
    return OneAfterTheOther(count, produce, consume, error);
  }

  auto finish = [&] {
    consumer.join();
    if (hand.Thrown()) std::rethrow_exception(hand.Thrown());
  };
  for (int k = 0; k < count; ++k) {
    if (!hand.WaitFree(k)) break;
    std::string why;
    bool ok = false;
    try {
      ok = produce(k, hand.Points(k), why);
    } catch (...) {
      hand.Stop();
      consumer.join();
      throw;
    }
    if (!ok) {
      hand.Stop();
      finish();
      // A frame the second thread could not use came first.
      error = hand.Failed() ? hand.Failure() : why;
      return false;
    }
    hand.Filled(k);
  }
  // Wait for the last frames to be used (or for the failure that stopped them).
  hand.WaitDrained();
  hand.Stop();
  finish();
  if (hand.Failed()) {
    error = hand.Failure();
    return false;
  }
  return true;
}

// Longer than the program's other functions, and kept whole on purpose: the slots, their lock and the
// earliest failure are shared by the producing loop and the using loop below, whose waits mirror each
// other (a slot empty or the pass ended; a slot full or the pass ended), and they are easiest to check
// against each other side by side.
bool RunFramesOn(int first, int count, const std::vector<ProduceFrame>& producers, int shift, bool threaded,
                 const ConsumeFrame& consume, std::string& error) {
  const int m = static_cast<int>(producers.size());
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
      if (k < end) {
        end = k;
        failure = std::move(why);
        threw = e;
      }
    }
    changed.notify_all();
  };

  auto produce = [&](int i) {
    for (int k = first + ((i - shift % m - first) % m + m) % m; k < count; k += m) {
      Slot& s = slot(k);
      {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return !s.full || k >= end; });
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
    threads.emplace_back(use);
  } catch (const std::system_error&) {
    // The system would not start them all: what started stops, before any frame was used, and the
    // run's own instance takes every frame.
    fail(-1, std::string(), nullptr);
    for (std::thread& t : threads) t.join();
    return RunFramesOn(first, count, {producers[0]}, shift, threaded, consume, error);
  }
  produce(0);
  for (std::thread& t : threads) t.join();
  if (end == count) return true;
  if (threw) std::rethrow_exception(threw);
  error = failure;
  return false;
}

}  // namespace app
