// Staged files: a set of files in one folder that are put in place together, so that a run's outputs
// are replaced whole. After a commit the folder holds every new file; after any failure, every
// previous one; after a process killed or a machine gone down during a commit, once the next set in
// the folder has started, every previous one, or every new one when the commit was through.
//
// Stage writes a file aside, in the folder itself, under a name of the set's own, and syncs it to the
// disk; nothing in place changes. Commit puts every staged file in place and syncs the folder. A set
// that is destroyed uncommitted, or whose Stage or Commit failed, removes everything it wrote aside:
// the previous files stay byte for byte. A failed Stage ends the set: it stages and commits nothing
// more, so a caller that misses one failure still cannot put an incomplete run in place.
//
// What a set writes aside is named
//     .hostcore-stage-PID-N.KIND.NAME
// with PID the process id, N the set's number among this process's sets, NAME the file's own name and
// KIND one of
//     new    the staged contents of NAME;
//     old    the previous NAME, kept while a commit is under way: a second link to it, or, on a file
//            system without links, the previous file itself, renamed;
//     none   an empty marker: NAME had no previous file when the commit began.
//
// Commit, in steps:
//   1. for each staged NAME, in staging order: the previous file linked as its "old" name (renamed
//      there when the file system has no links, and NAME then names nothing until step 2), or a "none"
//      marker created when there is none; then the folder is synced, so that these are on the disk
//      before anything in place changes;
//   2. each "new" file renamed over its NAME, in staging order;
//   3. the folder synced: from here on the commit is through;
//   4. the "old" files and "none" markers removed.
// When step 1 or 2 fails, the commit is undone: each NAME already replaced is put back from its "old"
// file (removed, when it had "none"), everything else the set wrote aside is removed, and the error
// says what failed. Should a previous file not go back either, the set leaves its files as a commit
// cut short leaves them, for the next set to undo once this process has ended (see Leftovers), and the
// error says where that file is kept. A commit replaces nothing while a folder is in the way of a NAME.
//
// A set's files tell, without anything else, how far its commit got: a commit is through exactly when
// none of the set's "new" files is left, since step 2 renames them all and nothing before it removes
// one. That is what the next set goes by when a process was killed or the machine went down:
//
// Leftovers. When a set starts, it looks in its folder for names of that form whose process is not
// running (on POSIX, kill(PID, 0) answers that there is none; on Windows, OpenProcess finds none, or
// finds it ended) and finishes what that set left:
//   - when any of its "new" files is left, its commit was not through, or never began: each NAME whose
//     "new" file is gone is put back from its "old" file, or removed when it had "none"; a previous
//     file that was renamed aside is renamed back; then all of its files are removed. The folder holds
//     the previous files again, the state before that run's commit;
//   - when none of its "new" files is left, its commit was through: only its "old" files and "none"
//     markers are removed.
// Until a set starts there, a folder where a commit was cut short can hold new and previous files
// side by side; nothing is lost, as each replaced previous file is under its "old" name. A name of any
// other form, or of a running process, this one included, is never touched (a dead process's id that a
// running one has taken again keeps its files until that one ends too). When a cut-short commit cannot
// be undone (an "old" file that will not go back), its files stay and this set's Commit, which looks
// again before it begins, refuses, so a later undo can never put old files over this set's new ones.
//
// Every message names a file by its place in the folder (the folder joined with NAME), never by a name
// the set wrote aside, except where a previous file could not be put back and is kept under one.
// One set per folder at a time: two sets committing the same names at once can mix their files.
// Stage may be called from several threads at once, each for a file of its own (a run writes its
// outputs side by side); Commit and the set's destruction must not overlap a Stage. NAME must leave room for the prefix within the file system's name length.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "hostcore/atomic_file.h"
#include "sdk/hostapi.h"

namespace host {

struct StagedFilesResult {
  bool ok = false;
  // What failed, naming the file as FOLDER/NAME: "cannot create FOLDER/NAME: why", "cannot write
  // FOLDER/NAME at byte offset N: why", "cannot write FOLDER/NAME: why" (the sync), "cannot stage
  // NAME: why" (a name the set cannot take), "cannot put FOLDER/NAME in place: why", "cannot keep the
  // previous FOLDER/NAME aside: why", "cannot commit the files staged in FOLDER: ..." (a dead
  // process's cut-short commit that cannot be undone). why is the system's words (no space left on
  // device, read-only file system, not a directory, permission denied) or a producer's.
  std::string error;
};

class HOSTCORE_API StagedFiles {
 public:
  // A set in folder (which should exist by the time of the first Stage; "" is the current folder).
  // Finishes what dead processes' sets left there (see Leftovers above); Notes says what it did.
  // Messages name the files as in shownFolder, when given: a folder the set is staged in on its way
  // to another place names the files by that place.
  explicit StagedFiles(const std::string& folder, const std::string& shownFolder = "");
  // Removes everything staged since the last Commit, and what a failed commit could not remove then.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Writes the file NAME aside with what produce puts into the sink (see WriteFileAtomically), and
  // syncs it. name is a file name in the folder: not empty, no '/' or '\', not "." or "..", not
  // starting with the set's prefix, and not staged already since the last Commit. When produce answers
  // false or throws, or the file cannot be written, the set fails: everything it staged is removed
  // and every later Stage and Commit is refused with this first error.
  StagedFilesResult Stage(const std::string& name, const std::function<bool(FileSink&)>& produce);
  // The same with the size bytes at data.
  StagedFilesResult Stage(const std::string& name, const void* data, size_t size);
  // The same for a producer that writes to a std::ostream (see WriteStreamAtomically).
  StagedFilesResult StageStream(const std::string& name, const std::function<bool(std::ostream&)>& produce);

  // Puts every file staged since the last Commit in place, as one: all of them, or, when it fails,
  // none (see Commit above). After a commit the set is empty and may stage again; after a failed
  // one it has failed, as after a failed Stage. A commit of nothing succeeds.
  StagedFilesResult Commit();

  // FOLDER/NAME, as messages name a file of the set (the shown folder's, when given).
  std::string PathOf(const std::string& name) const;
  // One line for each thing done with a dead process's leftovers, and for each that could not be
  // done, for a log.
  const std::vector<std::string>& Notes() const { return notes; }

 private:
  struct Staged {
    std::string name;
    bool inPlace = false;  // its "new" file was renamed over NAME
    // The record of NAME's previous state that the commit made: its "old" file or its "none" marker.
    enum class Kept { Nothing, Old, None } kept = Kept::Nothing;
  };

  std::string Aside(const std::string& kind, const std::string& name) const;
  std::string Place(const std::string& name) const;  // FOLDER/NAME, where the file goes
  StagedFilesResult Fail(std::string error);
  bool Undo(std::string& error);
  void RemoveStaged();
  // Finishes the dead processes' leftovers in the folder; false, with what could not be done, when a
  // cut-short commit is left that could not be undone.
  bool SettleLeftovers(std::vector<std::string>& problems);

  std::string folder;
  std::string shown;
  std::string tag;  // "PID-N"
  std::mutex lock;  // over staged, writing and failure while Stages run side by side
  std::vector<Staged> staged;
  std::vector<std::string> writing;  // names whose Stage is under way
  std::string failure;  // the first failure; the set refuses everything once it is set
  std::vector<std::string> notes;
};

}  // namespace host
