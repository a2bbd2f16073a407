/*
 * Builds, writes, reads and joins glTF binaries that animate a mesh by bones. MakeSkinnedRig lays
 * out what does not depend on the sampled frames, as JSON and a list of pieces; FinishSkinned adds
 * the animation to that JSON and puts its bytes after the rig's; WriteSkinned sends both out.
 * ReadSkinned cuts such a file back into rig and poses, and MergeSkinned uses it to check several
 * files, chain their frames and finish the shared rig again. This depends on the animation's
 * accessors, views and bytes coming last.
 */
#include "glb/skin_document.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>

#include "glb/glb_container.h"
#include "glb/glb_rest.h"

namespace app {

namespace {

using nlohmann::json;

constexpr int kFloat = 5126, kUnsignedByte = 5121, kUnsignedShort = 5123;
constexpr int kArrayBuffer = 34962;
// ReadSkinned requires this name, so changing it makes files written earlier unreadable here.
constexpr const char* kAnimationName = "skin";

// Views and accessors appended to a document, each view on the next four-byte boundary of the
// buffer from cursor.
struct Appender {
  json& j;
  // The end of the last view, not yet rounded up: a caller that wants the total has to align it.
  uint64_t cursor;

  // The new view's index; at: where it starts.
  int View(uint64_t bytes, int target, uint64_t& at) {
    // From a cursor of 10, a view of 6 bytes starts at 12 and leaves the cursor at 18.
    cursor = Aligned4(cursor);
    at = cursor;
    json v = {{"buffer", 0}, {"byteOffset", cursor}, {"byteLength", bytes}};
    if (target != 0) v["target"] = target;
    j["bufferViews"].push_back(v);
    cursor += bytes;
    return static_cast<int>(j["bufferViews"].size()) - 1;
  }

