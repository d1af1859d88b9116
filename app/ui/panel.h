// The 13 panels of the main window: small framed stacks of rows (labels, check boxes, buttons)
// placed by the theme; the theme geometry (negative values count from the right or bottom edge)
// of panels, list rows and the list window; the hit test from a mouse position to a panel row;
// and the drawing of each panel. Only the window's thread calls these.
#pragma once
#include <cstdint>

enum panelrow_type_t : int32_t {
    ROW_HIDDEN = 0, // neither drawn nor hit
    ROW_HEADER = 1, // row 0 of a panel that is always shown
    ROW_TEXT = 2,   // a label
    ROW_CHECKBOX = 3,
    ROW_BUTTON = 4,
    ROW_EXPERTHEADER = 5, // row 0 of a panel shown only in expert mode
};

struct panelitem_t {
    int32_t type;    // ROW_*
    int32_t str_id;  // language text (STR_*), 0 for none; the row's hint is str_id + 1
    int32_t action;  // rows 1 on: the command a click posts (CMD_*, commands.h; 0 none);
                     // row 0: the number of rows
    int32_t checked; // 0 or 1; a click flips it on any row, only check boxes show it
};

struct panel_t {
    panelitem_t *items; // row 0 is the header
    int32_t index;      // 0 to 12: theme keys PANEL<index+1>_*, boxes BOX_PANEL<index+1>[_H]
};

enum : int32_t { PANEL_COUNT = 13 };

// Panels by role.
enum : int32_t {
    PANEL_SYSINFO = 0,
    PANEL_BUTTONS_BACK = 1, // background of the three buttons of panels 8 to 10
    PANEL_LANGTHEME = 2,
    PANEL_TOOLS = 3,
    PANEL_FILTERS_FOUND = 4,
    PANEL_FILTERS_NOTFOUND = 5,
    PANEL_FILTERS_DISPLAY = 6,
    PANEL_VERSION = 7,
    PANEL_INSTALL = 8,
    PANEL_SELECTALL = 9,
    PANEL_SELECTNONE = 10,
    PANEL_OPTIONS = 11,
    PANEL_ABOUT = 12,
};

// Results of panel_hitscan other than a row number.
enum : int32_t {
    HIT_PANEL_HIDDEN = -1,  // PANELn_WY is 0
    HIT_PANEL_EXPERT = -2,  // expert-only panel outside expert mode
    HIT_PANEL_OUTSIDE = -3, // left of, right of or above the rows
    HIT_PANEL_BELOW = -4,   // below the last row
};

// The panel table; panel 2's rows follow the theme (panels_setlayout).
extern panel_t panels[PANEL_COUNT];
// Both layouts of panel 2, for the settings parser (the expert check box of each).
extern panelitem_t panel_langtheme_stacked[];
extern panelitem_t panel_langtheme_sidebyside[];
enum : int32_t { PANEL_LANGTHEME_EXPERT_STACKED = 5, PANEL_LANGTHEME_EXPERT_SIDEBYSIDE = 3 };

// Client sizes of the main window and of the list window, from their latest size messages
// (written by those windows' procedures). Negative theme values count from them.
extern int32_t client_wx, client_wy;
extern int32_t field_wx, field_wy;

// --- geometry; results are clamped to GDI's coordinate range ---

// A position: v when v >= 0, else v + extent.
int32_t layout_pos(int32_t v, int32_t extent);
// A size: w when w >= 0, else w + extent - x, where x is the stored theme value of the position.
int32_t layout_size(int32_t w, int32_t x, int32_t extent);

// Against the main window's client area.
int32_t layout_xm(int32_t x);
int32_t layout_ym(int32_t y);
int32_t layout_wxm(int32_t w, int32_t x);
int32_t layout_wym(int32_t h, int32_t y);
// Against the list window's client area (list rows).
int32_t layout_xg(int32_t x);
int32_t layout_wxg(int32_t w, int32_t x);

// A panel's own theme keys, as offsets from its PANELn_OFSX entry, and their values as stored.
enum : int32_t {
    PANELKEY_OFSX = 0,
    PANELKEY_OFSY = 1,
    PANELKEY_WX = 2,
    PANELKEY_WY = 3,            // row pitch of the hit test and button height; 0 hides the panel
    PANELKEY_OUTLINE_WIDTH = 6, // negative: the buttons of panels 8 to 10 use the panel's boxes
};
int32_t panel_value(const panel_t *panel, int32_t key);
// The panel's box (BOX_PANELn) or its hover box (BOX_PANELn_H).
int32_t panel_boxid(const panel_t *panel, int32_t hover);

// A panel's place and size in main-window client coordinates.
int32_t panel_x(const panel_t *panel);
int32_t panel_y(const panel_t *panel);
int32_t panel_wx(const panel_t *panel);

// --- hit tests ---

// The row (1 to count) under a point in main-window client coordinates, or HIT_PANEL_*.
int32_t panel_hitscan(const panel_t *panel, int32_t x, int32_t y);
// The first row hit over all panels in index order, skipping hidden panels and ROW_HIDDEN rows
// (so panel 1's hidden rows let a point fall through to the buttons laid over it); the panel's
// number goes to *panel. -1 and panel -1 when nothing is hit.
int32_t panels_hitscan(int32_t x, int32_t y, int32_t *panel);

// --- state ---

// The filter check boxes (actions 1 to 12 of panels 0 to 6) take bit n of filters.
void panels_setfilters();
// After the settings are read: panels_setfilters, and the expert check box of both layouts of
// panel 2 from expertmode.
void panels_fromsettings();
// Panel 2's rows: stacked when PANEL_LIST_OFSX is 0, else side by side. After a theme is applied.
void panels_setlayout();

// --- drawing (Windows) ---

struct HDC__; // NOLINT(bugprone-reserved-identifier): the name Windows gives a device context
// One panel, with the hovered row under the cursor in its hover style. The main window calls it
// for every panel on every paint, panel 7 first; hFont must already be selected into dc.
void panel_draw(HDC__ *dc, const panel_t *panel);
