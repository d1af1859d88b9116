// Times the driver list: painting a list of 5,000 device rows into a back buffer against painting
// one of 50, and the hand-over of a new 5,000-row list with carry-over from the previous one (fill,
// filter, carry over, lay out) against that paint. Also the paint plan alone, the model's share.
// The list window is hosted by a small window of the tool's own, with the built-in theme.
//   bench_list.exe
// Prints "name seconds" lines.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/install/install.h"
#include "app/list/carry.h"
#include "app/list/filter.h"
#include "app/list/layout.h"
#include "app/list/manager.h"
#include "app/list/notify.h"
#include "app/ui/draw.h"
#include "app/ui/listwnd.h"
#include "app/ui/mainwnd.h"
#include "app/ui/vault.h"
#include "bench/bench_win.h"
#include "engine/base/options.h"
#include "engine/match/matcher.h"

namespace {

enum : int32_t { MANY = 5000, FEW = 50, REPEATS = 20, SHOW_ALL = 0x1FFE, FIELD_WX = 600, FIELD_WY = 400 };

constexpr wchar_t HOST_CLASS[] = L"bench_list_host";
constexpr wchar_t FIELD_CLASS[] = L"bench_list_field";

struct list_t {
    collection_t col;
    state_t state;
    matcher_t matcher;
    manager_t manager;
};

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Lays the list on show out and waits until every row is in place.
void settle() {
    manager_setpos(manager_cur.load());
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 2000 && manager_animate(manager_cur.load())) {
        Sleep(20);
        pump();
    }
}

// A list of `rows` devices with one candidate each, filtered and laid out with every move done.
void list_make(list_t *list, int32_t rows) {
    bench::synthetic_library(&list->col, 1, rows);
    std::vector<std::vector<std::string>> devices;
    for (int32_t i = 0; i < rows; i++) devices.push_back({bench::synthetic_id(0, i)});
    bench::synthetic_machine(&list->state, devices);
    matcher_init(&list->matcher, &list->state, &list->col);
    matcher_populate(&list->matcher);
    matcher_sort(&list->matcher);
    manager_init(&list->manager, &list->matcher);
    manager_populate(&list->manager);
    manager_filter(&list->manager, SHOW_ALL);
    manager_cur = &list->manager;
    settle();
}

void list_free(list_t *list) {
    manager_freeitems(&list->manager);
    matcher_free(&list->matcher);
    state_free(&list->state);
    collection_free(&list->col);
}

LRESULT CALLBACK host_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        if (!manager_animate(manager_cur.load())) KillTimer(window, ANIMATION_TIMER);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The built-in language and theme, a host window and the list window in it.
void host_open() {
    vaults_init();
    vault_hooks.theme_images_load = theme_images_load;
    list_notify.layout = manager_setpos;
    lang_set(-1);
    theme_set(-1);
    WNDCLASSW host = {};
    host.lpfnWndProc = host_wndproc;
    host.lpszClassName = HOST_CLASS;
    RegisterClassW(&host);
    WNDCLASSW field = {};
    field.lpfnWndProc = field_wndproc;
    field.lpszClassName = FIELD_CLASS;
    RegisterClassW(&field);
    hMain = CreateWindowExW(0, HOST_CLASS, L"bench", WS_OVERLAPPEDWINDOW, 100, 100, FIELD_WX + 100,
                            FIELD_WY + 100, nullptr, nullptr, nullptr, nullptr);
    RECT rect;
    GetWindowRect(hMain, &rect);
    main_wx = rect.right - rect.left;
    main_wy = rect.bottom - rect.top;
    hField = CreateWindowExW(0, FIELD_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, FIELD_WX,
                             FIELD_WY, hMain, nullptr, nullptr, nullptr);
    ShowWindow(hMain, SW_SHOWNOACTIVATE);
    SetCursorPos(0, 0);
    SendMessageW(hField, WM_SIZE, 0, MAKELPARAM(FIELD_WX, FIELD_WY));
}

