// The whole run's scene, the same for the run in a process of its own (whole_run.cpp) and for the
// host program's frame evaluation measured in the benchmark's own process (frame_evaluation.cpp).
#include <sstream>

#include "bench/whole_run.h"

namespace bench {

std::string WholeRunDescription(const WholeRunCase& c, int frames) {
  // A grid of 40 x 40 units, the bones a 4 x 4 array of spheres over it, each rising and turning over
  // the frames: every point moves.
  std::ostringstream d;
  d << "{\"name\": \"grid\", \"frames\": {\"first\": 0, \"last\": " << frames - 1 << "},\n\"nodes\": [\n"
    << "{\"name\": \"skin\", \"object\": {\"type\": \"grid\", \"width\": 40, \"length\": 40, \"nx\": " << c.nx
    << ", \"ny\": " << c.ny << "}}";
  std::string bones;
  for (int b = 0; b < kWholeRunBones; ++b) {
    const int x = -15 + (b % 4) * 10, y = -15 + (b / 4) * 10;
    d << ",\n{\"name\": \"bone" << b << "\", \"object\": {\"type\": \"sphere\", \"radius\": 3}, \"keys\": ["
      << "{\"frame\": 0, \"position\": [" << x << ", " << y << ", 0]}, {\"frame\": " << frames - 1
      << ", \"position\": [" << x << ", " << y << ", " << 4 + b % 3
      << "], \"rotation\": {\"axis\": [1, 0, 0], \"angle\": " << 20 + b << "}}]}";
    bones += (b == 0 ? "\"bone" : ", \"bone") + std::to_string(b) + "\"";
  }
  d << "\n],\n\"modifier\": {\"class\": \"Ossivane\", \"node\": \"skin\", \"bones\": [" << bones << "]}}\n";
  return d.str();
}

}  // namespace bench
