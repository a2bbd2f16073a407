/*
 * Works out one flat colour per face by multiplying the material's base colour, the mean vertex
 * colour and an image sample at the face's centre. Images are decoded up front, one entry per
 * asset image, so a texture's index finds its entry directly. The product is formed in linear
 * light, and the result is converted to display values just before packing.
 */
#include "pictures/face_colours.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

struct Rgb {
  double r, g, b;
};

double ToLinear(double c) { return std::pow(c, 2.2); }
// Undoes ToLinear. The clamp comes before the power because products may exceed 1 and a negative
// base would give NaN.
int ToDisplay(double c) { return static_cast<int>(std::lround(std::pow(std::clamp(c, 0.0, 1.0), 1.0 / 2.2) * 255.0)); }

// A material's base colour image, decoded once for the picture.
struct Decoded {
  // A width of 0 marks an image that could not be decoded; FaceColours tests it before calling At.
  int width = 0, height = 0, channels = 0, bytesPerChannel = 1;
  std::vector<unsigned char> pixels;
  // The linear colour at texture coordinates (u, v), v running down the image, wrapped as the
  // material says.
  Rgb At(float u, float v, const TextureRef& ref) const {
    // The first mode clamps, the second mirrors, and other values repeat: 1.25 becomes 1.0, 0.75
    // or 0.25.
    auto wrap = [](double t, int mode) {
      if (mode == 33071) return std::clamp(t, 0.0, 1.0);
      if (mode == 33648) {
        const double f = std::fmod(std::fabs(t), 2.0);
        return f > 1.0 ? 2.0 - f : f;
      }
      return t - std::floor(t);
    };
    // Clamping and mirroring can return exactly 1.0, which would land one pixel past the edge
    // without the min.
    const int x = std::min(width - 1, static_cast<int>(wrap(u, ref.wrapS) * width));
    const int y = std::min(height - 1, static_cast<int>(wrap(v, ref.wrapT) * height));
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                      static_cast<size_t>(channels * bytesPerChannel);
    // The high byte of a 16-bit channel is enough for a picture.
    auto channel = [&](int c) {
      const int k = std::min(c, channels - 1);
      // The high byte is the last of a channel's bytes, so in a 16-bit image channel 1 is read at
      // offset 3.
      return pixels[at + static_cast<size_t>(k * bytesPerChannel + bytesPerChannel - 1)] / 255.0;
    };
    // One or two channels are read as grey, so that a second channel is not taken for green.
    if (channels < 3) return {ToLinear(channel(0)), ToLinear(channel(0)), ToLinear(channel(0))};
    return {ToLinear(channel(0)), ToLinear(channel(1)), ToLinear(channel(2))};
  }
};

std::vector<Decoded> DecodeImages(const Asset& a) {
  std::vector<Decoded> images(a.images.size());
  for (size_t i = 0; i < a.images.size(); ++i) {
    tinygltf::Image img;
    std::string err, warn;
    const std::vector<unsigned char>& bytes = a.images[i].bytes;
    // The size test matters because At reads pixels without checking. An image that fails keeps
    // its empty entry, and the indices of the others do not shift.
    if (tinygltf::LoadImageData(&img, 0, &err, &warn, 0, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr) &&
        img.width > 0 && img.height > 0 && img.component > 0 && (img.bits == 8 || img.bits == 16) &&
        img.image.size() >= static_cast<size_t>(img.width) * static_cast<size_t>(img.height) *
                                static_cast<size_t>(img.component) * static_cast<size_t>(img.bits / 8))
      images[i] = Decoded{img.width, img.height, img.component, img.bits / 8, std::move(img.image)};
  }
  return images;
}

}  // namespace

std::vector<Pixel> FaceColours(const std::vector<host::Face>& faces, const Asset& a) {
  // Faces that no part with a material covers keep this colour.
  std::vector<Pixel> out(faces.size(), kSkinColour);
  const std::vector<Decoded> images = DecodeImages(a);
  for (const Part& part : a.parts) {
    if (part.material < 0) continue;
    const Material& m = a.materials[static_cast<size_t>(part.material)];
    const TextureRef& tex = m.baseColourTexture;
    // The image is left out when the part lacks the texture's coordinate set or decoding failed;
    // the other factors still apply.
    const Decoded* image =
        tex.Used() && tex.texCoord < part.texCoordSets && images[static_cast<size_t>(tex.image)].width > 0
            ? &images[static_cast<size_t>(tex.image)]
            : nullptr;
    for (size_t f = part.firstFace; f < part.firstFace + part.faces && f < faces.size(); ++f) {
      const int* v = faces[f].v;
      Rgb c{m.baseColour[0], m.baseColour[1], m.baseColour[2]};
      if (part.colourSets > 0) {
        Rgb sum{0.0, 0.0, 0.0};
        for (int k = 0; k < 3; ++k) {
          // Vertex colours are averaged as they stand, without ToLinear, since they are taken as
          // linear already.
          const auto& vc = a.colours[0][static_cast<size_t>(v[k])];
          sum = {sum.r + vc[0] / 3.0, sum.g + vc[1] / 3.0, sum.b + vc[2] / 3.0};
        }
        c = {c.r * sum.r, c.g * sum.g, c.b * sum.b};
      }
      if (image != nullptr) {
        const auto& set = a.texCoords[static_cast<size_t>(tex.texCoord)];
        float u = 0.0f, w = 0.0f;
        for (int k = 0; k < 3; ++k) {
          // The mean is taken before wrapping, so corners at 0.9, 1.1 and 1.3 sample 1.1, which
          // repeats to 0.1.
          u += set[static_cast<size_t>(v[k])][0] / 3.0f;
          w += set[static_cast<size_t>(v[k])][1] / 3.0f;
        }
        const Rgb t = image->At(u, w, tex);
        c = {c.r * t.r, c.g * t.g, c.b * t.b};
      }
      out[f] = PackPixel(ToDisplay(c.r), ToDisplay(c.g), ToDisplay(c.b));
    }
  }
  return out;
}

}  // namespace app
