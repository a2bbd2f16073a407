#include "base/workers.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace app {

namespace {

std::atomic<unsigned> g_threads{0};

}  // namespace

unsigned ThreadCount() {
  const unsigned n = g_threads.load();
  return n > 0 ? n : std::max(1u, std::thread::hardware_concurrency());
}

void SetThreadCount(unsigned threads) { g_threads.store(threads); }

Workers::Workers(unsigned count) {
  helpers.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // A thread the system has no room for is one helper fewer, not a failed run.
    try {
      helpers.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  started.notify_all();
  for (std::thread& t : helpers) t.join();
}

// Takes tasks of the current job until none is left; called with the lock held, and holds it again
// on return.
void Workers::Work(std::unique_lock<std::mutex>& held) {
  while (next < count) {
    const size_t i = next++;
    ++busy;
    held.unlock();
    std::exception_ptr thrown;
    try {
      (*job)(i);
    } catch (...) {
      thrown = std::current_exception();
    }
    held.lock();
    --busy;
    if (thrown) {
      if (!failure) failure = thrown;
      next = count;  // what is left is not begun
    }
  }
  if (busy == 0) ended.notify_all();
}

void Workers::Help() {
  std::unique_lock<std::mutex> held(lock);
  unsigned long seen = generation;
  for (;;) {
    started.wait(held, [&] { return stopping || generation != seen; });
    if (stopping) return;
    seen = generation;
    Work(held);
  }
}

void Workers::Run(size_t tasks, const std::function<void(size_t)>& task) {
  std::unique_lock<std::mutex> held(lock);
  job = &task;
  count = tasks;
  next = 0;
  failure = nullptr;
  ++generation;
  started.notify_all();
  Work(held);
  ended.wait(held, [&] { return next >= count && busy == 0; });
  job = nullptr;
  const std::exception_ptr thrown = failure;
  failure = nullptr;
  held.unlock();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace app
