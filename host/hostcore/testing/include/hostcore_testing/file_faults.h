// Failing disks on demand, for tests: hooks in hostcore's file steps that make a write or a read fail
// at a chosen byte, so that a test can show what a full disk or a failing drive does to a save or a
// load without one. Only tests see this header (the hostcore_testing target); the hooks are exported
// from hostcore so that tests reach them on every platform.
//
// A write or read failer is asked about each byte offset of the file in turn, from 0, and answers true
// to make the write (or read) of that byte fail as the system call would; bytes before it reach the
// file (or memory). A sync failer makes the sync of a file whose bytes were all written fail. The error then names that offset. A commit failer is asked before each step of a
// staged set's commit that changes a name in the folder, with the step and the name of the file it is
// for, and answers true to make that step fail as the system call would, with the words of EIO. None
// is installed by default; each setter installs f (or none) and returns the previous one. Not
// thread-safe.
#pragma once

#include <cstddef>

#include "sdk/hostapi.h"

namespace host {

using WriteFailer = bool (*)(size_t offset);
using ReadFailer = bool (*)(size_t offset);

// For the writes of the atomic writer (hostcore/atomic_file.h): a scene file's save and every file the
// host program writes; and for each Stage of a staged set of files (hostcore/staged_files.h).
HOSTCORE_API WriteFailer SetAtomicWriteFailer(WriteFailer f);

// The steps of a staged set's commit (hostcore/staged_files.h): keeping the previous file aside as a
// second link to it, or, when that fails, by renaming it; renaming the staged file over its name; and,
// when the commit is undone, putting the previous file back.
enum class CommitStep { LinkPrevious, MovePrevious, PutInPlace, PutBack };
using CommitFailer = bool (*)(CommitStep step, const char* name);
HOSTCORE_API CommitFailer SetCommitFailer(CommitFailer f);
// For the reads of a scene file's load.
HOSTCORE_API ReadFailer SetSceneReadFailer(ReadFailer f);

// For the syncs that put a new file's bytes on the disk itself (fsync, _commit), after every byte was
// written, in both services above: asked before each one, answers true to make it fail with EIO.
using SyncFailer = bool (*)();
HOSTCORE_API SyncFailer SetSyncFailer(SyncFailer f);

}  // namespace host
