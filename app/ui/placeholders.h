// Stand-ins for the parts of the GUI and of the installer that come later: the panels' drawing
// (panel.h), the popups, the installer, the folder monitors and the prompt autoclicker. Each goes from
// placeholders_win.cpp when the real one lands (the linker reports the duplicate). They keep the
// main window working meanwhile and do no real work.
#pragma once
#include <windows.h>

#include <cstdint>

// The popup window (classPopup).
LRESULT CALLBACK popup_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The installer: starts thread_install with the INSTFLAG_* word; whether the last installation
// asked for a restart.
void install_start(int32_t flags);
extern int needreboot;

// The language and theme folder monitors, and the drive check of the current drive's root.
void langtheme_monitor_start();
void langtheme_monitor_stop();
void virus_check(const wchar_t *name, int action);

// Writes every window's text, class and geometry into the log.
void autoclicker_dump(int mode);
