// What a run is asked to do: the out folder, the outputs it writes and what they may take. The command
// line fills it in (command_line.h); the run and its size estimate read it, and know no command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/frame_range.h"

namespace app {

// What a run's outputs may take together unless --max-output says otherwise: as much as the largest
// glTF binary can hold, the file a run cannot do without.
constexpr uint64_t kDefaultMaxOutput = uint64_t{4} << 30;

struct Options {
  std::string command;  // demo, run, load, merge, view or classes
  std::string input;    // run: the description; load: the scene file; view: the folder; merge: OUT.glb
  std::vector<std::string> parts;  // merge: the files to join
  std::string out = "out";
  std::string plugins;  // empty: the plug-in folder beside the executable
  std::string scenes;   // empty: the example scenes of the source tree
  std::optional<FrameRange> frames;
  bool obj = false;
  bool pictures = true;     // --no-pictures leaves both pictures out
  bool viewer = true;       // --no-viewer leaves the viewer page out
  bool bake = false;        // --bake: NAME.glb is the morph-target bake instead of the skin
  bool compact = false;     // --meshopt (with --bake): the bake's targets quantised and compressed
  int influences = 0;       // --influences: the most bone weights the skin keeps a point; 0 for all
  unsigned threads = 0;     // --threads: the program's own work's threads; 0 for every core
  unsigned instances = 0;   // --instances: modifier instances evaluating frames; 0: as many as keep up
  std::string viewerFiles;  // the viewer's code, staged beside the page (the folder viewer beside the executable)
  int port = 0;             // view: the port to serve on; 0: a free one
  uint64_t maxOutput = kDefaultMaxOutput;
  bool verbose = false;
  bool quiet = false;
};

}  // namespace app
