// The core's allocation hook, for tests and benchmarks only: a test makes any one of the core's
// allocations fail and sees the failure handled where it happens; a benchmark records their sizes.
// No module code sets it.
#pragma once

#include <cstddef>

namespace ossivane {

// Decides, for each allocation in turn, whether it fails. Returns true to make it fail.
typedef bool (*AllocationFailer)(size_t bytes);

// Installs f (none to stop); returns the previous one.
AllocationFailer SetAllocationFailer(AllocationFailer f);

}  // namespace ossivane
