// The frames of a pass, evaluated on the calling thread (the one that calls the module) while what is
// done with the frame before runs on a thread of its own: one modifier instance is only ever called
// from one thread, and the program's own work on a frame (its normals, encoding, pictures, writing)
// overlaps the evaluation of the next. With several instances (RunFramesOn), each evaluates its share
// of the frames on a thread of its own, and the frames are still used one at a time, in order.
//
// Frames are handed over in order and each is used in order, so what is made of them does not depend
// on the threads: a run without the second thread (RunFrames' threaded false, or a system that cannot
// start one) does the same work in the same order, one after the other.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sdk/point3.h"

namespace app {

// Fills points with frame k; false, with error, when it cannot.
using ProduceFrame = std::function<bool(int k, std::vector<Point3>& points, std::string& error)>;
// Does what the pass does with frame k, whose points may be taken; false, with error, stops the pass.
using ConsumeFrame = std::function<bool(int k, std::vector<Point3>& points, std::string& error)>;

// produce(k) then consume(k) for every k in [0, count): produce on the calling thread, consume on a
// second one while the calling thread produces the frame after, when threaded. At most two frames are
// held. The first failure on either side ends the pass and is the one reported (error); an exception
// on either side ends the pass and is thrown here once the second thread has ended.
bool RunFrames(int count, bool threaded, const ProduceFrame& produce, const ConsumeFrame& consume, std::string& error);

// The same with several producers at once, one per modifier instance: producers[i] gives the frames k
// with (k + shift) % m == i (m producers), in order, on a thread of its own (producers[0] on the
// calling thread), so that no two calls of one producer ever overlap; consume takes every frame in
// order on one more thread. Each producer holds at most two frames. The pass ends as it would with
// one producer: at the earliest frame whose production or use fails, whose error (or exception) is
// the one reported, and no frame after it is used; whatever the number of producers, the frames are
// used in the same order with the same points. One producer: RunFrames(count, threaded, ...).
// Frames [first, count) only: a pass taken in parts, each part on its own producers.
bool RunFramesOn(int first, int count, const std::vector<ProduceFrame>& producers, int shift, bool threaded,
                 const ConsumeFrame& consume, std::string& error);

}  // namespace app
