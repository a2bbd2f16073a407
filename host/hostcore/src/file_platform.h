// What hostcore's file writing asks of its platform: syncing a file and a folder, a rename that
// replaces its target, a second link to a file, what a path names, a folder's names, and the process
// ids that tell one process's temporary files from another's and a running process's from a dead
// one's. win32/file_platform_win32.cpp answers on Windows, posix/file_platform_posix.cpp elsewhere; the
// writing itself is the same on both (file_write.cpp, atomic_file.cpp, staged_files.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace host {
namespace platform {

// Puts everything written to f so far on the disk itself, past the C library's buffer and the
// system's cache, so that a crash after it returns cannot lose it. False, with errno set, when the
// system could not.
bool FlushToDisk(std::FILE* f);

// Whether a test's sync failer (hostcore_testing/file_faults.h) makes this sync fail, asked by
// FlushToDisk in place of the system's sync; errno is then EIO. Defined beside the writer.
bool SyncFailsForTest();

// Renames from to to, replacing a file at to in one step: at every moment to names either the old
// file or the new one. False with why, in the system's words, when it did not happen; from is then
// still there and to is as it was.
bool RenameOver(const std::string& from, const std::string& to, std::string& why);

// Makes the renames into the folder that holds path durable, where the platform needs that done
// apart from the rename. Best effort: the rename has happened either way, so nothing is answered.
void SyncFolderOf(const std::string& path);

// Makes link a second name of the file that existing names (a hard link), so that renaming another
// file over existing leaves the old one under link. False, with why in the system's words, when that
// cannot be done: nothing at existing, a folder there, or a file system without hard links.
bool LinkFile(const std::string& existing, const std::string& link, std::string& why);

// What a path names, the last component not followed when it is a symbolic link: a rename over the
// path replaces the link, not what it points to.
enum class PathKind { Missing, Folder, Other };
PathKind KindOf(const std::string& path);

// The names in folder, "." and ".." left out, in no particular order. False, with why in the
// system's words, when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, std::string& why);

long ProcessId();

// Whether the process with this id may still be running. False only when the system says that no
// such process is there; a process it will not tell about (another user's), or one that has ended but
// has not been waited for, counts as running, so that its files are never taken for a dead one's.
bool ProcessMayBeRunning(long pid);

}  // namespace platform
}  // namespace host
