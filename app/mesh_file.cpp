#include "mesh_file.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>

namespace app {

bool ReadMeshFile(const std::string& path, host::Mesh& mesh, std::string& error) {
  Assimp::Importer importer;
  // Lines and points are not surfaces a skin is made of; dropping them keeps every face a triangle.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  // Normals and texture coordinates would split points along seams; only positions matter here.
  importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                                          aiComponent_COLORS | aiComponent_TEXCOORDS |
                                                          aiComponent_BONEWEIGHTS | aiComponent_ANIMATIONS |
                                                          aiComponent_TEXTURES | aiComponent_LIGHTS |
                                                          aiComponent_CAMERAS | aiComponent_MATERIALS);
  const aiScene* scene =
      importer.ReadFile(path, aiProcess_RemoveComponent | aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                  aiProcess_SortByPType | aiProcess_PreTransformVertices);
  if (scene == nullptr) {
    error = importer.GetErrorString();
    if (error.empty()) error = "the file could not be read";
    return false;
  }
  host::Mesh out;
  for (unsigned k = 0; k < scene->mNumMeshes; ++k) {
    const aiMesh* m = scene->mMeshes[k];
    if ((m->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    const int base = static_cast<int>(out.verts.size());
    for (unsigned i = 0; i < m->mNumVertices; ++i) {
      const aiVector3D& v = m->mVertices[i];
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
        error = "point " + std::to_string(i) + " of mesh " + std::to_string(k) + " is not finite";
        return false;
      }
      out.verts.emplace_back(v.x, v.y, v.z);
    }
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
      const aiFace& face = m->mFaces[f];
      if (face.mNumIndices != 3) continue;
      out.faces.push_back(host::Face{{base + static_cast<int>(face.mIndices[0]), base + static_cast<int>(face.mIndices[1]),
                                      base + static_cast<int>(face.mIndices[2])}});
    }
  }
  if (out.faces.empty()) {
    error = "the file holds no triangle";
    return false;
  }
  mesh = std::move(out);
  return true;
}

}  // namespace app
