/*
 * Joins a cairo image surface and its context, so that rasters written straight into memory and
 * text or lines drawn by cairo end up in one picture. The constructor paints the paper and leaves
 * a failure in cairo's status, so Ok has to be asked before drawing. Direct writes go between
 * BeginPixels and EndPixels, which keep cairo in step with the memory, and WritePng then streams
 * the surface into a file sink.
 */
#include "pictures/canvas.h"

#include <algorithm>
#include <cmath>

namespace app {

Pixel ToPixel(const Rgb& c) {
  // Clamping first keeps the result within 0 to 255; 0.97 gives 247.35, rounded to 247.
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return PackPixel(byte(c.r), byte(c.g), byte(c.b));
}

// The context is made from the surface member, so surface must stay declared before cr. If the
// surface failed, cairo still returns a context, one that carries the error.
Canvas::Canvas(int w, int h)
    : width(w), height(h), surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(surface)) {
  // Painted pixel by pixel rather than by cairo, whose rounding of the colour may differ by a step from
  // ToPixel's: resolved rasters leave the paper around the mesh as it is, and the two must not show a seam.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
  const Pixel paper = ToPixel(kPaper);
  BeginPixels();
  for (int y = 0; y < h; ++y) std::fill(PixelsAt(0, y), PixelsAt(0, y) + w, paper);
  EndPixels();
}

Canvas::~Canvas() {
  // The context holds its own reference to the surface, so both must be released before the memory
  // goes.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

bool Canvas::Ok(std::string& error) const {
  // Cairo errors stick to the context, so this also reports one raised by earlier drawing.
  const cairo_status_t st = cairo_status(cr);
  if (st == CAIRO_STATUS_SUCCESS) return true;
  error = std::string("cannot draw a ") + std::to_string(width) + " x " + std::to_string(height) +
          " picture: " + cairo_status_to_string(st);
  return false;
}

void Canvas::BeginPixels() { cairo_surface_flush(surface); }

Pixel* Canvas::PixelsAt(int x, int y) {
  unsigned char* data = cairo_image_surface_get_data(surface);
  // The stride counts bytes, so the row is found on the byte pointer before the cast; x then
  // counts pixels.
  return reinterpret_cast<Pixel*>(data + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface)) + x;
}

int Canvas::Stride() const { return cairo_image_surface_get_stride(surface) / static_cast<int>(sizeof(Pixel)); }

void Canvas::EndPixels() { cairo_surface_mark_dirty(surface); }

bool Canvas::WritePng(const OutputWriter& write, const std::string& name, std::string& error) {
  // Stays at success if write fails without running the encoder, which leaves the writer's own
  // error untouched below.
  cairo_status_t encoded = CAIRO_STATUS_SUCCESS;
  const bool ok = write(
      name,
      [&](host::FileSink& sink) {
        encoded = cairo_surface_write_to_png_stream(
            surface,
            [](void* closure, const unsigned char* data, unsigned int length) {
              return static_cast<host::FileSink*>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                                : CAIRO_STATUS_WRITE_ERROR;
            },
            &sink);
        return encoded == CAIRO_STATUS_SUCCESS;
      },
      error);
  // The writer names a failed write itself; an encoding that failed for another reason is said here.
  if (!ok && encoded != CAIRO_STATUS_SUCCESS && encoded != CAIRO_STATUS_WRITE_ERROR)
    error =
        "cannot encode " + name + ": " + cairo_status_to_string(encoded) + (error.empty() ? "" : " (" + error + ")");
  return ok;
}

void Label(cairo_t* cr, double x, double y, double size, const std::string& text) {
  // The font stays selected on cr after the call, and the text takes whatever source colour is
  // set.
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

void AddPolylines(cairo_t* cr, const std::vector<Polyline>& lines) {
  for (const Polyline& l : lines) {
    if (l.points.size() < 2) continue;
    cairo_move_to(cr, l.points[0].x, l.points[0].y);
    for (size_t i = 1; i < l.points.size(); ++i) cairo_line_to(cr, l.points[i].x, l.points[i].y);
    if (l.closed) cairo_close_path(cr);
  }
}

void StrokeOutline(cairo_t* cr, const std::vector<Polyline>& lines, const Rgb& colour) {
  // Restoring brings back the caller's width, join and colour, but a path is not part of the saved
  // state: one already begun on cr would be stroked and cleared here too.
  cairo_save(cr);
  cairo_set_line_width(cr, 1.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, 0.85);
  AddPolylines(cr, lines);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace app
