// The dense linear-blend formulation a user would reach for: U = M T, in Eigen, with M the n x 4B
// matrix of the weighted homogeneous rest points (row j holds w_bj * [p_j, 1] for each bone b) and T
// the 4B x 3 stack of the bones' motions (rows 4b to 4b + 3 are bone b's Matrix3 rows). M and T are
// built outside the timed region; the product alone is timed.
//
// This unit is compiled for every instruction this processor has (-march=native), so Eigen runs at
// its best; the benchmark runs on the machine that builds it.
#include <Eigen/Dense>

#include <memory>

#include "bench/bench_scene.h"
#include "bench/register.h"
#include "bench/timing.h"

namespace bench {

namespace {

template <class Scalar>
struct DenseBlend {
  using Matrix = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
  using Points = Eigen::Matrix<Scalar, Eigen::Dynamic, 3>;

  explicit DenseBlend(BenchScene& s)
      : n(s.PointCount()), bones(s.BoneCount()), M(n, 4 * bones), T(4 * bones, 3), U(n, 3) {
    const ossivane::InfluenceTable& table = *s.Mod().weights;
    const std::vector<Point3>& rest = s.Rest();
    for (int b = 0; b < bones; ++b) {
      const double* w = table.Row(b);
      for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < n; ++j) {
          const Scalar p = k < 3 ? static_cast<Scalar>(rest[static_cast<size_t>(j)][k]) : Scalar(1);
          M(j, 4 * b + k) = static_cast<Scalar>(w[j]) * p;
        }
      }
    }
    const std::vector<Matrix3> motions = s.Motions();
    for (int b = 0; b < bones; ++b) {
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) T(4 * b + r, c) = static_cast<Scalar>(motions[static_cast<size_t>(b)][r][c]);
      }
    }
  }

  int n;
  int bones;
  Matrix M;
  Points T;
  Points U;
};

template <class Scalar>
void EigenBlend(benchmark::State& state, int n, int bones) {
  DenseBlend<Scalar>& d = BenchScene::Keep<DenseBlend<Scalar>>(
      n, bones, [](BenchScene& s) { return std::unique_ptr<DenseBlend<Scalar>>(new DenseBlend<Scalar>(s)); });
  TimeEach(state, n, [] {}, [&] { d.U.noalias() = d.M * d.T; });
  sink = d.U.sum();
}

}  // namespace

void EigenBlendFloat(benchmark::State& state, int n, int bones) { EigenBlend<float>(state, n, bones); }
void EigenBlendDouble(benchmark::State& state, int n, int bones) { EigenBlend<double>(state, n, bones); }

}  // namespace bench
