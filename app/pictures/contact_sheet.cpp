// The contact sheet as an output of the frame stream (pictures.h).
#include <algorithm>
#include <cmath>

#include "pictures/canvas.h"
#include "pictures/face_colours.h"
#include "pictures/mesh_view.h"
#include "pictures/pictures.h"
#include "pictures/skin_check.h"

namespace app {

// Spreads n cells over the sampling by rounding c * (sampled - 1) / (n - 1). With 31 sampled
// frames n is 16 and the step is 2, giving 0, 2, ... 30. The step is never below 1, so no frame is
// picked twice; a single frame is handled apart because n - 1 would be zero.
std::vector<int> SheetShownFrames(int sampled) {
  const int n = std::min(std::max(sampled, 0), kMaxSheetFrames);
  std::vector<int> shown;
  for (int c = 0; c < n; ++c)
    shown.push_back(n == 1 ? 0 : static_cast<int>(std::lround(static_cast<double>(c) * (sampled - 1) / (n - 1))));
  return shown;
}

// Rounds the rows up: 6 shown frames take 4 columns and 2 rows, 1280 x 640. With none shown the
// sheet is still one cell, so the image never has a zero side.
void SheetSize(int shown, int& width, int& height) {
  const int cols = std::max(1, std::min(shown, kSheetColumns));
  width = cols * kCellSize;
  height = std::max(1, (shown + cols - 1) / cols) * kCellSize;
}

namespace {

constexpr double kMargin = 12.0, kLabelHeight = 22.0;

// Begin plans the cells and makes the canvas, Add fills a cell when its frame comes, and End
// writes the PNG once the count of drawn cells is right. The mesh is rasterised first and cairo
// draws outlines, border and label over it, both using the same placement and camera so that they
// line up.
class ContactSheet final : public FrameSink {
 public:
  ContactSheet(OutputWriter write, std::string fileName, const FrameExtent* measured)
      : write(std::move(write)), fileName(std::move(fileName)) {
    // A null or empty measurement leaves extent empty, which is what makes Survey measure.
    if (measured != nullptr && !measured->Empty()) extent = measured->Extent();
  }

  // The first pass measures the frames' extent, unless one was given.
  bool Survey(const RunInfo&, const Frame& frame, std::string&) override {
    if (extent.Empty()) surveyed.Add(*frame.points);
    return true;
  }

  bool Begin(const RunInfo& run, std::string& error) override {
    // Comes first because the colours below dereference the asset and index by the faces' points.
    if (!CheckSkin(run, fileName, error)) return false;
    info = &run;
    if (extent.Empty() && !surveyed.Empty()) extent = surveyed.Extent();
    const std::vector<int> shown = SheetShownFrames(run.frames.Count());
    // Starts with no frame shown, then gives the chosen ones their cells: of 31 sampled frames,
    // frame 2 gets cell 1 and frame 1 keeps -1.
    cellOf.assign(static_cast<size_t>(std::max(run.frames.Count(), 0)), -1);
    for (size_t c = 0; c < shown.size(); ++c) cellOf[static_cast<size_t>(shown[c])] = static_cast<int>(c);
    cells = static_cast<int>(shown.size());
    drawn = 0;
    int width = 0, height = 0;
    SheetSize(cells, width, height);
    canvas = std::make_unique<Canvas>(width, height);
    if (!canvas->Ok(error)) return false;
    colours = FaceColours(run.faces, *run.asset);
    // Without a measured extent, the fit falls back on the bounds the run declares.
    place = !extent.Empty() ? extent : ExtentOfFrames(cam, run.bounds, run.rest, run.offsetBounds, run.frames.Count());
    // The mesh gets a box 296 wide and 274 high at (12, 34), below the label and ending 12 pixels
    // above the cell's bottom.
    place.Into(kMargin, kMargin + kLabelHeight, kCellSize - 2 * kMargin, kCellSize - 2 * kMargin - kLabelHeight);
    factor = SupersamplingFor(run.faces.size());
    return true;
  }

