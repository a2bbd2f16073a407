// The run a contact sheet is drawn from in the benchmark: a square grid of n points waving over 100
// sampled frames under 16 sphere bones, as the frame stream hands it to its outputs (frame_sink.h).
// Only the 16 frames the sheet shows are deformed; the others are never looked at and share the rest
// points. Built once per n and kept for the run, as the scenes are (bench_scene.h).
#pragma once

#include <vector>

#include "stream/frame_sink.h"

namespace bench {

constexpr int kSheetFrames = 100;
constexpr int kSheetBones = 16;

struct SheetCase {
  app::RunInfo info;
  std::vector<std::vector<Point3>> shown;          // the deformed points of each shown frame
  std::vector<const std::vector<Point3>*> frames;  // every sampled frame's points

  static const SheetCase& For(int n);
  explicit SheetCase(int n);
};

// What an output wrote, counted and dropped: the benchmark measures the drawing and the encoding, not a
// disk.
app::OutputWriter CountingWriter(size_t& bytes);

// The contact sheet as the host program drew it before its rasteriser: every triangle of each shown
// frame sorted by depth and filled through cairo, then encoded. The peer "cairo".
size_t CairoContactSheet(const SheetCase& c);

}  // namespace bench
