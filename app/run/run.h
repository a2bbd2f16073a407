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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostcore/class_directory.h"
#include "hostcore/scene.h"
#include "inputs/rig.h"
#include "model/frame_range.h"
#include "run/run_options.h"

namespace app {

// A copy of a run's scene and its rig, held for as long as the run evaluates frames on it.
struct RigCopy {
  virtual ~RigCopy() = default;
  Rig rig;
};

struct RunRequest {
  std::string name;  // the scene's name: the outputs' own text, and (made safe) their file names
  FrameRange frames;
  const Options* options = nullptr;  // out folder, --obj, --no-pictures
  // The class of the rig's modifier, through which the weight map measures the bones' weights; none:
  // the map estimates them from the motion.
  const host::ClassEntry* modifierClass = nullptr;
  // Builds another copy of the run's scene and rig as the run's own was built (the description built
  // again, the scene file loaded again), or answers none with the reason. The run evaluates its frames
  // on its own rig and on up to instances - 1 such copies at once, no more than it has threads
  // (--threads) or frames; every output is the same bytes whatever their number. None: its own alone.
  std::function<std::unique_ptr<RigCopy>(std::string& error)> copyRig;
  unsigned instances = 1;  // the most the machine's memory holds (the size check's bound), its own included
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
  std::vector<WrittenFile> files;     // the glTF binary, the pictures, the scene file, then the OBJ files
  double evaluationSeconds = 0.0;     // the host's evaluations of the rig, both passes, on every instance
  unsigned instances = 1;             // the modifier instances the frames were evaluated on
  std::vector<std::string> warnings;  // what the run did without, for the rigger to read
  std::vector<std::string> notes;     // what the summary says of the outputs (the skin's proof)
};

// True on a thread that is evaluating a copy of the rig where its module builds its weights: what the
// module says there (a message box about a bone) the run's own instance said already, once.
bool BuildingACopy();

// Runs the rig and writes its outputs into the out folder. False, with error (one line, naming the
// frame where a frame is at fault), when a frame cannot be used or an output cannot be written.
bool Run(host::Scene& scene, const Rig& rig, const RunRequest& request, RunResult& result, std::string& error);

}  // namespace app