  bool Add(const Frame& frame, std::string& error) override {
    // A frame that has no cell, or whose cell is already drawn, is passed over without stopping
    // the stream.
    if (frame.k < 0 || static_cast<size_t>(frame.k) >= cellOf.size() || cellOf[static_cast<size_t>(frame.k)] < 0)
      return true;
    if (!CheckFrame(*info, frame, fileName, error)) return false;
    const int c = cellOf[static_cast<size_t>(frame.k)];
    // Cleared so that a repeated frame is neither drawn nor counted twice.
    cellOf[static_cast<size_t>(frame.k)] = -1;
    // Cell 6 is column 2 of row 1, so its corner is at (640, 320).
    const int x = (c % kSheetColumns) * kCellSize, y = (c / kSheetColumns) * kCellSize;
    const std::vector<Point3>& points = *frame.points;
    view.Draw(points, info->faces, place, cam, kCellSize, kCellSize, factor);
    const Point3 light = cam.Light();
    // The 0.3 is ambient light: a face with Facing 0 keeps 30% of its colour, one with Facing 1
    // all of it.
    view.Resolve(*canvas, x, y,
                 [&](uint32_t f) { return Shaded(colours[f], 0.3f + 0.7f * Facing(points, info->faces[f], light)); });

    cairo_t* cr = canvas->Context();
    cairo_save(cr);
    // From here drawing uses the cell's own coordinates, and the clip keeps long outlines out of
    // the neighbouring cells.
    cairo_translate(cr, x, y);
    cairo_rectangle(cr, 0, 0, kCellSize, kCellSize);
    cairo_clip(cr);
    for (size_t b = 0; b < info->bones.size(); ++b) {
      const BoneShape& bone = info->bones[b];
      if (static_cast<size_t>(frame.k) < bone.tms.size())
        StrokeOutline(cr, BoneOutline(bone, bone.tms[static_cast<size_t>(frame.k)], cam, place),
                      BoneColour(static_cast<int>(b)));
    }
    // The half-pixel inset centres the one-pixel line on the cell's edge pixels, so it is drawn
    // sharp.
    cairo_rectangle(cr, 0.5, 0.5, kCellSize - 1, kCellSize - 1);
    cairo_set_source_rgb(cr, kRule.r, kRule.g, kRule.b);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    Label(cr, kMargin, kMargin + 14.0, 14.0, "frame " + std::to_string(info->frames.Frame(frame.k)));
    cairo_restore(cr);
    ++drawn;
    return true;
  }

  bool End(std::string& error) override {
    if (canvas == nullptr) {
      error = "cannot write " + fileName + ": the run ended before it began";
      return false;
    }
    // A missing frame would leave a blank cell, so an incomplete sheet is refused rather than
    // written.
    if (drawn != cells) {
      error = "cannot write " + fileName + ": " + std::to_string(drawn) + " of its " + std::to_string(cells) +
              " frames came";
      return false;
    }
    const bool ok = canvas->WritePng(write, fileName, error);
    canvas.reset();
    return ok;
  }

 private:
  OutputWriter write;
  std::string fileName;
  const RunInfo* info = nullptr;  // the run keeps it from Begin to End
  std::vector<int> cellOf;        // by sampled frame: its cell until it is drawn, or -1
  int cells = 0, drawn = 0;
  std::unique_ptr<Canvas> canvas;
  std::vector<Pixel> colours;
  Camera cam;
  Placement extent;  // as measured over the frames, when it was
  FrameExtent surveyed;  // by the first pass
  Placement place;
  int factor = 1;
  MeshView view;
};

}  // namespace

// Measures with a default Camera, as the sheet draws with; the two must stay alike for the extent
// to fit.
void FrameExtent::Add(const std::vector<Point3>& points) {
  const Camera cam;
  for (const Point3& p : points) extent.Add(cam, p);
}

std::unique_ptr<FrameSink> MakeContactSheet(OutputWriter write, std::string fileName) {
  return std::make_unique<ContactSheet>(std::move(write), std::move(fileName), nullptr);
}

std::unique_ptr<FrameSink> MakeContactSheet(OutputWriter write, std::string fileName, const FrameExtent& extent) {
  return std::make_unique<ContactSheet>(std::move(write), std::move(fileName), &extent);
}

}  // namespace app
