// good.dlm: a module as the host expects one. On Windows its exports come from good.def, with the
// ordinals a host may also look them up by; the functions themselves carry no export attribute.
#include "plugins/test_classes.h"

using namespace test_modules;

namespace {
TestDesc warpDesc("Warp", "Test Deformers", WSM_CLASS_ID, kWarpID, WarpOffset());
TestDesc braceDesc("Brace", "Test Constraints", WSM_CLASS_ID, kBraceID, BraceOffset());
}  // namespace

#if defined(_WIN32)
#define GOOD_EXPORT extern "C"
#else
#define GOOD_EXPORT TEST_MODULE_EXPORT
#endif

GOOD_EXPORT const char* LibDescription() { return kGoodDescription; }
GOOD_EXPORT int LibNumberClasses() { return 2; }
GOOD_EXPORT ClassDesc* LibClassDesc(int i) {
  switch (i) {
    case 0: return &warpDesc;
    case 1: return &braceDesc;
    default: return nullptr;
  }
}
GOOD_EXPORT ULONG LibVersion() { return PLUGIN_INTERFACE_VERSION; }
