// The bones' shapes as the host sees them, for the pictures (BoneShape, frame_sink.h): each bone
// node's object at time 0 reduced to the solid a bone of its class stands for, and the bone's object
// transform at every sampled frame.
#pragma once

#include <vector>

#include "inputs/rig.h"
#include "model/frame_range.h"
#include "stream/frame_sink.h"

namespace app {

// The solid of one bone, from its object at time 0 (tms left empty). By class: the sphere (0x11, 0),
// the geosphere (0, 32670) and the class-zero ball (0, 0) are balls of radius parameter 0; the
// cylinder (0x12, 0) has radius parameter 0 and height parameter 1; every other geometry is its box
// (GetDeformBBox at time 0, in its own coordinates), and so is a ball or cylinder whose parameters
// cannot be read. A node without geometry (a light, a camera, a helper) gets an empty box: nothing is
// drawn for it.
BoneShape ShapeOfBone(INode& bone);

// The shapes of the rig's bones, in the rig's order, each with its object transform at every frame of
// frames.
std::vector<BoneShape> RigBoneShapes(const Rig& rig, const FrameRange& frames);

}  // namespace app
