// What each bone weighs on each point of the skin, as the module itself gives it (see ProbeWeights,
// weight_probe.h), or why that is not known.
#pragma once

#include <string>
#include <vector>

namespace app {

struct BoneWeights {
  int bones = 0;      // the rig's bones, in the rig's order
  size_t points = 0;  // the skin's points
  // values[b * points + i]: bone b's weight on point i. Empty when the weights are not known.
  std::vector<float> values;
  // Why the weights are not known, in a rigger's words; empty when they are (then values holds bones x
  // points weights).
  std::string missing = "they were not measured";

  bool Known() const { return missing.empty(); }
  float At(int b, size_t i) const { return values[static_cast<size_t>(b) * points + i]; }

  // Weights that are not known, and why.
  static BoneWeights Unknown(std::string why) {
    BoneWeights w;
    w.missing = std::move(why);
    return w;
  }
};

// For each point, the bone that weighs most on it; -1 where no bone does more than another (every
// weight zero, or two bones sharing the most).
std::vector<int> StrongestOfWeights(const BoneWeights& w);

}  // namespace app
