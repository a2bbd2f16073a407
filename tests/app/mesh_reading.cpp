#include "mesh_reading.h"

#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <tiny_gltf.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

namespace app_testing {

namespace {

// One component of an accessor's element as a reader takes it: floats as they are, normalised integers
// by glTF's rule (c / 32767 for SHORT, no less than -1).
float Component(const unsigned char* at, int componentType, bool normalized) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t c;
      std::memcpy(&c, at, sizeof c);
      return normalized ? std::max(static_cast<float>(c) / 32767.0f, -1.0f) : static_cast<float>(c);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return normalized ? static_cast<float>(*at) / 255.0f : static_cast<float>(*at);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t c;
      std::memcpy(&c, at, sizeof c);
      return normalized ? static_cast<float>(c) / 65535.0f : static_cast<float>(c);
    }
    default: {
      float f;
      std::memcpy(&f, at, sizeof f);
      return f;
    }
  }
}

// The values of an accessor, tightly packed: its view's elements (zeros where it has none), then its
// sparse ones in their places.
std::vector<float> Floats(const tinygltf::Model& m, int index, int width) {
  const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
  const size_t componentBytes = static_cast<size_t>(tinygltf::GetComponentSizeInBytes(a.componentType));
  std::vector<float> out(a.count * static_cast<size_t>(width), 0.0f);
  auto read = [&](int viewIndex, size_t offset, size_t count, auto place) {
    const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(viewIndex)];
    const unsigned char* base = m.buffers[static_cast<size_t>(v.buffer)].data.data() + v.byteOffset + offset;
    const size_t stride = v.byteStride ? v.byteStride : width * componentBytes;
    for (size_t e = 0; e < count; ++e)
      for (int c = 0; c < width; ++c)
        out[place(e) * static_cast<size_t>(width) + static_cast<size_t>(c)] =
            Component(base + e * stride + static_cast<size_t>(c) * componentBytes, a.componentType, a.normalized);
  };
  if (a.bufferView >= 0) read(a.bufferView, a.byteOffset, a.count, [](size_t e) { return e; });
  if (a.sparse.isSparse) {
    const tinygltf::BufferView& iv = m.bufferViews[static_cast<size_t>(a.sparse.indices.bufferView)];
    const unsigned char* at =
        m.buffers[static_cast<size_t>(iv.buffer)].data.data() + iv.byteOffset + a.sparse.indices.byteOffset;
    std::vector<size_t> places(static_cast<size_t>(a.sparse.count));
    for (size_t e = 0; e < places.size(); ++e) {
      uint32_t i = 0;
      if (a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) std::memcpy(&i, at + 4 * e, 4);
      if (a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        uint16_t s16;
        std::memcpy(&s16, at + 2 * e, 2);
        i = s16;
      }
      if (a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) i = at[e];
      places[e] = i < a.count ? i : 0;
    }
    read(a.sparse.values.bufferView, static_cast<size_t>(a.sparse.values.byteOffset), places.size(),
         [&](size_t e) { return places[e]; });
  }
  return out;
}

std::vector<unsigned> Indices(const tinygltf::Model& m, int index) {
  const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
  const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
  const unsigned char* base = m.buffers[static_cast<size_t>(v.buffer)].data.data() + v.byteOffset + a.byteOffset;
  std::vector<unsigned> out(a.count);
  for (size_t i = 0; i < a.count; ++i) {
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
      std::memcpy(&out[i], base + 4 * i, 4);
    else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
      out[i] = reinterpret_cast<const uint16_t*>(base)[i];
    else
      out[i] = base[i];
  }
  return out;
}

std::vector<unsigned char> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Word(const std::vector<unsigned char>& b, size_t at) {
  uint32_t w = 0;
  if (at + 4 <= b.size()) std::memcpy(&w, b.data() + at, 4);
  return w;
}

void PutWord(std::vector<unsigned char>& b, uint32_t w) {
  const size_t at = b.size();
  b.resize(at + 4);
  std::memcpy(b.data() + at, &w, 4);
}

}  // namespace

