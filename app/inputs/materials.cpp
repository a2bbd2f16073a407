/*
 * Converts assimp materials into the program's own, collecting the images they use in the asset.
 * Read takes the factors and asks Texture for each map; Texture settles the coordinate set and
 * wrapping and asks Image for an index. Image finds the bytes, embedded or in a file below the
 * mesh's folder, and has them converted to PNG if they are neither PNG nor JPEG. A texture that
 * cannot be had costs a warning and gets index -1, while the material itself is still returned.
 * The images map remembers each path's result, failures included, for the later materials of the
 * same reader.
 */
#include "inputs/materials.h"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace app {

namespace {

// Decal has no counterpart of its own here and is treated as Clamp; a mode not named, Wrap among
// them, takes the default.
int WrapMode(aiTextureMapMode m) {
  switch (m) {
    case aiTextureMapMode_Clamp:
    case aiTextureMapMode_Decal: return 33071;
    case aiTextureMapMode_Mirror: return 33648;
    default: return 10497;
  }
}

// On failure out is left untouched, so a caller can set its default beforehand. Infinite and NaN
// values count as absent.
bool GetFloat(const aiMaterial& m, const char* key, unsigned type, unsigned index, float& out) {
  ai_real v = 0;
  if (m.Get(key, type, index, v) != AI_SUCCESS || !std::isfinite(v)) return false;
  out = static_cast<float>(v);
  return true;
}

// All or nothing: one channel that is not finite rejects the whole colour, and out keeps what it
// held.
bool GetColour(const aiMaterial& m, const char* key, unsigned type, unsigned index, aiColor4D& out) {
  aiColor4D c;
  if (m.Get(key, type, index, c) != AI_SUCCESS) return false;
  if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a)) return false;
  out = c;
  return true;
}

// A NaN fails both comparisons and would come back unchanged; the callers pass values already
// found finite.
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Pixels (rows top first, channels bytes each) as a PNG.
bool EncodePng(const unsigned char* pixels, int width, int height, int channels, std::vector<unsigned char>& png,
               std::string& why) {
  png.clear();
  // stb_image_write takes a plain function pointer, so the lambda captures nothing and reaches png
  // through context.
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  // The last argument is the row stride: rows are packed, with no padding between them.
  if (stbi_write_png_to_func(append, &png, width, height, channels, pixels, width * channels) == 0 || png.empty()) {
    why = "its pixels could not be written as PNG";
    return false;
  }
  return true;
}

// The pixel bytes of an image of that size, or more than kMaxImageBytes when they would overflow.
std::uintmax_t PixelBytes(std::uintmax_t width, std::uintmax_t height, std::uintmax_t channels) {
  if (width == 0 || height == 0) return 0;
  // Dividing the limit instead of multiplying the sides avoids the overflow being tested for. With
  // a limit of 64 MiB, 4096 x 4096 at 4 channels gives 67108864, exactly the limit, which callers
  // still accept because they compare with >.
  if (width > kMaxImageBytes || height > kMaxImageBytes / width) return kMaxImageBytes + 1;
  return width * height * channels;
}

}  // namespace

// Checks run from cheap to costly: the size of the input, the header, the pixel count, and only
// then the decoding, which allocates the full image.
bool ConvertToPng(const std::vector<unsigned char>& encoded, std::vector<unsigned char>& png, std::string& why) {
  if (encoded.empty() || encoded.size() > kMaxImageBytes) {
    why = encoded.empty() ? "the image is empty" : "the image is larger than 64 MiB";
    return false;
  }
  // The limit just tested keeps the size within an int, the type stb_image takes.
  const int size = static_cast<int>(encoded.size());
  int width = 0, height = 0, channels = 0;
  // The size first, from the header alone: a few bytes may claim an image of gigabytes.
  if (stbi_info_from_memory(encoded.data(), size, &width, &height, &channels) == 0) {
    const char* reason = stbi_failure_reason();
    why = std::string("it is no image the program can decode") +
          (reason != nullptr ? std::string(" (stb_image: ") + reason + ")" : "");
    return false;
  }
  // Asked before decoding, because stbi_load would silently reduce such an image to 8 bits a
  // channel.
  if (stbi_is_hdr_from_memory(encoded.data(), size) != 0) {
    why = "it is a high-dynamic-range image, whose range a PNG cannot hold";
    return false;
  }
  // Counted at 4 channels whatever the file has, so the limit depends on the dimensions alone.
  if (width <= 0 || height <= 0 || channels < 1 || channels > 4 ||
      PixelBytes(static_cast<std::uintmax_t>(width), static_cast<std::uintmax_t>(height), 4) > kMaxImageBytes) {
    why = "its pixels (" + std::to_string(width) + " x " + std::to_string(height) + ") would take more than 64 MiB";
    return false;
  }
  int w = 0, h = 0, n = 0;
  // A requested channel count of 0 keeps the file's own, which arrives in n. The deleter returns
  // the pixels to stb_image on every path out.
  std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load_from_memory(encoded.data(), size, &w, &h, &n, 0),
                                                         stbi_image_free);
  // The limit was applied to the header's dimensions, so a decoded size that differs from them is
  // refused.
  if (pixels == nullptr || w != width || h != height || n < 1 || n > 4) {
    // stb_image's reason belongs to its last failure, so it is asked for only when the load itself
    // returned null.
    const char* reason = pixels == nullptr ? stbi_failure_reason() : nullptr;
    why = std::string("it cannot be decoded") + (reason != nullptr ? std::string(" (stb_image: ") + reason + ")" : "");
    return false;
  }
  return EncodePng(pixels.get(), w, h, n, png, why);
}

