// Reading back, for the asset tests, what the host program wrote (its glTF binary, with tinygltf) and
// what it read (the mesh file, with assimp), both as plain vertices in glTF's y-up axes and glTF's
// texture convention (v running down the image).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace app_testing {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

struct Vertex {
  Vec3 pos{}, normal{};
  bool hasNormal = false;
  std::vector<Vec2> uv;
  std::vector<Vec4> colour;
};

struct Texture {
  std::vector<unsigned char> image;  // the encoded image
  int texCoord = 0;
  int wrapS = 10497, wrapT = 10497;
};

struct MaterialInfo {
  std::string name;
  Vec4 baseColour{1, 1, 1, 1};
  float metallic = 1, roughness = 1;
  std::string alphaMode = "OPAQUE";
  float alphaCutoff = 0.5f;
  bool doubleSided = false;
  Texture baseColourTexture;  // image empty: none
};

// One primitive of the written glTF: its rest vertices and, per morph target, the offsets it shows at
// its time: its stored values times its weight then, as a viewer adds them.
struct Primitive {
  std::vector<Vertex> vertices;
  std::vector<unsigned> indices;
  std::vector<std::vector<Vec3>> positionOffsets, normalOffsets;
  int material = -1;
};

struct Written {
  std::vector<Primitive> primitives;
  std::vector<MaterialInfo> materials;
  size_t images = 0;
  bool nodeTurned = false;           // the node carries a rotation, scale, translation or matrix
  std::vector<float> targetWeights;  // the animation's weight of target k at the k-th time
  bool compressed = false;           // some views were compressed with meshoptimizer's vertex codec
};

// False, with the reason, when the file is not a glTF binary tinygltf reads. Views compressed with
// meshoptimizer's vertex codec (EXT_meshopt_compression) are decoded first, and quantised values
// (KHR_mesh_quantization) read by glTF's rule for normalised integers.
bool ReadWritten(const std::string& path, Written& out, std::string& error);

// A glTF binary with every compressed view decoded into one plain binary buffer, the extension
// removed: what a reader that knows the codec sees. compressed: whether any view was. False, with the
// reason, for a file whose views do not decode or lie outside its binary chunk.
bool Uncompress(const std::vector<unsigned char>& glb, std::vector<unsigned char>& out, bool& compressed,
                std::string& error);

// A skinned glTF binary as a client plays it: at each key of its animation, every primitive's points
// (in the primitives' order) where glTF's skinning puts them, in double precision: the joints' global
// transforms through the node hierarchy, their inverse bind matrices, every JOINTS_n and WEIGHTS_n set
// of whatever component types.
struct Played {
  std::vector<int> frames;                // the sampled frames, from the animation's extras
  std::vector<std::string> joints;        // the joints' names
  int sets = 0;                           // the most JOINTS_n sets a primitive has
  std::vector<std::vector<Vec3>> points;  // points[k]: at the k-th key
};
bool PlaySkin(const std::string& path, Played& out, std::string& error);

// The points of an OBJ file the host program wrote (--obj: host axes), turned into glTF's.
std::vector<Vec3> ObjPointsInGltf(const std::string& path);

// One mesh of the file as assimp reads it with its hierarchy applied, and its material.
struct Read {
  MaterialInfo material;
  std::vector<Vertex> vertices;
};

// rawUp: a Collada file's coordinates as written, without the importer's turn to y-up.
bool ReadInput(const std::string& path, bool rawUp, std::vector<Read>& out, std::string& error);

}  // namespace app_testing
