// The viewer page of a run, NAME.html: a small document that names the run's glTF binary and side file
// (side_file.h) and loads the viewer's code, which lies beside it in the out folder (code_files.h),
// where every page of the folder finds it. The page reads its files from its own folder, which a
// browser does only when the folder is served (ossivane-host view, file_server.h) or when it lets a
// file: page read local files; where it refuses, the page says how to serve the folder.
#pragma once

#include <string>

namespace app {

// The page for the scene named title, whose glTF binary and side file are glbName and sideName beside it.
std::string ViewerPage(const std::string& title, const std::string& glbName, const std::string& sideName);

// Text made safe for HTML, inside an element or a quoted attribute.
std::string EscapeHtml(const std::string& text);

}  // namespace app