bool Uncompress(const std::vector<unsigned char>& glb, std::vector<unsigned char>& out, bool& compressed,
                std::string& error) {
  compressed = false;
  if (glb.size() < 20 || Word(glb, 0) != 0x46546C67u || Word(glb, 16) != 0x4E4F534Au) {
    error = "not a glTF binary";
    return false;
  }
  const size_t jsonLength = Word(glb, 12);
  const size_t binAt = 20 + jsonLength;
  if (binAt + 8 > glb.size() || Word(glb, binAt + 4) != 0x004E4942u) {
    error = "no binary chunk after the JSON";
    return false;
  }
  const size_t binLength = Word(glb, binAt);
  if (binAt + 8 + binLength > glb.size()) {
    error = "the binary chunk is cut short";
    return false;
  }
  const unsigned char* bin = glb.data() + binAt + 8;
  nlohmann::json j = nlohmann::json::parse(glb.begin() + 20, glb.begin() + static_cast<std::ptrdiff_t>(binAt));
  const char* kExt = "EXT_meshopt_compression";
  std::vector<unsigned char> data;
  for (nlohmann::json& v : j["bufferViews"]) {
    while (data.size() % 4) data.push_back(0);
    const size_t at = data.size();
    const size_t length = v["byteLength"].get<size_t>();
    if (v.contains("extensions") && v["extensions"].contains(kExt)) {
      const nlohmann::json& e = v["extensions"][kExt];
      const size_t offset = e.value("byteOffset", size_t{0}), bytes = e["byteLength"].get<size_t>();
      const size_t count = e["count"].get<size_t>(), stride = e["byteStride"].get<size_t>();
      if (e.value("buffer", 0) != 0 || e.value("mode", "") != "ATTRIBUTES" || offset + bytes > binLength ||
          count * stride != length) {
        error = "a compressed view that does not describe its data";
        return false;
      }
      data.resize(at + length);
      if (meshopt_decodeVertexBuffer(data.data() + at, count, stride, bin + offset, bytes) != 0) {
        error = "a compressed view that does not decode";
        return false;
      }
      v.erase("extensions");
      compressed = true;
    } else {
      const size_t offset = v.value("byteOffset", size_t{0});
      if (v.value("buffer", 0) != 0 || offset + length > binLength) {
        error = "a view outside the binary chunk";
        return false;
      }
      data.insert(data.end(), bin + offset, bin + offset + length);
    }
    v["buffer"] = 0;
    v["byteOffset"] = at;
  }
  j["buffers"] = nlohmann::json::array({{{"byteLength", data.size()}}});
  for (const char* list : {"extensionsUsed", "extensionsRequired"})
    if (j.contains(list)) {
      nlohmann::json kept = nlohmann::json::array();
      for (const auto& name : j[list])
        if (name != kExt) kept.push_back(name);
      j[list] = kept;
    }
  while (data.size() % 4) data.push_back(0);
  std::string text = j.dump();
  while (text.size() % 4) text.push_back(' ');
  out.clear();
  PutWord(out, 0x46546C67u);
  PutWord(out, 2);
  PutWord(out, static_cast<uint32_t>(28 + text.size() + data.size()));
  PutWord(out, static_cast<uint32_t>(text.size()));
  PutWord(out, 0x4E4F534Au);
  out.insert(out.end(), text.begin(), text.end());
  PutWord(out, static_cast<uint32_t>(data.size()));
  PutWord(out, 0x004E4942u);
  out.insert(out.end(), data.begin(), data.end());
  return true;
}

