// The list window's procedure, and the Windows side of the row layout: the theme's geometry, the
// clock and the animation timer.
#include "app/ui/listwnd.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "app/install/install.h"
#include "app/list/layout.h"
#include "app/list/manager.h"
#include "app/list/notify.h"
#include "app/settings.h"
#include "app/ui/draw.h"
#include "app/ui/keys.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/machine/state.h"
#include "engine/match/matcher.h"
#include "app/install/autoclicker.h"
#include "app/install/installer.h"
#include "app/ui/popup.h"
#include "app/watch/drivecheck.h"
#include "app/watch/monitor.h"

namespace {

// The row and zone under the mouse at the last mouse move (0 and 0 at start); a change repaints.
int32_t list_hover_item, list_hover_zone;

constexpr int32_t SCROLL_LINE = 35;
// A press becomes a drag of the main window once the mouse is this many pixels away.
constexpr int32_t DRAG_SLACK = 2;
constexpr wchar_t LAG_HANDLED[] = L"List";
constexpr wchar_t LAG_DEFAULT[] = L"ListD";

struct message_t {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    int x, y; // the signed words of lparam
};

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

LRESULT pass_on(const message_t &m) { return DefWindowProcW(m.window, m.message, m.wparam, m.lparam); }

void on_size(const message_t &m) {
    field_wx = m.x;
    field_wy = m.y;
    // The layout keeps its width whether the scroll bar shows or not.
    if (list_fits) field_wx -= GetSystemMetrics(SM_CXVSCROLL);
}

void on_paint(const message_t &m) {
    // The installer only counts bytes; every paint turns them into the bars' per-mille values.
    install_itemprogress();
    install_totalprogress(manager_cur.load());
    int64_t scroll = getscrollpos();
    RECT client;
    GetClientRect(m.window, &client);
    canvas_begin(&canvas_field, m.window, client.right, client.bottom);
    // Transparent parts of the row styles show the main window's background.
    BitBlt(canvas_field.localDC, 0, 0, client.right, client.bottom, canvas_main.localDC,
           layout_xm(theme_value(DRVLIST_OFSX)), layout_ym(theme_value(DRVLIST_OFSY)), SRCCOPY);
    manager_draw(manager_cur.load(), canvas_field.localDC, scroll);
    canvas_end(&canvas_field);
}

void on_vscroll(const message_t &m) {
    int64_t p = getscrollpos();
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(m.window, SB_VERT, &si);
    switch (LOWORD(m.wparam)) {
    case SB_LINEUP: p -= SCROLL_LINE; break;
    case SB_LINEDOWN: p += SCROLL_LINE; break;
    case SB_PAGEUP: p -= si.nPage; break;
    case SB_PAGEDOWN: p += si.nPage; break;
    case SB_THUMBTRACK: p = si.nTrackPos; break; // 32 bits, unlike the position in wparam
    default: break;
    }
    setscrollpos(clamp32(p));
    redrawfield();
}

void on_lbuttondown(const message_t &m) {
    SetFocus(hMain);
    // Scrolling by drag starts from the press, like the middle button's.
    drag_x = m.x;
    drag_y = m.y;
    move_mode = hMain && IsZoomed(hMain) ? MOVE_MAXIMIZED : MOVE_PRESSED;
    SetCapture(m.window);
}

void on_mbuttondown(const message_t &m) {
    move_mode = MOVE_MAXIMIZED;
    drag_x = m.x;
    drag_y = m.y;
    SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
    SetCapture(m.window);
}

void on_rbuttondown(const message_t &m) {
    int32_t zone;
    manager_hittest(manager_cur.load(), m.x, m.y, &popup_item, &zone);
    if (popup_item >= 0 && zone == ZONE_BODY) contextmenu_item(m.x, m.y);
}

// Shift+click installs everything checked at once.
void install_now() {
    install_setextractdir();
    install_start(INSTFLAG_INSTALL);
}

void fixedrow_click(manager_t *m, int32_t row) {
    switch (row) {
    case FIXED_SNAPSHOT: // back to the live machine
        runmode = RUNMODE_LIVE;
        mainwnd_rescan();
        break;
    case FIXED_DRPDIR: // back to the driverpack folder
        drpext_dir.clear();
        mainwnd_rescan();
        break;
    case FIXED_INSTALL:
        if (installmode == INSTALLMODE_INSTALLING)
            installmode = INSTALLMODE_STOPPING; // the installer polls it
        else if (installmode == INSTALLMODE_NONE)
            manager_installclose(m);
        break;
    default: break;
    }
}

void on_click(const message_t &m) {
    manager_t *list = manager_cur.load();
    if (!list) return;
    int32_t zone;
    manager_hittest(list, m.x, m.y, &popup_item, &zone);
    int32_t row = popup_item;
    fixedrow_click(list, row);
    if (row < 0) return;
    if (zone == ZONE_BODY || zone == ZONE_CHECKBOX) {
        manager_toggle(list, row);
        if ((m.wparam & MK_SHIFT) && installmode == INSTALLMODE_NONE) install_now();
        redrawfield();
    } else if (zone == ZONE_EXPAND) {
        manager_expand(list, row);
    }
}

// The four releases; true when the message goes on to DefWindowProcW.
bool on_release(const message_t &m) {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    drag_x = drag_y = -1;
    ReleaseCapture();
    if (move_mode == MOVE_DRAGGING) { // the main window was dragged: no click
        move_mode = MOVE_NONE;
        mouse_click = 0;
        return false;
    }
    mouse_click = move_mode != MOVE_NONE && m.message == WM_LBUTTONUP;
    move_mode = MOVE_NONE;
    if (m.message != WM_LBUTTONUP) return true;
    if (mouse_click) on_click(m);
    return false;
}

void drag_window(const message_t &m) {
    if (move_mode == MOVE_PRESSED && std::abs(m.x - drag_x) <= DRAG_SLACK &&
        std::abs(m.y - drag_y) <= DRAG_SLACK)
        return;
    RECT rect;
    if (!hMain || !GetWindowRect(hMain, &rect)) return;
    move_mode = MOVE_DRAGGING;
    MoveWindow(hMain, rect.left + m.x - drag_x, rect.top + m.y - drag_y, main_wx, main_wy, TRUE);
}

void drag_scroll(const message_t &m) {
    setscrollpos(clamp32(int64_t{getscrollpos()} + drag_y - m.y));
    drag_x = m.x;
    drag_y = m.y;
    redrawfield();
}

// The hint of a fixed row, 0 for none.
int32_t fixedrow_hint(int32_t row) {
    switch (row) {
    case FIXED_VIRUS_AUTORUN: return STR_VIRUS_AUTORUN_H;
    case FIXED_VIRUS_RECYCLER: return STR_VIRUS_RECYCLER_H;
    case FIXED_VIRUS_HIDDEN: return STR_VIRUS_HIDDEN_H;
    case FIXED_RESTOREPOINT: return STR_RESTOREPOINT_H;
    case FIXED_INSTALL:
        if (installmode != INSTALLMODE_INSTALLING && installmode != INSTALLMODE_STOPPING) return 0;
        return install_flags & INSTFLAG_INSTALL ? STR_HINT_STOPINST : STR_HINT_STOPEXTR;
    default: return 0;
    }
}

void hover(const message_t &m) {
    int32_t type = space_down ? PT_DRVLIST : ctrl_down || expertmode ? PT_DRVCMP : PT_NONE;
    int32_t row, zone;
    manager_hittest(manager_cur.load(), m.x, m.y, &row, &zone);
    if (zone == ZONE_BODY && row > FIXED_RESTOREPOINT) {
        if (type != PT_NONE)
            drawpopup(row, type, m.x, m.y, hField);
        else
            drawpopup(STR_HINT_DRIVER, PT_HINT, m.x, m.y, hField);
    } else if (int32_t hint = fixedrow_hint(row)) {
        drawpopup(hint, PT_HINT, m.x, m.y, hField);
    } else {
        drawpopup(-1, PT_NONE, 0, 0, hField);
    }
    if (row != list_hover_item || zone != list_hover_zone) redrawfield();
    list_hover_item = row;
    list_hover_zone = zone;
}

void on_mousemove(const message_t &m) {
    if (move_mode == MOVE_PRESSED || move_mode == MOVE_DRAGGING)
        drag_window(m);
    else if (move_mode == MOVE_MAXIMIZED)
        drag_scroll(m);
    hover(m);
}

void on_mouseleave(const message_t &m) {
    if (hPopup) ShowWindow(hPopup, SW_HIDE);
    InvalidateRect(m.window, nullptr, FALSE);
}

// The message's handler; false when it is not handled here.
bool dispatch(const message_t &m) {
    switch (m.message) {
    case WM_CREATE: canvas_init(&canvas_field); return true;
    case WM_DESTROY: canvas_free(&canvas_field); return true;
    case WM_SIZE: on_size(m); return true;
    case WM_PAINT: on_paint(m); return true;
    case WM_ACTIVATE: InvalidateRect(m.window, nullptr, FALSE); return true;
    case WM_MOUSELEAVE: on_mouseleave(m); return true;
    case WM_VSCROLL: on_vscroll(m); return true;
    case WM_LBUTTONDOWN: on_lbuttondown(m); return true;
    case WM_MBUTTONDOWN: on_mbuttondown(m); return true;
    case WM_RBUTTONDOWN: on_rbuttondown(m); return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_CANCELMODE: return !on_release(m);
    case WM_MOUSEMOVE: on_mousemove(m); return true;
    default: return false;
    }
}

} // namespace

