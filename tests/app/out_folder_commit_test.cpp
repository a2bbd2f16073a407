// A run's set of outputs put in place as one (out_folder.h), tried the way it fails: a run killed
// between any two steps of its commit, two runs into one folder, a reader reading while sets are put
// in place, and a folder that cannot be swapped. At every point a reader of the out folder must find
// one whole set, the previous or the new, and the next run must leave nothing of a dead one behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host_program.h"
#include "hostcore/staged_files.h"
#include "out_folder.h"

namespace {

namespace fs = std::filesystem;
using app::OutFolderStep;
using app_testing::ReadFile;
using app_testing::TempDir;
using Files = std::map<std::string, std::string>;

// A folder's files and what they hold; hidden names included, so that nothing left behind goes unseen.
Files Contents(const fs::path& folder) {
  Files out;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    out[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path()) : "(folder)";
  return out;
}

// The names beside the out folder, in its parent.
std::vector<std::string> Beside(const fs::path& out) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(out.parent_path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The outputs of one run of the shot "arm", each file marked with the run.
Files SetOf(const std::string& run) {
  return {{"arm.glb", run + " glb"}, {"arm.html", run + " page"}, {"arm.scn", run + " scene"}, {"viewer.js", run + " code"}};
}

// One run's commit of its set into out, as run.cpp makes it; false with error where it fails.
bool PutInPlace(const fs::path& out, const Files& set, std::string& error) {
  app::OutFolder folder(out.string());
  if (!folder.Open(error)) return false;
  host::StagedFiles staged(folder.StagingFolder(), out.string());
  for (const auto& [name, text] : set)
    if (const host::StagedFilesResult r = staged.Stage(name, text.data(), text.size()); !r.ok) {
      error = r.error;
      return false;
    }
  if (const host::StagedFilesResult r = staged.Commit(); !r.ok) {
    error = r.error;
    return false;
  }
  return folder.Commit(error);
}

OutFolderStep killAt;
void KillHere(OutFolderStep step) {
  if (step == killAt) raise(SIGKILL);
}

class OutFolderCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    out = dir / "out";
    std::string error;
    ASSERT_TRUE(PutInPlace(out, previous, error)) << error;
    std::ofstream(out / "notes.txt") << "the rigger's own";
  }

  // The previous set with the rigger's file, or the new one with it.
  Files Previous() const {
    Files f = previous;
    f["notes.txt"] = "the rigger's own";
    return f;
  }
  Files New() const {
    Files f = next;
    f["notes.txt"] = "the rigger's own";
    return f;
  }

  TempDir dir;
  fs::path out;
  const Files previous = SetOf("first");
  const Files next = SetOf("second");
};

// Killed right after each step: before the swap the out folder holds the previous set, from it on
// the new one, whole, with nothing hidden inside it; the next run then leaves nothing beside it.
TEST_F(OutFolderCommit, AKilledRunLeavesOneWholeSetAtEveryStep) {
  const struct {
    OutFolderStep step;
    const char* what;
    bool swapped;
  } steps[] = {{OutFolderStep::Staged, "staged", false},         {OutFolderStep::Linked, "linked", false},
               {OutFolderStep::Swapped, "swapped", true},        {OutFolderStep::Synced, "synced", true},
               {OutFolderStep::MovedAcross, "moved across", true}, {OutFolderStep::OldRemoved, "old removed", true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    std::string error;
    ASSERT_TRUE(PutInPlace(out, previous, error)) << error;
    const std::vector<std::string> before = Beside(out);
    const pid_t child = fork();
    if (child == 0) {
      killAt = s.step;
      app::SetOutFolderStepHook(&KillHere);
      std::string why;
      PutInPlace(out, next, why);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not stopped there";
    EXPECT_EQ(Contents(out), s.swapped ? New() : Previous());

    // The next run into the folder finds a dead run's leftovers and removes them, and puts its own
    // set in place.
    ASSERT_TRUE(PutInPlace(out, previous, error)) << error;
    EXPECT_EQ(Contents(out), Previous());
    EXPECT_EQ(Beside(out), before);
  }
}

// A reader that opens the folder once and reads its files through it sees one set, whichever: the
// folder it opened is whole and stays so, whatever is swapped in under its name meanwhile.
TEST_F(OutFolderCommit, AReaderSeesOneWholeSetWhileSetsArePutInPlace) {
  std::atomic<bool> done{false};
  int mixed = 0, seen = 0;
  std::thread reader([&] {
    // Once more after the last set is in place, so that even a slow reader reads something.
    for (bool last = false; !last;) {
      last = done;
      const int fd = open(out.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0) continue;
      std::string marks;
      bool whole = true;
      for (const char* name : {"arm.glb", "arm.html", "arm.scn", "viewer.js"}) {
        const int f = openat(fd, name, O_RDONLY);
        if (f < 0) {
          whole = false;  // the previous set removed after the swap: this reading is of nothing
          break;
        }
        char text[64] = {};
        const ssize_t n = read(f, text, sizeof text - 1);
        close(f);
        const std::string t(text, n > 0 ? static_cast<size_t>(n) : 0);
        marks += t.substr(0, t.find(' ')) + ",";
      }
      close(fd);
      if (!whole) continue;
      ++seen;
      if (marks != "first,first,first,first," && marks != "second,second,second,second,") ++mixed;
    }
  });
  std::string error;
  for (int i = 0; i < 40 && error.empty(); ++i) PutInPlace(out, i % 2 == 0 ? next : previous, error);
  done = true;
  reader.join();
  EXPECT_EQ(error, "");
  EXPECT_GT(seen, 0);
  EXPECT_EQ(mixed, 0) << "of " << seen << " readings";
}

// A second run into a folder another run holds is refused with one line and changes nothing; once the
// first has died, however it died, the folder is free again.
TEST_F(OutFolderCommit, ASecondRunIntoAHeldFolderIsRefused) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    app::OutFolder held(out.string());
    std::string why;
    const char c = held.Open(why) ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  std::string error;
  EXPECT_FALSE(PutInPlace(out, next, error));
  EXPECT_EQ(error, "another run is writing its outputs into " + out.string() +
                       " (one run at a time per out folder: wait for it, or give this one another --out)");
  EXPECT_EQ(Contents(out), Previous());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  error.clear();
  EXPECT_TRUE(PutInPlace(out, next, error)) << error;
  EXPECT_EQ(Contents(out), New());
  EXPECT_EQ(Beside(out), std::vector<std::string>{"out"});
}

// The program itself: its run into a folder another run holds ends with one line, status 1, and the
// folder as it was.
TEST_F(OutFolderCommit, TheProgramRefusesARunIntoAHeldFolderInOneLine) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    app::OutFolder held(out.string());
    std::string why;
    const char c = held.Open(why) ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const std::string arm = std::string(OSSIVANE_SCENES_DIR) + "/arm.json";
  const app_testing::Outcome run = app_testing::RunHost({"run", arm, "--out", out.string(), "--quiet"});
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ossivane-host: " + arm + ": another run is writing its outputs into " + out.string() +
                         " (one run at a time per out folder: wait for it, or give this one another --out)\n");
  EXPECT_EQ(Contents(out), Previous());
}

