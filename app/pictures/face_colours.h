// The colour each face of a skin is drawn in, unlit, as a viewer would show it: its material's base
// colour times its points' vertex colours and, where the material has a base colour image, that image
// at the face's centre. A mesh without materials is drawn in one skin colour.
#pragma once

#include <algorithm>
#include <vector>

#include "hostcore/mesh.h"
#include "model/asset.h"
#include "pictures/raster.h"

namespace app {

constexpr Pixel kSkinColour = PackPixel(219, 168, 128);

// One colour per face, in display (sRGB) values; asset is aligned with the faces' points.
std::vector<Pixel> FaceColours(const std::vector<host::Face>& faces, const Asset& asset);

// c with each channel times shade (0 to 1).
inline Pixel Shaded(Pixel c, float shade) {
  const int s = std::clamp(static_cast<int>(shade * 256.0f + 0.5f), 0, 256);
  return PackPixel(static_cast<int>(((c >> 16) & 0xFFu) * static_cast<unsigned>(s) >> 8),
                   static_cast<int>(((c >> 8) & 0xFFu) * static_cast<unsigned>(s) >> 8),
                   static_cast<int>((c & 0xFFu) * static_cast<unsigned>(s) >> 8));
}

}  // namespace app