  // bounds is null or a pair of arrays, the minimum and the maximum, each with one number per
  // component.
  int Accessor(int view, uint64_t count, const char* type, int component, const json& bounds = nullptr) {
    json a = {{"bufferView", view}, {"byteOffset", 0}, {"componentType", component}, {"count", count}, {"type", type}};
    if (!bounds.is_null()) {
      a["min"] = bounds[0];
      a["max"] = bounds[1];
    }
    j["accessors"].push_back(a);
    return static_cast<int>(j["accessors"].size()) - 1;
  }
};

// The members go out in their stored order, so r must already be in glTF's order x, y, z, w.
json PoseJson(const JointPose& p) {
  return {{"translation", {p.t[0], p.t[1], p.t[2]}},
          {"rotation", {p.r[0], p.r[1], p.r[2], p.r[3]}},
          {"scale", {p.s[0], p.s[1], p.s[2]}}};
}

// What the rig's pieces read beside the run's info: the bind pose's copy of it, where the rest pose
// is not the first sampled frame's.
struct BindInfo : RunInfo {};

// at counts from out's start and must not lie before its present end, or the resize would cut off
// bytes already appended. A gap is filled with zeros.
void Append(std::vector<unsigned char>& out, uint64_t at, const void* data, size_t bytes) {
  out.resize(static_cast<size_t>(at), 0);
  const auto* p = static_cast<const unsigned char*>(data);
  out.insert(out.end(), p, p + bytes);
}

}  // namespace

// The pieces keep bare pointers into inf's joints and weights and bind's matrices, so both must
// stay alive and unchanged until the pieces have been written.
void MakeSkinnedRig(const RunInfo& info, const SkinInfluences& inf, const SkinBind& bind, SkinnedRig& rig) {
  rig = SkinnedRig{};
  // The bake's rest mesh, from the rest pose at frame 0.
  const RunInfo* restInfo = &info;
  // Empty bindPoints mean that info.rest already is the pose to show.
  if (!info.bindPoints.empty()) {
    auto held = std::make_shared<BindInfo>();
    held->name = info.name;
    held->faces = info.faces;
    held->asset = info.asset;
    held->rest = info.bindPoints;
    held->restNormals = info.bindNormals;
    restInfo = held.get();
    // The pieces run after this function has returned, so the rig shares ownership of the copy
    // they read.
    rig.keep = held;
  }
  tinygltf::Model m;
  GlbDocument doc;
  uint64_t cursor = 0;
  MakeGlbRest(*restInfo, m, doc, cursor);
  std::ostringstream text;
  tinygltf::TinyGLTF writer;
  // The model is written as text and parsed again so that what follows can be added as plain JSON.
  // The buffer's length depends on the animation, so its entry is left to FinishSkinned.
  writer.WriteGltfSceneToStream(&m, text, /*prettyPrint=*/false, /*writeBinary=*/false);
  json j = json::parse(text.str());
  j.erase("buffers");
  rig.pieces = std::move(doc.fixed);
  Appender a{j, cursor};

  // Each primitive's influences: its points' slice of every set.
  const size_t n = inf.points;
  const uint64_t jointBytes = inf.wideJoints ? 2 : 1;
  for (size_t q = 0; q < doc.parts.size(); ++q) {
    const Part& part = info.asset->parts[doc.parts[q]];
    // This reference survives the appender's additions: json keeps an object's members in a
    // std::map, and only the arrays under other keys grow.
    json& attributes = j["meshes"][0]["primitives"][q]["attributes"];
    for (int s = 0; s < inf.sets; ++s) {
      // The sets follow one another, each with four values for every point of the asset. With n =
      // 100, set 1 of a part whose firstPoint is 10 starts at (100 + 10) * 4 = 440.
      const size_t first = (static_cast<size_t>(s) * n + part.firstPoint) * 4, count = part.points * 4;
      uint64_t at = 0;
      const int jv = a.View(count * jointBytes, kArrayBuffer, at);
      const uint16_t* joints = inf.joints.data() + first;
      const bool wide = inf.wideJoints;
      // Joint indices are held in 16 bits and cut to one byte each when not wide, so wideJoints
      // has to be set as soon as an index passes 255.
      rig.pieces.push_back({at, count * jointBytes, [joints, count, wide](host::FileSink& sink) {
                              if (wide) return sink.Write(joints, count * 2);
                              std::vector<unsigned char> narrow(joints, joints + count);
                              return sink.Write(narrow.data(), narrow.size());
                            }});
      attributes["JOINTS_" + std::to_string(s)] =
          a.Accessor(jv, part.points, "VEC4", inf.wideJoints ? kUnsignedShort : kUnsignedByte);
      const int wv = a.View(count * 4, kArrayBuffer, at);
      const float* weights = inf.weights.data() + first;
      rig.pieces.push_back(
          {at, count * 4, [weights, count](host::FileSink& sink) { return sink.Write(weights, count * 4); }});
      attributes["WEIGHTS_" + std::to_string(s)] = a.Accessor(wv, part.points, "VEC4", kFloat);
    }
  }
  // The inverse bind matrices.
  const size_t joints = bind.names.size();
  uint64_t at = 0;
  // A matrix is 16 floats, hence 64 bytes. Target 0 leaves the property out, as this is no vertex
  // data.
  const int ibm = a.View(joints * 64, 0, at);
  const float* matrices = bind.inverseBinds.data();
  rig.pieces.push_back(
      {at, joints * 64, [matrices, joints](host::FileSink& sink) { return sink.Write(matrices, joints * 64); }});
  const int ibmAccessor = a.Accessor(ibm, joints, "MAT4", kFloat);

  // The nodes: the skin's mesh, the bones' root, each bone.
  json nodes = json::array();
  // The order is fixed: node 0 is the mesh, node 1 the bones' root, and bone b is node 2 + b. The
  // skin's skeleton and the scene's node list below count on it.
  nodes.push_back({{"name", info.name}, {"mesh", 0}, {"skin", 0}});
  json rootChildren = json::array(), jointNodes = json::array();
  for (size_t b = 0; b < joints; ++b) {
    // Every bone is a direct child of the root, so the poses are relative to the root and not to
    // another bone.
    rootChildren.push_back(2 + b);
    jointNodes.push_back(2 + b);
  }
  nodes.push_back({{"name", info.name + " bones"}, {"children", rootChildren}});
  for (size_t b = 0; b < joints; ++b) {
    json node = PoseJson(bind.rest[b]);
    node["name"] = bind.names[b];
    nodes.push_back(node);
  }
  j["nodes"] = nodes;
  j["skins"] = json::array(
      {{{"name", info.name}, {"inverseBindMatrices", ibmAccessor}, {"skeleton", 1}, {"joints", jointNodes}}});
  j["scenes"] = json::array({{{"name", info.name}, {"nodes", {0, 1}}}});
  j["scene"] = 0;
  // Rounded up so that the animation's first view starts exactly here; ReadSkinned recovers the
  // rig's size from that view's offset.
  rig.bytes = Aligned4(a.cursor);
  rig.json = j.dump();
}

// The rig is not changed, so it can be finished again with another animation. anim needs at least
// one frame, since the first and last times are read, and its poses lie frame after frame,
// anim.joints to each.
bool FinishSkinned(const SkinnedRig& rig, const SkinAnimation& anim, SkinnedFile& file, std::string& error) {
  file = SkinnedFile{};
  file.frames = anim.frames;
  json j = json::parse(rig.json);
  Appender a{j, rig.bytes};
  const size_t frames = static_cast<size_t>(anim.frames.Count());
  const int step = anim.frames.step;
  // Views count from the buffer's start, but file.animation holds only what follows the rig: after
  // a rig of 1000 bytes, a view at 1048 is at 48 there.
  auto bytesAt = [&](uint64_t at) { return at - rig.bytes; };

  std::vector<float> times(frames);
  // Times start at 0 whatever the first frame is, at 30 frames a second: with a step of 2, sample
  // 3 is at 6 / 30 = 0.2 seconds.
  for (size_t k = 0; k < frames; ++k)
    times[k] = static_cast<float>(static_cast<double>(step) * static_cast<double>(k) / 30.0);
  uint64_t at = 0;
  const int tv = a.View(frames * 4, 0, at);
  Append(file.animation, bytesAt(at), times.data(), frames * 4);
  // glTF requires bounds on an animation's input. The times ascend, so the first and last are the
  // bounds, and all samplers share this accessor.
  const int input = a.Accessor(tv, frames, "SCALAR", kFloat, json::array({{times.front()}, {times.back()}}));

  json samplers = json::array(), channels = json::array();
  std::vector<float> values;
  // Each joint adds three samplers and three channels, in kPaths' order. ReadSkinned works out
  // joint and path from a channel's index, so the order cannot change on one side alone.
  for (size_t jt = 0; jt < anim.joints; ++jt) {
    const int node = j["skins"][0]["joints"][jt].get<int>();
    const struct {
      const char* path;
      const char* type;
      int width;
    } kPaths[] = {{"translation", "VEC3", 3}, {"rotation", "VEC4", 4}, {"scale", "VEC3", 3}};
    for (const auto& p : kPaths) {
      values.clear();
      // The poses lie frame by frame, while a sampler wants one property of one joint over all
      // frames, so the values are gathered across the frames.
      for (size_t k = 0; k < frames; ++k) {
        const JointPose& pose = anim.poses[k * anim.joints + jt];
        const float* v = p.width == 4 ? pose.r : std::strcmp(p.path, "scale") == 0 ? pose.s : pose.t;
        values.insert(values.end(), v, v + p.width);
      }
      const int view = a.View(values.size() * 4, 0, at);
      Append(file.animation, bytesAt(at), values.data(), values.size() * 4);
      const int output = a.Accessor(view, frames, p.type, kFloat);
      samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
      channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", node}, {"path", p.path}}}});
    }
  }
  // The times say nothing of the first frame's number, so the range is kept in the extras, where
  // ReadSkinned finds it.
  j["animations"] = json::array(
      {{{"name", kAnimationName},
        {"samplers", samplers},
        {"channels", channels},
        {"extras", {{"frames", {{"first", anim.frames.first}, {"last", anim.frames.last}, {"step", step}}}}}}});
  file.binBytes = Aligned4(a.cursor);
  // The padding makes rig and animation together exactly binBytes long, which WriteSkinned tests.
  file.animation.resize(static_cast<size_t>(file.binBytes - rig.bytes), 0);
  j["buffers"] = json::array({{{"byteLength", file.binBytes}}});
  file.json = j.dump();
  // The limit covers the JSON as well, so it can be tested only once the text is complete; file is
  // already filled in when this fails.
  if (GlbFileBytes(file.json.size(), file.binBytes) > kMaxGlbBytes) {
    error = "the skin is too large for one glTF binary (" +
            std::to_string(GlbFileBytes(file.json.size(), file.binBytes)) + " bytes): sample fewer frames";
    return false;
  }
  return true;
}

// The order of the terms is the order of the bytes in the file, and the first failure stops the
// rest. writeRig has to write exactly rigBytes bytes; the last term compares the sizes only after
// everything has gone out.
bool WriteSkinned(host::FileSink& sink, const SkinnedFile& file, uint64_t rigBytes,
                  const std::function<bool(host::FileSink&)>& writeRig) {
  return GlbBegin(sink, file.json, file.binBytes) && writeRig(sink) &&
         sink.Write(file.animation.data(), file.animation.size()) && GlbEnd(sink, file.binBytes) &&
         rigBytes + file.animation.size() == file.binBytes;
}

namespace {

// Reads four bytes, lowest first, so 20 0 0 0 gives 20. The caller makes sure that they lie within
// b. The cast keeps a byte above 127 from turning negative.
uint32_t Word(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// What MergeSkinned compares: whether two parts' rigs are the same, bytes and all.
bool SameRig(const std::string& a, const SkinnedPart& pa, const std::string& b, const SkinnedPart& pb) {
  // ReadSkinned has taken the animation and buffer entries out of both texts, so files of
  // different frames can match. The binary parts are compared in place, each from its own offset.
  return pa.rig.json == pb.rig.json && pa.rig.bytes == pb.rig.bytes &&
         a.compare(pa.rigOffset, pa.rig.bytes, b, pb.rigOffset, pb.rig.bytes) == 0;
}

std::string Range(const FrameRange& r) {
  return std::to_string(r.first) + ":" + std::to_string(r.last) + ":" + std::to_string(r.step);
}

}  // namespace

// On failure, why completes a sentence that starts with the file's name, and part may be half
// filled.
bool ReadSkinned(const std::string& bytes, SkinnedPart& part, std::string& why) {
  part = SkinnedPart{};
  // The 12 bytes of the file's header and the 8 of the first chunk's must be there before Word
  // reads them.
  if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0) {
    why = "is not a glTF binary";
    return false;
  }
  // Held in 64 bits so that the sums below cannot wrap. With a JSON chunk of 100 bytes, the binary
  // chunk's length is at 120, its type at 124 and its data at 128; the size is tested before that
  // type is read.
  const uint64_t length = Word(bytes, 8), jsonLength = Word(bytes, 12);
  if (Word(bytes, 4) != 2 || length != bytes.size() || Word(bytes, 16) != 0x4E4F534Au ||
      20 + jsonLength + 8 > bytes.size() || Word(bytes, 20 + jsonLength + 4) != 0x004E4942u) {
    why = "is a damaged or truncated glTF binary (" + std::to_string(bytes.size()) + " bytes, its header says " +
          std::to_string(length) + ")";
    return false;
  }
  const uint64_t bin = 20 + jsonLength + 8, binLength = Word(bytes, 20 + jsonLength);
  if (bin + binLength > bytes.size()) {
    why = "is a truncated glTF binary: its binary chunk runs past the end";
    return false;
  }
  // With exceptions turned off, text that does not parse gives a discarded value, which the
  // is_object test below turns away.
  json j =
      json::parse(bytes.begin() + 20, bytes.begin() + static_cast<std::ptrdiff_t>(20 + jsonLength), nullptr, false);
  const std::string notOurs = "is not a skinned glTF file of ossivane-host (a bake, or another program's file)";
  try {
    if (!j.is_object() || j["asset"].value("generator", "") != "ossivane-host" || !j.contains("skins") ||
        j["skins"].size() != 1 || !j.contains("animations") || j["animations"].size() != 1 ||
        j["animations"][0].value("name", "") != kAnimationName) {
      why = notOurs;
      return false;
    }
    const json& anim = j["animations"][0];
    const json& frames = anim["extras"]["frames"];
    FrameRange range{frames["first"].get<int>(), frames["last"].get<int>(), frames["step"].get<int>()};
    const size_t joints = j["skins"][0]["joints"].size();
    const json& samplers = anim["samplers"];
    const json& channels = anim["channels"];
    // The last frame must itself be a sampled one: 0 to 10 by 5 passes, 0 to 11 by 5 does not.
    if (range.step < 1 || range.last < range.first || (range.last - range.first) % range.step != 0 ||
        samplers.size() != 3 * joints || channels.size() != 3 * joints) {
      why = "is damaged: its animation is not one a run writes";
      return false;
    }
    // FinishSkinned appends the times first, so this accessor and its view mark where the rig's
    // entries end. Two joints must then have 1 + 6 = 7 entries from there to the end.
    const size_t first = samplers[0]["input"].get<size_t>();
    const size_t firstView = j["accessors"][first]["bufferView"].get<size_t>();
    // The animation's accessors and views are the last ones, and its bytes the buffer's last.
    if (j["accessors"].size() != first + 1 + 3 * joints || j["bufferViews"].size() != firstView + 1 + 3 * joints) {
      why = "is damaged: its animation is not one a run writes";
      return false;
    }
    const uint64_t rigBytes = j["bufferViews"][firstView].value("byteOffset", uint64_t{0});
    const uint64_t bufferBytes = j["buffers"][0]["byteLength"].get<uint64_t>();
    if (rigBytes % 4 != 0 || bufferBytes > binLength || rigBytes > bufferBytes) {
      why = "is damaged: its buffer is not laid out as a run lays it out";
      return false;
    }
    // A rig view that reached past rigBytes would lose data when the file is cut there.
    for (size_t v = 0; v < firstView; ++v) {
      const json& view = j["bufferViews"][v];
      if (view.value("byteOffset", uint64_t{0}) + view["byteLength"].get<uint64_t>() > rigBytes) {
        why = "is damaged: its buffer is not laid out as a run lays it out";
        return false;
      }
    }
    const size_t count = static_cast<size_t>(range.Count());
    part.anim.frames = range;
    part.anim.joints = joints;
    part.anim.poses.resize(count * joints);
    const char* paths[3] = {"translation", "rotation", "scale"};
    for (size_t c = 0; c < channels.size(); ++c) {
      // Channel 7 is joint 7 / 3 = 2 and path 7 % 3 = 1, its rotation.
      const size_t jt = c / 3;
      const json& channel = channels[c];
      const json& sampler = samplers[channel["sampler"].get<size_t>()];
      const json& accessor = j["accessors"][sampler["output"].get<size_t>()];
      const size_t width = c % 3 == 1 ? 4 : 3;
      const json& view = j["bufferViews"][accessor["bufferView"].get<size_t>()];
      // Counts from the buffer's start, so the copy below adds bin. The test that follows keeps
      // the whole array inside the buffer before anything is copied.
      const uint64_t at = view.value("byteOffset", uint64_t{0}) + accessor.value("byteOffset", uint64_t{0});
      if (channel["target"]["path"] != paths[c % 3] || channel["target"]["node"] != j["skins"][0]["joints"][jt] ||
          sampler["input"].get<size_t>() != first || accessor["count"].get<size_t>() != count ||
          accessor["componentType"].get<int>() != kFloat || at + count * width * 4 > bufferBytes ||
          j["accessors"][first]["count"].get<size_t>() != count) {
        why = "is damaged: its animation is not one a run writes";
        return false;
      }
      for (size_t k = 0; k < count; ++k) {
        JointPose& pose = part.anim.poses[k * joints + jt];
        float* into = c % 3 == 0 ? pose.t : c % 3 == 1 ? pose.r : pose.s;
        std::memcpy(into, bytes.data() + bin + at + k * width * 4, width * 4);
      }
    }
    // Taking out what FinishSkinned added leaves a rig that can be compared with another and
    // finished again.
    j["accessors"].erase(j["accessors"].begin() + static_cast<std::ptrdiff_t>(first), j["accessors"].end());
    j["bufferViews"].erase(j["bufferViews"].begin() + static_cast<std::ptrdiff_t>(firstView), j["bufferViews"].end());
    j.erase("animations");
    j.erase("buffers");
    part.rig.json = j.dump();
    part.rig.bytes = rigBytes;
    // Only the offset is kept, so whoever uses the rig's data still needs the bytes it was read
    // from.
    part.rigOffset = bin;
  } catch (const json::exception&) {
    why = "is damaged: its JSON is not one a run writes";
    return false;
  }
  return true;
}

// names and bytes run in parallel and must hold at least one file. rig's offset counts within
// bytes[rigFile], so the caller needs both to write the rig.
bool MergeSkinned(const std::vector<std::string>& names, const std::vector<std::string>& bytes, SkinnedFile& merged,
                  SkinnedPart& rig, size_t& rigFile, std::string& error) {
  std::vector<SkinnedPart> parts(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string why;
    if (!ReadSkinned(bytes[i], parts[i], why)) {
      error = names[i] + ": " + why;
      return false;
    }
  }
  std::vector<size_t> order(parts.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The files may be given in any order; those with the same first frame keep theirs, so the later
  // one is reported as the overlap.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return parts[a].anim.frames.first < parts[b].anim.frames.first; });
  const size_t head = order[0];
  SkinAnimation anim;
  anim.frames = parts[head].anim.frames;
  anim.joints = parts[head].anim.joints;
  for (size_t n = 0; n < order.size(); ++n) {
    const size_t i = order[n];
    const FrameRange& r = parts[i].anim.frames;
    if (!SameRig(bytes[head], parts[head], bytes[i], parts[i])) {
      error = names[i] + ": holds another rig than " + names[head] +
              " (the mesh, its weights, the bones or their rest pose at frame 0 differ)";
      return false;
    }
    if (n > 0) {
      if (r.step != anim.frames.step) {
        error = names[i] + ": samples every " + std::to_string(r.step) + " frames (" + Range(r) + "), " + names[head] +
                " every " + std::to_string(anim.frames.step);
        return false;
      }
      // After frames 0:20:5 the next must be 25: a part starting at 20 overlaps, one starting at
      // 30 leaves a gap.
      const int next = anim.frames.last + anim.frames.step;
      if (r.first < next) {
        error = names[i] + ": its frames " + Range(r) + " overlap those before them (up to frame " +
                std::to_string(anim.frames.last) + ")";
        return false;
      }
      if (r.first > next) {
        error = names[i] + ": its frames " + Range(r) + " leave a gap after frame " + std::to_string(anim.frames.last) +
                " (no part has frame " + std::to_string(next) + ")";
        return false;
      }
      anim.frames.last = r.last;
    }
    // Whole frames follow whole frames, so appending continues the sequence; equal rigs mean equal
    // joint counts.
    anim.poses.insert(anim.poses.end(), parts[i].anim.poses.begin(), parts[i].anim.poses.end());
  }
  rigFile = head;
  // Moved only after the loop, which compares every part with this one.
  rig = std::move(parts[head]);
  return FinishSkinned(rig.rig, anim, merged, error);
}

}  // namespace app
