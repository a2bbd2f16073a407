#include "support/paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#endif

namespace testing_support {

std::string ExecutableDir() {
  char path[4096] = {};
#if defined(_WIN32)
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string s(path, n);
  const size_t slash = s.find_last_of("\\/");
#else
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t slash = s.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

}  // namespace testing_support
