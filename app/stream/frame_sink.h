// The sampled frames as a stream: a run evaluates the rig frame by frame and hands each frame to
// every output as it comes, so that no output needs all frames in memory at once.
//
// A run samples twice. The first pass evaluates every frame and keeps only what the outputs must know
// before the first frame arrives: that every point is finite, the bounds of all frames, the range of
// each frame's offsets from the rest points (RunInfo), and what each output learns for itself
// (FrameSink::Survey). Only a first pass that succeeds starts the outputs; the second pass evaluates
// the same frames again (the evaluation gives the same bits every time) and streams them to the
// outputs, the sinks. An output never sees a frame that is not finite.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostcore/atomic_file.h"
#include "hostcore/mesh.h"
#include "model/asset.h"
#include "model/frame_range.h"
#include "sdk/box3.h"
#include "sdk/matrix3.h"

namespace app {

// A bone as the pictures draw it: its solid in its own coordinates, placed by its object transform.
struct BoneShape {
  enum class Kind { Sphere, Cylinder, Box };
  std::string name;
  Kind kind = Kind::Box;
  float radius = 0.0f;  // sphere, cylinder
  float height = 0.0f;  // cylinder: along z from 0 (negative: downwards)
  Box3 box;             // box, and any other geometry by its box
  // The bone's object transform at each sampled frame, frames.Frame(k) for k = 0, 1, ...
  std::vector<Matrix3> tms;
};

// What every output knows before the first frame.
struct RunInfo {
  std::string name;  // the scene's name, for the outputs' own text
  FrameRange frames;
  std::vector<host::Face> faces;
  // The skin's points and normals in world space at the first sampled frame, before the modifier.
  std::vector<Point3> rest;
  std::vector<Point3> restNormals;
  // The same at frame 0, the rest pose the module builds its weights in, where the first sampled frame
  // is another and the skin stands elsewhere then; empty where they are rest and restNormals.
  std::vector<Point3> bindPoints;
  std::vector<Point3> bindNormals;
  // The motions the module follows (core's deformation): the skin's object transform, which takes its
  // points to world space, and each bone's node transform, at frame 0 and at each sampled frame
  // frames.Frame(k); bones in the rig's order.
  Matrix3 skinAtZero;
  std::vector<Matrix3> skinTMs;
  std::vector<Matrix3> bonesAtZero;
  std::vector<std::vector<Matrix3>> boneTMs;  // boneTMs[b][k]
  // The skin's record, aligned with its points (the mesh file's, else a plain one).
  std::shared_ptr<const Asset> asset;
  std::vector<BoneShape> bones;
  // Over all sampled frames: the bounds of the points, and for frame k the bounds of its offsets from
  // the rest points (empty where nothing moved: every offset of the frame is zero).
  Box3 bounds;
  std::vector<Box3> offsetBounds;
  // The bounds of the offsets of each part of the asset (Asset::parts), zeros included, part q of
  // frame k at k * parts + q: the glTF file's morph targets are per part, and each carries its own.
  std::vector<Box3> partOffsetBounds;
};

// One sampled frame: its index k among the sampled frames, its deformed points and the normals shown
// at it (see FollowNormal), both in world space and aligned with RunInfo::rest.
struct Frame {
  int k = 0;
  const std::vector<Point3>* points = nullptr;
  const std::vector<Point3>* normals = nullptr;
};

// How an output puts its file in place: the run decides where the file goes and how it is replaced
// (every output of a run is staged aside and put in place together); the output only produces its
// bytes. name is the file's name in the out folder. False, with error, when the file could not be
// written. An output that streams its file holds one call open for the whole stream, on a thread of
// its own: calls for different files may run at the same time.
using OutputWriter = std::function<bool(const std::string& name, const std::function<bool(host::FileSink&)>& produce,
                                        std::string& error)>;

// An output fed by the stream: Begin once, then Add for k = 0, 1, ... in order, then End. Each answers
// false, with error saying what failed, to stop the run; a stopped run leaves no output in place.
//
// Before them, in the first pass, Survey for k = 0, 1, ... in order, for an output that must know
// something of every frame before its first byte (the glTF binary's compact targets, the contact
// sheet's extent). info holds what is known before the frames, not yet their bounds; the frame's
// normals are there only where SurveysNormals says the output asks for them (else normals is null).
// An output fed without a first pass is never surveyed.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool SurveysNormals() const { return false; }
  virtual bool Survey(const RunInfo&, const Frame&, std::string&) { return true; }
  virtual bool Begin(const RunInfo& info, std::string& error) = 0;
  virtual bool Add(const Frame& frame, std::string& error) = 0;
  virtual bool End(std::string& error) = 0;
};

}  // namespace app
