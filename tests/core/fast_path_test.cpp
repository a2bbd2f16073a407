// The module's block-wise, vectorised measures, table build and evaluation against the literal forms
// they replace (bench/literal.h), bit for bit: with every kernel variant this processor runs, on
// random scenes of every bone kind, with non-finite and extreme point coordinates, and with bones whose
// transforms are singular or not finite. Two NaNs match whatever their payloads; every other value must
// match to the bit, so 0 and -0 differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core_testing/kernel_choice.h"
#include "kernels.h"
#include "proximity.h"
#include "support/literal.h"
#include "support/owned.h"
#include "support/rig.h"

using testing_support::Owned;
using testing_support::Rig;

namespace {

constexpr TimeValue kFrame = TICKS_PER_FRAME;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A geometric object that keeps its points to itself: it offers no point array, so the module reads
// and writes them a call at a time.
class LoosePoints : public GeomObject {
 public:
  explicit LoosePoints(std::vector<Point3> p) : pts(std::move(p)) {}
  int NumPoints() override { return static_cast<int>(pts.size()); }
  Point3 GetPoint(int i) override { return pts[static_cast<size_t>(i)]; }
  void SetPoint(int i, const Point3& p) override { pts[static_cast<size_t>(i)] = p; }
  BOOL IsDeformable() override { return TRUE; }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override { return REF_SUCCEED; }

