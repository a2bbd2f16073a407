// How large a run's skinned glTF binary is at most, from the shape of the skin alone, for the run's
// size check (the bake's is glb_plan.h). Only the animation grows with the frames, by a time and a
// pose (40 bytes) a joint a frame; the rest is the rest mesh as the bake writes it, each point's
// influences (four a set: a joint's number, one byte or two past 256 bones, and a 32-bit weight) and
// a 64-byte inverse bind matrix a joint.
#pragma once

#include <cstdint>

#include "glb/glb_plan.h"

namespace app {

// s: the skin's parts, images, materials and frames; bones: the joints, whose names take
// boneNameBytes together; influences: --influences, 0 for every one (at most the bones).
uint64_t SkinBinBytesAtMost(const GlbShape& s, uint64_t bones, int influences);
uint64_t SkinJsonBytesAtMost(const GlbShape& s, uint64_t bones, int influences, uint64_t boneNameBytes);
uint64_t SkinBytesAtMost(const GlbShape& s, uint64_t bones, int influences, uint64_t boneNameBytes);

}  // namespace app
