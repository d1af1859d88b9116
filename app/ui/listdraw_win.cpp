// Painting the driver list: the list background, rows still sliding behind their neighbours, and
// the visible rows, each a themed rounded box with its connector line, progress bar, check box,
// class icon, two lines of text in its style's colours, expand button and driverpack name.
#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/install/install.h"
#include "app/list/layout.h"
#include "app/list/manager.h"
#include "app/settings.h"
#include "app/ui/draw.h"
#include "app/ui/keys.h"
#include "app/ui/listwnd.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "engine/base/options.h"
#include "engine/library/driverpack.h"
#include "engine/machine/state.h"
#include "engine/match/candidate.h"
#include "engine/match/matcher.h"

namespace {

constexpr COLORREF TEXT_BLACK = 0;
// The theme keys of a row style after its box and hover box: the colours of its two lines.
constexpr int32_t STYLE_TEXT1_KEY = 2 * BOXKEY_COUNT;
constexpr int32_t STYLE_TEXT2_KEY = 2 * BOXKEY_COUNT + 1;
// The expand button: its place from the row's right edge, in icon sizes and pixels, and its size.
constexpr int32_t EXPAND_LEFT = 10;
constexpr int32_t EXPAND_RIGHT = 42;
constexpr int32_t EXPAND_HEIGHT = 32;
// The driverpack name starts this far left of the row's right edge.
constexpr int32_t DRPNAME_LEFT = 240;
constexpr int32_t PERMILLE = 1000;

// One paint's fixed values, shared by the rows it draws.
struct paint_t {
    HDC dc;
    manager_t *manager;
    list_geometry_t g;
    int64_t scroll;
    int64_t cliptop;
    int32_t right; // right edge of the row column
    uint32_t now;
};

// Where one row goes, once its indent is known.
struct rowbox_t {
    int32_t index;
    const drvitem_t *row;
    int32_t x, w;  // left edge and width after the indent
    int32_t top;   // box top in window pixels
    int32_t style; // BOX_DRVITEM_*; + 1 is its hover look
    int32_t hover; // 0 or 1
    int32_t zone;  // ZONE_* under the mouse, -1 when the mouse is elsewhere
    int32_t head;  // the row it hangs from (connector line), -1 none
};

int clampi(int64_t v) { return draw_coord(v); }

wstr_t ltext(int32_t id) {
    const wchr_t *text = lang_text(id);
    return text ? wstr_t(text) : wstr_t();
}

COLORREF style_color(int32_t style, int32_t key) {
    return static_cast<COLORREF>(theme_value(boxindex[style] + key));
}

void text_out(HDC dc, int x, int y, const wstr_t &text) {
    if (!text.empty()) TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void text_in(HDC dc, COLORREF color, int x, int y, const wstr_t &text) {
    SetTextColor(dc, color);
    text_out(dc, x, y, text);
}

// "%X" of v.
wstr_t hex(uint32_t v) {
    wstr_t out;
    do {
        out.insert(out.begin(), L"0123456789ABCDEF"[v & 0xF]);
        v >>= 4;
    } while (v);
    return out;
}

wstr_t count_of(int32_t text, int32_t done, int32_t total) {
    return ltext(text) + L" (" + std::to_wstring(done) + ltext(STR_OF) + std::to_wstring(total) + L")";
}

const state_t *shown_state(const manager_t *m) { return m->matcher ? m->matcher->state : nullptr; }

wstr_t candidate_desc(const hwidmatch_t *candidate) {
    return candidate ? text_widen(hwidmatch_getdesc(candidate)) : wstr_t();
}

// The second line of a device row that the installer has marked.
wstr_t install_text(const drvitem_t *row) {
    wstr_t text = ltext(row->install_status);
    switch (row->install_status) {
    case STR_INST_EXTRACT: return lang_format(text.c_str(), {(row->progress + 100) / 10});
    case STR_INST_FAILED:
    case STR_EXTR_FAILED: return text + L" " + hex(static_cast<uint32_t>(row->val1));
    case STR_EXTR_EXTRACTING: return text + L" " + std::to_wstring(row->progress / 10) + L"%";
    default: return text;
    }
}

wstr_t status_line(const drvitem_t *row) {
    std::vector<wchr_t> buf(DRVITEM_STATUSTEXT_SIZE);
    drvitem_statustext(buf.data(), buf.size(), row);
    return buf.data();
}

// "sub\folder\name.7z" below the driverpack folder, or the file name of a pack directly in it.
wstr_t drp_name(const manager_t *m, const hwidmatch_t *candidate) {
    wstr_t path = hwidmatch_getdrppath(candidate);
    const wchr_t *folder = m->matcher && m->matcher->col ? m->matcher->col->driverpack_dir : nullptr;
    size_t skip = folder ? wlen(folder) + 1 : 0;
    wstr_t sub = path.size() > skip ? path.substr(skip) + L"\\" : wstr_t();
    return sub + hwidmatch_getdrpfilename(candidate);
}

void draw_checkbox(const paint_t &p, const rowbox_t &b) {
    drawcheckbox(p.dc, b.x + p.g.checkbox_x, b.top + p.g.checkbox_y, p.g.checkbox_size, p.g.checkbox_size,
                 b.row->checked & CHECKED_MARK, b.hover);
}

void draw_installrow(const paint_t &p, const rowbox_t &b, int tx, int o, int d) {
    const drvitem_t *row = b.row;
    int32_t mode = installmode;
    COLORREF c1 = style_color(b.style, STYLE_TEXT1_KEY), c2 = style_color(b.style, STYLE_TEXT2_KEY);
    if (mode == INSTALLMODE_NONE) {
        text_in(p.dc, c1, tx, b.top + o, ltext(row->install_status));
        text_in(p.dc, c2, tx, b.top + o + d, ltext(STR_INST_CLOSE));
        return;
    }
    wstr_t first = mode == INSTALLMODE_INSTALLING ? count_of(row->install_status, row->val1 + 1, row->val2)
                   : row->install_status ? lang_format(ltext(row->install_status).c_str(), {row->progress})
                                         : wstr_t();
    text_in(p.dc, c1, tx, b.top + o, first);
    int32_t item = install_item;
    if (item > FIXED_RESTOREPOINT && item < manager_count(p.manager))
        text_in(p.dc, c2, tx, b.top + o + d, candidate_desc(manager_row(p.manager, item)->hwidmatch));
}

// The texts of rows 1 to 10.
void draw_fixedrow(const paint_t &p, const rowbox_t &b) {
    int tx = b.x + theme_value(ITEM_TEXT_OFS_X), o = theme_value(ITEM_TEXT_OFS_Y),
        d = theme_value(ITEM_TEXT_DIST_Y);
    const drvitem_t *row = b.row;
    switch (b.index) {
    case FIXED_VIRUS_AUTORUN:
        drvitem_drawtext2(p.dc, b.x, b.top, b.index, ltext(STR_VIRUS).c_str(),
                          ltext(STR_VIRUS_AUTORUN).c_str());
        break;
    case FIXED_VIRUS_RECYCLER:
        drvitem_drawtext2(p.dc, b.x, b.top, b.index, ltext(STR_VIRUS).c_str(),
                          ltext(STR_VIRUS_RECYCLER).c_str());
        break;
    case FIXED_VIRUS_HIDDEN:
        drvitem_drawtext2(p.dc, b.x, b.top, b.index, ltext(STR_VIRUS).c_str(),
                          ltext(STR_VIRUS_HIDDEN).c_str());
        break;
    case FIXED_NODRIVERS: {
        const wchr_t *folder =
            p.manager->matcher && p.manager->matcher->col ? p.manager->matcher->col->driverpack_dir : nullptr;
        drvitem_drawtext2(p.dc, b.x, b.top, b.index, ltext(STR_EMPTYDRP).c_str(), folder ? folder : L"");
        break;
    }
    case FIXED_NOUPDATES:
        text_in(p.dc, style_color(b.style, STYLE_TEXT1_KEY), tx, b.top + o + d / 2,
                ltext(manager_count(p.manager) <= FIXED_ITEM_COUNT ? STR_INITIALIZING : STR_NOUPDATES));
        break;
    case FIXED_DRPDIR:
        drvitem_drawtext2(p.dc, b.x, b.top, b.index, drpext_dir.c_str(), ltext(STR_CLOSE_DRPEXT).c_str());
        break;
    case FIXED_SNAPSHOT:
        drvitem_drawtext2(p.dc, b.x, b.top, b.index, snapshot_file.c_str(),
                          ltext(STR_CLOSE_SNAPSHOT).c_str());
        break;
    case FIXED_INDEXING:
        text_in(p.dc, TEXT_BLACK, tx, b.top,
                count_of(row->visible == 2 ? STR_INDEXLZMA : STR_INDEXING, row->val1, row->val2));
        text_out(p.dc, tx, b.top + d, wstr_t(row->text, wcsnlen(row->text, DRVITEM_TEXT_SIZE)));
        break;
    case FIXED_INSTALL: draw_installrow(p, b, tx, o, d); break;
    case FIXED_RESTOREPOINT:
        draw_checkbox(p, b);
        text_in(p.dc, TEXT_BLACK, tx, b.top + d / 2, ltext(row->install_status));
        break;
    default: break;
    }
}

void draw_classicon(const paint_t &p, const rowbox_t &b, const device_t *device, int y1) {
    GUID guid;
    static_assert(sizeof(guid) == sizeof(device->DeviceInfoData.ClassGuid));
    std::memcpy(&guid, &device->DeviceInfoData.ClassGuid, sizeof(guid));
    HICON hicon = nullptr;
    if (!SetupDiLoadClassIcon(&guid, &hicon, nullptr) || !hicon) return;
    int size = theme_value(ITEM_ICON_SIZE);
    DrawIconEx(p.dc, b.x + theme_value(ITEM_ICON_OFS_X), y1 + theme_value(ITEM_ICON_OFS_Y), hicon, size, size,
               0, nullptr, DI_NORMAL);
    DestroyIcon(hicon);
}

void draw_expand(const paint_t &p, const rowbox_t &b, int y1) {
    if (!b.row->group_head || manager_groupcount(p.manager, b.row->group) < 2) return;
    int32_t image =
        (b.row->visible & VISIBLE_EXPANDED ? ICON_EXPAND_UP : ICON_EXPAND_DOWN) + (b.zone == ZONE_EXPAND);
    int left = p.right - 2 * theme_value(ITEM_ICON_SIZE);
    image_draw(p.dc, &icon[image], left + EXPAND_LEFT, y1, left + EXPAND_RIGHT, y1 + EXPAND_HEIGHT, 0,
               FILL_HSTRETCH | FILL_VSTRETCH);
}

// The texts, icon and expand button of a device row.
void draw_devicerow(const paint_t &p, const rowbox_t &b) {
    int tx = b.x + theme_value(ITEM_TEXT_OFS_X), o = theme_value(ITEM_TEXT_OFS_Y),
        d = theme_value(ITEM_TEXT_DIST_Y);
    const drvitem_t *row = b.row;
    COLORREF c1 = style_color(b.style, STYLE_TEXT1_KEY), c2 = style_color(b.style, STYLE_TEXT2_KEY);
    const state_t *state = shown_state(p.manager);
    const device_t *device = row->devicematch ? row->devicematch->device : nullptr;
    int y1 = b.top;
    if (row->hwidmatch) {
        draw_checkbox(p, b);
        text_in(p.dc, c1, tx, b.top + o, candidate_desc(row->hwidmatch));
        text_in(p.dc, c2, tx, b.top + o + d, row->install_status ? install_text(row) : status_line(row));
        if (flags & FLAG_SHOWDRPNAMES)
            text_in(p.dc, TEXT_BLACK, p.right - DRPNAME_LEFT, b.top + o + d,
                    drp_name(p.manager, row->hwidmatch));
        y1 = b.top + o;
    } else if (device && state) {
        text_in(p.dc, c1, tx, b.top, state_gettext(state, device->Devicedesc));
        text_in(p.dc, c2, tx, b.top + d, status_line(row));
    }
    if (device) draw_classicon(p, b, device, y1);
    draw_expand(p, b, y1);
}

void draw_connector(const paint_t &p, const rowbox_t &b) {
    int32_t width = draw_penwidth(theme_value(DRVITEM_LINE_WIDTH));
    if (b.head <= 0 || width == 0) return;
    HPEN pen = CreatePen(PS_SOLID, width, static_cast<COLORREF>(theme_value(DRVITEM_LINE_COLOR)));
    if (!pen) return;
    HGDIOBJ old = SelectObject(p.dc, pen);
    const drvitem_t *head = manager_row(p.manager, b.head);
    int lx = b.x - p.g.line_intend / 2;
    int ly = b.top + p.g.wy / 2;
    int head_bottom = clampi(drvitem_gety(head->anim_pos) - p.g.dist_y0 + p.g.wy - p.scroll);
    MoveToEx(p.dc, lx, head_bottom, nullptr);
    LineTo(p.dc, lx, ly);
    LineTo(p.dc, b.x, ly);
    SelectObject(p.dc, old);
    DeleteObject(pen);
}

int32_t row_hover(const paint_t &p, int32_t index, int32_t zone) {
    const drvitem_t *row = manager_row(p.manager, index);
    if (index == FIXED_INSTALL && row->install_status && installmode == INSTALLMODE_NONE)
        return layout_blink(p.manager, p.now);
    return zone >= 0 ? 1 : 0;
}

// Steps 1 to 3 of a row: its place, indent and look; false when it lies off the window.
bool row_place(const paint_t &p, int32_t index, int32_t zone, rowbox_t *b) {
    b->index = index;
    b->row = manager_row(p.manager, index);
    int64_t x = p.g.x0, w = p.g.w0;
    b->head = layout_indenthead(p.manager, index);
    if (b->head >= 0) {
        x += p.g.line_intend;
        w -= p.g.line_intend;
    }
    int64_t top = layout_rowtop(p.manager, index, &p.g, p.scroll);
    if (top <= -int64_t{p.g.dist_y0} || top > p.g.field_wy || w < 0) return false;
    b->x = clampi(x);
    b->w = clampi(w);
    b->top = clampi(top);
    b->style = manager_rowbox(p.manager, index);
    b->zone = zone;
    b->hover = row_hover(p, index, zone);
    return true;
}

int drawitem(const paint_t &p, int32_t index, int32_t zone) {
    rowbox_t b;
    if (!row_place(p, index, zone, &b)) return 0;
    int corner = draw_rounding(theme_value(boxindex[b.style] + BOXKEY_OUTLINE_ROUND));
    int cliptop = index < LIST_PINNED_ROWS ? p.g.ofsy : clampi(p.cliptop);
    int bottom = clampi(int64_t{b.top} + p.g.wy);
    SelectObject(p.dc, hFont);
    HRGN rect = CreateRectRgn(0, cliptop, p.right, p.g.field_wy);
    HRGN round = CreateRoundRectRgn(b.x, std::max(b.top, cliptop), p.right, bottom, corner, corner);
    SelectClipRgn(p.dc, rect);
    draw_connector(p, b);
    box_draw(p.dc, b.x, b.top, p.right, bottom, b.style + b.hover);
    SelectClipRgn(p.dc, round);
    if (b.row->progress)
        box_draw(p.dc, b.x, b.top, clampi(b.x + int64_t{b.row->progress} * b.w / PERMILLE), bottom,
                 BOX_PROGR);
    SetTextColor(p.dc, TEXT_BLACK);
    if (index > FIXED_NONE && index < FIXED_ITEM_COUNT)
        draw_fixedrow(p, b);
    else
        draw_devicerow(p, b);
    SelectClipRgn(p.dc, nullptr);
    if (rect) DeleteObject(rect);
    if (round) DeleteObject(round);
    return 1;
}

paint_t paint_of(manager_t *manager, HDC dc, int64_t scroll, int64_t cliptop) {
    paint_t p = {dc, manager, list_geometry(), scroll, cliptop, 0, GetTickCount()};
    p.right = clampi(int64_t{p.g.x0} + p.g.w0);
    return p;
}

// The mouse in list-window coordinates; off the list when another window lies over it there.
POINT mouse_in_list() {
    POINT point = {-1, -1};
    if (!hField || !GetCursorPos(&point) || WindowFromPoint(point) != hField) return {-1, -1};
    ScreenToClient(hField, &point);
    return point;
}

} // namespace

void drvitem_drawtext2(HDC dc, int x, int y, int32_t index, const wchar_t *first, const wchar_t *second) {
    int32_t style = drvitem_box(index);
    int tx = x + theme_value(ITEM_TEXT_OFS_X), ty = y + theme_value(ITEM_TEXT_OFS_Y);
    text_in(dc, style_color(style, STYLE_TEXT1_KEY), tx, ty, first);
    text_in(dc, style_color(style, STYLE_TEXT2_KEY), tx, ty + theme_value(ITEM_TEXT_DIST_Y), second);
}

void manager_draw(manager_t *manager, HDC dc, int64_t scroll) {
    RECT client = {0, 0, field_wx, field_wy};
    if (hField) GetClientRect(hField, &client);
    box_draw(dc, 0, 0, client.right, client.bottom, BOX_DRVLIST);
    if (!manager) return;
    paint_t p = paint_of(manager, dc, scroll, 0);
    static list_paint_t plan; // the window's thread only; keeps its capacity between paints
    POINT mouse = mouse_in_list();
    layout_paintplan(manager, &p.g, scroll, mouse.x, mouse.y, &plan);
    p.cliptop = plan.pinned;
    for (int32_t index : plan.rows) {
        const drvitem_t *row = manager_row(manager, index);
        drawitem(p, index, row->visible && index == plan.hover_row ? plan.hover_zone : -1);
    }
    setscrollrange(plan.scrollrange);
}
