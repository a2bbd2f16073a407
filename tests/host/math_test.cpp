// The host's geometry library: products, transforms, the affine inverse and quaternions.
//
// Where a result can be computed by hand exactly (small integers, halves), it is compared bit for bit;
// rotations and inverses of general matrices are compared within a tolerance.

#include <cmath>
#include <vector>
#if defined(__GLIBC__)
#include <fenv.h>
#endif

#include <gtest/gtest.h>

#include "host/printers.h"
#include "hostcore/logs.h"
#include "sdk/matrix3.h"
#include "sdk/quat.h"

namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectNear(const Point3& a, const Point3& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectNear(const Matrix3& a, const Matrix3& b, float tol) {
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    ExpectNear(a[r], b[r], tol);
  }
}

bool AllNonFinite(const Matrix3& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      if (std::isfinite(m[r][c])) return false;
  return true;
}

// A general matrix of small integers, so that every product below is exact.
Matrix3 Sample() {
  return Matrix3(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 10), Point3(-1, 0.5f, 2));
}

// ------------------------------------------------------------------------------------------------
// Construction and flags

TEST(Matrix3Flags, DefaultIsIdentityWithEveryFlag) {
  Matrix3 m;
  EXPECT_TRUE(m.IsIdentity());
  EXPECT_EQ(m.GetIdentFlags(), Matrix3::IDENT_ALL);
  EXPECT_EQ(m.GetRow(0), Point3(1, 0, 0));
  EXPECT_EQ(m.GetRow(1), Point3(0, 1, 0));
  EXPECT_EQ(m.GetRow(2), Point3(0, 0, 1));
  EXPECT_EQ(m.GetTrans(), Point3(0, 0, 0));
}

TEST(Matrix3Flags, FollowTheContents) {
  struct Case {
    const char* name;
    Matrix3 m;
    unsigned flags;
  };
  const Case cases[] = {
      {"identity rows", Matrix3(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3()), Matrix3::IDENT_ALL},
      {"translation", TransMatrix(Point3(1, 2, 3)), Matrix3::ROT_IDENT | Matrix3::SCL_IDENT},
      {"scale", ScaleMatrix(Point3(2, 3, 4)), Matrix3::POS_IDENT | Matrix3::ROT_IDENT},
      {"rotation", RotateZMatrix(0.5f), Matrix3::POS_IDENT},
      {"general", Sample(), 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.m.GetIdentFlags(), c.flags);
  }
}

TEST(Matrix3Flags, SettersKeepThemCurrent) {
  Matrix3 m;
  m.SetTrans(Point3(0, 0, 5));
  EXPECT_EQ(m.GetIdentFlags(), Matrix3::ROT_IDENT | Matrix3::SCL_IDENT);
  EXPECT_FALSE(m.IsIdentity());
  m.SetRow(0, Point3(1, 1, 0));
  EXPECT_EQ(m.GetIdentFlags(), 0u);
  m.SetTrans(Point3());
  m.SetRow(0, Point3(1, 0, 0));
  EXPECT_EQ(m.GetIdentFlags(), Matrix3::IDENT_ALL);
  EXPECT_TRUE(m.IsIdentity());
  m = Sample();
  m.IdentityMatrix();
  EXPECT_TRUE(m.IsIdentity());
  EXPECT_EQ(m.GetIdentFlags(), Matrix3::IDENT_ALL);
}

TEST(Matrix3Flags, BadRowIsReportedAndChangesNothing) {
  host::ClearAssertionLog();
  Matrix3 m = Sample();
  m.SetRow(4, Point3(9, 9, 9));
  m.SetRow(-1, Point3(9, 9, 9));
  EXPECT_EQ(m, Sample());
  EXPECT_EQ(host::AssertionLog().size(), 2u);
}

TEST(Matrix3Equality, ComparesEveryRow) {
  EXPECT_EQ(Sample(), Sample());
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    Matrix3 m = Sample();
    m.SetRow(r, m.GetRow(r) + Point3(0, 0, 1));
    EXPECT_NE(m, Sample());
  }
}

