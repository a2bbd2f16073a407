// The frames a run samples, as a description, the command line and a saved scene give them.
#pragma once

#include <string>

#include "sdk/hosttypes.h"

namespace app {

// The sampled frames: first, first + step, ... up to last.
struct FrameRange {
  int first = 0;
  int last = 0;
  int step = 1;
  int Count() const { return (last - first) / step + 1; }
  int Frame(int k) const { return first + k * step; }
};

// The scene data under which a saved scene keeps the frames its run sampled, as FIRST:LAST:STEP.
constexpr const char* kFramesKey = "ossivane-host.frames";

// Frames beyond this would overflow the host's tick count at 160 ticks a frame.
constexpr double kMaxFrame = 1.0e7;
constexpr int kMaxSampledFrames = 10000;

// True when the frame lies within kMaxFrame, so that its tick count fits a TimeValue.
bool FrameInHostTime(long long frame);
// True when every frame of the range lies within kMaxFrame. Every range the program reads is checked
// where it is read; FrameSource checks again before it evaluates, so that a range that came by another
// road is refused, not overflowed.
bool RangeInHostTime(const FrameRange& range);
// The host time of a frame. A frame outside kMaxFrame is a fault of the caller (see FrameInHostTime):
// it gives the nearest time that fits rather than a product that overflows.
TimeValue FrameTicks(long long frame);

// Reads "FIRST:LAST:STEP" (STEP may be left out, with its colon). False, with the reason, when it is
// not three integers with step > 0 and last >= first, or samples more than kMaxSampledFrames frames;
// the reason quotes the text but leaves naming where it came from to the caller.
bool ParseFrameRange(const std::string& text, FrameRange& range, std::string& error);
// The range as ParseFrameRange reads it: "FIRST:LAST:STEP".
std::string FormatFrameRange(const FrameRange& range);

}  // namespace app
