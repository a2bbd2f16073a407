// The pictures' rasteriser: which face is seen at each pixel, found with a depth buffer over the
// pixels of one picture, and the pixels' colours from it.
//
// The cost of a frame is bounded by its pixels, not by its triangles' sizes: a triangle whose box is
// smaller than a pixel both ways covers at most one pixel centre, so it is splatted onto the pixel of
// its centre (a depth test and a store) instead of being scan-converted; only larger triangles pay for
// edge set-up. Shading happens after visibility, once per pixel (and once per run of pixels of one face),
// so a face that ends up hidden costs nothing beyond its depth test. A mesh of hundreds of thousands of
// faces is drawn in parts on several threads, with the same result as one loop over its faces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostcore/mesh.h"
#include "view.h"

namespace app {

// A colour as cairo's 24-bit image format holds it in a 32-bit word: 0x00RRGGBB.
using Pixel = uint32_t;

constexpr Pixel PackPixel(int r, int g, int b) {
  return (static_cast<Pixel>(r) << 16) | (static_cast<Pixel>(g) << 8) | static_cast<Pixel>(b);
}

class Raster {
 public:
  static constexpr uint32_t kNoFace = 0xFFFFFFFFu;

  // Clears to width x height pixels that show no face.
  void Reset(int width, int height);
  int Width() const { return width; }
  int Height() const { return height; }

  // Draws faces whose points are placed in this raster's pixels. Every face's indices must lie in
  // points. Both sides of a face are drawn (open meshes show their inside). threads: how many share the
  // faces, 0 for as many as the mesh's size and the run's threads (ThreadCount, --threads) call for;
  // the result is the same.
  void DrawFaces(const std::vector<ScreenPoint>& points, const std::vector<host::Face>& faces, unsigned threads = 0);

  // The face seen at a pixel, or kNoFace.
  uint32_t FaceAt(int x, int y) const { return samples[static_cast<size_t>(y) * static_cast<size_t>(width) + x].face; }

  // Writes the picture into 32-bit pixels at out (rows stride pixels apart), each pixel the average of
  // a factor x factor block of this raster (supersampling; 1 for none): a sample's colour is
  // colourOf(face), asked once per run of samples of one face, or background where no face is seen.
  // Pixels that no face came near are left as they are: out must show the background there already.
  template <typename ColourOf>
  void Resolve(int factor, Pixel background, ColourOf colourOf, Pixel* out, int stride) const;

 private:
  // One face scan-converted alone, for tests (app_testing/scan_conversion.h).
  friend struct RasterTesting;

  struct Sample {
    float depth;
    uint32_t face;
  };
  // The faces first to last of face, placed by p, into the samples s of a width x height raster.
  static void DrawRange(const ScreenPoint* p, const host::Face* face, size_t first, size_t last, Sample* s, int width,
                        int height);
  // One face scan-converted into those samples; box (when given) gets the pixels it may have drawn on,
  // x0, y0, x1, y1. False when it draws on none.
  static bool FillInto(Sample* samples, int width, int height, const ScreenPoint& a, const ScreenPoint& b,
                       const ScreenPoint& c, uint32_t face, int* box);
  void Touch(int x0, int y0, int x1, int y1) {
    touchedX0 = std::min(touchedX0, x0);
    touchedY0 = std::min(touchedY0, y0);
    touchedX1 = std::max(touchedX1, x1);
    touchedY1 = std::max(touchedY1, y1);
  }
  int width = 0, height = 0;
  std::vector<Sample> samples;
  std::vector<std::vector<Sample>> spare;  // the rasters of the parts of a large mesh but the first
  // The samples faces were drawn on lie in this box (empty: x0 > x1); only they need clearing.
  int touchedX0 = 0, touchedY0 = 0, touchedX1 = -1, touchedY1 = -1;
};

template <typename ColourOf>
void Raster::Resolve(int factor, Pixel background, ColourOf colourOf, Pixel* out, int stride) const {
  if (touchedX0 > touchedX1) return;
  // Only the blocks that hold a touched sample: the rest of out already shows the background.
  const int x0 = touchedX0 / factor, x1 = touchedX1 / factor, y0 = touchedY0 / factor, y1 = touchedY1 / factor;
  const unsigned count = static_cast<unsigned>(factor * factor);
  std::vector<unsigned> sums(static_cast<size_t>(x1 - x0 + 1) * 3);
  uint32_t lastFace = kNoFace;
  Pixel lastColour = background;
  const Sample* all = samples.data();
  for (int y = y0; y <= y1; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    unsigned* sum = sums.data();
    for (int sy = 0; sy < factor; ++sy) {
      const Sample* s = all + static_cast<size_t>(y * factor + sy) * static_cast<size_t>(width) + x0 * factor;
      for (int x = 0; x <= x1 - x0; ++x) {
        unsigned* to = sum + 3 * x;
        for (int sx = 0; sx < factor; ++sx, ++s) {
          if (s->face != lastFace) {
            lastFace = s->face;
            lastColour = lastFace == kNoFace ? background : colourOf(lastFace);
          }
          to[0] += (lastColour >> 16) & 0xFFu;
          to[1] += (lastColour >> 8) & 0xFFu;
          to[2] += lastColour & 0xFFu;
        }
      }
    }
    Pixel* o = out + static_cast<ptrdiff_t>(y) * stride;
    for (int x = x0; x <= x1; ++x) {
      const unsigned* t = sum + 3 * (x - x0);
      o[x] = PackPixel(static_cast<int>((t[0] + count / 2) / count), static_cast<int>((t[1] + count / 2) / count),
                       static_cast<int>((t[2] + count / 2) / count));
    }
  }
}

}  // namespace app
