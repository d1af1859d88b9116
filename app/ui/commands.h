// The commands of the main window: every click on a panel row, shortcut, menu entry and combo
// selection reaches main_wndproc as a WM_COMMAND whose low word is one of these ids. Also the
// helpers that turn a snapshot's texts into something safe to show or hand to another program.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"

enum : int {
    CMD_FILTER_FIRST = 1, // filter checkboxes: action n is bit 1 << n of `filters`
    CMD_FILTER_LAST = 12,
    CMD_INSTALL = 13,     // Install button, Ctrl+I
    CMD_SELECT_ALL = 14,  // Ctrl+A
    CMD_SELECT_NONE = 15, // Ctrl+N
    CMD_EXPERT = 16,      // never posted: the click itself switches expert mode
    CMD_LANG_COMBO = 17,  // child ids of the two combo boxes
    CMD_THEME_COMBO = 18,
    CMD_OPENLOGS = 19,
    CMD_SNAPSHOT = 20,
    CMD_EXTRACT = 21,
    CMD_DRVDIR = 22,
    CMD_ITEM_TOGGLE = 23, // item menu; on the restore-point row: schedule the restore point
    CMD_ITEM_EXPAND = 24, // item menu; on the restore-point row: roll back
    CMD_OPENINF = 25,
    CMD_LOCATEINF = 26,
    CMD_EMUL_32 = 27, // system-information menu
    CMD_EMUL_64 = 28,
    CMD_DEVMGR = 29,
    CMD_DISINSTALL = 30,
    CMD_DISRESTPNT = 31,
    CMD_WINVER_FIRST = 32, // one per entry of winver_codes
    CMD_WINVER_LAST = 37,
    CMD_OPT_RESTOREPOINT = 38, // options panel
    CMD_OPT_REBOOT = 39,
    CMD_HWID_COPY = 100,   // + identifier position: copy it to the clipboard
    CMD_HWID_SEARCH = 200, // + identifier position: search the driver catalogue for it
    CMD_HWID_LAST = 300,
    CMD_HWID_STEP = 100,
};

// Writes every '&' twice, so that a menu shows it instead of taking it as an accelerator mark.
wstr_t escape_amp(wview_t text);

// Percent-encodes everything but ASCII letters, digits and "-._~" (other characters go as their
// UTF-8 bytes), so that an identifier read from a snapshot stays one query value: it can add no
// parameter, path or switch to the address it is put into.
wstr_t escape_url(wview_t text);

// The driver catalogue's search page for an identifier: the configured site, the search path and
// the query key "q" set to the encoded identifier.
wstr_t catalog_search_url(wview_t identifier);

// True for a bare INF file name ("oem12.inf"): letters, digits, '_', '-' and '.', ending in
// ".inf" in any case. An installed driver's INF path comes from a state that may be a foreign
// snapshot; anything else (folders, other extensions, switches) is refused before it reaches the
// shell.
bool inf_name_is_plain(wview_t name);

// True for an absolute folder on a drive letter ("C:\Windows\inf\") without ".." levels.
bool folder_is_local(wview_t folder);

// WM_SIZING: keeps the dragged rectangle at least min_x by min_y, moving the dragged edge
// (edge is a WMSZ_* value 1 to 8; any other value changes nothing).
struct sizing_rect_t {
    int32_t left, top, right, bottom;
};
void sizing_clamp(sizing_rect_t *rect, int32_t edge, int32_t min_x, int32_t min_y);

// Where the main window goes on a screen whose work area is `work`. In each direction it takes
// the theme's size when the work area holds it, else the work area's, and never less than the
// minimum; it then lies at the wanted place when that is inside the work area, else as near to
// it as lies inside (a window larger than the work area starts at its left or top edge, so that
// the title bar stays on the screen). Any theme number gives a window on the screen.
struct window_box_t {
    int32_t x, y, width, height;
};
// At start: centred on the desktop's rectangle as (desktop right - width) / 2 and
// (desktop bottom - height) / 2.
window_box_t window_centred(sizing_rect_t desktop, sizing_rect_t work, int32_t wx, int32_t wy, int32_t min_x,
                            int32_t min_y);
// After a theme change: its left and top edges kept at x, y.
window_box_t window_kept(int32_t x, int32_t y, sizing_rect_t work, int32_t wx, int32_t wy, int32_t min_x,
                         int32_t min_y);