// An out folder named through a link: the folder it leads to takes the set, and the link stays.
TEST_F(OutFolderCommit, AnOutFolderNamedThroughALinkKeepsTheLink) {
  const fs::path link = dir / "latest";
  fs::create_directory_symlink(out, link);
  std::string error;
  ASSERT_TRUE(PutInPlace(link, next, error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Contents(out), New());
  EXPECT_EQ(Beside(out), (std::vector<std::string>{"latest", "out"}));
}

// The program killed at moments spread over a whole run, its commit included: the out folder holds
// the previous run's outputs or the new run's, file for file, never some of each.
TEST(OutFolderKilledProgram, LeavesThePreviousOutputsOrTheNewOnes) {
  TempDir dir;
  const fs::path out = dir / "out";
  const std::string arm = std::string(OSSIVANE_SCENES_DIR) + "/arm.json";
  const std::vector<std::string> first{"run", arm, "--out", out.string(), "--quiet", "--frames", "0:40"};
  const std::vector<std::string> second{"run", arm, "--out", out.string(), "--quiet", "--frames", "0:40:2"};
  ASSERT_EQ(app_testing::RunHost(second).status, 0);
  const Files after = Contents(out);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(app_testing::RunHost(first).status, 0);
  const auto took = std::chrono::steady_clock::now() - start;
  const Files before = Contents(out);
  ASSERT_NE(before, after);

  constexpr int kKills = 12;
  int sawBefore = 0, sawAfter = 0;
  for (int k = 0; k < kKills; ++k) {
    std::vector<std::string> words{OSSIVANE_HOST_BIN};
    words.insert(words.end(), second.begin(), second.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // From the start of the run to a little past its usual end, where its commit is.
    std::this_thread::sleep_for(took * (k + 1) / kKills + took / 10 * (k % 3));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const Files now = Contents(out);
    EXPECT_TRUE(now == before || now == after) << "killed " << k << " of " << kKills << " holds a mix";
    if (now == before) {
      ++sawBefore;
    } else if (now == after) {
      ++sawAfter;
      ASSERT_EQ(app_testing::RunHost(first).status, 0);
      ASSERT_EQ(Contents(out), before);
    }
  }
  // How many of each the kills left depends on the machine's speed; what each left may not.
  RecordProperty("killed_before_the_swap", sawBefore);
  RecordProperty("killed_after_the_swap", sawAfter);
  // The next run removes what the killed ones left beside the folder.
  ASSERT_EQ(app_testing::RunHost(first).status, 0);
  EXPECT_EQ(Contents(out), before);
  EXPECT_EQ(Beside(out), std::vector<std::string>{"out"});
}

// A folder inside the out folder cannot be given a second link: the set goes in file by file, with the
// host's journal, and says so; the folder and the other files stay.
TEST_F(OutFolderCommit, AFolderThatCannotBeSwappedTakesTheSetFileByFile) {
  fs::create_directories(out / "renders");
  std::ofstream(out / "renders" / "take1.png") << "a render";
  {
    app::OutFolder folder(out.string());
    std::string error;
    ASSERT_TRUE(folder.Open(error)) << error;
    host::StagedFiles staged(folder.StagingFolder(), out.string());
    for (const auto& [name, text] : next) ASSERT_TRUE(staged.Stage(name, text.data(), text.size()).ok);
    ASSERT_TRUE(staged.Commit().ok);
    ASSERT_TRUE(folder.Commit(error)) << error;
    bool said = false;
    for (const std::string& note : folder.Notes()) said = said || note.find("file by file") != std::string::npos;
    EXPECT_TRUE(said);
  }
  Files expected = New();
  expected["renders"] = "(folder)";
  EXPECT_EQ(Contents(out), expected);
  EXPECT_EQ(ReadFile(out / "renders" / "take1.png"), "a render");
  EXPECT_EQ(Beside(out), std::vector<std::string>{"out"});
}

}  // namespace
