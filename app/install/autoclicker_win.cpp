#include <windows.h>
#include <process.h>

#include "app/install/autoclicker.h"
#include "engine/base/log.h"

namespace {

constexpr DWORD PASS_PAUSE_MS = 100;
constexpr DWORD CLICK_PAUSE_MS = 500;
constexpr int TEXT_SIZE = 4096;

HANDLE autoclicker_thread;

// Describes a window in the log: handle, parent, text, class and real class.
void log_window(HWND window) {
    wchar_t text[TEXT_SIZE] = L"";
    wchar_t name[TEXT_SIZE] = L"";
    wchar_t real[TEXT_SIZE] = L"";
    GetWindowTextW(window, text, TEXT_SIZE);
    GetClassNameW(window, name, TEXT_SIZE);
    RealGetWindowClassW(window, real, TEXT_SIZE);
    log_file("Window %06X,%06X '%ws'\n", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(window)),
             static_cast<unsigned>(reinterpret_cast<UINT_PTR>(GetParent(window))), text);
    log_file("Class: '%ws'\n", name);
    log_file("RealClass: '%ws'\n", real);
    log_file("\n");
}

// The button's centre in the parent's client area, from a fresh reading of the parent.
POINT button_centre(const wndgeom_t &g) { return {g.child_x + g.child_cx / 2, g.child_y + g.child_cy / 2}; }

bool parent_client_origin(HWND child, POINT *origin) {
    WINDOWINFO info = {};
    info.cbSize = sizeof info;
    if (!GetWindowInfo(GetParent(child), &info)) return false;
    origin->x = info.rcClient.left;
    origin->y = info.rcClient.top;
    return true;
}

void cursor_to_centre(HWND child, const wndgeom_t &g) {
    POINT origin;
    if (!parent_client_origin(child, &origin)) return;
    POINT centre = button_centre(g);
    SetCursorPos(origin.x + centre.x, origin.y + centre.y);
}

// Presses the button when, after the pause, it still exists and still has the row's geometry.
void press(HWND child, const wndgeom_t &row) {
    wndgeom_t g;
    if (!autoclicker_getgeometry(&g, child)) return;
    SwitchToThisWindow(child, FALSE);
    cursor_to_centre(child, g);
    Sleep(CLICK_PAUSE_MS);
    if (!IsWindow(child) || !autoclicker_getgeometry(&g, child) || !autoclicker_match(g, row)) return;
    cursor_to_centre(child, g);
    POINT centre = button_centre(g);
    LPARAM at = MAKELPARAM(centre.x, centre.y);
    HWND parent = GetParent(child);
    SendMessageW(parent, WM_LBUTTONDOWN, 0, at);
    SendMessageW(parent, WM_LBUTTONUP, 0, at);
    SetActiveWindow(child);
    SendMessageW(child, BM_CLICK, 0, 0);
    log_con("Autoclicker fired\n");
}

} // namespace

bool autoclicker_getgeometry(wndgeom_t *g, HWND child) {
    WINDOWINFO parent = {}, own = {};
    parent.cbSize = own.cbSize = sizeof(WINDOWINFO);
    if (!GetWindowInfo(GetParent(child), &parent) || !GetWindowInfo(child, &own)) return false;
    g->parent_wx = parent.rcWindow.right - parent.rcWindow.left;
    g->parent_wy = parent.rcWindow.bottom - parent.rcWindow.top;
    g->parent_cx = parent.rcClient.right - parent.rcClient.left;
    g->parent_cy = parent.rcClient.bottom - parent.rcClient.top;
    g->child_x = own.rcClient.left - parent.rcClient.left;
    g->child_y = own.rcClient.top - parent.rcClient.top;
    g->child_cx = own.rcClient.right - own.rcClient.left;
    g->child_cy = own.rcClient.bottom - own.rcClient.top;
    return true;
}

BOOL CALLBACK autoclicker_enumproc(HWND window, LPARAM bits) {
    if (bits & ENUM_LOG) log_window(window);
    if (!(bits & ENUM_DESCENDANT)) {
        EnumChildWindows(window, autoclicker_enumproc, bits + ENUM_DESCENDANT);
        return TRUE;
    }
    wndgeom_t g;
    if (!autoclicker_getgeometry(&g, window)) return TRUE;
    if (bits & ENUM_LOG) {
        log_file("* MainWindow (%d,%d) (%d,%d)\n", g.parent_wx, g.parent_wy, g.parent_cx, g.parent_cy);
        log_file("* Child (%d,%d,%d,%d)\n", g.child_x, g.child_y, g.child_cx, g.child_cy);
        log_file("\n");
        return TRUE;
    }
    for (const wndgeom_t &row : autoclicker_table)
        if (autoclicker_match(g, row)) press(window, row);
    return TRUE;
}

void autoclicker_dump(int bits) { EnumChildWindows(GetDesktopWindow(), autoclicker_enumproc, bits); }

unsigned __stdcall thread_autoclicker(void *) {
    while (autoclicker_running) {
        EnumChildWindows(GetDesktopWindow(), autoclicker_enumproc, 0);
        Sleep(PASS_PAUSE_MS);
    }
    return 0;
}

void autoclicker_set(int32_t running) {
    if (running) {
        if (autoclicker_thread) return;
        autoclicker_running = 1;
        autoclicker_thread =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, thread_autoclicker, nullptr, 0, nullptr));
        if (!autoclicker_thread) {
            autoclicker_running = 0;
            log_err("ERROR in autoclicker_set(): failed _beginthreadex\n");
        }
        return;
    }
    autoclicker_running = 0;
    if (!autoclicker_thread) return;
    WaitForSingleObject(autoclicker_thread, INFINITE);
    CloseHandle(autoclicker_thread);
    autoclicker_thread = nullptr;
}
