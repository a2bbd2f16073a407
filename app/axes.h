// Axis conventions. The host's world is z-up and right-handed: x to the right, y away from a viewer
// at the front, z up. Files come with their own up axis (most are y-up, with z towards the viewer);
// a file's coordinates turn into the host's by a signed permutation of the components.
//
// A signed permutation is applied by copying components and flipping signs, never by multiplying
// with a matrix: no coordinate is rounded and none loses the sign of a zero, so a conversion there and
// back gives the same bits.
#pragma once

#include "sdk/point3.h"

namespace app {

struct AxisMap {
  // Host component c is file component from[c], negated where negate[c].
  int from[3] = {0, 1, 2};
  bool negate[3] = {false, false, false};

  Point3 ToHost(const Point3& p) const {
    Point3 out;
    for (int c = 0; c < 3; ++c) out[c] = negate[c] ? -p[from[c]] : p[from[c]];
    return out;
  }
  Point3 FromHost(const Point3& p) const {
    Point3 out;
    for (int c = 0; c < 3; ++c) out[from[c]] = negate[c] ? -p[c] : p[c];
    return out;
  }
  // True when the map is a reflection: a triangle's winding then has to be turned to keep its front.
  bool Mirrors() const;
  bool IsIdentity() const;

  // y up, z towards the viewer (glTF, OBJ and most tools): (x, y, z) becomes (x, -z, y).
  static constexpr AxisMap YUp() {
    AxisMap m;
    m.from[1] = 2;
    m.negate[1] = true;
    m.from[2] = 1;
    return m;
  }
  // The host's own convention.
  static AxisMap ZUp() { return AxisMap{}; }
  // The map for a file whose axes are given as in FBX: the file axis (0 x, 1 y, 2 z) and sign that
  // point up, towards the viewer at the front, and to the right. False when they are not three
  // different axes.
  static bool FromFileAxes(int up, int upSign, int front, int frontSign, int right, int rightSign, AxisMap& out);
};

// The axes of every glTF file the program writes, and of the viewer's side file that goes with one.
// glTF is y-up: its coordinates are the host's turned back by the same exact permutation that reads a
// y-up file, so that a point read from a glTF file is written with the same bits.
inline constexpr AxisMap kGltfAxes = AxisMap::YUp();

}  // namespace app
