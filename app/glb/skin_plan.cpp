#include "glb/skin_plan.h"

#include <algorithm>

#include "glb/glb_container.h"

namespace app {

namespace {

// Generous sizes of the JSON's pieces, digits at their longest: an accessor, a view, a joint's node
// (its name apart: escaped, up to six bytes a byte) with its pose's ten numbers, a sampler and a
// channel, the nodes, skin, scene and animation around them.
constexpr uint64_t kAccessor = 200, kView = 100, kJointNode = 400, kSamplerChannel = 220, kAround = 4000;

uint64_t Sets(uint64_t bones, int influences) {
  const uint64_t kept = influences > 0 ? std::min<uint64_t>(bones, static_cast<uint64_t>(influences)) : bones;
  return (kept + 3) / 4;
}

GlbShape RestOnly(const GlbShape& s) {
  GlbShape rest = s;
  rest.frames = 0;
  rest.compact = false;
  return rest;
}

}  // namespace

uint64_t SkinBinBytesAtMost(const GlbShape& s, uint64_t bones, int influences) {
  const uint64_t jointBytes = bones > 256 ? 2 : 1;
  uint64_t n = GlbFixedBytes(RestOnly(s));
  for (const GlbPartShape& p : s.parts) n += Sets(bones, influences) * p.points * 4 * (jointBytes + 4);
  n += 64 * bones;
  n += 4 * s.frames + 40 * bones * s.frames;
  // Each view starts on a four-byte boundary.
  return n + 4 * (3 + 2 * s.parts.size() * Sets(bones, influences) + 3 * bones);
}

uint64_t SkinJsonBytesAtMost(const GlbShape& s, uint64_t bones, int influences, uint64_t boneNameBytes) {
  uint64_t n = GlbJsonBytesAtMost(RestOnly(s)) + kAround + 12 * s.nameBytes;
  n += s.parts.size() * 2 * Sets(bones, influences) * (kAccessor + kView);
  n += kAccessor + kView;  // the inverse bind matrices
  n += bones * kJointNode + 6 * boneNameBytes;
  n += (1 + 3 * bones) * (kAccessor + kView) + 3 * bones * kSamplerChannel;
  return n;
}

uint64_t SkinBytesAtMost(const GlbShape& s, uint64_t bones, int influences, uint64_t boneNameBytes) {
  return GlbFileBytes(SkinJsonBytesAtMost(s, bones, influences, boneNameBytes),
                      SkinBinBytesAtMost(s, bones, influences));
}

}  // namespace app