// The best times of painting each list into a back buffer of the list window's size, the two
// taken in turn so that both see the same machine.
void paint(list_t *a, list_t *b, HDC dc, double *best_a, double *best_b) {
    *best_a = *best_b = 1e30;
    for (int i = 0; i < REPEATS; i++) {
        for (list_t *list : {a, b}) {
            manager_cur = &list->manager;
            double took = bench::best_of(1, [&] { manager_draw(&list->manager, dc, 0); });
            double *best = list == a ? best_a : best_b;
            *best = std::min(*best, took);
        }
    }
}

double paint_plan(list_t *list) {
    list_geometry_t geometry = list_geometry();
    list_paint_t plan;
    return bench::best_of(REPEATS, [&] { layout_paintplan(&list->manager, &geometry, 0, 100, 100, &plan); });
}

// Distinct pixel values in the back buffer: a paint that drew nothing leaves one.
int colours(HDC dc, HBITMAP bitmap) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = FIELD_WX;
    info.bmiHeader.biHeight = -FIELD_WY;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> pixels(size_t(FIELD_WX) * FIELD_WY);
    GetDIBits(dc, bitmap, 0, FIELD_WY, pixels.data(), &info, DIB_RGB_COLORS);
    std::sort(pixels.begin(), pixels.end());
    return int(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
}

} // namespace

int wmain() {
    log_verbose = 0;
    host_open();
    list_t many, few;
    list_make(&many, MANY);
    list_make(&few, FEW);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, FIELD_WX, FIELD_WY);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    double paint_many, paint_few;
    paint(&many, &few, dc, &paint_many, &paint_few);
    double plan_many = paint_plan(&many), plan_few = paint_plan(&few);
    // The previous list carries check marks into the new one, which the next load fills afresh.
    manager_cur = &many.manager;
    manager_selectall(&many.manager);
    std::vector<int32_t> visible;
    for (int32_t i = 0; i < manager_count(&many.manager); i++)
        visible.push_back(manager_row(&many.manager, i)->visible);
    // Each step's best time too, to show where a slow hand-over spends it.
    double step_best[4] = {1e30, 1e30, 1e30, 1e30};
    double handover = bench::best_of(REPEATS, [&] {
        manager_t fresh;
        manager_init(&fresh, &many.matcher);
        for (int32_t i = 0; i < FIXED_ITEM_COUNT; i++)
            *manager_row(&fresh, i) = *manager_row(&many.manager, i);
        install_flags = INSTFLAG_CARRYOVER;
        double t[5];
        t[0] = bench::seconds();
        manager_populate(&fresh);
        t[1] = bench::seconds();
        manager_filter(&fresh, SHOW_ALL);
        t[2] = bench::seconds();
        manager_restorepos(&fresh, &many.manager);
        t[3] = bench::seconds();
        manager_setpos(&fresh);
        t[4] = bench::seconds();
        for (int k = 0; k < 4; k++) step_best[k] = std::min(step_best[k], t[k + 1] - t[k]);
        for (int32_t i = 0; i < manager_count(&many.manager); i++)
            manager_row(&many.manager, i)->visible = visible[i];
        manager_freeitems(&fresh);
    });
    std::printf("handover_steps %.9f %.9f %.9f %.9f\n", step_best[0], step_best[1], step_best[2],
                step_best[3]);
    std::printf("painted_colours %d\n", colours(dc, bitmap));
    std::printf("paint_%d %.9f\npaint_%d %.9f\n", MANY, paint_many, FEW, paint_few);
    std::printf("paint_plan_%d %.9f\npaint_plan_%d %.9f\nhandover_%d %.9f\nrows %d %d\n", MANY, plan_many,
                FEW, plan_few, MANY, handover, manager_count(&many.manager), manager_count(&few.manager));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    manager_cur = &manager_pair[0];
    list_free(&many);
    list_free(&few);
    DestroyWindow(hMain);
    return 0;
}
