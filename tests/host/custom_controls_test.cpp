// The host's custom controls on a page built from a dialog template: the button's interface and its
// click, the spinner with its edit box, and the count of interfaces handed out. On Windows the controls
// are real windows of the host's registered classes and a click goes through their window procedure.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/test_page.h"
#include "hostcore/edit_panel.h"
#include "hostcore_testing/controls.h"
#include "sdk/custcont.h"

using test_page::CommandsFrom;
using test_page::Logged;
using test_page::PageTest;

namespace {

constexpr WORD kClicked = 0;  // BN_CLICKED

// Every interface a test takes is given back, so the host's count of them is what it was before.
class CustomControlTest : public PageTest {
 protected:
  void SetUp() override {
    buttonsBefore = host::OutstandingButtonInterfaces();
    spinnersBefore = host::OutstandingSpinnerInterfaces();
    PageTest::SetUp();
  }
  void TearDown() override {
    EXPECT_EQ(host::OutstandingButtonInterfaces(), buttonsBefore);
    EXPECT_EQ(host::OutstandingSpinnerInterfaces(), spinnersBefore);
  }
  int buttonsBefore = 0;
  int spinnersBefore = 0;
};

using CustButtonTest = CustomControlTest;

TEST_F(CustButtonTest, InterfaceOnlyForCustButtonWindows) {
  ICustButton* assign = GetICustButton(Item(IDC_ASSIGN));
  ASSERT_NE(assign, nullptr);
  EXPECT_EQ(host::OutstandingButtonInterfaces(), buttonsBefore + 1);
  ReleaseICustButton(assign);
  EXPECT_EQ(host::OutstandingButtonInterfaces(), buttonsBefore);

  // A standard push button, the other custom controls and a combo box are no CustButton.
  for (int id : {IDC_APPLY, IDC_FALLOFF_EDIT, IDC_FALLOFF_SPIN, IDC_SORTED_COMBO}) {
    EXPECT_EQ(GetICustButton(Item(id)), nullptr) << "control " << id;
  }
  EXPECT_EQ(GetICustButton(page), nullptr);
  EXPECT_EQ(GetICustButton(nullptr), nullptr);
  EXPECT_EQ(host::OutstandingButtonInterfaces(), buttonsBefore);
}

TEST_F(CustButtonTest, CheckButtonIsPressedInByAClickAndStaysUntilSetOut) {
  ICustButton* b = GetICustButton(Item(IDC_ASSIGN));
  ASSERT_NE(b, nullptr);
  b->SetType(CBT_CHECK);
  EXPECT_EQ(b->IsChecked(), FALSE);

  host::ClickButton(Item(IDC_ASSIGN));
  EXPECT_EQ(b->IsChecked(), TRUE);
  host::ClickButton(Item(IDC_ASSIGN));
  EXPECT_EQ(b->IsChecked(), TRUE) << "a second click leaves it pressed in";
  b->SetCheck(FALSE);
  EXPECT_EQ(b->IsChecked(), FALSE);
  ReleaseICustButton(b);

  const std::vector<test_page::Received> clicks = CommandsFrom(IDC_ASSIGN);
  ASSERT_EQ(clicks.size(), 2u);
  for (const test_page::Received& c : clicks) {
    EXPECT_EQ(c.hwnd, page);
    EXPECT_EQ(c.wParam, MAKEWPARAM(IDC_ASSIGN, kClicked));
    EXPECT_EQ(c.lParam, reinterpret_cast<LPARAM>(Item(IDC_ASSIGN)));
  }
}

// The module sets its button out again while handling the click: that only works if the button was
// pressed in before its dialog heard of the click.
int heardChecked = -1;  // IsChecked when the dialog heard of the click; -1: it did not

INT_PTR CALLBACK SetsOutOnClick(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && LOWORD(wParam) == IDC_ASSIGN) {
    ICustButton* b = GetICustButton(reinterpret_cast<HWND>(lParam));
    if (b != nullptr) {
      heardChecked = b->IsChecked();
      b->SetCheck(FALSE);
      ReleaseICustButton(b);
    }
  }
  return FALSE;
}

