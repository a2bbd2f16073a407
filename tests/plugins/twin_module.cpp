// twin.dlm: answers a class that good.dlm files first, and one of its own with the same class id
// under another super class.
#include "plugins/test_classes.h"

using namespace test_modules;

namespace {
TestDesc warpAgain("Warp", "Test Deformers", WSM_CLASS_ID, kWarpID, Point3(9, 9, 9));
TestDesc twinDesc("Twin", "Test Deformers", kTwinSuperClass, kWarpID, Point3(-1, -1, -1));
}  // namespace

TEST_MODULE_EXPORT const char* LibDescription() { return "twin"; }
TEST_MODULE_EXPORT int LibNumberClasses() { return 2; }
TEST_MODULE_EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &warpAgain : i == 1 ? &twinDesc : nullptr; }
TEST_MODULE_EXPORT ULONG LibVersion() { return PLUGIN_INTERFACE_VERSION; }
