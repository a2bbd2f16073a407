// Normals recomputed from a mesh's points, and the normal shown at a frame. The recomputed normal of a
// smoothing group (see Asset::smoothing) is the area-weighted sum of the normals of the faces around
// its points, made unit; the normal shown at a frame turns the rest normal with the surface around it.
#pragma once

#include <array>
#include <vector>

#include "base/workers.h"
#include "hostcore/mesh.h"
#include "sdk/point3.h"

namespace app {

// out[i]: the recomputed normal of point i's group; zero where its faces have no area.
void GroupNormals(const std::vector<Point3>& points, const std::vector<host::Face>& faces,
                  const std::vector<int>& smoothing, int groups, std::vector<Point3>& out);

// The normal shown for a point whose given normal is n and whose recomputed normal went from rest to
// now: n turned by the least rotation that takes rest to now. Exactly n when rest and now are the same
// floats (so a frame that does not move shows the rest normals bit for bit), or when either is zero.
// For an n equal to rest, the result is now.
Point3 FollowNormal(const Point3& n, const Point3& rest, const Point3& now);

// The normals shown at each frame of one mesh: its rest normals, each turned with the surface around
// it (FollowNormal). The recomputed rest normals are kept, and the sums a frame's recomputation needs
// are reused from frame to frame, so that a frame costs one pass over the faces and one over the
// points. Everything given must outlive the object.
class NormalFollower {
 public:
  NormalFollower(const std::vector<Point3>& rest, const std::vector<Point3>& restNormals,
                 const std::vector<host::Face>& faces, const std::vector<int>& smoothing, int groups);
  // shown[i]: the normal shown for point i at the frame whose points are points. workers share the
  // work out (none: the calling thread alone), with the same bits.
  void At(const std::vector<Point3>& points, std::vector<Point3>& shown, Workers* workers = nullptr);

 private:
  const std::vector<Point3>& restNormals;
  const std::vector<host::Face>& faces;
  const std::vector<int>& smoothing;
  int groups;
  std::vector<Point3> recomputedRest, recomputed;
  std::vector<double> sums;
  std::vector<std::array<double, 3>> faceNormals;
};

}  // namespace app
