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
// The main window's buttons, owner-drawn with the skin's pictures.
#define IDC_LOAD_FILE 1000
#define IDC_START 1002
#define IDC_EXIT 1035
// File mode's rolling code: the button that opens its dialog, and the dialog's controls (the
// group boxes count up from the first of each kind).
#define IDD_ROLLING 105
#define IDC_SET_ROLLING 1040
#define IDC_ROLL_ADDRESS 1036
#define IDC_ROLL_LENGTH 1037
#define IDC_ROLL_FIRST_VALUE 1038
#define IDC_ROLL_FIRST_STEP 1046
#define IDC_ROLL_LENGTH_LABEL 1054
#define IDC_ROLL_FIRST_ADDRESS 1055
#define IDC_ROLL_ADDRESS_LABEL 1070
#define IDC_ROLL_VALUE_LABEL 1071
#define IDC_ROLL_STEP_LABEL 1072
