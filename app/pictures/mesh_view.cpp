/*
 * Projects and rasterises a mesh at a multiple of the picture's size, using a smaller multiple the
 * more faces there are.
 */
#include "pictures/mesh_view.h"

namespace app {

namespace {
constexpr size_t kFinestSupersampled = 20000;
constexpr size_t kFineSupersampled = 250000;
}  // namespace

int SupersamplingFor(size_t faces) {
  if (faces <= kFinestSupersampled) return 3;
  return faces <= kFineSupersampled ? 2 : 1;
}

void MeshView::Draw(const std::vector<Point3>& points, const std::vector<host::Face>& faces, const Placement& place,
                    const Camera& cam, int width, int height, int f) {
  factor = f;
  // Placement and raster grow together: factor 2 draws a 320-pixel cell at 640.
  place.Scaled(f).PlaceAll(cam, points, screen);
  raster.Reset(width * f, height * f);
  raster.DrawFaces(screen, faces);
}

}  // namespace app
