// The out folder: where the host program's outputs go, the names they take there, and how a run's set
// of outputs is put in place there as one.
//
// A reader of the folder sees, at every instant, one whole set: the previous run's outputs or the new
// run's, never some of each, whether the run fails, is killed at any point or runs beside another.
//
//   - One run at a time: a run takes the folder's lock (flock on the folder itself, which the system
//     lets go when the process ends however it ends) before it writes anything; a second run into a
//     folder that is held is refused with one line.
//   - The new set is written in a hidden folder beside the out folder, ".OUT.ossivane-stage-PID-N"
//     (OUT the out folder's own name): each output through the host's staged files, then the files of
//     the out folder that the run does not write (other scenes' outputs, anything else there) as
//     second links to the same files, so that the new folder holds everything the out folder is to
//     hold. Then, in one step, the two folders trade places (renameat2 with RENAME_EXCHANGE): the out
//     folder's name names the new set, the hidden name the previous one, which is removed last.
//     Anything that appeared in the out folder while its files were being linked is moved across
//     after the swap, not lost.
//   - Killed at any point, a run leaves the out folder whole (before the swap the previous set, after
//     it the new one) and at most its hidden folder beside it, which the next run into that folder
//     removes once the process is gone.
//   - Where the system cannot swap two folders (a file system without RENAME_EXCHANGE, an out folder
//     that is a mount point, a parent folder that cannot be written, a folder in the out folder,
//     files that cannot have second links), the outputs are put in place file by file with the host's
//     staged files in the out folder itself, whose journal the next run uses to repair a commit cut
//     short; the run says so with --verbose (Notes).
#pragma once

#include <string>
#include <vector>

namespace app {

// A file name stem made from a scene's name: letters, digits, '-', '_' and '.' kept, anything else
// (path separators included) turned into '_', no leading dot, at most 64 characters, "scene" when
// nothing is left. The result can only name a file inside the out folder.
std::string SafeStem(const std::string& name);

// The names a run's outputs take in the out folder, from the run's stem (SafeStem): spelt here alone.
inline std::string GlbName(const std::string& stem) { return stem + ".glb"; }
inline std::string FramesPictureName(const std::string& stem) { return stem + "_frames.png"; }
inline std::string WeightsPictureName(const std::string& stem) { return stem + "_weights.png"; }
inline std::string PageName(const std::string& stem) { return stem + ".html"; }
inline std::string SideFileName(const std::string& stem) { return stem + "_viewer.bin"; }
inline std::string SceneFileName(const std::string& stem) { return stem + ".scn"; }
inline std::string ObjName(const std::string& stem, int frame) {
  return stem + "_frame" + std::to_string(frame) + ".obj";
}
// What the OBJ files' names are, all frames at once, as a shell would match them.
inline std::string ObjNames(const std::string& stem) { return stem + "_frame*.obj"; }

// Makes folder (and its parents) when missing.
bool MakeFolder(const std::string& folder, std::string& error);

// The steps of putting a set in place, in order, for tests that stop a run between two of them.
enum class OutFolderStep {
  Staged,        // every output written and synced in the hidden folder
  Linked,        // the out folder's other files linked into it, and it synced
  Swapped,       // the two folders traded places
  Synced,        // the parent folder synced: the new set is on the disk
  MovedAcross,   // what appeared in the out folder meanwhile moved into the new one
  OldRemoved,    // the previous set removed
};
// Called at each step with the step just done; none by default. For tests only.
using OutFolderStepHook = void (*)(OutFolderStep step);
OutFolderStepHook SetOutFolderStepHook(OutFolderStepHook hook);

class OutFolder {
 public:
  explicit OutFolder(std::string folder);
  // Removes the hidden folder of a set that was not put in place; lets go of the lock.
  ~OutFolder();
  OutFolder(const OutFolder&) = delete;
  OutFolder& operator=(const OutFolder&) = delete;

  // Makes the folder when missing, takes its lock, removes what dead runs left beside it, and makes
  // the hidden folder the set is staged in. False with error when the folder cannot be made or
  // another run holds it.
  bool Open(std::string& error);
  // Where the outputs are staged (with the host's StagedFiles, committed before Commit): the hidden
  // folder, or the out folder itself where the set goes in file by file.
  const std::string& StagingFolder() const { return staging.empty() ? folder : staging; }
  // Puts the staged set in place as one (see above). False with error when it could not be; the out
  // folder then holds the previous set.
  bool Commit(std::string& error);
  // Lines for --verbose: how the set went in, and what was done with what dead runs left.
  const std::vector<std::string>& Notes() const { return notes; }

 private:
  // Takes the folder's lock (the folder the name names while it is held). False with error when
  // another run holds it or it cannot be taken.
  bool Lock(std::string& error);
  // Removes what dead runs left beside the folder and makes the hidden folder the set is staged in, or
  // notes why the set goes in file by file.
  void PrepareStaging();
  bool FileByFile(const std::string& why, std::string& error);

  std::string folder;   // the out folder, as given
  std::string place;    // the out folder itself, every link on the way followed
  std::string parent;   // the folder that holds it
  std::string staging;  // the hidden folder, empty where the set goes in file by file
  int lockFd = -1, stagingLockFd = -1;
  std::vector<std::string> notes;
};

}  // namespace app
