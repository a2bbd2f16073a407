#include "base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace app {

namespace {

InputCheck SystemReason(InputCheck::Kind kind, int error) {
  std::string what = std::strerror(error);
  if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return InputCheck{kind, what};
}

InputCheck Failed(int error) {
  const bool missing = error == ENOENT || error == ENOTDIR;
  return SystemReason(missing ? InputCheck::Kind::Missing : InputCheck::Kind::Unreadable, error);
}

InputCheck OfType(mode_t mode) {
  if (S_ISREG(mode)) return InputCheck{};
  const char* what = S_ISDIR(mode)    ? "is a directory"
                     : S_ISFIFO(mode) ? "is a FIFO"
                     : S_ISCHR(mode)  ? "is a character device"
                     : S_ISBLK(mode)  ? "is a block device"
                     : S_ISSOCK(mode) ? "is a socket"
                                      : "is not a regular file";
  return InputCheck{InputCheck::Kind::NotAFile, what};
}

// The path opened for reading, or what is wrong with it. Its type is asked before it is opened (a
// socket cannot be opened at all, and opening a FIFO would wait for a writer), and again of what was
// opened, in case the path changed in between.
InputCheck Open(const std::string& path, int& fd) {
  fd = -1;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Failed(errno);
  InputCheck check = OfType(st.st_mode);
  if (!check.Ok()) return check;
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Failed(errno);
  if (fstat(fd, &st) != 0) check = Failed(errno);
  if (check.Ok()) check = OfType(st.st_mode);
  if (!check.Ok()) {
    close(fd);
    fd = -1;
  }
  return check;
}

}  // namespace

InputCheck CheckInput(const std::string& path) {
  int fd = -1;
  const InputCheck check = Open(path, fd);
  if (fd >= 0) close(fd);
  return check;
}

InputCheck ReadInput(const std::string& path, std::string& text) {
  int fd = -1;
  InputCheck check = Open(path, fd);
  if (!check.Ok()) return check;
  std::string got;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      check = SystemReason(InputCheck::Kind::Unreadable, errno);
      break;
    }
  }
  close(fd);
  if (check.Ok()) text = std::move(got);
  return check;
}

}  // namespace app
