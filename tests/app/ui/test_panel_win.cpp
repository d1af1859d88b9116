// The panels of the built-in theme painted into a window through its canvas, checked by pixel.
// With CVN_DRAW_HOLD set to a number of milliseconds the window stays on screen that long, for
// a screenshot.
#include <windows.h>

#include <cstdlib>

#include "app/install/install.h"
#include "app/settings.h"
#include "app/ui/draw.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "tests/support/check.h"

namespace {

// Has to exist before the window's first paint, because paint_main selects it into the canvas. The
// test deletes it only after the window and the canvas are gone.
HFONT font;

void paint_main(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    canvas_begin(&canvas_main, window, client.right, client.bottom);
    HDC dc = canvas_main.localDC;
    box_draw(dc, 0, 0, client.right + 1, client.bottom + 1, BOX_MAINWND);
    SelectObject(dc, font);
    // The version panel goes first so that panels drawn later cover it where they overlap; the
    // loop skips it, so it is painted once.
    panel_draw(dc, &panels[PANEL_VERSION]);
    for (int32_t p = 0; p < PANEL_COUNT; p++)
        if (p != PANEL_VERSION) panel_draw(dc, &panels[p]);
    // The expand buttons as the list shows them, and a few row styles.
    const int32_t x = 200, y = 20;
    for (int32_t i = 0; i < 4; i++) {
        int32_t top = y + 40 * i;
        // The offsets from BOX_DRVITEM_BN come out as 0, 3, 4 and 7, so even and odd styles
        // alternate down the four rows.
        box_draw(dc, x, top, x + 400, top + 32, BOX_DRVITEM_BN + 2 * i + (i & 1));
        image_draw(dc, &icon[i], x + 360, top, x + 392, top + 32, 0, FILL_HSTRETCH | FILL_VSTRETCH);
        drawcheckbox(dc, x + 5, top + 6, 19, 19, i & 1, i >> 1);
    }
    box_draw(dc, x, 200, x + 400, 232, BOX_PROGR);
    canvas_end(&canvas_main);
}

LRESULT CALLBACK test_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: paint_main(window); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
        client_wx = static_cast<int16_t>(LOWORD(lparam));
        client_wy = static_cast<int16_t>(HIWORD(lparam));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Reads the back buffer and not the screen, so another window on top does not change the result.
// It needs a finished paint first.
COLORREF pixel(int x, int y) { return GetPixel(canvas_main.localDC, x, y); }

} // namespace

TEST(panels_of_the_builtin_theme) {
    vaults_init();
    // The hooks are set before theme_set, as nothing else in this test asks for the images that
    // the REQUIRE below looks for.
    vault_hooks.theme_images_load = theme_images_load;
    vault_hooks.theme_images_free = theme_images_free;
    lang_set(-1);
    theme_set(-1);
    panels_setlayout();
    expertmode = 1;
    panels[PANEL_FILTERS_FOUND].items[2].checked = 1;
    font = CreateFontW(-theme_value(FONT_SIZE), 0, 0, 0, FW_DONTCARE, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                       VARIABLE_PITCH, theme_text(FONT_NAME));
    REQUIRE(icon[ICON_EXPAND_UP].bits && icon[ICON_EXPAND_DOWN_H].bits);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = test_wndproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"cvn_panel_test";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Corvane panels", WS_POPUP | WS_VISIBLE, 0, 0,
                                  theme_value(MAINWND_WX), theme_value(MAINWND_WY), nullptr, nullptr,
                                  wc.hInstance, nullptr);
    REQUIRE(window);
    canvas_init(&canvas_main);
    // The window starts at 0,0 and the built-in theme makes it 880 wide, so x = 1000 aims the
    // pointer beside it and keeps hover colours out of the checked pixels.
    SetCursorPos(1000, 1000);
    // Paints at once instead of waiting for a message loop, so the pixels can be read below.
    // canvas_init has to come first, as paint_main draws into that canvas.
    UpdateWindow(window);

    // Panel 0's box and its outline, the background between panels, the version line's place.
    int32_t px = panel_x(&panels[PANEL_SYSINFO]), py = panel_y(&panels[PANEL_SYSINFO]);
    CHECK_EQ(pixel(px + 2, py + 40), static_cast<COLORREF>(theme_value(PANEL1_INSIDE_COLOR)));
    CHECK_EQ(pixel(px + 150, py + 40), static_cast<COLORREF>(theme_value(MAINWND_INSIDE_COLOR)));
    CHECK_EQ(panel_y(&panels[PANEL_VERSION]), theme_value(MAINWND_WY) - 25);
    // The expert panels are shown in expert mode only.
    int32_t tx = panel_x(&panels[PANEL_TOOLS]) + 2, ty = panel_y(&panels[PANEL_TOOLS]) + 2;
    COLORREF expert = pixel(tx, ty);
    CHECK(expert != static_cast<COLORREF>(theme_value(MAINWND_INSIDE_COLOR)));
    expertmode = 0;
    // UpdateWindow paints nothing while no part of the window is invalid, so the change of
    // expertmode would not reach the canvas without this call.
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    CHECK_EQ(pixel(tx, ty), static_cast<COLORREF>(theme_value(MAINWND_INSIDE_COLOR)));
    expertmode = 1;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);

    if (const char *hold = std::getenv("CVN_DRAW_HOLD")) {
        DWORD until = GetTickCount() + static_cast<DWORD>(std::atoi(hold));
        while (GetTickCount() < until) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(20);
        }
    }
    DestroyWindow(window);
    canvas_free(&canvas_main);
    DeleteObject(font);
    vaults_free();
    // The test does not free the images itself, so this shows that vaults_free released them.
    for (const img_t &b : box) CHECK(!b.bits && !b.dc);
}
