// The host's record of its custom controls, for tests only: nothing in a program reads it.
#pragma once

#include "sdk/custcont.h"

namespace host {

// How many times InitCustomControls was called since the host library was loaded, and for which
// module the last time.
HOSTCORE_API int CustomControlsInitCount();
HOSTCORE_API HINSTANCE CustomControlsLastModule();

// How many button and spinner interfaces have been handed out and not given back.
HOSTCORE_API int OutstandingButtonInterfaces();
HOSTCORE_API int OutstandingSpinnerInterfaces();
// How many spinner interfaces have been handed out in all.
HOSTCORE_API int SpinnerInterfacesObtained();

}  // namespace host
