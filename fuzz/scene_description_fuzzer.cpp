// The host program's scene-description reader on whole descriptions. The reader takes a path (a
// description names its mesh files relative to its own folder), so each input is written to a file of
// the folder that holds the mesh files the seeds name (bin/fuzz_meshes, see fuzz/CMakeLists.txt), and
// a description that names one has the mesh-file reader read it.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "inputs/description.h"
#include "support/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      testing_support::ExecutableDir() + "fuzz_meshes/scene_description_input_" + std::to_string(getpid()) + ".json";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;

  app::SceneDescription description;
  app::DescriptionError error;
  if (!app::ReadDescription(path, description, error) && error.what.empty()) __builtin_trap();  // a refusal says why
  return 0;
}
