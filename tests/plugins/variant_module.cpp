// The modules that differ from a good one in a single answer, chosen when each is built:
//   TEST_MODULE_VERSION             what LibVersion answers (PLUGIN_INTERFACE_VERSION otherwise)
//   TEST_MODULE_CLASS_COUNT         what LibNumberClasses answers (1 otherwise)
//   TEST_MODULE_DESCRIPTORS         how many indices below the count LibClassDesc answers (all otherwise)
//   TEST_MODULE_WITHOUT_LIBCLASSDESC  LibClassDesc is not exported
//   TEST_MODULE_DLLMAIN_ANSWER      the module has a DllMain that records its calls and answers this
#include "plugins/test_classes.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#ifndef TEST_MODULE_VERSION
#define TEST_MODULE_VERSION PLUGIN_INTERFACE_VERSION
#endif
#ifndef TEST_MODULE_CLASS_COUNT
#define TEST_MODULE_CLASS_COUNT 1
#endif
#ifndef TEST_MODULE_DESCRIPTORS
#define TEST_MODULE_DESCRIPTORS TEST_MODULE_CLASS_COUNT
#endif

using namespace test_modules;

namespace {
TestDesc variantDesc("Variant", "Test Variants", WSM_CLASS_ID, kVariantID, Point3(0, 0, 0));
}  // namespace

TEST_MODULE_EXPORT const char* LibDescription() { return "variant"; }
TEST_MODULE_EXPORT int LibNumberClasses() { return TEST_MODULE_CLASS_COUNT; }
#if !defined(TEST_MODULE_WITHOUT_LIBCLASSDESC)
TEST_MODULE_EXPORT ClassDesc* LibClassDesc(int i) {
  return i >= 0 && i < TEST_MODULE_DESCRIPTORS ? &variantDesc : nullptr;
}
#endif
TEST_MODULE_EXPORT ULONG LibVersion() { return TEST_MODULE_VERSION; }

#if defined(TEST_MODULE_DLLMAIN_ANSWER)
namespace {
DllMainRecord record;
}  // namespace

TEST_MODULE_EXPORT const DllMainRecord* TestDllMainRecord() { return &record; }

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
#else
TEST_MODULE_EXPORT BOOL DllMain(HINSTANCE hinstDLL, ULONG fdwReason, LPVOID lpvReserved) {
#endif
  if (record.calls < 8) record.reasons[record.calls] = fdwReason;
  if (record.calls == 0) record.instance = hinstDLL;
  if (lpvReserved != nullptr) record.reservedGiven = true;
  ++record.calls;
#if defined(_WIN32)
  // Threads that the process starts (Wine starts some of its own) would otherwise be recorded too.
  if (fdwReason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(hinstDLL);
#endif
  return TEST_MODULE_DLLMAIN_ANSWER;
}
#endif
