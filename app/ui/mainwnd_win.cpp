// The main window's procedure: one named function per message. Layout, painting, dragging,
// hover hints, panel clicks, shortcuts, dropped files and the application of languages and
// themes live here; commands are in commands_win.cpp, rescans and hand-overs in handover_win.cpp.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/bundle.h"
#include "app/console.h"
#include "app/install/autoclicker.h"
#include "app/install/install.h"
#include "app/list/filter.h"
#include "app/list/manager.h"
#include "app/resource.h"
#include "app/settings.h"
#include "app/ui/commands.h"
#include "app/ui/draw.h"
#include "app/ui/handover.h"
#include "app/ui/listwnd.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "app/watch/monitor.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/machine/state.h"
#include "engine/match/matcher.h"
#include "app/install/installer.h"
#include "app/ui/popup.h"
#include "app/watch/drivecheck.h"

namespace {

constexpr int COMBO_DROP_HEIGHT = 190;
constexpr int COMBO_STACKED_NUDGE = 2; // combos sit 2 pixels above their row in the stacked layout
constexpr int DRAG_SLOP = 2;           // a press that moves no further is still a click
constexpr int WHEEL_POPUP_DIVISOR = 5;
constexpr int SYSINFO_FIRST_ROW = 1, SYSINFO_LAST_ROW = 3;
constexpr int VERSION_ROW = 1;
constexpr int DROP_PATH_CHARS = 260;
constexpr wchar_t SNAPSHOT_MARK[] = L".snp";
constexpr wchar_t LABEL_MAIN[] = L"Main";
constexpr wchar_t LABEL_DEFAULT[] = L"MainD";

// The shown state: the one of the current list's matcher.
state_t *shown_state() {
    manager_t *m = manager_cur.load();
    return m && m->matcher ? m->matcher->state : nullptr;
}

void set_layered_alpha(HWND window, int32_t value) {
    if (window) SetLayeredWindowAttributes(window, 0, static_cast<BYTE>(value & 0xFF), LWA_ALPHA);
}

// --- creation and layout ---

// The work area (the screen less the task bar) of the monitor nearest to a rectangle's middle.
// `workspace`, when given, gets the work area's corner as seen from the monitor's: a window
// placement counts from there.
sizing_rect_t work_area(const RECT &of, POINT *workspace = nullptr) {
    POINT point = {of.left + (of.right - of.left) / 2, of.top + (of.bottom - of.top) / 2};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    RECT r;
    POINT corner = {0, 0};
    if (GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &monitor)) {
        r = monitor.rcWork;
        corner = {r.left - monitor.rcMonitor.left, r.top - monitor.rcMonitor.top};
    } else {
        GetWindowRect(GetDesktopWindow(), &r);
    }
    if (workspace) *workspace = corner;
    return {r.left, r.top, r.right, r.bottom};
}

// The theme's minimum, and never less than the smallest window the system lets a user size to,
// so that a theme of no size still leaves a window to see.
int32_t min_width() { return std::max<int32_t>(theme_value(MAINWND_MINX), GetSystemMetrics(SM_CXMINTRACK)); }
int32_t min_height() { return std::max<int32_t>(theme_value(MAINWND_MINY), GetSystemMetrics(SM_CYMINTRACK)); }

void move_main(HWND window, window_box_t box, int32_t extra_height = 0) {
    MoveWindow(window, box.x, box.y, box.width, box.height + extra_height, TRUE);
}

void on_create(HWND window) {
    canvas_init(&canvas_main);
    hField = create_childwnd_style(classField, nullptr, window, 0, WS_VSCROLL);
    hPopup = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST, classPopup,
                             L"", WS_POPUP, 0, 0, 0, 0, window, nullptr, hInst, nullptr);
    hLangCombo = create_childwnd_style(L"ComboBox", nullptr, window, CMD_LANG_COMBO,
                                       CBS_DROPDOWNLIST | CBS_HASSTRINGS);
    SendMessageW(window, WM_UPDATELANG, 0, 0);
    hThemeCombo = create_childwnd_style(L"ComboBox", nullptr, window, CMD_THEME_COMBO,
                                        CBS_DROPDOWNLIST | CBS_HASSTRINGS);
    SendMessageW(window, WM_UPDATETHEME, 0, 0);
    langtheme_monitor_start();
    DragAcceptFiles(window, TRUE);
    handover_firstlist();
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    move_main(window, window_centred(sizing_rect_t{desktop.left, desktop.top, desktop.right, desktop.bottom},
                                     work_area(desktop), theme_value(MAINWND_WX), theme_value(MAINWND_WY),
                                     min_width(), min_height()));
}

