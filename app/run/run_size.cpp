#include "run/run_size.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/byte_size.h"
#include "base/out_folder.h"
#include "glb/glb_container.h"
#include "pictures/pictures.h"
#include "viewer/code_files.h"
#include "viewer/side_file.h"

namespace app {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// The program itself: its code, the libraries', the allocator's own.
constexpr uint64_t kBaseline = 32 * kMiB;

uint64_t Digits(uint64_t n) {
  uint64_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// An upper bound of a PNG of a picture of width x height: three bytes a pixel and a filter byte a
// row, stored without compression at worst, and the deflate blocks' and the file's own bytes.
uint64_t PngBytesAtMost(uint64_t width, uint64_t height) {
  const uint64_t raw = height * (1 + 3 * width);
  return raw + raw / 1000 + 4096;
}

// The points and faces of a generated mesh, as the host makes them (hostcore's MakeTube and the rest).
void CountGenerated(const ObjectDesc& o, uint64_t& points, uint64_t& faces) {
  const uint64_t a = static_cast<uint64_t>(std::max(o.count[0], 0)), b = static_cast<uint64_t>(std::max(o.count[1], 0));
  switch (o.kind) {
    case ObjectKind::Tube: points = a * b, faces = 2 * a * (b - 1); return;
    case ObjectKind::Grid: points = (a + 1) * (b + 1), faces = 2 * a * b; return;
    case ObjectKind::UVSphere: points = a * (b - 1) + 2, faces = 2 * a * (b - 1); return;
    case ObjectKind::Sphere: {
      const uint64_t rings = std::max<uint64_t>(2, a / 2);
      points = a * (rings - 1) + 2, faces = 2 * a * (rings - 1);
      return;
    }
    case ObjectKind::GeoSphere:
      points = 10 * (uint64_t{1} << (2 * a)) + 2, faces = 20 * (uint64_t{1} << (2 * a));
      return;
    case ObjectKind::Cylinder: points = 2 * a + 2, faces = 4 * a; return;
    case ObjectKind::Box: points = 8, faces = 12; return;
    default: points = faces = 0; return;
  }
}

std::string Points(const RunShape& s) {
  return s.meshField + ", " + std::to_string(s.points) + " point" + (s.points == 1 ? "" : "s");
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  return out;
}

// The outputs that make up most of total, largest first.
std::string Largest(const RunSize& size) {
  std::vector<RunSize::Output> outs = size.outputs;
  std::stable_sort(outs.begin(), outs.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
  std::string out;
  for (const RunSize::Output& o : outs)
    if (o.bytes * 20 >= size.outputBytes) out += (out.empty() ? "" : ", ") + o.name + " " + FormatByteSize(o.bytes);
  return out;
}

// The attributes, parts, images and materials of a mesh file's record, which is held already.
void AddAsset(const Asset& a, RunShape& s) {
  s.assetHeld = true;
  s.attributeBytes = 8 * a.texCoords.size() + 16 * a.colours.size();
  for (const Part& p : a.parts)
    if (p.faces > 0) s.glb.parts.push_back({p.points, p.faces, p.texCoordSets, p.colourSets});
  for (const AssetImage& i : a.images) s.glb.imageBytes.push_back(i.bytes.size());
  s.glb.materials = a.materials.size();
}

}  // namespace

RunShape ShapeOfDescription(const SceneDescription& desc, const FrameRange& frames) {
  RunShape s;
  s.bones = desc.modifier.bones.size();
  for (const std::string& b : desc.modifier.bones) s.boneNameBytes += b.size();
  s.glb.frames = static_cast<uint64_t>(frames.Count());
  s.glb.nameBytes = desc.name.size();
  // A node's record, its object's and its controller's, each key with every track it could set.
  s.sceneRecords = 4096;
  for (const NodeDesc& n : desc.nodes) s.sceneRecords += 1024 + 2 * n.name.size() + 96 * n.keys.size();
  for (const NodeDesc& n : desc.nodes) {
    if (n.name != desc.modifier.node) continue;
    s.meshField = "nodes[" + std::to_string(n.index) + "].object";
    const ObjectDesc& o = n.object;
    if (o.kind == ObjectKind::MeshFile && o.asset != nullptr) {
      s.points = o.mesh.verts.size();
      s.faces = o.mesh.faces.size();
      AddAsset(*o.asset, s);
      return s;
    }
    CountGenerated(o, s.points, s.faces);
  }
  if (s.faces > 0) s.glb.parts.push_back({s.points, s.faces, 0, 0});
  return s;
}

RunShape ShapeOfMesh(const host::Mesh& mesh, uint64_t bones, const FrameRange& frames, uint64_t sceneFileBytes,
                     const Asset* asset) {
  RunShape s;
  const uint64_t meshBytes = 12 * mesh.verts.size() + 12 * mesh.faces.size();
  s.sceneRecords = (sceneFileBytes > meshBytes ? sceneFileBytes - meshBytes : 0) + 4096;
  s.meshField = "the scene file's mesh";
  s.points = mesh.verts.size();
  s.faces = mesh.faces.size();
  s.bones = bones;
  s.meshHeld = true;
  s.glb.frames = static_cast<uint64_t>(frames.Count());
  if (asset != nullptr && Fits(*asset, mesh))
    AddAsset(*asset, s);
  else if (s.faces > 0)
    s.glb.parts.push_back({s.points, s.faces, 0, 0});
  return s;
}

RunSize SizeOf(const RunShape& s, const Options& o, const std::string& stem) {
  RunSize r;
  const uint64_t n = s.points, f = s.faces, bones = s.bones, frames = s.glb.frames;
  uint64_t largestPart = 0;
  for (const GlbPartShape& p : s.glb.parts) largestPart = std::max(largestPart, p.points);
  // Compact targets take at most the floats' bytes (glb_plan.h), so the floats bound the file.
  GlbShape glb = s.glb;
  glb.compact = o.compact;
  const uint64_t mesh = 12 * n + 12 * f;
  const uint64_t json = GlbJsonBytesAtMost(glb);

  // Held for the whole run: the module's table, the scene's mesh and the pipeline's copy of it, the
  // skin's record, and what every output knows (rest points and normals, faces, the bones' transforms
  // and each frame's bounds).
  const uint64_t table = 8 * n * bones;
  const uint64_t scene = (s.meshHeld ? 0 : mesh) + mesh;
  const uint64_t asset = s.assetHeld ? 0 : 40 * n;
  // With compact targets, each frame's weight and each of its targets' layouts too.
  const uint64_t perFrame = 48 * bones + 24 * (s.glb.parts.size() + 2) + (o.compact ? 4 + 160 * s.glb.parts.size() : 0);
  const uint64_t info = 24 * n + 12 * f + frames * perFrame + json;
  // Then the largest of: the first pass's frame and the side file's weights; the second pass's frame,
  // its normals and what the normals are recomputed with, the glTF piece being written beside the one
  // being filled, and the pictures (with what is held before the passes); the glTF document while it is made; the scene
  // file while it is saved (its fields, then its chunks, each grown as it is filled).
  r.picturesMemory = o.pictures ? PicturesBytesAtMost(n, f, bones) : 0;
  // The viewer's side file keeps a byte a weight and each point's strongest bone from before the first
  // pass until the second begins; they are made from the measured weights, counted with the pictures
  // or else here with the probe's copy of the skin and readings of its points.
  const uint64_t viewerMemory = !o.viewer ? 0 : n * bones + 8 * n + (o.pictures ? 0 : 4 * n * bones + 60 * n);
  // Compact targets add, in both passes, a frame's encoding: its offsets, the stored arrays and the
  // codec's bytes of them, each at most the floats', and the first pass's normals.
  const uint64_t encoding = o.compact ? 24 * n + 3 * 24 * largestPart : 0;
  const uint64_t first = 12 * n + (o.compact ? 48 * n + encoding : 0) + viewerMemory;
  const uint64_t second = 24 * n + 48 * n + 24 * largestPart + encoding + r.picturesMemory + viewerMemory;
  const uint64_t document = 8 * json;
  const uint64_t save = 3 * mesh;
  // The skin (the default) holds, from before the first pass to the end of the second, its copy of the
  // measured weights (and, while it measures them, the probe's, where no picture or page counted
  // them), each point's influences (a joint's number and a weight each), the joints' poses, and its
  // document; where it falls back to the bake, the bake's figures above are what it takes.
  const uint64_t kept = o.influences > 0 ? std::min<uint64_t>(bones, static_cast<uint64_t>(o.influences)) : bones;
  const uint64_t places = 4 * ((kept + 3) / 4);
  const uint64_t skin = o.bake ? 0
                               : 4 * n * bones + (o.pictures || o.viewer ? 0 : 4 * n * bones + 60 * n) +
                                     6 * places * n + 40 * bones * frames +
                                     8 * SkinJsonBytesAtMost(s.glb, bones, o.influences, s.boneNameBytes);
  const uint64_t peak = table + scene + asset + info + skin + std::max({first, second, document, save});
  // A tenth more for what the allocator keeps of the storage the run gives back.
  r.memory = kBaseline + peak + peak / 10;
  r.framesMemory = frames * perFrame + 9 * json + (o.bake ? 0 : 40 * bones * frames);
  // A copy builds its scene as the run's own was: the mesh (and the skin's record, from the
  // description or the scene file), the pipeline's copy of it, the table; and two frames in flight.
  const uint64_t instance = table + 2 * mesh + 40 * n + 2 * 12 * n;
  r.instanceMemory = instance + instance / 10;

  // The skin, unless the bake is asked for; where a skin cannot play the motion the run writes the
  // bake instead, which is checked as it begins (larger than a glTF binary holds, it stops the run
  // there, with nothing put in place).
  r.glbBytes = o.bake ? GlbBytesAtMost(glb) : SkinBytesAtMost(s.glb, bones, o.influences, s.boneNameBytes);
  r.outputs.push_back({GlbName(stem), r.glbBytes});
  if (o.pictures) {
    const uint64_t shown = std::min<uint64_t>(frames, kMaxSheetFrames);
    const uint64_t columns = std::min<uint64_t>(shown, kSheetColumns);
    r.outputs.push_back(
        {FramesPictureName(stem), PngBytesAtMost(columns * kCellSize, (shown + columns - 1) / columns * kCellSize)});
    r.outputs.push_back({WeightsPictureName(stem), PngBytesAtMost(kWeightMapWidth, kWeightMapHeight)});
  }
  if (o.viewer) {
    // The page holds the scene's name three times, escaped (six bytes a byte at worst).
    r.outputs.push_back({PageName(stem), 4096 + 18 * s.glb.nameBytes, true});
    r.outputs.push_back(
        {SideFileName(stem), ViewerFileBytesAtMost(n, s.glb.parts.size(), bones, frames, s.glb.nameBytes), true});
    if (!o.viewerFiles.empty())
      r.outputs.push_back({RunSize::kViewerCodeOutput, ViewerFilesBytes(o.viewerFiles), true});
  }
  // The scene file holds the mesh's points and faces, and small records for the rest.
  r.outputs.push_back({SceneFileName(stem), mesh + s.sceneRecords});
  if (o.obj) {
    // "v x y z" with nine significant digits a coordinate, "f a b c" with the points counted from 1.
    r.objBytes = frames * (32 + 50 * n + (3 * Digits(n) + 5) * f);
    r.outputs.push_back({std::to_string(frames) + " OBJ files", r.objBytes});
  }
  for (const RunSize::Output& out : r.outputs) r.outputBytes += out.bytes;
  return r;
}

Room RoomFor(const std::string& outFolder) {
  Room room;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;) {
    uint64_t kib = 0;
    if (key == "MemAvailable:" && meminfo >> kib) room.memory = kib * 1024;
    meminfo.ignore(1 << 10, '\n');
  }
  // A control group's limit is what the kernel enforces on this process, whatever the machine has.
  std::ifstream max("/sys/fs/cgroup/memory.max"), current("/sys/fs/cgroup/memory.current");
  uint64_t limit = 0, used = 0;
  if (max >> limit && current >> used && room.memory)
    room.memory = std::min(*room.memory, limit > used ? limit - used : 0);

  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(outFolder, ec);
  while (!ec && !folder.empty() && !std::filesystem::exists(folder, ec) && folder != folder.parent_path())
    folder = folder.parent_path();
  struct statvfs fs;
  if (!ec && statvfs(folder.c_str(), &fs) == 0) room.disk = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  return room;
}

unsigned InstancesFitting(const RunSize& size, const Room& room, unsigned wanted) {
  if (wanted <= 1) return 1;
  if (!room.memory) return wanted;
  if (*room.memory <= size.memory || size.instanceMemory == 0) return size.instanceMemory == 0 ? wanted : 1;
  const uint64_t more = (*room.memory - size.memory) / size.instanceMemory;
  return static_cast<unsigned>(std::min<uint64_t>(wanted, 1 + more));
}

std::string SizeRefusal(const RunShape& s, const RunSize& r, const Room& room, const Options& o) {
  const std::string fewerFrames = "sample fewer frames (--frames, " + std::to_string(s.glb.frames) + " now)";
  const std::string smallerMesh = "use a smaller mesh (" + Points(s) + ")";
  if (room.memory && r.memory > *room.memory) {
    std::vector<std::string> lower{smallerMesh};
    if (r.picturesMemory * 10 >= r.memory)
      lower.push_back("leave out the pictures (--no-pictures, " + FormatByteSize(r.picturesMemory) + " less)");
    if (r.framesMemory * 10 >= r.memory) lower.push_back(fewerFrames);
    return "the run needs about " + FormatByteSize(r.memory) + " of memory and " + FormatByteSize(*room.memory) +
           " is available: " + Join(lower);
  }
  if (r.glbBytes > kMaxGlbBytes)
    return r.outputs[0].name + " would take " + FormatByteSize(r.glbBytes) + ", more than a glTF binary can hold (" +
           FormatByteSize(kMaxGlbBytes) + "): " + fewerFrames + " or " + smallerMesh;
  std::vector<std::string> lower{fewerFrames, smallerMesh};
  if (o.obj && r.objBytes * 10 >= r.outputBytes) lower.push_back("leave out the OBJ files (without --obj)");
  uint64_t pictures = 0;
  for (const RunSize::Output& out : r.outputs)
    if (out.name.size() > 4 && out.name.compare(out.name.size() - 4, 4, ".png") == 0) pictures += out.bytes;
  if (pictures * 10 >= r.outputBytes) lower.push_back("leave out the pictures (--no-pictures)");
  uint64_t viewer = 0;
  for (const RunSize::Output& out : r.outputs)
    if (out.viewer) viewer += out.bytes;
  if (viewer * 10 >= r.outputBytes) lower.push_back("leave out the viewer page (--no-viewer)");
  if (r.outputBytes > o.maxOutput) {
    lower.push_back("raise --max-output");
    return "the outputs would take " + FormatByteSize(r.outputBytes) + " (" + Largest(r) +
           "), more than --max-output allows (" + FormatByteSize(o.maxOutput) + "): " + Join(lower);
  }
  if (room.disk && r.outputBytes > *room.disk) {
    lower.push_back("write them to another disk (--out)");
    return "the outputs would take " + FormatByteSize(r.outputBytes) + " (" + Largest(r) + ") and the disk of " +
           o.out + " has " + FormatByteSize(*room.disk) + " free: " + Join(lower);
  }
  return "";
}

std::string SizeReport(const RunSize& r, const Room& room, unsigned instances) {
  const std::string on = instances <= 1 ? std::string(" (")
                                        : " with up to " + std::to_string(instances) + " modifier instances (" +
                                              FormatByteSize(r.memory) + " on one; ";
  std::string line = "the run needs about " + FormatByteSize(r.memory + (instances - 1) * r.instanceMemory) +
                     " of memory" + on + (room.memory ? FormatByteSize(*room.memory) : std::string("unknown")) +
                     " available); outputs ";
  for (size_t i = 0; i < r.outputs.size(); ++i)
    line += (i == 0 ? "" : ", ") + r.outputs[i].name + " at most " + FormatByteSize(r.outputs[i].bytes);
  return line + " (" + (room.disk ? FormatByteSize(*room.disk) : std::string("unknown")) + " free)";
}

}  // namespace app
