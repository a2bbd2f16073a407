// How a run's glTF binary lays out its binary buffer, from the shape of the skin alone: the size of
// the file is known before the mesh is built (the run's size check), and the sink writes exactly the
// layout planned here (glb_document.h).
//
// The buffer holds, in this order, each piece starting on a four-byte boundary: the images the
// materials use; for each primitive (a part with faces) its rest positions, normals, texture
// coordinate and colour sets, and indices; the animation's times and the sparse weights' indices and
// values; then, frame after frame, each primitive's position offsets and normal offsets. Everything
// before the first frame is the fixed part, written when the stream begins.
//
// A frame's targets (glb_document.h) depend on the frame itself: none where nothing moves, sparse
// where few points move, quantised and compressed in the meshopt bake. They take at most the bytes of
// every point's floats, so the plan's frames are the file's bound, and the first pass's layouts
// (glb_targets.h) give its exact size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct GlbPartShape {
  uint64_t points = 0, faces = 0;
  int texCoordSets = 0, colourSets = 0;
};

struct GlbShape {
  std::vector<GlbPartShape> parts;  // the parts with faces: one primitive each
  std::vector<uint64_t> imageBytes;
  uint64_t frames = 1;
  size_t materials = 0;
  size_t nameBytes = 0;  // the scene's name, which the JSON repeats
  bool compact = false;  // the meshopt bake: compressed views, more JSON a target
};

// Rounds n up to a multiple of four.
constexpr uint64_t Aligned4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The fixed part's bytes where targets of the frames have morph targets (the weights' table lists
// those), and at most, where every frame has.
uint64_t GlbFixedBytes(const GlbShape& s, uint64_t targets);
uint64_t GlbFixedBytes(const GlbShape& s);
// The bytes each frame adds at most: every point's offsets as floats.
uint64_t GlbFrameBytes(const GlbShape& s);
// The whole buffer at most.
uint64_t GlbBinBytes(const GlbShape& s);
// At least as many bytes as the JSON text takes: its size grows with primitives x frames (each frame
// a morph target of two accessors, sparse or not, and up to three views per primitive).
uint64_t GlbJsonBytesAtMost(const GlbShape& s);
// The file, JSON estimated as above.
uint64_t GlbBytesAtMost(const GlbShape& s);

}  // namespace app
