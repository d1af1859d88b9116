#include "app/console.h"

#include <windows.h>

int console_showmode = SW_HIDE;

void console_settle() {
    DWORD owner = 0;
    HWND console = GetConsoleWindow();
    if (console) GetWindowThreadProcessId(console, &owner);
    if (owner != GetCurrentProcessId()) console_showmode = SW_SHOWNOACTIVATE;
    console_show(console_showmode);
}

void console_show(int mode) {
    HWND console = GetConsoleWindow();
    if (console) ShowWindow(console, mode);
}
