// A staged set's promise: a run's files are replaced whole. A commit leaves every new file and nothing
// beside; any failure before or during it, and a set destroyed uncommitted, leaves every previous file
// byte for byte and nothing beside; a run that was killed leaves what the next set in the folder
// finishes, whichever step it was killed in, and no set touches what a running process, or anything
// other than a set, wrote. Messages name the file by its place in the folder and say why in the
// system's words: injected failures here, and on POSIX a real full disk, a read-only folder and a
// folder that may not be written.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hostcore/staged_files.h"
#include "support/file_faults.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Files = std::map<std::string, Bytes>;
using host::CommitStep;
using testing_support::CommitFault;
using testing_support::FileFault;

constexpr size_t kNever = static_cast<size_t>(-1);
// For a failure case's write: every byte written, the sync to the disk fails.
constexpr size_t kAtItsSync = kNever - 1;
// Large enough that the sink's buffer fills more than once.
constexpr size_t kLarge = 3 * 65536 + 123;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// n bytes, no byte like its neighbours, and no two seeds alike.
Bytes Pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 131 + i / 256 + seed * 77) & 0xFFu);
  return b;
}

// Hands b to the sink in pieces of 1, 700 and 100000 bytes in turn, and stops at the first refusal.
bool InPieces(host::FileSink& sink, const Bytes& b) {
  const size_t sizes[] = {1, 700, 100000};
  for (size_t at = 0, k = 0; at < b.size(); ++k) {
    const size_t n = std::min(sizes[k % 3], b.size() - at);
    if (!sink.Write(b.data() + at, n)) return false;
    at += n;
  }
  return true;
}

long OwnPid() {
#if defined(_WIN32)
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A process of the test's own that does nothing until it is ended: its files are a running process's,
// and once it is ended and waited for, a dead one's.
class Child {
 public:
#if defined(_WIN32)
  Child() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string command = std::string("\"") + exe + "\" --gtest_list_tests";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Suspended, it never runs a line, and it is there until it is terminated.
    if (CreateProcessA(exe, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                       &info) == 0)
      ADD_FAILURE() << "cannot start a child process: Windows error " << GetLastError();
  }
  long Pid() const { return static_cast<long>(info.dwProcessId); }
  void End() {
    if (info.hProcess == nullptr) return;
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    info = PROCESS_INFORMATION{};
  }

 private:
  PROCESS_INFORMATION info{};
#else
  Child() {
    pid = fork();
    if (pid == 0) {
      for (;;) pause();
    }
    if (pid < 0) ADD_FAILURE() << "cannot start a child process: " << std::strerror(errno);
  }
  long Pid() const { return static_cast<long>(pid); }
  void End() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }

 private:
  pid_t pid = -1;
#endif

 public:
  ~Child() { End(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

// An empty folder of the test's own, and what is in it.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    folder = fs::path(::testing::TempDir()) / ("staged_files_test_" + name);
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
  }

  std::string Dir() const { return folder.string(); }
  // A file of the set as messages name it.
  std::string PathOf(const std::string& name) const { return Dir() + "/" + name; }

  void Put(const std::string& name, const Bytes& b) const {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  // Every entry of the folder with its bytes; a folder's entry holds "<folder>".
  Files Contents() const {
    Files files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (e.is_directory()) {
        files[name] = Text("<folder>");
        continue;
      }
      std::ifstream in(e.path(), std::ios::binary);
      files[name] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }

  fs::path folder;
};

// The folder a run wrote before: the three files of the same names as the new ones.
const char* const kNames[] = {"arm.glb", "arm_frames.png", "arm.scn"};

class StagedFilesTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    for (const char* name : kNames) Put(name, Text(std::string("the previous ") + name));
    previous = Contents();
  }

  Files previous;
};

std::string Expand(const std::string& s, const std::string& dir) {
  return Replace(Replace(s, "{folder}", dir), "{EIO}", std::strerror(EIO));
}

