// The popups painted for real into a popup window: sizes follow the content and settle, fixed and
// vanished rows draw nothing, and long texts are cut instead of overrunning. With CVN_POPUP_SHOTS
// set to a folder, each popup's picture is also written there as a BMP file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/list/manager.h"
#include "app/ui/commands.h"
#include "app/ui/draw.h"
#include "app/ui/mainwnd.h"
#include "app/ui/popup.h"
#include "app/ui/vault.h"
#include "engine/machine/sysinfo.h"
#include "tests/engine/match/match_fixture.h"
#include "tests/support/check.h"

namespace {

constexpr wchar_t HOST_CLASS[] = L"cvnTestHost";
constexpr int SETTLE_ROUNDS = 6;

HWND host;
fx::machine_t machine;
fx::library_t library;
fx::run_t run;
manager_t manager;

void make_world() {
    fx::machine_init(&machine, 61, 64);
    state_t *state = &machine.state;
    state->windir = fx::text(state, "C:\\Windows\\inf\\");
    state->temp = fx::text(state, "C:\\Temp");
    state->locale = 0x409;
    int32_t d = fx::device(state, {"PCI\\VEN_8086&DEV_1234&SUBSYS_00011AF4", "PCI\\VEN_8086&DEV_1234"},
                           {"PCI\\CC_0200", "PCI\\CC_02"});
    state->devices_list[d].Devicedesc = fx::text(state, "Network adapter");
    state->devices_list[d].Mfg = fx::text(state, "Intel");
    state->devices_list[d].status = DEVNODE_HAS_PROBLEM;
    state->devices_list[d].problem = 28;
    fx::driver_spec_t installed;
    installed.matching_id = "pci\\ven_8086&dev_1234";
    installed.version = {3, 4, 2009, 8, 1, 2, 3};
    int32_t drv = fx::driver(state, d, installed);
    state->drivers_list[drv].DriverDesc = fx::text(state, "Intel PRO/1000");
    state->drivers_list[drv].InfPath = fx::text(state, "oem3.inf");
    state->drivers_list[drv].InfSection = fx::text(state, "E1000");
    fx::library_init(&library);
    driverpack_t *drp = fx::pack(&library, "DP_LAN_Intel.7z");
    fx::inf_spec_t shape;
    shape.path = "lan\\intel\\";
    shape.name = "e1000.inf";
    fx::simple_inf_t s = fx::simple(drp, shape);
    fx::line_spec_t named;
    named.desc = "Intel(R) PRO/1000 MT Network Connection";
    fx::line(drp, s.manufacturer, {"PCI\\VEN_8086&DEV_1234&SUBSYS_00011AF4"}, named);
    fx::line(drp, s.manufacturer, {"PCI\\VEN_8086&DEV_1234"}, named);
    fx::line(drp, s.manufacturer, {"PCI\\CC_0200"});
    // A second device whose only candidate has a description far beyond one formatted text.
    int32_t wide_device = fx::device(state, {"USB\\VID_1234&PID_0001"});
    state->devices_list[wide_device].Devicedesc = fx::text(state, "Camera");
    fx::line_spec_t long_desc;
    std::string desc(6000, 'W');
    long_desc.desc = desc.c_str();
    fx::line(drp, s.manufacturer, {"USB\\VID_1234&PID_0001"}, long_desc);
    // A third device shaped like the second, whose one candidate has a short description.
    int32_t narrow_device = fx::device(state, {"USB\\VID_1234&PID_0002"});
    state->devices_list[narrow_device].Devicedesc = fx::text(state, "Speaker");
    fx::line_spec_t short_desc;
    short_desc.desc = "USB speaker";
    fx::line(drp, s.manufacturer, {"USB\\VID_1234&PID_0002"}, short_desc);
    fx::finish(drp);
    fx::match(&run, state, &library.col);
    manager_init(&manager, &run.matcher);
    manager_populate(&manager);
    manager_cur = &manager;
}

// The list row of a device's k-th candidate.
int32_t candidate_row(int32_t k, int32_t device = 0) {
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(&manager); i++)
        if (manager_row(&manager, i)->hwidmatch == fx::cand(&run, device, k)) return i;
    return -1;
}

void pump() {
    MSG msg;
    for (int i = 0; i < 50; i++) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (!GetQueueStatus(QS_ALLINPUT)) break;
    }
}

// Shows the popup as the list does and repeats the placement the nudge asks for until the size
// stops changing; true when it settled.
bool show(int32_t item, int32_t type) {
    for (int round = 0; round < SETTLE_ROUNDS; round++) {
        int32_t wx = popup_wx, wy = popup_wy;
        drawpopup(item, type, 20, 20, host);
        UpdateWindow(hPopup);
        pump();
        if (round > 0 && wx == popup_wx && wy == popup_wy) return true;
    }
    return false;
}

