// The file platform on POSIX systems: fsync for the file and for its folder, whose entry is what a
// rename changes; rename(2), which replaces its target in one step; link(2); and kill(2) with no
// signal, which asks whether a process is there without touching it.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "../file_platform.h"

namespace host {
namespace platform {

bool FlushToDisk(std::FILE* f) { return std::fflush(f) == 0 && !SyncFailsForTest() && fsync(fileno(f)) == 0; }

bool RenameOver(const std::string& from, const std::string& to, std::string& why) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  why = std::strerror(errno);
  return false;
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = open(dir.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool LinkFile(const std::string& existing, const std::string& link, std::string& why) {
  if (::link(existing.c_str(), link.c_str()) == 0) return true;
  why = std::strerror(errno);
  return false;
}

PathKind KindOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
  return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names, std::string& why) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  names.clear();
  errno = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int err = errno;
  closedir(dir);
  if (err == 0) return true;
  why = std::strerror(err);
  return false;
}

long ProcessId() { return static_cast<long>(getpid()); }

bool ProcessMayBeRunning(long pid) {
  // kill() reads 0 and negative ids as process groups, and a pid_t may be narrower than a long.
  if (pid <= 0 || pid > static_cast<long>(std::numeric_limits<pid_t>::max())) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace platform
}  // namespace host