TEST_F(CustButtonTest, CheckButtonIsInWhenItsDialogHearsOfTheClick) {
  HWND own = panel.AddRollupPage(test_page::ExecutableInstance(), MAKEINTRESOURCEA(IDD_TEST_PAGE), SetsOutOnClick,
                                 "Sets out");
  ASSERT_NE(own, nullptr);
  HWND button = GetDlgItem(own, IDC_ASSIGN);
  ICustButton* b = GetICustButton(button);
  ASSERT_NE(b, nullptr);
  b->SetType(CBT_CHECK);
  heardChecked = -1;

  host::ClickButton(button);
  EXPECT_EQ(heardChecked, TRUE);
  EXPECT_EQ(b->IsChecked(), FALSE) << "set out by the dialog";
  ReleaseICustButton(b);
  panel.DeleteRollupPage(own);
}

TEST_F(CustButtonTest, PushButtonSpringsBack) {
  ICustButton* b = GetICustButton(Item(IDC_ASSIGN));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetType(), CBT_PUSH);
  host::ClickButton(Item(IDC_ASSIGN));
  EXPECT_EQ(b->IsChecked(), FALSE);
  EXPECT_EQ(CommandsFrom(IDC_ASSIGN).size(), 1u);
  ReleaseICustButton(b);
}

TEST_F(CustButtonTest, StateBelongsToTheWindowNotToTheInterface) {
  ICustButton* first = GetICustButton(Item(IDC_ASSIGN));
  ASSERT_NE(first, nullptr);
  first->SetType(CBT_CHECK);
  first->SetHighlightColor(RGB(192, 255, 192));
  first->SetCheck(TRUE);
  ReleaseICustButton(first);

  ICustButton* second = GetICustButton(Item(IDC_ASSIGN));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetType(), CBT_CHECK);
  EXPECT_EQ(second->GetHighlightColor(), RGB(192, 255, 192));
  EXPECT_EQ(second->IsChecked(), TRUE);
  ReleaseICustButton(second);
}

TEST_F(CustButtonTest, InterfaceThatOutlivesItsPageAnswersWithDefaults) {
  ICustButton* b = GetICustButton(Item(IDC_ASSIGN));
  ASSERT_NE(b, nullptr);
  b->SetType(CBT_CHECK);
  b->SetCheck(TRUE);
  panel.DeleteRollupPage(page);
  EXPECT_EQ(b->IsChecked(), FALSE);
  EXPECT_EQ(b->GetType(), CBT_PUSH);
  b->SetCheck(TRUE);  // touches nothing
  ReleaseICustButton(b);
}

TEST_F(CustButtonTest, ReleasingAnUnknownInterfaceChangesNoCount) {
  ReleaseICustButton(nullptr);
  ReleaseISpinner(nullptr);
  EXPECT_EQ(host::OutstandingButtonInterfaces(), buttonsBefore);
  EXPECT_EQ(host::OutstandingSpinnerInterfaces(), spinnersBefore);
}

// A standard BUTTON of the template notifies its dialog as a custom one does.
TEST_F(CustButtonTest, StandardPushButtonNotifiesItsDialog) {
  host::ClickButton(Item(IDC_APPLY));
  const std::vector<test_page::Received> clicks = CommandsFrom(IDC_APPLY);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].wParam, MAKEWPARAM(IDC_APPLY, kClicked));
  EXPECT_EQ(clicks[0].lParam, reinterpret_cast<LPARAM>(Item(IDC_APPLY)));
}

// A click on what is not a button tells nobody anything.
TEST_F(CustButtonTest, ClickOnAnythingElseSendsNothing) {
  for (int id : {IDC_LABEL, IDC_FALLOFF_EDIT, IDC_FALLOFF_SPIN}) host::ClickButton(Item(id));
  host::ClickButton(nullptr);
  EXPECT_TRUE(Logged(WM_COMMAND).empty());
}

using SpinnerTest = CustomControlTest;

struct SpinnerCase {
  float minimum, maximum, value;
  float shown;
  const char* text;
};

void PrintTo(const SpinnerCase& c, std::ostream* os) {
  *os << "[" << c.minimum << ", " << c.maximum << "] " << c.value << " -> " << c.text;
}

class SpinnerSetupTest : public CustomControlTest, public testing::WithParamInterface<SpinnerCase> {};