bool TexelsToPng(const void* texels, unsigned width, unsigned height, std::vector<unsigned char>& png,
                 std::string& why) {
  // A zero width or height gives 0 bytes, reported below as holding no texels.
  const std::uintmax_t bytes = PixelBytes(width, height, 4);
  if (texels == nullptr || bytes == 0) {
    why = "it holds no texels";
    return false;
  }
  if (bytes > kMaxImageBytes) {
    why = "its texels (" + std::to_string(width) + " x " + std::to_string(height) + ") would take more than 64 MiB";
    return false;
  }
  const auto* t = static_cast<const aiTexel*>(texels);
  const size_t count = static_cast<size_t>(width) * height;
  // One texel with alpha under 255 keeps the fourth channel for the whole image. A fully opaque 2
  // x 2 image takes 12 bytes instead of 16.
  const bool opaque = std::all_of(t, t + count, [](const aiTexel& x) { return x.a == 255; });
  const size_t channels = opaque ? 3 : 4;
  std::vector<unsigned char> pixels(count * channels);
  for (size_t i = 0; i < count; ++i) {
    unsigned char* p = pixels.data() + i * channels;
    // Copied by member name because aiTexel stores blue first, while PNG rows want red first.
    p[0] = t[i].r;
    p[1] = t[i].g;
    p[2] = t[i].b;
    if (!opaque) p[3] = t[i].a;
  }
  return EncodePng(pixels.data(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(channels), png,
                   why);
}

// Goes by the leading bytes, never by a file name or a declared type, so a wrongly named image is
// still recognised.
std::string ImageMimeType(const std::vector<unsigned char>& b) {
  static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The length is tested first; std::equal would otherwise read past the end of a short image.
  if (b.size() >= sizeof png && std::equal(png, png + sizeof png, b.begin())) return "image/png";
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "image/jpeg";
  return "";
}

MaterialReader::MaterialReader(const aiScene& scene, std::filesystem::path folder, Asset& asset,
                               std::vector<std::string>& warnings)
    : scene(scene), folder(std::move(folder)), asset(asset), warnings(warnings) {}

Material MaterialReader::Read(const aiMaterial& m) {
  Material out;
  aiString name;
  if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) out.name = name.C_Str();
  const std::string label = out.name.empty() ? std::string("(unnamed)") : out.name;

  aiColor4D c(1, 1, 1, 1);
  float opacity = 1.0f;
  // Whether a base colour exists decides how later gaps are filled: pbr also picks the metallic
  // default and rules out the shininess fallback.
  const bool pbr = GetColour(m, AI_MATKEY_BASE_COLOR, c);
  if (!pbr) {
    // The result can be ignored: without a diffuse colour c stays white. Its alpha is then
    // replaced, since in this older model transparency comes from the opacity value.
    GetColour(m, AI_MATKEY_COLOR_DIFFUSE, c);
    c.a = 1.0f;
    if (GetFloat(m, AI_MATKEY_OPACITY, opacity)) c.a = opacity;
  }
  out.baseColour = {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(c.a)};

  float f = 0.0f;
  // Without a factor, a material with a base colour gets 1, glTF's own default, and an older one
  // gets 0.
  out.metallic = GetFloat(m, AI_MATKEY_METALLIC_FACTOR, f) ? Clamp01(f) : pbr ? 1.0f : 0.0f;
  // A given roughness wins; otherwise an older material's shininess is converted, an exponent of 6
  // giving sqrt(2 / 8) = 0.5. If neither applies, roughness keeps the value Material starts with.
  if (GetFloat(m, AI_MATKEY_ROUGHNESS_FACTOR, f)) {
    out.roughness = Clamp01(f);
  } else if (!pbr && GetFloat(m, AI_MATKEY_SHININESS, f) && f > 0.0f) {
    // The usual correspondence of a Phong exponent and a microfacet roughness.
    out.roughness = Clamp01(std::sqrt(2.0f / (f + 2.0f)));
  }

  out.baseColourTexture = Texture(m, label, aiTextureType_BASE_COLOR, "base colour");
  // Diffuse is the fallback, also after a base colour image was refused. If both name the same
  // path, the second lookup finds the stored result and adds no second warning.
  if (!out.baseColourTexture.Used()) out.baseColourTexture = Texture(m, label, aiTextureType_DIFFUSE, "base colour");
  // glTF's metallic-roughness image, as assimp keeps it for a glTF file.
  out.metallicRoughnessTexture = Texture(m, label, aiTextureType_UNKNOWN, "metallic-roughness");
  out.normalTexture = Texture(m, label, aiTextureType_NORMALS, "normal");
  if (out.normalTexture.Used() && GetFloat(m, AI_MATKEY_GLTF_TEXTURE_SCALE(aiTextureType_NORMALS, 0), f))
    out.normalScale = f;

  aiColor4D e(0, 0, 0, 1);
  if (GetColour(m, AI_MATKEY_COLOR_EMISSIVE, e)) out.emissive = {Clamp01(e.r), Clamp01(e.g), Clamp01(e.b)};
  out.emissiveTexture = Texture(m, label, aiTextureType_EMISSIVE, "emissive");
  // glTF multiplies the emissive image by the factor: a file that gives the image alone means it as is.
  if (out.emissiveTexture.Used() && out.emissive == std::array<float, 3>{0.0f, 0.0f, 0.0f})
    out.emissive = {1.0f, 1.0f, 1.0f};

  aiString mode;
  // A stated mode wins over the alpha value, and one that is neither MASK nor BLEND counts as
  // opaque. With no mode at all, a base colour alpha of 0.5 selects blending.
  if (m.Get(AI_MATKEY_GLTF_ALPHAMODE, mode) == AI_SUCCESS) {
    const std::string s = mode.C_Str();
    out.alphaMode = s == "MASK" ? AlphaMode::Mask : s == "BLEND" ? AlphaMode::Blend : AlphaMode::Opaque;
  } else if (out.baseColour[3] < 1.0f) {
    out.alphaMode = AlphaMode::Blend;
  }
  // A negative cutoff is ignored and the default stays.
  if (GetFloat(m, AI_MATKEY_GLTF_ALPHACUTOFF, f) && f >= 0.0f) out.alphaCutoff = f;
  int twoSided = 0;
  if (m.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS) out.doubleSided = twoSided != 0;
  return out;
}

