#include "stream/frame_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "stream/bone_shapes.h"

namespace app {

namespace {

void ReadPoints(Object* obj, std::vector<Point3>& out) {
  const int n = obj->NumPoints();
  out.resize(static_cast<size_t>(n));
  if (const Point3* p = obj->GetPointArray()) {
    std::copy(p, p + n, out.begin());
  } else {
    for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = obj->GetPoint(i);
  }
}

// The mesh's points and normals in world space, by the skin's object transform tm. Where the skin
// stands still (tm is the identity) they are the mesh's own floats, untouched by arithmetic.
void InWorld(const host::Mesh& mesh, const Matrix3& tm, const std::vector<Point3>& meshNormals,
             std::vector<Point3>& points, std::vector<Point3>& normals) {
  points.clear();
  normals.clear();
  if (tm.IsIdentity()) {
    points = mesh.verts;
    normals = meshNormals;
    return;
  }
  points.reserve(mesh.verts.size());
  for (const Point3& p : mesh.verts) points.push_back(p * tm);
  // Normals go by the inverse transpose of the linear part: component j is n's dot product with
  // row j of the inverse.
  const Matrix3 inv = Inverse(tm);
  normals.reserve(meshNormals.size());
  for (const Point3& n : meshNormals) {
    const Point3 w = Normalize(Point3(DotProd(n, inv.m[0]), DotProd(n, inv.m[1]), DotProd(n, inv.m[2])));
    normals.push_back(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z) ? w : n);
  }
}

}  // namespace

size_t NonFinitePoints(const std::vector<Point3>& points) {
  return static_cast<size_t>(std::count_if(points.begin(), points.end(), [](const Point3& p) {
    return !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z);
  }));
}

size_t NonFiniteOffsets(const std::vector<Point3>& points, const std::vector<Point3>& rest) {
  size_t n = 0;
  for (size_t i = 0; i < points.size() && i < rest.size(); ++i) {
    const Point3 d = points[i] - rest[i];
    n += !std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z);
  }
  return n;
}

void CountNonFinite(const std::vector<Point3>& points, const std::vector<Point3>& rest, size_t& badPoints,
                    size_t& badOffsets) {
  badPoints = badOffsets = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const Point3& p = points[i];
    badPoints += !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z);
    if (i >= rest.size()) continue;
    const Point3 d = p - rest[i];
    badOffsets += !std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z);
  }
}

bool FrameSource::Open(const Rig& r, const FrameRange& range, RunInfo& out, std::string& error) {
  if (!RangeInHostTime(range)) {
    error = "the frames " + FormatFrameRange(range) + " are out of the host's time range";
    return false;
  }
  rig = &r;
  info = &out;
  frames = range;
  out.frames = range;
  const TimeValue t0 = FrameTicks(range.Frame(0));

  auto* geom = dynamic_cast<host::HostGeom*>(r.skin->GetObjectRef());
  if (geom == nullptr) {
    error = std::string("the node \"") + r.skin->GetName() + "\" holds no host mesh";
    return false;
  }
  const host::Mesh& mesh = geom->GetMesh(t0);
  out.faces = mesh.faces;
  out.asset = r.asset != nullptr && Fits(*r.asset, mesh) ? r.asset : std::make_shared<const Asset>(PlainAsset(mesh));
  const Matrix3 objectTM = r.skin->GetObjectTM(t0);
  InWorld(mesh, objectTM, out.asset->normals, out.rest, out.restNormals);
  // The glTF file holds the rest points as its mesh.
  if (const size_t bad = NonFinitePoints(out.rest)) {
    error = "frame " + std::to_string(range.Frame(0)) + ": " + std::to_string(bad) + " point" + (bad == 1 ? "" : "s") +
            " of \"" + r.skin->GetName() + "\" " + (bad == 1 ? "is" : "are") +
            " not finite before the modifier; nothing was written";
    return false;
  }
  const size_t n = out.rest.size();
  for (const host::Face& f : out.faces)
    for (int v : f.v)
      if (v < 0 || static_cast<size_t>(v) >= n) {
        error = "a face of \"" + std::string(r.skin->GetName()) + "\" names a point it does not have";
        return false;
      }

  out.bones = RigBoneShapes(r, range);
  // The motions, at frame 0 and at each sampled frame.
  out.skinAtZero = r.skin->GetObjectTM(0);
  out.skinTMs.clear();
  for (int k = 0; k < range.Count(); ++k) out.skinTMs.push_back(r.skin->GetObjectTM(FrameTicks(range.Frame(k))));
  out.bonesAtZero.clear();
  out.boneTMs.assign(r.bones.size(), {});
  for (size_t b = 0; b < r.bones.size(); ++b) {
    out.bonesAtZero.push_back(r.bones[b]->GetNodeTM(0));
    for (int k = 0; k < range.Count(); ++k) out.boneTMs[b].push_back(r.bones[b]->GetNodeTM(FrameTicks(range.Frame(k))));
  }
  // The rest pose, where the first sampled frame is not frame 0 and the skin is elsewhere then.
  out.bindPoints.clear();
  out.bindNormals.clear();
  const Matrix3 bindTM = r.skin->GetObjectTM(0);
  if (!(bindTM == objectTM)) {
    const host::Mesh& bindMesh = geom->GetMesh(0);
    if (bindMesh.verts.size() != mesh.verts.size()) {
      error = "the mesh of \"" + std::string(r.skin->GetName()) + "\" has other points at frame 0";
      return false;
    }
    InWorld(bindMesh, bindTM, out.asset->normals, out.bindPoints, out.bindNormals);
  }
  return true;
}

