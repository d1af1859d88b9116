// Ids of the program's built-in resources, shared by cvn.rc and the code that loads them.
#pragma once

#define RES_TYPE_CUSTOM 100 // the type of every custom resource below

#define RES_THEME 202        // built-in theme text
#define RES_LANG_ENGLISH 203 // built-in English language text
#define RES_LICENSE 204      // license text
#define RES_IMAGE_FIRST 205  // theme images, 205 to 208
#define RES_IMAGE_LAST 208
#define RES_IMAGE_EXPAND_UP 205     // expand button of an expanded device ("RES_205" in themes)
#define RES_IMAGE_EXPAND_DOWN 206   // of a collapsed device
#define RES_IMAGE_EXPAND_UP_H 207   // the same under the mouse
#define RES_IMAGE_EXPAND_DOWN_H 208
#define RES_HELPER64 209 // the 64-bit installation helper
#define RES_CLIHELP 210  // command-line help text

#define RES_ICON_MAIN 200 // icon group of the main window class

// The dialog that shows the license for acceptance and, relabelled, the command-line help.
#define DLG_LICENSE 301
#define IDC_LICENSE_CAPTION 0 // static text above the edit control
#define IDC_LICENSE_TEXT 302  // read-only edit control with the text
