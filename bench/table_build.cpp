// The table build (ComputeInfluences through the modifier: RECOMPUTE_INFLUENCES set, then an
// evaluation at time 0) against the literal build it replaces and against its floors: the (B - 1) x n
// powers of the weight formula, the divisions and square roots around them, and the fresh pages the
// new table takes.
#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_scene.h"
#include "bench/peers.h"
#include "bench/register.h"
#include "allocation.h"
#include "bench/timing.h"
#include "core_testing/allocation_failer.h"
#include "hostcore/logs.h"
#include "support/literal.h"

namespace bench {

namespace {

// What the core allocates during one build, allocation by allocation: the table's record, its row
// array and rows come first, the build's working storage after them. Nothing is released during a
// build that keeps all its bones, so the sum is the build's peak.
std::vector<size_t>& Allocations() {
  static std::vector<size_t> sizes;
  return sizes;
}

bool Record(size_t bytes) {
  Allocations().push_back(bytes);
  return false;
}

// The build's peak storage over the table's own: 1 when the build needs nothing besides the table.
double StorageOverTable(int bones) {
  const std::vector<size_t>& sizes = Allocations();
  double table = 0.0;
  double all = 0.0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (i < static_cast<size_t>(bones) + 2) table += static_cast<double>(sizes[i]);
    all += static_cast<double>(sizes[i]);
  }
  return table > 0.0 ? all / table : 0.0;
}

void Ossivane(benchmark::State& state, int n, int bones) {
  BenchScene& s = BenchScene::For(n, bones);
  OssivaneMod& mod = s.Mod();
  const ossivane::AllocationFailer previous = ossivane::SetAllocationFailer(Record);
  TimeEach(state, n,
           [&] {
             s.Reset();  // an evaluation may have left its deformed points behind
             mod.ReleaseInfluences();
             mod.flags |= RECOMPUTE_INFLUENCES;
             host::ClearDebugLog();  // each build traces its bones
             Allocations().clear();
           },
           [&] { s.Evaluate(0); });
  ossivane::SetAllocationFailer(previous);
  state.counters["storage/table"] = StorageOverTable(bones);
}

void Literal(benchmark::State& state, int n, int bones) {
  BenchScene& s = BenchScene::For(n, bones);
  std::vector<INode*> list;
  for (int b = 0; b < s.Mod().bones.Count(); ++b) list.push_back(s.Mod().bones[b]);
  ObjectState os(&s.Mesh());
  ossivane::InfluenceTable* table = nullptr;
  const ossivane::AllocationFailer previous = ossivane::SetAllocationFailer(Record);
  TimeEach(state, n,
           [&] {
             s.Reset();
             ossivane::InfluenceTable::Destroy(table);
             Allocations().clear();
           },
           [&] { table = literal::ComputeInfluences(&os, list, INFLUENCE_EXPONENT); });
  ossivane::SetAllocationFailer(previous);
  ossivane::InfluenceTable::Destroy(table);
  state.counters["storage/table"] = StorageOverTable(bones);
}

// The quotients d / dmin whose powers the build takes for the scene's own distances: one per bone
// farther than the point's nearest, (B - 1) x n of them but for ties.
struct Quotients {
  explicit Quotients(BenchScene& s) : n(s.PointCount()), bones(s.BoneCount()) {
    s.Reset();
    ObjectState os(&s.Mesh());
    std::vector<std::vector<double>> rows(static_cast<size_t>(bones), std::vector<double>(static_cast<size_t>(n)));
    for (int b = 0; b < bones; ++b) {
      INode* bone = s.Mod().bones[b];
      ObjectState boneState = bone->EvalWorldState(0, TRUE);
      const Matrix3 boneTM = bone->GetObjectTM(0, nullptr);
      double* row = rows[static_cast<size_t>(b)].data();
      switch (literal::MeasureFor(boneState.obj->ClassID())) {
        case literal::Measure::Sphere:
          literal::SphereDistance(&os, &boneState, boneTM, row);
          ++spheres;
          break;
        case literal::Measure::Cylinder:
          literal::CylinderDistance(&os, &boneState, boneTM, row);
          ++cylinders;
          break;
        case literal::Measure::Box:
          literal::BoxDistance(&os, &boneState, boneTM, row);
          ++boxes;
          break;
      }
    }
    for (int j = 0; j < n; ++j) {
      double dmin = DBL_MAX;
      for (int b = 0; b < bones; ++b) dmin = std::min(dmin, rows[static_cast<size_t>(b)][static_cast<size_t>(j)]);
      for (int b = 0; b < bones; ++b) {
        const double d = rows[static_cast<size_t>(b)][static_cast<size_t>(j)];
        if (d > dmin) values.push_back(d / dmin);
      }
    }
  }

