#include "core/influence_table.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "allocation.h"
#include "kernel_data.h"
#include "kernels.h"
#include "proximity.h"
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

// The measure for a bone object's class; the first matching row of this table wins.
SolidKind MeasureFor(const Class_ID& cid) {
  struct Entry {
    Class_ID cid;
    SolidKind measure;
  };
  static const Entry kMeasures[] = {
      {Class_ID(SPHERE_CLASS_ID, 0), SolidKind::Sphere},
      {Class_ID(0, 0), SolidKind::Sphere},
      {Class_ID(0, GEOSPHERE_CLASS_ID_B), SolidKind::Sphere},
      {Class_ID(CYLINDER_CLASS_ID, 0), SolidKind::Cylinder},
  };
  for (const Entry& e : kMeasures) {
    if (e.cid == cid) return e.measure;
  }
  return SolidKind::Box;
}

// The solid that measures a bone object of that class.
Solid SolidFor(ObjectState* bone, const Matrix3& boneTM) {
  switch (MeasureFor(bone->obj->ClassID())) {
    case SolidKind::Sphere: return SphereSolid(bone, boneTM);
    case SolidKind::Cylinder: return CylinderSolid(bone, boneTM);
    case SolidKind::Box: break;
  }
  return BoxSolid(bone, boneTM);
}

// The build's working storage besides the table: a solid per bone, the block of points and what each
// point of the block keeps across its bones. One allocation, a small fraction of the table's size.
class BuildSpace {
 public:
  explicit BuildSpace(int bones)
      : storage(Allocate(sizeof(PointBlock) + sizeof(PointColumns) + static_cast<size_t>(bones) * sizeof(Solid) +
                         kVectorBytes - 1)) {}
  ~BuildSpace() { Release(storage); }
  BuildSpace(const BuildSpace&) = delete;
  BuildSpace& operator=(const BuildSpace&) = delete;

  bool Held() const { return storage != nullptr; }
  PointBlock& Points() { return *static_cast<PointBlock*>(AlignUp(storage, kVectorBytes)); }
  PointColumns& Columns() { return *reinterpret_cast<PointColumns*>(&Points() + 1); }
  Solid* Solids() { return reinterpret_cast<Solid*>(&Columns() + 1); }

 private:
  void* const storage;
};

// A point whose raw weights are finite but whose sum overflows (it lies a hair's breadth from some
// bones while deep inside a sphere bone): divided by that sum, every weight would come out 0. The raw
// weights are scaled down by the largest of them first, which keeps their proportions; returns their
// new sum.
double ScaleDownPoint(InfluenceTable& table, int j) {
  const int rows = table.Rows();
  double largest = 0.0;
  for (int b = 0; b < rows; ++b) {
    if (table.Row(b)[j] > largest) largest = table.Row(b)[j];
  }
  double sum = 0.0;
  for (int b = 0; b < rows; ++b) {
    double& cell = table.Row(b)[j];
    cell = cell / largest;
    sum += cell;
  }
  return sum;
}

// A point with infinite raw weights: a bone at distance 0 while the point lies inside a sphere bone,
// whose quotient is 0. In the limit those bones take the whole point, shared equally.
void ShareInfinitePoint(InfluenceTable& table, int j, double infinite) {
  const int rows = table.Rows();
  const double share = 1.0 / infinite;
  for (int b = 0; b < rows; ++b) {
    double& cell = table.Row(b)[j];
    cell = std::isinf(cell) ? share : 0.0;
  }
}

