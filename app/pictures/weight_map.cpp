// The weight map as an output of the frame stream (pictures.h).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "pictures/canvas.h"
#include "pictures/face_colours.h"
#include "pictures/mesh_view.h"
#include "pictures/motion_estimate.h"
#include "pictures/pictures.h"
#include "pictures/skin_check.h"

namespace app {

namespace {

// The grey for a face or point whose bone index is negative or beyond the run's bones. The map and
// the legend both use it, so they agree.
constexpr Rgb kUndecided{0.62, 0.62, 0.62};
constexpr Rgb kOutline{1.0, 1.0, 1.0};
constexpr double kViewMargin = 16.0;
constexpr double kHeatLabel = 18.0, kHeatMargin = 6.0;
constexpr int kMaxHeatMaps = 64;  // 8 x 8 cells of 80 pixels; more would be too small to read

// Weight 0 to 1 as a colour running from deep blue through green to yellow: even steps of weight look
// like even steps of colour, and the scale reads the same in grey.
Rgb Heat(double w) {
  static const Rgb stops[] = {{0.267, 0.005, 0.329},
                              {0.231, 0.322, 0.545},
                              {0.129, 0.569, 0.549},
                              {0.369, 0.788, 0.384},
                              {0.992, 0.906, 0.145}};
  // Five stops make four segments, so t runs from 0 to 4. A weight of 0.6 gives t = 2.4: segment
  // 2, u = 0.4 of the way to stop 3. Capping i at 3 lets a weight of 1 end segment 3 with u = 1
  // instead of reading a stop past the last.
  const double t = std::clamp(w, 0.0, 1.0) * 4.0;
  const int i = std::min(3, static_cast<int>(t));
  const double u = t - i;
  const Rgb &a = stops[i], &b = stops[i + 1];
  return {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u};
}

// Text broken into lines of at most width pixels, from (x, y) down; answers the last line's baseline.
double WrappedLabel(cairo_t* cr, double x, double y, double width, double size, const std::string& text) {
  // The font and size must be set before the loop, because each line is measured with them.
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    const std::string longer = line.empty() ? word : line + " " + word;
    cairo_text_extents_t ext;
    cairo_text_extents(cr, longer.c_str(), &ext);
    // A line is drawn when the next word would overflow it, and that word starts the next line. A
    // single word wider than width is not split: with line empty it is taken as it is and runs
    // over.
    if (!line.empty() && ext.x_advance > width) {
      Label(cr, x, y, size, line);
      y += size * 1.35;
      line = word;
    } else {
      line = longer;
    }
    at = end + 1;
  }
  if (!line.empty()) Label(cr, x, y, size, line);
  return y;
}

// An outline that reads on any colour beneath it: light over a dark edge.
void StrokeOnColour(cairo_t* cr, const std::vector<Polyline>& lines) {
  cairo_save(cr);
  cairo_set_line_width(cr, 3.0);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.35);
  AddPolylines(cr, lines);
  cairo_stroke(cr);
  cairo_restore(cr);
  StrokeOutline(cr, lines, kOutline);
}

// Turns a run into one PNG: strongest bone per point, legend and, with measured weights, a heat
// map per bone. When the strongest bones are known by the end of Begin, the first frame is drawn
// as it arrives in Add. Otherwise every frame feeds the estimate, and End draws the kept first
// frame before writing. An empty strongest is what tells Add and End that the estimate is under
// way.
class WeightMap final : public FrameSink {
 public:
  WeightMap(OutputWriter write, std::string fileName, BoneWeights weights, std::vector<int> given)
      : write(std::move(write)),
        fileName(std::move(fileName)),
        weights(std::move(weights)),
        strongest(std::move(given)) {}

