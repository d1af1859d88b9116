// A stand-in for an installation prompt: a borderless window with one button at a chosen place,
// which counts the presses of its button. Used by the autoclicker's unit test in-process and by
// the prompt program (prompt_win.cpp) that end-to-end tests show during an installation.
#pragma once
#include <windows.h>

#include <atomic>

inline std::atomic<int> prompt_clicks;
// When set, the prompt closes as soon as the mouse comes over it, as a prompt that its installer
// takes away by itself.
inline std::atomic<int> prompt_vanish;
inline std::atomic<int> prompt_vanished;

inline LRESULT CALLBACK prompt_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) prompt_clicks++;
    if (message == WM_SETCURSOR && prompt_vanish) {
        prompt_vanished++;
        DestroyWindow(window);
        return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

struct prompt_layout_t {
    int parent_wx, parent_wy; // borderless: the client area is the whole window
    int child_x, child_y, child_wx, child_wy;
};

// The second known layout: a 500 x 270 window with a 448 x 87 button at (47, 139).
constexpr prompt_layout_t PROMPT_KNOWN = {500, 270, 47, 139, 448, 87};

// Where the prompt opens: the autoclicker moves the mouse onto its button, and other tests that
// run meanwhile keep their windows and their mouse near the top left corner of the screen.
constexpr POINT PROMPT_AT = {720, 600};

// Shows the prompt on the calling thread, which must pump messages; returns the parent window.
inline HWND prompt_show(const prompt_layout_t &layout) {
    static const wchar_t CLASS_NAME[] = L"cvnTestPrompt";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = prompt_wndproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = CLASS_NAME;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    HWND parent =
        CreateWindowExW(WS_EX_TOPMOST, CLASS_NAME, L"Prompt", WS_POPUP | WS_VISIBLE, PROMPT_AT.x, PROMPT_AT.y,
                        layout.parent_wx, layout.parent_wy, nullptr, nullptr, wc.hInstance, nullptr);
    CreateWindowExW(0, L"BUTTON", L"Continue", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, layout.child_x,
                    layout.child_y, layout.child_wx, layout.child_wy, parent, nullptr, wc.hInstance, nullptr);
    return parent;
}

// Pumps the calling thread's messages for up to ms milliseconds, or until stop() holds.
template <class F> void prompt_pump(DWORD ms, F stop) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms && !stop()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}
