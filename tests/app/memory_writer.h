// An output's writer that keeps the file in memory: the names it was asked to write, and the bytes
// "in place" once a producer answered true (a producer that fails leaves placed as it was).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "stream/frame_sink.h"
#include "support/memory_sink.h"

namespace app_testing {

struct MemoryWriter {
  std::vector<std::string> asked;
  std::string placed;
  app::OutputWriter Writer() {
    return [this](const std::string& name, const std::function<bool(host::FileSink&)>& produce, std::string& error) {
      asked.push_back(name);
      testing_support::MemorySink sink;
      if (!produce(sink)) {
        error = "not written";
        return false;
      }
      placed = sink.bytes;
      return true;
    };
  }
};

}  // namespace app_testing
