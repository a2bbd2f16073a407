// What a picture checks of the stream before it draws: that the skin's faces name points it has and
// that each frame has the skin's points, so that the rasteriser can index without checking.
#pragma once

#include <string>

#include "stream/frame_sink.h"

namespace app {

// False, with error naming the output, when a face names a point the rest points lack, or the run has
// no record of the skin.
bool CheckSkin(const RunInfo& info, const std::string& output, std::string& error);
// False, with error, when the frame's points are missing or not as many as the rest points.
bool CheckFrame(const RunInfo& info, const Frame& frame, const std::string& output, std::string& error);

}  // namespace app
