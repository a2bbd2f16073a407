// What a mesh file holds beside the host mesh: the attributes of its points, its materials and their
// images, kept on the program's side so that the glTF a run writes carries them. The host's mesh has
// positions and triangles only; an Asset is aligned with it, point for point and face for face.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostcore/mesh.h"
#include "sdk/point3.h"

namespace app {

// An image as the file gave it, encoded (PNG or JPEG: what a glTF binary can carry).
struct AssetImage {
  std::string name;      // for messages and the glTF image's name
  std::string mimeType;  // "image/png" or "image/jpeg"
  std::vector<unsigned char> bytes;
};

// A material's use of an image. Wrap modes are glTF's sampler values (10497 repeat, 33071 clamp to
// edge, 33648 mirrored repeat).
struct TextureRef {
  int image = -1;  // into Asset::images; -1: none
  int texCoord = 0;
  int wrapS = 10497, wrapT = 10497;
  bool Used() const { return image >= 0; }
};

enum class AlphaMode { Opaque, Mask, Blend };

// A material in glTF's metallic-roughness terms; colours are linear.
struct Material {
  std::string name;
  std::array<float, 4> baseColour{1.0f, 1.0f, 1.0f, 1.0f};
  TextureRef baseColourTexture;
  float metallic = 1.0f, roughness = 1.0f;
  TextureRef metallicRoughnessTexture;
  TextureRef normalTexture;
  float normalScale = 1.0f;
  std::array<float, 3> emissive{0.0f, 0.0f, 0.0f};
  TextureRef emissiveTexture;
  AlphaMode alphaMode = AlphaMode::Opaque;
  float alphaCutoff = 0.5f;
  bool doubleSided = false;
};

// A run of points and faces that share a material: one glTF primitive. Faces of a part use only its
// points. Parts lie one after the other and cover every point and face.
struct Part {
  int material = -1;  // into Asset::materials; -1: none
  size_t firstPoint = 0, points = 0;
  size_t firstFace = 0, faces = 0;
  int texCoordSets = 0;  // how many of Asset::texCoords the part's points carry
  int colourSets = 0;    // and of Asset::colours
};

// The up axis of a mesh file: its own (mesh_file.h), or the one a description names.
enum class UpAxis { FromFile, Y, Z };

// The mesh file an asset was read from, as the program opened it, so that a saved scene can record
// it and `load` can read it again (mesh_record.h).
struct AssetSource {
  std::string path;  // empty: no file, or one that could not be hashed
  UpAxis up = UpAxis::FromFile;
  uint64_t bytes = 0;
  std::string sha256;  // of its bytes, 64 lower-case hex digits
};

struct Asset {
  // Unit normals per point in the host's axes: the file's, or computed smooth ones when it had none.
  std::vector<Point3> normals;
  bool fileNormals = false;
  // Points sharing a smoothing group share their recomputed normal: the points at one position with
  // the same file normal, split by the file only for a seam (or, without file normals, all the points
  // at one position). Groups are numbered from 0.
  std::vector<int> smoothing;
  int smoothingGroups = 0;
  // Texture coordinate sets per point, in glTF's convention (v runs down the image).
  std::vector<std::vector<std::array<float, 2>>> texCoords;
  // Vertex colour sets per point, linear RGBA.
  std::vector<std::vector<std::array<float, 4>>> colours;
  std::vector<Material> materials;
  std::vector<AssetImage> images;
  std::vector<Part> parts;
  AssetSource source;
};

// Numbers the smoothing groups of mesh: points at one position fall in one group, split where the
// given normals (one per point, or none) differ; a zero normal stands for none given.
void FindSmoothingGroups(const host::Mesh& mesh, const std::vector<Point3>* normals, Asset& asset);

// The record of a mesh that no file describes (a generated one, or one a scene file held): one part
// without material, and the smooth normals of its faces.
Asset PlainAsset(const host::Mesh& mesh);

// True when asset describes mesh point for point and face for face.
bool Fits(const Asset& asset, const host::Mesh& mesh);

}  // namespace app