bool ReadWritten(const std::string& path, Written& out, std::string& error) {
  tinygltf::Model m;
  tinygltf::TinyGLTF loader;
  std::string warn;
  // tinygltf knows nothing of the vertex codec: the views are decoded into a plain file first.
  std::vector<unsigned char> plain;
  bool compressed = false;
  if (!Uncompress(FileBytes(path), plain, compressed, error)) return false;
  // The images are compared as the bytes the file carries, not decoded.
  loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                           void*) { return true; },
                        nullptr);
  if (!loader.LoadBinaryFromMemory(&m, &error, &warn, plain.data(), static_cast<unsigned>(plain.size()))) return false;
  out = Written{};
  out.compressed = compressed;
  // The weight each target is shown at: at the k-th time, target k alone, a frames x frames table.
  if (!m.animations.empty() && !m.animations[0].samplers.empty()) {
    const std::vector<float> table = Floats(m, m.animations[0].samplers[0].output, 1);
    size_t frames = 0;
    while ((frames + 1) * (frames + 1) <= table.size()) ++frames;
    for (size_t k = 0; k < frames; ++k) out.targetWeights.push_back(table[k * frames + k]);
  }
  out.images = m.images.size();
  for (const tinygltf::Node& n : m.nodes)
    out.nodeTurned =
        out.nodeTurned || !n.rotation.empty() || !n.scale.empty() || !n.translation.empty() || !n.matrix.empty();
  for (const tinygltf::Material& g : m.materials) {
    MaterialInfo mi;
    mi.name = g.name;
    for (size_t c = 0; c < 4 && c < g.pbrMetallicRoughness.baseColorFactor.size(); ++c)
      mi.baseColour[c] = static_cast<float>(g.pbrMetallicRoughness.baseColorFactor[c]);
    mi.metallic = static_cast<float>(g.pbrMetallicRoughness.metallicFactor);
    mi.roughness = static_cast<float>(g.pbrMetallicRoughness.roughnessFactor);
    mi.alphaMode = g.alphaMode;
    mi.alphaCutoff = static_cast<float>(g.alphaCutoff);
    mi.doubleSided = g.doubleSided;
    const int t = g.pbrMetallicRoughness.baseColorTexture.index;
    if (t >= 0) {
      const tinygltf::Texture& tex = m.textures[static_cast<size_t>(t)];
      const tinygltf::Image& img = m.images[static_cast<size_t>(tex.source)];
      const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(img.bufferView)];
      const unsigned char* b = m.buffers[static_cast<size_t>(v.buffer)].data.data() + v.byteOffset;
      mi.baseColourTexture.image.assign(b, b + v.byteLength);
      mi.baseColourTexture.texCoord = g.pbrMetallicRoughness.baseColorTexture.texCoord;
      if (tex.sampler >= 0) {
        mi.baseColourTexture.wrapS = m.samplers[static_cast<size_t>(tex.sampler)].wrapS;
        mi.baseColourTexture.wrapT = m.samplers[static_cast<size_t>(tex.sampler)].wrapT;
      }
    }
    out.materials.push_back(mi);
  }
  for (const tinygltf::Mesh& mesh : m.meshes)
    for (const tinygltf::Primitive& p : mesh.primitives) {
      Primitive prim;
      prim.material = p.material;
      const std::vector<float> pos = Floats(m, p.attributes.at("POSITION"), 3);
      prim.vertices.resize(pos.size() / 3);
      std::vector<float> nrm;
      if (p.attributes.count("NORMAL")) nrm = Floats(m, p.attributes.at("NORMAL"), 3);
      for (size_t i = 0; i < prim.vertices.size(); ++i) {
        Vertex& v = prim.vertices[i];
        v.pos = {pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]};
        if (!nrm.empty()) {
          v.normal = {nrm[3 * i], nrm[3 * i + 1], nrm[3 * i + 2]};
          v.hasNormal = true;
        }
      }
      for (int c = 0; p.attributes.count("TEXCOORD_" + std::to_string(c)); ++c) {
        const std::vector<float> uv = Floats(m, p.attributes.at("TEXCOORD_" + std::to_string(c)), 2);
        for (size_t i = 0; i < prim.vertices.size(); ++i) prim.vertices[i].uv.push_back({uv[2 * i], uv[2 * i + 1]});
      }
      for (int c = 0; p.attributes.count("COLOR_" + std::to_string(c)); ++c) {
        const std::vector<float> col = Floats(m, p.attributes.at("COLOR_" + std::to_string(c)), 4);
        for (size_t i = 0; i < prim.vertices.size(); ++i)
          prim.vertices[i].colour.push_back({col[4 * i], col[4 * i + 1], col[4 * i + 2], col[4 * i + 3]});
      }
      prim.indices = Indices(m, p.indices);
      for (size_t t = 0; t < p.targets.size(); ++t) {
        const auto& target = p.targets[t];
        const float weight = t < out.targetWeights.size() ? out.targetWeights[t] : 1.0f;
        auto vecs = [&](const char* name) {
          std::vector<Vec3> out;
          if (!target.count(name)) return out;
          const std::vector<float> f = Floats(m, target.at(name), 3);
          // What a viewer adds at the target's time, in single precision.
          for (size_t i = 0; i + 2 < f.size(); i += 3)
            out.push_back({weight * f[i], weight * f[i + 1], weight * f[i + 2]});
          return out;
        };
        prim.positionOffsets.push_back(vecs("POSITION"));
        prim.normalOffsets.push_back(vecs("NORMAL"));
      }
      out.primitives.push_back(std::move(prim));
    }
  return true;
}