  bool Begin(const RunInfo& run, std::string& error) override {
    if (!CheckSkin(run, fileName, error)) return false;
    info = &run;
    canvas = std::make_unique<Canvas>(kWeightMapWidth, kWeightMapHeight);
    if (!canvas->Ok(error)) return false;
    // Weights measured for another shape of run are not an error: they become unknown, with a
    // reason that the legend prints. With 20 bones and 1000 points there must be 20000 values.
    // Later code relies on this check when it indexes weights and bones with the same numbers.
    if (weights.Known() && (weights.points != run.rest.size() || weights.bones != static_cast<int>(run.bones.size()) ||
                            weights.values.size() != run.rest.size() * run.bones.size()))
      weights = BoneWeights::Unknown("the measured weights are for " + std::to_string(weights.bones) + " bones and " +
                                     std::to_string(weights.points) + " points, the run has " +
                                     std::to_string(run.bones.size()) + " and " + std::to_string(run.rest.size()));
    if (weights.Known()) {
      // Measured weights replace whatever bones were given to the constructor.
      strongest = StrongestOfWeights(weights);
    } else if (strongest.size() != run.rest.size()) {
      // A given list of the wrong length is dropped whole, since it is indexed by point; the
      // motion decides instead.
      strongest.clear();
      estimate.Begin(run.bones, run.rest.size());
    }
    drawn = false;
    return true;
  }

  bool Add(const Frame& frame, std::string& error) override {
    // Once the map is drawn, later frames are accepted without being checked or read.
    if (drawn) return true;
    if (!CheckFrame(*info, frame, fileName, error)) return false;
    if (strongest.empty()) {
      // Estimating from the motion: every frame counts, and the map is drawn at the end.
      estimate.Add(frame.k, *frame.points);
      // A copy, since the picture is drawn in End, after the other frames have passed.
      if (frame.k == 0) first = *frame.points;
      return true;
    }
    if (frame.k == 0) Draw(*frame.points);
    return true;
  }

  bool End(std::string& error) override {
    // The canvas is made in Begin and released in End, so a second End fails here too.
    if (canvas == nullptr) {
      error = "cannot write " + fileName + ": the run ended before it began";
      return false;
    }
    if (!drawn && strongest.empty() && !first.empty()) {
      // The estimate must land in strongest before Draw, because both the map and the legend's
      // counts read it.
      strongest = estimate.Strongest();
      Draw(first);
    }
    if (!drawn) {
      error = "cannot write " + fileName + ": its first frame never came";
      return false;
    }
    const bool ok = canvas->WritePng(write, fileName, error);
    // The canvas goes whether or not the write succeeded; ok already holds the outcome.
    canvas.reset();
    return ok;
  }

 private:
  // The order matters: the large map and the heat maps share view, so the first must have put its
  // colours on the canvas before DrawHeatMaps rasters the mesh again at cell size.
  void Draw(const std::vector<Point3>& points) {
    DrawStrongest(points);
    DrawLegend();
    if (weights.Known()) DrawHeatMaps(points);
    drawn = true;
  }

  void DrawStrongest(const std::vector<Point3>& points) {
    Placement place;
    for (const Point3& p : points) place.Add(cam, p);
    place.Into(kViewMargin, kViewMargin, kWeightMapView - 2 * kViewMargin, kWeightMapView - 2 * kViewMargin);
    view.Draw(points, info->faces, place, cam, kWeightMapView, kWeightMapView, SupersamplingFor(info->faces.size()));
    std::vector<Pixel> boneColours;
    for (size_t b = 0; b < info->bones.size(); ++b) boneColours.push_back(ToPixel(BoneColour(static_cast<int>(b))));
    const Pixel undecided = ToPixel(kUndecided);
    const Point3 light = cam.Light();
    view.Resolve(*canvas, 0, 0, [&](uint32_t f) {
      // A face takes the bone most of its points follow; with three different bones, its first point's.
      const int* v = info->faces[f].v;
      const int a = strongest[static_cast<size_t>(v[0])], b = strongest[static_cast<size_t>(v[1])],
                c = strongest[static_cast<size_t>(v[2])];
      // Two comparisons are avoided: if the last two corners agree they win, otherwise the first
      // corner does. Bones 4, 7, 7 give 7; 4, 4, 7 and 4, 7, 4 give 4; 4, 7, 9 also gives 4.
      const int bone = (b == c) ? b : a;
      const Pixel base = bone < 0 || static_cast<size_t>(bone) >= boneColours.size()
                             ? undecided
                             : boneColours[static_cast<size_t>(bone)];
      return Shaded(base, 0.3f + 0.7f * Facing(points, info->faces[f], light));
    });
    cairo_t* cr = canvas->Context();
    cairo_save(cr);
    // The clip keeps bone outlines that reach past the view out of the legend beside it.
    cairo_rectangle(cr, 0, 0, kWeightMapView, kWeightMapView);
    cairo_clip(cr);
    for (const BoneShape& bone : info->bones)
      if (!bone.tms.empty()) StrokeOnColour(cr, BoneOutline(bone, bone.tms[0], cam, place));
    cairo_restore(cr);
  }

