#include "allocation.h"

#include "core_testing/allocation_failer.h"

#include <cstdlib>

namespace ossivane {

namespace {
AllocationFailer failer = nullptr;
}

AllocationFailer SetAllocationFailer(AllocationFailer f) {
  const AllocationFailer previous = failer;
  failer = f;
  return previous;
}

void* Allocate(size_t bytes) {
  if (failer != nullptr && failer(bytes)) return nullptr;
  // malloc(0) may answer null; a zero-sized block is still a success here.
  return std::malloc(bytes != 0 ? bytes : 1);
}

void Release(void* p) { std::free(p); }

}  // namespace ossivane
