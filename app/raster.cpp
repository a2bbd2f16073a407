#include "raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "app_testing/scan_conversion.h"
#include "workers.h"

namespace app {

namespace {

// Scan conversion works on points snapped to a sixteenth of a pixel, in integers: the edge functions
// are then exact, so two faces that share an edge share out the pixels along it without a gap or a
// pixel drawn by neither.
constexpr int kSubBits = 4;
constexpr int64_t kSub = int64_t{1} << kSubBits;
// Far beyond any point a fitted picture holds; only keeps the integers in range.
constexpr float kGuard = 65536.0f;
// A mesh is drawn in parts at once when each part has at least this many faces, in at most so many.
constexpr size_t kFacesAPart = 100000;
constexpr size_t kMaxParts = 8;

inline float Min3(float a, float b, float c) {
  const float m = a < b ? a : b;
  return m < c ? m : c;
}
inline float Max3(float a, float b, float c) {
  const float m = a > b ? a : b;
  return m > c ? m : c;
}

// Scan conversion sees a point up to half a sixteenth of a pixel from where it is placed.
constexpr float kSnapped = 0.5f / static_cast<float>(kSub);
// A face whose box is narrower than this both ways holds at most one pixel centre each way, even as
// scan conversion sees it: it is splatted.
constexpr float kSplatted = 1.0f - 2.0f * kSnapped;

// The pixel a face whose box starts at lo (and is narrower than kSplatted) is splatted onto, along one
// axis: the pixel of the first centre at or after lo, as scan conversion would place lo. When the face
// holds a centre, that is the one, so no pixel its scan conversion would have drawn is left out (its
// neighbours, scan-converted, leave that centre to it); when it holds none, the face lies less than
// half a pixel from that pixel, and a mesh finer than the pixels still covers every pixel it passes
// over. lo must lie within the guard band (DrawFaces sees to it); left of the raster the answer is
// negative, or 0 less than a pixel and a half from it.
inline int SplatAt(float lo) { return static_cast<int>(lo + (0.5f - kSnapped)); }

int64_t Snap(float v) { return static_cast<int64_t>(std::lround(std::clamp(v, -kGuard, kGuard) * kSub)); }

// Floor and ceiling of a / q for q > 0.
int64_t FloorDiv(int64_t a, int64_t q) { return a >= 0 ? a / q : -((-a + q - 1) / q); }
int64_t CeilDiv(int64_t a, int64_t q) { return -FloorDiv(-a, q); }

}  // namespace

void Raster::Reset(int w, int h) {
  const Sample none{-std::numeric_limits<float>::infinity(), kNoFace};
  if (w != width || h != height) {
    width = w;
    height = h;
    samples.assign(static_cast<size_t>(w) * static_cast<size_t>(h), none);
  } else {
    for (int y = touchedY0; y <= touchedY1; ++y)
      std::fill(&samples[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(touchedX0)],
                &samples[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(touchedX1)] + 1, none);
  }
  touchedX0 = w;
  touchedY0 = h;
  touchedX1 = touchedY1 = -1;
}

void Raster::DrawFaces(const std::vector<ScreenPoint>& points, const std::vector<host::Face>& faces, unsigned threads) {
  // What the faces can reach is within the box of their points: cheaper to find once than to follow
  // every splat.
  float x0 = kGuard, y0 = kGuard, x1 = -kGuard, y1 = -kGuard;
  for (const ScreenPoint& q : points) {
    x0 = q.x < x0 ? q.x : x0;
    x1 = q.x > x1 ? q.x : x1;
    y0 = q.y < y0 ? q.y : y0;
    y1 = q.y > y1 ? q.y : y1;
  }
  if (!(x0 <= x1 && y0 <= y1)) return;
  // Points far outside (no fitted picture has them) are pulled into the guard band, so that the loop
  // over the faces can turn coordinates into integers without checking each.
  if (x0 < -kGuard || y0 < -kGuard || x1 > kGuard || y1 > kGuard) {
    std::vector<ScreenPoint> held = points;
    for (ScreenPoint& q : held) {
      q.x = std::clamp(q.x, -kGuard, kGuard);
      q.y = std::clamp(q.y, -kGuard, kGuard);
    }
    DrawFaces(held, faces, threads);
    return;
  }
  const int bx0 = std::max(0, static_cast<int>(x0) - 1), by0 = std::max(0, static_cast<int>(y0) - 1);
  const int bx1 = std::min(width - 1, static_cast<int>(x1) + 1), by1 = std::min(height - 1, static_cast<int>(y1) + 1);
  if (bx0 > bx1 || by0 > by1) return;
  Touch(bx0, by0, bx1, by1);

  const size_t n = faces.size();
  const size_t parts =
      threads > 0 ? std::min<size_t>(threads, std::max<size_t>(n, 1))
                  : std::min<size_t>({kMaxParts, ThreadCount(), n / kFacesAPart});
  if (parts < 2) {
    DrawRange(points.data(), faces.data(), 0, n, samples.data(), width, height);
    return;
  }
  // A mesh of many faces is drawn in parts at once, part 0 into the raster itself and each other part
  // into a raster of its own, merged in part order with the same test: the nearer face wins, and of
  // equally near ones the one drawn first, as when one loop draws them all.
  const Sample none{-std::numeric_limits<float>::infinity(), kNoFace};
  spare.resize(parts - 1);
  std::vector<std::thread> workers;
  for (size_t k = 1; k < parts; ++k)
    workers.emplace_back([&, k] {
      std::vector<Sample>& own = spare[k - 1];
      own.resize(samples.size());
      for (int y = by0; y <= by1; ++y)
        std::fill(&own[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(bx0)],
                  &own[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(bx1)] + 1, none);
      DrawRange(points.data(), faces.data(), n * k / parts, n * (k + 1) / parts, own.data(), width, height);
    });
  DrawRange(points.data(), faces.data(), 0, n / parts, samples.data(), width, height);
  for (std::thread& t : workers) t.join();
  for (int y = by0; y <= by1; ++y) {
    Sample* row = &samples[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (size_t k = 0; k + 1 < parts; ++k) {
      const Sample* other = &spare[k][static_cast<size_t>(y) * static_cast<size_t>(width)];
      for (int x = bx0; x <= bx1; ++x)
        if (other[x].depth > row[x].depth) row[x] = other[x];
    }
  }
}

void Raster::DrawRange(const ScreenPoint* p, const host::Face* face, size_t first, size_t last, Sample* s, int width,
                       int height) {
  const unsigned w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
  for (size_t f = first; f < last; ++f) {
    const int* v = face[f].v;
    const ScreenPoint& a = p[v[0]];
    const ScreenPoint& b = p[v[1]];
    const ScreenPoint& c = p[v[2]];
    const float minX = Min3(a.x, b.x, c.x), maxX = Max3(a.x, b.x, c.x);
    const float minY = Min3(a.y, b.y, c.y), maxY = Max3(a.y, b.y, c.y);
    if (maxX - minX < kSplatted && maxY - minY < kSplatted) {
      // At most one pixel centre lies in the box each way: the face is splatted, a depth test and a store.
      const unsigned x = static_cast<unsigned>(SplatAt(minX)), y = static_cast<unsigned>(SplatAt(minY));
      if (x >= w || y >= h) continue;
      Sample& t = s[static_cast<size_t>(y) * w + x];
      const float d = (a.depth + b.depth + c.depth) * (1.0f / 3.0f);
      if (d > t.depth) t = Sample{d, static_cast<uint32_t>(f)};
    } else {
      FillInto(s, width, height, a, b, c, static_cast<uint32_t>(f), nullptr);
    }
  }
}

// The scan conversion alone, for tests: a friend of Raster's.
struct RasterTesting {
  static void Fill(Raster& r, const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, uint32_t face) {
    int box[4];
    if (Raster::FillInto(r.samples.data(), r.width, r.height, a, b, c, face, box))
      r.Touch(box[0], box[1], box[2], box[3]);
  }
};

void ScanConvert(Raster& raster, const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, uint32_t face) {
  RasterTesting::Fill(raster, a, b, c, face);
}

bool Raster::FillInto(Sample* samples, int width, int height, const ScreenPoint& a, const ScreenPoint& b0,
                      const ScreenPoint& c0, uint32_t face, int* box) {
  int64_t X[3] = {Snap(a.x), Snap(b0.x), Snap(c0.x)};
  int64_t Y[3] = {Snap(a.y), Snap(b0.y), Snap(c0.y)};
  const ScreenPoint* q[3] = {&a, &b0, &c0};
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  // A face seen edge on covers nothing; its neighbours cover where it is.
  if (area == 0) return false;
  if (area < 0) {
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    std::swap(q[1], q[2]);
    area = -area;
  }
  // Pixel centres (i + 1/2, j + 1/2) inside the box, clamped to the raster.
  const int64_t half = kSub / 2;
  const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  const int64_t i0 = std::max<int64_t>(0, CeilDiv(minX - half, kSub));
  const int64_t i1 = std::min<int64_t>(width - 1, FloorDiv(maxX - half, kSub));
  const int64_t j0 = std::max<int64_t>(0, CeilDiv(minY - half, kSub));
  const int64_t j1 = std::min<int64_t>(height - 1, FloorDiv(maxY - half, kSub));
  if (i0 > i1 || j0 > j1) return false;
  if (box != nullptr) {
    box[0] = static_cast<int>(i0);
    box[1] = static_cast<int>(j0);
    box[2] = static_cast<int>(i1);
    box[3] = static_cast<int>(j1);
  }

  // Edge k runs from point k to point k + 1; inside, every edge function is positive. A centre exactly
  // on an edge belongs to the face on the edge's top or left side only (of two faces sharing the edge,
  // exactly one), which the bias of -1 on the other edges gives.
  int64_t stepX[3], stepY[3], atOrigin[3];
  for (int k = 0; k < 3; ++k) {
    const int l = (k + 1) % 3;
    const int64_t dx = X[l] - X[k], dy = Y[l] - Y[k];
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    // E(P) = dx (Py - Yk) - dy (Px - Xk), at the centre of pixel (i0, j0), stepping a pixel at a time.
    const int64_t px = i0 * kSub + half, py = j0 * kSub + half;
    atOrigin[k] = dx * (py - Y[k]) - dy * (px - X[k]) - (topLeft ? 0 : 1);
    stepX[k] = -dy * kSub;
    stepY[k] = dx * kSub;
  }

  // Depth over the face as a plane in pixel coordinates, from the points as placed (not snapped); kept
  // within the face's own depths where a sliver makes the plane steep.
  const float ax = q[0]->x, ay = q[0]->y, ad = q[0]->depth;
  const float ux = q[1]->x - ax, uy = q[1]->y - ay, ud = q[1]->depth - ad;
  const float vx = q[2]->x - ax, vy = q[2]->y - ay, vd = q[2]->depth - ad;
  const float det = ux * vy - vx * uy;
  const float gx = det != 0.0f ? (ud * vy - vd * uy) / det : 0.0f;
  const float gy = det != 0.0f ? (vd * ux - ud * vx) / det : 0.0f;
  const float dLo = std::min({a.depth, b0.depth, c0.depth}), dHi = std::max({a.depth, b0.depth, c0.depth});

  for (int64_t j = j0; j <= j1; ++j) {
    // The row's span: each edge bounds i from one side.
    int64_t lo = i0, hi = i1;
    for (int k = 0; k < 3 && lo <= hi; ++k) {
      const int64_t e = atOrigin[k] + stepY[k] * (j - j0);
      if (stepX[k] > 0) {
        lo = std::max(lo, i0 + CeilDiv(-e, stepX[k]));
      } else if (stepX[k] < 0) {
        hi = std::min(hi, i0 + FloorDiv(e, -stepX[k]));
      } else if (e < 0) {
        hi = lo - 1;
      }
    }
    if (lo > hi) continue;
    Sample* row = samples + static_cast<size_t>(j) * static_cast<size_t>(width);
    const float cy = static_cast<float>(j) + 0.5f - ay;
    const float base = ad + gy * cy;
    for (int64_t i = lo; i <= hi; ++i) {
      float d = base + gx * (static_cast<float>(i) + 0.5f - ax);
      d = d < dLo ? dLo : d > dHi ? dHi : d;
      Sample& t = row[i];
      if (d > t.depth) t = Sample{d, face};
    }
  }
  return true;
}

}  // namespace app