  void DrawLegend() {
    cairo_t* cr = canvas->Context();
    const size_t bones = info->bones.size();
    // One slot more than there are bones: the last counts the undecided points. With 3 bones, an
    // index of -1 or 5 is counted in slot 3.
    std::vector<size_t> counts(bones + 1, 0);
    for (int b : strongest) ++counts[b < 0 || static_cast<size_t>(b) >= bones ? bones : static_cast<size_t>(b)];
    const double x0 = kWeightMapView + 8.0, width = kWeightMapLegend - 16.0;
    double y = 34.0;
    cairo_set_source_rgb(cr, kInk.r, kInk.g, kInk.b);
    Label(cr, x0, y, 16.0, "strongest bone per point");
    if (!weights.Known()) {
      y += 18.0;
      Label(cr, x0, y, 12.0, "estimated from the motion");
    }
    y += 14.0;
    const double row = 22.0;
    // What the bottom of the column holds: the heat maps' scale, or why there are none.
    const double bottom = weights.Known() ? kWeightMapView - 78.0 : kWeightMapView - 130.0;
    // The bones, then the points no bone tells apart; what does not fit is counted on the last line.
    std::vector<size_t> entries(bones);
    std::iota(entries.begin(), entries.end(), size_t{0});
    // The value bones is no bone's index, so it marks the undecided row, which appears when at
    // least one point needs it.
    if (counts.back() > 0) entries.push_back(bones);
    const size_t rows = static_cast<size_t>(std::max(1.0, (bottom - y - row) / row));
    // When not everything fits, one row is given up for the closing line: 40 entries in 24 rows
    // show 23 and then "... and 17 more". As rows is at least 1, the subtraction cannot wrap
    // round.
    const size_t shown = entries.size() <= rows ? entries.size() : rows - 1;
    for (size_t e = 0; e < shown; ++e) {
      const size_t b = entries[e];
      const bool undecided = b == bones;
      y += row;
      const Rgb c = undecided ? kUndecided : BoneColour(static_cast<int>(b));
      cairo_set_source_rgb(cr, c.r, c.g, c.b);
      cairo_rectangle(cr, x0, y - 13.0, 16.0, 16.0);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, kInk.r, kInk.g, kInk.b);
      const std::string name = undecided ? std::string("(no bone tells)") : info->bones[b].name;
      Label(cr, x0 + 24.0, y, 13.0, name + "  (" + std::to_string(counts[b]) + " points)");
    }
    if (shown < entries.size()) {
      cairo_set_source_rgb(cr, kInk.r, kInk.g, kInk.b);
      Label(cr, x0, y + row, 13.0, "... and " + std::to_string(entries.size() - shown) + " more");
    }

