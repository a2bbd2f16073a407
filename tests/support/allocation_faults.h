// Makes chosen allocations of the deformation core fail, for as long as the object lives.
#pragma once

#include <cstddef>

#include "core_testing/allocation_failer.h"

namespace testing_support {

class AllocationFaults {
 public:
  // Fails the allocation with number failAt (0 is the first one after construction) and, with
  // failAllAfter, every later one too. A negative failAt fails nothing: the object only counts.
  explicit AllocationFaults(int failAt, bool failAllAfter = false) {
    state().failAt = failAt;
    state().failAllAfter = failAllAfter;
    state().seen = 0;
    previous = ossivane::SetAllocationFailer(&Decide);
  }
  ~AllocationFaults() { ossivane::SetAllocationFailer(previous); }
  AllocationFaults(const AllocationFaults&) = delete;
  AllocationFaults& operator=(const AllocationFaults&) = delete;

  // How many allocations were asked for since construction.
  int Seen() const { return state().seen; }

 private:
  struct State {
    int failAt = -1;
    bool failAllAfter = false;
    int seen = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static bool Decide(size_t) {
    State& s = state();
    const int n = s.seen++;
    if (s.failAt < 0) return false;
    return n == s.failAt || (s.failAllAfter && n > s.failAt);
  }

  ossivane::AllocationFailer previous = nullptr;
};

}  // namespace testing_support
