// Storage for the deformation core: the influence weight table and the evaluation's accumulators.
//
// Every allocation of the core goes through Allocate, so that a test can make any one of them fail and
// see the failure handled where it happens (core_testing/allocation_failer.h). Allocate never throws;
// it answers null when the storage cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ossivane {

void* Allocate(size_t bytes);
void Release(void* p);

// An array of count elements of a plain type, or null. count * sizeof(T) must not overflow: callers
// pass counts that come from int-sized point and bone counts.
template <class T>
T* AllocateArray(size_t count) {
  return static_cast<T*>(Allocate(count * sizeof(T)));
}

// The first address at or after p that is a multiple of alignment, a power of two: how a caller
// places aligned parts in one allocation of alignment - 1 bytes more.
inline void* AlignUp(void* p, size_t alignment) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<void*>((a + (alignment - 1)) & ~static_cast<uintptr_t>(alignment - 1));
}

}  // namespace ossivane
