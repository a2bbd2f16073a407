#include "viewer_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "axes.h"
#include "canvas.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kMagic[8] = {'O', 'S', 'V', 'I', 'E', 'W', 'E', 'R'};

// A float as the shortest decimal that reads back to it, so that 0.8f is written 0.8 rather than as
// the double it widens to.
double Short(float v) {
  char text[32];
  double shortest = static_cast<double>(v);
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
    if (static_cast<float>(std::strtod(text, nullptr)) == v) {
      shortest = std::strtod(text, nullptr);
      break;
    }
  }
  return shortest;
}

Json Vector(const Point3& p) { return Json::array({Short(p.x), Short(p.y), Short(p.z)}); }

// A host box in glTF's axes: the corners turn, and a negated axis swaps their ends.
void GltfBox(const Box3& box, Point3& lo, Point3& hi) {
  const Point3 a = kGltfAxes.FromHost(box.pmin), b = kGltfAxes.FromHost(box.pmax);
  for (int c = 0; c < 3; ++c) {
    lo[c] = std::min(a[c], b[c]);
    hi[c] = std::max(a[c], b[c]);
  }
}

Json Bone(const BoneShape& s, int index) {
  Json j;
  j["name"] = s.name;
  const Rgb c = BoneColour(index);
  j["colour"] = Json::array({c.r, c.g, c.b});
  switch (s.kind) {
    case BoneShape::Kind::Sphere:
      j["shape"] = "sphere";
      j["radius"] = Short(s.radius);
      break;
    case BoneShape::Kind::Cylinder:
      j["shape"] = "cylinder";
      j["radius"] = Short(s.radius);
      j["height"] = Short(s.height);
      break;
    case BoneShape::Kind::Box:
      // The box stays in the bone's own coordinates, which its transform turns into the glb's.
      if (s.box.IsEmpty()) {
        j["shape"] = "none";
      } else {
        j["shape"] = "box";
        j["min"] = Vector(s.box.pmin);
        j["max"] = Vector(s.box.pmax);
      }
      break;
  }
  return j;
}

// Why weights measured for one run cannot be shown on another's skin; empty when they can.
std::string Mismatch(const RunInfo& info, const ViewerWeights& w) {
  if (!w.Known()) return w.missing;
  if (w.points != info.rest.size() || w.bones != static_cast<int>(info.bones.size()) ||
      w.bytes.size() != info.rest.size() * info.bones.size() || w.strongest.size() != info.rest.size())
    return "the measured weights are for " + std::to_string(w.bones) + " bones and " + std::to_string(w.points) +
           " points, the run has " + std::to_string(info.bones.size()) + " and " + std::to_string(info.rest.size());
  return "";
}