TEST_P(SpinnerSetupTest, KeepsTheValueWithinItsLimitsAndShowsIt) {
  const SpinnerCase& c = GetParam();
  ISpinnerControl* s = SetupFloatSpinner(page, IDC_FALLOFF_SPIN, IDC_FALLOFF_EDIT, c.minimum, c.maximum, c.value, 0.5f);
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->GetFVal(), c.shown);
  EXPECT_EQ(host::WindowText(Item(IDC_FALLOFF_EDIT)), c.text);
  EXPECT_FLOAT_EQ(s->GetMin(), c.minimum);
  EXPECT_FLOAT_EQ(s->GetMax(), c.maximum);
  EXPECT_FLOAT_EQ(s->GetScale(), 0.5f);
  EXPECT_TRUE(Logged(CC_SPINNER_CHANGE).empty()) << "setting up is no change the dialog hears of";
  ReleaseISpinner(s);
}

// The text: at most three decimals, trailing zeros dropped, one decimal kept.
INSTANTIATE_TEST_SUITE_P(Values, SpinnerSetupTest,
                         testing::Values(SpinnerCase{0.01f, 100.0f, 2.0f, 2.0f, "2.0"},
                                         SpinnerCase{0.01f, 100.0f, 0.0f, 0.01f, "0.01"},
                                         SpinnerCase{0.01f, 100.0f, 250.0f, 100.0f, "100.0"},
                                         SpinnerCase{0.0f, 10.0f, 1.23456f, 1.23456f, "1.235"},
                                         SpinnerCase{-5.0f, 5.0f, -0.5f, -0.5f, "-0.5"},
                                         SpinnerCase{-1.0f, 1.0f, -0.0001f, -0.0001f, "0.0"},
                                         SpinnerCase{0.0f, 1000.0f, 12.5f, 12.5f, "12.5"}));

TEST_F(SpinnerTest, SetValueWithNotifyTellsTheDialog) {
  ISpinnerControl* s = SetupFloatSpinner(page, IDC_FALLOFF_SPIN, IDC_FALLOFF_EDIT, 0.01f, 100.0f, 2.0f, 0.1f);
  ASSERT_NE(s, nullptr);
  s->SetValue(3.25f, FALSE);
  EXPECT_TRUE(Logged(CC_SPINNER_CHANGE).empty());
  EXPECT_EQ(host::WindowText(Item(IDC_FALLOFF_EDIT)), "3.25");

  s->SetValue(1000.0f, TRUE);
  EXPECT_FLOAT_EQ(s->GetFVal(), 100.0f);
  EXPECT_EQ(host::WindowText(Item(IDC_FALLOFF_EDIT)), "100.0");
  const std::vector<test_page::Received> changes = Logged(CC_SPINNER_CHANGE);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].hwnd, page);
  EXPECT_EQ(changes[0].wParam, MAKEWPARAM(IDC_FALLOFF_SPIN, 0));
  EXPECT_EQ(changes[0].lParam, reinterpret_cast<LPARAM>(Item(IDC_FALLOFF_SPIN)));
  ReleaseISpinner(s);
}

TEST_F(SpinnerTest, NewLimitsTakeTheValueAlongWhenAsked) {
  ISpinnerControl* s = SetupFloatSpinner(page, IDC_FALLOFF_SPIN, IDC_FALLOFF_EDIT, 0.0f, 100.0f, 50.0f, 0.1f);
  ASSERT_NE(s, nullptr);
  s->SetLimits(20.0f, 30.0f, FALSE);
  EXPECT_FLOAT_EQ(s->GetFVal(), 50.0f);
  s->SetLimits(0.0f, 10.0f, TRUE);
  EXPECT_FLOAT_EQ(s->GetFVal(), 10.0f);
  EXPECT_EQ(host::WindowText(Item(IDC_FALLOFF_EDIT)), "10.0");
  s->SetValue(-3.0f, FALSE);
  EXPECT_FLOAT_EQ(s->GetFVal(), 0.0f);
  ReleaseISpinner(s);
}

