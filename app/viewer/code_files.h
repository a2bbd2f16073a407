// The viewer's own files: its scripts and styles and the three.js modules they run on (a pinned
// version, installed by the build with npm), which the build puts, flat, in a folder `viewer` beside
// the program. A run stages them into its out folder beside its pages, under the same names, with
// every other output (the run's OutputWriter): a run that fails leaves the previous files as they were,
// and a page put in place always finds the files it was written with. Nothing is fetched when a page
// is viewed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream/frame_sink.h"

namespace app {

// The folder beside the program that holds them.
constexpr const char* kViewerFolder = "viewer";

// The viewer's files in from (its regular files, by name), or false with why when it holds none of
// the viewer's (its entry script, viewer.js, at least) or cannot be read.
bool ListViewerFiles(const std::string& from, std::vector<std::string>& names, std::string& why);

// Stages from/name into the out folder as name, through writer. False, with error, when it cannot be
// read or written.
bool StageViewerFile(const OutputWriter& writer, const std::string& from, const std::string& name, std::string& error);

// The bytes of every regular file in from: what a run stages of them.
uint64_t ViewerFilesBytes(const std::string& from);

}  // namespace app
