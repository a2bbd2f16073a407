/*
 * Finds each point's bone of strictly largest positive weight, giving -1 where none leads.
 */
#include "model/bone_weights.h"

namespace app {

std::vector<int> StrongestOfWeights(const BoneWeights& w) {
  std::vector<int> out(w.points, -1);
  if (!w.Known() || w.values.size() != static_cast<size_t>(w.bones) * w.points) return out;
  for (size_t i = 0; i < w.points; ++i) {
    float best = 0.0f, second = 0.0f;
    int which = -1;
    for (int b = 0; b < w.bones; ++b) {
      const float v = w.At(b, i);
      if (v > best) {
        second = best;
        best = v;
        which = b;
      } else if (v > second) {
        second = v;
      }
    }
    // Weights 0.5, 0.5, 0.2 leave best and second both 0.5, so the tie gives -1, as do all zeros.
    out[i] = best > second ? which : -1;
  }
  return out;
}

}  // namespace app