// Only the first texture of the type is read; further layers are ignored. The result can carry
// wrap modes and a coordinate set and still have image -1.
TextureRef MaterialReader::Texture(const aiMaterial& m, const std::string& material, int type, const char* what) {
  TextureRef ref;
  const auto t = static_cast<aiTextureType>(type);
  if (m.GetTextureCount(t) == 0) return ref;
  aiString path;
  // Preset to Wrap, which remains for a direction the material says nothing about.
  aiTextureMapMode modes[3] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
  if (m.GetTexture(t, 0, &path, nullptr, nullptr, nullptr, nullptr, modes) != AI_SUCCESS) return ref;
  int uv = 0;
  // An index outside assimp's range of coordinate sets is dropped, leaving the default set.
  if (m.Get(AI_MATKEY_UVWSRC(t, 0), uv) == AI_SUCCESS && uv >= 0 && uv < AI_MAX_NUMBER_OF_TEXTURECOORDS)
    ref.texCoord = uv;
  ref.wrapS = WrapMode(modes[0]);
  ref.wrapT = WrapMode(modes[1]);
  ref.image = Image(path.C_Str(), material, what);
  return ref;
}

// The false is discarded: Image uses the comma operator to record the warning and then return
// slot, which is still -1.
bool MaterialReader::Refuse(const std::string& path, const std::string& material, const char* what,
                            const std::string& why) {
  warnings.push_back(std::string("the ") + what + " texture \"" + path + "\" of material \"" + material +
                     "\" is left out: " + why);
  return false;
}