// Measures points first to first + count - 1 against each row's solid and turns the distances into
// normalised weights in place: per point, the smallest distance dmin over the rows, the raw weights
// 1 / (d / dmin)^exponent (exactly 1 where d is not above dmin) summed in row order, and each raw
// weight over the sum. Each pass runs over the block's segments of all rows while they are in the
// cache. The powers cost the most and have no vector form that gives the same bits: they are taken
// one at a time, and only where the formula needs them; everything around them is done a vector at
// a time.
void FillBlock(InfluenceTable& table, const Solid* solids, int first, int count, double exponent,
               const Kernels& kernels, const PointBlock& points, PointColumns& c) {
  const int rows = table.Rows();
  for (int i = 0; i < count; ++i) {
    c.nearest[i] = DBL_MAX;
    c.sum[i] = 0.0;
    c.infinite[i] = 0.0;
  }
  // A distance that cannot be measured (NaN: a bone or a point holding NaN) counts as infinitely far,
  // so that bone weighs nothing on the point instead of passing for one of its nearest: the measures
  // keep NaN out of the nearest distance, and listFarther reads it as infinity.
  for (int b = 0; b < rows; ++b) {
    kernels.measure[static_cast<int>(solids[b].kind)](solids[b], points, table.Row(b) + first, c.nearest, 0, count);
  }
  for (int b = 0; b < rows; ++b) {
    double* row = table.Row(b) + first;
    const int farther = kernels.listFarther(row, c.nearest, c.farther, 0, count);
    for (int f = 0; f < farther; ++f) {
      const int i = c.farther[f];
      row[i] = std::pow(row[i], exponent);
    }
    kernels.sumRaw(row, c, 0, count);
  }
  for (int i = 0; i < count; ++i) {
    if (c.infinite[i] == 0.0 && std::isinf(c.sum[i])) c.sum[i] = ScaleDownPoint(table, first + i);
  }
  for (int b = 0; b < rows; ++b) kernels.normalise(table.Row(b) + first, c, 0, count);
  for (int i = 0; i < count; ++i) {
    if (c.infinite[i] > 0.0) ShareInfinitePoint(table, first + i, c.infinite[i]);
  }
}

// The whole table, a block of points at a time: the block's segments of all rows are written once
// and stay in the cache until they hold their weights.
void FillTable(InfluenceTable& table, const Solid* solids, Object& obj, double exponent, BuildSpace& space) {
  const Kernels& kernels = ActiveKernels();
  const ObjectPoints object(obj);
  const int n = table.RowLength();
  for (int first = 0; first < n; first += kBlockPoints) {
    const int count = n - first < kBlockPoints ? n - first : kBlockPoints;
    object.Read(first, count, space.Points());
    FillBlock(table, solids, first, count, exponent, kernels, space.Points(), space.Columns());
  }
}

}  // namespace

InfluenceTable* ComputeInfluences(ObjectState* os, BoneSet& bones, float exponent) {
  // Entries whose reference was never restored hold nothing to measure and nobody to tell. They go
  // first and all at once: a record may ask for many, and neither the table nor their removal one by
  // one may grow with them. Nor may the trace: one line says how many there were.
  const int empty = bones.RemoveEmptyBones();
  if (empty == 1) DebugPrint("Influencing from %s\n", "(empty bone entry)");
  if (empty > 1) DebugPrint("Influencing from %s x %d\n", "(empty bone entry)", empty);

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
  // Taken before any bone is examined, so that a failure leaves the bone list as it was.
  BuildSpace space(n);
  if (!space.Held()) {
    InfluenceTable::Destroy(table);
    return nullptr;
  }
  Solid* solids = space.Solids();

  int i = 0;
  while (i < bones.NumBones()) {
    INode* node = bones.Bone(i);
    ObjectState boneState = node->EvalWorldState(0, TRUE);
    const Matrix3 boneTM = node->GetObjectTM(0, nullptr);
    DebugPrint("Influencing from %s\n", node->GetName());

    Object* boneObject = boneState.obj;
    if (boneObject == nullptr || boneObject->SuperClassID() != GEOMOBJECT_CLASS_ID) {
      CStr text;
      text.printf("I don't know how to deal with objects like %s, so I'm removing it from the bones.", node->GetName());
      MessageBoxA(nullptr, text.data(), "Bone selection error", MB_OK);
      bones.RemoveBone(i);
      continue;
    }

    solids[i] = SolidFor(&boneState, boneTM);
    ++i;
  }
  table->TruncateRows(bones.NumBones());

  FillTable(*table, solids, *os->obj, exponent, space);
  return table;
}

}  // namespace ossivane
