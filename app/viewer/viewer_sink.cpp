#include "viewer/viewer_sink.h"

#include "base/out_folder.h"
#include "viewer/code_files.h"
#include "viewer/side_file.h"
#include "viewer/viewer_page.h"

namespace app {

ViewerSink::ViewerSink(OutputWriter writer, std::string stem, ViewerWeights weights, std::string code,
                       std::vector<std::string> codeFiles)
    : writer(std::move(writer)),
      stem(std::move(stem)),
      weights(std::move(weights)),
      code(std::move(code)),
      codeFiles(std::move(codeFiles)) {}

bool ViewerSink::Begin(const RunInfo& run, std::string& error) {
  info = &run;
  const std::string glb = GlbName(stem);
  const bool ok = writer(
      SideFileName(stem), [&](host::FileSink& sink) { return WriteViewerFile(sink, *info, weights, glb); }, error);
  weights = ViewerWeights{};
  return ok;
}

bool ViewerSink::Add(const Frame&, std::string&) { return true; }

bool ViewerSink::End(std::string& error) {
  if (info == nullptr) {
    error = "cannot write " + PageName(stem) + ": the run ended before it began";
    return false;
  }
  for (const std::string& name : codeFiles)
    if (!StageViewerFile(writer, code, name, error)) return false;
  const std::string page = ViewerPage(info->name, GlbName(stem), SideFileName(stem));
  return writer(
      PageName(stem), [&](host::FileSink& sink) { return sink.Write(page.data(), page.size()); }, error);
}

}  // namespace app
