// The interactive phase of a run: window classes, the licence, the main window's creation and the
// message loop; and the repaint, scroll and lag helpers that the rest of the GUI shares.
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/resource.h"
#include "app/settings.h"
#include "app/ui/draw.h"
#include "app/ui/listwnd.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/popup.h"
#include "app/ui/vault.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "app/install/autoclicker.h"
#include "app/install/installer.h"
#include "app/watch/drivecheck.h"
#include "app/watch/monitor.h"

const wchar_t classMain[] = L"classMain";
const wchar_t classPopup[] = L"classPopup";
const wchar_t classField[] = L"classField";

HWND hMain, hField, hLangCombo, hThemeCombo;
HFONT hFont;
int ctrl_down, space_down, move_mode, mouse_click;
int drag_x = -1, drag_y = -1;
int hover_code = HOVER_NONE;
int main_wx, main_wy;
int popup_scroll, manager_active, list_fits;

namespace {

constexpr wchar_t MAIN_TITLE[] = L"Corvane v0.1";
constexpr DWORD LAG_LIMIT_MS = 20;
constexpr LPARAM KEY_REPEAT_BIT = 1 << 30; // previous key state: an auto-repeat
constexpr COLORREF CLASS_BACKGROUND = COLOR_WINDOW + 1;

DWORD gui_thread_id;

struct window_class_t {
    const wchar_t *name;
    WNDPROC proc;
    int icon; // 0: none
};

const window_class_t window_classes[] = {
    {classMain, main_wndproc, RES_ICON_MAIN},
    {classPopup, popup_wndproc, 0},
    {classField, field_wndproc, 0},
};

void unregister_classes(size_t count) {
    for (size_t i = 0; i < count; i++)
        unregisterclass_log(window_classes[i].name, hInst, L"gui", window_classes[i].name);
}

bool register_classes() {
    size_t done = 0;
    for (const window_class_t &c : window_classes) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = c.proc;
        wc.hInstance = hInst;
        wc.hIcon = c.icon ? LoadIconW(hInst, MAKEINTRESOURCEW(c.icon)) : nullptr;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(CLASS_BACKGROUND));
        wc.lpszClassName = c.name;
        if (!RegisterClassExW(&wc)) {
            log_err("ERROR in gui(): failed to register '%ws' class\n", c.name);
            unregister_classes(done);
            return false;
        }
        done++;
    }
    return true;
}

// Declining or closing the dialog ends the run; Accept is remembered in the settings.
bool license_check() {
    if (license_accepted) return true;
    INT_PTR answer = DialogBoxParamW(hInst, MAKEINTRESOURCEW(DLG_LICENSE), nullptr, license_dlgproc, 0);
    if (answer != IDOK) return false;
    license_accepted = 1;
    return true;
}

void nudge_cursor() {
    POINT p;
    if (!GetCursorPos(&p)) return;
    SetCursorPos(p.x + 1, p.y);
    SetCursorPos(p.x, p.y);
}

// Space and Ctrl switch the hover popup between its forms; Alt alone never opens the system menu.
// Returns false when the message is dropped.
bool loop_filter(const MSG &msg) {
    bool space_or_ctrl = msg.wParam == VK_SPACE || msg.wParam == VK_CONTROL;
    if (msg.message == WM_KEYDOWN) {
        if (msg.lParam & KEY_REPEAT_BIT) return true;
        if (!space_or_ctrl) return true;
        nudge_cursor();
        (msg.wParam == VK_CONTROL ? ctrl_down : space_down) = 1;
        return true;
    }
    if (msg.message == WM_KEYUP && space_or_ctrl) {
        drawpopup(-1, PT_NONE, 0, 0, hField);
        (msg.wParam == VK_CONTROL ? ctrl_down : space_down) = 0;
        return true;
    }
    return !(msg.message == WM_SYSKEYDOWN && msg.wParam == VK_MENU);
}