// A combo box whose list is open is left where it is: the theme chosen in it is being applied,
// and moving it would leave its list open without an owner that answers.
void place_combo(HWND combo, int x, int y, int width) {
    if (SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) return;
    MoveWindow(combo, x, y, width, COMBO_DROP_HEIGHT, FALSE);
    // Moved without repainting; the main window's repaint that follows leaves its children out.
    InvalidateRect(combo, nullptr, TRUE);
}

void place_combos() {
    int32_t ofs = theme_value(PNLITEM_OFSX), list_ofs = theme_value(PANEL_LIST_OFSX);
    int32_t left = ofs + list_ofs, px = panel_x(&panels[PANEL_LANGTHEME]),
            py = panel_y(&panels[PANEL_LANGTHEME]);
    int32_t width = panel_wx(&panels[PANEL_LANGTHEME]) - left - ofs, row = theme_value(PNLITEM_WY);
    bool stacked = list_ofs == 0;
    place_combo(hLangCombo, px + left, stacked ? py + row - COMBO_STACKED_NUDGE : py + COMBO_STACKED_NUDGE,
                width);
    place_combo(hThemeCombo, px + left,
                stacked ? py + 3 * row - COMBO_STACKED_NUDGE : py + row + COMBO_STACKED_NUDGE, width);
}

