#include "served_path.h"

#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

ServedFile Refuse(int status, std::string why) {
  ServedFile f;
  f.status = status;
  f.why = std::move(why);
  return f;
}

// Whether inside lies within root, both canonical: compared name by name, so that /a/bc is not
// taken for a file of /a/b.
bool Within(const fs::path& root, const fs::path& inside) {
  auto r = root.begin(), i = inside.begin();
  for (; r != root.end(); ++r, ++i)
    if (i == inside.end() || *r != *i) return false;
  return true;
}

// Whether a name of inside (canonical, within root) after root's own starts with a dot.
bool HiddenOnTheWay(const fs::path& root, const fs::path& inside) {
  auto i = inside.begin();
  for (auto r = root.begin(); r != root.end() && i != inside.end(); ++r) ++i;
  for (; i != inside.end(); ++i)
    if (!i->empty() && i->native()[0] == '.') return true;
  return false;
}

constexpr const char* kDotName = "no name of the path may start with a dot";

}  // namespace

ServedFile FindServedFile(const fs::path& root, const std::string& requestPath) {
  if (requestPath.empty() || requestPath[0] != '/') return Refuse(400, "the path must start with /");
  fs::path relative;
  size_t at = 1;
  while (true) {
    const size_t end = requestPath.find('/', at);
    const std::string name = requestPath.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (name.empty()) return Refuse(400, "the path has an empty name");
    if (name[0] == '.') return Refuse(400, kDotName);
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
      return Refuse(400, "the path holds a backslash or a NUL");
    relative /= name;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::error_code ec;
  const fs::path file = fs::canonical(root / relative, ec);
  if (ec || !fs::is_regular_file(file, ec) || ec) return Refuse(404, "no such file");
  // A link may lead anywhere; only what it leads to inside the folder is served.
  if (!Within(root, file)) return Refuse(404, "no such file");
  // Nor a hidden or staged file reached through a link: refused as a path that names it is.
  if (HiddenOnTheWay(root, file)) return Refuse(400, kDotName);
  ServedFile f;
  f.status = 200;
  f.path = file;
  return f;
}

std::string MediaTypeOf(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".glb") return "model/gltf-binary";
  if (ext == ".gltf") return "model/gltf+json";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".obj" || ext == ".txt" || file.filename() == "LICENSE") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace app
