// The GUI shell: the three window classes, the licence, the custom-drawn main window with its
// list window, combo boxes and panels, and the message loop. Everything here belongs to the
// window's thread; the few functions that other threads may call say so.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

// The main window's own messages, after the worker's WM_BUNDLEREADY (WM_APP + 1).
enum : UINT {
    WM_UPDATELANG = WM_APP + 2,     // list the language files again and apply the chosen one
    WM_UPDATETHEME = WM_APP + 3,    // the same for themes, then re-lay the window out
    WM_STARTANIMATION = WM_APP + 6, // another thread asks for the list animation's timer
    WM_LAYOUTLIST = WM_APP + 7,     // ... for the list to be laid out again
    WM_LISTTAKEN = WM_APP + 8,      // the worker filled the list itself while the window was not ready
};

// A rescan request is WM_DEVICECHANGE with this wParam and who asks in lParam; the system's own
// device notifications come with lParam 0. Requests at most RESCAN_INSTALLER carry the user's
// marks over to the new list, those of the user interface start it fresh.
enum : int {
    RESCAN_WPARAM = 7,
    RESCAN_SYSTEM = 0,
    RESCAN_INSTALLER = 1,
    RESCAN_USER = 2,
};

// The list animation's timer on the main window, and its step.
enum : UINT_PTR { ANIMATION_TIMER = 1 };
enum : UINT { ANIMATION_STEP_MS = 16 };

// move_mode: what a pressed mouse button is doing; shared with the list window.
enum : int {
    MOVE_NONE = 0,
    MOVE_PRESSED = 1,   // a drag may start
    MOVE_DRAGGING = 2,  // the main window follows the mouse
    MOVE_MAXIMIZED = 3, // pressed while maximised (the list window scrolls by drag)
};

extern HWND hMain;       // null until CreateWindowEx returned, and again from WM_DESTROY on
extern HWND hField;      // the driver list, child of the main window
extern HWND hLangCombo;  // child id CMD_LANG_COMBO
extern HWND hThemeCombo; // child id CMD_THEME_COMBO
extern HFONT hFont;      // from the theme's FONT_NAME and FONT_SIZE; null at start

extern int ctrl_down, space_down; // set by the message loop
extern int move_mode;
extern int mouse_click;      // the last left release ended a press that did not drag
extern int drag_x, drag_y;   // client point of the press; -1 when none
extern int hover_code;       // panel * HOVER_PANEL_STEP + row of the last hovered row
extern int main_wx, main_wy; // main window outer size (client_wx, client_wy: panel.h)
extern int popup_scroll;     // never above 0
extern int manager_active;   // which manager of the pair the last hand-over made current
extern int list_fits;        // the list is shorter than the list window's page

enum : int { HOVER_PANEL_STEP = 255, HOVER_NONE = -256 };

// Registers the classes, shows the licence unless it was accepted, creates and shows the main
// window (hidden with FLAG_NOGUI) and runs the message loop until the window is closed.
void gui(int show);
INT_PTR CALLBACK license_dlgproc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK main_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Called by gui once CreateWindowEx returned: sets hMain and lets the worker hand loads over.
void mainwnd_ready(HWND window);

// The WM_COMMAND handling (commands_win.cpp) and the two context menus; x and y are client
// positions of the main window and of the list window.
void mainwnd_command(WPARAM wparam, LPARAM lparam);
void contextmenu_sysinfo(int x, int y);
void contextmenu_item(int x, int y);
// The choosers of the snapshot, extract-to and driverpack-folder commands.
void snapshot_choose();
void extractto();
void drpdir_choose();
// The n-th identifier of a list row's device: HardwareID strings, then CompatibleIDs; empty
// beyond them.
std::wstring drvitem_gethwid(int item, int n);

// The first panel row (of any panel, panel 2 in its current layout) that posts action; null
// when none does. The options panel's restore-point box is the row of CMD_OPT_RESTOREPOINT.
struct panelitem_t;
panelitem_t *panelrow_byaction(int action);

// True on the thread that runs the message loop.
bool gui_thread();

// Repaint the list window or the main window. From the window's thread the repaint happens at
// once; any other thread only asks for it and goes on, so a thread that holds a lock the window
// needs never waits for a paint. Without the window they log an error line and do nothing.
void redrawfield();
void redrawmainwnd();
// Starts the list animation's timer; from another thread it asks the window to start it.
void mainwnd_animate();

// After a language change: repaint and nudge the mouse so that an open hint is redrawn.
void lang_refresh();
// After a theme change: panel 2's layout, then two resizes to the theme's size so that everything
// is laid out anew. A maximised window stays so and is laid out anew at its size; the theme's
// size is the one it restores to.
void theme_refresh();
// (Re)creates hFont from FONT_NAME and FONT_SIZE.
void manager_setfont();

// The list window's scroll bar: range 0..n with a page of the list window's height.
void setscrollrange(int n);
int getscrollpos();
void setscrollpos(int n);

// Logs "GUI lag in <label>[<message>]: <ms>" under LOG_VERBOSE_LAGCOUNTER when a message took
// more than 20 ms since start.
void guilag_check(const wchar_t *label, DWORD start, UINT message);

// A visible child at 0,0 of size 0 x 0 (the layout places it), with extra styles.
HWND create_childwnd_style(const wchar_t *class_name, const wchar_t *title, HWND parent, int id, DWORD style);

// Asks for a fresh load as the user interface does (F5, choosers, emulation, ...).
void mainwnd_rescan();

// The window-class names; the list window (classField) and the popup are registered here too.
extern const wchar_t classMain[];
extern const wchar_t classPopup[];
extern const wchar_t classField[];
