// A stand-in for an installation prompt: a borderless window with one button at a chosen place,
// which counts the presses of its button. Used by the autoclicker's unit test in-process and by
// the prompt program (prompt_win.cpp) that end-to-end tests show during an installation.
#pragma once
#include <windows.h>

#include <atomic>

inline std::atomic<int> prompt_clicks;

inline LRESULT CALLBACK prompt_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) prompt_clicks++;
    return DefWindowProcW(window, message, wparam, lparam);
}

struct prompt_layout_t {
    int parent_wx, parent_wy; // borderless: the client area is the whole window
    int child_x, child_y, child_wx, child_wy;
};

// The second known layout: a 500 x 270 window with a 448 x 87 button at (47, 139).
constexpr prompt_layout_t PROMPT_KNOWN = {500, 270, 47, 139, 448, 87};

// Shows the prompt on the calling thread, which must pump messages; returns the parent window.
inline HWND prompt_show(const prompt_layout_t &layout) {
    static const wchar_t CLASS_NAME[] = L"cvnTestPrompt";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = prompt_wndproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = CLASS_NAME;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    HWND parent = CreateWindowExW(WS_EX_TOPMOST, CLASS_NAME, L"Prompt", WS_POPUP | WS_VISIBLE, 40, 40,
                                  layout.parent_wx, layout.parent_wy, nullptr, nullptr, wc.hInstance, nullptr);
    CreateWindowExW(0, L"BUTTON", L"Continue", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, layout.child_x, layout.child_y,
                    layout.child_wx, layout.child_wy, parent, nullptr, wc.hInstance, nullptr);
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
