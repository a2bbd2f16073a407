// A failing disk for the life of one object: installs a write or a read failer
// (hostcore_testing/file_faults.h) that fails the byte at one offset and no other, a sync failer that
// fails every sync, or a commit failer that fails chosen steps of a staged set's commit, and puts back
// the one it replaced when it goes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "hostcore_testing/file_faults.h"

namespace testing_support {

class FileFault {
 public:
  enum class Kind { Write, Read };

  FileFault(Kind k, size_t offset) : kind(k) {
    FailingOffset() = offset;
    if (kind == Kind::Write) {
      previousWrite = host::SetAtomicWriteFailer(&FailsHere);
    } else {
      previousRead = host::SetSceneReadFailer(&FailsHere);
    }
  }
  ~FileFault() {
    if (kind == Kind::Write) {
      host::SetAtomicWriteFailer(previousWrite);
    } else {
      host::SetSceneReadFailer(previousRead);
    }
  }
  FileFault(const FileFault&) = delete;
  FileFault& operator=(const FileFault&) = delete;

 private:
  // A failer is a plain function, so the offset it fails at lives outside the object.
  static size_t& FailingOffset() {
    static size_t offset = 0;
    return offset;
  }
  static bool FailsHere(size_t offset) { return offset == FailingOffset(); }

  Kind kind;
  host::WriteFailer previousWrite = nullptr;
  host::ReadFailer previousRead = nullptr;
};

// Fails every sync of a new file to the disk while it lives, and counts the syncs asked for.
class SyncFault {
 public:
  SyncFault() {
    Asked() = 0;
    previous = host::SetSyncFailer(&Fails);
  }
  ~SyncFault() { host::SetSyncFailer(previous); }
  SyncFault(const SyncFault&) = delete;
  SyncFault& operator=(const SyncFault&) = delete;
  static int& Asked() {
    static int asked = 0;
    return asked;
  }

 private:
  static bool Fails() {
    ++Asked();
    return true;
  }

  host::SyncFailer previous = nullptr;
};

// Fails each step of a staged set's commit that is in the list for the file of that name; "" stands
// for every file.
class CommitFault {
 public:
  using Step = std::pair<host::CommitStep, std::string>;

  explicit CommitFault(std::vector<Step> steps) {
    Failing() = std::move(steps);
    previous = host::SetCommitFailer(&FailsHere);
  }
  ~CommitFault() {
    host::SetCommitFailer(previous);
    Failing().clear();
  }
  CommitFault(const CommitFault&) = delete;
  CommitFault& operator=(const CommitFault&) = delete;

 private:
  static std::vector<Step>& Failing() {
    static std::vector<Step> steps;
    return steps;
  }
  static bool FailsHere(host::CommitStep step, const char* name) {
    for (const Step& s : Failing())
      if (s.first == step && (s.second.empty() || s.second == name)) return true;
    return false;
  }

  host::CommitFailer previous = nullptr;
};

}  // namespace testing_support
