#include "glb/glb_document.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "glb/glb_container.h"
#include "glb/glb_rest.h"
#include "glb/glb_targets.h"
#include "model/axes.h"

namespace app {

namespace {

constexpr size_t kChunkPoints = 8192;
constexpr const char* kMeshoptCompression = "EXT_meshopt_compression";
constexpr const char* kMeshQuantization = "KHR_mesh_quantization";

static_assert(sizeof(Point3) == 3 * sizeof(float), "points are written as packed floats");

// Writes count values of type T, the i-th being at(i), in chunks.
template <typename T, typename At>
bool WriteValues(host::FileSink& sink, size_t count, At at) {
  std::vector<T> chunk(std::min(count, kChunkPoints));
  for (size_t first = 0; first < count; first += chunk.size()) {
    const size_t n = std::min(chunk.size(), count - first);
    for (size_t i = 0; i < n; ++i) chunk[i] = at(first + i);
    if (!sink.Write(chunk.data(), n * sizeof(T))) return false;
  }
  return true;
}

// The model, each view placed at the next four-byte boundary of the buffer as it is made; the views
// of the fixed part come with the piece that writes them.
class Builder {
 public:
  Builder(tinygltf::Model& m, GlbDocument& doc) : m(m), doc(doc) {}

  int View(uint64_t bytes, int target, std::function<bool(host::FileSink&)> write, size_t stride = 0) {
    cursor = Aligned4(cursor);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = static_cast<size_t>(cursor);
    v.byteLength = static_cast<size_t>(bytes);
    v.byteStride = stride;
    v.target = target;
    m.bufferViews.push_back(v);
    if (write) doc.fixed.push_back(GlbPiece{cursor, bytes, std::move(write)});
    cursor += bytes;
    return static_cast<int>(m.bufferViews.size()) - 1;
  }

  // A view of a target's array as the layout stores it: compressed, its bytes in the binary buffer and
  // what they decode to in the fallback buffer, which holds no data; else its bytes as they are.
  int View(const TargetLayout::Array& a, bool vertices) {
    const int target = vertices ? TINYGLTF_TARGET_ARRAY_BUFFER : 0;
    const size_t stride = vertices ? a.stride : 0;
    if (!a.compressed) return View(a.bytes, target, nullptr, stride);
    cursor = Aligned4(cursor);
    fallback = Aligned4(fallback);
    tinygltf::BufferView v;
    v.buffer = 1;
    v.byteOffset = static_cast<size_t>(fallback);
    v.byteLength = static_cast<size_t>(a.rawBytes);
    v.byteStride = a.stride;
    v.target = target;
    m.bufferViews.push_back(v);
    const int index = static_cast<int>(m.bufferViews.size()) - 1;
    compressed.push_back({index, cursor, a.bytes, a.stride, a.rawBytes / a.stride, a.exponential});
    cursor += a.bytes;
    fallback += a.rawBytes;
    return index;
  }

  // A compressed view's extension object: where its codec bytes are.
  struct Compressed {
    int view;
    uint64_t offset, bytes, stride, count;
    bool exponential;  // decoded through the exponential filter
  };
  const std::vector<Compressed>& CompressedViews() const { return compressed; }
  uint64_t FallbackBytes() const { return fallback; }

  int Accessor(int view, size_t count, int type, int component, const std::vector<double>& lo = {},
               const std::vector<double>& hi = {}) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = component;
    a.type = type;
    a.count = count;
    a.minValues = lo;
    a.maxValues = hi;
    m.accessors.push_back(a);
    return static_cast<int>(m.accessors.size()) - 1;
  }

  // Vectors of the fixed part, at(i) for i in [0, count); bounds: with min and max, which position
  // accessors must carry.
  template <typename At>
  int Vectors(size_t count, bool bounds, At at) {
    std::vector<double> lo, hi;
    if (bounds && count > 0) {
      Box3 box;
      for (size_t i = 0; i < count; ++i) box += at(i);
      lo = {box.pmin.x, box.pmin.y, box.pmin.z};
      hi = {box.pmax.x, box.pmax.y, box.pmax.z};
    }
    const int view = View(count * sizeof(Point3), TINYGLTF_TARGET_ARRAY_BUFFER,
                          [count, at](host::FileSink& sink) { return WriteValues<Point3>(sink, count, at); });
    return Accessor(view, count, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, lo, hi);
  }

