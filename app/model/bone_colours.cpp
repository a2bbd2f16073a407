/*
 * Picks a bone's colour from a fixed palette, blending towards white on later rounds; the index
 * must not be negative.
 */
#include "model/bone_colours.h"

#include <algorithm>

namespace app {

Rgb BoneColour(int b) {
  static const Rgb palette[] = {{0.90, 0.25, 0.20}, {0.20, 0.50, 0.90}, {0.25, 0.70, 0.30}, {0.95, 0.65, 0.10},
                                {0.60, 0.30, 0.75}, {0.10, 0.70, 0.70}, {0.85, 0.40, 0.65}, {0.55, 0.45, 0.25},
                                {0.60, 0.75, 0.15}, {0.35, 0.35, 0.65}, {0.95, 0.45, 0.35}, {0.30, 0.55, 0.45}};
  constexpr int n = static_cast<int>(sizeof(palette) / sizeof(palette[0]));
  const Rgb c = palette[b % n];
  // Integer division: bones 0 to 11 get 0, 12 to 23 get 0.3, later ones 0.6, so bone 36 repeats
  // bone 24.
  const double lift = std::min(0.6, 0.3 * (b / n));
  return {c.r + (1.0 - c.r) * lift, c.g + (1.0 - c.g) * lift, c.b + (1.0 - c.b) * lift};
}

}  // namespace app