FrameSource FrameSource::For(const Rig& copy) const {
  FrameSource other = *this;
  other.rig = &copy;
  other.evaluationSeconds = 0.0;
  return other;
}

bool FrameSource::BuildWeights(std::string& error) {
  const std::string skin = rig->skin->GetName();
  const auto start = std::chrono::steady_clock::now();
  const ObjectState& os = rig->skin->EvalWorldState(0);
  evaluationSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (os.obj == nullptr) {
    error = "the pipeline of \"" + skin + "\" gave no object at frame 0";
    return false;
  }
  if (os.obj == rig->skin->GetObjectRef()) {
    error = "frame 0: out of memory: the host could not make the copy of \"" + skin + "\" that the modifier deforms";
    return false;
  }
  return true;
}

bool FrameSource::Evaluate(int k, std::vector<Point3>& points, std::string& error) {
  const std::string skin = rig->skin->GetName();
  const int frame = frames.Frame(k);
  const auto start = std::chrono::steady_clock::now();
  const ObjectState& os = rig->skin->EvalWorldState(FrameTicks(frame));
  evaluationSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (os.obj == nullptr) {
    error = "the pipeline of \"" + skin + "\" gave no object at frame " + std::to_string(frame);
    return false;
  }
  // The pipeline works on a world-space copy of the base object; handing out the base object itself
  // means the host had no room for that copy, and the modifier never ran.
  if (os.obj == rig->skin->GetObjectRef()) {
    error = "frame " + std::to_string(frame) + ": out of memory: the host could not make the copy of \"" + skin +
            "\" that the modifier deforms";
    return false;
  }
  ReadPoints(os.obj, points);
  const std::vector<Point3>& rest = info->rest;
  if (points.size() != rest.size()) {
    error = "the pipeline of \"" + skin + "\" gave " + std::to_string(points.size()) + " points at frame " +
            std::to_string(frame) + ", its mesh has " + std::to_string(rest.size());
    return false;
  }
  auto pointsOfSkin = [&](size_t n) {
    return std::to_string(n) + " point" + (n == 1 ? "" : "s") + " of \"" + skin + "\" " + (n == 1 ? "is" : "are");
  };
  // A description is checked at its key times, but between keys a product of interpolated
  // transforms can still overflow; such a frame would write NaN into every output. The glTF file
  // holds each frame as offsets from the rest points, which can overflow where the points do not.
  const std::string at = "frame " + std::to_string(frame) + ": ";
  size_t bad = 0, far = 0;
  CountNonFinite(points, rest, bad, far);
  if (bad != 0) {
    error = at + pointsOfSkin(bad) + " not finite; nothing was written";
    return false;
  }
  if (far != 0) {
    error = at + pointsOfSkin(far) + " too far from where " + (far == 1 ? "it is" : "they are") + " at frame " +
            std::to_string(frames.Frame(0)) + " for single precision; nothing was written";
    return false;
  }
  return true;
}

}  // namespace app
