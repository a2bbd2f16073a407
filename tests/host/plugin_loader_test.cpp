// The plug-in loader, on the modules of tests/plugins: one as the host expects, the others each wrong
// in one way, all in one folder beside this executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/printers.h"
#include "hostcore/class_directory.h"
#include "hostcore/logs.h"
#include "hostcore/plugins.h"
#include "plugins/test_module.h"
#include "sdk/modifier.h"
#include "support/owned.h"
#include "support/paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

using host::ClassEntry;
using host::PluginProblem;
using namespace test_modules;

#if defined(_WIN32)
const char kSeparator[] = "\\";
#else
const char kSeparator[] = "/";
#endif

std::string Folder() { return testing_support::ExecutableDir() + OSSIVANE_TEST_PLUGINS; }
std::string PathOf(const std::string& file) { return Folder() + kSeparator + file; }

// Whether the process holds the module now, asked without loading it.
bool IsLoaded(const std::string& file) {
#if defined(_WIN32)
  return GetModuleHandleA(file.c_str()) != nullptr;
#else
  void* handle = dlopen(PathOf(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
#endif
}

// What dllmain.dlm's DllMain was told, and the module's handle, which it should have been told.
struct DllMainSeen {
  const DllMainRecord* record = nullptr;
  HINSTANCE module = nullptr;
};

DllMainSeen DllMainOfLoadedModule() {
  DllMainSeen seen;
#if defined(_WIN32)
  HMODULE module = GetModuleHandleA("dllmain.dlm");
  if (module == nullptr) return seen;
  FARPROC query = GetProcAddress(module, "TestDllMainRecord");
  seen.module = module;
  if (query != nullptr)
    seen.record = reinterpret_cast<DllMainRecordFn>(reinterpret_cast<void (*)()>(query))();
#else
  void* module = dlopen(PathOf("dllmain.dlm").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return seen;
  void* query = dlsym(module, "TestDllMainRecord");
  seen.module = reinterpret_cast<HINSTANCE>(module);
  if (query != nullptr) seen.record = reinterpret_cast<DllMainRecordFn>(query)();
  dlclose(module);
#endif
  return seen;
}

std::vector<std::string> Files(const std::vector<PluginProblem>& problems) {
  std::vector<std::string> files;
  for (const PluginProblem& p : problems) files.push_back(p.file);
  return files;
}

std::vector<std::string> Files(const std::vector<host::LoadedModule>& modules) {
  std::vector<std::string> files;
  for (const host::LoadedModule& m : modules) files.push_back(m.file);
  return files;
}

// How many lines of the debug log name the problem's file and say its problem.
int LogLinesOf(const PluginProblem& p) {
  int n = 0;
  for (const std::string& line : host::DebugLog())
    if (line.find(p.file) != std::string::npos && line.find(p.problem) != std::string::npos) ++n;
  return n;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { host::ClearDebugLog(); }

  std::string AllProblems() const {
    std::string text;
    for (const PluginProblem& p : loader.Problems()) text += p.file + ": " + p.problem + "\n";
    return text;
  }

  host::ClassDirectory directory;
  host::PluginLoader loader{directory};
};

// A geometric object with the points it is given.
class Points : public GeomObject {
 public:
  explicit Points(std::vector<Point3> p) : pts(std::move(p)) {}
  int NumPoints() override { return static_cast<int>(pts.size()); }
  Point3 GetPoint(int i) override { return pts[static_cast<size_t>(i)]; }
  void SetPoint(int i, const Point3& p) override { pts[static_cast<size_t>(i)] = p; }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override { return REF_SUCCEED; }
  std::vector<Point3> pts;
};

// ------------------------------------------------------------------------------------------------

using GoodModule = LoaderTest;

TEST_F(GoodModule, LoadsAndFilesEachClassUnderItsFileName) {
  ASSERT_TRUE(loader.LoadModule(PathOf("good.dlm"))) << AllProblems();
  EXPECT_TRUE(loader.Problems().empty()) << AllProblems();
  ASSERT_EQ(loader.Modules().size(), 1u);
  const host::LoadedModule& m = loader.Modules()[0];
  EXPECT_EQ(m.file, "good.dlm");
  EXPECT_EQ(m.description, kGoodDescription);
  EXPECT_EQ(m.version, PLUGIN_INTERFACE_VERSION);
  EXPECT_EQ(m.classes, 2);

  ASSERT_EQ(directory.Count(), 2);
  const ClassEntry* warp = directory.Find(WSM_CLASS_ID, kWarpID);
  const ClassEntry* brace = directory.Find(WSM_CLASS_ID, kBraceID);
  ASSERT_NE(warp, nullptr);
  ASSERT_NE(brace, nullptr);
  EXPECT_EQ(warp->file, "good.dlm");
  EXPECT_EQ(brace->file, "good.dlm");
  EXPECT_STREQ(warp->desc->ClassName(), "Warp");
  EXPECT_STREQ(brace->desc->ClassName(), "Brace");

  // The module answers Warp first; its category sorts after Brace's.
  const std::vector<ClassEntry> list = directory.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].desc, brace->desc);
  EXPECT_EQ(list[1].desc, warp->desc);
  EXPECT_TRUE(host::DebugLog().empty());
}

TEST_F(GoodModule, CreateMakesInstancesThatRunTheModulesCode) {
  ASSERT_TRUE(loader.LoadModule(PathOf("good.dlm"))) << AllProblems();
  const struct {
    Class_ID cid;
    Point3 offset;
  } cases[] = {{kWarpID, WarpOffset()}, {kBraceID, BraceOffset()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cid.PartB());
    const ClassEntry* entry = directory.Find(WSM_CLASS_ID, c.cid);
    ASSERT_NE(entry, nullptr);
    testing_support::Owned<ReferenceTarget> made(static_cast<ReferenceTarget*>(entry->desc->Create(FALSE)));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassID(), c.cid);
    EXPECT_EQ(made->SuperClassID(), WSM_CLASS_ID);

    Points object({Point3(0, 0, 0), Point3(10, -1, 5)});
    ObjectState os(&object);
    ModContext mc;
    static_cast<WSModifier*>(made.get())->ModifyObject(0, mc, &os, nullptr);
    EXPECT_EQ(object.pts[0], c.offset);
    EXPECT_EQ(object.pts[1], Point3(10, -1, 5) + c.offset);
  }
}

