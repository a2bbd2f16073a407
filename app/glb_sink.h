// The glTF binary of a run (NAME.glb, see glb_document.h for what it shows) as an output of the frame
// stream. Its JSON is complete before the first frame, so the file is written front to back as the
// frames arrive: the container and the fixed part of the buffer at Begin, each frame's morph targets
// at its Add, through one OutputWriter call held open for the whole stream (streamed_file.h). It
// holds one frame's targets at a time, never the buffer.
//
// Compact targets are encoded again as each frame arrives (glb_targets.h), and must take exactly the
// layout the first pass found: a frame that does not stops the run. Each of their arrays is written
// padded to the next four-byte boundary.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame_stream.h"
#include "glb_document.h"
#include "streamed_file.h"
#include "workers.h"

namespace app {

class GlbSink : public FrameSink {
 public:
  // fileName: the file's name in the out folder. compact: the targets in compact form, as
  // RunInfo::glbTargets lays them out. workers share the encoding out (none: the calling thread).
  GlbSink(OutputWriter writer, std::string fileName, bool compact = false, Workers* workers = nullptr);

  bool Begin(const RunInfo& info, std::string& error) override;
  bool Add(const Frame& frame, std::string& error) override;
  bool End(std::string& error) override;

 private:
  bool AddCompact(const Frame& frame, std::string& error);

  OutputWriter writer;
  std::string fileName;
  bool compact;
  Workers* workers;
  const RunInfo* info = nullptr;
  GlbDocument doc;
  TargetMesh mesh;
  FrameTargets targets;
  std::vector<Point3> offsets;  // one part's, before they are bytes
  std::vector<unsigned char> piece;
  // Last, so that an unfinished file is abandoned while everything its thread reads still stands.
  std::unique_ptr<StreamedFile> file;
};

}  // namespace app