TEST_F(StagedFilesTest, ACommitPutsEveryStagedFileInPlaceWithItsBytesAndNothingBeside) {
  const Bytes glb = Pattern(kLarge, 1), png = Pattern(700, 2), scn = Pattern(100000, 3), obj = Pattern(10, 4);
  {
    host::StagedFiles set(Dir());
    const host::StagedFilesResult staged[] =
        {set.Stage("arm.glb", [&](host::FileSink& sink) { return InPieces(sink, glb); }),
         set.Stage("arm_frames.png", png.data(), png.size()),
         set.StageStream("arm.scn",
                         [&](std::ostream& out) {
                           return static_cast<bool>(out.write(reinterpret_cast<const char*>(scn.data()),
                                                              static_cast<std::streamsize>(scn.size())));
                         }),
         set.Stage("arm_frame3.obj", obj.data(), obj.size())};
    for (const host::StagedFilesResult& r : staged) ASSERT_TRUE(r.ok) << r.error;
    for (const char* name : kNames) EXPECT_EQ(Contents()[name], previous[name]) << name << " changed before the commit";
    EXPECT_EQ(Contents().count("arm_frame3.obj"), 0u);

    const host::StagedFilesResult r = set.Commit();
    ASSERT_TRUE(r.ok) << r.error;
    const Files committed{{"arm.glb", glb}, {"arm_frames.png", png}, {"arm.scn", scn}, {"arm_frame3.obj", obj}};
    EXPECT_EQ(Contents(), committed);

    // A committed set may stage again; what it stages and does not commit goes with it.
    ASSERT_TRUE(set.Stage("arm.glb", "later", 5).ok);
  }
  EXPECT_EQ(Contents()["arm.glb"], glb);
  EXPECT_EQ(Contents().size(), 4u);
}

// Three files staged, "arm.glb", then second, then "arm.scn", and committed, with one thing going
// wrong on the way.
struct FailureCase {
  const char* what;
  const char* second;   // arm_frames.png, or a name that had no previous file
  size_t writeFailsAt;  // in the second file's bytes, or kAtItsSync
  std::vector<CommitFault::Step> commitFaults;
  bool commit;        // false: the set is destroyed uncommitted
  const char* error;  // the first failure's message; {folder} the folder, {EIO} EIO's words
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class StagedFilesFailures : public StagedFilesTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StagedFilesFailures, LeaveThePreviousFilesByteForByteAndNothingAside) {
  const FailureCase& c = GetParam();
  const std::pair<std::string, Bytes> files[] = {{"arm.glb", Pattern(kLarge, 1)},
                                                 {c.second, Pattern(kLarge, 2)},
                                                 {"arm.scn", Pattern(100000, 3)}};
  std::string error;
  {
    CommitFault faults(c.commitFaults);
    host::StagedFiles set(Dir());
    for (size_t i = 0; i < 3; ++i) {
      std::optional<FileFault> fault;
      std::optional<testing_support::SyncFault> syncFault;
      if (i == 1 && c.writeFailsAt == kAtItsSync) syncFault.emplace();
      if (i == 1 && c.writeFailsAt < kAtItsSync) fault.emplace(FileFault::Kind::Write, c.writeFailsAt);
      const host::StagedFilesResult r =
          set.Stage(files[i].first, [&](host::FileSink& sink) { return InPieces(sink, files[i].second); });
      if (!error.empty()) {
        EXPECT_FALSE(r.ok) << "a set that failed staged " << files[i].first;
        EXPECT_EQ(r.error, error);
      } else if (!r.ok) {
        error = r.error;
        EXPECT_EQ(Contents(), previous) << "once the Stage has failed";
      }
    }
    if (c.commit) {
      const host::StagedFilesResult r = set.Commit();
      EXPECT_FALSE(r.ok) << "committed";
      if (error.empty()) {
        error = r.error;
        EXPECT_EQ(Contents(), previous) << "once the Commit has failed";
      } else {
        EXPECT_EQ(r.error, error) << "a set that failed is refused with its first failure";
      }
    }
  }
  EXPECT_EQ(error, Expand(c.error, Dir()));
  EXPECT_EQ(Contents(), previous);
}