void on_size(HWND window, LPARAM lparam) {
    set_layered_alpha(window, theme_value(MAINWND_TRANSPARENCY));
    set_layered_alpha(hPopup, theme_value(POPUP_TRANSPARENCY));
    RECT rect;
    GetWindowRect(window, &rect);
    main_wx = rect.right - rect.left;
    main_wy = rect.bottom - rect.top;
    client_wx = static_cast<short>(LOWORD(lparam));
    client_wy = static_cast<short>(HIWORD(lparam));
    int32_t x = theme_value(DRVLIST_OFSX), y = theme_value(DRVLIST_OFSY);
    MoveWindow(hField, layout_xm(x), layout_ym(y), layout_wxm(theme_value(DRVLIST_WX), x),
               layout_wym(theme_value(DRVLIST_WY), y), TRUE);
    place_combos();
    manager_setpos(manager_cur.load());
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

void on_sizing(WPARAM edge, LPARAM lparam) {
    RECT *r = reinterpret_cast<RECT *>(lparam);
    sizing_rect_t s = {static_cast<int32_t>(r->left), static_cast<int32_t>(r->top),
                       static_cast<int32_t>(r->right), static_cast<int32_t>(r->bottom)};
    sizing_clamp(&s, static_cast<int32_t>(edge), theme_value(MAINWND_MINX), theme_value(MAINWND_MINY));
    *r = RECT{s.left, s.top, s.right, s.bottom};
}

// A theme applied to a maximised window: the window stays maximised and is laid out again at
// the size it has; the theme's size is what it restores to, kept where it was and on the work
// area.
void keep_maximised(HWND window) {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    RECT maximised;
    if (!GetWindowPlacement(window, &placement) || !GetWindowRect(window, &maximised)) return;
    RECT &normal = placement.rcNormalPosition;
    POINT workspace;
    sizing_rect_t work = work_area(maximised, &workspace);
    window_box_t box =
        window_kept(normal.left + workspace.x, normal.top + workspace.y, work, theme_value(MAINWND_WX),
                    theme_value(MAINWND_WY), min_width(), min_height());
    normal = RECT{box.x - workspace.x, box.y - workspace.y, box.x - workspace.x + box.width,
                  box.y - workspace.y + box.height};
    SetWindowPlacement(window, &placement);
    // Wine moves a maximised window to the placement's maximised position, which it first puts
    // inside the work area: the window goes back to where it was.
    SetWindowPos(window, nullptr, maximised.left, maximised.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(window, &client);
    on_size(window, MAKELPARAM(client.right, client.bottom));
}

// --- painting ---

void on_paint(HWND window) {
    canvas_begin(&canvas_main, window, client_wx, client_wy);
    HDC dc = canvas_main.localDC;
    box_draw(dc, 0, 0, client_wx + 1, client_wy + 1, BOX_MAINWND);
    HGDIOBJ old_font = hFont ? SelectObject(dc, hFont) : nullptr;
    // The version line lies under every other panel.
    panel_draw(dc, &panels[PANEL_VERSION]);
    for (int p = 0; p < PANEL_COUNT; p++)
        if (p != PANEL_VERSION) panel_draw(dc, &panels[p]);
    if (old_font) SelectObject(dc, old_font);
    canvas_end(&canvas_main);
    // The list window draws its background from the main window's canvas.
    redrawfield();
}

void on_timer(WPARAM id) {
    if (id != ANIMATION_TIMER) return;
    if (manager_animate(manager_cur.load()))
        redrawfield();
    else
        KillTimer(hMain, ANIMATION_TIMER);
}

// --- mouse ---

void on_lbuttondown(HWND window, int x, int y) {
    SetFocus(window);
    if (IsZoomed(window)) {
        move_mode = MOVE_MAXIMIZED;
        return;
    }
    drag_x = x;
    drag_y = y;
    move_mode = MOVE_PRESSED;
    SetCapture(window);
}

// True when the release ended a drag and the message is finished.
bool on_buttonup(UINT message) {
    drag_x = drag_y = -1;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    ReleaseCapture();
    if (move_mode == MOVE_DRAGGING) {
        move_mode = MOVE_NONE;
        mouse_click = 0;
        return true;
    }
    mouse_click = message == WM_LBUTTONUP && move_mode != MOVE_NONE;
    move_mode = MOVE_NONE;
    return false;
}

// The console is shown without activation when expert mode was just turned on with Ctrl held;
// otherwise it goes back to how start-up left it: hidden when it is our own, shown when it
// belongs to the process that started us.
void expert_switch(const panelitem_t *row) {
    expertmode = row->checked;
    console_show(expertmode && ctrl_down ? SW_SHOWNOACTIVATE : console_showmode);
}

void on_click(HWND window, int x, int y) {
    if (!mouse_click) return;
    int32_t panel = -1;
    int row = panels_hitscan(x, y, &panel);
    if (row < 0) return;
    if (panel == PANEL_SYSINFO) {
        run_command(L"devmgmt.msc", L"", SW_SHOWNORMAL, 0);
    } else {
        panelitem_t *item = &panels[panel].items[row];
        item->checked = !item->checked;
        if (item->action == CMD_EXPERT)
            expert_switch(item);
        else
            PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(item->action), 0);
    }
    InvalidateRect(window, nullptr, TRUE);
}

void on_rbuttondown(int x, int y) {
    int32_t panel = -1;
    int row = panels_hitscan(x, y, &panel);
    if (panel == PANEL_SYSINFO && row >= SYSINFO_FIRST_ROW && row <= SYSINFO_LAST_ROW)
        contextmenu_sysinfo(x, y);
}

void drag_move(HWND window, int x, int y) {
    if (move_mode == MOVE_PRESSED && std::abs(x - drag_x) <= DRAG_SLOP && std::abs(y - drag_y) <= DRAG_SLOP)
        return;
    move_mode = MOVE_DRAGGING;
    RECT rect;
    GetWindowRect(window, &rect);
    MoveWindow(window, rect.left + x - drag_x, rect.top + y - drag_y, main_wx, main_wy, TRUE);
}

void hover_popup(HWND window, int panel, int row, int x, int y) {
    if (row < 0) {
        drawpopup(-1, PT_NONE, x, y, window);
    } else if ((panel == PANEL_VERSION && row == VERSION_ROW) || panel == PANEL_ABOUT) {
        drawpopup(-1, PT_ABOUT, x, y, window);
    } else {
        int hint = panels[panel].items[row].str_id + 1;
        bool sysinfo = panel == PANEL_SYSINFO && row >= SYSINFO_FIRST_ROW && row <= SYSINFO_LAST_ROW;
        drawpopup(hint, sysinfo ? PT_SYSINFO : PT_HINT, x, y, window);
    }
}

void on_mousemove(HWND window, int x, int y) {
    if (move_mode == MOVE_PRESSED || move_mode == MOVE_DRAGGING) drag_move(window, x, y);
    int32_t panel = -1;
    int row = panels_hitscan(x, y, &panel);
    hover_popup(window, panel, row, x, y);
    int code = row < 0 ? -1 * HOVER_PANEL_STEP - 1 : panel * HOVER_PANEL_STEP + row;
    if (code != hover_code) {
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
    }
    hover_code = code;
}

void on_mousewheel(WPARAM wparam) {
    int delta = static_cast<short>(HIWORD(wparam));
    if (space_down) {
        popup_scroll = std::min(0, popup_scroll - delta / WHEEL_POPUP_DIVISOR);
        InvalidateRect(hPopup, nullptr, FALSE);
        return;
    }
    SendMessageW(hField, WM_VSCROLL, delta <= 0 ? SB_LINEDOWN : SB_LINEUP, 0);
}

void on_mouseleave(HWND window) {
    ShowWindow(hPopup, SW_HIDE);
    InvalidateRect(window, nullptr, FALSE);
}

// --- keyboard ---

void on_keyup(HWND window, WPARAM key) {
    if (ctrl_down) {
        if (key == 'A') PostMessageW(window, WM_COMMAND, CMD_SELECT_ALL, 0);
        if (key == 'N') PostMessageW(window, WM_COMMAND, CMD_SELECT_NONE, 0);
        if (key == 'I') PostMessageW(window, WM_COMMAND, CMD_INSTALL, 0);
    }
    if (key == VK_F5) mainwnd_rescan();
    if (key == VK_F6 && ctrl_down) {
        manager_t *m = manager_cur.load();
        manager_testitems(m);
        manager_setpos(m);
        redrawfield();
    }
    if (key == VK_F7) {
        autoclicker_dump(2);
        MessageBoxW(nullptr, L"Windows data recorded into the log.", L"Message", MB_OK);
    }
    if (key == VK_F8) {
        flags ^= FLAG_SHOWDRPNAMES;
        redrawfield();
    }
}

// --- dropped files ---

bool contains_nocase(const std::wstring &text, const wchar_t *part) {
    std::wstring upper_text = text, upper_part = part;
    CharUpperBuffW(upper_text.data(), static_cast<DWORD>(upper_text.size()));
    CharUpperBuffW(upper_part.data(), static_cast<DWORD>(upper_part.size()));
    return upper_text.find(upper_part) != std::wstring::npos;
}

void on_dropfiles(WPARAM wparam) {
    HDROP drop = reinterpret_cast<HDROP>(wparam);
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        wchar_t path[DROP_PATH_CHARS + 1] = {};
        DragQueryFileW(drop, 0, path, DROP_PATH_CHARS + 1);
        DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            drpext_dir = path;
            mainwnd_rescan();
        } else if (contains_nocase(path, SNAPSHOT_MARK)) {
            snapshot_file = path;
            runmode = RUNMODE_SNAPSHOT;
            mainwnd_rescan();
        }
    }
    DragFinish(drop);
}

