// assimp, in process, as a program built on it plays our files: each glTF binary of make_files.sh
// imported with the flags such a program uses to keep a file's vertices (none that joins, splits or
// pre-transforms them), and its positions at every sampled frame computed from assimp's own data
// alone, compared with the module's OBJ frames:
// - a skin: the meshes' bones (their offset matrices, assimp's name for a joint's inverse bind matrix,
//   and their weights), the node hierarchy, and the animation's position, rotation and scaling keys,
//   each point placed as glTF skinning defines it (sum of weight * joint's global transform * inverse
//   bind * rest point; the skinned mesh's own node does not move it);
// - a bake: the meshes' anim meshes (assimp holds each morph target as whole positions) and the morph
//   channels' weights, moved by the mesh node's global transform.
// Frame N is sampled at the animation's first key time plus (N - first frame) / 30 s.
//
// Environment: OSSIVANE_CLIENT_FILES, the root make_files.sh wrote.
#include <assimp/anim.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "client_files.h"

namespace {

using clients::ClientFile;
using clients::Row;
using clients::Vec3;

// The tolerances: a skin must play within 1e-5 of the mesh's size; plain float targets are exact but
// for the sums' rounding.
constexpr double kSkinBound = 1e-5;
constexpr double kFloatBakeBound = 1e-6;

std::string Root() {
  const char* root = std::getenv("OSSIVANE_CLIENT_FILES");
  return root ? root : "";
}

double Seconds(double ticks, const aiAnimation& a) { return ticks / (a.mTicksPerSecond > 0 ? a.mTicksPerSecond : 1.0); }

// The earliest key time of the animation, in seconds.
double FirstKey(const aiAnimation& a) {
  double first = INFINITY;
  for (unsigned c = 0; c < a.mNumChannels; ++c) {
    const aiNodeAnim& n = *a.mChannels[c];
    if (n.mNumPositionKeys) first = std::min(first, Seconds(n.mPositionKeys[0].mTime, a));
    if (n.mNumRotationKeys) first = std::min(first, Seconds(n.mRotationKeys[0].mTime, a));
    if (n.mNumScalingKeys) first = std::min(first, Seconds(n.mScalingKeys[0].mTime, a));
  }
  for (unsigned c = 0; c < a.mNumMorphMeshChannels; ++c)
    if (a.mMorphMeshChannels[c]->mNumKeys) first = std::min(first, Seconds(a.mMorphMeshChannels[c]->mKeys[0].mTime, a));
  return first;
}

// A track's value at t (seconds), linear between keys (spherical for rotations), held outside them.
template <typename Key, typename Mix>
auto Sample(const Key* keys, unsigned n, double t, const aiAnimation& a, Mix mix) -> decltype(keys[0].mValue) {
  if (n == 1 || t <= Seconds(keys[0].mTime, a)) return keys[0].mValue;
  for (unsigned k = 1; k < n; ++k) {
    const double t1 = Seconds(keys[k].mTime, a);
    if (t <= t1) {
      const double t0 = Seconds(keys[k - 1].mTime, a);
      const float f = t1 > t0 ? static_cast<float>((t - t0) / (t1 - t0)) : 1.0f;
      return mix(keys[k - 1].mValue, keys[k].mValue, f);
    }
  }
  return keys[n - 1].mValue;
}

aiMatrix4x4 LocalAt(const aiNode& node, const aiAnimation* anim, double t) {
  if (anim) {
    for (unsigned c = 0; c < anim->mNumChannels; ++c) {
      const aiNodeAnim& ch = *anim->mChannels[c];
      if (ch.mNodeName != node.mName) continue;
      aiVector3D position, scaling;
      aiQuaternion rotation;
      aiVector3D restScaling, restPosition;
      aiQuaternion restRotation;
      node.mTransformation.Decompose(restScaling, restRotation, restPosition);
      const auto lerp = [](const aiVector3D& x, const aiVector3D& y, float f) { return x + (y - x) * f; };
      position = ch.mNumPositionKeys ? Sample(ch.mPositionKeys, ch.mNumPositionKeys, t, *anim, lerp) : restPosition;
      scaling = ch.mNumScalingKeys ? Sample(ch.mScalingKeys, ch.mNumScalingKeys, t, *anim, lerp) : restScaling;
      rotation = ch.mNumRotationKeys ? Sample(ch.mRotationKeys, ch.mNumRotationKeys, t, *anim,
                                              [](const aiQuaternion& x, const aiQuaternion& y, float f) {
                                                aiQuaternion out;
                                                aiQuaternion::Interpolate(out, x, y, f);
                                                return out;
                                              })
                                     : restRotation;
      return aiMatrix4x4(scaling, rotation, position);
    }
  }
  return node.mTransformation;
}

void Globals(const aiNode& node, const aiMatrix4x4& parent, const aiAnimation* anim, double t,
             std::map<std::string, aiMatrix4x4>& out) {
  const aiMatrix4x4 global = parent * LocalAt(node, anim, t);
  out[node.mName.C_Str()] = global;
  for (unsigned c = 0; c < node.mNumChildren; ++c) Globals(*node.mChildren[c], global, anim, t, out);
}

// Every node that holds each mesh, in the hierarchy's order.
void MeshNodes(const aiNode& node, std::vector<std::pair<const aiNode*, unsigned>>& out) {
  for (unsigned m = 0; m < node.mNumMeshes; ++m) out.emplace_back(&node, node.mMeshes[m]);
  for (unsigned c = 0; c < node.mNumChildren; ++c) MeshNodes(*node.mChildren[c], out);
}

Vec3 Of(const aiVector3D& v) { return {v.x, v.y, v.z}; }

// What assimp shows of one file at time t: every mesh instance's vertices, in world space. False, with
// why, where assimp's data lacks what the form needs.
bool Positions(const aiScene& scene, bool skinned, double t, std::vector<Vec3>& out, std::string& why) {
  const aiAnimation* anim = scene.mNumAnimations ? scene.mAnimations[0] : nullptr;
  std::map<std::string, aiMatrix4x4> global;
  Globals(*scene.mRootNode, aiMatrix4x4(), anim, t, global);
  std::vector<std::pair<const aiNode*, unsigned>> instances;
  MeshNodes(*scene.mRootNode, instances);
  out.clear();
  for (const auto& [node, index] : instances) {
    const aiMesh& mesh = *scene.mMeshes[index];
    if (skinned) {
      if (!mesh.mNumBones) {
        why = std::string("mesh \"") + mesh.mName.C_Str() + "\" has no bones";
        return false;
      }
      std::vector<aiVector3D> sum(mesh.mNumVertices);
      std::vector<float> total(mesh.mNumVertices, 0.0f);
      for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone& bone = *mesh.mBones[b];
        const auto joint = global.find(bone.mName.C_Str());
        if (joint == global.end()) {
          why = std::string("bone \"") + bone.mName.C_Str() + "\" names no node";
          return false;
        }
        const aiMatrix4x4 m = joint->second * bone.mOffsetMatrix;
        for (unsigned w = 0; w < bone.mNumWeights; ++w) {
          const aiVertexWeight& vw = bone.mWeights[w];
          sum[vw.mVertexId] += (m * mesh.mVertices[vw.mVertexId]) * vw.mWeight;
          total[vw.mVertexId] += vw.mWeight;
        }
      }
      for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        if (std::fabs(total[v] - 1.0f) > 1e-3f) {
          why = "vertex " + std::to_string(v) + " of mesh \"" + mesh.mName.C_Str() + "\" has weights summing to " +
                std::to_string(total[v]);
          return false;
        }
        out.push_back(Of(sum[v]));
      }
      continue;
    }
    // The morph weights of this node at t: the latest key at or before t (the bake's keys step), the
    // anim meshes' own weights where no channel names the node.
    std::vector<float> weights(mesh.mNumAnimMeshes, 0.0f);
    for (unsigned k = 0; k < mesh.mNumAnimMeshes; ++k) weights[k] = mesh.mAnimMeshes[k]->mWeight;
    for (unsigned c = 0; anim && c < anim->mNumMorphMeshChannels; ++c) {
      const aiMeshMorphAnim& ch = *anim->mMorphMeshChannels[c];
      if (ch.mName != node->mName || !ch.mNumKeys) continue;
      unsigned at = 0;
      for (unsigned k = 0; k < ch.mNumKeys; ++k)
        if (Seconds(ch.mKeys[k].mTime, *anim) <= t + 1e-6) at = k;
      std::fill(weights.begin(), weights.end(), 0.0f);
      const aiMeshMorphKey& key = ch.mKeys[at];
      for (unsigned i = 0; i < key.mNumValuesAndWeights; ++i)
        if (key.mValues[i] < weights.size()) weights[key.mValues[i]] = static_cast<float>(key.mWeights[i]);
    }
    const aiMatrix4x4& m = global[node->mName.C_Str()];
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      aiVector3D p = mesh.mVertices[v];
      for (unsigned k = 0; k < mesh.mNumAnimMeshes; ++k) {
        const aiAnimMesh& target = *mesh.mAnimMeshes[k];
        if (weights[k] != 0.0f && target.mVertices) p += (target.mVertices[v] - mesh.mVertices[v]) * weights[k];
      }
      out.push_back(Of(m * p));
    }
  }
  if (out.empty()) {
    why = "no mesh";
    return false;
  }
  return true;
}

