/*
 * Encodes a stream of frames twice to write a glTF binary front to back. Survey encodes each frame
 * and keeps only its weight, layouts and errors in planned; Begin builds the JSON from these and
 * opens the file; Add encodes the frame again, refuses it if it departs from planned, and writes
 * its arrays; End closes the container. The calls have to come in that order, since Add and End
 * use the info, doc and file that Begin sets.
 */
#include "glb/glb_sink.h"

#include <algorithm>
#include <cstdio>

#include "glb/glb_container.h"

namespace app {

GlbSink::GlbSink(OutputWriter writer, std::string fileName, bool compact, Workers* workers)
    : writer(std::move(writer)), fileName(std::move(fileName)), compact(compact), workers(workers) {}

bool GlbSink::Survey(const RunInfo& runInfo, const Frame& frame, std::string&) {
  // Frame 0 resets the plan, so a survey has to start with it. The frames must then arrive in
  // order of k, because Begin and Add find by index what is appended here.
  if (frame.k == 0) {
    planned = GlbTargets{};
    planned.compact = compact;
    const Asset& asset = *runInfo.asset;
    mesh = TargetMesh{&runInfo.rest, &runInfo.restNormals, &asset, PrimitiveParts(asset),
                      CompactTolerance(runInfo.rest), compact};
    planned.tolerance = mesh.tolerance;
  }
  EncodeFrame(mesh, *frame.points, *frame.normals, workers, targets);
  planned.weights.push_back(targets.scale.weight);
  for (const CompactTarget& t : targets.targets) {
    planned.layouts.push_back(LayoutOf(t));
    planned.positionError = std::max(planned.positionError, t.positionError);
    planned.normalError = std::max(planned.normalError, t.normalError);
  }
  // Should no frame move at all, the first keeps its targets after all (GlbTargets::firstKept).
  if (frame.k == 0 && !(targets.scale.weight > 0.0f)) {
    // Whether a later frame moves is not known yet, so these layouts are only set aside for Begin
    // to decide on.
    EncodeFrame(mesh, *frame.points, *frame.normals, workers, targets, /*keep=*/true);
    for (const CompactTarget& t : targets.targets) planned.firstKept.push_back(LayoutOf(t));
  }
  return true;
}

std::string GlbSink::CompactNote() const {
  const GlbTargets& t = planned;
  // 12 layouts over 4 weights mean 3 primitives, with frame k's layouts at 3k to 3k + 2.
  const size_t primitives = t.weights.empty() ? 0 : t.layouts.size() / t.weights.size();
  size_t quantised = 0;
  for (size_t k = 0; k < t.weights.size(); ++k)
    quantised += std::any_of(t.layouts.begin() + static_cast<std::ptrdiff_t>(k * primitives),
                             t.layouts.begin() + static_cast<std::ptrdiff_t>((k + 1) * primitives),
                             [](const TargetLayout& l) { return l.holds && l.quantised; });
  // Dividing by the fraction gives the mesh's extent back: a tolerance of 1/8192 means 2. A
  // tolerance of 0 gives 0, hence the test before the division below.
  const double size = static_cast<double>(t.tolerance) / static_cast<double>(kCompactTolerance);
  char text[256];
  std::
      snprintf(text, sizeof text,
               "%s: %zu of %zu frames quantised, points within %.3g of the mesh's size (%.3g of %.6g; tolerance %.3g), "
               "normals within %.3g",
               fileName.c_str(), quantised, t.weights.size(), size > 0.0 ? t.positionError / size : 0.0,
               static_cast<double>(t.positionError), size, static_cast<double>(t.tolerance),
               static_cast<double>(t.normalError));
  return text;
}

bool GlbSink::Begin(const RunInfo& runInfo, std::string& error) {
  info = &runInfo;
  if (!planned.weights.empty() && !planned.firstKept.empty() &&
      std::none_of(planned.weights.begin(), planned.weights.end(), [](float w) { return w > 0.0f; })) {
    planned.keepFirst = true;
    // EncodeFrame gives a kept frame weight 1 too, so Add's exact comparison holds for frame 0.
    planned.weights[0] = 1.0f;
    std::copy(planned.firstKept.begin(), planned.firstKept.end(), planned.layouts.begin());
  }
  if (!MakeGlbDocument(runInfo, planned, doc, error)) return false;
  mesh = TargetMesh{&runInfo.rest, &runInfo.restNormals, runInfo.asset.get(), doc.parts, planned.tolerance, compact};
  file = std::make_unique<StreamedFile>();
  file->Open(writer, fileName, [this](host::FileSink& sink) {
    if (!GlbBegin(sink, doc.json, doc.binBytes)) return false;
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    uint64_t at = 0;
    for (const GlbPiece& p : doc.fixed) {
      // Pieces start on the next four-byte boundary, so a gap is at most three zeros: after a
      // piece ending at 10, two zeros lead to 12.
      if (!sink.Write(zeros, p.offset - at) || !p.write(sink)) return false;
      at = p.offset + p.bytes;
    }
    // The frames start on the next boundary.
    return sink.Write(zeros, Aligned4(at) - at);
  });
  return true;
}

bool GlbSink::Add(const Frame& frame, std::string& error) {
  EncodeFrame(mesh, *frame.points, *frame.normals, workers, targets, planned.keepFirst && frame.k == 0);
  const size_t k = static_cast<size_t>(frame.k), primitives = doc.parts.size();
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
      // Swapping avoids a copy and leaves the previous piece's bytes in the view, which the next
      // EncodeFrame replaces.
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
