// The viewer page of a run as an output of the frame stream: NAME.html (viewer_page.h), its side file
// NAME_viewer.bin (side_file.h) and the viewer's code beside them (code_files.h), the side file
// written at Begin, the rest at End. Everything they hold is known before the
// first frame (the bones' transforms at every sampled frame are in RunInfo, the weights were measured
// before the stream), so the frames themselves pass it by; the page plays them from the glb.
#pragma once

#include <string>
#include <vector>

#include "stream/frame_sink.h"
#include "viewer/side_file.h"

namespace app {

class ViewerSink : public FrameSink {
 public:
  // stem: the files are PageName and SideFileName of it, for the glb GlbName (out_folder.h). weights:
  // as ProbeWeights measured them, as the side file keeps them (ViewerWeightsOf). code: the folder of
  // the viewer's files, and their names in it (ListViewerFiles). The side file is written at Begin, and
  // the weights let go then: the frames stream without them.
  ViewerSink(OutputWriter writer, std::string stem, ViewerWeights weights, std::string code,
             std::vector<std::string> codeFiles);

  bool Begin(const RunInfo& info, std::string& error) override;
  bool Add(const Frame& frame, std::string& error) override;
  bool End(std::string& error) override;

 private:
  OutputWriter writer;
  std::string stem;
  ViewerWeights weights;
  std::string code;
  std::vector<std::string> codeFiles;
  const RunInfo* info = nullptr;
};

}  // namespace app
