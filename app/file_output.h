// Output files of the host program: every file is written beside its final name and renamed into
// place only once all of it is on disk, so a reader (or a crash) never sees half a file.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace app {

// Writes bytes to path through a temporary file in the same folder. On failure the previous file at
// path, if any, is untouched and error says why.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error);
inline bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  return WriteFileAtomically(path, text.data(), text.size(), error);
}
inline bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                                std::string& error) {
  return WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}

// The same for a file produced piece by piece: write gets the stream of the temporary file and
// answers whether it wrote everything.
bool WriteStreamAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                           std::string& error);

// A file name stem made from a scene's name: letters, digits, '-', '_' and '.' kept, anything else
// (path separators included) turned into '_', no leading dot, at most 64 characters, "scene" when
// nothing is left. The result can only name a file inside the out folder.
std::string SafeStem(const std::string& name);

// Makes folder (and its parents) when missing.
bool MakeFolder(const std::string& folder, std::string& error);

}  // namespace app
