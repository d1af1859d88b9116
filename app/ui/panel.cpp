#include "app/ui/panel.h"

#include <algorithm>

#include "app/settings.h"
#include "app/ui/commands.h"
#include "app/ui/draw_geometry.h"
#include "app/ui/keys.h"
#include "app/ui/vault.h"

int32_t client_wx, client_wy;
int32_t field_wx, field_wy;

namespace {

// A panel's theme keys follow PANEL1_OFSX in groups of PANEL_KEY_STRIDE; its two boxes follow
// BOX_PANEL1 in pairs.
enum : int32_t { PANEL_KEY_STRIDE = PANEL2_OFSX - PANEL1_OFSX, PANEL_BOX_STRIDE = BOX_PANEL2 - BOX_PANEL1 };
static_assert(PANEL_KEY_STRIDE == 18 && PANEL13_OFSX == PANEL1_OFSX + 12 * PANEL_KEY_STRIDE);
static_assert(PANELKEY_OFSY == PANEL1_OFSY - PANEL1_OFSX && PANELKEY_WX == PANEL1_WX - PANEL1_OFSX &&
              PANELKEY_WY == PANEL1_WY - PANEL1_OFSX &&
              PANELKEY_OUTLINE_WIDTH == PANEL1_OUTLINE_WIDTH - PANEL1_OFSX);
static_assert(BOX_PANEL1 == 5 && PANEL_BOX_STRIDE == 2 && BOX_PANEL13_H == BOX_PANEL1 + 25);

// clang-format off
#define HEADER(count) {ROW_HEADER, STR_EMPTY, count, 0}
#define EXPERT_HEADER(count) {ROW_EXPERTHEADER, STR_EMPTY, count, 0}
#define ROW(type, text, action) {type, text, action, 0}
// clang-format on

panelitem_t panel_sysinfo[] = {
    HEADER(3),
    ROW(ROW_TEXT, STR_SHOW_SYSINFO, 0),
    ROW(ROW_TEXT, STR_EMPTY, 0),
    ROW(ROW_TEXT, STR_EMPTY, 0),
};
panelitem_t panel_buttons_back[] = {
    HEADER(3),
    ROW(ROW_HIDDEN, STR_INSTALL, CMD_INSTALL),
    ROW(ROW_HIDDEN, STR_SELECT_ALL, CMD_SELECT_ALL),
    ROW(ROW_HIDDEN, STR_SELECT_NONE, CMD_SELECT_NONE),
};
panelitem_t panel_tools[] = {
    EXPERT_HEADER(4),
    ROW(ROW_BUTTON, STR_OPENLOGS, CMD_OPENLOGS),
    ROW(ROW_BUTTON, STR_SNAPSHOT, CMD_SNAPSHOT),
    ROW(ROW_BUTTON, STR_EXTRACT, CMD_EXTRACT),
    ROW(ROW_BUTTON, STR_DRVDIR, CMD_DRVDIR),
};
panelitem_t panel_filters_found[] = {
    EXPERT_HEADER(7),
    ROW(ROW_TEXT, STR_SHOW_FOUND, 0),
    ROW(ROW_CHECKBOX, STR_SHOW_MISSING, 1),
    ROW(ROW_CHECKBOX, STR_SHOW_NEWER, 2),
    ROW(ROW_CHECKBOX, STR_SHOW_CURRENT, 3),
    ROW(ROW_CHECKBOX, STR_SHOW_OLD, 4),
    ROW(ROW_CHECKBOX, STR_SHOW_BETTER, 5),
    ROW(ROW_CHECKBOX, STR_SHOW_WORSE_RANK, 6),
};
panelitem_t panel_filters_notfound[] = {
    EXPERT_HEADER(4),
    ROW(ROW_TEXT, STR_SHOW_NOTFOUND, 0),
    ROW(ROW_CHECKBOX, STR_SHOW_NF_MISSING, 7),
    ROW(ROW_CHECKBOX, STR_SHOW_NF_UNKNOWN, 8),
    ROW(ROW_CHECKBOX, STR_SHOW_NF_STANDARD, 9),
};
panelitem_t panel_filters_display[] = {
    EXPERT_HEADER(3),
    ROW(ROW_CHECKBOX, STR_SHOW_ONE, 10),
    ROW(ROW_CHECKBOX, STR_SHOW_DUP, 11),
    ROW(ROW_CHECKBOX, STR_SHOW_INVALID, 12),
};
panelitem_t panel_version[] = {HEADER(1), ROW(ROW_TEXT, STR_EMPTY, 0)};
panelitem_t panel_install[] = {HEADER(1), ROW(ROW_BUTTON, STR_INSTALL, CMD_INSTALL)};
panelitem_t panel_selectall[] = {HEADER(1), ROW(ROW_BUTTON, STR_SELECT_ALL, CMD_SELECT_ALL)};
panelitem_t panel_selectnone[] = {HEADER(1), ROW(ROW_BUTTON, STR_SELECT_NONE, CMD_SELECT_NONE)};
panelitem_t panel_options[] = {
    HEADER(3),
    ROW(ROW_TEXT, STR_OPTIONS, 0),
    ROW(ROW_CHECKBOX, STR_RESTOREPOINT, CMD_OPT_RESTOREPOINT),
    ROW(ROW_CHECKBOX, STR_REBOOT, CMD_OPT_REBOOT),
};
panelitem_t panel_about[] = {HEADER(1), ROW(ROW_TEXT, STR_EMPTY, 0)};

int32_t row_count(const panel_t *panel) { return panel->items[0].action; }

bool panel_expert_hidden(const panel_t *panel) {
    return panel->items[0].type == ROW_EXPERTHEADER && !expertmode;
}

} // namespace

