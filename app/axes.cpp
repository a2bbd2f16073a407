#include "axes.h"

namespace app {

bool AxisMap::Mirrors() const {
  // The sign of a permutation is the parity of its inversions; each negation flips it once more.
  bool odd = false;
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) odd ^= from[a] > from[b];
  for (bool n : negate) odd ^= n;
  return odd;
}

bool AxisMap::IsIdentity() const {
  for (int c = 0; c < 3; ++c)
    if (from[c] != c || negate[c]) return false;
  return true;
}

bool AxisMap::FromFileAxes(int up, int upSign, int front, int frontSign, int right, int rightSign, AxisMap& out) {
  auto axis = [](int a) { return a >= 0 && a < 3; };
  if (!axis(up) || !axis(front) || !axis(right) || up == front || up == right || front == right) return false;
  // The host's right is +x, its up +z, and its front (towards the viewer) -y.
  AxisMap m;
  m.from[0] = right;
  m.negate[0] = rightSign < 0;
  m.from[1] = front;
  m.negate[1] = frontSign >= 0;
  m.from[2] = up;
  m.negate[2] = upSign < 0;
  out = m;
  return true;
}

}  // namespace app
