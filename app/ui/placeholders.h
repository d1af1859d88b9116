// Stand-ins for the parts of the GUI and of the installer that come later: the panels' drawing
// (panel.h), the popups, the installer, the folder monitors and the prompt autoclicker. Each goes from
// placeholders_win.cpp when the real one lands (the linker reports the duplicate). They keep the
// main window working meanwhile and do no real work.
#pragma once
#include <windows.h>

#include <cstdint>

#include "app/ui/popup.h"

#include "app/install/installer.h"

#include "app/watch/drivecheck.h"
#include "app/watch/monitor.h"

#include "app/install/autoclicker.h"
