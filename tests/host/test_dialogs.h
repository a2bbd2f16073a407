// Identifiers of the host tests' dialog templates (test_dialogs.rc) and of their controls.
#pragma once

#define IDD_TEST_PAGE 201
#define IDD_TEST_PAGE_EX 202
#define IDD_UNKNOWN_CLASS 203
#define IDD_MISSING 299
// A template known by name rather than by number.
#define IDD_NAMED_PAGE "TestNamedPage"

#define IDC_ASSIGN 1000
#define IDC_SORTED_COMBO 1002
#define IDC_FALLOFF_EDIT 1003
#define IDC_FALLOFF_SPIN 1004
#define IDC_PLAIN_COMBO 1005
#define IDC_APPLY 1006
#define IDC_NAME_EDIT 1007
#define IDC_LABEL -1
