#include "viewer/viewer_page.h"

#include <cstring>
#include <utility>

namespace app {

std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ViewerPage(const std::string& title, const std::string& glbName, const std::string& sideName) {
  // The import map gives three.js's modules, which lie flat beside the page, the names they import
  // each other by. The loader's own two imports are relative to where three.js keeps it
  // (examples/jsm/loaders): a key such as "../utils/X.js" is resolved against the page as the loader's
  // import is against the loader, and both lie in the page's folder, so that they name the same.
  std::string page = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="ossivane-host">
<title>@NAME@ - Ossivane viewer</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="viewer.css">
<script type="importmap">
{"imports": {
  "three": "./three.module.js",
  "three/addons/controls/OrbitControls.js": "./three_OrbitControls.js",
  "three/addons/environments/RoomEnvironment.js": "./three_RoomEnvironment.js",
  "three/addons/loaders/GLTFLoader.js": "./three_GLTFLoader.js",
  "three/addons/libs/meshopt_decoder.module.js": "./three_meshopt_decoder.module.js",
  "../utils/BufferGeometryUtils.js": "./three_BufferGeometryUtils.js",
  "../utils/SkeletonUtils.js": "./three_SkeletonUtils.js"
}}
</script>
</head>
<body>
<main id="viewer" data-name="@NAME@" data-glb="@GLB@" data-side="@SIDE@">
<div id="notice" class="notice"><p>Loading @NAME@ ...</p></div>
</main>
<noscript><p class="notice">The viewer needs JavaScript.</p></noscript>
<script>
// Runs only when the viewer's code could not be loaded at all.
function ossivaneViewerMissing() {
  var folder = decodeURIComponent(location.pathname.replace(/\/[^\/]*$/, "")) || ".";
  var p = document.querySelector("#notice p");
  p.textContent = location.protocol === "file:"
    ? "This browser does not let a page opened from a file read the files beside it. Serve the folder: " +
      "ossivane-host view " + folder + " , then open the address it prints."
    : "The viewer's code (viewer.js) could not be loaded from " + location.host + ".";
}
</script>
<script type="module" src="viewer.js" onerror="ossivaneViewerMissing()"></script>
</body>
</html>
)page";
  const std::pair<const char*, std::string> fields[] = {{"@NAME@", EscapeHtml(title)},
                                                        {"@GLB@", EscapeHtml(glbName)},
                                                        {"@SIDE@", EscapeHtml(sideName)}};
  // Filled in one pass, so that a name holding another field's mark is left as it is.
  std::string out;
  for (size_t at = 0; at < page.size();) {
    bool filled = false;
    for (const auto& f : fields)
      if (page.compare(at, std::strlen(f.first), f.first) == 0) {
        out += f.second;
        at += std::strlen(f.first);
        filled = true;
        break;
      }
    if (!filled) out += page[at++];
  }
  return out;
}

}  // namespace app