const std::vector<CommitFault::Step> kNoFault;

INSTANTIATE_TEST_SUITE_P(
    Cases, StagedFilesFailures,
    ::testing::Values(FailureCase{"TheSecondWriteFailsAtItsFirstByte", "arm_frames.png", 0, kNoFault, true,
                                  "cannot write {folder}/arm_frames.png at byte offset 0: {EIO}"},
                      FailureCase{"TheSecondWriteFailsPastTheSinksBuffer", "arm_frames.png", 65536 + 7, kNoFault, true,
                                  "cannot write {folder}/arm_frames.png at byte offset 65543: {EIO}"},
                      FailureCase{"TheSecondWriteFailsAtItsLastByte", "arm_frames.png", kLarge - 1, kNoFault, true,
                                  "cannot write {folder}/arm_frames.png at byte offset 196730: {EIO}"},
                      FailureCase{"TheSecondCannotBeSynced", "arm_frames.png", kAtItsSync, kNoFault, true,
                                  "cannot write {folder}/arm_frames.png: {EIO}"},
                      FailureCase{"TheSecondCannotBePutInPlace",
                                  "arm_frames.png",
                                  kNever,
                                  {{CommitStep::PutInPlace, "arm_frames.png"}},
                                  true,
                                  "cannot put {folder}/arm_frames.png in place: {EIO}"},
                      FailureCase{"TheThirdCannotBePutInPlace",
                                  "arm_frames.png",
                                  kNever,
                                  {{CommitStep::PutInPlace, "arm.scn"}},
                                  true,
                                  "cannot put {folder}/arm.scn in place: {EIO}"},
                      FailureCase{"TheThirdCannotBePutInPlaceAfterAFileThatWasNotThere",
                                  "arm_frame3.obj",
                                  kNever,
                                  {{CommitStep::PutInPlace, "arm.scn"}},
                                  true,
                                  "cannot put {folder}/arm.scn in place: {EIO}"},
                      FailureCase{"TheThirdCannotBePutInPlaceWhereFilesHaveNoSecondLinks",
                                  "arm_frames.png",
                                  kNever,
                                  {{CommitStep::LinkPrevious, ""}, {CommitStep::PutInPlace, "arm.scn"}},
                                  true,
                                  "cannot put {folder}/arm.scn in place: {EIO}"},
                      FailureCase{"ThePreviousSecondCannotBeKeptAside",
                                  "arm_frames.png",
                                  kNever,
                                  {{CommitStep::LinkPrevious, "arm_frames.png"},
                                   {CommitStep::MovePrevious, "arm_frames.png"}},
                                  true,
                                  "cannot keep the previous {folder}/arm_frames.png aside: {EIO}"},
                      FailureCase{"TheSetIsDestroyedUncommitted", "arm_frames.png", kNever, kNoFault, false, ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.what); });

TEST_F(StagedFilesTest, ANameThatIsNoFileOfTheFolderFailsTheSet) {
  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {"", "cannot stage \"\": not a file name"},
      {"..", "cannot stage \"..\": not a file name"},
      {"out/arm.glb", "cannot stage \"out/arm.glb\": a name in the folder may not hold '/' or '\\'"},
      {"out\\arm.glb", "cannot stage \"out\\arm.glb\": a name in the folder may not hold '/' or '\\'"},
      {".hostcore-stage-1-1.new.arm.glb",
       "cannot stage \".hostcore-stage-1-1.new.arm.glb\": names starting with \".hostcore-stage-\" are the staged "
       "files' own"},
      {"arm.glb", "cannot stage {folder}/arm.glb: it is staged already"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      host::StagedFiles set(Dir());
      ASSERT_TRUE(set.Stage("arm.glb", "new", 3).ok);
      const host::StagedFilesResult r = set.Stage(c.name, "new", 3);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, Expand(c.error, Dir()));
      EXPECT_FALSE(set.Commit().ok);
    }
    EXPECT_EQ(Contents(), previous);
  }
}

