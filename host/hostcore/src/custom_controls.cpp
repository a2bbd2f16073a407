// The custom controls' state and interfaces, the same on both platforms: only how a window comes into
// being and how a click reaches it differ (win32/custom_controls_win32.cpp, posix/).
//
// An interface is a small object naming its window, made for each Get and deleted by its Release, so a
// stale or twice-released interface is recognised instead of touching freed memory, and an interface
// that outlives its window answers with defaults. Nothing here calls out of the host (SendMessageA,
// SetWindowTextA) while the registry is locked: the dialog procedure that receives the message may well
// come back for another interface.

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "control_registry.h"
#include "custom_controls_platform.h"
#include "hostcore/edit_panel.h"
#include "hostcore_testing/controls.h"

namespace {

using host::controls::ControlKind;

// The colour of a pressed-in check button until its dialog chooses one.
constexpr COLORREF kDefaultHighlight = RGB(255, 255, 0);

struct ControlState {
  ControlKind kind = ControlKind::None;
  // A button's.
  int type = CBT_PUSH;
  bool checked = false;
  COLORREF highlight = kDefaultHighlight;
  // A spinner's.
  float value = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;
  float scale = 0.1f;
  HWND edit = nullptr;
};

class ButtonInterface;
class SpinnerInterface;

struct Registry {
  std::mutex mutex;
  std::map<HWND, ControlState> controls;
  std::map<ICustButton*, std::unique_ptr<ButtonInterface>> buttons;
  std::map<ISpinnerControl*, std::unique_ptr<SpinnerInterface>> spinners;
  int spinnersObtained = 0;
};

// Never destroyed: windows may still be destroyed while the process exits, after static destructors ran.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The state of hwnd if it is a control of that kind; call with the registry locked.
ControlState* Find(Registry& r, HWND hwnd, ControlKind kind) {
  auto it = r.controls.find(hwnd);
  if (it == r.controls.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

float Clamp(float v, float minimum, float maximum) {
  if (!(v >= minimum)) v = minimum;  // also takes a NaN to the lower limit
  if (v > maximum) v = maximum;
  return v;
}

// Sets a spinner's value within its limits and shows it; with notify the dialog hears of it.
void SpinnerSetValue(HWND spinner, float v, bool notify) {
  Registry& r = TheRegistry();
  HWND edit = nullptr;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    ControlState* s = Find(r, spinner, ControlKind::Spinner);
    if (s == nullptr) return;
    s->value = Clamp(v, s->minimum, s->maximum);
    edit = s->edit;
    text = host::controls::FormatSpinnerValue(s->value);
  }
  if (edit != nullptr) SetWindowTextA(edit, text.c_str());
  if (notify) {
    SendMessageA(GetParent(spinner), CC_SPINNER_CHANGE, MAKEWPARAM(GetDlgCtrlID(spinner), 0),
                 reinterpret_cast<LPARAM>(spinner));
  }
}

class ButtonInterface final : public ICustButton {
 public:
  explicit ButtonInterface(HWND hwnd) : hwnd(hwnd) {}

  void SetType(int type) override {
    With([type](ControlState& s) { s.type = type; });
  }
  void SetHighlightColor(COLORREF clr) override {
    With([clr](ControlState& s) { s.highlight = clr; });
    host::platform::RepaintControl(hwnd);
  }
  void SetCheck(BOOL checked) override {
    With([checked](ControlState& s) { s.checked = checked != FALSE; });
    host::platform::RepaintControl(hwnd);
  }
  BOOL IsChecked() override {
    BOOL checked = FALSE;
    With([&checked](ControlState& s) { checked = s.checked ? TRUE : FALSE; });
    return checked;
  }
  int GetType() override {
    int type = CBT_PUSH;
    With([&type](ControlState& s) { type = s.type; });
    return type;
  }
  COLORREF GetHighlightColor() override {
    COLORREF clr = kDefaultHighlight;
    With([&clr](ControlState& s) { clr = s.highlight; });
    return clr;
  }

 private:
  template <class F>
  void With(F f) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (ControlState* s = Find(r, hwnd, ControlKind::Button)) f(*s);
  }
  HWND hwnd;
};

class SpinnerInterface final : public ISpinnerControl {
 public:
  explicit SpinnerInterface(HWND hwnd) : hwnd(hwnd) {}

  float GetFVal() override {
    return Read([](const ControlState& s) { return s.value; });
  }
  void SetValue(float v, int notify) override { SpinnerSetValue(hwnd, v, notify != FALSE); }
  void SetLimits(float minimum, float maximum, int limitCurValue) override {
    if (minimum > maximum) std::swap(minimum, maximum);
    float value = 0.0f;
    {
      Registry& r = TheRegistry();
      std::lock_guard<std::mutex> lock(r.mutex);
      ControlState* s = Find(r, hwnd, ControlKind::Spinner);
      if (s == nullptr) return;
      s->minimum = minimum;
      s->maximum = maximum;
      value = s->value;
    }
    if (limitCurValue != FALSE) SpinnerSetValue(hwnd, value, false);
  }
  void SetScale(float scale) override {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (ControlState* s = Find(r, hwnd, ControlKind::Spinner)) s->scale = scale;
  }
  float GetScale() override {
    return Read([](const ControlState& s) { return s.scale; });
  }
  float GetMin() override {
    return Read([](const ControlState& s) { return s.minimum; });
  }
  float GetMax() override {
    return Read([](const ControlState& s) { return s.maximum; });
  }

