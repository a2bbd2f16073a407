#include <atomic>

#include "hostcore/controls.h"

namespace {
std::atomic<int> initCount{0};
std::atomic<HINSTANCE> lastModule{nullptr};
}  // namespace

void InitCustomControls(HINSTANCE hInst) {
  lastModule = hInst;
  ++initCount;
}

namespace host {
int CustomControlsInitCount() { return initCount.load(); }
HINSTANCE CustomControlsLastModule() { return lastModule.load(); }
}  // namespace host
