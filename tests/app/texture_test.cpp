// Textures in formats a glTF file cannot carry, as the program's material reader meets them: a TGA or
// BMP file beside the mesh file, the same embedded in it, raw texels that a few formats embed. Each is
// kept as a PNG of the same size and pixels; a PNG or JPEG goes through untouched; what stb_image
// cannot decode, or what would take too much room, is left out with a warning, as before. Then the
// same through the program: an OBJ whose material names a TGA file.
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

#include "host_program.h"
#include "inputs/materials.h"
#include "mesh_reading.h"

namespace {

using app_testing::ReadFile;
using app_testing::TempDir;

// Pixels as stb_image gives them: rows top first, channels bytes each.
struct Pixels {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> bytes;
};

// A small image whose every byte differs from its neighbours', so that a row or channel out of place
// shows; with alpha, one texel translucent and one clear.
Pixels Pattern(int width, int height, int channels) {
  Pixels p{width, height, channels, std::vector<unsigned char>(static_cast<size_t>(width * height * channels))};
  for (size_t i = 0; i < p.bytes.size(); ++i) p.bytes[i] = static_cast<unsigned char>((i * 37 + 11) % 251);
  if (channels == 4) {
    for (size_t i = 3; i < p.bytes.size(); i += 4) p.bytes[i] = 255;
    p.bytes[3] = 128;
    p.bytes[7] = 0;
  }
  return p;
}

std::vector<unsigned char> Encode(const std::function<int(stbi_write_func*, void*)>& write) {
  std::vector<unsigned char> out;
  auto append = [](void* context, void* data, int size) {
    auto* o = static_cast<std::vector<unsigned char>*>(context);
    o->insert(o->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  };
  EXPECT_NE(write(append, &out), 0);
  return out;
}

std::vector<unsigned char> Tga(const Pixels& p, bool rle) {
  stbi_write_tga_with_rle = rle ? 1 : 0;
  return Encode([&](stbi_write_func* f, void* c) {
    return stbi_write_tga_to_func(f, c, p.width, p.height, p.channels, p.bytes.data());
  });
}
std::vector<unsigned char> Bmp(const Pixels& p) {
  return Encode([&](stbi_write_func* f, void* c) {
    return stbi_write_bmp_to_func(f, c, p.width, p.height, p.channels, p.bytes.data());
  });
}
std::vector<unsigned char> Png(const Pixels& p) {
  return Encode([&](stbi_write_func* f, void* c) {
    return stbi_write_png_to_func(f, c, p.width, p.height, p.channels, p.bytes.data(), p.width * p.channels);
  });
}
std::vector<unsigned char> Jpeg(const Pixels& p) {
  return Encode([&](stbi_write_func* f, void* c) {
    return stbi_write_jpg_to_func(f, c, p.width, p.height, p.channels, p.bytes.data(), 90);
  });
}

bool IsPng(const std::vector<unsigned char>& b) { return app::ImageMimeType(b) == "image/png"; }

Pixels Decode(const std::vector<unsigned char>& encoded) {
  Pixels p;
  unsigned char* d =
      stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &p.width, &p.height, &p.channels, 0);
  if (d == nullptr) return p;
  p.bytes.assign(d, d + static_cast<size_t>(p.width * p.height * p.channels));
  stbi_image_free(d);
  return p;
}

void ExpectSamePixels(const Pixels& got, const Pixels& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.channels, want.channels);
  EXPECT_TRUE(got.bytes == want.bytes) << "the pixels differ";
}

// A texture as a mesh file hands it to the reader: a file beside it, or embedded (encoded, or raw
// texels: width by height of them).
struct Source {
  std::vector<unsigned char> file;  // written as tex.<extension> beside the mesh file
  std::string extension;
  bool embedded = false;  // the file's bytes embedded instead
  unsigned texelWidth = 0, texelHeight = 0;
  std::vector<aiTexel> texels;  // raw texels embedded instead
};
Source File(std::vector<unsigned char> bytes, const char* extension) {
  Source s;
  s.file = std::move(bytes);
  s.extension = extension;
  return s;
}
Source Embedded(std::vector<unsigned char> bytes, const char* extension) {
  Source s = File(std::move(bytes), extension);
  s.embedded = true;
  return s;
}
Source RawTexels(unsigned width, unsigned height, std::vector<aiTexel> texels) {
  Source s;
  s.texelWidth = width;
  s.texelHeight = height;
  s.texels = std::move(texels);
  return s;
}

struct Read {
  app::Asset asset;
  app::Material material;
  std::vector<std::string> warnings;
};

