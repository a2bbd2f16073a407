#include "progress.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace app {

using Clock = std::chrono::steady_clock;

struct Stage::Line {
  std::string what;
  long long total = 0, done = 0;
  int filled = -1;
  Clock::time_point start = Clock::now();
  Line* below = nullptr;  // the stage this one interrupted, drawn again when this one ends
  int exceptions = std::uncaught_exceptions();
  std::thread ticker;
  std::condition_variable stop;
  bool ending = false;
};

namespace {

constexpr int kBarWidth = 30;
constexpr auto kTick = std::chrono::milliseconds(250);

// Everything the line is drawn from, under one lock: stages end and messages print on the main
// thread while the tickers redraw.
std::mutex lock;
bool enabled = false;
Clock::duration drawAfter = kTick;
Stage::Line* top = nullptr;
size_t drawnWidth = 0;
std::string interrupted;

void Clear() {
  if (drawnWidth == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawnWidth), "");
  std::fflush(stderr);
  drawnWidth = 0;
}

void Draw(const Stage::Line& l) {
  char text[256];
  const double seconds = std::chrono::duration<double>(Clock::now() - l.start).count();
  if (seconds < std::chrono::duration<double>(drawAfter).count()) return;
  int n = 0;
  if (l.total > 0) {
    const int filled = static_cast<int>(l.done * kBarWidth / l.total);
    n = std::snprintf(text, sizeof text, "%s [%.*s%*s] %lld/%lld, %.1f s", l.what.c_str(), filled,
                      "##############################", kBarWidth - filled, "", l.done, l.total, seconds);
  } else {
    n = std::snprintf(text, sizeof text, "%s, %.1f s", l.what.c_str(), seconds);
  }
  const size_t width = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text - 1);
  std::fprintf(stderr, "\r%s", text);
  if (width < drawnWidth) std::fprintf(stderr, "%*s\r%s", static_cast<int>(drawnWidth - width), "", text);
  std::fflush(stderr);
  drawnWidth = width;
}

}  // namespace

void EnableProgress(bool on) {
  std::lock_guard<std::mutex> hold(lock);
  enabled = on;
  drawAfter = kTick;
  if (const char* after = std::getenv("OSSIVANE_PROGRESS_AFTER_MS")) {
    char* end = nullptr;
    const long ms = std::strtol(after, &end, 10);
    if (end != after && *end == '\0' && ms >= 0) drawAfter = std::chrono::milliseconds(ms);
  }
}

void PrintLine(std::FILE* to, const std::string& line) {
  std::lock_guard<std::mutex> hold(lock);
  if (to == stderr) Clear();
  std::fprintf(to, "%s\n", line.c_str());
  std::fflush(to);
  if (to == stderr && enabled && top != nullptr) Draw(*top);
}

std::string CurrentStage() {
  std::lock_guard<std::mutex> hold(lock);
  return top != nullptr ? top->what : std::string();
}

std::string TakeInterruptedStage() {
  std::lock_guard<std::mutex> hold(lock);
  std::string what;
  what.swap(interrupted);
  return what;
}

Stage::Stage(std::string what, long long total) : line(new Line) {
  line->what = std::move(what);
  line->total = total;
  std::lock_guard<std::mutex> hold(lock);
  line->below = top;
  top = line.get();
  if (!enabled) return;
  Draw(*line);
  Line* l = line.get();
  // A stage whose ticker cannot start (no room for a thread) is drawn when it counts, no more.
  try {
    l->ticker = std::thread([l] {
      std::unique_lock<std::mutex> held(lock);
      while (!l->stop.wait_for(held, kTick, [l] { return l->ending; }))
        if (top == l) Draw(*l);
    });
  } catch (const std::system_error&) {
  }
}

Stage::~Stage() {
  {
    std::lock_guard<std::mutex> hold(lock);
    line->ending = true;
  }
  line->stop.notify_all();
  if (line->ticker.joinable()) line->ticker.join();
  std::lock_guard<std::mutex> hold(lock);
  // Unwinding goes from the innermost stage out: the first one it ends is where the exception came.
  if (std::uncaught_exceptions() > line->exceptions && interrupted.empty()) interrupted = line->what;
  // Stages end in the reverse order they began; the one below takes the line again.
  if (top == line.get()) top = line->below;
  if (!enabled) return;
  Clear();
  if (top != nullptr) Draw(*top);
}

void Stage::Show(long long done) {
  std::lock_guard<std::mutex> hold(lock);
  line->done = done;
  if (!enabled || line->total <= 0) return;
  const int filled = static_cast<int>(done * kBarWidth / line->total);
  if (filled == line->filled) return;
  line->filled = filled;
  if (top == line.get()) Draw(*line);
}

}  // namespace app
