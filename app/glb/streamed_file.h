// A file written over the length of a stream. An OutputWriter wants the whole file from one producer
// call, while a sink receives its frames one Add at a time: the writer's call is held open on a thread
// of its own, and the sink hands it its bytes piece by piece. The thread writes one piece while the
// sink fills the next, so the disk works while the next frame is evaluated, and no more than two
// pieces are ever held.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stream/frame_sink.h"

namespace app {

class StreamedFile {
 public:
  using Part = std::function<bool(host::FileSink&)>;

  StreamedFile() = default;
  // A file that was not closed is abandoned: its producer answers false, so the writer puts nothing in
  // place.
  ~StreamedFile();
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  // Starts writing name through writer; head is written first, from the writer's thread. head and
  // what it reads must stay valid until Close.
  void Open(const OutputWriter& writer, const std::string& name, Part head);
  // Hands piece over to be written after everything before it, waiting while the previous piece is
  // still being written, and gives back in piece a buffer to fill next (emptied, its storage kept).
  // False, with error, when the file has failed.
  bool Write(std::vector<unsigned char>& piece, std::string& error);
  // Writes tail after the last piece and waits until the writer has finished the file. False, with
  // error, when it failed.
  bool Close(Part tail, std::string& error);

 private:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<unsigned char> pending, spare;
  bool hasPending = false, busy = false, closing = false, abandon = false, done = false, ok = false;
  Part tail;
  std::string failure;
  std::thread thread;
};

}  // namespace app
