// Writing a new file's contents to the disk (file_write.h), and the atomic write failer's hook.

#include "file_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <streambuf>
#include <vector>

#include "file_platform.h"
#include "hostcore_testing/file_faults.h"

namespace host {

namespace {

WriteFailer writeFailer = nullptr;
SyncFailer syncFailer = nullptr;

constexpr size_t kBufferSize = 1 << 16;

std::string At(size_t offset) { return "byte offset " + std::to_string(offset) + ": "; }

// The first offset in [from, to) at which the failer wants the write to fail, or to.
size_t FirstFailure(size_t from, size_t to) {
  if (writeFailer == nullptr) return to;
  for (size_t i = from; i < to; ++i)
    if (writeFailer(i)) return i;
  return to;
}

// The new file as the producer sees it. The file itself is unbuffered, so every fwrite answers with
// what reached the file; the buffer here keeps small pieces from becoming one system call each. The
// first failure is kept with its offset and its errno, read at once, before anything else can change
// errno.
class DiskSink final : public FileSink {
 public:
  explicit DiskSink(std::FILE* file) : f(file) { buffer.reserve(kBufferSize); }

  bool Write(const void* data, size_t size) override {
    if (failed) return false;
    if (size == 0) return true;
    const size_t stop = FirstFailure(handed, handed + size) - handed;
    if (!Put(static_cast<const unsigned char*>(data), stop)) return false;
    if (stop < size) {
      // The bytes before the failing one reach the file, as they would before a real failure.
      if (Drain()) Fail(handed, EIO);
      return false;
    }
    return true;
  }

  // Hands what is buffered to the file. False once the write has failed.
  bool Drain() {
    if (failed) return false;
    const bool ok = buffer.empty() || WriteOut(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  }

  bool Failed() const { return failed; }
  int Errno() const { return err; }
  // Bytes handed over so far; once the write has failed, the offset where it did.
  size_t Offset() const { return failed ? failedAt : handed; }

 private:
  bool Put(const unsigned char* p, size_t n) {
    handed += n;
    if (n >= kBufferSize) return Drain() && WriteOut(p, n);
    if (buffer.size() + n > kBufferSize && !Drain()) return false;
    buffer.insert(buffer.end(), p, p + n);
    return true;
  }

  bool WriteOut(const unsigned char* p, size_t n) {
    const size_t put = std::fwrite(p, 1, n, f);
    reached += put;
    if (put == n) return true;
    Fail(reached, errno);
    return false;
  }

  void Fail(size_t at, int e) {
    failed = true;
    failedAt = at;
    err = e;
  }

  std::FILE* f;
  std::vector<unsigned char> buffer;
  size_t handed = 0;   // bytes the producer has handed over
  size_t reached = 0;  // bytes that reached the file
  bool failed = false;
  size_t failedAt = 0;
  int err = 0;
};

// Runs produce; a producer's exception stops here, because nothing may be thrown across hostcore's
// interface, and becomes why.
bool Produce(const std::function<bool(FileSink&)>& produce, FileSink& sink, std::string& why) {
  try {
    if (produce(sink)) return true;
    why = "the contents could not be produced";
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "the contents could not be produced (an exception of no known type)";
  }
  return false;
}

// A std::ostream's buffer in front of a sink. Large pieces, a binary buffer say, go past the buffer
// straight to the sink rather than being copied through it.
class SinkBuffer final : public std::streambuf {
 public:
  explicit SinkBuffer(FileSink& s) : sink(s), buffer(kBufferSize) {
    setp(buffer.data(), buffer.data() + buffer.size());
  }

  // Hands what is buffered to the sink; false once the sink has failed.
  bool Drain() {
    const size_t n = static_cast<size_t>(pptr() - pbase());
    setp(buffer.data(), buffer.data() + buffer.size());
    return n == 0 || sink.Write(buffer.data(), n);
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n < static_cast<std::streamsize>(buffer.size())) return std::streambuf::xsputn(s, n);
    return Drain() && sink.Write(s, static_cast<size_t>(n)) ? n : 0;
  }

  int sync() override { return Drain() ? 0 : -1; }

 private:
  FileSink& sink;
  std::vector<char> buffer;
};

}  // namespace

WriteFailer SetAtomicWriteFailer(WriteFailer f) {
  const WriteFailer previous = writeFailer;
  writeFailer = f;
  return previous;
}

SyncFailer SetSyncFailer(SyncFailer f) {
  const SyncFailer previous = syncFailer;
  syncFailer = f;
  return previous;
}

namespace platform {
bool SyncFailsForTest() {
  if (syncFailer == nullptr || !syncFailer()) return false;
  errno = EIO;
  return true;
}
}  // namespace platform

bool WriteNewFile(const std::string& path, const std::string& shownAs, const std::function<bool(FileSink&)>& produce,
                  std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot create " + shownAs + ": " + std::strerror(errno);
    return false;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);
  DiskSink sink(f);
  std::string why;
  const bool produced = Produce(produce, sink, why);
  const bool written = produced && sink.Drain();
  // The data must be on the disk before a name points at it, or a crash could leave a final name on a
  // file that never got its contents.
  const bool flushed = written && platform::FlushToDisk(f);
  const int flushErr = errno;
  const bool closed = std::fclose(f) == 0;
  const int closeErr = errno;
  if (written && flushed && closed) return true;
  std::remove(path.c_str());
  if (sink.Failed()) {
    error = "cannot write " + shownAs + " at " + At(sink.Offset()) + std::strerror(sink.Errno());
  } else if (!produced) {
    error = "cannot write " + shownAs + " at " + At(sink.Offset()) + why;
  } else {
    error = "cannot write " + shownAs + ": " + std::strerror(!flushed ? flushErr : closeErr);
  }
  return false;
}

std::function<bool(FileSink&)> StreamIntoSink(const std::function<bool(std::ostream&)>& produce) {
  return [produce](FileSink& sink) {
    SinkBuffer buffer(sink);
    std::ostream out(&buffer);
    const bool wrote = produce(out);
    return wrote && out.flush().good();
  };
}

}  // namespace host