int MaterialReader::Image(const std::string& path, const std::string& material, const char* what) {
  auto known = images.find(path);
  if (known != images.end()) return known->second;
  // The failure is stored before anything is tried, so each early return leaves the path marked as
  // unusable, and the warning names only the first material that asked. The reference holds
  // because nothing else is inserted into images before its last use.
  int& slot = images[path];
  slot = -1;

  AssetImage image;
  bool texels = false;
  if (const aiTexture* embedded = scene.GetEmbeddedTexture(path.c_str())) {
    image.name = embedded->mFilename.length > 0 ? embedded->mFilename.C_Str() : path;
    // assimp gives an encoded image a height of 0 and puts its length in bytes in mWidth; any
    // other height means rows of texels.
    if (embedded->mHeight != 0) {
      // Raw texels: the file embeds no encoded image, only its pixels.
      std::string why;
      if (!TexelsToPng(embedded->pcData, embedded->mWidth, embedded->mHeight, image.bytes, why))
        return Refuse(path, material, what, "its embedded raw texels cannot be used: " + why), slot;
      texels = true;
    } else {
      if (embedded->pcData == nullptr || embedded->mWidth == 0)
        return Refuse(path, material, what, "the embedded image is empty"), slot;
      // Here mWidth is a byte count, tested before that many bytes are copied.
      if (embedded->mWidth > kMaxImageBytes)
        return Refuse(path, material, what, "the embedded image is larger than 64 MiB"), slot;
      const auto* data = reinterpret_cast<const unsigned char*>(embedded->pcData);
      image.bytes.assign(data, data + embedded->mWidth);
    }
  } else {
    // Files written on Windows separate folders with backslashes.
    std::string rel = path;
    for (char& ch : rel)
      if (ch == '\\') ch = '/';
    // A drive letter is a root name only on Windows, so the check below also looks for a colon in
    // second place.
    const std::filesystem::path p(rel);
    if (rel.empty()) return Refuse(path, material, what, "it has no file name"), slot;
    if (p.is_absolute() || p.has_root_name() || (rel.size() > 1 && rel[1] == ':'))
      return Refuse(path, material, what, "an absolute path may name any file; give it relative to the mesh file"),
             slot;
    // Folding the dots first lets maps/../skin.png through as skin.png, while maps/../../skin.png
    // becomes ../skin.png and is refused.
    const std::filesystem::path normal = p.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
      return Refuse(path, material, what, "the path leaves the mesh file's folder"), slot;
    const std::filesystem::path full = folder / normal;
    std::error_code ec;
    // A link inside the folder may still lead out of it.
    const std::filesystem::path real = std::filesystem::canonical(full, ec);
    // This call overwrites ec, but if the first one failed, real is empty and is_regular_file
    // turns it down. An empty folder stands for the current one, as canonical needs a path that
    // exists.
    const std::filesystem::path base = std::filesystem::canonical(folder.empty() ? "." : folder, ec);
    if (ec || !std::filesystem::is_regular_file(real, ec))
      return Refuse(path, material, what, "no such file " + full.string()), slot;
    // Both paths are resolved by now, so a leading .. means that a link led outside; an empty
    // result means that no relative path exists.
    const std::filesystem::path inside = real.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..")
      return Refuse(path, material, what, "the file lies outside the mesh file's folder"), slot;
    // On an error file_size returns the largest uintmax_t, so a file whose size cannot be had is
    // refused here as well.
    if (std::filesystem::file_size(real, ec) > kMaxImageBytes)
      return Refuse(path, material, what, "the file is larger than 64 MiB"), slot;
    std::ifstream in(real, std::ios::binary);
    image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A stream that failed to open has its fail bit set without end of file, which is the case
    // caught here.
    if (!in.good() && !in.eof()) return Refuse(path, material, what, "the file cannot be read"), slot;
    // The name comes from the path as written, not from the target of a link.
    image.name = normal.filename().string();
  }
  // PNG and JPEG bytes are kept exactly as they came, without being decoded.
  image.mimeType = ImageMimeType(image.bytes);
  if (texels) {
    image.mimeType = "image/png";
  } else if (image.mimeType.empty()) {
    // A format a glTF file cannot carry: the same pixels, as PNG.
    std::vector<unsigned char> png;
    std::string why;
    if (!ConvertToPng(image.bytes, png, why))
      return Refuse(path, material, what,
                    "it is not a PNG or JPEG image, the kinds a glTF file carries, and cannot be turned into one: " +
                        why),
             slot;
    image.bytes = std::move(png);
    image.mimeType = "image/png";
  }
  // Appended only once everything has succeeded, so a refused image leaves no gap. The index is
  // taken after the push: the first image gets 0.
  asset.images.push_back(std::move(image));
  slot = static_cast<int>(asset.images.size()) - 1;
  return slot;
}

}  // namespace app
