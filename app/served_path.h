// Which file of a served folder a request names (ossivane-host view, file_server.h). Only the folder's
// own files are served, read-only: a request path names one only when it is "/" followed by names
// separated by single slashes, each name not empty, not starting with '.' (which refuses "." and "..",
// and the hidden files, a run's staged files among them), holding no backslash and no NUL; and the
// file it names, once every link on the way is followed, must be a regular file inside the folder,
// reached from it through no name starting with '.' either.
// The path is the request's, percent-decoded, so that "%2e%2e" is refused as ".." is.
#pragma once

#include <filesystem>
#include <string>

namespace app {

struct ServedFile {
  int status = 0;              // 200, or the HTTP status refusing the request
  std::filesystem::path path;  // for 200: the file to send
  std::string why;             // otherwise: what was wrong, for the answer's text
};

// root: the served folder, canonical (every link resolved). requestPath: the request's path, decoded.
ServedFile FindServedFile(const std::filesystem::path& root, const std::string& requestPath);

// The media type a browser needs for a file of that name (a module script must come as JavaScript).
std::string MediaTypeOf(const std::filesystem::path& file);

}  // namespace app
