#include "glb_sink.h"

#include <cstring>

#include "glb_container.h"
#include "glb_targets.h"

namespace app {

namespace {

// The bytes of vectors of floats, as the glTF buffer holds them.
void Bytes(const std::vector<Point3>& vectors, std::vector<unsigned char>& piece) {
  static_assert(sizeof(Point3) == 3 * sizeof(float), "points are written as packed floats");
  piece.resize(vectors.size() * sizeof(Point3));
  if (!vectors.empty()) std::memcpy(piece.data(), vectors.data(), piece.size());
}

}  // namespace

GlbSink::GlbSink(OutputWriter writer, std::string fileName, bool compact, Workers* workers)
    : writer(std::move(writer)), fileName(std::move(fileName)), compact(compact), workers(workers) {}

bool GlbSink::Begin(const RunInfo& runInfo, std::string& error) {
  info = &runInfo;
  if (!MakeGlbDocument(runInfo, compact, doc, error)) return false;
  mesh = TargetMesh{&runInfo.rest, &runInfo.restNormals, runInfo.asset.get(), doc.parts, runInfo.glbTargets.tolerance};
  file = std::make_unique<StreamedFile>();
  file->Open(writer, fileName, [this](host::FileSink& sink) {
    if (!GlbBegin(sink, doc.json, doc.binBytes)) return false;
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    uint64_t at = 0;
    for (const GlbPiece& p : doc.fixed) {
      if (!sink.Write(zeros, p.offset - at) || !p.write(sink)) return false;
      at = p.offset + p.bytes;
    }
    // The frames start on the next boundary.
    return sink.Write(zeros, Aligned4(at) - at);
  });
  return true;
}

bool GlbSink::Add(const Frame& frame, std::string& error) {
  if (compact) return AddCompact(frame, error);
  const Asset& asset = *info->asset;
  for (size_t q : doc.parts) {
    const Part& part = asset.parts[q];
    const size_t first = part.firstPoint;
    GltfOffsets(frame.points->data() + first, info->rest.data() + first, part.points, offsets, workers);
    Bytes(offsets, piece);
    if (!file->Write(piece, error)) return false;
    GltfOffsets(frame.normals->data() + first, info->restNormals.data() + first, part.points, offsets, workers);
    Bytes(offsets, piece);
    if (!file->Write(piece, error)) return false;
  }
  return true;
}

bool GlbSink::AddCompact(const Frame& frame, std::string& error) {
  EncodeFrame(mesh, *frame.points, *frame.normals, workers, targets);
  const size_t k = static_cast<size_t>(frame.k), primitives = doc.parts.size();
  const GlbTargets& planned = info->glbTargets;
  bool same = targets.scale.weight == planned.weights[k];
  for (size_t q = 0; q < primitives && same; ++q)
    same = LayoutOf(targets.targets[q]) == planned.layouts[k * primitives + q];
  // The JSON already says where every byte goes: a frame that encodes otherwise cannot be written.
  if (!same) {
    error = "frame " + std::to_string(info->frames.Frame(frame.k)) +
            ": the modifier gave other points when the frame was evaluated again; the run stopped there";
    return false;
  }
  for (CompactTarget& t : targets.targets)
    for (CompactView* v : {&t.indices, &t.positions, &t.normals}) {
      if (v->raw.empty()) continue;
      piece.swap(v->compressed.empty() ? v->raw : v->compressed);
      piece.resize(Aligned4(piece.size()), 0);
      if (!file->Write(piece, error)) return false;
    }
  return true;
}

bool GlbSink::End(std::string& error) {
  const uint64_t bin = doc.binBytes;
  return file->Close([bin](host::FileSink& sink) { return GlbEnd(sink, bin); }, error);
}

}  // namespace app
