// The host program's `load` on whole scene files: its own reading of the file (app/inputs/scene_load.cpp:
// the path, hostcore's loader, the rig, the frames the file keeps), then its sampling of the rig, as
// `ossivane-host load` does before it writes anything (the first pass over the frames). The reader takes a path, so each input is
// written to a file beside the fuzzer first. At most three frames are sampled: the
// sampling's cost is the module's evaluation, which the other targets cover.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hostcore/logs.h"
#include "inputs/rig.h"
#include "inputs/scene_load.h"
#include "stream/frame_source.h"
#include "support/paths.h"

namespace {

const app::PluginSet& Plugins() {
  static const app::PluginSet* plugins = new app::PluginSet(testing_support::ExecutableDir() + "plugins");
  return *plugins;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Loaded before the first input, so that the module's own allocations are not taken for a leak.
  if (Plugins().FindModifier("Ossivane") == nullptr) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      testing_support::ExecutableDir() + "host_load_input_" + std::to_string(getpid()) + ".scn";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;

  {
    app::LoadedScene loaded;
    std::string error;
    if (!app::LoadSceneFile(path, Plugins().Directory(), std::nullopt, loaded, error)) {
      if (error.empty()) __builtin_trap();  // a refusal says why
    } else {
      app::FrameRange frames = loaded.frames;
      frames.last = static_cast<int>(std::min<long long>(frames.last, frames.first + 2LL * frames.step));
      app::FrameSource source;
      app::RunInfo info;
      std::vector<Point3> points;
      bool sampled = source.Open(loaded.rig, frames, info, error);
      for (int k = 0; sampled && k < frames.Count(); ++k) sampled = source.Evaluate(k, points, error);
      if (!sampled && error.empty()) __builtin_trap();  // a refusal says why
    }
  }
  host::ClearMessageLog();
  host::ClearDebugLog();
  return 0;
}
