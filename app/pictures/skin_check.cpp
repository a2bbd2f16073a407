/*
 * Tests a run and its frames before drawing, writing a message that names the output when one is
 * refused.
 */
#include "pictures/skin_check.h"

namespace app {

bool CheckSkin(const RunInfo& info, const std::string& output, std::string& error) {
  const size_t n = info.rest.size();
  // Indices are checked against the rest points; CheckFrame then holds frames to the same count,
  // so these indices fit them too.
  for (const host::Face& f : info.faces)
    for (int v : f.v)
      if (v < 0 || static_cast<size_t>(v) >= n) {
        error = "cannot draw " + output + ": a face names point " + std::to_string(v) + " of a skin of " +
                std::to_string(n) + " points";
        return false;
      }
  if (info.asset == nullptr) {
    error = "cannot draw " + output + ": the run gave no record of the skin";
    return false;
  }
  return true;
}

bool CheckFrame(const RunInfo& info, const Frame& frame, const std::string& output, std::string& error) {
  // Missing points are refused like a wrong count and reported as 0.
  if (frame.points != nullptr && frame.points->size() == info.rest.size()) return true;
  error = "cannot draw " + output + ": frame " + std::to_string(info.frames.Frame(frame.k)) + " has " +
          std::to_string(frame.points != nullptr ? frame.points->size() : 0) + " points, the skin " +
          std::to_string(info.rest.size());
  return false;
}

}  // namespace app
