// Staged sets of files (hostcore/staged_files.h). The write is file_write.cpp's; the links, renames,
// folder listings and process checks are behind file_platform.h.
//
// A set's own undo and the undo of a dead set's leftovers are one function, UndoCommit, over what is
// known of each file: whether its "new" file is still there, and which record of its previous state
// ("old" or "none") is. The set knows that from its own steps, the next set from the names it finds,
// so a commit that one process could not undo is undone the same way by the next.

#include "hostcore/staged_files.h"

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "file_platform.h"
#include "file_write.h"
#include "hostcore_testing/file_faults.h"

namespace host {

namespace {

CommitFailer commitFailer = nullptr;

const char kPrefix[] = ".hostcore-stage-";
const char kNew[] = "new";
const char kOld[] = "old";
const char kNone[] = "none";

// Numbers this process's sets, so that two of them in one folder never share a name.
std::atomic<unsigned long> nextSetNumber{1};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// Whether the failer wants step to fail for name; why is then EIO's words, as a failing disk's.
bool Injected(CommitStep step, const std::string& name, std::string& why) {
  if (commitFailer == nullptr || !commitFailer(step, name.c_str())) return false;
  why = std::strerror(EIO);
  return true;
}

// A name that a set wrote aside, taken apart: ".hostcore-stage-PID-N.KIND.NAME".
struct AsideName {
  long pid = 0;
  std::string tag;  // "PID-N"
  std::string kind;
  std::string name;
};

// Reads a run of 1 to 18 decimal digits at s[at]; at moves past them.
bool Digits(const std::string& s, size_t& at, unsigned long long& value) {
  const size_t from = at;
  value = 0;
  while (at < s.size() && at - from < 18 && s[at] >= '0' && s[at] <= '9') value = value * 10 + (s[at++] - '0');
  return at > from && (at == s.size() || s[at] < '0' || s[at] > '9');
}

// Whether entry is a name of that form, exactly; anything else is not a set's and is left alone.
bool ParseAside(const std::string& entry, AsideName& out) {
  if (!StartsWith(entry, kPrefix)) return false;
  size_t at = sizeof kPrefix - 1;
  unsigned long long pid = 0;
  unsigned long long number = 0;
  if (!Digits(entry, at, pid) || at >= entry.size() || entry[at++] != '-') return false;
  if (!Digits(entry, at, number) || at >= entry.size() || entry[at++] != '.') return false;
  const size_t dot = entry.find('.', at);
  if (dot == std::string::npos || dot + 1 >= entry.size()) return false;
  out.kind = entry.substr(at, dot - at);
  if (out.kind != kNew && out.kind != kOld && out.kind != kNone) return false;
  if (pid == 0 || pid > 0x7FFFFFFFull) return false;
  out.pid = static_cast<long>(pid);
  out.tag = entry.substr(sizeof kPrefix - 1, at - 1 - (sizeof kPrefix - 1));
  out.name = entry.substr(dot + 1);
  return true;
}

// What is known of one file of a set whose commit is to be undone.
struct FileState {
  std::string name;
  bool hasNew = false;   // its "new" file is there: it was not put in place
  bool hasOld = false;   // its "old" file is there
  bool hasNone = false;  // its "none" marker is there
};

// The names of one set's files, and how messages name them.
struct SetFiles {
  std::string folder;
  std::string tag;
  std::string Path(const std::string& name) const { return Join(folder, name); }
  std::string Aside(const char* kind, const std::string& name) const {
    return Join(folder, kPrefix + tag + "." + kind + "." + name);
  }
};

bool PutBack(const SetFiles& set, const FileState& f, std::string& why) {
  return !Injected(CommitStep::PutBack, f.name, why) &&
         platform::RenameOver(set.Aside(kOld, f.name), set.Path(f.name), why);
}

// Undoes a commit that is not through, whether this process's or a dead one's: first every file that
// was put in place goes back to its previous state, each in one rename (or one removal, where there
// was none), which consumes its record; then the records of the files that were not put in place are
// removed (a previous file renamed aside goes back); last, the "new" files. While any "new" file is
// left, the set's files still say the commit is not through, so when something cannot be put back
// the "new" files stay, and a later undo takes up where this one stopped. Each problem is added to
// problems; answers whether the undo is complete.
bool UndoCommit(const SetFiles& set, std::vector<FileState>& files, std::vector<std::string>& problems) {
  bool complete = true;
  for (FileState& f : files) {
    if (f.hasNew) continue;
    std::string why;
    if (f.hasOld) {
      if (!PutBack(set, f, why)) {
        problems.push_back("the previous " + set.Path(f.name) + " could not be put back (" + why + "); it is kept as " +
                           set.Aside(kOld, f.name));
        complete = false;
        continue;
      }
      f.hasOld = false;
    } else if (f.hasNone) {
      const int err = std::remove(set.Path(f.name).c_str()) == 0 ? 0 : errno;
      if (err != 0 && platform::KindOf(set.Path(f.name)) != platform::PathKind::Missing) {
        problems.push_back(set.Path(f.name) + ", which had no previous file, could not be removed (" +
                           std::strerror(err) + ")");
        complete = false;
        continue;
      }
      std::remove(set.Aside(kNone, f.name).c_str());
      f.hasNone = false;
    }
  }
  for (FileState& f : files) {
    if (!f.hasNew) continue;
    std::string why;
    if (f.hasOld) {
      // A link leaves the previous file in place as well; a rename aside left nothing there.
      if (platform::KindOf(set.Path(f.name)) == platform::PathKind::Missing) {
        if (!PutBack(set, f, why)) {
          problems.push_back("the previous " + set.Path(f.name) + " could not be put back (" + why +
                             "); it is kept as " + set.Aside(kOld, f.name));
          complete = false;
          continue;
        }
      } else {
        std::remove(set.Aside(kOld, f.name).c_str());
      }
      f.hasOld = false;
    }
    if (f.hasNone) {
      std::remove(set.Aside(kNone, f.name).c_str());
      f.hasNone = false;
    }
  }
  if (!complete) return false;
  for (FileState& f : files) {
    const std::string staged = set.Aside(kNew, f.name);
    if (f.hasNew && (std::remove(staged.c_str()) == 0 || platform::KindOf(staged) == platform::PathKind::Missing))
      f.hasNew = false;
  }
  return true;
}

}  // namespace

CommitFailer SetCommitFailer(CommitFailer f) {
  const CommitFailer previous = commitFailer;
  commitFailer = f;
  return previous;
}

StagedFiles::StagedFiles(const std::string& folderPath, const std::string& shownFolder)
    : folder(folderPath), shown(shownFolder.empty() ? folderPath : shownFolder) {
  const std::string pid = std::to_string(platform::ProcessId());
  std::vector<std::string> names;
  std::string why;
  platform::ListFolder(folder.empty() ? "." : folder, names, why);
  // A number no name in the folder uses yet: this process's id may have been a dead process's.
  for (;;) {
    tag = pid + "-" + std::to_string(nextSetNumber++);
    bool used = false;
    for (const std::string& n : names) used = used || StartsWith(n, kPrefix + tag + ".");
    if (!used) break;
  }
  std::vector<std::string> problems;
  SettleLeftovers(problems);
}

StagedFiles::~StagedFiles() { RemoveStaged(); }

std::string StagedFiles::PathOf(const std::string& name) const { return Join(shown, name); }

std::string StagedFiles::Place(const std::string& name) const { return Join(folder, name); }

std::string StagedFiles::Aside(const std::string& kind, const std::string& name) const {
  return SetFiles{folder, tag}.Aside(kind.c_str(), name);
}

StagedFilesResult StagedFiles::Fail(std::string error) {
  failure = error;
  RemoveStaged();
  StagedFilesResult result;
  result.error = std::move(error);
  return result;
}

void StagedFiles::RemoveStaged() {
  for (const Staged& s : staged)
    if (!s.inPlace) std::remove(Aside(kNew, s.name).c_str());
  staged.clear();
}

StagedFilesResult StagedFiles::Stage(const std::string& name, const std::function<bool(FileSink&)>& produce) {
  std::unique_lock<std::mutex> hold(lock);
  if (!failure.empty()) return StagedFilesResult{false, failure};
  std::string why;
  if (name.empty() || name == "." || name == "..") {
    why = "not a file name";
  } else if (name.find_first_of("/\\") != std::string::npos) {
    why = "a name in the folder may not hold '/' or '\\'";
  } else if (StartsWith(name, kPrefix)) {
    why = std::string("names starting with \"") + kPrefix + "\" are the staged files' own";
  }
  if (!why.empty()) return Fail("cannot stage \"" + name + "\": " + why);
  for (const Staged& s : staged)
    if (s.name == name) return Fail("cannot stage " + PathOf(name) + ": it is staged already");
  for (const std::string& w : writing)
    if (w == name) return Fail("cannot stage " + PathOf(name) + ": it is staged already");
  writing.push_back(name);
  // The file is written without the lock, so that other files of the set are written beside it.
  hold.unlock();
  std::string error;
  const bool written = WriteNewFile(Aside(kNew, name), PathOf(name), produce, error);
  hold.lock();
  writing.erase(std::find(writing.begin(), writing.end(), name));
  if (!written) return Fail(error);
  staged.push_back(Staged{name});
  // Another file failed meanwhile: this one goes with the rest.
  if (!failure.empty()) {
    RemoveStaged();
    return StagedFilesResult{false, failure};
  }
  return StagedFilesResult{true, ""};
}

StagedFilesResult StagedFiles::Stage(const std::string& name, const void* data, size_t size) {
  return Stage(name, [&](FileSink& sink) { return sink.Write(data, size); });
}

StagedFilesResult StagedFiles::StageStream(const std::string& name, const std::function<bool(std::ostream&)>& produce) {
  return Stage(name, StreamIntoSink(produce));
}

bool StagedFiles::Undo(std::string& error) {
  std::vector<FileState> files;
  for (const Staged& s : staged) {
    FileState f;
    f.name = s.name;
    f.hasNew = !s.inPlace;
    f.hasOld = s.kept == Staged::Kept::Old;
    f.hasNone = s.kept == Staged::Kept::None;
    files.push_back(f);
  }
  std::vector<std::string> problems;
  const bool complete = UndoCommit(SetFiles{folder, tag}, files, problems);
  for (const std::string& p : problems) error += "; " + p;
  staged.clear();
  if (!complete) {
    // Whatever is left is the next set's to finish, not this one's to remove.
    error += "; the next set of staged files in " + (folder.empty() ? std::string(".") : folder) +
             " will put it back once this process has ended";
    return false;
  }
  // A staged file that would not go (a folder turned read-only) is tried again when the set goes.
  for (const FileState& f : files)
    if (f.hasNew) staged.push_back(Staged{f.name});
  return true;
}

StagedFilesResult StagedFiles::Commit() {
  if (!failure.empty()) return StagedFilesResult{false, failure};
  // Again here, not only at the start: a process that was running then may have died in its commit
  // since, and an undo of its commit after this one would put its old files over these new ones.
  std::vector<std::string> problems;
  if (!SettleLeftovers(problems)) {
    std::string error = "cannot commit the files staged in " + (folder.empty() ? std::string(".") : folder) +
                        ": a commit that an ended process cut short there cannot be undone";
    for (const std::string& p : problems) error += "; " + p;
    return Fail(error);
  }
  if (staged.empty()) return StagedFilesResult{true, ""};
  for (const Staged& s : staged)
    if (platform::KindOf(Place(s.name)) == platform::PathKind::Folder)
      return Fail("cannot put " + PathOf(s.name) + " in place: " + std::strerror(EISDIR));

  std::string error;
  std::string why;
  for (Staged& s : staged) {
    const std::string path = Place(s.name);
    if (platform::KindOf(path) == platform::PathKind::Missing) {
      std::FILE* marker = std::fopen(Aside(kNone, s.name).c_str(), "wb");
      if (marker == nullptr || std::fclose(marker) != 0) {
        error = "cannot put " + PathOf(s.name) + " in place: " + std::strerror(errno);
        break;
      }
      s.kept = Staged::Kept::None;
    } else if (!Injected(CommitStep::LinkPrevious, s.name, why) && platform::LinkFile(path, Aside(kOld, s.name), why)) {
      s.kept = Staged::Kept::Old;
    } else if (!Injected(CommitStep::MovePrevious, s.name, why) &&
               platform::RenameOver(path, Aside(kOld, s.name), why)) {
      s.kept = Staged::Kept::Old;
    } else {
      error = "cannot keep the previous " + PathOf(s.name) + " aside: " + why;
      break;
    }
  }
  if (error.empty()) {
    platform::SyncFolderOf(Place(staged.front().name));
    for (Staged& s : staged) {
      if (Injected(CommitStep::PutInPlace, s.name, why) ||
          !platform::RenameOver(Aside(kNew, s.name), Place(s.name), why)) {
        error = "cannot put " + PathOf(s.name) + " in place: " + why;
        break;
      }
      s.inPlace = true;
    }
  }
  if (!error.empty()) {
    Undo(error);
    failure = error;
    return StagedFilesResult{false, error};
  }
  platform::SyncFolderOf(Place(staged.front().name));
  for (const Staged& s : staged) {
    if (s.kept == Staged::Kept::None) std::remove(Aside(kNone, s.name).c_str());
    if (s.kept == Staged::Kept::Old) std::remove(Aside(kOld, s.name).c_str());
  }
  staged.clear();
  return StagedFilesResult{true, ""};
}

bool StagedFiles::SettleLeftovers(std::vector<std::string>& problems) {
  const std::string where = folder.empty() ? "." : folder;
  std::vector<std::string> names;
  std::string why;
  // A folder that cannot be read holds nothing this set could finish; staging will say why.
  if (!platform::ListFolder(where, names, why)) return true;

  struct DeadSet {
    long pid = 0;
    std::map<std::string, FileState> files;
  };
  std::map<std::string, DeadSet> dead;
  std::map<long, bool> running;
  for (const std::string& entry : names) {
    AsideName a;
    if (!ParseAside(entry, a)) continue;
    auto known = running.find(a.pid);
    if (known == running.end()) known = running.emplace(a.pid, platform::ProcessMayBeRunning(a.pid)).first;
    if (known->second) continue;
    DeadSet& set = dead[a.tag];
    set.pid = a.pid;
    FileState& f = set.files[a.name];
    f.name = a.name;
    if (a.kind == kNew) f.hasNew = true;
    if (a.kind == kOld) f.hasOld = true;
    if (a.kind == kNone) f.hasNone = true;
  }

  bool all = true;
  for (auto& [deadTag, set] : dead) {
    const SetFiles files{folder, deadTag};
    const std::string process = "process " + std::to_string(set.pid);
    std::vector<FileState> states;
    bool anyNew = false;
    for (auto& [name, f] : set.files) {
      states.push_back(f);
      anyNew = anyNew || f.hasNew;
    }
    if (!anyNew) {
      // Its commit was through: what is left are the records of the previous files.
      for (const FileState& f : states) {
        if (f.hasOld) std::remove(files.Aside(kOld, f.name).c_str());
        if (f.hasNone) std::remove(files.Aside(kNone, f.name).c_str());
      }
      notes.push_back("removed what " + process + " left in " + where + " after its commit of " +
                      std::to_string(states.size()) + " files");
      continue;
    }
    bool replaced = false;
    for (const FileState& f : states) replaced = replaced || (!f.hasNew && (f.hasOld || f.hasNone));
    const size_t before = problems.size();
    if (UndoCommit(files, states, problems)) {
      notes.push_back(replaced
                          ? "put back the previous files in " + where + " that " + process +
                                " had replaced in a commit it did not finish"
                          : "removed the files that " + process + " had staged in " + where + " and not committed");
    } else {
      all = false;
      notes.insert(notes.end(), problems.begin() + static_cast<std::ptrdiff_t>(before), problems.end());
    }
  }
  return all;
}

}  // namespace host
