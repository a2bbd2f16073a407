// The pictures a run writes, as outputs of the frame stream (frame_sink.h): the contact sheet and the
// weight map. Each draws what it shows as the frames come and keeps no more than its own picture, so a
// run never holds all its frames for them. Both are drawn by the pictures' rasteriser (raster.h) at the
// pictures' resolution, with cairo for the text and lines over it and for the PNG encoding, and both
// show each bone as a thin outline of its solid (bone_outline.h). Both read the RunInfo given to Begin
// until End, so the run keeps it that long.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/bone_weights.h"
#include "pictures/camera.h"
#include "stream/frame_sink.h"

namespace app {

// Picture sizes, in pixels.
constexpr int kCellSize = 320;  // one frame of the contact sheet
constexpr int kSheetColumns = 4;
constexpr int kMaxSheetFrames = 16;    // a longer sampling is shown by frames spread evenly over it
constexpr int kWeightMapView = 640;    // the weight map's picture of the mesh, square
constexpr int kWeightMapLegend = 320;  // its legend beside it
constexpr int kWeightMapHeat = 640;    // and beside that the bones' heat maps, a square grid of cells

// The sampled frames the contact sheet shows, one per cell in order, of a sampling of `sampled`
// frames: all of them up to kMaxSheetFrames, else kMaxSheetFrames spread evenly, first and last
// included.
std::vector<int> SheetShownFrames(int sampled);
// The contact sheet's size for that many shown frames: kSheetColumns cells a row (fewer when fewer are
// shown).
void SheetSize(int shown, int& width, int& height);
// The weight map's size.
constexpr int kWeightMapWidth = kWeightMapView + kWeightMapLegend + kWeightMapHeat;
constexpr int kWeightMapHeight = kWeightMapView;

// What the pictures' camera sees of every frame, measured frame by frame (the contact sheet's first
// pass takes it as it goes): the contact sheet then fits its cells as tightly as the frames allow. From
// RunInfo alone (its bounds, and the rest points plus each frame's offset box) the fit must hold any
// points those admit, which frames a bending mesh less tightly.
class FrameExtent {
 public:
  void Add(const std::vector<Point3>& points);
  bool Empty() const { return extent.Empty(); }
  const Placement& Extent() const { return extent; }

 private:
  Placement extent;
};

// The contact sheet, written by write as fileName at End: each shown frame in a cell labelled with its
// frame, its triangles flat-shaded in the colours of their materials (base colour, vertex colours, the
// base colour image at the face's centre; a mesh without materials in one skin colour), lit from the
// viewer, with every bone's outline at that frame; every frame seen by the same camera, fitted to what
// RunInfo says of the frames (ExtentOfFrames, camera.h), or to the frames' measured extent: the one
// given, else the one its first pass measured (FrameSink::Survey). It keeps the shown frames' cells only.
std::unique_ptr<FrameSink> MakeContactSheet(OutputWriter write, std::string fileName);
std::unique_ptr<FrameSink> MakeContactSheet(OutputWriter write, std::string fileName, const FrameExtent& extent);

// The weight map, written by write as fileName at End: the first sampled frame with each triangle in
// the colour of the bone that weighs most on its points, a legend of the bones, and a small heat map of
// each bone's weight beside it, each with the bone's outline. weights: as ProbeWeights measured them.
// When they are not known, the map shows instead the bone whose motion best explains each point's
// (MotionEstimate, motion_estimate.h, taken frame by frame), the legend says why, and no heat
// maps are drawn.
std::unique_ptr<FrameSink> MakeWeightMap(OutputWriter write, std::string fileName, BoneWeights weights);

// The same, drawing the given strongest bone of each point (one per point, -1 for none) where the
// weights are not known, instead of estimating it over the frames.
std::unique_ptr<FrameSink> MakeWeightMap(OutputWriter write, std::string fileName, BoneWeights weights,
                                         std::vector<int> strongest);

// A picture drawn before the run's outputs are made: its PNG's bytes, or why it could not be drawn.
struct DrawnPicture {
  bool drawn = false;
  std::vector<unsigned char> png;  // when drawn
  std::string error;               // when not, in the words the picture's output would have used
};

// Whether the weight map can be drawn from weights and the first sampled frame alone, before the
// frames stream: the weights are known, and for run's skin and bones.
bool WeightMapDrawsAtOnce(const RunInfo& run, const BoneWeights& weights);

// The weight map of MakeWeightMap drawn at once from first, run's first sampled frame, where
// WeightMapDrawsAtOnce: the same bytes, kept in memory, so that the weights can be let go before the
// frames stream. It takes the weights for its own: they are gone when it returns.
DrawnPicture DrawWeightMap(const RunInfo& run, const std::string& fileName, BoneWeights weights,
                           const std::vector<Point3>& first);

// An output of the frame stream that writes a picture drawn before it: its bytes as fileName at End,
// or its error at Begin.
std::unique_ptr<FrameSink> MakeDrawnPicture(OutputWriter write, std::string fileName, DrawnPicture picture);

// The most memory the pictures hold for a run of points points, faces faces and bones bones, before
// the passes or during them: the weights as measured, while the probe measures them (beside its copy
// of the skin; its own table takes the place of the run's, not yet built) and while the weight map is
// drawn from them; the motion estimate that stands in where they cannot be measured; a frame's
// projected points and faces; the pictures themselves, supersampled.
uint64_t PicturesBytesAtMost(uint64_t points, uint64_t faces, uint64_t bones);

// Gives back what the drawing libraries keep for the life of the process (font caches), so that a
// leak check at exit sees only the program's own memory. Call once, after the last picture.
void ReleasePictureCaches();

}  // namespace app