  // The index of key in index, adding what add() makes (its index) the first time key is asked for: each
  // image, sampler and texture is written once however many materials use it.
  template <typename Key, typename Add>
  static int Once(std::map<Key, int>& index, const Key& key, Add add) {
    auto found = index.find(key);
    if (found == index.end()) found = index.emplace(key, add()).first;
    return found->second;
  }

  // The glTF texture for a material's use of an image; -1 for none.
  int Texture(const Asset& asset, const TextureRef& ref) {
    if (!ref.Used() || static_cast<size_t>(ref.image) >= asset.images.size()) return -1;
    const int image = Once(images, ref.image, [&] {
      const AssetImage& a = asset.images[static_cast<size_t>(ref.image)];
      tinygltf::Image img;
      img.name = a.name;
      img.mimeType = a.mimeType;
      const std::vector<unsigned char>* bytes = &a.bytes;
      img.bufferView =
          View(bytes->size(), 0, [bytes](host::FileSink& s) { return s.Write(bytes->data(), bytes->size()); });
      doc.shape.imageBytes.push_back(bytes->size());
      m.images.push_back(img);
      return static_cast<int>(m.images.size()) - 1;
    });
    const int sampler = Once(samplers, std::pair<int, int>{ref.wrapS, ref.wrapT}, [&] {
      tinygltf::Sampler smp;
      smp.wrapS = ref.wrapS;
      smp.wrapT = ref.wrapT;
      m.samplers.push_back(smp);
      return static_cast<int>(m.samplers.size()) - 1;
    });
    return Once(textures, std::pair<int, int>{image, sampler}, [&] {
      tinygltf::Texture t;
      t.source = image;
      t.sampler = sampler;
      m.textures.push_back(t);
      return static_cast<int>(m.textures.size()) - 1;
    });
  }

  int Material(const Asset& asset, const app::Material& mat) {
    tinygltf::Material g;
    g.name = mat.name;
    g.pbrMetallicRoughness.baseColorFactor.assign(mat.baseColour.begin(), mat.baseColour.end());
    g.pbrMetallicRoughness.baseColorTexture.index = Texture(asset, mat.baseColourTexture);
    g.pbrMetallicRoughness.baseColorTexture.texCoord = mat.baseColourTexture.texCoord;
    g.pbrMetallicRoughness.metallicFactor = mat.metallic;
    g.pbrMetallicRoughness.roughnessFactor = mat.roughness;
    g.pbrMetallicRoughness.metallicRoughnessTexture.index = Texture(asset, mat.metallicRoughnessTexture);
    g.pbrMetallicRoughness.metallicRoughnessTexture.texCoord = mat.metallicRoughnessTexture.texCoord;
    g.normalTexture.index = Texture(asset, mat.normalTexture);
    g.normalTexture.texCoord = mat.normalTexture.texCoord;
    g.normalTexture.scale = mat.normalScale;
    g.emissiveFactor.assign(mat.emissive.begin(), mat.emissive.end());
    g.emissiveTexture.index = Texture(asset, mat.emissiveTexture);
    g.emissiveTexture.texCoord = mat.emissiveTexture.texCoord;
    g.alphaMode = mat.alphaMode == AlphaMode::Mask ? "MASK" : mat.alphaMode == AlphaMode::Blend ? "BLEND" : "OPAQUE";
    // A cutoff means something only to MASK; written with another mode it is a fault.
    if (mat.alphaMode == AlphaMode::Mask) g.alphaCutoff = mat.alphaCutoff;
    g.doubleSided = mat.doubleSided;
    m.materials.push_back(g);
    return static_cast<int>(m.materials.size()) - 1;
  }

