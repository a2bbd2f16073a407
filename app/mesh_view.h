// One view of a skin in a box of a picture: its points placed by the pictures' camera, the faces seen
// at each pixel found by the rasteriser at the supersampling the mesh calls for, and the pixels
// coloured into a canvas.
#pragma once

#include <cmath>
#include <vector>

#include "canvas.h"
#include "hostcore/mesh.h"
#include "raster.h"
#include "view.h"

namespace app {

// How many samples a side each pixel averages for a mesh of that many faces. A mesh whose faces are
// pixels wide gets its edges smoothed; a finer one has many faces in each pixel already, and four times
// the samples would cost four times the pixels for no better picture.
int SupersamplingFor(size_t faces);

// How squarely face f of points faces the light, from 0 (edge on) to 1; both sides alike, so that open
// meshes show their inside. A face without area counts as half lit.
inline float Facing(const std::vector<Point3>& points, const host::Face& f, const Point3& light) {
  const Point3& a = points[static_cast<size_t>(f.v[0])];
  const Point3 n = CrossProd(points[static_cast<size_t>(f.v[1])] - a, points[static_cast<size_t>(f.v[2])] - a);
  const float length = Length(n);
  return length > 0.0f ? std::fabs(DotProd(n, light)) / length : 0.5f;
}

class MeshView {
 public:
  // Finds the faces seen in a width x height box placed by place (at the picture's own resolution),
  // at factor x factor samples a pixel. Faces' indices must lie in points.
  void Draw(const std::vector<Point3>& points, const std::vector<host::Face>& faces, const Placement& place,
            const Camera& cam, int width, int height, int factor);

  // Colours the box, its top left corner at (x, y) of canvas, colourOf(face) giving a face's colour
  // and paper where none is seen.
  template <typename ColourOf>
  void Resolve(Canvas& canvas, int x, int y, ColourOf colourOf) const {
    canvas.BeginPixels();
    raster.Resolve(factor, ToPixel(kPaper), colourOf, canvas.PixelsAt(x, y), canvas.Stride());
    canvas.EndPixels();
  }

 private:
  int factor = 1;
  Raster raster;
  std::vector<ScreenPoint> screen;
};

}  // namespace app
