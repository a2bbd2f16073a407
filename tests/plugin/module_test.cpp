// The module's entry points and class descriptor, called directly and through the host's loader on
// the built module file.
#include <gtest/gtest.h>

#include <string>

#include "hostcore/class_directory.h"
#include "hostcore/plugins.h"
#include "hostcore_testing/controls.h"
#include "modifier/ossivane_mod.h"
#include "panel/rollup.h"
#include "plugin/module.h"
#include "sdk/iosave.h"
#include "support/owned.h"
#include "support/paths.h"
#if !defined(_WIN32)
#include "hostcore_testing/headless.h"
#endif

using testing_support::Owned;

namespace {

TEST(ModuleExportsTest, AnswerTheHostsQuestions) {
  EXPECT_STREQ(LibDescription(), "Ossivane Mesh Deformer");
  EXPECT_EQ(LibNumberClasses(), 1);
  EXPECT_EQ(LibVersion(), 0x07D00500u);
  EXPECT_EQ(LibClassDesc(0), static_cast<ClassDesc*>(&ossivaneDesc));
  for (int i : {1, -1, 2, 1000}) EXPECT_EQ(LibClassDesc(i), nullptr) << i;
}

// A stream that fails the test if anything is read or written through it.
struct UntouchableStream : ISave, ILoad {
  void BeginChunk(USHORT) override { ADD_FAILURE() << "BeginChunk"; }
  void EndChunk() override { ADD_FAILURE() << "EndChunk"; }
  IOResult Write(const void*, ULONG, ULONG*) override { ADD_FAILURE() << "Write"; return IO_ERROR; }
  IOResult OpenChunk() override { ADD_FAILURE() << "OpenChunk"; return IO_ERROR; }
  USHORT CurChunkID() override { ADD_FAILURE() << "CurChunkID"; return 0; }
  ULONG CurChunkLength() override { ADD_FAILURE() << "CurChunkLength"; return 0; }
  IOResult CloseChunk() override { ADD_FAILURE() << "CloseChunk"; return IO_ERROR; }
  IOResult Read(void*, ULONG, ULONG*) override { ADD_FAILURE() << "Read"; return IO_ERROR; }
};

TEST(ClassDescriptorTest, AnswersEveryOperation) {
  ClassDesc& d = *LibClassDesc(0);
  EXPECT_TRUE(d.IsPublic());
  EXPECT_STREQ(d.ClassName(), "Ossivane");
  EXPECT_STREQ(d.Category(), "Gildry Plugins");
  EXPECT_EQ(d.SuperClassID(), WSM_CLASS_ID);
  EXPECT_EQ(d.ClassID(), Class_ID(0x74305EB3, 0x02A5108E));
  EXPECT_EQ(d.BeginCreate(nullptr), 0);
  EXPECT_EQ(d.EndCreate(nullptr), 0);
  EXPECT_TRUE(d.OkToCreate(nullptr));
  EXPECT_FALSE(d.HasClassParams());
  d.EditClassParams(nullptr);
  d.ResetClassParams(TRUE);
  EXPECT_FALSE(d.NeedsToSave());
  UntouchableStream stream;
  EXPECT_EQ(d.Save(&stream), IO_OK);
  EXPECT_EQ(d.Load(&stream), IO_OK);
}

TEST(ClassDescriptorTest, CreateGivesSeparateFreshInstancesOfItsClass) {
  ClassDesc& d = *LibClassDesc(0);
  Owned<OssivaneMod> a(static_cast<OssivaneMod*>(static_cast<ReferenceTarget*>(d.Create(TRUE))));
  Owned<OssivaneMod> b(static_cast<OssivaneMod*>(static_cast<ReferenceTarget*>(d.Create(FALSE))));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  for (OssivaneMod* m : {a.get(), b.get()}) {
    EXPECT_EQ(m->ClassID(), d.ClassID());
    EXPECT_EQ(m->SuperClassID(), d.SuperClassID());
    EXPECT_EQ(m->bones.Count(), 0);
    EXPECT_EQ(m->NumRefs(), 1);
    EXPECT_EQ(m->flags, 0u);
    EXPECT_EQ(m->weights, nullptr);
    EXPECT_EQ(m->falloff, 2.0f);
  }
}

TEST(DllMainTest, OnlyTheFirstCallInitialisesAndKeepsItsHandle) {
  HINSTANCE first = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1000));
  HINSTANCE second = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x2000));
  const int customBefore = host::CustomControlsInitCount();