// Takes every queued message; false once WM_QUIT came.
bool drain_queue() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return false;
        if (!loop_filter(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// Waits alertably, so the folder monitors' completion routines run here between messages. The
// wait also wakes for messages that are queued but were already seen: a modal loop inside a
// message (a menu, a combo box's list, a dialog) marks them seen, and a wait for new input only
// would then sleep with them in the queue.
void message_loop() {
    while (drain_queue())
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
}

void license_init(HWND dialog) {
    const void *data = nullptr;
    size_t size = 0;
    get_resource(RES_LICENSE, &data, &size);
    std::string text(static_cast<const char *>(data ? data : ""), size);
    SetDlgItemTextA(dialog, IDC_LICENSE_TEXT, text.c_str());
    SendDlgItemMessageW(dialog, IDC_LICENSE_TEXT, EM_SETREADONLY, TRUE, 0);
}

void invalidate_and_update(HWND window) {
    InvalidateRect(window, nullptr, TRUE);
    if (gui_thread()) UpdateWindow(window);
}

} // namespace

bool gui_thread() { return gui_thread_id != 0 && GetCurrentThreadId() == gui_thread_id; }

INT_PTR CALLBACK license_dlgproc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: license_init(dialog); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wparam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

void gui(int show) {
    gui_thread_id = GetCurrentThreadId();
    if (!register_classes()) return;
    if (!license_check()) {
        unregister_classes(std::size(window_classes));
        return;
    }
    HWND window = CreateWindowExW(WS_EX_LAYERED, classMain, MAIN_TITLE, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  CW_USEDEFAULT, CW_USEDEFAULT, theme_value(MAINWND_WX),
                                  theme_value(MAINWND_WY), nullptr, nullptr, hInst, nullptr);
    if (!window) {
        log_err("ERROR in gui(): failed to create '%ws' window\n", classMain);
        return;
    }
    mainwnd_ready(window);
    ShowWindow(window, (flags & FLAG_NOGUI) ? SW_HIDE : show);
    message_loop();
    unregister_classes(std::size(window_classes));
}

void redrawfield() {
    if (!hField) {
        log_err("ERROR in redrawfield(): hField is 0\n");
        return;
    }
    invalidate_and_update(hField);
}

void redrawmainwnd() {
    if (!hMain) {
        log_err("ERROR in redrawmainwnd(): hMain is 0\n");
        return;
    }
    invalidate_and_update(hMain);
}

void mainwnd_animate() {
    if (!hMain) return;
    if (gui_thread())
        SetTimer(hMain, ANIMATION_TIMER, ANIMATION_STEP_MS, nullptr);
    else
        PostMessageW(hMain, WM_STARTANIMATION, 0, 0);
}

void lang_refresh() {
    if (!hMain || !hField) {
        log_err("ERROR in lang_refresh(): hMain=%p, hField=%p\n", static_cast<void *>(hMain),
                static_cast<void *>(hField));
        return;
    }
    redrawmainwnd();
    nudge_cursor();
}

void manager_setfont() {
    if (hFont && !DeleteObject(hFont)) log_err("ERROR in manager_setfont(): failed DeleteObject\n");
    const wchar_t *face = theme_text(FONT_NAME);
    hFont = CreateFontW(-theme_value(FONT_SIZE), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH,
                        face ? face : L"");
    if (!hFont) log_err("ERROR in manager_setfont(): failed CreateFont\n");
}

void setscrollrange(int n) {
    if (!hField) {
        log_err("ERROR in setscrollrange(): hField is 0\n");
        return;
    }
    RECT rect;
    GetClientRect(hField, &rect);
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    si.nMax = n;
    si.nPage = static_cast<UINT>(rect.bottom);
    list_fits = n < rect.bottom;
    SetScrollInfo(hField, SB_VERT, &si, TRUE);
}

int getscrollpos() {
    if (!hField) {
        log_err("ERROR in getscrollpos(): hField is 0\n");
        return 0;
    }
    return GetScrollPos(hField, SB_VERT);
}

void setscrollpos(int n) {
    if (!hField) {
        log_err("ERROR in setscrollpos(): hField is 0\n");
        return;
    }
    SetScrollPos(hField, SB_VERT, n, TRUE);
}

void guilag_check(const wchar_t *label, DWORD start, UINT message) {
    int64_t elapsed = static_cast<int64_t>(GetTickCount()) - static_cast<int64_t>(start);
    if (elapsed > LAG_LIMIT_MS && (log_verbose & LOG_VERBOSE_LAGCOUNTER))
        log_con("GUI lag in %ws[%X]: %ld\n", label, message, static_cast<long>(elapsed));
}

HWND create_childwnd_style(const wchar_t *class_name, const wchar_t *title, HWND parent, int id,
                           DWORD style) {
    return CreateWindowExW(0, class_name, title, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), hInst, nullptr);
}

void mainwnd_rescan() {
    if (hMain) PostMessageW(hMain, WM_DEVICECHANGE, RESCAN_WPARAM, RESCAN_USER);
}
