// Running the built ossivane-host as a rigger would, from a test: its exit status and what it printed,
// and temporary folders for its inputs and outputs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app_testing {

struct Outcome {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
  long peakKiB = 0;  // the most memory it held resident at once (its maximum resident set), in KiB
};

// Runs program with args, standard input empty.
Outcome Run(const std::string& program, const std::vector<std::string>& args);
// Runs ossivane-host with args (each passed as one word, never through a shell's expansion).
Outcome RunHost(const std::vector<std::string>& args);
// The same with its data (the heap and every private mapping it writes) limited to dataBytes
// (RLIMIT_DATA), so that its allocations fail beyond it.
Outcome RunHostWithDataLimit(const std::vector<std::string>& args, size_t dataBytes);
// The same with standard error on a terminal of its own (a pseudo-terminal), whose output is err.
Outcome RunHostOnTerminal(const std::vector<std::string>& args);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path; }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
  // Writes text to name inside the folder and returns its path.
  std::filesystem::path Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path;
};

std::string ReadFile(const std::filesystem::path& p);
// The names of the files in a folder, sorted; none when it does not exist.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);
// files with what a run writes for its viewer added, sorted: for each stem, stem.html and
// stem_viewer.bin, and once the viewer's code (the files of the folder viewer beside ossivane-host).
std::vector<std::string> WithViewer(std::vector<std::string> files, const std::vector<std::string>& stems);

}  // namespace app_testing