TEST_F(StagedFilesTest, AFolderInTheWayOfAFileIsNeitherReplacedNorMovedAside) {
  fs::create_directory(folder / "arm_weights.png");
  const Files before = Contents();
  {
    host::StagedFiles set(Dir());
    ASSERT_TRUE(set.Stage("arm.glb", "new", 3).ok);
    ASSERT_TRUE(set.Stage("arm_weights.png", "new", 3).ok);
    const host::StagedFilesResult r = set.Commit();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot put " + PathOf("arm_weights.png") + " in place: " + std::strerror(EISDIR));
  }
  EXPECT_EQ(Contents(), before);
}

TEST_F(FolderTest, AFolderThatIsNotThereOrIsAFileNamesTheFileAndWhy) {
  Put("plain", Text("a file"));
  // Windows has no "not a directory" for a path through a file: it finds no such path.
#if defined(_WIN32)
  const int throughAFile = ENOENT;
#else
  const int throughAFile = ENOTDIR;
#endif
  const struct {
    std::string folder;
    int error;
  } cases[] = {{PathOf("no_such_folder"), ENOENT}, {PathOf("plain"), throughAFile}};
  for (const auto& c : cases) {
    host::StagedFiles set(c.folder);
    const host::StagedFilesResult r = set.Stage("arm.glb", "new", 3);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot create " + c.folder + "/arm.glb: " + std::strerror(c.error));
  }
  EXPECT_EQ(Contents(), (Files{{"plain", Text("a file")}}));
}

// A process whose set could not undo its commit leaves it to the next set, and no set commits over it
// before it is undone.
TEST_F(StagedFilesTest, ACommitThatCouldNotBeUndoneIsUndoneByTheNextSetOnceItsProcessHasEnded) {
  std::string error;
  {
    CommitFault faults({{CommitStep::PutInPlace, "arm.scn"}, {CommitStep::PutBack, "arm.glb"}});
    host::StagedFiles set(Dir());
    for (const char* name : kNames) ASSERT_TRUE(set.Stage(name, "new", 3).ok);
    const host::StagedFilesResult r = set.Commit();
    EXPECT_FALSE(r.ok);
    error = r.error;
  }
  const std::string own = ".hostcore-stage-" + std::to_string(OwnPid()) + "-";
  const std::string kept = error.substr(0, error.find(".old.arm.glb") + 12);
  EXPECT_EQ(kept.substr(0, kept.rfind(own)),
            Expand("cannot put {folder}/arm.scn in place: {EIO}; the previous "
                   "{folder}/arm.glb could not be put back ({EIO}); it is kept as {folder}/",
                   Dir()));
  EXPECT_EQ(error.substr(kept.size()),
            "; the next set of staged files in " + Dir() + " will put it back once this process has ended");
  const Files cutShort = Contents();
  EXPECT_EQ(cutShort.at("arm.glb"), Text("new"));
  EXPECT_EQ(cutShort.at("arm_frames.png"), previous["arm_frames.png"]);
  EXPECT_EQ(cutShort.at("arm.scn"), previous["arm.scn"]);

  // While this process runs, its files are left alone.
  { host::StagedFiles other(Dir()); }
  EXPECT_EQ(Contents(), cutShort);

  // As if it had ended: its files take a dead process's id.
  Child child;
  const std::string dead = ".hostcore-stage-" + std::to_string(child.Pid()) + "-";
  child.End();
  for (const auto& [name, bytes] : cutShort)
    if (name.rfind(own, 0) == 0) fs::rename(folder / name, folder / (dead + name.substr(own.size())));
  const Files ended = Contents();

  {
    CommitFault faults({{CommitStep::PutBack, "arm.glb"}});
    host::StagedFiles next(Dir());
    ASSERT_TRUE(next.Stage("arm.glb", "newer", 5).ok);
    const host::StagedFilesResult r = next.Commit();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(Expand("cannot commit the files staged in {folder}: a commit that an ended process cut "
                                   "short there cannot be undone; the previous {folder}/arm.glb could not be put back",
                                   Dir()),
                            0),
              0u)
        << r.error;
  }
  EXPECT_EQ(Contents(), ended);

  { host::StagedFiles last(Dir()); }
  EXPECT_EQ(Contents(), previous);
}