// ------------------------------------------------------------------------------------------------
// Point transforms, computed by hand

TEST(PointTransform, ComputedByHand) {
  struct Case {
    Point3 p;
    Point3 expected;
  };
  // p * Sample() = p.x * (1,2,3) + p.y * (4,5,6) + p.z * (7,8,10) + (-1, 0.5, 2).
  const Case cases[] = {
      {Point3(0, 0, 0), Point3(-1, 0.5f, 2)},
      {Point3(1, 0, 0), Point3(0, 2.5f, 5)},
      {Point3(0, 1, 0), Point3(3, 5.5f, 8)},
      {Point3(0, 0, 1), Point3(6, 8.5f, 12)},
      {Point3(1, 2, 3), Point3(29, 36.5f, 47)},
      {Point3(-2, 0.5f, 1), Point3(6, 7, 9)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p * Sample(), c.expected);
    EXPECT_EQ(VectorTransform(Sample(), c.p), c.expected - Point3(-1, 0.5f, 2));
  }
}

// ((p.x * m[0].c + p.y * m[1].c) + p.z * m[2].c) + m[3].c, in single precision: the cases below give
// a different answer in any other order of the sums.
TEST(PointTransform, SumsInTheDocumentedOrder) {
  struct Case {
    const char* name;
    float m0, m1, m2, m3;
    float expected;
  };
  const Case cases[] = {
      // (1e8 - 1e8) + 1 = 1, where 1e8 + (-1e8 + 1) = 0.
      {"x and y first", 1e8f, -1e8f, 1.0f, 0.0f, 1.0f},
      // ((1 + 0) - 1e8) + 1e8 = 0, where 1 + (-1e8 + 1e8) = 1.
      {"translation last", 1.0f, 0.0f, -1e8f, 1e8f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix3 m(Point3(c.m0, c.m0, c.m0), Point3(c.m1, c.m1, c.m1), Point3(c.m2, c.m2, c.m2),
                    Point3(c.m3, c.m3, c.m3));
    const Point3 p = Point3(1, 1, 1) * m;
    EXPECT_EQ(p, Point3(c.expected, c.expected, c.expected));
  }
}

// ------------------------------------------------------------------------------------------------
// Products

TEST(Matrix3Product, ComputedByHand) {
  const Matrix3 a(Point3(1, 0, 2), Point3(0, 1, 0), Point3(0, 0, 1), Point3(1, 1, 1));
  const Matrix3 b(Point3(2, 0, 0), Point3(0, 3, 0), Point3(1, 0, 1), Point3(0, 0, 5));
  const Matrix3 ab = a * b;
  EXPECT_EQ(ab[0], Point3(4, 0, 2));  // (1,0,2) through b's linear part
  EXPECT_EQ(ab[1], Point3(0, 3, 0));
  EXPECT_EQ(ab[2], Point3(1, 0, 1));
  EXPECT_EQ(ab[3], Point3(3, 3, 6));  // (1,1,1) * b as a point
}

TEST(Matrix3Product, AppliesTheLeftOperandFirst) {
  const Matrix3 move = TransMatrix(Point3(1, 0, 0));
  const Matrix3 turn = RotateZMatrix(kPi / 2);
  const Point3 p(1, 0, 0);
  // Moved to (2,0,0), then turned to (0,2,0).
  ExpectNear(p * (move * turn), Point3(0, 2, 0), 1e-6f);
  // Turned to (0,1,0), then moved to (1,1,0).
  ExpectNear(p * (turn * move), Point3(1, 1, 0), 1e-6f);
  // The product transforms as the two steps do, bit for bit when the steps are exact.
  const Matrix3 a = Sample();
  const Matrix3 b = ScaleMatrix(Point3(2, 0.5f, -1)) * TransMatrix(Point3(3, 0, 1));
  for (const Point3& q : {Point3(1, 2, 3), Point3(-1, 0, 4), Point3(0.5f, 0.25f, 8)}) {
    EXPECT_EQ(q * (a * b), (q * a) * b);
  }
}

TEST(Matrix3Product, IdentityIsNeutral) {
  EXPECT_EQ(Sample() * Matrix3(), Sample());
  EXPECT_EQ(Matrix3() * Sample(), Sample());
  Matrix3 m = Sample();
  m *= Matrix3();
  EXPECT_EQ(m, Sample());
}

// ------------------------------------------------------------------------------------------------
// Elementary transforms

TEST(ElementaryTransforms, MoveAndScalePoints) {
  EXPECT_EQ(Point3(1, 2, 3) * TransMatrix(Point3(10, 20, 30)), Point3(11, 22, 33));
  EXPECT_EQ(Point3(1, 2, 3) * ScaleMatrix(Point3(2, -1, 0.5f)), Point3(2, -2, 1.5f));
  EXPECT_EQ(VectorTransform(TransMatrix(Point3(10, 20, 30)), Point3(1, 2, 3)), Point3(1, 2, 3));
}

// Counter-clockwise about each axis, right-handed: a quarter turn takes one axis to the next.
TEST(ElementaryTransforms, RotationsTurnCounterClockwise) {
  struct Case {
    const char* name;
    Matrix3 m;
    Point3 from, to;
  };
  const Case cases[] = {
      {"x: y to z", RotateXMatrix(kPi / 2), Point3(0, 1, 0), Point3(0, 0, 1)},
      {"x: z to -y", RotateXMatrix(kPi / 2), Point3(0, 0, 1), Point3(0, -1, 0)},
      {"y: z to x", RotateYMatrix(kPi / 2), Point3(0, 0, 1), Point3(1, 0, 0)},
      {"y: x to -z", RotateYMatrix(kPi / 2), Point3(1, 0, 0), Point3(0, 0, -1)},
      {"z: x to y", RotateZMatrix(kPi / 2), Point3(1, 0, 0), Point3(0, 1, 0)},
      {"z: y to -x", RotateZMatrix(kPi / 2), Point3(0, 1, 0), Point3(-1, 0, 0)},
      {"z: negative angle", RotateZMatrix(-kPi / 2), Point3(1, 0, 0), Point3(0, -1, 0)},
      {"z: half turn", RotateZMatrix(kPi), Point3(1, 2, 3), Point3(-1, -2, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNear(c.from * c.m, c.to, 1e-6f);
  }
}

TEST(ElementaryTransforms, RotateZRows) {
  const float a = 0.3f;
  const Matrix3 m = RotateZMatrix(a);
  ExpectNear(m[0], Point3(std::cos(a), std::sin(a), 0), 1e-7f);
  ExpectNear(m[1], Point3(-std::sin(a), std::cos(a), 0), 1e-7f);
  EXPECT_EQ(m[2], Point3(0, 0, 1));
  EXPECT_EQ(m[3], Point3(0, 0, 0));
}

// ------------------------------------------------------------------------------------------------
// Inverse

TEST(Inverse, OfElementaryTransformsIsExact) {
  EXPECT_EQ(Inverse(Matrix3()), Matrix3());
  EXPECT_EQ(Inverse(TransMatrix(Point3(1, -2, 4))), TransMatrix(Point3(-1, 2, -4)));
  EXPECT_EQ(Inverse(ScaleMatrix(Point3(2, 4, 0.5f))), ScaleMatrix(Point3(0.5f, 0.25f, 2)));
  const Matrix3 m = ScaleMatrix(Point3(2, 4, 0.5f)) * TransMatrix(Point3(1, 1, 1));
  EXPECT_EQ(Point3(3, 5, 1.5f) * Inverse(m), Point3(1, 1, 1));
}

// Rotation, then scale, then translation: the inverse undoes the transform from either side.
TEST(Inverse, TimesTheMatrixIsIdentity) {
  struct Case {
    Point3 euler;  // radians about x, y, z
    Point3 scale;
    Point3 trans;
  };
  const std::vector<Case> cases = {
      {Point3(0, 0, 0), Point3(1, 1, 1), Point3(0, 0, 0)},
      {Point3(0.5f, 0, 0), Point3(1, 1, 1), Point3(3, -4, 5)},
      {Point3(0, 1.2f, 0), Point3(2, 3, 4), Point3(0, 0, 0)},
      {Point3(0.3f, -0.7f, 2.1f), Point3(0.5f, 0.5f, 0.5f), Point3(-10, 20, 30)},
      {Point3(3.0f, 1.0f, -2.5f), Point3(-1, 2, 0.25f), Point3(100, 0, -100)},
      {Point3(0, 0, kPi / 2), Point3(10, 0.1f, 1), Point3(1, 2, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "euler " << c.euler.x << "," << c.euler.y << "," << c.euler.z);
    const Matrix3 m = RotateXMatrix(c.euler.x) * RotateYMatrix(c.euler.y) * RotateZMatrix(c.euler.z) *
                      ScaleMatrix(c.scale) * TransMatrix(c.trans);
    const Matrix3 inv = Inverse(m);
    const float tol = 1e-5f * (1.0f + Length(c.trans));
    ExpectNear(inv * m, Matrix3(), tol);
    ExpectNear(m * inv, Matrix3(), tol);
    const Point3 p(1.5f, -2, 0.25f);
    ExpectNear((p * m) * inv, p, tol);
  }
}

TEST(Inverse, TranslationIsMinusTTimesTheInverseLinearPart) {
  const Matrix3 m = Sample();
  const Matrix3 inv = Inverse(m);
  Matrix3 linear = m;
  linear.SetTrans(Point3());
  const Matrix3 invLinear = Inverse(linear);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(inv[r], invLinear[r]);
  EXPECT_EQ(inv[3], -VectorTransform(invLinear, m[3]));
  EXPECT_EQ(invLinear[3], Point3());
}

// A singular linear part answers non-finite values in every element, and the call returns normally.
TEST(Inverse, OfSingularMatrixIsNonFinite) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    Matrix3 m;
  };
  const Case cases[] = {
      {"zero scale", ScaleMatrix(Point3(1, 0, 1))},
      {"all zero", Matrix3(Point3(), Point3(), Point3(), Point3())},
      {"dependent rows", Matrix3(Point3(1, 2, 3), Point3(2, 4, 6), Point3(0, 0, 1), Point3(5, 5, 5))},
      {"flat with translation", Matrix3(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 0), Point3(1, 2, 3))},
      {"not a number", Matrix3(Point3(nan, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(AllNonFinite(Inverse(c.m)));
  }
}

#if defined(__GLIBC__)
// The zero determinant is answered without dividing by it: even with the division and invalid
// operation traps enabled, inverting a singular matrix of finite values raises nothing.
TEST(Inverse, OfSingularMatrixDoesNotTrap) {
  const Matrix3 singular(Point3(1, 2, 3), Point3(2, 4, 6), Point3(0, 0, 1), Point3(5, 5, 5));
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_INVALID);
  const Matrix3 inv = Inverse(singular);
  fedisableexcept(FE_DIVBYZERO | FE_INVALID);
  EXPECT_TRUE(AllNonFinite(inv));
}
#endif

// ------------------------------------------------------------------------------------------------
// Quaternions

Matrix3 MatrixOf(const Quat& q) {
  Matrix3 m;
  q.MakeMatrix(m);
  return m;
}

TEST(Quat, DefaultIsNoRotation) {
  const Quat q;
  EXPECT_EQ(q, Quat(0, 0, 0, 1));
  EXPECT_TRUE(MatrixOf(q).IsIdentity());
}

// The quaternion of an angle about an axis makes the same matrix as the elementary rotation.
TEST(Quat, AngleAxisMatrixMatchesTheRotations) {
  for (float a : {0.0f, 0.25f, -1.0f, kPi / 2, 3.0f}) {
    SCOPED_TRACE(a);
    ExpectNear(MatrixOf(QFromAngAxis(a, Point3(1, 0, 0))), RotateXMatrix(a), 1e-6f);
    ExpectNear(MatrixOf(QFromAngAxis(a, Point3(0, 1, 0))), RotateYMatrix(a), 1e-6f);
    ExpectNear(MatrixOf(QFromAngAxis(a, Point3(0, 0, 1))), RotateZMatrix(a), 1e-6f);
    // The axis need not be of unit length.
    ExpectNear(MatrixOf(QFromAngAxis(a, Point3(0, 0, 7))), RotateZMatrix(a), 1e-6f);
  }
}

TEST(Quat, RotatesAboutAnAxisRightHanded) {
  // A third of a turn about (1,1,1) takes x to y, y to z and z to x.
  const Matrix3 m = MatrixOf(QFromAngAxis(2 * kPi / 3, Point3(1, 1, 1)));
  ExpectNear(Point3(1, 0, 0) * m, Point3(0, 1, 0), 1e-6f);
  ExpectNear(Point3(0, 1, 0) * m, Point3(0, 0, 1), 1e-6f);
  ExpectNear(Point3(0, 0, 1) * m, Point3(1, 0, 0), 1e-6f);
  EXPECT_EQ(m[3], Point3());
}

TEST(Quat, EulerAppliesXThenYThenZ) {
  struct Case {
    float x, y, z;
  };
  const Case cases[] = {{0.3f, 0, 0}, {0, 0.3f, 0}, {0, 0, 0.3f}, {0.3f, -0.5f, 1.1f}, {kPi / 2, kPi / 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    ExpectNear(MatrixOf(QFromEuler(c.x, c.y, c.z)), RotateXMatrix(c.x) * RotateYMatrix(c.y) * RotateZMatrix(c.z),
               1e-6f);
  }
}

TEST(Slerp, EndsAreTheKeys) {
  const Quat a = QFromAngAxis(0.4f, Point3(1, 2, 3));
  const Quat b = QFromAngAxis(-1.3f, Point3(0, 1, 0));
  EXPECT_EQ(Slerp(a, b, 0.0f), a);
  EXPECT_EQ(Slerp(a, b, 1.0f), b);
}

TEST(Slerp, FollowsTheArc) {
  const Quat a = QFromAngAxis(0.0f, Point3(0, 0, 1));
  const Quat b = QFromAngAxis(kPi / 2, Point3(0, 0, 1));
  for (float u : {0.25f, 0.5f, 0.75f}) {
    SCOPED_TRACE(u);
    ExpectNear(MatrixOf(Slerp(a, b, u)), RotateZMatrix(u * kPi / 2), 1e-6f);
  }
}

// q and -q are the same rotation; the blend goes the short way round whichever of the two is given.
TEST(Slerp, TakesTheShorterArc) {
  const Quat a = QFromAngAxis(0.2f, Point3(0, 0, 1));
  const Quat b = QFromAngAxis(1.0f, Point3(0, 0, 1));
  const Quat negB(-b.x, -b.y, -b.z, -b.w);
  ExpectNear(MatrixOf(Slerp(a, negB, 0.5f)), RotateZMatrix(0.6f), 1e-6f);
  ExpectNear(MatrixOf(Slerp(a, negB, 0.5f)), MatrixOf(Slerp(a, b, 0.5f)), 1e-6f);
  // From 0 to 350 degrees the short way is 10 degrees backwards.
  const Quat c = QFromAngAxis(350.0f * kPi / 180.0f, Point3(0, 0, 1));
  ExpectNear(MatrixOf(Slerp(Quat(), c, 0.5f)), RotateZMatrix(-5.0f * kPi / 180.0f), 1e-6f);
}

TEST(Slerp, NearlyEqualKeysBlendToAUnitQuat) {
  const Quat a = QFromAngAxis(1.0f, Point3(0, 1, 0));
  const Quat b = QFromAngAxis(1.0f + 1e-4f, Point3(0, 1, 0));
  for (float u : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(u);
    const Quat q = Slerp(a, b, u);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
    ExpectNear(MatrixOf(q), RotateYMatrix(1.0f + u * 1e-4f), 1e-6f);
  }
  const Quat same = Slerp(a, a, 0.5f);
  EXPECT_NEAR(same.y, a.y, 1e-7f);
  EXPECT_NEAR(same.w, a.w, 1e-7f);
}

}  // namespace