panelitem_t panel_langtheme_stacked[] = {
    HEADER(5),
    ROW(ROW_TEXT, STR_LANG, 0),
    ROW(ROW_TEXT, STR_EMPTY, 0), // the language combo box
    ROW(ROW_TEXT, STR_THEME, 0),
    ROW(ROW_TEXT, STR_EMPTY, 0), // the theme combo box
    ROW(ROW_CHECKBOX, STR_EXPERT, CMD_EXPERT),
};
panelitem_t panel_langtheme_sidebyside[] = {
    HEADER(3),
    ROW(ROW_TEXT, STR_LANG, 0),
    ROW(ROW_TEXT, STR_THEME, 0),
    ROW(ROW_CHECKBOX, STR_EXPERT, CMD_EXPERT),
};

panel_t panels[PANEL_COUNT] = {
    {panel_sysinfo, 0},       {panel_buttons_back, 1},     {panel_langtheme_stacked, 2}, {panel_tools, 3},
    {panel_filters_found, 4}, {panel_filters_notfound, 5}, {panel_filters_display, 6},   {panel_version, 7},
    {panel_install, 8},       {panel_selectall, 9},        {panel_selectnone, 10},       {panel_options, 11},
    {panel_about, 12},
};

int32_t panel_value(const panel_t *panel, int32_t key) {
    return theme_value(PANEL1_OFSX + PANEL_KEY_STRIDE * panel->index + key);
}

int32_t panel_boxid(const panel_t *panel, int32_t hover) {
    return BOX_PANEL1 + PANEL_BOX_STRIDE * panel->index + (hover ? 1 : 0);
}

// --- geometry ----------------------------------------------------------------------------------------

int32_t layout_pos(int32_t v, int32_t extent) {
    return draw_coord(v >= 0 ? int64_t{v} : int64_t{v} + extent);
}

int32_t layout_size(int32_t w, int32_t x, int32_t extent) {
    return draw_coord(w >= 0 ? int64_t{w} : int64_t{w} + extent - x);
}

int32_t layout_xm(int32_t x) { return layout_pos(x, client_wx); }
int32_t layout_ym(int32_t y) { return layout_pos(y, client_wy); }
int32_t layout_wxm(int32_t w, int32_t x) { return layout_size(w, x, client_wx); }
int32_t layout_wym(int32_t h, int32_t y) { return layout_size(h, y, client_wy); }
int32_t layout_xg(int32_t x) { return layout_pos(x, field_wx); }
int32_t layout_wxg(int32_t w, int32_t x) { return layout_size(w, x, field_wx); }

int32_t panel_x(const panel_t *panel) { return layout_xm(panel_value(panel, PANELKEY_OFSX)); }
int32_t panel_y(const panel_t *panel) { return layout_ym(panel_value(panel, PANELKEY_OFSY)); }
int32_t panel_wx(const panel_t *panel) {
    return layout_wxm(panel_value(panel, PANELKEY_WX), panel_value(panel, PANELKEY_OFSX));
}

// --- hit tests ---------------------------------------------------------------------------------------

int32_t panel_hitscan(const panel_t *panel, int32_t x, int32_t y) {
    int64_t wy = panel_value(panel, PANELKEY_WY); // as stored: the row pitch of the hit test
    if (wy == 0) return HIT_PANEL_HIDDEN;
    int64_t ofsx = theme_value(PNLITEM_OFSX), ofsy = theme_value(PNLITEM_OFSY);
    int64_t dx = int64_t{x} - (int64_t{panel_x(panel)} + ofsx);
    int64_t dy = int64_t{y} - (int64_t{panel_y(panel)} + ofsy);
    if (panel_expert_hidden(panel)) return HIT_PANEL_EXPERT;
    if (dy < 0 || dx < 0 || dx > int64_t{panel_wx(panel)} - 2 * ofsx) return HIT_PANEL_OUTSIDE;
    if (dy >= wy * row_count(panel)) return HIT_PANEL_BELOW; // a negative pitch hits no row
    return static_cast<int32_t>(dy / wy + 1);
}

int32_t panels_hitscan(int32_t x, int32_t y, int32_t *panel) {
    *panel = -1;
    for (int32_t p = 0; p < PANEL_COUNT; p++) {
        int32_t row = panel_hitscan(&panels[p], x, y);
        if (row > 0 && panels[p].items[row].type != ROW_HIDDEN) {
            *panel = p;
            return row;
        }
    }
    return -1;
}

// --- state -------------------------------------------------------------------------------------------

void panels_setfilters() {
    for (int32_t p = PANEL_SYSINFO; p <= PANEL_FILTERS_DISPLAY; p++) {
        panelitem_t *items = panels[p].items;
        for (int32_t i = 1; i <= row_count(&panels[p]); i++) {
            int32_t action = items[i].action;
            if (items[i].type == ROW_CHECKBOX && action >= CMD_FILTER_FIRST && action <= CMD_FILTER_LAST)
                items[i].checked = (filters >> action) & 1;
        }
    }
}

void panels_fromsettings() {
    panels_setfilters();
    panel_langtheme_stacked[PANEL_LANGTHEME_EXPERT_STACKED].checked = expertmode ? 1 : 0;
    panel_langtheme_sidebyside[PANEL_LANGTHEME_EXPERT_SIDEBYSIDE].checked = expertmode ? 1 : 0;
}

void panels_setlayout() {
    panels[PANEL_LANGTHEME].items =
        theme_value(PANEL_LIST_OFSX) ? panel_langtheme_sidebyside : panel_langtheme_stacked;
}
