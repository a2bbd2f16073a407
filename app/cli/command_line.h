// The host program's command line: a command (demo, run, load, view, classes) with the options that mean
// something to it. Options follow their command, and each command's --help lists its own.
#pragma once

#include <string>

#include "run/run_options.h"

namespace app {

// What the command line asks for. Help and Version come with the text to print on standard output;
// Wrong with one line saying what is wrong, without the program's name.
struct CommandLine {
  enum class Kind { Run, Help, Version, Wrong };
  Kind kind = Kind::Wrong;
  Options options;  // for Run
  std::string text;
};

CommandLine ReadCommandLine(int argc, const char* const* argv);

}  // namespace app
