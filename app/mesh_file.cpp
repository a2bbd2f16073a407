#include "mesh_file.h"

#include <assimp/commonMetaData.h>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>

#include "axes.h"
#include "materials.h"
#include "mesh_record.h"
#include "normals.h"
#include "progress.h"

namespace app {

namespace {

// Node hierarchies deeper than this are not a rigger's; the walk stops there rather than exhaust memory.
constexpr size_t kMaxNodes = 1u << 20;

struct Instance {
  const aiMesh* mesh;
  aiMatrix4x4 tm;
  bool identity;  // tm is exactly the identity: points are copied, not multiplied
};

bool ExactIdentity(const aiMatrix4x4& m) {
  const aiMatrix4x4 one;
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c)
      if (m[r][c] != one[r][c]) return false;
  return true;
}

// Every placement of a mesh by the node hierarchy, depth first. skipRoot: the root's transform is the
// importer's own conversion, not the file's (Collada's), and is left out.
std::vector<Instance> Placements(const aiScene& s, bool skipRoot) {
  std::vector<Instance> out;
  struct Visit {
    const aiNode* node;
    aiMatrix4x4 tm;
    bool identity;
  };
  std::vector<Visit> stack;
  const bool rootIdentity = skipRoot || ExactIdentity(s.mRootNode->mTransformation);
  stack.push_back({s.mRootNode, rootIdentity ? aiMatrix4x4() : s.mRootNode->mTransformation, rootIdentity});
  size_t visited = 0;
  while (!stack.empty() && ++visited <= kMaxNodes) {
    const Visit v = stack.back();
    stack.pop_back();
    for (unsigned i = 0; i < v.node->mNumMeshes; ++i)
      if (v.node->mMeshes[i] < s.mNumMeshes) out.push_back({s.mMeshes[v.node->mMeshes[i]], v.tm, v.identity});
    for (unsigned c = v.node->mNumChildren; c-- > 0;) {
      const aiNode* child = v.node->mChildren[c];
      if (child == nullptr) continue;
      const bool own = ExactIdentity(child->mTransformation);
      if (own)
        stack.push_back({child, v.tm, v.identity});
      else
        stack.push_back({child, v.identity ? child->mTransformation : v.tm * child->mTransformation, false});
    }
  }
  return out;
}

// A Collada file's up axis, read back from the rotation assimp's importer gives the root node (with its
// unit scale): each row of that matrix has one entry of magnitude s. The map turns the file's axes
// into y-up ones; false when the matrix is not such a rotation.
bool ColladaRootAxes(const aiMatrix4x4& m, AxisMap& out) {
  AxisMap r;
  bool used[3] = {false, false, false};
  for (unsigned row = 0; row < 3; ++row) {
    int col = -1;
    for (unsigned c = 0; c < 3; ++c)
      if (std::fabs(m[row][c]) > 0.0f) {
        if (col >= 0) return false;
        col = static_cast<int>(c);
      }
    if (col < 0 || used[col]) return false;
    used[col] = true;
    r.from[row] = col;
    r.negate[row] = m[row][static_cast<unsigned>(col)] < 0.0f;
  }
  // Then y-up to the host's z-up.
  const AxisMap y = AxisMap::YUp();
  for (int k = 0; k < 3; ++k) {
    out.from[k] = r.from[y.from[k]];
    out.negate[k] = y.negate[k] != r.negate[y.from[k]];
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The map from the file's axes to the host's; skipRoot: the root node's transform is the importer's
// conversion and is not applied.
AxisMap FileAxes(const aiScene& s, const std::string& path, UpAxis up, bool& skipRoot) {
  aiString format;
  const bool collada = s.mMetaData != nullptr && s.mMetaData->Get(AI_METADATA_SOURCE_FORMAT, format) &&
                       std::string(format.C_Str()).find("Collada") != std::string::npos;
  skipRoot = collada;
  if (up == UpAxis::Y) return AxisMap::YUp();
  if (up == UpAxis::Z) return AxisMap::ZUp();
  if (collada) {
    AxisMap m;
    if (ColladaRootAxes(s.mRootNode->mTransformation, m)) return m;
    skipRoot = false;
    return AxisMap::YUp();
  }
  int32_t ax[6];
  const char* keys[6] = {"UpAxis", "UpAxisSign", "FrontAxis", "FrontAxisSign", "CoordAxis", "CoordAxisSign"};
  bool fbx = s.mMetaData != nullptr;
  for (int k = 0; k < 6 && fbx; ++k) fbx = s.mMetaData->Get(keys[k], ax[k]);
  AxisMap m;
  if (fbx && AxisMap::FromFileAxes(ax[0], ax[1], ax[2], ax[3], ax[4], ax[5], m)) return m;
  if (Lower(std::filesystem::path(path).extension().string()) == ".stl") return AxisMap::ZUp();
  return AxisMap::YUp();
}

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// assimp's reason, told in the program's words first.
std::string Explain(const std::string& assimp) {
  const std::string why = OneLine(assimp);
  std::string what = "the file is damaged or is not what its name says";
  if (why.find("No suitable reader") != std::string::npos)
    what = "the file is not a mesh format the program reads";
  else if (why.find("Unable to open") != std::string::npos)
    what = "the file cannot be opened";
  else if (why.find("No meshes remaining") != std::string::npos)
    what = "the file holds no triangle (its meshes have only points or lines, or no faces)";
  else if (why.find("orphaned") != std::string::npos)
    what = "no node of the file's scene places any of its meshes";
  return what + (why.empty() ? "" : " (assimp: " + why + ")");
}

bool Finite(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

namespace {

// assimp's reports of its reading, as a stage's bar.
class ReadingProgress : public Assimp::ProgressHandler {
 public:
  explicit ReadingProgress(Stage& stage) : stage(stage) {}
  bool Update(float percentage) override {
    if (percentage >= 0.0f && percentage <= 1.0f) stage.Show(std::lround(percentage * 100.0f));
    return true;
  }

 private:
  Stage& stage;
};

// The importer's reading of the file, assimp's steps set for a skin; none when it cannot read it.
const aiScene* Import(Assimp::Importer& importer, const std::string& path, Stage& stage) {
  // The importer owns its handler and deletes it.
  importer.SetProgressHandler(new ReadingProgress(stage));
  // Lines and points are not surfaces a skin is made of; dropping them keeps every face a triangle.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  // What a skin's glTF does not carry. Tangents would split points that differ only in them.
  importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_TANGENTS_AND_BITANGENTS | aiComponent_BONEWEIGHTS |
                                                          aiComponent_ANIMATIONS | aiComponent_LIGHTS |
                                                          aiComponent_CAMERAS);
  // The up axis turns the root node; its rotation is how the file's <up_axis> is known (ColladaRootAxes).
  importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, false);
  return importer.ReadFile(path, aiProcess_RemoveComponent | aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                     aiProcess_SortByPType);
}

// The placements of the scene's meshes of triangles, grouped by material in the order the materials
// are first placed (one run of points per material). False, with error, when none is placed.
bool PlacedTriangles(const aiScene& scene, bool skipRoot, std::vector<Instance>& placed, std::string& error) {
  placed = Placements(scene, skipRoot);
  const size_t meshes = placed.size();
  placed.erase(std::remove_if(placed.begin(), placed.end(),
                              [](const Instance& i) {
                                return i.mesh == nullptr || (i.mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0;
                              }),
               placed.end());
  if (placed.empty()) {
    error = scene.mNumMeshes > 0 && meshes == 0 ? "no node of the file's scene places any of its meshes"
                                                : "the file holds no triangle";
    return false;
  }
  std::map<unsigned, size_t> firstUse;
  for (const Instance& i : placed) firstUse.emplace(i.mesh->mMaterialIndex, firstUse.size());
  std::stable_sort(placed.begin(), placed.end(), [&](const Instance& a, const Instance& b) {
    return firstUse[a.mesh->mMaterialIndex] < firstUse[b.mesh->mMaterialIndex];
  });
  return true;
}

// The placed meshes turned into one host mesh and its asset record, one mesh after the other.
class Conversion {
 public:
  Conversion(const aiScene& scene, const std::string& path, const AxisMap& axes, const std::vector<Instance>& placed,
             AssetSource source)
      : scene(scene),
        axes(axes),
        materials(scene, std::filesystem::path(path).parent_path(), result.asset, result.warnings) {
    Asset& asset = result.asset;
    asset.source = std::move(source);
    for (const Instance& i : placed) {
      uvSets = std::max(uvSets, i.mesh->GetNumUVChannels());
      colourSets = std::max(colourSets, i.mesh->GetNumColorChannels());
    }
    asset.texCoords.resize(uvSets);
    asset.colours.resize(colourSets);
  }

  // Adds the k-th placed mesh. False, with error, when it holds what the host's mesh cannot.
  bool Add(const Instance& inst, size_t k, std::string& error) {
    const aiMesh& m = *inst.mesh;
    Part& part = PartOf(m);
    const aiMatrix3x3 linear(inst.tm);
    // A mirroring placement, or a mirroring change of axes, turns the faces' fronts away unless their
    // windings are turned too; both together cancel.
    const bool flip = (!inst.identity && linear.Determinant() < 0.0f) != axes.Mirrors();
    const size_t base = result.mesh.verts.size();
    if (base + m.mNumVertices > static_cast<size_t>(INT32_MAX)) {
      error = "the file holds more points than the host's mesh can index";
      return false;
    }
    size_t faces = 0;
    if (!AddPoints(inst, linear, k, error) || !AddFaces(m, base, flip, k, faces, error)) return false;
    part.points += m.mNumVertices;
    part.faces += faces;
    part.texCoordSets = std::max(part.texCoordSets, static_cast<int>(m.GetNumUVChannels()));
    part.colourSets = std::max(part.colourSets, static_cast<int>(m.GetNumColorChannels()));
    return true;
  }

  // The mesh file, once every placed mesh is added. False, with error, when it holds no triangle.
  bool Finish(MeshFile& out, std::string& error) {
    if (result.mesh.faces.empty()) {
      error = "the file holds no triangle";
      return false;
    }
    DropUnreadTextures();
    SetNormals();
    out = std::move(result);
    return true;
  }

 private:
  // The part a mesh's points go into: a new one for a material not placed before.
  Part& PartOf(const aiMesh& m) {
    if (materialOf.count(m.mMaterialIndex) == 0) {
      Asset& asset = result.asset;
      int index = -1;
      const aiMaterial* mat = m.mMaterialIndex < scene.mNumMaterials ? scene.mMaterials[m.mMaterialIndex] : nullptr;
      aiString matName;
      // assimp makes up a material for a file that has none; that is no material of the file's.
      const bool madeUp = mat != nullptr && mat->Get(AI_MATKEY_NAME, matName) == AI_SUCCESS &&
                          std::string(matName.C_Str()) == AI_DEFAULT_MATERIAL_NAME;
      if (mat != nullptr && !madeUp) {
        asset.materials.push_back(materials.Read(*mat));
        index = static_cast<int>(asset.materials.size()) - 1;
      }
      materialOf.emplace(m.mMaterialIndex, index);
      Part part;
      part.material = index;
      part.firstPoint = result.mesh.verts.size();
      part.firstFace = result.mesh.faces.size();
      asset.parts.push_back(part);
    }
    return result.asset.parts.back();
  }

  // The mesh's points with their normals, texture coordinates and colours, in the host's axes.
  bool AddPoints(const Instance& inst, const aiMatrix3x3& linear, size_t k, std::string& error) {
    const aiMesh& m = *inst.mesh;
    aiMatrix3x3 normalTm = linear;
    normalTm.Inverse().Transpose();
    for (unsigned v = 0; v < m.mNumVertices; ++v) {
      const aiVector3D p = inst.identity ? m.mVertices[v] : inst.tm * m.mVertices[v];
      if (!Finite(p)) {
        error = "point " + std::to_string(v) + " of mesh " + std::to_string(k) + " is not finite";
        return false;
      }
      result.mesh.verts.push_back(axes.ToHost(Point3(p.x, p.y, p.z)));
      Point3 n;
      if (m.HasNormals()) {
        aiVector3D fn = inst.identity ? m.mNormals[v] : normalTm * m.mNormals[v];
        const float len2 = fn.SquareLength();
        if (Finite(fn) && len2 > 0.0f) {
          // A normal that is unit already keeps its bits.
          if (std::fabs(len2 - 1.0f) > 1e-5f) fn /= std::sqrt(len2);
          n = axes.ToHost(Point3(fn.x, fn.y, fn.z));
          anyNormals = true;
        }
      }
      normals.push_back(n);
      if (!AddTexCoords(m, v, k, error) || !AddColours(m, v, k, error)) return false;
    }
    return true;
  }

  bool AddTexCoords(const aiMesh& m, unsigned v, size_t k, std::string& error) {
    for (unsigned c = 0; c < uvSets; ++c) {
      std::array<float, 2> uv{0.0f, 0.0f};
      if (m.HasTextureCoords(c)) {
        const aiVector3D& t = m.mTextureCoords[c][v];
        if (!std::isfinite(t.x) || !std::isfinite(t.y)) {
          error = "texture coordinate " + std::to_string(v) + " of mesh " + std::to_string(k) + " is not finite";
          return false;
        }
        // assimp's v runs up the image, glTF's down.
        uv = {t.x, 1.0f - t.y};
      }
      result.asset.texCoords[c].push_back(uv);
    }
    return true;
  }

  bool AddColours(const aiMesh& m, unsigned v, size_t k, std::string& error) {
    for (unsigned c = 0; c < colourSets; ++c) {
      std::array<float, 4> col{1.0f, 1.0f, 1.0f, 1.0f};
      if (m.HasVertexColors(c)) {
        const aiColor4D& t = m.mColors[c][v];
        if (!std::isfinite(t.r) || !std::isfinite(t.g) || !std::isfinite(t.b) || !std::isfinite(t.a)) {
          error = "vertex colour " + std::to_string(v) + " of mesh " + std::to_string(k) + " is not finite";
          return false;
        }
        col = {std::clamp(t.r, 0.0f, 1.0f), std::clamp(t.g, 0.0f, 1.0f), std::clamp(t.b, 0.0f, 1.0f),
               std::clamp(t.a, 0.0f, 1.0f)};
      }
      result.asset.colours[c].push_back(col);
    }
    return true;
  }

  // The mesh's triangles, their points numbered from base; faces: how many.
  bool AddFaces(const aiMesh& m, size_t base, bool flip, size_t k, size_t& faces, std::string& error) {
    for (unsigned f = 0; f < m.mNumFaces; ++f) {
      const aiFace& face = m.mFaces[f];
      if (face.mNumIndices != 3) continue;
      if (face.mIndices[0] >= m.mNumVertices || face.mIndices[1] >= m.mNumVertices ||
          face.mIndices[2] >= m.mNumVertices) {
        error = "a face of mesh " + std::to_string(k) + " names a point the mesh does not have";
        return false;
      }
      host::Face hf{{static_cast<int>(base + face.mIndices[0]), static_cast<int>(base + face.mIndices[1]),
                     static_cast<int>(base + face.mIndices[2])}};
      if (flip) std::swap(hf.v[1], hf.v[2]);
      result.mesh.faces.push_back(hf);
      ++faces;
    }
    return true;
  }

  // A texture that reads a coordinate set its part's points do not have would be a fault in the glTF.
  void DropUnreadTextures() {
    Asset& asset = result.asset;
    for (const Part& part : asset.parts) {
      if (part.material < 0) continue;
      Material& mat = asset.materials[static_cast<size_t>(part.material)];
      for (auto [ref, what] : {std::pair<TextureRef*, const char*>{&mat.baseColourTexture, "base colour"},
                               {&mat.metallicRoughnessTexture, "metallic-roughness"},
                               {&mat.normalTexture, "normal"},
                               {&mat.emissiveTexture, "emissive"}})
        if (ref->Used() && ref->texCoord >= part.texCoordSets) {
          result.warnings.push_back(std::string("the ") + what + " texture \"" +
                                    asset.images[static_cast<size_t>(ref->image)].name + "\" of material \"" +
                                    mat.name + "\" is left out: it reads texture coordinate set " +
                                    std::to_string(ref->texCoord) + ", which the mesh does not have");
          *ref = TextureRef{};
        }
    }
  }

  // The file's normals where it has them, else (and where they are zero) the smoothing groups' own.
  void SetNormals() {
    host::Mesh& mesh = result.mesh;
    Asset& asset = result.asset;
    FindSmoothingGroups(mesh, anyNormals ? &normals : nullptr, asset);
    std::vector<Point3> smooth;
    GroupNormals(mesh.verts, mesh.faces, asset.smoothing, asset.smoothingGroups, smooth);
    asset.fileNormals = anyNormals;
    asset.normals = anyNormals ? std::move(normals) : smooth;
    for (size_t i = 0; i < asset.normals.size(); ++i) {
      if (asset.normals[i] == Point3()) asset.normals[i] = smooth[i];
      // A point on no face of any area still needs a unit normal in glTF.
      if (asset.normals[i] == Point3()) asset.normals[i] = Point3(0.0f, 0.0f, 1.0f);
    }
  }

  const aiScene& scene;
  const AxisMap axes;
  MeshFile result;  // before materials, which writes into it
  MaterialReader materials;
  unsigned uvSets = 0, colourSets = 0;
  std::vector<Point3> normals;  // the file's, one a point; zero where it has none
  bool anyNormals = false;
  std::map<unsigned, int> materialOf;  // the file's material index to the asset's (-1: none)
};

}  // namespace

bool ReadMeshFile(const std::string& path, UpAxis up, MeshFile& out, std::string& error) {
  // The bytes are known before they are read: a saved scene records them, so that load reads the
  // same file again (mesh_record.h). A file that cannot be hashed is only not recorded.
  AssetSource source;
  std::string unhashed;
  if (HashFile(path, source.bytes, source.sha256, unhashed)) {
    source.path = path;
    source.up = up;
  }
  Stage stage("reading " + std::filesystem::path(path).filename().string(), 100);
  Assimp::Importer importer;
  const aiScene* scene = Import(importer, path, stage);
  if (scene == nullptr || scene->mRootNode == nullptr) {
    error = Explain(importer.GetErrorString());
    return false;
  }
  bool skipRoot = false;
  const AxisMap axes = FileAxes(*scene, path, up, skipRoot);
  std::vector<Instance> placed;
  if (!PlacedTriangles(*scene, skipRoot, placed, error)) return false;
  Conversion conversion(*scene, path, axes, placed, std::move(source));
  for (size_t k = 0; k < placed.size(); ++k)
    if (!conversion.Add(placed[k], k, error)) return false;
  return conversion.Finish(out, error);
}

}  // namespace app