  uint64_t Cursor() const { return cursor; }

 private:
  tinygltf::Model& m;
  GlbDocument& doc;
  uint64_t cursor = 0, fallback = 0;
  std::vector<Compressed> compressed;
  std::map<int, int> images;
  std::map<std::pair<int, int>, int> samplers, textures;
};

// The model's JSON with its buffers: tinygltf writes everything else, but would want the buffers'
// bytes in memory to write them. With compressed views, the second buffer is the fallback that the
// views describe, which holds no data: a reader decodes each view from the binary buffer instead.
std::string Json(const tinygltf::Model& m, uint64_t binBytes, const Builder& b, bool quantised) {
  std::ostringstream text;
  tinygltf::TinyGLTF writer;
  writer.WriteGltfSceneToStream(&m, text, /*prettyPrint=*/false, /*writeBinary=*/false);
  nlohmann::json j = nlohmann::json::parse(text.str());
  j["buffers"] = nlohmann::json::array({{{"byteLength", binBytes}}});
  std::vector<std::string> extensions;
  if (!b.CompressedViews().empty()) {
    extensions.push_back(kMeshoptCompression);
    j["buffers"].push_back(
        {{"byteLength", b.FallbackBytes()}, {"extensions", {{kMeshoptCompression, {{"fallback", true}}}}}});
    for (const Builder::Compressed& c : b.CompressedViews()) {
      nlohmann::json& e = j["bufferViews"][static_cast<size_t>(c.view)]["extensions"][kMeshoptCompression];
      e = {{"buffer", 0},      {"byteOffset", c.offset}, {"byteLength", c.bytes}, {"byteStride", c.stride},
           {"count", c.count}, {"mode", "ATTRIBUTES"}};
      if (c.exponential) e["filter"] = "EXPONENTIAL";
    }
  }
  if (quantised) extensions.push_back(kMeshQuantization);
  if (!extensions.empty()) {
    j["extensionsUsed"] = extensions;
    j["extensionsRequired"] = extensions;
  }
  return j.dump();
}

// A primitive's target of one frame as the first pass laid it out (glb_targets.h): its position and
// normal accessors. Quantised positions are plain 16-bit integers (steps of the frame's weight), the
// normals always floats.
std::pair<int, int> TargetAccessors(Builder& b, tinygltf::Model& m, const TargetLayout& l, size_t points) {
  const std::vector<double> lo(l.min, l.min + 3), hi(l.max, l.max + 3);
  // Sparse values are tightly packed, never a vertex buffer of their own.
  const int indices = l.sparse ? b.View(l.indices, false) : -1;
  const int pv = b.View(l.positions, !l.sparse);
  const int nv = l.normals.bytes > 0 ? b.View(l.normals, !l.sparse) : -1;
  auto accessor = [&](int view, int component, bool bounds) {
    const int a = b.Accessor(l.sparse ? -1 : view, points, TINYGLTF_TYPE_VEC3, component,
                             bounds ? lo : std::vector<double>{}, bounds ? hi : std::vector<double>{});
    tinygltf::Accessor& acc = m.accessors.back();
    if (l.sparse) {
      acc.sparse.isSparse = true;
      acc.sparse.count = static_cast<int>(l.count);
      acc.sparse.indices.bufferView = indices;
      acc.sparse.indices.byteOffset = 0;
      acc.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
      acc.sparse.values.bufferView = view;
      acc.sparse.values.byteOffset = 0;
    }
    return a;
  };
  const int pa = accessor(pv, l.quantised ? TINYGLTF_COMPONENT_TYPE_SHORT : TINYGLTF_COMPONENT_TYPE_FLOAT, true);
  // No normals' offsets: no NORMAL, never an accessor without data (-1).
  const int na = nv >= 0 ? accessor(nv, TINYGLTF_COMPONENT_TYPE_FLOAT, false) : -1;
  return {pa, na};
}

// A part's sets of one vertex attribute (texture coordinates, colours), each set's values of the
// part's points written as they are, named prefix and the set's number.
template <typename Value>
void AttributeSets(Builder& b, const std::vector<std::vector<Value>>& sets, int used, const Part& part,
                   const char* prefix, int type, tinygltf::Primitive& prim) {
  for (int c = 0; c < used; ++c) {
    const Value* set = sets[static_cast<size_t>(c)].data() + part.firstPoint;
    const size_t bytes = part.points * sizeof(*set);
    const int view =
        b.View(bytes, TINYGLTF_TARGET_ARRAY_BUFFER, [set, bytes](host::FileSink& s) { return s.Write(set, bytes); });
    prim.attributes[prefix + std::to_string(c)] = b.Accessor(view, part.points, type, TINYGLTF_COMPONENT_TYPE_FLOAT);
  }
}

// The rest mesh: one primitive per part of doc.parts, with its attributes and its faces.
std::vector<tinygltf::Primitive> RestPrimitives(Builder& b, const RunInfo& info, std::map<int, int>& materialIndex,
                                                GlbDocument& doc) {
  const Asset& asset = *info.asset;
  const std::vector<Point3>& rest = info.rest;
  const std::vector<Point3>& restNormals = info.restNormals;
  std::vector<tinygltf::Primitive> prims(doc.parts.size());
  for (size_t q = 0; q < doc.parts.size(); ++q) {
    const Part& part = asset.parts[doc.parts[q]];
    doc.shape.parts.push_back({part.points, part.faces, part.texCoordSets, part.colourSets});
    tinygltf::Primitive& prim = prims[q];
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    prim.material = part.material >= 0 ? materialIndex[part.material] : -1;
    const size_t first = part.firstPoint;
    prim.attributes["POSITION"] =
        b.Vectors(part.points, true, [&rest, first](size_t i) { return kGltfAxes.FromHost(rest[first + i]); });
    prim.attributes["NORMAL"] = b.Vectors(part.points, false, [&restNormals, first](size_t i) {
      return kGltfAxes.FromHost(restNormals[first + i]);
    });
    AttributeSets(b, asset.texCoords, part.texCoordSets, part, "TEXCOORD_", TINYGLTF_TYPE_VEC2, prim);
    AttributeSets(b, asset.colours, part.colourSets, part, "COLOR_", TINYGLTF_TYPE_VEC4, prim);
    // The part's faces, numbered within its own points.
    const host::Face* faces = info.faces.data() + part.firstFace;
    const size_t indices = 3 * part.faces;
    const int view = b.View(indices * sizeof(uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                            [faces, indices, first](host::FileSink& s) {
                              return WriteValues<uint32_t>(s, indices, [&](size_t i) {
                                return static_cast<uint32_t>(static_cast<size_t>(faces[i / 3].v[i % 3]) - first);
                              });
                            });
    prim.indices = b.Accessor(view, indices, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
  }
  return prims;
}

// The frames that have targets, in order: target t shows frame shown[t].
std::vector<size_t> ShownFrames(const GlbTargets& planned) {
  std::vector<size_t> shown;
  for (size_t k = 0; k < planned.weights.size(); ++k)
    if (planned.weights[k] > 0.0f) shown.push_back(k);
  return shown;
}

// The animation's sampler: time k shows frame k's target alone at its weight, or none where the frame
// has none; a frames x targets table of weights, all zero but one a row of a frame with a target,
// written as those.
tinygltf::AnimationSampler FrameSampler(Builder& b, tinygltf::Model& m, const RunInfo& info, const GlbTargets& planned,
                                        const std::vector<size_t>& shown) {
  const size_t frames = static_cast<size_t>(info.frames.Count()), targets = shown.size();
  const int step = info.frames.step;
  auto time = [step](size_t k) {
    return static_cast<float>(static_cast<double>(step) * static_cast<double>(k) / 30.0);
  };
  const int timesView = b.View(frames * sizeof(float), 0,
                               [frames, time](host::FileSink& s) { return WriteValues<float>(s, frames, time); });
  tinygltf::AnimationSampler sampler;
  sampler.input =
      b.Accessor(timesView, frames, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_FLOAT, {time(0)}, {time(frames - 1)});
  // The pieces are written after the document is made: they keep their own copies.
  std::vector<uint32_t> places(targets);
  std::vector<float> weights(targets);
  for (size_t t = 0; t < targets; ++t) {
    places[t] = static_cast<uint32_t>(shown[t] * targets + t);
    weights[t] = planned.weights[shown[t]];
  }
  const int onesAt = b.View(targets * sizeof(uint32_t), 0, [places](host::FileSink& s) {
    return s.Write(places.data(), places.size() * sizeof(uint32_t));
  });
  const int ones = b.View(targets * sizeof(float), 0, [weights](host::FileSink& s) {
    return s.Write(weights.data(), weights.size() * sizeof(float));
  });
  sampler.output = b.Accessor(-1, frames * targets, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_FLOAT);
  tinygltf::Accessor& table = m.accessors.back();
  table.sparse.isSparse = true;
  table.sparse.count = static_cast<int>(targets);
  table.sparse.indices.bufferView = onesAt;
  table.sparse.indices.byteOffset = 0;
  table.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  table.sparse.values.bufferView = ones;
  table.sparse.values.byteOffset = 0;
  sampler.interpolation = "STEP";
  return sampler;
}

// What the frames' targets take in the buffer, as MorphTargets lays them out.
struct TargetsLaid {
  uint64_t bytes = 0;      // the bytes their layouts say
  bool quantised = false;  // some target is quantised
};

// The offsets from the rest mesh, of the points and of the normals, of each frame with targets, as
// targets of the primitives, laid out as the first pass planned them: planned here, written by the
// sink frame by frame.
TargetsLaid MorphTargets(Builder& b, tinygltf::Model& m, const RunInfo& info, const GlbDocument& doc,
                         const GlbTargets& planned, const std::vector<size_t>& shown,
                         std::vector<tinygltf::Primitive>& prims) {
  const Asset& asset = *info.asset;
  TargetsLaid laid;
  for (size_t k : shown)
    for (size_t q = 0; q < doc.parts.size(); ++q) {
      const Part& part = asset.parts[doc.parts[q]];
      const TargetLayout& l = planned.layouts[k * doc.parts.size() + q];
      const std::pair<int, int> a = TargetAccessors(b, m, l, part.points);
      std::map<std::string, int> target{{"POSITION", a.first}};
      if (a.second >= 0) target["NORMAL"] = a.second;
      prims[q].targets.push_back(target);
      laid.bytes += l.FileBytes();
      laid.quantised = laid.quantised || l.quantised;
    }
  return laid;
}

// The mesh of the primitives, on the scene's one node, and the animation of its weights.
void PlaceMesh(tinygltf::Model& m, const RunInfo& info, std::vector<tinygltf::Primitive> prims,
               tinygltf::AnimationSampler sampler, const GlbTargets& planned, const std::vector<size_t>& shown) {
  tinygltf::Mesh mesh;
  mesh.name = info.name;
  mesh.primitives = std::move(prims);
  // A viewer that does not play the animation shows the first sampled frame.
  mesh.weights.assign(shown.size(), 0.0);
  if (!shown.empty() && shown[0] == 0) mesh.weights[0] = planned.weights[0];
  m.meshes.push_back(mesh);

  tinygltf::Node node;
  node.name = info.name;
  node.mesh = 0;
  m.nodes.push_back(node);
  tinygltf::Scene scene;
  scene.name = info.name;
  scene.nodes = {0};
  m.scenes.push_back(scene);
  m.defaultScene = 0;

  tinygltf::AnimationChannel channel;
  channel.sampler = 0;
  channel.target_node = 0;
  channel.target_path = "weights";
  tinygltf::Animation anim;
  anim.name = "deformation";
  anim.samplers.push_back(std::move(sampler));
  anim.channels.push_back(channel);
  m.animations.push_back(anim);
}

}  // namespace

bool MakeGlbDocument(const RunInfo& info, const GlbTargets& planned, GlbDocument& doc, std::string& error) {
  doc = GlbDocument{};
  tinygltf::Model m;
  m.asset.version = "2.0";
  m.asset.generator = "ossivane-host";
  Builder b(m, doc);
  const Asset& asset = *info.asset;
  const size_t frames = static_cast<size_t>(info.frames.Count());
  doc.shape.frames = frames;
  doc.shape.materials = asset.materials.size();
  doc.shape.nameBytes = info.name.size();
  doc.shape.compact = planned.compact;
  if (planned.weights.size() != frames || planned.layouts.size() != frames * PrimitiveParts(asset).size()) {
    error = "the morph targets were not measured before the glTF binary was begun";
    return false;
  }
  // An animation of weights needs a target to move (the sink keeps the first frame's when no frame
  // moves, GlbTargets::firstKept).
  const std::vector<size_t> shown = ShownFrames(planned);
  if (shown.empty()) {
    error = "the glTF binary was begun without a morph target to show";
    return false;
  }

  // The buffer's views in the order of the steps: the materials' images, the rest mesh, the
  // animation's tables, the frames' targets.
  std::map<int, int> materialIndex;
  for (size_t i = 0; i < asset.materials.size(); ++i)
    materialIndex[static_cast<int>(i)] = b.Material(asset, asset.materials[i]);
  // One primitive per part (per material); parts without a face would be primitives without one.
  doc.parts = PrimitiveParts(asset);
  std::vector<tinygltf::Primitive> prims = RestPrimitives(b, info, materialIndex, doc);
  tinygltf::AnimationSampler sampler = FrameSampler(b, m, info, planned, shown);
  const TargetsLaid laid = MorphTargets(b, m, info, doc, planned, shown, prims);

  // The targets end each array on a four-byte boundary, the last one included (glb_sink.h).
  doc.binBytes = Aligned4(b.Cursor());
  // The plan is what the size check counted on before anything was built; the two must not drift. A
  // file takes at most the plan's bytes (every frame a target of floats), and exactly what its
  // targets' layouts say.
  const uint64_t plannedBytes = Aligned4(GlbFixedBytes(doc.shape, shown.size())) + laid.bytes;
  if (doc.binBytes != plannedBytes || doc.binBytes > GlbBinBytes(doc.shape)) {
    error = "the glTF buffer's layout (" + std::to_string(doc.binBytes) + " bytes) is not the one planned (" +
            std::to_string(plannedBytes) + ")";
    return false;
  }

  PlaceMesh(m, info, std::move(prims), std::move(sampler), planned, shown);
  doc.json = Json(m, doc.binBytes, b, laid.quantised);
  if (GlbFileBytes(doc.json.size(), doc.binBytes) > kMaxGlbBytes) {
    error = "the deformation is too large for one glTF binary (" +
            std::to_string(GlbFileBytes(doc.json.size(), doc.binBytes)) + " bytes): sample fewer frames";
    return false;
  }
  return true;
}

void MakeGlbRest(const RunInfo& info, tinygltf::Model& m, GlbDocument& doc, uint64_t& bytes) {
  doc = GlbDocument{};
  m = tinygltf::Model{};
  m.asset.version = "2.0";
  m.asset.generator = "ossivane-host";
  Builder b(m, doc);
  const Asset& asset = *info.asset;
  doc.shape.materials = asset.materials.size();
  doc.shape.nameBytes = info.name.size();
  std::map<int, int> materialIndex;
  for (size_t i = 0; i < asset.materials.size(); ++i)
    materialIndex[static_cast<int>(i)] = b.Material(asset, asset.materials[i]);
  doc.parts = PrimitiveParts(asset);
  tinygltf::Mesh mesh;
  mesh.name = info.name;
  mesh.primitives = RestPrimitives(b, info, materialIndex, doc);
  m.meshes.push_back(std::move(mesh));
  bytes = b.Cursor();
}

}  // namespace app
