// The glTF document of a run, made before the first frame arrives: the JSON text, every accessor's
// bounds included (a morph target's come from the first pass's plan, glb_targets.h), and the fixed
// part of the binary buffer as pieces to write, in the layout of glb_plan.h. The frames' morph
// targets are planned here and written by the sink as they come.
//
// What the file shows: the rest mesh with the skin's attributes (normals, texture coordinates, vertex
// colours) as one primitive per material, the materials with their images embedded, one morph target
// for each sampled frame where something moves, holding the points' offsets from the rest mesh and
// the normals' (turned with the surface around them, see FollowNormal), and an animation whose
// weights channel (STEP interpolation) shows exactly that frame's target at the frame's time, and no
// target at the time of a frame where nothing moves, counted in seconds at 30 frames per second from
// the first sampled frame. Its weights are a sparse accessor: zeros, with the frame's weight for each
// time that shows a target, so that they grow with the frames rather than with their square. Every
// weight is within [0, 1]. Coordinates are written in glTF's y-up axes, turned from the host's z-up
// ones without arithmetic, so that a y-up file's points come back with their own bits.
//
// Morph targets are written in one of two forms (compact_targets.h). The plain bake: floats, shown at
// weight 1, with no glTF extension. The meshopt bake: each frame's position offsets as 16-bit integers
// counting steps of the frame's weight (KHR_mesh_quantization) where that stays within the tolerance,
// else floats, the normals' offsets as floats divided by the frame's weight; the dense arrays
// compressed with meshoptimizer's vertex codec (EXT_meshopt_compression) where that saves bytes, the
// normals' through its exponential filter. A compressed view describes its decoded data in a second buffer that holds
// none (its extension object says it is the fallback) and names, in its own extension object, where
// its codec bytes lie in the binary buffer. Both extensions are required where used: a reader without
// them cannot show the targets. In both forms a target where at most a quarter of a primitive's points
// move is a sparse accessor listing those, and every target accessor holds data. The rest mesh is the
// same in both forms.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "glb/glb_plan.h"
#include "glb/glb_targets.h"
#include "stream/frame_sink.h"

namespace app {

// A run of bytes of the fixed part: where it goes in the buffer, how long it is, and what writes it.
struct GlbPiece {
  uint64_t offset = 0, bytes = 0;
  std::function<bool(host::FileSink&)> write;
};

struct GlbDocument {
  std::string json;
  GlbShape shape;
  std::vector<GlbPiece> fixed;  // in buffer order
  // The primitives, by index into the asset's parts, in the order of each frame's targets.
  std::vector<size_t> parts;
  uint64_t binBytes = 0;
};

// Makes the document for info, whose data the pieces read when they are written: info must outlive
// them. The mesh, its node and the scene are named info.name. planned: the targets as the first pass
// laid them out, some frame with targets. False, with error, when the file would be larger than a
// glTF binary can be.
bool MakeGlbDocument(const RunInfo& info, const GlbTargets& planned, GlbDocument& doc, std::string& error);

}  // namespace app