 private:
  template <class F>
  float Read(F f) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const ControlState* s = Find(r, hwnd, ControlKind::Spinner);
    return s != nullptr ? f(*s) : 0.0f;
  }
  HWND hwnd;
};

ISpinnerControl* NewSpinnerInterface(Registry& r, HWND spinner) {
  auto made = std::make_unique<SpinnerInterface>(spinner);
  ISpinnerControl* handed = made.get();
  r.spinners.emplace(handed, std::move(made));
  ++r.spinnersObtained;
  return handed;
}

bool SameClassName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

std::atomic<int> initCount{0};
std::atomic<HINSTANCE> lastModule{nullptr};

}  // namespace

void InitCustomControls(HINSTANCE hInst) {
  host::platform::RegisterControlClasses();
  lastModule = hInst;
  ++initCount;
}

ICustButton* GetICustButton(HWND hCtrl) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (Find(r, hCtrl, ControlKind::Button) == nullptr) return nullptr;
  auto made = std::make_unique<ButtonInterface>(hCtrl);
  ICustButton* handed = made.get();
  r.buttons.emplace(handed, std::move(made));
  return handed;
}

void ReleaseICustButton(ICustButton* icb) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.buttons.erase(icb);
}

ISpinnerControl* SetupFloatSpinner(HWND hwnd, int idSpin, int idEdit, float minimum, float maximum, float val,
                                   float scale) {
  HWND spinner = GetDlgItem(hwnd, idSpin);
  HWND edit = GetDlgItem(hwnd, idEdit);
  if (spinner == nullptr || edit == nullptr) return nullptr;
  if (minimum > maximum) std::swap(minimum, maximum);
  ISpinnerControl* handed = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ControlState* s = Find(r, spinner, ControlKind::Spinner);
    if (s == nullptr) return nullptr;
    s->edit = edit;
    s->minimum = minimum;
    s->maximum = maximum;
    s->scale = scale;
    handed = NewSpinnerInterface(r, spinner);
  }
  SpinnerSetValue(spinner, val, false);
  return handed;
}

ISpinnerControl* GetISpinner(HWND hCtrl) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (Find(r, hCtrl, ControlKind::Spinner) == nullptr) return nullptr;
  return NewSpinnerInterface(r, hCtrl);
}

void ReleaseISpinner(ISpinnerControl* isc) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.spinners.erase(isc);
}

namespace host {

int CustomControlsInitCount() { return initCount.load(); }
HINSTANCE CustomControlsLastModule() { return lastModule.load(); }

int OutstandingButtonInterfaces() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return static_cast<int>(r.buttons.size());
}

int OutstandingSpinnerInterfaces() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return static_cast<int>(r.spinners.size());
}

int SpinnerInterfacesObtained() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.spinnersObtained;
}

// The typed text is what the person sees until the spinner takes the value and shows it as its own.
void EnterSpinnerValue(HWND spinner, float value) {
  HWND edit = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const ControlState* s = Find(r, spinner, ControlKind::Spinner);
    if (s == nullptr) return;
    edit = s->edit;
  }
  if (edit != nullptr) SetWindowTextA(edit, controls::FormatSpinnerValue(value).c_str());
  SpinnerSetValue(spinner, value, true);
}

namespace controls {

ControlKind KindOfClass(const char* className) {
  if (className == nullptr) return ControlKind::None;
  if (SameClassName(className, kButtonClass)) return ControlKind::Button;
  if (SameClassName(className, kEditClass)) return ControlKind::Edit;
  if (SameClassName(className, kSpinnerClass)) return ControlKind::Spinner;
  return ControlKind::None;
}

void AttachControl(HWND hwnd, ControlKind kind) {
  if (hwnd == nullptr || kind == ControlKind::None) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  ControlState fresh;
  fresh.kind = kind;
  r.controls[hwnd] = fresh;
}

void DetachControl(HWND hwnd) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.controls.erase(hwnd);
  // A spinner linked to this window as its edit box shows its value nowhere from now on.
  for (auto& entry : r.controls) {
    if (entry.second.edit == hwnd) entry.second.edit = nullptr;
  }
}

ControlKind KindOf(HWND hwnd) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.controls.find(hwnd);
  return it != r.controls.end() ? it->second.kind : ControlKind::None;
}

void ButtonClicked(HWND hwnd) {
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ControlState* s = Find(r, hwnd, ControlKind::Button);
    if (s == nullptr) return;
    if (s->type == CBT_CHECK) s->checked = true;
  }
  platform::RepaintControl(hwnd);
  NotifyClicked(hwnd);
}

void NotifyClicked(HWND hwnd) {
  SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), kButtonClickedCode),
               reinterpret_cast<LPARAM>(hwnd));
}

bool ButtonLooksPressed(HWND hwnd, COLORREF* highlight) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const ControlState* s = Find(r, hwnd, ControlKind::Button);
  if (s == nullptr) return false;
  if (highlight != nullptr) *highlight = s->highlight;
  return s->checked;
}

std::string FormatSpinnerValue(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
  std::string s = buf;
  const size_t dot = s.find('.');
  if (dot != std::string::npos) {
    size_t end = s.size();
    while (end > dot + 2 && s[end - 1] == '0') --end;
    s.resize(end);
  }
  if (s == "-0.0") s = "0.0";  // a value that rounds to zero shows no sign
  return s;
}

}  // namespace controls
}  // namespace host
