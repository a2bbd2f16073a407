/*
 * Keeps one writer callback running on a thread and feeds it buffers through a queue with a single
 * place. Write puts a buffer in pending, the thread takes it and returns the emptied storage
 * through spare, and Close or the destructor ends the loop. Both sides change the flags under lock
 * and signal changed afterwards. Open comes first, then the Write calls, then Close.
 */
#include "glb/streamed_file.h"

#include <new>

namespace app {

StreamedFile::~StreamedFile() {
  if (!thread.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock);
    abandon = true;
  }
  changed.notify_all();
  thread.join();
}

void StreamedFile::Open(const OutputWriter& writer, const std::string& name, Part head) {
  // writer, name and head are captured by value because the thread may outlive the caller's
  // arguments.
  thread = std::thread([this, writer, name, head] {
    std::string error;
    bool written = false;
    // Nothing may leave the thread: what it throws (running out of memory above all) ends the file.
    try {
      written = writer(
          name,
          [&](host::FileSink& sink) {
            if (!head(sink)) return false;
            std::vector<unsigned char> writing;
            for (;;) {
              std::unique_lock<std::mutex> held(lock);
              changed.wait(held, [&] { return hasPending || closing || abandon; });
              if (abandon) return false;
              // Tested before the tail is written, so a piece still queued when Close is called
              // goes out first.
              if (!hasPending) {
                held.unlock();
                return tail(sink);
              }
              writing.swap(pending);
              hasPending = false;
              busy = true;
              // The disk write runs without the lock; busy keeps Write waiting until the storage
              // is back in spare.
              held.unlock();
              const bool put = sink.Write(writing.data(), writing.size());
              writing.clear();
              held.lock();
              spare.swap(writing);
              busy = false;
              changed.notify_all();
              if (!put) return false;
            }
          },
          error);
    } catch (const std::bad_alloc&) {
      error = "out of memory while writing " + name;
    } catch (const std::exception& e) {
      error = "cannot write " + name + ": " + e.what();
    }
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    ok = written;
    failure = written ? std::string() : error;
    changed.notify_all();
  });
}

bool StreamedFile::Write(std::vector<unsigned char>& piece, std::string& error) {
  std::unique_lock<std::mutex> held(lock);
  // done ends the wait too, or a writer that failed early would leave the caller waiting for a
  // piece nobody takes.
  changed.wait(held, [&] { return done || (!hasPending && !busy); });
  if (done) {
    error = failure.empty() ? "the file ended before its last frame" : failure;
    return false;
  }
  pending.swap(piece);
  hasPending = true;
  piece.swap(spare);
  piece.clear();
  changed.notify_all();
  return true;
}

bool StreamedFile::Close(Part last, std::string& error) {
  {
    std::lock_guard<std::mutex> hold(lock);
    tail = std::move(last);
    closing = true;
  }
  changed.notify_all();
  if (thread.joinable()) thread.join();
  // The thread has been joined, so ok and failure can be read without the lock.
  if (!ok) error = failure.empty() ? "the file was never started" : failure;
  return ok;
}

}  // namespace app
