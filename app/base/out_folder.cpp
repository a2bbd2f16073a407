#include "base/out_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "hostcore/staged_files.h"

namespace app {

namespace fs = std::filesystem;

namespace {

OutFolderStepHook stepHook = nullptr;
std::atomic<unsigned long> nextSet{1};

const char kStageMark[] = ".ossivane-stage-";

void Step(OutFolderStep step) {
  if (stepHook != nullptr) stepHook(step);
}

std::string Why(int err) { return std::strerror(err); }

// The names in folder, "." and ".." left out; false when it cannot be read.
bool Names(const std::string& folder, std::vector<std::string>& names) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Swaps what the two names name, in one step; false with errno where the system cannot.
bool Exchange(const std::string& a, const std::string& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Whether a dead run's hidden folder: ".OUT.ossivane-stage-PID-N" of a process that is gone.
bool DeadStaging(const std::string& entry, const std::string& base) {
  const std::string prefix = "." + base + kStageMark;
  if (entry.compare(0, prefix.size(), prefix) != 0) return false;
  std::string rest = entry.substr(prefix.size());
  const std::string probe = ".probe";
  if (rest.size() > probe.size() && rest.compare(rest.size() - probe.size(), probe.size(), probe) == 0)
    rest.resize(rest.size() - probe.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789-") != std::string::npos) return false;
  const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
  return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string SafeStem(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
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

OutFolderStepHook SetOutFolderStepHook(OutFolderStepHook hook) {
  const OutFolderStepHook previous = stepHook;
  stepHook = hook;
  return previous;
}

OutFolder::OutFolder(std::string f) : folder(std::move(f)) {}

OutFolder::~OutFolder() {
  // Before the swap the set that was not put in place; after it, the previous set.
  std::error_code ec;
  if (!staging.empty()) fs::remove_all(staging, ec);
  if (stagingLockFd >= 0) close(stagingLockFd);
  if (lockFd >= 0) close(lockFd);
}

bool OutFolder::Open(std::string& error) {
  if (!MakeFolder(folder, error) || !Lock(error)) return false;
  // What a process that ended before this run finished writing there, under the journal of a set put
  // in place file by file.
  {
    const host::StagedFiles settle(folder);
    notes = settle.Notes();
  }
  PrepareStaging();
  return true;
}

bool OutFolder::Lock(std::string& error) {
  // The lock is the folder's own: taken on the folder the name names at the moment it is held, since
  // a run that held it before may have swapped another folder in under the name meanwhile.
  for (int tries = 0; lockFd < 0; ++tries) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot open the folder " + folder + ": " + Why(errno);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      close(fd);
      error = err == EWOULDBLOCK ? "another run is writing its outputs into " + folder +
                                       " (one run at a time per out folder: wait for it, or give this one another --out)"
                                 : "cannot lock the folder " + folder + ": " + Why(err);
      return false;
    }
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && stat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      lockFd = fd;
    } else {
      close(fd);
      if (tries == 10) {
        error = "cannot lock the folder " + folder + ": it keeps being replaced";
        return false;
      }
    }
  }
  return true;
}

void OutFolder::PrepareStaging() {
  std::error_code ec;
  // The folder itself, not a link to it: the swap must trade the folder, and leave a link as it was.
  fs::path self = fs::canonical(folder, ec);
  if (!self.empty() && self.filename().empty()) self = self.parent_path();  // a trailing '/'
  const std::string base = self.filename().string();
  parent = self.parent_path().string();
  std::string fileByFile;
  struct stat in {}, above {};
  place = self.string();
  if (ec || base.empty() || base == "." || base == ".." || parent.empty() || self == self.parent_path()) {
    fileByFile = "it has no parent folder to stage beside it in";
  } else if (stat(self.c_str(), &in) != 0 || stat(parent.c_str(), &above) != 0 || in.st_dev != above.st_dev) {
    fileByFile = "it is a mount point, which cannot be swapped with another folder";
  }
  // Dead runs' hidden folders beside it: each holds a set that was never swapped in, or the set it
  // replaced. Either way the out folder itself is whole.
  std::vector<std::string> names;
  if (fileByFile.empty() && Names(parent, names))
    for (const std::string& n : names)
      if (DeadStaging(n, base)) {
        fs::remove_all(fs::path(parent) / n, ec);
        notes.push_back("removed " + (fs::path(parent) / n).string() + ", left by a run that ended");
      }
  if (fileByFile.empty()) {
    staging = (fs::path(parent) / ("." + base + kStageMark + std::to_string(getpid()) + "-" +
                                   std::to_string(nextSet++)))
                  .string();
    // Whether this file system swaps folders at all, asked of two folders of the run's own.
    const std::string probe = staging + ".probe";
    if (mkdir(staging.c_str(), 0755) != 0) {
      fileByFile = "its parent folder cannot take a folder beside it (" + Why(errno) + ")";
      staging.clear();
    } else if (mkdir(probe.c_str(), 0755) != 0 || !Exchange(staging, probe)) {
      fileByFile = "its file system cannot swap two folders in one step (" + Why(errno) + ")";
      rmdir(probe.c_str());
      rmdir(staging.c_str());
      staging.clear();
    } else {
      rmdir(probe.c_str());
      // The out folder keeps its permissions across the swap.
      chmod(staging.c_str(), in.st_mode & 07777);
      // Held too: once swapped in, it is the out folder a next run would lock.
      stagingLockFd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (stagingLockFd >= 0) flock(stagingLockFd, LOCK_EX | LOCK_NB);
    }
  }
  if (!fileByFile.empty())
    notes.push_back("the outputs are put in place in " + folder + " file by file: " + fileByFile);
}

bool OutFolder::FileByFile(const std::string& why, std::string& error) {
  notes.push_back("the outputs are put in place in " + folder + " file by file: " + why);
  std::vector<std::string> names;
  Names(staging, names);
  host::StagedFiles journal(folder);
  for (const std::string& n : names) {
    const std::string from = (fs::path(staging) / n).string();
    const host::StagedFilesResult r = journal.Stage(n, [&](host::FileSink& sink) {
      std::ifstream in(from, std::ios::binary);
      char block[1 << 16];
      while (in) {
        in.read(block, sizeof block);
        if (in.gcount() > 0 && !sink.Write(block, static_cast<size_t>(in.gcount()))) return false;
      }
      return in.eof();
    });
    if (!r.ok) {
      error = r.error;
      return false;
    }
  }
  const host::StagedFilesResult r = journal.Commit();
  if (!r.ok) error = r.error;
  return r.ok;
}

bool OutFolder::Commit(std::string& error) {
  if (staging.empty()) return true;  // the staged files went in place in the folder itself
  Step(OutFolderStep::Staged);
  std::vector<std::string> ownNames, names;
  if (!Names(staging, ownNames) || !Names(place, names)) {
    error = "cannot read the folder " + folder + ": " + Why(errno);
    return false;
  }
  const std::set<std::string> own(ownNames.begin(), ownNames.end());
  // The rest of the out folder goes into the new set as second links to the same files.
  std::set<std::string> linked;
  for (const std::string& n : names) {
    if (own.count(n) != 0) continue;
    const std::string from = (fs::path(place) / n).string(), to = (fs::path(staging) / n).string();
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) continue;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) return FileByFile("it holds a folder, " + n + ", which cannot be linked", error);
    if (link(from.c_str(), to.c_str()) != 0)
      return FileByFile("its files cannot be given second links (" + Why(errno) + ")", error);
    linked.insert(n);
  }
  SyncFolder(staging);
  Step(OutFolderStep::Linked);
  if (!Exchange(staging, place)) {
    const int err = errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EXDEV || err == EBUSY)
      return FileByFile("its file system would not swap it with the new set (" + Why(err) + ")", error);
    error = "cannot put the outputs in place in " + folder + ": " + Why(err);
    return false;
  }
  Step(OutFolderStep::Swapped);
  SyncFolder(parent);
  Step(OutFolderStep::Synced);
  // What someone put in the out folder while its files were being linked is in the previous set
  // only: moved across, unless the new set has a file of that name.
  std::vector<std::string> previous;
  Names(staging, previous);
  for (const std::string& n : previous) {
    if (own.count(n) != 0 || linked.count(n) != 0) continue;
    const std::string from = (fs::path(staging) / n).string(), to = (fs::path(place) / n).string();
    struct stat st {};
    if (lstat(to.c_str(), &st) != 0) std::rename(from.c_str(), to.c_str());
  }
  Step(OutFolderStep::MovedAcross);
  std::error_code ec;
  fs::remove_all(staging, ec);
  Step(OutFolderStep::OldRemoved);
  return true;
}

}  // namespace app
