// The contents of the floating popup window: a panel row's hint, the system information of the
// analysed machine, the comparison of a device's installed driver with a candidate, the table of
// all candidates of a device, and the about text. drawpopup (draw.h) decides what is shown and
// where; the painters here draw it and measure it, and when the measured size differs from the
// window's they store it and nudge the mouse, so that the window is placed and sized anew.
// Everything here runs on the window's thread.
#pragma once
#include <windows.h>

#include <cstdint>

struct manager_t;
struct hwidmatch_t;

// The drawing state of one popup paint.
struct textcursor_t {
    HDC dc;
    int32_t x;         // left edge of the next text; in a column row, the running x
    int32_t y;         // top of the next line
    int32_t line_step; // added to y after each line
    int32_t max_width; // the widest text measured so far
    COLORREF colour;   // for textcursor_col and textcursor_pair
    int32_t column;    // next cell of a column row
    int32_t *widths;   // per column, shared by all rows of a table
    int32_t draw;      // 0 measures only, 1 measures and draws
};

enum : int32_t {
    TEXTCURSOR_TEXT_MAX = 4096, // characters of one formatted text; longer ones are cut
    POPUP_PAIR_OFFSET = 95,     // a pair's value starts this far right of its label
    POPUP_INDENT = 10,          // rows under a section title
    POPUP_ROW_STEP = 12,        // rows of the driver table, whatever the theme
    POPUP_TABLE_COLUMNS = 15,
    POPUP_TABLE_WIDTHS = 30,
};

LRESULT CALLBACK popup_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

void textcursor_col(textcursor_t *cursor, const wchar_t *format, ...);
void textcursor_line(textcursor_t *cursor, COLORREF colour, const wchar_t *format, ...);
void textcursor_pair(textcursor_t *cursor, const wchar_t *label, const wchar_t *format, ...);
// Measures text, raises *max_width, and draws it at (x, y) when draw is 1.
void textcursor_out(HDC dc, int x, int y, const wchar_t *text, COLORREF colour, int32_t *max_width, int draw);

// Stores a new content size and nudges the mouse; nothing when the size is unchanged.
void popup_resize(int32_t width, int32_t height);

void popup_drvrow(const hwidmatch_t *hwidmatch, int32_t *widths, HDC dc, int y, int draw, int32_t index);
void popup_drvlist(manager_t *manager, HDC dc, RECT rect, int32_t index);
void popup_drvcmp(manager_t *manager, HDC dc, RECT rect, int32_t index);
void popup_about(HDC dc);
void popup_sysinfo(manager_t *manager, HDC dc);

// The list the popup's row belonged to was replaced (the hand-over): the row index means nothing
// any more, so the popup hides and popup_item is cleared; a menu command that arrives for it
// afterwards finds no row.
void popup_forget();