// ---------------------------------------------------------------------------------------------------
// Leftovers

// A folder as a process left it, and as the next set leaves it once that process has ended. In names,
// {set} is the prefix of that process's set, {pid} its id.
struct LeftoverCase {
  const char* what;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
};
void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.what; }

class StagedFilesLeftovers : public FolderTest, public ::testing::WithParamInterface<LeftoverCase> {
 protected:
  Files Expanded(const std::map<std::string, std::string>& files, long pid) const {
    Files out;
    const std::string id = std::to_string(pid);
    for (const auto& [name, text] : files)
      out[Replace(Replace(name, "{set}", ".hostcore-stage-" + id + "-3"), "{pid}", id)] = Text(text);
    return out;
  }
};

TEST_P(StagedFilesLeftovers, OfARunningProcessStayAndOfAnEndedOneAreFinished) {
  Child child;
  const Files before = Expanded(GetParam().before, child.Pid());
  for (const auto& [name, bytes] : before) Put(name, bytes);

  { host::StagedFiles set(Dir()); }
  EXPECT_EQ(Contents(), before) << "while the process runs";

  const long pid = child.Pid();
  child.End();
  host::StagedFiles next(Dir());
  EXPECT_EQ(Contents(), Expanded(GetParam().after, pid));
  EXPECT_EQ(next.Notes().empty(), GetParam().before == GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cases, StagedFilesLeftovers,
                         ::testing::Values(LeftoverCase{"StagedAndNeverCommitted",
                                                        {{"arm.glb", "previous glb"},
                                                         {"arm.scn", "previous scn"},
                                                         {"{set}.new.arm.glb", "new glb"},
                                                         {"{set}.new.arm.scn", "new scn"},
                                                         {"{set}.new.arm.obj", "new obj"}},
                                                        {{"arm.glb", "previous glb"}, {"arm.scn", "previous scn"}}},
                                           LeftoverCase{"CutShortAfterTheFirstFileWentIn",
                                                        {{"arm.glb", "new glb"},
                                                         {"{set}.old.arm.glb", "previous glb"},
                                                         {"arm.scn", "previous scn"},
                                                         {"{set}.old.arm.scn", "previous scn"},
                                                         {"{set}.new.arm.scn", "new scn"},
                                                         {"{set}.none.arm.obj", ""},
                                                         {"{set}.new.arm.obj", "new obj"}},
                                                        {{"arm.glb", "previous glb"}, {"arm.scn", "previous scn"}}},
                                           LeftoverCase{"CutShortAfterAFileThatWasNotThereWentIn",
                                                        {{"arm.obj", "new obj"},
                                                         {"{set}.none.arm.obj", ""},
                                                         {"arm.scn", "previous scn"},
                                                         {"{set}.old.arm.scn", "previous scn"},
                                                         {"{set}.new.arm.scn", "new scn"}},
                                                        {{"arm.scn", "previous scn"}}},
                                           LeftoverCase{"CutShortWhileAPreviousFileWasRenamedAside",
                                                        {{"{set}.old.arm.glb", "previous glb"},
                                                         {"{set}.new.arm.glb", "new glb"},
                                                         {"arm.scn", "previous scn"}},
                                                        {{"arm.glb", "previous glb"}, {"arm.scn", "previous scn"}}},
                                           LeftoverCase{"CutShortAfterItsCommitWasThrough",
                                                        {{"arm.glb", "new glb"},
                                                         {"arm.obj", "new obj"},
                                                         {"{set}.old.arm.glb", "previous glb"},
                                                         {"{set}.none.arm.obj", ""}},
                                                        {{"arm.glb", "new glb"}, {"arm.obj", "new obj"}}},
                                           LeftoverCase{"NamesOfAnyOtherFormAreNoSetsOwn",
                                                        {{"arm.glb.tmp-{pid}", "an atomic write's"},
                                                         {".hostcore-stage-{pid}.new.arm.glb", "no set number"},
                                                         {".hostcore-stage-0-3.new.arm.glb", "no process"},
                                                         {"{set}.bak.arm.glb", "no such kind"},
                                                         {"{set}.new", "no name"},
                                                         {"{set}new.arm.glb", "no dot"}},
                                                        {{"arm.glb.tmp-{pid}", "an atomic write's"},
                                                         {".hostcore-stage-{pid}.new.arm.glb", "no set number"},
                                                         {".hostcore-stage-0-3.new.arm.glb", "no process"},
                                                         {"{set}.bak.arm.glb", "no such kind"},
                                                         {"{set}.new", "no name"},
                                                         {"{set}new.arm.glb", "no dot"}}}),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) {
                           return std::string(info.param.what);
                         });

