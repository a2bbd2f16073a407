// Proximity measures: how far each point of the deformed object lies from the solid of one bone.
//
// A bone is first reduced to its Solid (kernels.h): the numbers its measure reads, taken once
// from the bone's state evaluated at time 0 and the bone's object transform at time 0. The kernels then
// measure the deformed object's points (in world coordinates) against it, a block at a time. Each
// measure writes element j of its row for every point j and touches nothing else.
#pragma once

#include "kernels.h"
#include "sdk/object.h"

namespace ossivane {

// The box measure: distance to the bone object's deformation box, in the bone object's own
// coordinates; 0 on or inside.
Solid BoxSolid(ObjectState* bone, const Matrix3& boneTM);

// The sphere measure: distance in world units from the surface of a ball of the primitive's radius
// (parameter 0) around the bone object's origin; negative inside, minus the radius at the centre. The
// bone's rotation and scale play no part. A bone without a readable radius is measured by its box.
Solid SphereSolid(ObjectState* bone, const Matrix3& boneTM);

// The cylinder measure: distance to the closed cylinder of the primitive's radius (parameter 0) and
// height (parameter 1) standing on the bone object's xy plane along z, in the bone object's own
// coordinates; 0 on or inside. A bone without a readable radius and height is measured by its box.
Solid CylinderSolid(ObjectState* bone, const Matrix3& boneTM);

// Measures every point of os->obj against solid into row, one element per point, with the active
// kernels.
void MeasureDistances(const Solid& solid, ObjectState* os, double* row);

// One bone's measure over all points, as above: the solid, then the distances.
void BoxDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row);
void SphereDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row);
void CylinderDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row);

}  // namespace ossivane
