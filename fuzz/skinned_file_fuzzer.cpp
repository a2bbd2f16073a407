// Fuzz target: a skinned glTF binary as `ossivane-host merge` reads a part (ReadSkinned), then the
// merge of that part alone, which follows every count and offset the part's JSON gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "glb/skin_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  app::SkinnedPart part;
  std::string why;
  if (!app::ReadSkinned(bytes, part, why)) return 0;
  const std::vector<std::string> names{"part.glb"}, files{bytes};
  app::SkinnedFile merged;
  app::SkinnedPart rig;
  size_t rigFile = 0;
  std::string error;
  app::MergeSkinned(names, files, merged, rig, rigFile, error);
  return 0;
}
