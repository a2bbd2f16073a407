// Proximity measures: how far each point of the deformed object lies from the solid of one bone.
//
// Each measure takes the deformed object's state (its points in world coordinates), the bone's state
// evaluated at time 0, the bone's object transform at time 0 and the output row, one element per point
// of the deformed object. It writes element j for every point j and touches nothing else. Everything
// that depends on the bone alone is taken once, before the loop over the points.
#pragma once

#include "sdk/object.h"

namespace ossivane {

// Distance to the bone object's deformation box, in the bone object's own coordinates; 0 on or inside.
void BoxDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row);

// Distance in world units from the surface of a ball of the primitive's radius (parameter 0) around
// the bone object's origin; negative inside, minus the radius at the centre. The bone's rotation and
// scale play no part. A bone without a readable radius is measured by its box.
void SphereDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row);

// Distance to the closed cylinder of the primitive's radius (parameter 0) and height (parameter 1)
// standing on the bone object's xy plane along z, in the bone object's own coordinates; 0 on or
// inside. A bone without a readable radius and height is measured by its box.
void CylinderDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row);

}  // namespace ossivane
