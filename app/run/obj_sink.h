// One OBJ file per sampled frame (NAME_frameN.obj, with --obj) as an output of the frame stream: the
// deformed points of the frame, each coordinate written so that it reads back to the same float, and
// the faces. Each file is written whole at its frame's Add.
#pragma once

#include <string>

#include "stream/frame_sink.h"

namespace app {

class ObjSink : public FrameSink {
 public:
  // stem: the files are named ObjName(stem, N) (out_folder.h).
  ObjSink(OutputWriter writer, std::string stem);

  bool Begin(const RunInfo& info, std::string& error) override;
  bool Add(const Frame& frame, std::string& error) override;
  bool End(std::string& error) override;

  // The name of frame's file.
  static std::string FileName(const std::string& stem, int frame);

 private:
  OutputWriter writer;
  std::string stem;
  const RunInfo* info = nullptr;
};

}  // namespace app
