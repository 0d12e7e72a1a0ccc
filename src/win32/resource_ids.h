#pragma once

// Numbers shared by the resource script and the window's code.
#define IDD_MAIN 102
#define IDD_ABOUT 100
#define IDD_DEVICES 103
#define IDD_CHIPS 104
#define IDI_APP 128
#define IDC_ABOUT_VERSION 1001
#define IDC_ABOUT_ICON 1002
#define IDC_LIST 1003
#define IDC_SELECT_ALL 1032
#define IDC_PASSWORD 1033
#define IDC_ENABLE_ROLLING 1034
