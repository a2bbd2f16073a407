// The threads the program's own work runs on beside the module's evaluation: how many a run may keep
// busy, and a pool of them that shares out one piece of work at a time.
//
// Work is cut into tasks by its own size alone (ForEachChunk's pieces are fixed), never by how many
// threads there are, and each task writes only its own part of the result: whatever the number of
// threads, every result has the same bits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace app {

// How many threads a run keeps busy at most (--threads): the machine's cores unless told otherwise.
unsigned ThreadCount();
// 0 stands for the machine's cores.
void SetThreadCount(unsigned threads);

class Workers {
 public:
  // Starts helpers threads beside the caller's; as many as the system lets start, which may be none
  // (the work is then the caller's alone, and the same).
  explicit Workers(unsigned helpers);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The helpers and the calling thread. Only the tests ask today; a pool that answers its own size is
  // part of what it is, and kept beside the constructor that set it.
  unsigned Threads() const { return static_cast<unsigned>(helpers.size()) + 1; }

  // Runs task(i) for every i in [0, count) on the helpers and the calling thread, and returns once every
  // one has ended. When tasks throw, the tasks not yet begun are left and one of the exceptions is
  // thrown here. One caller at a time; a task must not call Run.
  void Run(size_t count, const std::function<void(size_t)>& task);

 private:
  void Help();
  void Work(std::unique_lock<std::mutex>& held);

  std::mutex lock;
  std::condition_variable started, ended;
  const std::function<void(size_t)>* job = nullptr;
  size_t count = 0, next = 0, busy = 0;
  unsigned long generation = 0;
  bool stopping = false;
  std::exception_ptr failure;
  std::vector<std::thread> helpers;
};

// body(first, last) for consecutive pieces of chunk items covering [0, n), the pieces shared out by
// workers (none: in order on the calling thread).
template <typename Body>
void ForEachChunk(Workers* workers, size_t n, size_t chunk, const Body& body) {
  const size_t pieces = (n + chunk - 1) / chunk;
  auto piece = [&](size_t p) { body(p * chunk, p + 1 == pieces ? n : (p + 1) * chunk); };
  if (workers == nullptr || pieces < 2) {
    for (size_t p = 0; p < pieces; ++p) piece(p);
    return;
  }
  workers->Run(pieces, piece);
}

}  // namespace app
