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
      const std::string filter = e.value("filter", "NONE");
      if (filter == "EXPONENTIAL" && stride % 4 == 0) {
        meshopt_decodeFilterExp(data.data() + at, count, stride);
      } else if (filter != "NONE") {
        error = "a compressed view with a filter " + filter + " that is not read here";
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
  // The weights of the targets at each sampled time: a times x targets table (STEP: as they are).
  std::vector<float> table;
  size_t times = 0;
  if (!m.animations.empty() && !m.animations[0].samplers.empty()) {
    table = Floats(m, m.animations[0].samplers[0].output, 1);
    times = m.accessors[static_cast<size_t>(m.animations[0].samplers[0].input)].count;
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
      // What a viewer adds at each time: the targets' values times their weights then, in single
      // precision. Without an animation, each target at weight 1 in turn.
      const size_t targets = p.targets.size();
      const bool animated = times > 0 && targets > 0 && table.size() == times * targets;
      std::vector<std::vector<float>> stored[2];
      for (const auto& target : p.targets)
        for (int a = 0; a < 2; ++a) {
          const char* name = a == 0 ? "POSITION" : "NORMAL";
          stored[a].push_back(target.count(name) ? Floats(m, target.at(name), 3) : std::vector<float>());
        }
      const size_t shown = animated ? times : targets;
      if (out.primitives.empty()) out.targetWeights.assign(shown, 0.0f);
      for (size_t k = 0; k < shown; ++k)
        for (int a = 0; a < 2; ++a) {
          std::vector<Vec3> sum(prim.vertices.size(), Vec3{0, 0, 0});
          for (size_t t = 0; t < targets; ++t) {
            const float weight = animated ? table[k * targets + t] : (t == k ? 1.0f : 0.0f);
            if (weight == 0.0f || stored[a][t].empty()) continue;
            if (out.primitives.empty() && a == 0) out.targetWeights[k] = weight;
            for (size_t i = 0; i < sum.size() && 3 * i + 2 < stored[a][t].size(); ++i)
              for (int c = 0; c < 3; ++c) sum[i][c] += weight * stored[a][t][3 * i + c];
          }
          (a == 0 ? prim.positionOffsets : prim.normalOffsets).push_back(sum);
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

}  // namespace app_testing