    cairo_set_source_rgb(cr, kInk.r, kInk.g, kInk.b);
    if (!weights.Known()) {
      WrappedLabel(cr, x0, bottom + 20.0, width, 12.0,
                   "The module's own weights could not be measured (" + weights.missing +
                       "), so no heat maps are drawn.");
      return;
    }
    // The heat maps' scale: weight 0 to 1.
    Label(cr, x0, bottom + 18.0, 13.0, "weight of each bone (right)");
    const double barY = bottom + 28.0, barH = 14.0;
    cairo_pattern_t* ramp = cairo_pattern_create_linear(x0, 0, x0 + width, 0);
    // Heat is linear between its five stops, which fall on s = 0, 4, 8, 12 and 16, so the gradient
    // matches the colours of the maps.
    for (int s = 0; s <= 16; ++s) {
      const Rgb c = Heat(s / 16.0);
      cairo_pattern_add_color_stop_rgb(ramp, s / 16.0, c.r, c.g, c.b);
    }
    cairo_set_source(cr, ramp);
    cairo_rectangle(cr, x0, barY, width, barH);
    cairo_fill(cr);
    cairo_pattern_destroy(ramp);
    cairo_set_source_rgb(cr, kInk.r, kInk.g, kInk.b);
    for (int s = 0; s <= 4; ++s) {
      const std::string text = s == 0 ? "0" : s == 4 ? "1" : "0." + std::to_string(s * 25);
      cairo_text_extents_t ext;
      cairo_set_font_size(cr, 12.0);
      cairo_text_extents(cr, text.c_str(), &ext);
      // The end labels are aligned inwards to stay within the bar; those between are centred on
      // their marks.
      const double x = x0 + width * s / 4.0 - (s == 0 ? 0.0 : s == 4 ? ext.x_advance : ext.x_advance / 2.0);
      Label(cr, x, barY + barH + 15.0, 12.0, text);
    }
  }

  void DrawHeatMaps(const std::vector<Point3>& points) {
    const int bones = std::min(weights.bones, kMaxHeatMaps);
    if (bones == 0) return;
    // The smallest square grid that holds the bones, at least two columns wide: 10 bones take 4
    // columns and fill 3 rows, while a single bone takes one cell of a 2-column grid.
    const int cols = std::max(2, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(bones)))));
    const int cell = kWeightMapHeat / cols;
    Placement place;
    for (const Point3& p : points) place.Add(cam, p);
    // The top strip is left for the bone's name: a cell of 80 pixels leaves the mesh 68 by 50.
    place.Into(kHeatMargin, kHeatLabel + kHeatMargin, cell - 2 * kHeatMargin, cell - kHeatLabel - 2 * kHeatMargin);
    // One raster for every cell: they show the same frame from the same camera, only the colours differ.
    view.Draw(points, info->faces, place, cam, cell, cell, SupersamplingFor(info->faces.size()));
    const Point3 light = cam.Light();
    cairo_t* cr = canvas->Context();
    for (int b = 0; b < bones; ++b) {
      // Cells fill row by row: with 4 columns, bone 9 goes to column 1 of row 2, counting from 0.
      const int x = kWeightMapView + kWeightMapLegend + (b % cols) * cell, y = (b / cols) * cell;
      view.Resolve(*canvas, x, y, [&](uint32_t f) {
        const int* v = info->faces[f].v;
        // A face shows the mean of its corners' weights: 1, 0.5 and 0 give 0.5.
        const double w = (static_cast<double>(weights.At(b, static_cast<size_t>(v[0]))) +
                          weights.At(b, static_cast<size_t>(v[1])) + weights.At(b, static_cast<size_t>(v[2]))) /
                         3.0;
        // The shading factor starts at 0.55 here, against 0.3 in the large map, so it disturbs the
        // weight's colour less.
        return Shaded(ToPixel(Heat(w)), 0.55f + 0.45f * Facing(points, info->faces[f], light));
      });
      cairo_save(cr);
      // From here to the restore, coordinates are the cell's own, as place expects; Resolve above
      // was given the cell's position on the canvas instead.
      cairo_translate(cr, x, y);
      cairo_rectangle(cr, 0, 0, cell, cell);
      cairo_clip(cr);
      const BoneShape& bone = info->bones[static_cast<size_t>(b)];
      if (!bone.tms.empty()) StrokeOnColour(cr, BoneOutline(bone, bone.tms[0], cam, place));
      // The half-pixel offset puts the one-pixel line on whole pixels, just inside the clip.
      cairo_rectangle(cr, 0.5, 0.5, cell - 1, cell - 1);
      cairo_set_source_rgb(cr, kRule.r, kRule.g, kRule.b);
      cairo_set_line_width(cr, 1.0);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, kInk.r, kInk.g, kInk.b);
      Label(cr, kHeatMargin, 14.0, cell >= 160 ? 13.0 : 10.0, bone.name);
      cairo_restore(cr);
    }
    if (weights.bones > bones) {
      cairo_set_source_rgb(cr, kInk.r, kInk.g, kInk.b);
      Label(cr, kWeightMapView + 8.0, kWeightMapView - 8.0, 12.0,
            "heat maps of the first " + std::to_string(bones) + " of " + std::to_string(weights.bones) + " bones");
    }
  }

  OutputWriter write;
  std::string fileName;
  BoneWeights weights;
  std::vector<int> strongest;     // per point; empty while it is being estimated
  const RunInfo* info = nullptr;  // the run keeps it from Begin to End
  std::unique_ptr<Canvas> canvas;
  MotionEstimate estimate;
  std::vector<Point3> first;  // the first frame, kept while estimating
  bool drawn = false;
  Camera cam;
  MeshView view;
};