bool ReadInput(const std::string& path, bool rawUp, std::vector<Read>& out, std::string& error) {
  Assimp::Importer importer;
  importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, rawUp);
  const aiScene* s =
      importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices);
  if (s == nullptr) {
    error = importer.GetErrorString();
    return false;
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  out.clear();
  for (unsigned k = 0; k < s->mNumMeshes; ++k) {
    const aiMesh& m = *s->mMeshes[k];
    Read r;
    const aiMaterial& mat = *s->mMaterials[m.mMaterialIndex];
    aiString name;
    mat.Get(AI_MATKEY_NAME, name);
    r.material.name = name.C_Str();
    aiColor4D c(1, 1, 1, 1);
    if (mat.Get(AI_MATKEY_BASE_COLOR, c) != AI_SUCCESS) {
      mat.Get(AI_MATKEY_COLOR_DIFFUSE, c);
      c.a = 1;
    }
    r.material.baseColour = {c.r, c.g, c.b, c.a};
    mat.Get(AI_MATKEY_METALLIC_FACTOR, r.material.metallic);
    mat.Get(AI_MATKEY_ROUGHNESS_FACTOR, r.material.roughness);
    aiString tex;
    if (mat.GetTexture(aiTextureType_BASE_COLOR, 0, &tex) == AI_SUCCESS ||
        mat.GetTexture(aiTextureType_DIFFUSE, 0, &tex) == AI_SUCCESS)
      r.material.baseColourTexture.image = FileBytes(folder / tex.C_Str());
    for (unsigned i = 0; i < m.mNumVertices; ++i) {
      Vertex v;
      v.pos = {m.mVertices[i].x, m.mVertices[i].y, m.mVertices[i].z};
      if (m.HasNormals()) {
        v.normal = {m.mNormals[i].x, m.mNormals[i].y, m.mNormals[i].z};
        v.hasNormal = true;
      }
      for (unsigned t = 0; m.HasTextureCoords(t); ++t)
        v.uv.push_back({m.mTextureCoords[t][i].x, 1.0f - m.mTextureCoords[t][i].y});
      for (unsigned t = 0; m.HasVertexColors(t); ++t)
        v.colour.push_back({m.mColors[t][i].r, m.mColors[t][i].g, m.mColors[t][i].b, m.mColors[t][i].a});
      r.vertices.push_back(v);
    }
    out.push_back(std::move(r));
  }
  return true;
}

namespace {

// A column-vector affine transform, m[row][column], in double precision.
struct M4 {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  M4 operator*(const M4& b) const {
    M4 o;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        o.m[r][c] = 0.0;
        for (int k = 0; k < 4; ++k) o.m[r][c] += m[r][k] * b.m[k][c];
      }
    return o;
  }
};

// glTF's T * R * S.
M4 Trs(const std::vector<double>& t, const std::vector<double>& r, const std::vector<double>& s) {
  const double x = r.size() == 4 ? r[0] : 0, y = r.size() == 4 ? r[1] : 0, z = r.size() == 4 ? r[2] : 0,
               w = r.size() == 4 ? r[3] : 1;
  const double rot[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  M4 a;
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) a.m[i][c] = rot[i][c] * (s.size() == 3 ? s[static_cast<size_t>(c)] : 1.0);
    a.m[i][3] = t.size() == 3 ? t[static_cast<size_t>(i)] : 0.0;
  }
  return a;
}

}  // namespace