#if !defined(_WIN32)
  const int commonBefore = host::CommonControlsInitCount();
#endif
  ASSERT_FALSE(controlsInitialized) << "nothing else in this test program calls the module's DllMain";

  EXPECT_TRUE(DllMain(first, DLL_PROCESS_ATTACH, nullptr));
  EXPECT_TRUE(controlsInitialized);
  EXPECT_EQ(moduleInstance, first);
  EXPECT_EQ(host::CustomControlsLastModule(), first);

  EXPECT_TRUE(DllMain(second, DLL_THREAD_ATTACH, nullptr));
  EXPECT_TRUE(DllMain(second, DLL_PROCESS_DETACH, nullptr));
  EXPECT_EQ(moduleInstance, first);
  EXPECT_EQ(host::CustomControlsInitCount(), customBefore + 1);
#if !defined(_WIN32)
  EXPECT_EQ(host::CommonControlsInitCount(), commonBefore + 1);
#endif
}

TEST(ModuleFileTest, LoadsThroughTheHostsLoaderAndFilesItsClass) {
  host::ClassDirectory directory;
  host::PluginLoader loader(directory);
  const int customBefore = host::CustomControlsInitCount();
  ASSERT_TRUE(loader.LoadModule(testing_support::ExecutableDir() + "plugins/Ossivane.dlm"))
      << (loader.Problems().empty() ? std::string() : loader.Problems()[0].problem);
  ASSERT_EQ(loader.Modules().size(), 1u);
  EXPECT_EQ(loader.Modules()[0].file, "Ossivane.dlm");
  EXPECT_EQ(loader.Modules()[0].description, "Ossivane Mesh Deformer");
  EXPECT_EQ(loader.Modules()[0].version, 0x07D00500u);
  EXPECT_EQ(host::CustomControlsInitCount(), customBefore + 1) << "the module's DllMain ran once";

  const host::ClassEntry* entry = directory.Find(WSM_CLASS_ID, Class_ID(0x74305EB3, 0x02A5108E));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->file, "Ossivane.dlm");
  EXPECT_STREQ(entry->desc->ClassName(), "Ossivane");
  EXPECT_STREQ(entry->desc->Category(), "Gildry Plugins");
  EXPECT_NE(entry->desc, static_cast<ClassDesc*>(&ossivaneDesc)) << "the module file has its own descriptor";

  ReferenceTarget* made = static_cast<ReferenceTarget*>(entry->desc->Create(TRUE));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassID(), Class_ID(0x74305EB3, 0x02A5108E));
  EXPECT_EQ(made->NumRefs(), 1);
  made->DeleteThis();
}

#if defined(_WIN32)
TEST(ModuleFileTest, ExportsCarryOrdinalsOneToFourWithTheirNames) {
  const std::string path = testing_support::ExecutableDir() + "plugins\\Ossivane.dlm";
  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  const char* names[] = {"LibDescription", "LibNumberClasses", "LibClassDesc", "LibVersion"};
  for (int ordinal = 1; ordinal <= 4; ++ordinal) {
    FARPROC byName = GetProcAddress(module, names[ordinal - 1]);
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    EXPECT_NE(byName, nullptr) << names[ordinal - 1];
    EXPECT_EQ(byName, byOrdinal) << names[ordinal - 1];
  }
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(5)), nullptr);
  FreeLibrary(module);
}
#endif

}  // namespace