// The material of an in-memory scene whose diffuse texture is source, read as the program reads a
// mesh file's.
Read ReadMaterial(const Source& s) {
  TempDir dir;
  aiScene scene;
  std::string name = "tex." + s.extension;
  if (!s.embedded && s.texels.empty()) {
    dir.Write(name, std::string(s.file.begin(), s.file.end()));
  } else {
    auto* t = new aiTexture;
    if (!s.texels.empty()) {
      t->mWidth = s.texelWidth;
      t->mHeight = s.texelHeight;
      // The reader must not read past what is there: the claimed size may be a lie.
      t->pcData = new aiTexel[s.texels.size()];
      std::copy(s.texels.begin(), s.texels.end(), t->pcData);
    } else {
      t->mWidth = static_cast<unsigned>(s.file.size());
      t->mHeight = 0;
      t->pcData = new aiTexel[(s.file.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
      std::memcpy(t->pcData, s.file.data(), s.file.size());
      std::strncpy(t->achFormatHint, s.extension.c_str(), HINTMAXTEXTURELEN - 1);
    }
    scene.mTextures = new aiTexture* [1] { t };
    scene.mNumTextures = 1;
    name = "*0";
  }
  aiMaterial m;
  const aiString materialName("skin");
  m.AddProperty(&materialName, AI_MATKEY_NAME);
  const aiString path(name);
  m.AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
  Read r;
  app::MaterialReader reader(scene, dir.Path(), r.asset, r.warnings);
  r.material = reader.Read(m);
  return r;
}

std::vector<aiTexel> Texels(const Pixels& p) {
  std::vector<aiTexel> t(static_cast<size_t>(p.width * p.height));
  for (size_t i = 0; i < t.size(); ++i) {
    const unsigned char* c = p.bytes.data() + i * static_cast<size_t>(p.channels);
    t[i].r = c[0];
    t[i].g = c[1];
    t[i].b = c[2];
    t[i].a = p.channels == 4 ? c[3] : 255;
  }
  return t;
}

struct KeptCase {
  const char* label;
  Source source;
  Pixels pixels;  // what the written PNG must decode to
};

TEST(Texture, InAFormatGltfCannotCarryIsKeptAsAPngOfTheSamePixels) {
  const Pixels rgba = Pattern(5, 3, 4), rgb = Pattern(7, 5, 3), grey = Pattern(3, 4, 1);
  Pixels opaque = rgba;
  for (size_t i = 3; i < opaque.bytes.size(); i += 4) opaque.bytes[i] = 255;
  const KeptCase cases[] = {
      {"TGA file with alpha", File(Tga(rgba, false), "tga"), rgba},
      {"TGA file, run-length encoded", File(Tga(rgb, true), "tga"), rgb},
      {"TGA file in grey", File(Tga(grey, false), "tga"), grey},
      // An odd width: BMP pads its rows to four bytes.
      {"BMP file", File(Bmp(rgb), "bmp"), rgb},
      {"TGA embedded", Embedded(Tga(rgba, true), "tga"), rgba},
      {"BMP embedded", Embedded(Bmp(rgb), "bmp"), rgb},
      {"raw texels with alpha", RawTexels(5, 3, Texels(rgba)), rgba},
      {"raw texels, opaque", RawTexels(5, 3, Texels(opaque)),
       [&] {
         Pixels p = opaque;
         p.channels = 3;
         p.bytes.clear();
         for (size_t i = 0; i < opaque.bytes.size(); i += 4)
           p.bytes.insert(p.bytes.end(), {opaque.bytes[i], opaque.bytes[i + 1], opaque.bytes[i + 2]});
         return p;
       }()},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Read r = ReadMaterial(c.source);
    EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
    ASSERT_EQ(r.asset.images.size(), 1u);
    ASSERT_TRUE(r.material.baseColourTexture.Used());
    const app::AssetImage& image = r.asset.images[0];
    EXPECT_EQ(image.mimeType, "image/png");
    ASSERT_TRUE(IsPng(image.bytes));
    ExpectSamePixels(Decode(image.bytes), c.pixels);
  }
}

TEST(Texture, ThatGltfCarriesGoesThroughByteForByte) {
  const Pixels rgb = Pattern(6, 4, 3);
  const struct {
    const char* label;
    std::vector<unsigned char> bytes;
    const char* mime;
    bool embedded;
  } cases[] = {{"PNG file", Png(rgb), "image/png", false},
               {"JPEG file", Jpeg(rgb), "image/jpeg", false},
               {"PNG embedded", Png(rgb), "image/png", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Read r = ReadMaterial(c.embedded ? Embedded(c.bytes, "img") : File(c.bytes, "img"));
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_EQ(r.asset.images.size(), 1u);
    EXPECT_EQ(r.asset.images[0].mimeType, c.mime);
    EXPECT_TRUE(r.asset.images[0].bytes == c.bytes);
  }
}

// A TGA header: uncompressed true colour of the given size, 32 bits a pixel, and no pixels after it.
std::vector<unsigned char> TgaHeader(unsigned width, unsigned height) {
  std::vector<unsigned char> h(18, 0);
  h[2] = 2;
  h[12] = static_cast<unsigned char>(width & 0xFF);
  h[13] = static_cast<unsigned char>(width >> 8);
  h[14] = static_cast<unsigned char>(height & 0xFF);
  h[15] = static_cast<unsigned char>(height >> 8);
  h[16] = 32;
  h.resize(h.size() + 64, 0x55);
  return h;
}

TEST(Texture, ThatCannotBeKeptIsLeftOutWithAWarning) {
  const std::vector<unsigned char> words{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  const std::vector<float> radiance(4 * 4 * 3, 2.5f);
  const std::vector<unsigned char> hdr =
      Encode([&](stbi_write_func* f, void* c) { return stbi_write_hdr_to_func(f, c, 4, 4, 3, radiance.data()); });
  const struct {
    const char* label;
    Source source;
    const char* why;
  } cases[] = {
      {"undecodable file", File(words, "tga"),
       "it is not a PNG or JPEG image, the kinds a glTF file carries, and cannot be turned into one: it is no image"},
      {"undecodable, embedded", Embedded(words, "tga"), "it is not a PNG or JPEG image"},
      {"a header that claims gigabytes", File(TgaHeader(60000, 60000), "tga"),
       "its pixels (60000 x 60000) would take more than 64 MiB"},
      {"a high-dynamic-range image", File(hdr, "hdr"), "it is a high-dynamic-range image"},
      // Counted in 32 bits, 65536 x 65536 texels would be none at all.
      {"raw texels whose count overflows", RawTexels(65536, 65536, std::vector<aiTexel>(4)),
       "its embedded raw texels cannot be used: its texels (65536 x 65536) would take more than 64 MiB"},
      {"raw texels beyond the limit", RawTexels(8192, 4096, std::vector<aiTexel>(4)), "would take more than 64 MiB"},
      {"no raw texels", RawTexels(0, 3, std::vector<aiTexel>(4)),
       "its embedded raw texels cannot be used: it holds no texels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Read r = ReadMaterial(c.source);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].rfind("the base colour texture \"", 0), 0u) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("\" of material \"skin\" is left out: it"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find(c.why), std::string::npos) << r.warnings[0];
    EXPECT_TRUE(r.asset.images.empty());
    EXPECT_FALSE(r.material.baseColourTexture.Used());
  }
}

// Through the program: the OBJ's material names a TGA file, and the glTF binary carries it as a PNG of
// the same pixels.
TEST(Texture, ATgaBesideAnObjComesOutInTheGlbAsThePngOfItsPixels) {
  TempDir dir;
  for (const char* f : {"bar.obj", "bar.mtl", "bar.json"})
    dir.Write(f, ReadFile(std::string(OSSIVANE_TEST_ASSETS) + "/" + f));
  const Pixels grain = Pattern(17, 9, 4);
  const std::vector<unsigned char> tga = Tga(grain, true);
  dir.Write("bar_grain.tga", std::string(tga.begin(), tga.end()));
  std::string mtl = ReadFile(dir / "bar.mtl");
  ASSERT_NE(mtl.find("bar_grain.png"), std::string::npos);
  mtl.replace(mtl.find("bar_grain.png"), std::strlen("bar_grain.png"), "bar_grain.tga");
  dir.Write("bar.mtl", mtl);
  const app_testing::Outcome o = app_testing::RunHost(
      {"run", (dir / "bar.json").string(), "--out", (dir / "out").string(), "--no-pictures", "--no-viewer"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find("left out"), std::string::npos) << o.err;
  app_testing::Written w;
  std::string error;
  ASSERT_TRUE(app_testing::ReadWritten((dir / "out" / "bar.glb").string(), w, error)) << error;
  EXPECT_EQ(w.images, 1u);
  ASSERT_EQ(w.materials.size(), 1u);
  const std::vector<unsigned char>& png = w.materials[0].baseColourTexture.image;
  ASSERT_TRUE(IsPng(png));
  ExpectSamePixels(Decode(png), grain);
}

}  // namespace
