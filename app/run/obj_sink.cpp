/*
 * Writes each frame as one complete file inside its own Add. Begin only keeps a pointer to the
 * run's info, from which Add takes the frame number and the faces, so Begin comes first and the
 * info must outlive the last Add.
 */
#include "run/obj_sink.h"

#include <cstdio>
#include <vector>

#include "base/out_folder.h"

namespace app {

namespace {

// Text gathered into blocks before it goes to the file.
class TextOut {
 public:
  // A line is appended before the size is checked, so the block may pass kBlock by less than kLine
  // without reallocating.
  explicit TextOut(host::FileSink& sink) : sink(sink) { block.reserve(kBlock + kLine); }
  bool Line(const char* line, int n) {
    if (n < 0) return false;
    block.insert(block.end(), line, line + n);
    return block.size() < kBlock || Flush();
  }
  // Needed once more after the last line, or a remainder under 65536 bytes never reaches the sink.
  bool Flush() {
    const bool ok = sink.Write(block.data(), block.size());
    block.clear();
    return ok;
  }

 private:
  static constexpr size_t kBlock = 1 << 16, kLine = 128;
  host::FileSink& sink;
  std::vector<char> block;
};

}  // namespace

ObjSink::ObjSink(OutputWriter writer, std::string stem) : writer(std::move(writer)), stem(std::move(stem)) {}

std::string ObjSink::FileName(const std::string& stem, int frame) {
  return ObjName(stem, frame);
}

bool ObjSink::Begin(const RunInfo& runInfo, std::string&) {
  info = &runInfo;
  return true;
}

bool ObjSink::Add(const Frame& frame, std::string& error) {
  const int number = info->frames.Frame(frame.k);
  const std::vector<Point3>& pts = *frame.points;
  const std::vector<host::Face>& faces = info->faces;
  return writer(
      FileName(stem, number),
      [&](host::FileSink& sink) {
        TextOut out(sink);
        // A vertex line takes at most 50 characters, with coordinates like -1.23456789e-38. Line
        // copies the length snprintf returns, which is the untruncated one, so a longer format
        // needs a larger buffer.
        char line[128];
        if (!out.Line(line, std::snprintf(line, sizeof line, "# frame %d\n", number))) return false;
        // Nine significant digits read back to the same float.
        for (const Point3& p : pts)
          if (!out.Line(line, std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", static_cast<double>(p.x),
                                            static_cast<double>(p.y), static_cast<double>(p.z))))
            return false;
        // OBJ counts vertices from 1: corners 0, 1, 2 become "f 1 2 3".
        for (const host::Face& f : faces)
          if (!out.Line(line, std::snprintf(line, sizeof line, "f %d %d %d\n", f.v[0] + 1, f.v[1] + 1, f.v[2] + 1)))
            return false;
        return out.Flush();
      },
      error);
}

bool ObjSink::End(std::string&) { return true; }

}  // namespace app
