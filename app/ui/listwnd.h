// The driver list window (class classField, the main window's child hField): paints the list on
// show (manager_cur) through its own back buffer over a copy of the main window's background,
// scrolls by scroll bar, wheel (the main window sends WM_VSCROLL) and middle-button drag, lets a
// left drag move the main window, shows hints and driver popups over rows, and turns clicks into
// list operations. Also the Windows side of the row layout: the theme's geometry, the animation
// timer and the painting of rows. The arithmetic is portable, in app/list/layout.h.
//
// Everything here runs on the window's thread. Other threads never call these; they ask through
// list_notify (app/list/notify.h), which the main window turns into messages.
#pragma once
#include <windows.h>

#include <cstdint>

#include "app/list/layout.h"

struct manager_t;

LRESULT CALLBACK field_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The row geometry of the applied theme against the list window's present size.
list_geometry_t list_geometry();

// Lays every row out and starts the 500 ms move animation (the main window's timer 1, through
// mainwnd_animate). Called after every change of visibility or order.
void manager_setpos(manager_t *manager);
// Advances every moving row to the present tick; 1 while the timer must go on (the caller then
// repaints the list), 0 when nothing moves and nothing blinks.
int manager_animate(manager_t *manager);
// The row (or LIST_HIT_*) and ZONE_* under a point in list-window client coordinates, at the
// present scroll position.
void manager_hittest(const manager_t *manager, int x, int y, int32_t *index, int32_t *zone);

// Paints the whole list into dc (the back buffer) at scroll position scroll.
void manager_draw(manager_t *manager, HDC dc, int64_t scroll);
// A fixed row's two lines in its style's two colours, from the row box's top left corner (x, y).
void drvitem_drawtext2(HDC dc, int x, int y, int32_t index, const wchar_t *first, const wchar_t *second);
