#include "file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace app {

namespace {
// The temporary name is hidden and unique to this process, so two runs into one folder do not write
// through each other's half files.
std::filesystem::path Aside(const std::filesystem::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".part-" + std::to_string(getpid()));
}
}  // namespace

bool WriteStreamAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                           std::string& error) {
  const std::filesystem::path aside = Aside(path);
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write " + aside.string() + ": " + std::strerror(errno);
      return false;
    }
    const bool wrote = write(out);
    out.close();
    if (!wrote || !out) {
      if (error.empty()) error = "cannot write " + aside.string();
      unlink(aside.c_str());
      return false;
    }
  }
  if (std::rename(aside.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    unlink(aside.c_str());
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error) {
  const std::filesystem::path target(path);
  const std::filesystem::path aside = Aside(target);
  const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + aside.string() + ": " + std::strerror(errno);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + aside.string() + ": " + std::strerror(errno);
      close(fd);
      unlink(aside.c_str());
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    error = "cannot write " + aside.string() + ": " + std::strerror(errno);
    unlink(aside.c_str());
    return false;
  }
  if (std::rename(aside.c_str(), target.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    unlink(aside.c_str());
    return false;
  }
  return true;
}

std::string SafeStem(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    out += keep ? c : '_';
    if (out.size() == 64) break;
  }
  // A leading dot would hide the file, and "." or ".." would name a folder.
  while (!out.empty() && out[0] == '.') out[0] = '_';
  if (out.empty()) out = "scene";
  return out;
}

bool MakeFolder(const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    error = "cannot make the folder " + folder + (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
}

}  // namespace app
