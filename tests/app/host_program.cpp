#include "host_program.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace app_testing {

namespace {

enum class Stderr { File, Terminal };

Outcome Spawn(const std::string& program, const std::vector<std::string>& args, size_t dataLimit, Stderr errTo) {
  TempDir io;
  const std::string outPath = (io / "stdout").string(), errPath = (io / "stderr").string();
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Outcome o;
  int master = -1, slave = -1;
  if (errTo == Stderr::Terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return o;
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = errTo == Stderr::Terminal ? slave : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    if (dataLimit > 0) {
      const rlimit limit{dataLimit, dataLimit};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(127);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (master >= 0) close(master);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (slave >= 0) close(slave);
  // The terminal is read as the program writes, so that it never waits on a full terminal; reading
  // ends when the program's side closes.
  if (master >= 0) {
    char chunk[4096];
    for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) o.err.append(chunk, static_cast<size_t>(n));
    close(master);
  }
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    o.peakKiB = usage.ru_maxrss;
  }
  o.out = ReadFile(outPath);
  if (errTo == Stderr::File) o.err = ReadFile(errPath);
  return o;
}

}  // namespace

Outcome RunHost(const std::vector<std::string>& args) { return Run(OSSIVANE_HOST_BIN, args); }

Outcome RunHostWithDataLimit(const std::vector<std::string>& args, size_t dataBytes) {
  return Spawn(OSSIVANE_HOST_BIN, args, dataBytes, Stderr::File);
}

Outcome RunHostOnTerminal(const std::vector<std::string>& args) {
  return Spawn(OSSIVANE_HOST_BIN, args, 0, Stderr::Terminal);
}

Outcome Run(const std::string& program, const std::vector<std::string>& args) {
  return Spawn(program, args, 0, Stderr::File);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ossivane-app-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& text) const {
  const std::filesystem::path p = path / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> WithViewer(std::vector<std::string> files, const std::vector<std::string>& stems) {
  for (const std::string& stem : stems) {
    files.push_back(stem + ".html");
    files.push_back(stem + "_viewer.bin");
  }
  const std::vector<std::string> code = FilesIn(std::filesystem::path(OSSIVANE_HOST_BIN).parent_path() / "viewer");
  files.insert(files.end(), code.begin(), code.end());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace app_testing
