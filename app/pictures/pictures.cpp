#include "pictures/pictures.h"

#include <cairo.h>

#include <algorithm>
#include <fontconfig/fontconfig.h>

namespace app {

uint64_t PicturesBytesAtMost(uint64_t points, uint64_t faces, uint64_t bones) {
  // Before the passes, the weights as measured: while they are, the probe's copy of the skin and two
  // readings of its points (the probe's own table takes the place of the run's, not built yet); then,
  // while the weight map is drawn from them at once, its strongest bones and the first frame. During
  // the passes, the motion estimate that stands in where they cannot be measured.
  const uint64_t weights = 4 * points * bones;
  const uint64_t measure = weights + std::max(36 * points + 24 * points, 4 * points + 12 * points);
  const uint64_t estimate = 8 * points * bones + 12 * points;
  const uint64_t frame = 16 * points + 16 * faces;
  int sheetWidth = 0, sheetHeight = 0;
  SheetSize(kMaxSheetFrames, sheetWidth, sheetHeight);
  const uint64_t supersampled = 9;
  const uint64_t surfaces = 4 * supersampled *
                            (uint64_t(sheetWidth) * uint64_t(sheetHeight) + uint64_t(kWeightMapWidth) * kWeightMapHeight);
  return std::max(measure, estimate) + frame + surfaces;
}

void ReleasePictureCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace app