// Makes folder the current folder for as long as it lives.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) {
#if defined(_WIN32)
    char here[MAX_PATH] = {};
    if (GetCurrentDirectoryA(sizeof here, here) == 0) return;
    previous = here;
    moved = SetCurrentDirectoryA(folder.c_str()) != 0;
#else
    char here[4096] = {};
    if (getcwd(here, sizeof here) == nullptr) return;
    previous = here;
    moved = chdir(folder.c_str()) == 0;
#endif
  }
  ~InFolder() {
    if (!moved) return;
#if defined(_WIN32)
    SetCurrentDirectoryA(previous.c_str());
#else
    EXPECT_EQ(chdir(previous.c_str()), 0);
#endif
  }
  bool moved = false;

 private:
  std::string previous;
};

// dlopen looks for a bare name along the library path, never in the current folder; the module the
// caller names is the one in the current folder.
TEST_F(GoodModule, ARelativePathIsTakenFromTheCurrentFolder) {
  InFolder there(Folder());
  ASSERT_TRUE(there.moved);
  ASSERT_TRUE(loader.LoadModule("good.dlm")) << AllProblems();
  ASSERT_EQ(loader.Modules().size(), 1u);
  EXPECT_EQ(loader.Modules()[0].file, "good.dlm");
  EXPECT_EQ(directory.Count(), 2);
}

// ------------------------------------------------------------------------------------------------

struct BadModule {
  const char* file;
  std::vector<std::string> says;  // every one of these is in its problem
};

void PrintTo(const BadModule& m, std::ostream* os) { *os << m.file; }

class SkippedModule : public LoaderTest, public ::testing::WithParamInterface<BadModule> {};

