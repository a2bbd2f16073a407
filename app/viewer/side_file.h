// The viewer's side file, NAME_viewer.bin: what the viewer page (NAME.html) shows beside the glTF
// binary's animation and a glTF file has no place for: the bones' solids, where they stand at every
// sampled frame, and the module's own weights (ProbeWeights, as the weight map shows them).
//
// Layout, little-endian:
//   bytes 0-7    "OSVIEWER"
//   bytes 8-11   the layout's version, kViewerFileVersion
//   bytes 12-15  J, the length of the JSON header: a multiple of 4 (padded with spaces)
//   J bytes      the JSON header, UTF-8
//   the rest     the data block; the header gives each array's offset from its first byte, each a
//                multiple of 4, so that a reader can view the arrays in place
//
// The header:
//   "name"        the scene's name;  "glb": the glTF binary it goes with (in the same folder)
//   "frames"      {"first", "step", "count"}: the sampled frames, one per morph-target time of the glb
//   "points"      the skin's points
//   "primitives"  [{"firstPoint", "points"}]: for each primitive of the glb's mesh, in order, the run
//                 of the skin's points its vertices are, vertex i being point firstPoint + i
//   "bounds"      {"min", "max"}: the box of every point of every sampled frame
//   "bones"       [{"name", "colour": [r, g, b] (sRGB, 0-1: the weight map's colour of the bone),
//                   "shape": "sphere" ("radius"), "cylinder" ("radius", "height": along its z from 0,
//                   negative downwards), "box" ("min", "max"), or "none" (no geometry, nothing drawn)}]
//                 in the rig's order; every shape is in the bone's own coordinates
//   "transforms"  {"offset", "bytes"}: float32, for bone b and sampled frame k at (b * count + k) * 12,
//                 the bone's object transform as four columns of three: the images of its x, y and z
//                 axes, then of its origin
//   "weights"     {"known": true, "offset", "bytes"}: uint8, bone b's weight on point i at
//                 b * points + i, as round(weight * 255); or {"known": false, "missing": why, in a
//                 rigger's words}
//   "strongest"   with known weights, {"offset", "bytes"}: int32 per point, the bone that weighs most
//                 on it (StrongestOfWeights, exact, from the unquantised weights), -1 for none
// Every coordinate is in the glb's axes (glTF's y-up).
#pragma once

#include <cstdint>
#include <string>

#include "model/bone_weights.h"
#include "stream/frame_sink.h"

namespace app {

constexpr uint32_t kViewerFileVersion = 1;

// The measured weights as the side file holds them, and no more: each point's strongest bone (found from
// the weights as measured) and each weight as a byte, a fifth of the floats' room with the strongest
// bones (a sixteenth of the weights' alone), so that a run can let the floats go once the weight map is
// drawn.
struct ViewerWeights {
  int bones = 0;      // as BoneWeights
  size_t points = 0;  // as BoneWeights
  // strongest[i]: StrongestOfWeights of the measured weights; bytes[b * points + i]: bone b's weight on
  // point i, clamped to 0 to 1, in 255ths, rounded. Both empty when the weights are not known.
  std::vector<int32_t> strongest;
  std::vector<uint8_t> bytes;
  std::string missing = "they were not measured";  // as BoneWeights

  bool Known() const { return missing.empty(); }
};

// What the side file keeps of weights.
ViewerWeights ViewerWeightsOf(const BoneWeights& weights);

// Writes the side file of a run: info's frames, parts, bounds and bones, and weights as measured (not
// known, or for another skin or other bones: the file says the weights are not known, and why).
// glbName: the glTF binary's file name.
bool WriteViewerFile(host::FileSink& sink, const RunInfo& info, const ViewerWeights& weights, const std::string& glbName);
bool WriteViewerFile(host::FileSink& sink, const RunInfo& info, const BoneWeights& weights, const std::string& glbName);

// The most bytes the side file of a skin of that many points and mesh parts takes, for that many
// bones and frames, bone names of ordinary length included.
uint64_t ViewerFileBytesAtMost(uint64_t points, uint64_t parts, uint64_t bones, uint64_t frames, uint64_t nameBytes);

}  // namespace app
