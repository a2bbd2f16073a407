// ossivane-host view: a folder served to a browser on this machine, so that its viewer pages can read
// the files beside them where a browser will not let a page opened from a file do so. It listens on
// 127.0.0.1 only, serves only the folder's own files (served_path.h), read-only: GET and HEAD; any
// other method is refused. "/" lists the folder's pages (its *.html files) and nothing else is listed.
// Requests without a Host or whose Host is not this server's own address are refused, so that a page
// of another site cannot reach the folder through a name that it points at this machine. Every answer
// tells the browser to keep no copy: a run may replace the files at any time.
//
// Any page the user opens can send requests to it, so it holds under slow and hostile clients: each
// connection has a thread of its own (up to 512), is let go when idle for 5 s or when a request's head
// takes more than 10 s or 64 KiB; a request that announces a body is refused on its head (405, or 413
// for a GET or HEAD) and its body never read; one byte range of a file is answered exactly (206, or 416
// past its end), several ranges with the whole file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

// Serves folder on 127.0.0.1 at port (0: a free one) until the process is sent SIGINT (Ctrl-C) or
// SIGTERM. listening is called once with the server's address ("http://127.0.0.1:PORT/") and the
// folder's pages, when requests are answered. True when it stopped so; false, with error, when the
// folder is not one or the port cannot be listened on.
bool ServeFolder(
    const std::string& folder, int port,
    const std::function<void(const std::string& address, const std::vector<std::string>& pages)>& listening,
    std::string& error);

}  // namespace app
