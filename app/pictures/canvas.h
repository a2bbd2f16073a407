// The pictures' cairo side: an image that rasters are resolved into and that cairo draws over (labels,
// borders, legends, bone outlines), encoded as PNG straight into an output's file.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "model/bone_colours.h"
#include "pictures/bone_outline.h"
#include "pictures/raster.h"
#include "stream/frame_sink.h"

namespace app {

constexpr Rgb kPaper{0.97, 0.97, 0.96};  // every picture's background
constexpr Rgb kInk{0.15, 0.15, 0.15};    // text
constexpr Rgb kRule{0.80, 0.80, 0.78};   // cell borders

Pixel ToPixel(const Rgb& c);

class Canvas {
 public:
  // A width x height image painted with paper.
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // False when cairo could not make the image (out of memory); error says so.
  bool Ok(std::string& error) const;
  int Width() const { return width; }
  int Height() const { return height; }
  cairo_t* Context() { return cr; }

  // Where a raster is resolved to (Raster::Resolve): pixel (x, y) and the row stride, in pixels.
  // Between BeginPixels and EndPixels cairo must not draw.
  void BeginPixels();
  Pixel* PixelsAt(int x, int y);
  int Stride() const;
  void EndPixels();

  // The image as PNG, put in place by write under name.
  bool WritePng(const OutputWriter& write, const std::string& name, std::string& error);

 private:
  int width, height;
  cairo_surface_t* surface;
  cairo_t* cr;
};

// Text with its baseline starting at (x, y).
void Label(cairo_t* cr, double x, double y, double size, const std::string& text);

// The lines as the current path (a line of fewer than two points adds nothing), for the caller to stroke.
void AddPolylines(cairo_t* cr, const std::vector<Polyline>& lines);

// A bone's outline in its colour, thin enough to leave the skin readable beneath it.
void StrokeOutline(cairo_t* cr, const std::vector<Polyline>& lines, const Rgb& colour);

}  // namespace app