// Keeps what is written to it.
class KeptBytes final : public host::FileSink {
 public:
  explicit KeptBytes(std::vector<unsigned char>& into) : into(into) {}
  // Appends, so a picture written in several pieces comes out whole and in order.
  bool Write(const void* data, size_t size) override {
    const auto* b = static_cast<const unsigned char*>(data);
    into.insert(into.end(), b, b + size);
    return true;
  }

 private:
  // Not owned: the vector must outlive the sink.
  std::vector<unsigned char>& into;
};

// Lets a picture drawn beforehand stand in the frame stream. Begin passes on the error if the
// drawing failed, frames are ignored, and End hands the kept bytes to the writer.
class DrawnSink final : public FrameSink {
 public:
  DrawnSink(OutputWriter write, std::string fileName, DrawnPicture picture)
      : write(std::move(write)), fileName(std::move(fileName)), picture(std::move(picture)) {}

  bool Begin(const RunInfo&, std::string& error) override {
    if (!picture.drawn) error = picture.error;
    begun = picture.drawn;
    return begun;
  }
  bool Add(const Frame&, std::string&) override { return true; }
  bool End(std::string& error) override {
    if (!begun) {
      error = "cannot write " + fileName + ": the run ended before it began";
      return false;
    }
    const bool ok = write(
        fileName, [&](host::FileSink& sink) { return sink.Write(picture.png.data(), picture.png.size()); }, error);
    // Frees the picture's bytes as soon as they have been handed on, even if the write failed.
    picture = DrawnPicture{};
    return ok;
  }

 private:
  OutputWriter write;
  std::string fileName;
  DrawnPicture picture;
  bool begun = false;
};

}  // namespace

// Answers whether the map needs no more than the first frame for its weights. This is the same
// test as in WeightMap::Begin, and the two must change together.
bool WeightMapDrawsAtOnce(const RunInfo& run, const BoneWeights& weights) {
  return weights.Known() && weights.points == run.rest.size() && weights.bones == static_cast<int>(run.bones.size()) &&
         weights.values.size() == run.rest.size() * run.bones.size();
}

// Runs a WeightMap through Begin, a single frame and End, with a writer that collects the PNG in
// memory. Weights that do not fit the run leave the bones to be estimated from that one frame.
DrawnPicture DrawWeightMap(const RunInfo& run, const std::string& fileName, BoneWeights weights,
                           const std::vector<Point3>& first) {
  DrawnPicture out;
  const OutputWriter keep = [&out](const std::string&, const std::function<bool(host::FileSink&)>& produce,
                                   std::string&) {
    KeptBytes sink(out.png);
    return produce(sink);
  };
  {
    WeightMap map(keep, fileName, std::move(weights), std::vector<int>());
    const Frame frame{0, &first, nullptr};
    // Each step runs only if the one before succeeded, so out.error comes from the step that
    // failed.
    out.drawn = map.Begin(run, out.error) && map.Add(frame, out.error) && map.End(out.error);
  }
  // A failed write may have left part of a PNG behind; a picture that is not drawn carries no
  // bytes.
  if (!out.drawn) out.png.clear();
  return out;
}

std::unique_ptr<FrameSink> MakeDrawnPicture(OutputWriter write, std::string fileName, DrawnPicture picture) {
  return std::make_unique<DrawnSink>(std::move(write), std::move(fileName), std::move(picture));
}

// No bones are given, so without fitting weights the map waits for the whole run and estimates
// them.
std::unique_ptr<FrameSink> MakeWeightMap(OutputWriter write, std::string fileName, BoneWeights weights) {
  return std::make_unique<WeightMap>(std::move(write), std::move(fileName), std::move(weights), std::vector<int>());
}

// Here strongest is the fallback: it is used when the weights do not fit the run and it has one
// entry per point.
std::unique_ptr<FrameSink> MakeWeightMap(OutputWriter write, std::string fileName, BoneWeights weights,
                                         std::vector<int> strongest) {
  return std::make_unique<WeightMap>(std::move(write), std::move(fileName), std::move(weights), std::move(strongest));
}

}  // namespace app
