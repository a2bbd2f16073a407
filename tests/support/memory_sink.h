// A file sink that keeps in memory every byte it is handed: what an output would have written, for a
// test to read back.
#pragma once

#include <cstddef>
#include <string>

#include "hostcore/atomic_file.h"

namespace testing_support {

struct MemorySink final : host::FileSink {
  std::string bytes;
  bool Write(const void* data, size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
};

}  // namespace testing_support
