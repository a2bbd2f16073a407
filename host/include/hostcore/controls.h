// The host's record of its custom controls, for tests and diagnostics.
#pragma once

#include "sdk/custcont.h"

namespace host {

// How many times InitCustomControls was called since the host library was loaded, and for which
// module the last time.
HOSTCORE_API int CustomControlsInitCount();
HOSTCORE_API HINSTANCE CustomControlsLastModule();

}  // namespace host
