// The glTF binary of a run (NAME.glb, see glb_document.h for what it shows) as an output of the frame
// stream: the bake, each sampled frame a morph target. Its JSON is complete before the first frame, so
// the file is written front to back as the frames arrive: the container and the fixed part of the
// buffer at Begin, each frame's morph targets at its Add, through one OutputWriter call held open for
// the whole stream (streamed_file.h). It holds one frame's targets at a time, never the buffer.
//
// The targets are planned in the first pass (Survey: each frame encoded, its layout kept,
// glb_targets.h), encoded again as each frame arrives, and must take exactly the layout planned: a
// frame that does not stops the run. Each of their arrays is written padded to the next four-byte
// boundary.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/workers.h"
#include "glb/glb_document.h"
#include "glb/glb_targets.h"
#include "glb/streamed_file.h"
#include "stream/frame_sink.h"

namespace app {

class GlbSink : public FrameSink {
 public:
  // fileName: the file's name in the out folder. compact: the meshopt bake, its targets quantised and
  // compressed where that pays (KHR_mesh_quantization, EXT_meshopt_compression); else the plain bake,
  // floats that need no extension. workers share the encoding out (none: the calling thread).
  GlbSink(OutputWriter writer, std::string fileName, bool compact = false, Workers* workers = nullptr);

  bool SurveysNormals() const override { return true; }
  bool AddsNormals() const override { return true; }
  bool Survey(const RunInfo& info, const Frame& frame, std::string& error) override;
  bool Begin(const RunInfo& info, std::string& error) override;
  bool Add(const Frame& frame, std::string& error) override;
  bool End(std::string& error) override;

  // What the compact targets cost in precision, as the first pass found, for --verbose.
  std::string CompactNote() const;

 private:
  OutputWriter writer;
  std::string fileName;
  bool compact;
  Workers* workers;
  const RunInfo* info = nullptr;
  GlbTargets planned;  // as the first pass laid the targets out
  GlbDocument doc;
  TargetMesh mesh;
  FrameTargets targets;
  std::vector<unsigned char> piece;
  // Last, so that an unfinished file is abandoned while everything its thread reads still stands.
  std::unique_ptr<StreamedFile> file;
};

}  // namespace app