TEST_F(FolderTest, ThisProcesssOwnLeftoversAreLeftAloneAndItsNextSetCommitsBesideThem) {
  const std::string own = ".hostcore-stage-" + std::to_string(OwnPid()) + "-3";
  const Files before{{"arm.glb", Text("new glb")},
                     {own + ".old.arm.glb", Text("previous glb")},
                     {own + ".new.arm.scn", Text("new scn")},
                     {"arm.scn", Text("previous scn")}};
  for (const auto& [name, bytes] : before) Put(name, bytes);
  host::StagedFiles set(Dir());
  EXPECT_TRUE(set.Notes().empty());
  ASSERT_TRUE(set.Stage("arm.scn", "newer", 5).ok);
  ASSERT_TRUE(set.Commit().ok);
  Files after = before;
  after["arm.scn"] = Text("newer");
  EXPECT_EQ(Contents(), after);
}

#if !defined(_WIN32)

// ---------------------------------------------------------------------------------------------------
// Runs killed for real (fork, then SIGKILL at a chosen point)

CommitStep killStep = CommitStep::PutInPlace;
const char* killName = "";

bool KillsHere(CommitStep step, const char* name) {
  if (step == killStep && std::strcmp(name, killName) == 0) raise(SIGKILL);
  return false;
}

struct KillCase {
  const char* what;
  bool inCommit;  // false: killed once two files are staged
  CommitStep step;
  const char* name;  // killed before this step for this file
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.what; }

class StagedFilesKilled : public StagedFilesTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(StagedFilesKilled, RunsLeaveWhatTheNextSetTurnsBackIntoThePreviousFiles) {
  const KillCase& c = GetParam();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    host::StagedFiles set(Dir());
    for (const char* name : kNames)
      set.Stage(name, [&](host::FileSink& sink) { return InPieces(sink, Pattern(kLarge, 5)); });
    if (!c.inCommit) raise(SIGKILL);
    killStep = c.step;
    killName = c.name;
    host::SetCommitFailer(&KillsHere);
    set.Commit();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed";
  EXPECT_GT(Contents().size(), previous.size()) << "the run left nothing";