bool PlaySkin(const std::string& path, Played& out, std::string& error) {
  tinygltf::Model m;
  tinygltf::TinyGLTF loader;
  std::string warn;
  loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                           void*) { return true; },
                        nullptr);
  if (!loader.LoadBinaryFromFile(&m, &error, &warn, path)) return false;
  out = Played{};
  if (m.skins.size() != 1 || m.animations.size() != 1) {
    error = "not one skin and one animation";
    return false;
  }
  const tinygltf::Skin& skin = m.skins[0];
  const tinygltf::Animation& anim = m.animations[0];
  const tinygltf::Value& frames = anim.extras.Get("frames");
  if (!frames.IsObject()) {
    error = "the animation's extras do not say its frames";
    return false;
  }
  const int first = frames.Get("first").GetNumberAsInt(), last = frames.Get("last").GetNumberAsInt(),
            step = frames.Get("step").GetNumberAsInt();
  for (int f = first; step > 0 && f <= last; f += step) out.frames.push_back(f);
  for (int j : skin.joints) out.joints.push_back(m.nodes[static_cast<size_t>(j)].name);
  const std::vector<float> ibm = Floats(m, skin.inverseBindMatrices, 16);
  std::vector<int> parent(m.nodes.size(), -1);
  for (size_t n = 0; n < m.nodes.size(); ++n)
    for (int c : m.nodes[n].children) parent[static_cast<size_t>(c)] = static_cast<int>(n);
  // Each channel's values, by node and path.
  std::map<std::pair<int, std::string>, std::vector<float>> channels;
  for (const tinygltf::AnimationChannel& c : anim.channels) {
    const int width = c.target_path == "rotation" ? 4 : 3;
    const tinygltf::AnimationSampler& s = anim.samplers[static_cast<size_t>(c.sampler)];
    if (m.accessors[static_cast<size_t>(s.input)].count != out.frames.size()) {
      error = "a sampler's keys are not the sampled frames";
      return false;
    }
    channels[{c.target_node, c.target_path}] = Floats(m, s.output, width);
  }
  for (const tinygltf::Primitive& p : m.meshes[0].primitives) {
    int sets = 0;
    while (p.attributes.count("JOINTS_" + std::to_string(sets))) ++sets;
    out.sets = std::max(out.sets, sets);
  }
  for (size_t k = 0; k < out.frames.size(); ++k) {
    std::vector<M4> local(m.nodes.size()), global(m.nodes.size());
    for (size_t n = 0; n < m.nodes.size(); ++n) {
      const tinygltf::Node& node = m.nodes[n];
      std::vector<double> t = node.translation, r = node.rotation, s = node.scale;
      const auto take = [&](const char* path, std::vector<double>& v, size_t width) {
        auto it = channels.find({static_cast<int>(n), path});
        if (it == channels.end()) return;
        v.assign(it->second.begin() + static_cast<std::ptrdiff_t>(k * width),
                 it->second.begin() + static_cast<std::ptrdiff_t>((k + 1) * width));
      };
      take("translation", t, 3);
      take("rotation", r, 4);
      take("scale", s, 3);
      local[n] = Trs(t, r, s);
    }
    // Parents before children: follow each chain up.
    for (size_t n = 0; n < m.nodes.size(); ++n) {
      M4 g = local[n];
      for (int q = parent[n]; q >= 0; q = parent[static_cast<size_t>(q)]) g = local[static_cast<size_t>(q)] * g;
      global[n] = g;
    }
    std::vector<M4> joint(skin.joints.size());
    for (size_t j = 0; j < skin.joints.size(); ++j) {
      M4 inv;
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) inv.m[r][c] = ibm[j * 16 + static_cast<size_t>(c * 4 + r)];
      joint[j] = global[static_cast<size_t>(skin.joints[j])] * inv;
    }
    std::vector<Vec3> points;
    for (const tinygltf::Primitive& p : m.meshes[0].primitives) {
      const std::vector<float> pos = Floats(m, p.attributes.at("POSITION"), 3);
      std::vector<std::vector<float>> joints, weights;
      for (int s = 0; p.attributes.count("JOINTS_" + std::to_string(s)); ++s) {
        joints.push_back(Floats(m, p.attributes.at("JOINTS_" + std::to_string(s)), 4));
        weights.push_back(Floats(m, p.attributes.at("WEIGHTS_" + std::to_string(s)), 4));
      }
      for (size_t i = 0; i < pos.size() / 3; ++i) {
        double q[3] = {0, 0, 0};
        for (size_t s = 0; s < joints.size(); ++s)
          for (size_t c = 0; c < 4; ++c) {
            const double w = weights[s][i * 4 + c];
            const M4& a = joint[static_cast<size_t>(joints[s][i * 4 + c])];
            for (int r = 0; r < 3; ++r)
              q[r] +=
                  w * (a.m[r][0] * pos[i * 3] + a.m[r][1] * pos[i * 3 + 1] + a.m[r][2] * pos[i * 3 + 2] + a.m[r][3]);
          }
        points.push_back({static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2])});
      }
    }
    out.points.push_back(std::move(points));
  }
  return true;
}

std::vector<Vec3> ObjPointsInGltf(const std::string& path) {
  std::vector<Vec3> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("v ", 0) != 0) continue;
    const char* p = line.c_str() + 2;
    char* end = nullptr;
    float v[3];
    for (float& c : v) {
      c = std::strtof(p, &end);
      p = end;
    }
    out.push_back({v[0], v[2], -v[1]});
  }
  return out;
}

}  // namespace app_testing
