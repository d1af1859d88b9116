// The prompt autoclicker: while a driver is being installed, a thread looks at every window on
// the desktop ten times a second and presses a button whose size and place inside its parent
// match one of the known confirmation prompts. The same walk, in its logging mode, describes
// every window with the geometry that is compared (F7 in the main window).
#pragma once
#include <atomic>
#include <cstdint>

// A window's geometry inside its parent, in pixels.
struct wndgeom_t {
    int32_t parent_wx; // parent's outer rectangle, frame included
    int32_t parent_wy;
    int32_t parent_cx; // parent's client area
    int32_t parent_cy;
    int32_t child_x;  // child's client left edge less the parent's client left edge
    int32_t child_y;  // the same for the top edges
    int32_t child_cx; // child's client area
    int32_t child_cy;
};
static_assert(sizeof(wndgeom_t) == 32, "eight 32-bit values");

enum : int32_t {
    GEOM_ANY = -1, // a table value that matches any value
    AUTOCLICKER_ROWS = 3,
    ENUM_DESCENDANT = 1, // the window is a descendant of the window whose children are walked
    ENUM_LOG = 2,        // describe windows, never click
};

// The known prompt layouts.
extern const wndgeom_t autoclicker_table[AUTOCLICKER_ROWS];

// Set by the installer around each installation; the thread runs while it is 1.
extern std::atomic<int> autoclicker_running;

// True when each value equals the row's or the row's is GEOM_ANY.
bool autoclicker_match(const wndgeom_t &geometry, const wndgeom_t &row);

#ifdef _WIN32
#include <windows.h>
unsigned __stdcall thread_autoclicker(void *unused);
BOOL CALLBACK autoclicker_enumproc(HWND window, LPARAM bits);
// False when either window's information cannot be read.
bool autoclicker_getgeometry(wndgeom_t *geometry, HWND child);
// One walk over the desktop's windows with the given ENUM_* bits; the main window passes ENUM_LOG.
void autoclicker_dump(int bits);
// What the installer runs around each installation: 1 sets autoclicker_running and starts the
// thread, 0 clears it and waits for the thread to end. Calls on one thread, in pairs.
void autoclicker_set(int32_t running);
#endif
