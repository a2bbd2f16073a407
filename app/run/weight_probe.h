// The module's own weights, measured through its behaviour as any host could: a probe scene beside the
// rig's, where one bone at a time moves and the skin's points are read back.
//
// The probe holds the rig's skin object and bone objects themselves (shared, not copied), each on a
// node of its own whose object offset is the real node's whole object transform at time 0, so that
// every solid stands where the module saw it when it built its weights, shear and all. A new modifier
// of the rig's class is applied to the probe skin and given the bones through its panel, as a person
// would. Each probe bone's node stands still except at its own probe time, where it is moved by a
// translation of L along x (L a power of two no smaller than the skin's extent from the origin): the
// module then moves each point by its weight for that bone times L, which the probe reads against a
// time at which nothing moves.
#pragma once

#include <string>

#include "hostcore/class_directory.h"
#include "inputs/rig.h"
#include "model/bone_weights.h"

namespace app {

// Measures the weight of each of rig's bones on each of its skin's points, as a modifier of
// modifierClass computes them from the scene at time 0 (rig.modifier's own class, for the run's weights;
// for a loaded scene, the directory's entry for rig.modifier's class id). Bones without geometry (a
// light, a camera, a helper) weigh nothing: the module refuses them, and the probe does not offer them
// so that the module's message about them is not shown twice. False, with error saying why in a
// rigger's words (to be shown after what could not be done, as in "cannot measure the weights: ..."),
// when the skin is no host mesh, a bone is deformed by a modifier of its own (its
// object alone would not be what the module sees), the panel cannot assign the bones, or the skin does
// not move as a weighted blend of the bones' motions.
bool ProbeWeights(const Rig& rig, const host::ClassEntry& modifierClass, BoneWeights& out, std::string& error);

}  // namespace app
