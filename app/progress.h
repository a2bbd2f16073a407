// The progress of a run's long stages, drawn on standard error while it is a terminal: one line that
// each stage redraws in place and clears when it ends. A stage that counts its steps shows a bar; one
// that cannot see inside the work it waits for (the module building its weights, a picture being
// drawn) shows how long it has run, redrawn from a thread of its own so that the line stays alive.
// A stage is drawn only once it has lasted a quarter of a second: short ones leave the terminal alone.
// The environment variable OSSIVANE_PROGRESS_AFTER_MS, when set to a number of milliseconds, takes
// the quarter second's place (0 draws every stage at once, as the tests need whatever the machine's
// speed).
//
// The line is the program's only use of standard error besides whole lines, and those go through
// PrintLine, which clears the line first: a message never lands in the middle of a bar.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace app {

// Whether stages draw at all: on when standard error is a terminal and the run is not quiet. Off
// until it is called; reads OSSIVANE_PROGRESS_AFTER_MS.
void EnableProgress(bool on);

// Prints line and a newline to `to`, clearing the progress line first when `to` is standard error.
void PrintLine(std::FILE* to, const std::string& line);

// The stage under way, for messages that tell where a run stopped ("building the weights"); empty
// between stages.
std::string CurrentStage();

// The innermost stage that an exception ended (its Stage was destroyed while the exception passed),
// which the code that catches the exception names; empty when none did. Taking it clears it.
std::string TakeInterruptedStage();

class Stage {
 public:
  // what: the stage in a few words. total: how many steps it counts, or 0 for a stage that shows its
  // time only.
  Stage(std::string what, long long total = 0);
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // done steps of total are done; redraws only when the bar changes.
  void Show(long long done);

  struct Line;  // what the line is drawn from, known to progress.cpp alone

 private:
  std::unique_ptr<Line> line;
};

}  // namespace app
