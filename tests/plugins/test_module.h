// What the loader's test modules and the tests that load them agree on: the classes the modules file
// and the record a module keeps of its DllMain calls.
#pragma once

#include "sdk/hosttypes.h"
#include "sdk/point3.h"

#if defined(_WIN32)
#define TEST_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace test_modules {

// good.dlm files two world-space modifiers, in this order; each moves every point by its offset, so
// a test can tell that the module's own code ran.
constexpr Class_ID kWarpID(0x0551A001, 0x00000001);
constexpr Class_ID kBraceID(0x0551A001, 0x00000002);
constexpr const char* kGoodDescription = "Ossivane loader test module";
inline Point3 WarpOffset() { return Point3(1, 2, 3); }
inline Point3 BraceOffset() { return Point3(0, 0, -4); }

// twin.dlm files "Warp" again (good.dlm's super class and class id) and then "Twin", an object-space
// modifier that has Warp's class id under another super class, and so is a class of its own.
constexpr SClass_ID kTwinSuperClass = OSM_CLASS_ID;

// The modules built from variant_module.cpp all answer this one class, as many times as they count.
constexpr Class_ID kVariantID(0x0551A0F0, 0x00000000);

// What dllmain.dlm's DllMain was told, as its export TestDllMainRecord answers it.
struct DllMainRecord {
  int calls = 0;
  ULONG reasons[8] = {};   // of the first eight calls
  HINSTANCE instance = nullptr;  // of the first call
  bool reservedGiven = false;    // whether any call had a non-null lpvReserved
};
typedef const DllMainRecord* (*DllMainRecordFn)();

}  // namespace test_modules