SIZE window_size() {
    RECT r;
    GetWindowRect(hPopup, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// The back buffer the popup was last painted from, as a BMP file.
void save_shot(const char *name) {
    const char *folder = getenv("CVN_POPUP_SHOTS");
    if (!folder) return;
    SIZE size = window_size();
    BITMAPINFOHEADER header = {sizeof header, size.cx, size.cy, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP copy =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, copy);
    BitBlt(dc, 0, 0, size.cx, size.cy, canvas_popup.localDC, 0, 0, SRCCOPY);
    GdiFlush();
    int stride = (size.cx * 3 + 3) & ~3;
    size_t bytes = static_cast<size_t>(stride) * size.cy;
    std::string path = std::string(folder) + "\\" + name + ".bmp";
    if (FILE *file = fopen(path.c_str(), "wb")) {
        BITMAPFILEHEADER fh = {0x4D42, static_cast<DWORD>(sizeof fh + sizeof header + bytes), 0, 0,
                               sizeof fh + sizeof header};
        fwrite(&fh, sizeof fh, 1, file);
        fwrite(&header, sizeof header, 1, file);
        fwrite(bits, bytes, 1, file);
        fclose(file);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(copy);
}

void setup() {
    if (host) return;
    vaults_init();
    lang_set(-1);
    theme_set(-1);
    theme_images_load();
    manager_setfont();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = HOST_CLASS;
    RegisterClassW(&wc);
    host = CreateWindowExW(0, HOST_CLASS, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
    wc.lpfnWndProc = popup_wndproc;
    wc.lpszClassName = classPopup;
    RegisterClassW(&wc);
    hPopup = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST, classPopup,
                             L"", WS_POPUP, 0, 0, 0, 0, host, nullptr, wc.hInstance, nullptr);
    SetLayeredWindowAttributes(hPopup, 0, 255, LWA_ALPHA);
    make_world();
}

std::wstring clipboard_text() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t *p = static_cast<const wchar_t *>(GlobalLock(data))) text = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

void set_clipboard_text(const std::wstring &text) {
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(block), text.c_str(), bytes);
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

} // namespace

TEST(every_popup_settles_at_its_content_size) {
    setup();
    REQUIRE(candidate_row(0) >= FIXED_ITEM_COUNT);
    struct shown_t {
        const char *name;
        int32_t item, type;
        int min_wx, min_wy;
    } cases[] = {
        {"hint", STR_HINT_DRIVER, PT_HINT, 20, 10},
        {"sysinfo", -1, PT_SYSINFO, 150, 200},
        {"about", -1, PT_ABOUT, 100, 60},
        {"drvcmp", candidate_row(0), PT_DRVCMP, 300, 200},
        {"drvlist", candidate_row(1), PT_DRVLIST, 500, 60},
    };
    for (const shown_t &c : cases) {
        CHECK(show(c.item, c.type));
        SIZE size = window_size();
        // A hint's window is sized in its own move, from the text's rectangle before the border
        // is added; the others take exactly their content size.
        int slack = c.type == PT_HINT ? 2 : 0;
        if (std::abs(size.cx - popup_wx) > slack || std::abs(size.cy - popup_wy) > slack)
            printf("%s: window %ld x %ld, content %d x %d\n", c.name, size.cx, size.cy, popup_wx, popup_wy);
        CHECK(std::abs(size.cx - popup_wx) <= slack);
        CHECK(std::abs(size.cy - popup_wy) <= slack);
        CHECK(popup_wx >= c.min_wx && popup_wy >= c.min_wy);
        save_shot(c.name);
        drawpopup(-1, PT_NONE, 0, 0, host);
    }
}

TEST(fixed_and_vanished_rows_draw_nothing_and_keep_the_size) {
    setup();
    CHECK(show(candidate_row(0), PT_DRVLIST));
    int32_t wx = popup_wx, wy = popup_wy;
    for (int32_t item : {int32_t{FIXED_INDEXING}, int32_t{FIXED_ITEM_COUNT} - 1, manager_count(&manager),
                         manager_count(&manager) + 50}) {
        for (int32_t type : {PT_DRVLIST, PT_DRVCMP}) {
            CHECK(show(item, type));
            CHECK_EQ(popup_wx, wx);
            CHECK_EQ(popup_wy, wy);
        }
    }
    // After a hand-over the row index means nothing: the popup is hidden and forgets it.
    CHECK(show(candidate_row(0), PT_DRVCMP));
    popup_forget();
    CHECK_EQ(popup_item, -1);
    CHECK_EQ(popup_type, int32_t{PT_NONE});
    CHECK(!IsWindowVisible(hPopup));
}

TEST(a_menu_command_for_a_forgotten_row_touches_no_device) {
    setup();
    popup_item = candidate_row(0);
    mainwnd_command(MAKEWPARAM(CMD_HWID_COPY, 0), 0);
    CHECK(clipboard_text() == L"PCI\\VEN_8086&DEV_1234&SUBSYS_00011AF4");
    // The hand-over forgets the row while the menu is still open; its command then does nothing.
    popup_forget();
    set_clipboard_text(L"kept");
    mainwnd_command(MAKEWPARAM(CMD_HWID_COPY + 1, 0), 0);
    CHECK(clipboard_text() == L"kept");
}

TEST(scroll_hint_when_the_table_is_wider_than_the_screen) {
    setup();
    popup_scroll = 0;
    int32_t wide = candidate_row(0, 1), narrow = candidate_row(0, 2);
    REQUIRE(wide >= FIXED_ITEM_COUNT && narrow >= FIXED_ITEM_COUNT);
    // The two tables have the same rows: no installed driver, one candidate. The narrow one fits
    // the screen and has no hint.
    CHECK(show(narrow, PT_DRVLIST));
    int32_t narrow_wy = popup_wy;
    CHECK(popup_wx < GetSystemMetrics(SM_CXSCREEN));
    // The 6000-character description is cut at one text's limit, far wider than any screen; the
    // hint below the table takes exactly two more rows.
    CHECK(show(wide, PT_DRVLIST));
    CHECK(popup_wx > GetSystemMetrics(SM_CXSCREEN));
    CHECK_EQ(popup_wy, narrow_wy + 2 * POPUP_ROW_STEP);
    popup_scroll = -400;
    CHECK(show(wide, PT_DRVLIST));
    CHECK_EQ(popup_wy, narrow_wy + 2 * POPUP_ROW_STEP);
    save_shot("wide_scrolled");
    popup_scroll = 0;
}
