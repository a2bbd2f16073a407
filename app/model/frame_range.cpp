#include "model/frame_range.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace app {

bool ParseFrameRange(const std::string& text, FrameRange& range, std::string& error) {
  // Two or three whole numbers between colons, nothing else. from_chars also refuses a number out of
  // the range of an int, where sscanf would be undefined.
  std::vector<std::string> fields{""};
  for (char c : text) {
    if (c == ':') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  int parts[3] = {0, 0, 1};
  bool whole = fields.size() == 2 || fields.size() == 3;
  for (size_t i = 0; whole && i < fields.size(); ++i) {
    const std::string& f = fields[i];
    const auto [stop, ec] = std::from_chars(f.data(), f.data() + f.size(), parts[i]);
    whole = !f.empty() && ec == std::errc() && stop == f.data() + f.size();
  }
  if (!whole) {
    error = "\"" + text + "\" is not FIRST:LAST:STEP (whole numbers)";
    return false;
  }
  const int first = parts[0], last = parts[1], step = parts[2];
  if (!FrameInHostTime(first) || !FrameInHostTime(last)) {
    error = text + ": the frames are out of the host's time range";
    return false;
  }
  if (step <= 0 || last < first) {
    error = text + ": need FIRST <= LAST and STEP > 0";
    return false;
  }
  FrameRange r{first, last, step};
  if (r.Count() > kMaxSampledFrames) {
    error = text + ": more than " + std::to_string(kMaxSampledFrames) + " sampled frames";
    return false;
  }
  range = r;
  return true;
}

bool FrameInHostTime(long long frame) { return std::llabs(frame) <= static_cast<long long>(kMaxFrame); }

bool RangeInHostTime(const FrameRange& range) {
  return FrameInHostTime(range.first) && FrameInHostTime(range.last);
}

TimeValue FrameTicks(long long frame) {
  const long long limit = static_cast<long long>(kMaxFrame);
  return static_cast<TimeValue>(std::clamp(frame, -limit, limit) * TICKS_PER_FRAME);
}

std::string FormatFrameRange(const FrameRange& range) {
  return std::to_string(range.first) + ":" + std::to_string(range.last) + ":" + std::to_string(range.step);
}

}  // namespace app
