// Fuzz target: whole scene files through the host's loader, with the real Ossivane.dlm loaded.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"
#include "support/paths.h"

namespace {
const host::ClassDirectory& Directory() {
  return fuzz_inputs::ModuleDirectory(testing_support::ExecutableDir() + "plugins/Ossivane.dlm");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Loaded before the first input, so that the module's own allocations are not taken for a leak.
  if (Directory().Find(WSM_CLASS_ID, OSSIVANE_CLASS_ID) == nullptr) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_inputs::RunSceneFile(Directory(), data, size);
  return 0;
}
