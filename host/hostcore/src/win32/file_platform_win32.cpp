// The file platform on Windows: _commit for the file; MoveFileExA for the rename, because std::rename
// does not replace an existing file there. MOVEFILE_WRITE_THROUGH returns only once the rename is on
// the disk, which is all a folder sync would add, so there is no folder to sync. CreateHardLinkA for
// a second link (NTFS has them; FAT and exFAT do not), and OpenProcess for whether a process runs.

#include <io.h>
#include <process.h>

#include "../file_platform.h"
#include "sdk/win32.h"

namespace host {
namespace platform {

namespace {

// What the system says of error, in its own words, with the number a support page would ask for.
std::string SystemWords(DWORD error) {
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
  std::string s(text, n);
  const std::string number = "Windows error " + std::to_string(static_cast<unsigned long>(error));
  return s.empty() ? number : s + " (" + number + ")";
}

}  // namespace

bool FlushToDisk(std::FILE* f) { return std::fflush(f) == 0 && !SyncFailsForTest() && _commit(_fileno(f)) == 0; }

bool RenameOver(const std::string& from, const std::string& to, std::string& why) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
  why = SystemWords(GetLastError());
  return false;
}

void SyncFolderOf(const std::string&) {}

bool LinkFile(const std::string& existing, const std::string& link, std::string& why) {
  if (CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != 0) return true;
  why = SystemWords(GetLastError());
  return false;
}

PathKind KindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Other;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::Other;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names, std::string& why) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    why = SystemWords(GetLastError());
    return false;
  }
  names.clear();
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found) != 0);
  const DWORD error = GetLastError();
  FindClose(search);
  if (error == ERROR_NO_MORE_FILES) return true;
  why = SystemWords(error);
  return false;
}

long ProcessId() { return static_cast<long>(_getpid()); }

bool ProcessMayBeRunning(long pid) {
  if (pid <= 0) return true;
  const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // No such process is ERROR_INVALID_PARAMETER; any other refusal (access denied) means it is there.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended but whose handle someone still holds can be opened: it has not run on.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace platform
}  // namespace host