uint64_t Aligned(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

bool WriteWord(host::FileSink& sink, uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return sink.Write(b, 4);
}

bool Pad(host::FileSink& sink, uint64_t bytes) {
  static const unsigned char zeros[4] = {0, 0, 0, 0};
  return sink.Write(zeros, static_cast<size_t>(Aligned(bytes) - bytes));
}

// Values gathered into blocks on their way to the file, so that a large array takes no copy of its own.
template <typename T>
class BlockOut {
 public:
  explicit BlockOut(host::FileSink& sink) : sink(sink) { block.reserve(kBlock); }
  bool Put(T v) {
    block.push_back(v);
    return block.size() < kBlock || Flush();
  }
  bool Flush() {
    const bool ok = sink.Write(block.data(), block.size() * sizeof(T));
    block.clear();
    return ok;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 14;
  host::FileSink& sink;
  std::vector<T> block;
};

}  // namespace

ViewerWeights ViewerWeightsOf(const BoneWeights& weights) {
  ViewerWeights out;
  out.bones = weights.bones;
  out.points = weights.points;
  out.missing = weights.missing;
  // Weights that do not hold bones x points values keep none here: the file says so (Mismatch).
  if (!weights.Known() || weights.values.size() != static_cast<size_t>(weights.bones) * weights.points) return out;
  const std::vector<int> strongest = StrongestOfWeights(weights);
  out.strongest.assign(strongest.begin(), strongest.end());
  out.bytes.reserve(weights.values.size());
  for (const float w : weights.values) {
    const float clamped = std::min(1.0f, std::max(0.0f, w));
    out.bytes.push_back(static_cast<uint8_t>(std::lround(clamped * 255.0f)));
  }
  return out;
}

bool WriteViewerFile(host::FileSink& sink, const RunInfo& info, const BoneWeights& weights,
                     const std::string& glbName) {
  return WriteViewerFile(sink, info, ViewerWeightsOf(weights), glbName);
}

bool WriteViewerFile(host::FileSink& sink, const RunInfo& info, const ViewerWeights& weights,
                     const std::string& glbName) {
  static_assert(std::numeric_limits<float>::is_iec559, "the file's floats are IEEE single precision");
  const uint64_t points = info.rest.size(), bones = info.bones.size();
  const uint64_t frames = static_cast<uint64_t>(info.frames.Count());
  const std::string missing = Mismatch(info, weights);
  const bool known = missing.empty();

  Json head;
  head["name"] = info.name;
  head["glb"] = glbName;
  head["frames"] = {{"first", info.frames.first}, {"step", info.frames.step}, {"count", frames}};
  head["points"] = points;
  // The glb writes one primitive per part that has faces (glb_document.h), in the parts' order.
  Json prims = Json::array();
  for (const Part& p : info.asset->parts)
    if (p.faces > 0) prims.push_back({{"firstPoint", p.firstPoint}, {"points", p.points}});
  head["primitives"] = prims;
  Point3 lo(0, 0, 0), hi(0, 0, 0);
  if (!info.bounds.IsEmpty()) GltfBox(info.bounds, lo, hi);
  head["bounds"] = {{"min", Vector(lo)}, {"max", Vector(hi)}};
  Json bonesJson = Json::array();
  for (size_t b = 0; b < info.bones.size(); ++b) bonesJson.push_back(Bone(info.bones[b], static_cast<int>(b)));
  head["bones"] = bonesJson;

  const uint64_t transformBytes = bones * frames * 12 * sizeof(float);
  const uint64_t strongestAt = transformBytes, strongestBytes = known ? points * sizeof(int32_t) : 0;
  const uint64_t weightsAt = strongestAt + strongestBytes, weightBytes = known ? bones * points : 0;
  head["transforms"] = {{"offset", 0}, {"bytes", transformBytes}};
  if (known) {
    head["weights"] = {{"known", true}, {"offset", weightsAt}, {"bytes", weightBytes}};
    head["strongest"] = {{"offset", strongestAt}, {"bytes", strongestBytes}};
  } else {
    head["weights"] = {{"known", false}, {"missing", missing}};
  }
  // Names from a scene file are whatever bytes it held; the page shows them with a replacement mark.
  std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.resize(static_cast<size_t>(Aligned(text.size())), ' ');

  if (!sink.Write(kMagic, sizeof kMagic) || !WriteWord(sink, kViewerFileVersion) ||
      !WriteWord(sink, static_cast<uint32_t>(text.size())) || !sink.Write(text.data(), text.size()))
    return false;

  BlockOut<float> tms(sink);
  for (const BoneShape& bone : info.bones)
    for (uint64_t k = 0; k < frames; ++k) {
      const Matrix3 identity;
      const Matrix3& tm = k < bone.tms.size() ? bone.tms[k] : identity;
      for (int column = 0; column < 4; ++column) {
        const Point3 c = kGltfAxes.FromHost(tm[column]);
        if (!tms.Put(c.x) || !tms.Put(c.y) || !tms.Put(c.z)) return false;
      }
    }
  if (!tms.Flush()) return false;
  if (!known) return true;

  // Both arrays as they are kept, in the host's byte order as the transforms above.
  return sink.Write(weights.strongest.data(), weights.strongest.size() * sizeof(int32_t)) &&
         sink.Write(weights.bytes.data(), weights.bytes.size()) && Pad(sink, weightBytes);
}

uint64_t ViewerFileBytesAtMost(uint64_t points, uint64_t parts, uint64_t bones, uint64_t frames, uint64_t nameBytes) {
  // The header: its fixed fields, a primitive's two counts, a bone's name (escaped, six bytes a byte
  // at worst), colour and shape; the scene's name twice over (its own and the glb's).
  const uint64_t head = 1024 + 64 * parts + bones * (6 * 64 + 320) + 12 * nameBytes;
  return 16 + head + 48 * bones * frames + 4 * points + bones * points + 4;
}

}  // namespace app