  std::vector<Point3> pts;
};

// Where two different NaNs meet in one addition or multiplication, which of them comes out is not fixed
// by the rule the kernels follow: the processor passes on one operand's payload, and which operand of a
// sum or a product comes first is the compiler's choice, in the literal loops as in the kernels. So a
// NaN matches any NaN; every other value, signed zeros included, must have the literal's bits.
template <class T>
bool SameBits(T a, T b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Hex(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

::testing::AssertionResult SameValues(const std::vector<double>& got, const std::vector<double>& expected) {
  if (got.size() != expected.size()) return ::testing::AssertionFailure() << "lengths differ";
  for (size_t j = 0; j < got.size(); ++j) {
    if (!SameBits(got[j], expected[j])) {
      return ::testing::AssertionFailure() << "element " << j << ": " << Hex(got[j]) << ", literal "
                                           << Hex(expected[j]);
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<double> Values(const std::vector<Point3>& points) {
  std::vector<double> out;
  for (const Point3& p : points) {
    for (int c = 0; c < 3; ++c) out.push_back(p[c]);
  }
  return out;
}

std::vector<double> Row(const ossivane::InfluenceTable& table, int b) {
  return std::vector<double>(table.Row(b), table.Row(b) + table.RowLength());
}

enum class PointMix { Plain, Extreme };
enum class BoneMix { Plain, Degenerate, Touching };

struct SceneCase {
  const char* name;
  unsigned seed;
  int points;
  int bones;
  PointMix pointMix;
  BoneMix boneMix;
};

const SceneCase kScenes[] = {
    {"OnePoint", 1, 1, 7, PointMix::Plain, BoneMix::Plain},
    {"ExactlyOneBlock", 2, ossivane::kBlockPoints, 7, PointMix::Plain, BoneMix::Plain},
    {"SeveralBlocksEveryKind", 3, 1237, 14, PointMix::Plain, BoneMix::Plain},
    {"NonFiniteAndExtremePoints", 4, 777, 14, PointMix::Extreme, BoneMix::Plain},
    {"SingularAndNonFiniteBones", 5, 611, 21, PointMix::Plain, BoneMix::Degenerate},
    {"EverythingAtOnce", 6, 999, 21, PointMix::Extreme, BoneMix::Degenerate},
    // A ball and boxes around the origin: points on a box's base inside the ball give infinite raw
    // weights, points a hair below it finite ones whose sum overflows.
    {"BonesTouchingThePoints", 7, 300, 4, PointMix::Extreme, BoneMix::Touching},
};

void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name; }

Point3 PlainPoint(std::mt19937& random) {
  std::uniform_real_distribution<float> place(-6.0f, 6.0f);
  const float x = place(random), y = place(random), z = place(random);
  return Point3(x, y, z);
}

// Most points plain; the rest take one coordinate from a list of awkward values.
Point3 ExtremePoint(std::mt19937& random) {
  static const float kAwkward[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1e-40f, -1e-40f, 1.55e-31f, -1.55e-31f,
                                   3e38f, -3e38f, 1e19f, 0.5f, -0.5f, 1.0f, 2.0f};
  Point3 p = PlainPoint(random);
  if (random() % 3 != 0) return p;
  const int axis = static_cast<int>(random() % 3);
  p[axis] = kAwkward[random() % (sizeof kAwkward / sizeof kAwkward[0])];
  if (random() % 4 == 0) p[(axis + 1) % 3] = kAwkward[random() % (sizeof kAwkward / sizeof kAwkward[0])];
  return p;
}

// Bone objects of every kind the build tells apart: balls of three classes, a cylinder, a box, a ball
// without a parameter block and loose geometry (both measured by their boxes).
Object* BoneObject(int kind, std::mt19937& random) {
  std::uniform_real_distribution<float> size(0.3f, 3.0f);
  switch (kind % 7) {
    case 0: return host::CreateSphere(size(random));
    case 1: return host::CreateGeoSphere(size(random));
    case 2: return host::CreateNullClassBall(size(random));
    case 3: {
      const float radius = size(random);
      return host::CreateCylinder(radius, size(random) * 2.0f);
    }
    case 4: {
      const float length = size(random), width = size(random);
      return host::CreateBox(length, width, size(random));
    }
    case 5: return host::CreateBlocklessSphere(size(random));
    default: {
      host::Mesh m;
      for (int k = 0; k < 5; ++k) m.verts.push_back(PlainPoint(random));
      return new host::TriObject(m);
    }
  }
}

// Keys at frames 0 and 10: a move, a turn about a random axis and a stretch.
void Animate(host::Node* node, std::mt19937& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> stretch(0.5f, 2.0f);
  host::TransformController* c = node->GetTMController();
  c->SetPositionKey(0, PlainPoint(random));
  c->SetPositionKey(10 * kFrame, PlainPoint(random));
  const float ax = unit(random), ay = unit(random), az = unit(random);
  c->SetRotationKey(0, QFromAngAxis(unit(random), Normalize(Point3(ax, ay, az + 2.0f))));
  const float bx = unit(random), by = unit(random);
  c->SetRotationKey(10 * kFrame, QFromAngAxis(3.0f * unit(random), Normalize(Point3(bx + 2.0f, by, az))));
  const float sx = stretch(random), sy = stretch(random);
  c->SetScaleKey(10 * kFrame, Point3(sx, sy, stretch(random)));
}

// One of the ways a transform goes wrong: flattened at rest or later, moved to NaN or infinity, blown
// up. Every fourth bone stays sound.
void Damage(host::Node* node, int which) {
  host::TransformController* c = node->GetTMController();
  switch (which % 4) {
    case 0: c->SetScaleKey(0, Point3(1.0f, 0.0f, 1.0f)); break;
    case 1: c->SetScaleKey(10 * kFrame, Point3(0.0f, 0.0f, 0.0f)); break;
    case 2: c->SetPositionKey(10 * kFrame, (which / 4) % 2 == 0 ? Point3(kNaN, 0, 0) : Point3(0, -kInf, 1)); break;
    default: c->SetScaleKey(0, Point3(1e30f, 1e-30f, 1.0f)); break;
  }
}

using Param = std::tuple<int, SceneCase>;

class FastPathTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    const int index = std::get<0>(GetParam());
    const ossivane::Kernels* variant = ossivane::KernelVariant(index);
    if (variant == nullptr) {
      GTEST_SKIP() << "the " << ossivane::KernelVariants()[index]->name
                   << " kernels cannot run here: " << ossivane::KernelVariantMissing(index);
    }
    previous = ossivane::UseKernels(variant);
    chosen = true;

    const SceneCase& scene = std::get<1>(GetParam());
    std::mt19937 random(scene.seed);
    if (scene.boneMix == BoneMix::Touching) {
      // Points near the origin, and the two on a box's base that the formula cannot weigh directly.
      std::uniform_real_distribution<float> aroundOrigin(-1.5f, 1.5f);
      points = {Point3(0, 0, 0), Point3(0, 0, -1.55e-31f), Point3(0.25f, 0, -1.55e-31f)};
      while (static_cast<int>(points.size()) < scene.points) {
        const float x = aroundOrigin(random), y = aroundOrigin(random);
        points.emplace_back(x, y, random() % 4 == 0 ? 0.0f : aroundOrigin(random));
      }
      host::Node* low = rig.Bone("low", host::CreateBox(2, 2, 1));
      low->GetTMController()->SetPositionKey(0, Point3());
      low->GetTMController()->SetPositionKey(10 * kFrame, Point3(0, 1, 2));
      rig.Assign({rig.Bone("ball", host::CreateSphere(1.0f)), low, rig.Bone("lower", host::CreateBox(1, 1, 2)),
                  rig.Bone("post", host::CreateCylinder(0.5f, 1))});
      return;
    }
    for (int j = 0; j < scene.points; ++j) {
      points.push_back(scene.pointMix == PointMix::Extreme ? ExtremePoint(random) : PlainPoint(random));
    }
    for (int b = 0; b < scene.bones; ++b) {
      host::Node* node = rig.Bone(("bone" + std::to_string(b)).c_str(), BoneObject(b, random));
      Animate(node, random);
      if (scene.boneMix == BoneMix::Degenerate && b % 5 != 4) Damage(node, b);
      rig.Assign({node});
    }
  }

  void TearDown() override {
    if (chosen) ossivane::UseKernels(previous);
  }

  Owned<host::TriObject> Mesh() const {
    host::Mesh m;
    m.verts = points;
    return Owned<host::TriObject>(new host::TriObject(m));
  }
  Owned<LoosePoints> Loose() const { return Owned<LoosePoints>(new LoosePoints(points)); }

  std::vector<double> TableValues() const {
    std::vector<double> out;
    for (int b = 0; b < rig.mod->weights->Rows(); ++b) {
      const std::vector<double> row = Row(*rig.mod->weights, b);
      out.insert(out.end(), row.begin(), row.end());
    }
    return out;
  }

  // The literal evaluation at t of the points, with the rig's table.
  std::vector<double> LiteralAt(TimeValue t) {
    Owned<host::TriObject> obj = Mesh();
    literal::Deform(t, *obj, rig.mod->bones, *rig.mod->weights);
    return Values(obj->mesh.verts);
  }

  Rig rig;
  std::vector<Point3> points;

 private:
  const ossivane::Kernels* previous = nullptr;
  bool chosen = false;
};

const TimeValue kTimes[] = {3 * kFrame, 10 * kFrame, -2 * kFrame, 25 * kFrame};

TEST_P(FastPathTest, EveryMeasureGivesTheLiteralDistances) {
  using Measure = void (*)(ObjectState*, ObjectState*, const Matrix3&, double*);
  struct Pair {
    const char* what;
    Measure fast;
    Measure literal;
  };
  const Pair measures[] = {{"box", ossivane::BoxDistance, literal::BoxDistance},
                           {"sphere", ossivane::SphereDistance, literal::SphereDistance},
                           {"cylinder", ossivane::CylinderDistance, literal::CylinderDistance}};
  Owned<host::TriObject> mesh = Mesh();
  Owned<LoosePoints> loose = Loose();
  Object* const objects[] = {mesh.get(), loose.get()};
  for (INode* bone : rig.Bones()) {
    ObjectState boneState = bone->EvalWorldState(0, TRUE);
    const Matrix3 boneTM = bone->GetObjectTM(0, nullptr);
    for (const Pair& m : measures) {
      for (Object* obj : objects) {
        ObjectState os(obj);
        std::vector<double> fast(points.size(), -1.0);
        std::vector<double> expected(points.size(), -2.0);
        m.fast(&os, &boneState, boneTM, fast.data());
        m.literal(&os, &boneState, boneTM, expected.data());
        EXPECT_TRUE(SameValues(fast, expected)) << m.what << " measure of " << bone->GetName()
                                                << (obj == mesh.get() ? ", point array" : ", point calls");
      }
    }
  }
}

TEST_P(FastPathTest, TableIsTheLiteralBuildsWithAndWithoutAPointArray) {
  Owned<host::TriObject> mesh = Mesh();
  ObjectState os(mesh.get());
  ossivane::InfluenceTable* expected = literal::ComputeInfluences(&os, rig.Bones(), INFLUENCE_EXPONENT);
  ASSERT_NE(expected, nullptr);
  std::vector<double> literalValues;
  for (int b = 0; b < expected->Rows(); ++b) {
    const std::vector<double> row = Row(*expected, b);
    literalValues.insert(literalValues.end(), row.begin(), row.end());
  }
  ossivane::InfluenceTable::Destroy(expected);

  rig.Build(mesh.get());
  ASSERT_NE(rig.mod->weights, nullptr);
  EXPECT_TRUE(SameValues(TableValues(), literalValues)) << "point array";

  Owned<LoosePoints> loose = Loose();
  rig.Build(loose.get());
  ASSERT_NE(rig.mod->weights, nullptr);
  EXPECT_TRUE(SameValues(TableValues(), literalValues)) << "point calls";
}

TEST_P(FastPathTest, EvaluationIsTheLiteralLoopsWithAndWithoutAPointArray) {
  Owned<host::TriObject> rest = Mesh();
  rig.Build(rest.get());
  ASSERT_NE(rig.mod->weights, nullptr);
  for (TimeValue t : kTimes) {
    const std::vector<double> expected = LiteralAt(t);
    Owned<host::TriObject> mesh = Mesh();
    rig.Evaluate(t, mesh.get());
    EXPECT_TRUE(SameValues(Values(mesh->mesh.verts), expected)) << "point array, t " << t;
    Owned<LoosePoints> loose = Loose();
    rig.Evaluate(t, loose.get());
    EXPECT_TRUE(SameValues(Values(loose->pts), expected)) << "point calls, t " << t;
  }
}

TEST_P(FastPathTest, EntriesWithoutANodeBlendAsTheLiteralLoopDoes) {
  Owned<host::TriObject> rest = Mesh();
  rig.Build(rest.get());
  ASSERT_NE(rig.mod->weights, nullptr);
  // As if the references of the first and every third entry were never restored.
  for (int b = 0; b < rig.mod->bones.Count(); b += 3) rig.mod->SetReference(b, nullptr);
  for (TimeValue t : kTimes) {
    const std::vector<double> expected = LiteralAt(t);
    Owned<host::TriObject> mesh = Mesh();
    rig.Evaluate(t, mesh.get());
    EXPECT_TRUE(SameValues(Values(mesh->mesh.verts), expected)) << "t " << t;
  }
}

// The processor's best variant is the one chosen, every variant either runs or says why not, and on
// Linux the answer agrees with the kernel's own: it lists an instruction set's flag in /proc/cpuinfo
// only where the processor has it and the kernel saves its registers.
TEST(KernelChoiceTest, TheBestVariantTheMachineRunsIsChosen) {
  int best = -1;
  for (int v = 0; v < ossivane::kKernelVariants; ++v) {
    const bool runs = ossivane::KernelVariant(v) != nullptr;
    EXPECT_NE(runs, ossivane::KernelVariantMissing(v) != nullptr) << ossivane::KernelVariants()[v]->name;
    if (runs) best = v;
  }
  ASSERT_GE(best, 1) << "the plain and SSE2 kernels run on every x86-64 machine";
  EXPECT_STREQ(ossivane::ActiveKernels().name, ossivane::KernelVariants()[best]->name);
  EXPECT_EQ(ossivane::KernelVariant(ossivane::kKernelVariants), nullptr);
  EXPECT_EQ(ossivane::KernelVariant(-1), nullptr);
#ifndef _WIN32
  std::FILE* info = std::fopen("/proc/cpuinfo", "r");
  if (info == nullptr) GTEST_SKIP() << "no /proc/cpuinfo to compare with";
  std::string flags;
  char line[8192];
  while (flags.empty() && std::fgets(line, sizeof line, info) != nullptr) {
    if (std::strncmp(line, "flags", 5) == 0) flags = std::string(line) + " ";
  }
  std::fclose(info);
  ASSERT_FALSE(flags.empty());
  auto listed = [&](const char* flag) { return flags.find(std::string(" ") + flag + " ") != std::string::npos ||
                                               flags.find(std::string(" ") + flag + "\n") != std::string::npos; };
  EXPECT_EQ(ossivane::KernelVariant(2) != nullptr, listed("avx2"));
  EXPECT_EQ(ossivane::KernelVariant(3) != nullptr, listed("avx512f"));
#endif
}

const char* const kVariantNames[] = {"Plain", "Sse2", "Avx2", "Avx512"};
static_assert(sizeof kVariantNames / sizeof kVariantNames[0] == ossivane::kKernelVariants, "a name for each variant");

INSTANTIATE_TEST_SUITE_P(VariantsAndScenes, FastPathTest,
                         ::testing::Combine(::testing::Range(0, ossivane::kKernelVariants), ::testing::ValuesIn(kScenes)),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return std::string(kVariantNames[std::get<0>(info.param)]) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