TEST_P(SkippedModule, IsReportedByFileNameAndLeavesNothingBehind) {
  const BadModule& bad = GetParam();
  EXPECT_FALSE(loader.LoadModule(PathOf(bad.file)));
  ASSERT_EQ(loader.Problems().size(), 1u) << AllProblems();
  const PluginProblem& p = loader.Problems()[0];
  EXPECT_EQ(p.file, bad.file);
  for (const std::string& text : bad.says) EXPECT_NE(p.problem.find(text), std::string::npos) << p.problem;
  EXPECT_EQ(LogLinesOf(p), 1);
  EXPECT_TRUE(loader.Modules().empty());
  EXPECT_EQ(directory.Count(), 0);
  EXPECT_FALSE(IsLoaded(bad.file)) << "a skipped module is unloaded";
}

// Each wrong in one way; absent.dlm is no file at all.
const BadModule kBadModules[] = {
#if defined(_WIN32)
    {"broken.dlm", {"could not be loaded", "error 193"}},    // not a valid image
    {"absent.dlm", {"could not be loaded", "error 126"}},    // no such module
    {"refuses.dlm", {"could not be loaded", "error 1114"}},  // its DllMain answered FALSE
#else
    {"broken.dlm", {"could not be loaded", "invalid ELF header"}},
    {"absent.dlm", {"could not be loaded", "No such file"}},
    {"refuses.dlm", {"could not be loaded", "DllMain answered FALSE"}},
#endif
    {"nodesc.dlm", {"does not export LibClassDesc"}},
    {"oldinterface.dlm", {"LibVersion 0x07D00400", "plug-in interface 4 of release 2000"}},
    {"otherrelease.dlm", {"LibVersion 0x07CF0500", "plug-in interface 5 of release 1999"}},
    {"negative.dlm", {"negative class count, -1"}},
    {"nulldesc.dlm", {"no descriptor from LibClassDesc(1) of its 2 classes"}},
};

INSTANTIATE_TEST_SUITE_P(EachProblem, SkippedModule, ::testing::ValuesIn(kBadModules),
                         [](const ::testing::TestParamInfo<BadModule>& info) {
                           const std::string file = info.param.file;
                           return file.substr(0, file.find('.'));
                         });

TEST(LibVersion, TheRevisionInTheLowByteDoesNotDecide) {
  host::ClassDirectory directory;
  host::PluginLoader loader(directory);
  ASSERT_TRUE(loader.LoadModule(PathOf("revision.dlm")));
  ASSERT_EQ(loader.Modules().size(), 1u);
  EXPECT_EQ(loader.Modules()[0].version, 0x07D005ABu);
  EXPECT_EQ(loader.Modules()[0].classes, 0);
}

// ------------------------------------------------------------------------------------------------

using DuplicateClass = LoaderTest;

TEST_F(DuplicateClass, TheFirstStaysAndTheModulesOtherClassesAreFiled) {
  ASSERT_TRUE(loader.LoadModule(PathOf("good.dlm")));
  EXPECT_TRUE(loader.LoadModule(PathOf("twin.dlm"))) << "a module with one class of its own is of use";

  ASSERT_EQ(loader.Problems().size(), 1u) << AllProblems();
  const PluginProblem& p = loader.Problems()[0];
  EXPECT_EQ(p.file, "twin.dlm");
  EXPECT_NE(p.problem.find("\"Warp\""), std::string::npos) << p.problem;
  EXPECT_NE(p.problem.find("already filed from good.dlm"), std::string::npos) << p.problem;
  EXPECT_EQ(LogLinesOf(p), 1);

  EXPECT_EQ(directory.Find(WSM_CLASS_ID, kWarpID)->file, "good.dlm");
  const ClassEntry* twin = directory.Find(kTwinSuperClass, kWarpID);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->file, "twin.dlm");
  EXPECT_STREQ(twin->desc->ClassName(), "Twin");
  ASSERT_EQ(loader.Modules().size(), 2u);
  EXPECT_EQ(loader.Modules()[1].classes, 1);
  EXPECT_EQ(directory.Count(), 3);
}

