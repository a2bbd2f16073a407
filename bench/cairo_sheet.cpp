// The peer "cairo": the contact sheet as the host program drew it before its rasteriser. Each shown
// frame's triangles are sorted by depth, farthest first, and filled one by one through cairo, flat
// shaded in the skin colour (antialiased, with a hairline in the face's colour closing the seams, for
// meshes of up to 20,000 faces); the cells get their border and label and the sheet is encoded as PNG.
// The camera is placed as the rasteriser's is, so that both draw the same picture.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "bench/sheet_case.h"
#include "pictures/camera.h"
#include "pictures/pictures.h"

namespace bench {

namespace {

constexpr size_t kSmoothFaces = 20000;
constexpr double kMargin = 12.0, kLabelHeight = 22.0;

void DrawMesh(cairo_t* cr, const app::RunInfo& info, const std::vector<Point3>& pts, const app::Camera& cam,
              const app::Placement& place) {
  const size_t nf = info.faces.size();
  std::vector<app::ScreenPoint> screen;
  place.PlaceAll(cam, pts, screen);
  std::vector<double> depth(nf);
  for (size_t f = 0; f < nf; ++f) {
    const int* v = info.faces[f].v;
    depth[f] = static_cast<double>(screen[static_cast<size_t>(v[0])].depth) + screen[static_cast<size_t>(v[1])].depth +
               screen[static_cast<size_t>(v[2])].depth;
  }
  std::vector<size_t> order(nf);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] < depth[b]; });
  const Point3 light = cam.Light();
  const bool smooth = nf <= kSmoothFaces;
  cairo_save(cr);
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 0.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  for (size_t f : order) {
    const int* v = info.faces[f].v;
    const Point3 &a = pts[static_cast<size_t>(v[0])], &b = pts[static_cast<size_t>(v[1])],
                 &c = pts[static_cast<size_t>(v[2])];
    const Point3 n = Normalize(CrossProd(b - a, c - a));
    const double shade = 0.3 + 0.7 * std::fabs(static_cast<double>(DotProd(n, light)));
    cairo_set_source_rgb(cr, 0.86 * shade, 0.66 * shade, 0.50 * shade);
    for (int k = 0; k < 3; ++k) {
      const app::ScreenPoint& p = screen[static_cast<size_t>(v[k])];
      if (k == 0) {
        cairo_move_to(cr, p.x, p.y);
      } else {
        cairo_line_to(cr, p.x, p.y);
      }
    }
    cairo_close_path(cr);
    if (smooth) {
      cairo_fill_preserve(cr);
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

}  // namespace

size_t CairoContactSheet(const SheetCase& c) {
  const std::vector<int> shown = app::SheetShownFrames(c.info.frames.Count());
  int width = 0, height = 0;
  app::SheetSize(static_cast<int>(shown.size()), width, height);
  const app::Camera cam;
  app::Placement place =
      app::ExtentOfFrames(cam, c.info.bounds, c.info.rest, c.info.offsetBounds, c.info.frames.Count());
  place.Into(kMargin, kMargin + kLabelHeight, app::kCellSize - 2 * kMargin,
             app::kCellSize - 2 * kMargin - kLabelHeight);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.96);
  cairo_paint(cr);
  for (size_t cell = 0; cell < shown.size(); ++cell) {
    cairo_save(cr);
    cairo_translate(cr, static_cast<double>(cell % app::kSheetColumns) * app::kCellSize,
                    static_cast<double>(cell / app::kSheetColumns) * app::kCellSize);
    cairo_rectangle(cr, 0.5, 0.5, app::kCellSize - 1, app::kCellSize - 1);
    cairo_set_source_rgb(cr, 0.80, 0.80, 0.78);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    DrawMesh(cr, c.info, *c.frames[static_cast<size_t>(shown[cell])], cam, place);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14.0);
    cairo_move_to(cr, kMargin, kMargin + 14.0);
    cairo_show_text(cr, ("frame " + std::to_string(shown[cell])).c_str());
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  size_t bytes = 0;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char*, unsigned int length) {
        *static_cast<size_t*>(closure) += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

}  // namespace bench
