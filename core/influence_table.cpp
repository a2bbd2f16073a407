#include "core/influence_table.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "core/allocation.h"
#include "core/proximity.h"
#include "sdk/debug.h"
#include "sdk/win32.h"

namespace ossivane {

InfluenceTable* InfluenceTable::Create(int rows, int rowLength, bool* rowArrayFailed) {
  *rowArrayFailed = false;
  void* place = Allocate(sizeof(InfluenceTable));
  double** row = AllocateArray<double*>(static_cast<size_t>(rows));
  if (place == nullptr || row == nullptr) {
    Release(place);
    Release(row);
    *rowArrayFailed = true;
    return nullptr;
  }
  InfluenceTable* table = new (place) InfluenceTable();
  table->row = row;
  for (int b = 0; b < rows; ++b) {
    row[b] = AllocateArray<double>(static_cast<size_t>(rowLength));
    if (row[b] == nullptr) {
      table->rows = b;
      Destroy(table);
      return nullptr;
    }
  }
  table->rows = rows;
  table->rowLength = rowLength;
  return table;
}

void InfluenceTable::Destroy(InfluenceTable* table) {
  if (table == nullptr) return;
  table->TruncateRows(0);
  Release(table->row);
  table->~InfluenceTable();
  Release(table);
}

void InfluenceTable::TruncateRows(int n) {
  for (int b = n; b < rows; ++b) Release(row[b]);
  if (n < rows) rows = n;
}

namespace {

enum class Measure { Sphere, Cylinder, Box };

// The measure for a bone object's class; the first matching row of this table wins.
Measure MeasureFor(const Class_ID& cid) {
  struct Entry {
    Class_ID cid;
    Measure measure;
  };
  static const Entry kMeasures[] = {
      {Class_ID(SPHERE_CLASS_ID, 0), Measure::Sphere},
      {Class_ID(0, 0), Measure::Sphere},
      {Class_ID(0, GEOSPHERE_CLASS_ID_B), Measure::Sphere},
      {Class_ID(CYLINDER_CLASS_ID, 0), Measure::Cylinder},
  };
  for (const Entry& e : kMeasures) {
    if (e.cid == cid) return e.measure;
  }
  return Measure::Box;
}

// Turns the distances of point j, one per row, into normalised weights in place.
void NormaliseDistances(InfluenceTable& table, int j, double exponent) {
  const int rows = table.Rows();
  double dmin = DBL_MAX;
  for (int b = 0; b < rows; ++b) {
    if (table.Row(b)[j] < dmin) dmin = table.Row(b)[j];
  }

  double sum = 0.0;
  int infinite = 0;
  for (int b = 0; b < rows; ++b) {
    double& cell = table.Row(b)[j];
    const double raw = cell > dmin ? 1.0 / std::pow(cell / dmin, exponent) : 1.0;
    cell = raw;
    sum += raw;
    if (std::isinf(raw)) ++infinite;
  }

  if (infinite > 0) {
    // A bone at distance 0 while the point lies inside a sphere bone: its quotient is 0 and its raw
    // weight infinite. In the limit those bones take the whole point, shared equally.
    const double share = 1.0 / infinite;
    for (int b = 0; b < rows; ++b) {
      double& cell = table.Row(b)[j];
      cell = std::isinf(cell) ? share : 0.0;
    }
    return;
  }
  for (int b = 0; b < rows; ++b) table.Row(b)[j] /= sum;
}

}  // namespace

InfluenceTable* ComputeInfluences(ObjectState* os, BoneSet& bones, float exponent) {
  const int n = bones.NumBones();
  const int m = os->obj->NumPoints();
  bool rowArrayFailed = false;
  InfluenceTable* table = InfluenceTable::Create(n, m, &rowArrayFailed);
  if (table == nullptr) {
    if (rowArrayFailed) {
      MessageBoxA(nullptr, "Can't allocate space for the influencing data.", "Uh oh", MB_OK);
    }
    return nullptr;
  }

  int i = 0;
  while (i < bones.NumBones()) {
    INode* node = bones.Bone(i);
    if (node == nullptr) {
      // A reference that was never restored: there is nothing to measure and nobody to tell.
      DebugPrint("Influencing from %s\n", "(empty bone entry)");
      bones.RemoveBone(i);
      continue;
    }
    ObjectState boneState = node->EvalWorldState(0, TRUE);
    const Matrix3 boneTM = node->GetObjectTM(0, nullptr);
    DebugPrint("Influencing from %s\n", node->GetName());

    Object* boneObject = boneState.obj;
    if (boneObject == nullptr || boneObject->SuperClassID() != GEOMOBJECT_CLASS_ID) {
      CStr text;
      text.printf("I don't know how to deal with objects like %s, so I'm removing it from the bones.",
                  node->GetName());
      MessageBoxA(nullptr, text.data(), "Bone selection error", MB_OK);
      bones.RemoveBone(i);
      continue;
    }

    double* row = table->Row(i);
    switch (MeasureFor(boneObject->ClassID())) {
      case Measure::Sphere:
        SphereDistance(os, &boneState, boneTM, row);
        break;
      case Measure::Cylinder:
        CylinderDistance(os, &boneState, boneTM, row);
        break;
      case Measure::Box:
        BoxDistance(os, &boneState, boneTM, row);
        break;
    }
    ++i;
  }
  table->TruncateRows(bones.NumBones());

  const double e = exponent;
  for (int j = 0; j < m; ++j) NormaliseDistances(*table, j, e);
  return table;
}

}  // namespace ossivane
