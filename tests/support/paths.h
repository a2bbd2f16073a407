// Where the running test executable lives, so tests find the modules built beside it on both
// platforms (under Wine a path must be a Windows path, which the executable's own path already is).
#pragma once

#include <string>

namespace testing_support {

// The folder of the running executable, with a trailing separator.
std::string ExecutableDir();

}  // namespace testing_support
