#include "glb/glb_plan.h"

#include "glb/glb_container.h"

namespace app {

namespace {

// Generous sizes of the JSON text's pieces, digits at their longest: an accessor with bounds (six
// numbers of up to 24 characters), one without, a view, a primitive and its attributes, a material
// with every texture, an image, the document around them.
constexpr uint64_t kBoundedAccessor = 260, kAccessor = 110, kView = 90, kTargetEntry = 40, kWeight = 4;
constexpr uint64_t kPrimitive = 400, kMaterial = 900, kImage = 160, kDocument = 2000;
// A target's sparse lists (in either bake); in the meshopt bake, up to three views with their strides
// and codec extension objects, and a weight of up to 17 digits.
constexpr uint64_t kSparse = 150, kCompressedView = 200, kCompactWeight = 28;

}  // namespace

uint64_t GlbFixedBytes(const GlbShape& s, uint64_t targets) {
  uint64_t n = 0;
  for (uint64_t image : s.imageBytes) n += Aligned4(image);
  for (const GlbPartShape& p : s.parts) {
    n += 2 * 12 * p.points;  // rest positions and normals
    n += static_cast<uint64_t>(p.texCoordSets) * 8 * p.points + static_cast<uint64_t>(p.colourSets) * 16 * p.points;
    n += 12 * p.faces;  // three 32-bit indices a face
  }
  n += 4 * s.frames + 2 * 4 * targets;  // times; the weights' sparse indices and values
  return n;
}

uint64_t GlbFixedBytes(const GlbShape& s) { return GlbFixedBytes(s, s.frames); }

uint64_t GlbFrameBytes(const GlbShape& s) {
  uint64_t n = 0;
  for (const GlbPartShape& p : s.parts) n += 2 * 12 * p.points;
  return n;
}

uint64_t GlbBinBytes(const GlbShape& s) { return GlbFixedBytes(s) + s.frames * GlbFrameBytes(s); }

uint64_t GlbJsonBytesAtMost(const GlbShape& s) {
  const uint64_t primitives = s.parts.size();
  uint64_t n = kDocument + 4 * s.nameBytes + s.materials * kMaterial + s.imageBytes.size() * kImage;
  for (const GlbPartShape& p : s.parts)
    n += kPrimitive + kBoundedAccessor +
         (2 + static_cast<uint64_t>(p.texCoordSets + p.colourSets)) * (kAccessor + kView);
  n += 3 * (kBoundedAccessor + kView);  // the animation's accessors
  const uint64_t target =
      kBoundedAccessor + kAccessor + 2 * kSparse + kTargetEntry + (s.compact ? 3 * kCompressedView : 3 * kView);
  n += s.frames * ((s.compact ? kCompactWeight : kWeight) + primitives * target);
  return n;
}

uint64_t GlbBytesAtMost(const GlbShape& s) { return GlbFileBytes(GlbJsonBytesAtMost(s), GlbBinBytes(s)); }

}  // namespace app
