#include "bench/sheet_case.h"

#include <cmath>
#include <map>
#include <memory>

#include "hostcore/mesh.h"
#include "pictures/pictures.h"

namespace bench {

const SheetCase& SheetCase::For(int n) {
  static std::map<int, std::unique_ptr<SheetCase>> kept;
  std::unique_ptr<SheetCase>& slot = kept[n];
  if (slot == nullptr) slot = std::make_unique<SheetCase>(n);
  return *slot;
}

SheetCase::SheetCase(int n) {
  const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n)))) - 1;
  const host::Mesh grid = host::MakeGrid(20.0f, 20.0f, side, side);
  info.name = "grid";
  info.frames = app::FrameRange{0, kSheetFrames - 1, 1};
  info.faces = grid.faces;
  info.rest = grid.verts;
  info.restNormals.assign(grid.verts.size(), Point3(0, 0, 1));
  info.asset = std::make_shared<const app::Asset>(app::PlainAsset(grid));
  // A wave that travels across the grid, a bone riding each crest of a 4 x 4 lattice.
  auto lift = [](const Point3& p, int k) {
    return 1.5f * std::sin(0.5f * p.x + 0.2f * static_cast<float>(k)) * std::cos(0.3f * p.y);
  };
  for (int b = 0; b < kSheetBones; ++b) {
    app::BoneShape s;
    s.name = "ball" + std::to_string(b);
    s.kind = app::BoneShape::Kind::Sphere;
    s.radius = 1.2f;
    const Point3 at(-7.5f + 5.0f * static_cast<float>(b % 4), -7.5f + 5.0f * static_cast<float>(b / 4), 0.0f);
    for (int k = 0; k < kSheetFrames; ++k) s.tms.push_back(TransMatrix(at + Point3(0, 0, lift(at, k))));
    info.bones.push_back(s);
  }
  const std::vector<int> shownFrames = app::SheetShownFrames(kSheetFrames);
  shown.resize(shownFrames.size());
  frames.assign(kSheetFrames, &info.rest);
  for (size_t c = 0; c < shownFrames.size(); ++c) {
    std::vector<Point3>& f = shown[c];
    f = info.rest;
    for (Point3& p : f) p.z += lift(p, shownFrames[c]);
    frames[static_cast<size_t>(shownFrames[c])] = &f;
  }
  // Bounds and offsets of every frame, as the stream's first pass measures them; a frame that is not
  // shown is measured as the rest points it stands for here.
  for (const std::vector<Point3>* f : frames) {
    Box3 offsets;
    for (size_t i = 0; i < f->size(); ++i) {
      info.bounds += (*f)[i];
      if (!((*f)[i] == info.rest[i])) offsets += (*f)[i] - info.rest[i];
    }
    info.offsetBounds.push_back(offsets);
  }
}

app::OutputWriter CountingWriter(size_t& bytes) {
  return [&bytes](const std::string&, const std::function<bool(host::FileSink&)>& produce, std::string&) {
    struct Counter final : host::FileSink {
      size_t n = 0;
      bool Write(const void*, size_t size) override {
        n += size;
        return true;
      }
    } counter;
    const bool ok = produce(counter);
    bytes = counter.n;
    return ok;
  };
}

}  // namespace bench