// --- language and theme ---

void combo_fill(HWND combo, const std::vector<wstr_t> &entries) {
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const wstr_t &e : entries) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
}

int find_nocase(const std::vector<wstr_t> &entries, const std::wstring &name) {
    for (size_t i = 0; i < entries.size(); i++)
        if (lstrcmpiW(entries[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

void on_updatelang() {
    state_t *state = shown_state();
    std::vector<wstr_t> entries;
    lang_enum(&entries, state ? static_cast<uint32_t>(state->locale) : 0);
    combo_fill(hLangCombo, entries);
    int index = find_nocase(entries, lang);
    if (index < 0) index = static_cast<int>(entries.size()) - 1;
    lang_set(index);
    SendMessageW(hLangCombo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    lang_refresh();
}

// A theme setting that names no listed theme shows the last file made from the built-in theme.
int builtin_theme_entry(size_t count) {
    const wchar_t *name = theme_text(THEME_NAME);
    if (!name || !*name) return -1;
    for (int i = static_cast<int>(count) - 1; i >= 0; i--)
        if (contains_nocase(std::wstring(vault_path(&vault_theme, i)), name)) return i;
    return -1;
}

void on_updatetheme() {
    std::vector<wstr_t> entries;
    theme_enum(&entries);
    combo_fill(hThemeCombo, entries);
    int index = find_nocase(entries, theme);
    if (index >= 0) {
        theme_set(index);
    } else {
        theme_set(-1);
        index = builtin_theme_entry(entries.size());
    }
    panels_setlayout();
    manager_setfont();
    SendMessageW(hThemeCombo, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), FALSE);
    SendMessageW(hLangCombo, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), FALSE);
    SendMessageW(hThemeCombo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    theme_refresh();
    redrawmainwnd();
}

void on_destroy() {
    install_stopandwait(); // closing stops a running installation after its current driver
    handover_windowgone();
    if (hFont && !DeleteObject(hFont)) log_err("ERROR in manager_free(): failed DeleteObject\n");
    hFont = nullptr;
    langtheme_monitor_stop();
    canvas_free(&canvas_main);
    PostQuitMessage(0);
}

// Handled messages answer 0 unless they say otherwise; `handled` false passes to DefWindowProc.
struct answer_t {
    bool handled;
    LRESULT result;
};

answer_t dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
    switch (message) {
    case WM_CREATE: on_create(window); break;
    case WM_SIZE: on_size(window, lparam); break;
    case WM_SIZING: on_sizing(wparam, lparam); break;
    case WM_ACTIVATE: InvalidateRect(window, nullptr, FALSE); break;
    case WM_PAINT: on_paint(window); break;
    case WM_TIMER: on_timer(wparam); break;
    case WM_STARTANIMATION: SetTimer(window, ANIMATION_TIMER, ANIMATION_STEP_MS, nullptr); break;
    case WM_LAYOUTLIST: manager_setpos(manager_cur.load()); break;
    case WM_LBUTTONDOWN: on_lbuttondown(window, x, y); break;
    case WM_LBUTTONUP:
        if (!on_buttonup(message)) on_click(window, x, y);
        break;
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_CANCELMODE:
        if (!on_buttonup(message)) return {false, 0};
        break;
    case WM_RBUTTONDOWN: on_rbuttondown(x, y); break;
    case WM_MOUSEMOVE: on_mousemove(window, x, y); break;
    case WM_MOUSEWHEEL: on_mousewheel(wparam); break;
    case WM_MOUSELEAVE: on_mouseleave(window); break;
    case WM_KEYUP: on_keyup(window, wparam); break;
    case WM_DROPFILES: on_dropfiles(wparam); break;
    case WM_DEVICECHANGE: rescan_request(wparam, lparam); break;
    case WM_BUNDLEREADY: bundle_handover(reinterpret_cast<bundle_t *>(wparam)); break;
    case WM_LISTTAKEN: handover_listtaken(); break;
    case WM_UPDATELANG: on_updatelang(); break;
    case WM_UPDATETHEME: on_updatetheme(); break;
    case WM_COMMAND: mainwnd_command(wparam, lparam); break;
    case WM_DESTROY: on_destroy(); break;
    default: return {false, 0};
    }
    return {true, 0};
}

} // namespace

void theme_refresh() {
    if (!hMain) {
        log_err("ERROR in theme_refresh(): hMain is 0\n");
        return;
    }
    panels_setlayout();
    if (IsZoomed(hMain)) {
        keep_maximised(hMain);
        return;
    }
    RECT rect;
    GetWindowRect(hMain, &rect);
    window_box_t box = window_kept(rect.left, rect.top, work_area(rect), theme_value(MAINWND_WX),
                                   theme_value(MAINWND_WY), min_width(), min_height());
    // One pixel taller first, so that the size changes and everything is laid out again.
    move_main(hMain, box, 1);
    move_main(hMain, box);
}

void mainwnd_ready(HWND window) {
    hMain = window;
    handover_windowready();
}

LRESULT CALLBACK main_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DWORD start = GetTickCount();
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_SYSKEYDOWN && wparam == VK_MENU) {
        guilag_check(LABEL_MAIN, start, message);
        return 0;
    }
    answer_t answer = dispatch(window, message, wparam, lparam);
    if (message == WM_SYSKEYDOWN || !answer.handled) {
        LRESULT result = DefWindowProcW(window, message, wparam, lparam);
        if (message != WM_SYSKEYDOWN) guilag_check(LABEL_DEFAULT, start, message);
        return result;
    }
    guilag_check(LABEL_MAIN, start, message);
    return answer.result;
}
