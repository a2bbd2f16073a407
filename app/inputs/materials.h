// A mesh file's materials in glTF's terms, and the images they use, found safely: an image file is
// looked for only in the mesh file's folder and below it. An image in a format a glTF file cannot
// carry (TGA, BMP and the others stb_image decodes, or the raw texels a few formats embed) is turned
// into PNG, pixel for pixel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model/asset.h"

struct aiMaterial;
struct aiScene;

namespace app {

// Reads materials of one file into an asset, sharing each image between the materials that use it.
class MaterialReader {
 public:
  // folder: the mesh file's folder; warnings: where the images left out are told, one line each.
  MaterialReader(const aiScene& scene, std::filesystem::path folder, Asset& asset, std::vector<std::string>& warnings);

  // The material in glTF's metallic-roughness terms: the file's own factors where it has them (a glTF
  // file's), else the nearest (diffuse colour and opacity as base colour, no metal, roughness from
  // the shininess). A texture that cannot be had (missing, outside the folder, too large, an image
  // the program cannot decode) is left out with a warning; the material keeps its factors.
  Material Read(const aiMaterial& m);

 private:
  TextureRef Texture(const aiMaterial& m, const std::string& material, int type, const char* what);
  // The image at path (as the file names it) in asset.images; -1, with a warning, when it cannot be had.
  int Image(const std::string& path, const std::string& material, const char* what);
  bool Refuse(const std::string& path, const std::string& material, const char* what, const std::string& why);

  const aiScene& scene;
  std::filesystem::path folder;
  Asset& asset;
  std::vector<std::string>& warnings;
  std::map<std::string, int> images;  // by the path the file gives
};

// The MIME type of encoded image bytes that a glTF binary can carry ("image/png", "image/jpeg"), or
// empty.
std::string ImageMimeType(const std::vector<unsigned char>& bytes);

// The largest image the program takes, in encoded bytes and in decoded pixel bytes alike: larger is no
// texture a skin would use, and reading it would only cost.
constexpr std::uintmax_t kMaxImageBytes = 64u << 20;

// Encoded image bytes in another format (TGA, BMP, PSD, GIF's first frame, PNM: what stb_image
// decodes) as a PNG of the same size and pixels, its channels those of the source (grey, grey and
// alpha, RGB or RGBA), 8 bits each. False, with why (one line), for bytes that are no image stb_image
// decodes, a high-dynamic-range image (a PNG would lose its range), or one whose pixels would take
// more than kMaxImageBytes.
bool ConvertToPng(const std::vector<unsigned char>& encoded, std::vector<unsigned char>& png, std::string& why);

// Raw texels as assimp hands them over for an embedded texture (width by height, row by row, each
// blue, green, red, alpha) as a PNG: RGB when every texel is opaque, else RGBA. False, with why, for
// no texels or more than kMaxImageBytes of them.
bool TexelsToPng(const void* texels, unsigned width, unsigned height, std::vector<unsigned char>& png,
                 std::string& why);

}  // namespace app