TEST_F(SpinnerTest, EnteredValueIsTakenWithinLimitsAndNotified) {
  ISpinnerControl* s = SetupFloatSpinner(page, IDC_FALLOFF_SPIN, IDC_FALLOFF_EDIT, 0.01f, 100.0f, 2.0f, 0.1f);
  ASSERT_NE(s, nullptr);
  host::EnterSpinnerValue(Item(IDC_FALLOFF_SPIN), 7.5f);
  EXPECT_FLOAT_EQ(s->GetFVal(), 7.5f);
  EXPECT_EQ(host::WindowText(Item(IDC_FALLOFF_EDIT)), "7.5");
  host::EnterSpinnerValue(Item(IDC_FALLOFF_SPIN), 0.0f);
  EXPECT_FLOAT_EQ(s->GetFVal(), 0.01f);
  EXPECT_EQ(host::WindowText(Item(IDC_FALLOFF_EDIT)), "0.01");
  EXPECT_EQ(Logged(CC_SPINNER_CHANGE).size(), 2u);
  ReleaseISpinner(s);
}

TEST_F(SpinnerTest, StateBelongsToTheWindowNotToTheInterface) {
  ISpinnerControl* first = SetupFloatSpinner(page, IDC_FALLOFF_SPIN, IDC_FALLOFF_EDIT, 1.0f, 9.0f, 4.0f, 0.25f);
  ASSERT_NE(first, nullptr);
  ReleaseISpinner(first);
  ISpinnerControl* second = GetISpinner(Item(IDC_FALLOFF_SPIN));
  ASSERT_NE(second, nullptr);
  EXPECT_FLOAT_EQ(second->GetFVal(), 4.0f);
  EXPECT_FLOAT_EQ(second->GetMin(), 1.0f);
  EXPECT_FLOAT_EQ(second->GetMax(), 9.0f);
  EXPECT_FLOAT_EQ(second->GetScale(), 0.25f);
  second->SetValue(6.0f, FALSE);
  EXPECT_EQ(host::WindowText(Item(IDC_FALLOFF_EDIT)), "6.0") << "still linked to its edit box";
  ReleaseISpinner(second);
}

TEST_F(SpinnerTest, NoInterfaceWithoutASpinnerAndAnEditBox) {
  const int obtained = host::SpinnerInterfacesObtained();
  EXPECT_EQ(SetupFloatSpinner(page, IDC_ASSIGN, IDC_FALLOFF_EDIT, 0.0f, 1.0f, 0.5f), nullptr) << "not a spinner";
  EXPECT_EQ(SetupFloatSpinner(page, IDC_FALLOFF_SPIN, 4242, 0.0f, 1.0f, 0.5f), nullptr) << "no such edit box";
  EXPECT_EQ(SetupFloatSpinner(page, 4242, IDC_FALLOFF_EDIT, 0.0f, 1.0f, 0.5f), nullptr) << "no such spinner";
  EXPECT_EQ(SetupFloatSpinner(nullptr, IDC_FALLOFF_SPIN, IDC_FALLOFF_EDIT, 0.0f, 1.0f, 0.5f), nullptr);
  EXPECT_EQ(GetISpinner(Item(IDC_FALLOFF_EDIT)), nullptr);
  EXPECT_EQ(host::SpinnerInterfacesObtained(), obtained);
  EXPECT_EQ(host::WindowText(Item(IDC_FALLOFF_EDIT)), "Custom1") << "the edit box is left alone";
}

TEST_F(SpinnerTest, EveryInterfaceIsCountedAndOutstandingUntilReleased) {
  const int obtained = host::SpinnerInterfacesObtained();
  ISpinnerControl* a = SetupFloatSpinner(page, IDC_FALLOFF_SPIN, IDC_FALLOFF_EDIT, 0.0f, 1.0f, 0.5f);
  ISpinnerControl* b = GetISpinner(Item(IDC_FALLOFF_SPIN));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(host::SpinnerInterfacesObtained(), obtained + 2);
  EXPECT_EQ(host::OutstandingSpinnerInterfaces(), spinnersBefore + 2);
  ReleaseISpinner(a);
  EXPECT_EQ(host::OutstandingSpinnerInterfaces(), spinnersBefore + 1);
  ReleaseISpinner(b);
  EXPECT_EQ(host::SpinnerInterfacesObtained(), obtained + 2);
}

}  // namespace