  host::StagedFiles next(Dir());
  EXPECT_EQ(Contents(), previous);
  EXPECT_FALSE(next.Notes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StagedFilesKilled,
    ::testing::Values(KillCase{"WhileStaging", false, CommitStep::PutInPlace, ""},
                      KillCase{"WhileKeepingThePreviousFilesAside", true, CommitStep::LinkPrevious, "arm.scn"},
                      KillCase{"AfterTheFirstFileWentIn", true, CommitStep::PutInPlace, "arm_frames.png"},
                      KillCase{"BeforeTheLastFileWentIn", true, CommitStep::PutInPlace, "arm.scn"}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------------------------------
// Real disks: a small tmpfs mounted on the test's folder (root only), and a folder the writer may not
// write

class StagedFilesOnATmpfs : public StagedFilesTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs for a real full disk needs root";
    if (mount("tmpfs", Dir().c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs on " << Dir() << ": " << std::strerror(errno);
    mounted = true;
    for (const char* name : kNames) Put(name, Text(std::string("the previous ") + name));
    previous = Contents();
  }
  void TearDown() override {
    if (mounted) umount2(Dir().c_str(), MNT_DETACH);
    FolderTest::TearDown();
  }

  void Remount(unsigned long flags) const {
    ASSERT_EQ(mount("tmpfs", Dir().c_str(), "tmpfs", MS_REMOUNT | flags, "size=256k"), 0) << std::strerror(errno);
  }

  size_t Free() const {
    struct statvfs v;
    return statvfs(Dir().c_str(), &v) == 0 ? static_cast<size_t>(v.f_bavail) * v.f_frsize : 0;
  }

  bool mounted = false;
};

TEST_F(StagedFilesOnATmpfs, AFullDiskNamesTheFileAndTheOffsetAndKeepsThePreviousFiles) {
  // Leaves two pages: one for the first file, one for the start of the second.
  Put("filler", Bytes(Free() - 2 * 4096));
  const Files before = Contents();
  {
    host::StagedFiles set(Dir());
    ASSERT_TRUE(set.Stage("arm.glb", Pattern(100, 1).data(), 100).ok);
    const size_t room = Free();
    ASSERT_GT(room, 0u);
    // In small pieces, as a text writer hands them over, which a buffer holds before the disk sees them.
    const Bytes png = Pattern(100000, 2);
    const host::StagedFilesResult r = set.Stage("arm_frames.png", [&](host::FileSink& sink) {
      for (size_t at = 0; at < png.size(); at += 100)
        if (!sink.Write(png.data() + at, 100)) return false;
      return true;
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot write " + PathOf("arm_frames.png") + " at byte offset " + std::to_string(room) + ": " +
                           std::strerror(ENOSPC));
    EXPECT_EQ(Contents(), before);
    EXPECT_FALSE(set.Commit().ok);
  }
  EXPECT_EQ(Contents(), before);
}

TEST_F(StagedFilesOnATmpfs, AReadOnlyFolderSaysSo) {
  Remount(MS_RDONLY);
  host::StagedFiles set(Dir());
  const host::StagedFilesResult r = set.Stage("arm.glb", "new", 3);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "cannot create " + PathOf("arm.glb") + ": " + std::strerror(EROFS));
}

TEST_F(StagedFilesOnATmpfs, AFolderThatTurnsReadOnlyBeforeTheCommitKeepsThePreviousFiles) {
  {
    host::StagedFiles set(Dir());
    for (const char* name : kNames) ASSERT_TRUE(set.Stage(name, "new", 3).ok);
    Remount(MS_RDONLY);
    const host::StagedFilesResult r = set.Commit();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot keep the previous " + PathOf("arm.glb") + " aside: " + std::strerror(EROFS));
    for (const char* name : kNames) EXPECT_EQ(Contents()[name], previous[name]);
    // What it could not remove then, it removes when it goes.
    Remount(0);
  }
  EXPECT_EQ(Contents(), previous);
}

// Runs what in a child process as the user nobody when this one is root, whom no folder mode stops;
// answers what it answered, or nullopt when the child cannot become nobody.
std::optional<std::string> AsAnotherUser(const std::function<std::string()>& what) {
  if (geteuid() != 0) return what();
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    const bool became = setgid(65534) == 0 && setuid(65534) == 0;
    const std::string answer = became ? "=" + what() : "!";
    const ssize_t ignored = write(out[1], answer.data(), answer.size());
    (void)ignored;
    _exit(0);
  }
  close(out[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  if (answer.empty() || answer[0] != '=') return std::nullopt;
  return answer.substr(1);
}

TEST_F(StagedFilesTest, AFolderThatMayNotBeWrittenSaysPermissionDenied) {
  ASSERT_EQ(chmod(Dir().c_str(), 0555), 0);
  const std::optional<std::string> error = AsAnotherUser([&] {
    host::StagedFiles set(Dir());
    return set.Stage("arm.glb", "new", 3).error;
  });
  if (!error) GTEST_SKIP() << "cannot run a child process as the user nobody (setuid 65534)";
  EXPECT_EQ(*error, "cannot create " + PathOf("arm.glb") + ": " + std::strerror(EACCES));
  EXPECT_EQ(Contents(), previous);
}

#endif

}  // namespace
