// Owned<T>: a host object owned by a test, destroyed through DeleteThis as the host would.
#pragma once

#include <memory>

namespace testing_support {

struct DeleteThisDeleter {
  template <class T>
  void operator()(T* p) const {
    if (p != nullptr) p->DeleteThis();
  }
};

template <class T>
using Owned = std::unique_ptr<T, DeleteThisDeleter>;

}  // namespace testing_support
