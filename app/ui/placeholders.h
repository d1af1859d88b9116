// A stand-in for the installer, which comes later: it goes from placeholders_win.cpp when the
// real one lands (the linker reports the duplicate). It keeps the main window's commands and the
// automatic installation going meanwhile and installs nothing.
#pragma once
#include <windows.h>

#include <cstdint>

// The installer: starts thread_install with the INSTFLAG_* word; whether the last installation
// asked for a restart.
void install_start(int32_t flags);
extern int needreboot;
