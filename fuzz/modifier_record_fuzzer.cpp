// Fuzz target: the modifier's own record, read by OssivaneMod::Load through the host's chunk reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_inputs::RunModifierRecord(data, size);
  return 0;
}
