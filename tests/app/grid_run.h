// The rest mesh that the sinks' tests run on: a square grid in the xy plane.
#pragma once

#include "stream/frame_sink.h"

namespace app_testing {

// side x side points spread evenly over [-4, 4] x [-4, 4] at z = 0 (none on x = 0 when side is even),
// two triangles a cell, as info's rest points and faces; its name "grid" and frames 0 to count - 1.
inline void MakeSquareGrid(int side, int count, app::RunInfo& info) {
  info.name = "grid";
  info.frames = app::FrameRange{0, count - 1, 1};
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i)
      info.rest.emplace_back(-4.0f + 8.0f * i / (side - 1), -4.0f + 8.0f * j / (side - 1), 0.0f);
  for (int j = 0; j + 1 < side; ++j)
    for (int i = 0; i + 1 < side; ++i) {
      const int a = j * side + i;
      info.faces.push_back({{a, a + 1, a + side + 1}});
      info.faces.push_back({{a, a + side + 1, a + side}});
    }
}

}  // namespace app_testing
