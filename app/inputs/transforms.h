// The described nodes' transforms as the host computes them, and the check that the module is given
// transforms it can work with. A transform that is singular or not finite where the module uses it
// would turn the skin's points into NaN without a word; the check refuses the description instead,
// naming the key to change.
#pragma once

#include "hostcore/node.h"
#include "inputs/description.h"

namespace app {

// Sets a described node's keys on its transform controller.
void SetKeys(const NodeDesc& node, host::TransformController& controller);

// False, with the place in the description and the reason, when:
// - a bone's rest transform (its world transform at frame 0, where it is assigned) is singular or not
//   finite;
// - at frame 0 or a key time of any bone, of the skin or of their ancestors, a bone's world transform
//   is not finite, or its motion from the rest pose, or that motion applied to the skin's points;
// - at those times, the skin's points placed in the world are not finite.
// Bones without geometry are left out: the module drops them itself. The skin's points are checked
// through the corners of the box its object spans, which bound every point. Between key times the
// tracks are interpolated, and what is finite at every key can still overflow in between; the
// sampled frames are checked as they are evaluated (see FrameSource::Evaluate).
bool CheckTransforms(const SceneDescription& desc, DescriptionError& error);

}  // namespace app