LRESULT CALLBACK field_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_ERASEBKGND) return 1;
    DWORD start = GetTickCount();
    message_t m = {window,
                   message,
                   wparam,
                   lparam,
                   static_cast<short>(LOWORD(lparam)),
                   static_cast<short>(HIWORD(lparam))};
    if (dispatch(m)) {
        guilag_check(LAG_HANDLED, start, message);
        return 0;
    }
    LRESULT result = pass_on(m);
    guilag_check(LAG_DEFAULT, start, message);
    return result;
}

list_geometry_t list_geometry() {
    list_geometry_t g;
    g.x0 = layout_xg(theme_value(DRVITEM_OFSX));
    g.w0 = layout_wxg(theme_value(DRVITEM_WX), g.x0);
    g.ofsy = theme_value(DRVITEM_OFSY);
    g.wy = theme_value(DRVITEM_WY);
    g.dist_y0 = theme_value(DRVITEM_DIST_Y0);
    g.dist_y1 = theme_value(DRVITEM_DIST_Y1);
    g.line_intend = theme_value(DRVITEM_LINE_INTEND);
    g.checkbox_x = theme_value(ITEM_CHECKBOX_OFS_X);
    g.checkbox_y = theme_value(ITEM_CHECKBOX_OFS_Y);
    g.checkbox_size = theme_value(ITEM_CHECKBOX_SIZE);
    g.field_wy = field_wy;
    return g;
}

void manager_setpos(manager_t *manager) {
    if (!manager) return;
    // Rows move on the window's thread only; any other caller asks the window.
    if (hField && GetWindowThreadProcessId(hField, nullptr) != GetCurrentThreadId()) {
        list_notify.layout(manager);
        return;
    }
    list_geometry_t g = list_geometry();
    layout_setpos(manager, &g, GetTickCount());
    mainwnd_animate();
    // Rows that show or hide in place do not move, so the animation alone would not repaint them.
    if (hField) redrawfield();
}

int manager_animate(manager_t *manager) {
    return manager ? layout_animate(manager, GetTickCount(), installmode) : 0;
}

void manager_hittest(const manager_t *manager, int x, int y, int32_t *index, int32_t *zone) {
    *zone = ZONE_BODY;
    *index = LIST_HIT_NONE;
    if (!manager) return;
    list_geometry_t g = list_geometry();
    *index = layout_hittest(manager, &g, x, y, getscrollpos(), zone);
}
