// What a run will take, known before anything is built: the memory it needs at its peak beyond what
// is already held, and the bytes of each output, from the shape of the skin (points, faces, parts and
// their attributes), the bones, the frames and the outputs asked for. A run that would not fit the
// machine's free memory, a glTF binary, --max-output or the out folder's free space is refused up
// front with one line saying what it would need and what lowers it, instead of running out of memory
// or disk halfway.
//
// The figures are estimates from the run's own layout (glb_plan.h, PicturesBytesAtMost and the
// buffers of the two passes), on the high side: a run the check lets through does not fail for want
// of memory the check counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "glb/glb_plan.h"
#include "glb/skin_plan.h"
#include "inputs/description.h"
#include "run/run_options.h"

namespace app {

struct RunShape {
  // What to change for a smaller mesh, as the refusal names it: a description's field
  // ("nodes[0].object") or the scene file's mesh.
  std::string meshField;
  uint64_t points = 0, faces = 0, bones = 0;
  uint64_t boneNameBytes = 0;  // the bones' names together: the skinned glTF file names its joints after them
  uint64_t attributeBytes = 0;  // per point: the texture coordinate and colour sets the skin carries
  GlbShape glb;                 // its parts, images and materials, and the frames
  uint64_t sceneRecords = 0;    // the scene file's bytes besides the mesh: its nodes, keys, records
  // What is in memory already when the check runs: a mesh file's mesh and record (the description
  // holds them), a loaded scene's mesh.
  bool meshHeld = false, assetHeld = false;
};

// The shape of the run of desc over frames, from the description alone (a generated mesh is counted,
// not built).
RunShape ShapeOfDescription(const SceneDescription& desc, const FrameRange& frames);
// The shape of the run of a loaded scene's skin, whose mesh is held, over frames. sceneFileBytes: the
// size of the file it came from, which the saved scene will be again. asset: the skin's mesh file's
// record read again (scene_load.h), held too, or none.
RunShape ShapeOfMesh(const host::Mesh& mesh, uint64_t bones, const FrameRange& frames, uint64_t sceneFileBytes,
                     const Asset* asset = nullptr);

struct RunSize {
  uint64_t memory = 0;
  uint64_t picturesMemory = 0;  // what --no-pictures saves of it
  uint64_t framesMemory = 0;    // what grows with the frames
  // What each modifier instance beyond the run's own adds (the frames evaluated on several at once):
  // its copy of the scene and its module's table, and the two frames it holds.
  uint64_t instanceMemory = 0;
  struct Output {
    std::string name;  // the file, "N OBJ files", or kViewerCodeOutput
    uint64_t bytes = 0;
    bool viewer = false;  // the viewer page's, which --no-viewer leaves out
  };
  std::vector<Output> outputs;
  // The name of the viewer's code among the outputs: the files staged beside every page.
  static constexpr const char* kViewerCodeOutput = "the viewer's code";
  uint64_t glbBytes = 0, outputBytes = 0, objBytes = 0;
};

// stem: the outputs' file name stem.
RunSize SizeOf(const RunShape& shape, const Options& o, const std::string& stem);

// The room a run has on this machine: the memory it can still be given (the kernel's estimate of
// available memory, MemAvailable, within the limit of its control group), and the free space of the
// disk that holds the out folder (or the nearest folder above it, before it is made). None where it
// cannot be told.
struct Room {
  std::optional<uint64_t> memory, disk;
};
Room RoomFor(const std::string& outFolder);

// How many modifier instances the run may evaluate its frames on at once, its own included: wanted
// at most, as many as the memory left beside the run's own estimate holds (wanted where the room is
// not known), at least one.
unsigned InstancesFitting(const RunSize& size, const Room& room, unsigned wanted);

// The line refusing the run, or empty when it fits: what it would need against what there is, then
// what lowers it (--frames, the mesh's size, --no-pictures, --obj, --max-output, --out).
std::string SizeRefusal(const RunShape& shape, const RunSize& size, const Room& room, const Options& o);

// The estimate in a line of its own, for --verbose: with instances modifier instances evaluating the
// frames at once (InstancesFitting), and on one where they are several.
std::string SizeReport(const RunSize& size, const Room& room, unsigned instances = 1);

}  // namespace app