// Opens file and compares its frames; the row says what came of it.
Row Play(const ClientFile& file, bool skinned, double bound) {
  Row row{"assimp", file.name, file.form, false, 0, bound, ""};
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file.glb, 0);
  if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
    row.note = std::string("refused: ") + importer.GetErrorString();
    return row;
  }
  if (!scene->mNumAnimations) {
    row.note = "no animation";
    return row;
  }
  const double first = FirstKey(*scene->mAnimations[0]);
  if (!std::isfinite(first)) {
    row.note = "the animation has no keys";
    return row;
  }
  clients::Comparison comparison;
  const float size = clients::Size(file.frames.front().points);
  std::vector<Vec3> positions;
  for (size_t k = 0; k < file.frames.size(); ++k) {
    const double t = first + (file.frames[k].frame - file.frames.front().frame) / 30.0;
    std::string why;
    if (!Positions(*scene, skinned, t, positions, why) ||
        (k == 0 && !comparison.Pair(positions, file.frames.front().points, why))) {
      row.note = why;
      return row;
    }
    row.error = std::max(row.error, static_cast<double>(comparison.Error(positions, file.frames[k].points, size)));
  }
  row.opens = true;
  return row;
}

struct FormCase {
  const char* form;
  bool skinned;
  double bound;
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.form; }

const FormCase kForms[] = {{"skin", true, kSkinBound}, {"bake", false, kFloatBakeBound}};

class AssimpClient : public ::testing::TestWithParam<FormCase> {};

TEST_P(AssimpClient, PlaysEveryFileAsTheModuleDeformedIt) {
  const FormCase& c = GetParam();
  std::string error;
  const std::vector<ClientFile> files = clients::FindFiles(Root(), c.form, error);
  ASSERT_FALSE(files.empty()) << error;
  std::vector<Row> rows;
  for (const ClientFile& file : files) {
    ASSERT_GT(clients::Motion(file), 1e-3) << file.name << ": its frames do not move, which proves nothing";
    rows.push_back(Play(file, c.skinned, c.bound));
    const Row& r = rows.back();
    EXPECT_TRUE(r.opens) << file.glb << ": " << r.note;
    EXPECT_LE(r.error, c.bound) << file.glb << ": assimp's positions are off by " << r.error << " of the mesh's size";
  }
  EXPECT_TRUE(clients::WriteRows(Root(), std::string("assimp_") + c.form, rows));
}

INSTANTIATE_TEST_SUITE_P(Forms, AssimpClient, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.form); });

}  // namespace