TEST_F(DuplicateClass, AModuleLoadedAgainIsSkippedButItsClassesStayUsable) {
  ASSERT_TRUE(loader.LoadModule(PathOf("good.dlm")));
  const ClassEntry* warp = directory.Find(WSM_CLASS_ID, kWarpID);
  ASSERT_NE(warp, nullptr);
  ClassDesc* desc = warp->desc;

  EXPECT_FALSE(loader.LoadModule(PathOf("good.dlm")));
  EXPECT_EQ(Files(loader.Problems()), (std::vector<std::string>{"good.dlm", "good.dlm"})) << AllProblems();
  for (const PluginProblem& p : loader.Problems())
    EXPECT_NE(p.problem.find("already filed from good.dlm"), std::string::npos) << p.problem;
  EXPECT_EQ(loader.Modules().size(), 1u);
  EXPECT_EQ(directory.Count(), 2);

  // Releasing the second load must not take the module away from the classes of the first.
  EXPECT_TRUE(IsLoaded("good.dlm"));
  testing_support::Owned<ReferenceTarget> made(static_cast<ReferenceTarget*>(desc->Create(FALSE)));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassID(), kWarpID);
}

// ------------------------------------------------------------------------------------------------

using LoadFolder = LoaderTest;

TEST_F(LoadFolder, LoadsEveryGoodModuleAndReportsEveryBadOneInNameOrder) {
#if defined(_WIN32)
  // Extensions are matched as Windows matches names, without regard to case.
  const std::vector<std::string> loaded = {"dllmain.dlm", "good.dlm", "LEGACY.DLM", "revision.dlm", "twin.dlm"};
#else
  const std::vector<std::string> loaded = {"dllmain.dlm", "good.dlm", "revision.dlm", "twin.dlm"};
#endif
  const std::vector<std::string> reported = {"broken.dlm",       "negative.dlm",     "nodesc.dlm",
                                             "nulldesc.dlm",     "oldinterface.dlm", "otherrelease.dlm",
                                             "refuses.dlm",      "twin.dlm"};
  // broken.dlm comes first, so loading has to go on past a failure to reach any module at all;
  // readme.txt, stale.dlm.old and the folder folder.dlm are neither loaded nor reported.
  EXPECT_EQ(loader.LoadFolder(Folder()), static_cast<int>(loaded.size()));
  EXPECT_EQ(Files(loader.Modules()), loaded);
  EXPECT_EQ(Files(loader.Problems()), reported) << AllProblems();
  for (const PluginProblem& p : loader.Problems()) EXPECT_EQ(LogLinesOf(p), 1) << p.file;

  // Warp and Brace from good.dlm, Twin from twin.dlm; nothing of a skipped module.
  EXPECT_EQ(directory.Count(), 3);
  EXPECT_EQ(directory.Find(WSM_CLASS_ID, kWarpID)->file, "good.dlm");
  EXPECT_EQ(directory.Find(WSM_CLASS_ID, kVariantID), nullptr);
}

TEST_F(LoadFolder, AFolderThatCannotBeReadIsReportedByItsName) {
  const std::string absent = Folder() + kSeparator + "absent";
  EXPECT_EQ(loader.LoadFolder(absent), 0);
  ASSERT_EQ(loader.Problems().size(), 1u);
  EXPECT_EQ(loader.Problems()[0].file, absent);
  EXPECT_NE(loader.Problems()[0].problem.find("could not be read"), std::string::npos);
  EXPECT_EQ(LogLinesOf(loader.Problems()[0]), 1);
  EXPECT_TRUE(loader.Modules().empty());
}

// ------------------------------------------------------------------------------------------------

// Linux has no system loader that calls DllMain, so the host's loader does, as Windows would: once,
// when the module enters the process, with its own handle.
TEST(DllMain, IsCalledOnceWithProcessAttachAndTheModulesHandle) {
  host::ClassDirectory first;
  host::ClassDirectory second;
  host::PluginLoader one(first);
  host::PluginLoader other(second);
  ASSERT_TRUE(one.LoadModule(PathOf("dllmain.dlm")));
  ASSERT_TRUE(other.LoadModule(PathOf("dllmain.dlm")));

  const DllMainSeen seen = DllMainOfLoadedModule();
  ASSERT_NE(seen.module, nullptr) << "the module stays loaded";
  ASSERT_NE(seen.record, nullptr);
  EXPECT_EQ(seen.record->calls, 1);
  EXPECT_EQ(seen.record->reasons[0], static_cast<ULONG>(DLL_PROCESS_ATTACH));
  EXPECT_EQ(seen.record->instance, seen.module);
  EXPECT_FALSE(seen.record->reservedGiven) << "a module loaded at run time is told so by a null lpvReserved";
}

}  // namespace
