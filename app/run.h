// A run of the host program over a built rig: the frames sampled twice, the outputs fed by the second
// pass, and every output put in place.
//
// The first pass evaluates every sampled frame and keeps only what the outputs must know before the
// first frame arrives (RunInfo): that every point is finite (a run that fails here writes nothing, the
// out folder included), the bounds of all frames, each frame's offset bounds. Then the outputs begin,
// the second pass evaluates the frames again and hands each one to every output (FrameSink), and the
// outputs end; the scene file goes last. The run holds the rest mesh and a frame at a time, never all
// its frames. Evaluating a frame twice gives the same bits; the second pass checks that it did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "frame_range.h"
#include "hostcore/class_directory.h"
#include "hostcore/scene.h"
#include "rig.h"

namespace app {

struct RunRequest {
  std::string name;  // the scene's name: the outputs' own text, and (made safe) their file names
  FrameRange frames;
  const Options* options = nullptr;  // out folder, --obj, --no-pictures
  // The class of the rig's modifier, through which the weight map measures the bones' weights; none:
  // the map estimates them from the motion.
  const host::ClassEntry* modifierClass = nullptr;
  // Whether the viewer's code goes into the out folder with the page. A demo puts it there once, with
  // its first page; the later scenes' pages find it in place.
  bool stageViewerCode = true;
};

// A file the run put in place, and its size.
struct WrittenFile {
  std::string path;
  uint64_t bytes = 0;
};

struct RunResult {
  std::vector<WrittenFile> files;  // the glTF binary, the pictures, the scene file, then the OBJ files
  double evaluationSeconds = 0.0;  // the host's evaluations of the rig, both passes
  std::vector<std::string> warnings;  // what the run did without, for the rigger to read
};

// Runs the rig and writes its outputs into the out folder. False, with error (one line, naming the
// frame where a frame is at fault), when a frame cannot be used or an output cannot be written.
bool Run(host::Scene& scene, const Rig& rig, const RunRequest& request, RunResult& result, std::string& error);

}  // namespace app