  int n;
  int bones;
  int spheres = 0, cylinders = 0, boxes = 0;  // the bones by their measure
  std::vector<double> values;
};

Quotients& QuotientsOf(int n, int bones) {
  return BenchScene::Keep<Quotients>(n, bones,
                                     [](BenchScene& s) { return std::unique_ptr<Quotients>(new Quotients(s)); });
}

void PowFloor(benchmark::State& state, int n, int bones) {
  const std::vector<double>& q = QuotientsOf(n, bones).values;
  // Read from memory, so that no power is specialised for the exponent.
  static volatile double exponentInMemory = INFLUENCE_EXPONENT;
  const double exponent = exponentInMemory;
  double sum = 0.0;
  TimeEach(state, n, [] {},
           [&] {
             for (double v : q) sum += std::pow(v, exponent);
           });
  sink = sum;
  state.counters["powers"] = static_cast<double>(q.size());
}

// The divisions and square roots the build cannot do without, alone: per farther bone of a point its
// quotient and its raw weight, per bone its normalised weight; per point, a square root in single
// precision for each ball and in double precision for each box and cylinder (a cylinder's second,
// which only some points need, is not counted).
void DivideFloor(benchmark::State& state, int n, int bones) {
  const Quotients& q = QuotientsOf(n, bones);
  const long farther = static_cast<long>(q.values.size());
  const long points = n;
  const long divisions = 2 * farther + points * bones;
  const long doubleRoots = points * (q.boxes + q.cylinders);
  const long floatRoots = points * q.spheres;
  double sum = 0.0;
  TimeEach(
      state, n, [] {}, [&] { sum += DivideOnly(divisions, doubleRoots, floatRoots); });
  sink = sum;
  state.counters["divisions"] = static_cast<double>(divisions);
}

// The table's fresh pages alone: rows of the table's size taken from the core's storage as the table
// takes them, each written once a page. What the system charges for storage a process has not used
// before (finding, clearing and mapping each page) is paid by every build that makes a new table.
void FreshPages(benchmark::State& state, int n, int bones) {
  std::vector<double*> rows(static_cast<size_t>(bones), nullptr);
  const int perPage = 4096 / sizeof(double);
  auto release = [&] {
    for (double*& row : rows) {
      ossivane::Release(row);
      row = nullptr;
    }
  };
  TimeEach(state, n, release, [&] {
    for (double*& row : rows) {
      row = ossivane::AllocateArray<double>(static_cast<size_t>(n));
      volatile double* page = row;
      for (int j = 0; j < n; j += perPage) page[j] = 0.0;
    }
  });
  release();
}

}  // namespace

void RegisterTableBuild(int n, int bones) {
  RegisterCase("build", "ossivane", n, bones, Ossivane);
  RegisterCase("build", "literal", n, bones, Literal);
  RegisterCase("build", "pow_floor", n, bones, PowFloor);
  RegisterCase("build", "divide_floor", n, bones, DivideFloor);
  RegisterCase("build", "fresh_pages", n, bones, FreshPages);
}

}  // namespace bench
