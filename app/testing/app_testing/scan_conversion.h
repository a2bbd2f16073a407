// The pictures' scan conversion alone, for tests. A raster draws a face smaller than a pixel both ways
// as a splat (raster.h), so the rule that shares the pixel centres along an edge out between the faces
// on either side is shown through this, one face at a time. Only tests see this header (the
// ossivane_host_testing target); raster.cpp defines it.
#pragma once

#include <cstdint>

namespace app {

class Raster;
struct ScreenPoint;

// Scan-converts the face of points a, b, c into raster as its own face number face, whatever its size.
void ScanConvert(Raster& raster, const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, uint32_t face);

}  // namespace app
