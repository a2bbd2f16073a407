#include "viewer/code_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

bool ListViewerFiles(const std::string& from, std::vector<std::string>& names, std::string& why) {
  names.clear();
  std::error_code ec;
  const std::string where = from.empty() ? std::string("the program's folder") : from;
  if (from.empty() || !fs::is_regular_file(fs::path(from) / "viewer.js", ec)) {
    why = "the viewer's files are not in " + where + " (the build puts them beside the program)";
    return false;
  }
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
  if (ec) {
    why = "cannot read the viewer's files in " + where + ": " + ec.message();
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

bool StageViewerFile(const OutputWriter& writer, const std::string& from, const std::string& name, std::string& error) {
  const fs::path source = fs::path(from) / name;
  std::string unread;
  const bool written = writer(
      name,
      [&](host::FileSink& sink) {
        std::ifstream in(source, std::ios::binary);
        if (!in) {
          unread = "cannot read " + source.string() + ": " + std::strerror(errno);
          return false;
        }
        char block[1 << 16];
        while (in.read(block, sizeof block) || in.gcount() > 0)
          if (!sink.Write(block, static_cast<size_t>(in.gcount()))) return false;
        if (in.bad()) {
          unread = "cannot read " + source.string();
          return false;
        }
        return true;
      },
      error);
  // The writer names the staged file; what failed was reading the program's copy.
  if (!unread.empty()) error = unread;
  return written;
}

uint64_t ViewerFilesBytes(const std::string& from) {
  std::error_code ec;
  uint64_t bytes = 0;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  return bytes;
}

}  // namespace app
