// The list window hosted by a small parent window of the test's own, over lists built record by
// record: real clicks, keys and scroll messages through the window procedure, and the rows as
// they come out in the back buffer.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "app/install/install.h"
#include "app/resource.h"
#include "app/list/filter.h"
#include "app/list/layout.h"
#include "app/list/manager.h"
#include "app/list/notify.h"
#include "app/settings.h"
#include "app/ui/draw.h"
#include "app/ui/keys.h"
#include "app/ui/listwnd.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "engine/match/validity.h"
#include "tests/engine/match/match_fixture.h"
#include "tests/support/check.h"
#include "app/install/autoclicker.h"
#include "app/install/installer.h"
#include "app/ui/popup.h"
#include "app/watch/drivecheck.h"
#include "app/watch/monitor.h"

namespace {

// --- a list over a matcher built record by record ---------------------------------------------

struct cand_t {
    int32_t inf;
    int32_t status;
    int32_t validity = VALIDITY_CATALOG;
};

struct dev_spec_t {
    const char *desc;
    std::vector<cand_t> cands; // none: a device without candidates
    int32_t install_status = 0;
};

struct list_t {
    fx::machine_t m;
    fx::library_t lib;
    matcher_t matcher;
    manager_t manager;
};

void list_build(list_t *list, const std::vector<dev_spec_t> &devices) {
    fx::machine_init(&list->m);
    fx::library_init(&list->lib);
    state_t *state = &list->m.state;
    driverpack_t *drp = fx::pack(&list->lib, "drivers.7z");
    std::vector<int32_t> records;
    for (const dev_spec_t &d : devices) {
        int32_t index = fx::device(state, {"PCI\\VEN_1"});
        int32_t desc = fx::text(state, d.desc);
        state->devices_list[index].Devicedesc = desc;
        for (const cand_t &c : d.cands) {
            fx::inf_spec_t shape;
            shape.checksum = c.inf;
            fx::simple_inf_t s = fx::simple(drp, shape);
            records.push_back(fx::line(drp, s.manufacturer, {"PCI\\VEN_1"}));
        }
    }
    matcher_t *matcher = &list->matcher;
    matcher_init(matcher, state, &list->lib.col);
    for (size_t i = 0; i < devices.size(); i++) heap_allocitem_index(&matcher->devicematch_handle);
    size_t next = 0;
    for (size_t i = 0; i < devices.size(); i++) {
        devicematch_t *dm = &matcher->devicematch_list[i];
        dm->device = &state->devices_list[i];
        dm->start_matches = matcher->hwidmatch_handle.itemcount;
        dm->num_matches = static_cast<int32_t>(devices[i].cands.size());
        dm->status = devices[i].cands.empty() ? STATUS_NF_MISSING : 0;
        if (devices[i].cands.empty()) heap_allocitem_index(&matcher->hwidmatch_handle);
        for (const cand_t &c : devices[i].cands) {
            int32_t slot = heap_allocitem_index(&matcher->hwidmatch_handle); // may move the array
            hwidmatch_t *hm = &matcher->hwidmatch_list[slot];
            hwidmatch_bind(hm, drp, records[next++]);
            hm->devicematch = dm;
            hm->status = c.status;
            hm->validity = c.validity;
            hm->decorscore = 1;
        }
    }
    manager_init(&list->manager, matcher);
    manager_populate(&list->manager);
    // Every first row shown, whatever the filter says; statuses as asked.
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(&list->manager); i++) {
        drvitem_t *row = manager_row(&list->manager, i);
        row->visible = row->group_head ? VISIBLE_FILTER : 0;
        row->install_status = devices[static_cast<size_t>(row->devindex)].install_status;
        if (row->install_status == STR_INST_EXTRACT) row->progress = 300;
    }
    manager_cur = &list->manager;
}

void list_free(list_t *list) {
    manager_cur = &manager_pair[0];
    manager_freeitems(&list->manager);
    matcher_free(&list->matcher);
    fx::library_free(&list->lib);
    fx::machine_free(&list->m);
}

// --- the host --------------------------------------------------------------------------------------

constexpr wchar_t HOST_CLASS[] = L"test_listwnd_host";
constexpr wchar_t FIELD_CLASS[] = L"test_listwnd_field";
constexpr int HOST_WX = 700, HOST_WY = 500;

LRESULT CALLBACK host_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        if (!manager_animate(manager_cur.load())) KillTimer(window, ANIMATION_TIMER);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void host_open() {
    static bool ready;
    if (!ready) {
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
        ready = true;
    }
    hMain = CreateWindowExW(0, HOST_CLASS, L"host", WS_OVERLAPPEDWINDOW, 100, 100, HOST_WX, HOST_WY, nullptr,
                            nullptr, nullptr, nullptr);
    RECT rect;
    GetWindowRect(hMain, &rect);
    main_wx = rect.right - rect.left;
    main_wy = rect.bottom - rect.top;
    hField = CreateWindowExW(0, FIELD_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 600, 400, hMain,
                             nullptr, nullptr, nullptr);
    // Never shown: no mouse of another test on this screen hovers its rows.
    SendMessageW(hField, WM_SIZE, 0, MAKELPARAM(600, 400));
}

void host_close() {
    DestroyWindow(hMain);
    hMain = hField = nullptr;
}

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Lays the list out and waits until every row is in place.
void settle() {
    manager_setpos(manager_cur.load());
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 20000 && manager_animate(manager_cur.load())) {
        Sleep(20);
        pump();
    }
}

// Where a row's box is in the list window now.
list_geometry_t geometry() { return list_geometry(); }
int row_top(int32_t index) {
    list_geometry_t g = geometry();
    return static_cast<int>(layout_rowtop(manager_cur.load(), index, &g, getscrollpos()));
}

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

void click(int x, int y, WPARAM keys = 0) {
    SendMessageW(hField, WM_LBUTTONDOWN, MK_LBUTTON | keys, at(x, y));
    SendMessageW(hField, WM_LBUTTONUP, keys, at(x, y));
}

// The check box of a row, its body and its expand button.
POINT checkbox_of(int32_t index) {
    list_geometry_t g = geometry();
    int indent = manager_row(manager_cur.load(), index)->group_head ? 0 : g.line_intend;
    return {g.x0 + indent + g.checkbox_x + g.checkbox_size / 2,
            row_top(index) + g.checkbox_y + g.checkbox_size / 2};
}
POINT body_of(int32_t index) { return {geometry().x0 + 200, row_top(index) + geometry().wy / 2}; }
POINT expand_of(int32_t index) {
    list_geometry_t g = geometry();
    return {g.x0 + g.w0 - 20, row_top(index) + g.wy / 2};
}

// The list painted into a bitmap of the list window's size.
struct shot_t {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

shot_t paint() {
    HDC screen = GetDC(nullptr);
    shot_t shot = {CreateCompatibleDC(screen), CreateCompatibleBitmap(screen, 600, 400), nullptr};
    ReleaseDC(nullptr, screen);
    shot.old = SelectObject(shot.dc, shot.bitmap);
    manager_draw(manager_cur.load(), shot.dc, getscrollpos());
    return shot;
}

void shot_free(shot_t *shot) {
    SelectObject(shot->dc, shot->old);
    DeleteObject(shot->bitmap);
    DeleteDC(shot->dc);
}

// The fill of a row's box, next to its right edge, clear of texts and buttons.
COLORREF fill_of(const shot_t &shot, int32_t index) {
    list_geometry_t g = geometry();
    return GetPixel(shot.dc, g.x0 + g.w0 - 110, row_top(index) + 3);
}

} // namespace

// --- tests ---------------------------------------------------------------------------------------

TEST(every_row_style_is_distinct_at_a_glance) {
    host_open();
    list_t list;
    list_build(&list, {{"needed", {{1, STATUS_MISSING}}},
                       {"newer", {{2, STATUS_NEW | STATUS_BETTER}}},
                       {"worse", {{3, STATUS_OLD | STATUS_WORSE}}},
                       {"unusable", {{4, STATUS_INVALID, VALIDITY_NONE}}},
                       {"installing", {{5, STATUS_NEW | STATUS_BETTER}}, STR_INST_EXTRACT},
                       {"done", {{6, STATUS_NEW | STATUS_BETTER}}, STR_INST_OK},
                       {"failed", {{7, STATUS_NEW | STATUS_BETTER}}, STR_INST_FAILED}});
    settle();
    shot_t shot = paint();
    std::set<COLORREF> fills;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(&list.manager); i++) {
        int32_t style = manager_rowbox(&list.manager, i);
        COLORREF fill = fill_of(shot, i);
        // The progress bar covers the installing row's left part only.
        // The row under the pointer, wherever an earlier test left it, shows its hover look.
        COLORREF plain = static_cast<COLORREF>(theme_value(boxindex[style] + BOXKEY_INSIDE_COLOR));
        COLORREF hovered = static_cast<COLORREF>(theme_value(boxindex[style + 1] + BOXKEY_INSIDE_COLOR));
        CHECK(fill == plain || fill == hovered);
        fills.insert(fill);
    }
    CHECK_EQ(fills.size(), size_t{7});
    shot_free(&shot);
    list_free(&list);
    host_close();
}

TEST(clicks_check_and_expand_and_a_drag_moves_the_window_instead) {
    host_open();
    list_t list;
    list_build(&list, {{"one", {{1, STATUS_NEW | STATUS_BETTER}, {2, STATUS_NEW | STATUS_BETTER}}},
                       {"two", {{3, STATUS_NEW | STATUS_BETTER}}},
                       {"none", {}}});
    manager_t *m = &list.manager;
    settle();
    // Rows: 11 and 12 of "one" (12 hidden), 13 of "two", 14 of "none".
    POINT box = checkbox_of(13);
    click(box.x, box.y);
    CHECK_EQ(manager_row(m, 13)->checked, CHECKED_MARK);
    POINT body = body_of(13);
    click(body.x, body.y);
    CHECK_EQ(manager_row(m, 13)->checked, 0);
    // A row without a driver cannot be checked.
    POINT none = checkbox_of(14);
    click(none.x, none.y);
    CHECK_EQ(manager_row(m, 14)->checked, 0);

    // The expand button shows the device's other driver; checking it collapses the group again.
    POINT button = expand_of(11);
    click(button.x, button.y);
    CHECK(manager_row(m, 12)->visible & VISIBLE_EXPANDED);
    settle();
    POINT other = checkbox_of(12);
    click(other.x, other.y);
    CHECK_EQ(manager_row(m, 12)->checked, CHECKED_MARK);
    CHECK_EQ(manager_row(m, 12)->visible, VISIBLE_KEPT);

    // Shift+click checks and installs at once.
    settle();
    body = body_of(13);
    click(body.x, body.y, MK_SHIFT);
    CHECK_EQ(manager_row(m, 13)->checked, CHECKED_MARK);
    CHECK(installmode != INSTALLMODE_NONE);
    installmode = INSTALLMODE_NONE;

    // A press that moves 3 pixels drags the main window, and its release toggles nothing.
    RECT before, after;
    GetWindowRect(hMain, &before);
    SendMessageW(hField, WM_LBUTTONDOWN, MK_LBUTTON, at(body.x, body.y));
    SendMessageW(hField, WM_MOUSEMOVE, MK_LBUTTON, at(body.x + 3, body.y));
    SendMessageW(hField, WM_LBUTTONUP, 0, at(body.x + 3, body.y));
    GetWindowRect(hMain, &after);
    CHECK_EQ(after.left - before.left, 3);
    CHECK_EQ(manager_row(m, 13)->checked, CHECKED_MARK);
    list_free(&list);
    host_close();
}

TEST(a_list_of_thousands_scrolls_and_is_hit_far_beyond_16_bits) {
    host_open();
    list_t list;
    std::vector<dev_spec_t> devices(3000, dev_spec_t{"device", {{1, STATUS_NEW | STATUS_BETTER}}});
    list_build(&list, devices);
    manager_t *m = &list.manager;
    settle();
    shot_t shot = paint(); // sets the scroll range
    shot_free(&shot);
    SCROLLINFO si = {sizeof si, SIF_ALL};
    GetScrollInfo(hField, SB_VERT, &si);
    int32_t last = manager_count(m) - 1;
    CHECK(si.nMax > 100000);
    SendMessageW(hField, WM_VSCROLL, SB_LINEDOWN, 0);
    CHECK_EQ(getscrollpos(), 35);
    // Page by page to the end.
    for (int last_pos = -1; getscrollpos() != last_pos;) {
        last_pos = getscrollpos();
        SendMessageW(hField, WM_VSCROLL, SB_PAGEDOWN, 0);
    }
    CHECK(getscrollpos() > 100000);
    // The last row is on screen and takes a click.
    int top = row_top(last);
    CHECK(top > 0 && top < 400);
    POINT box = checkbox_of(last);
    click(box.x, box.y);
    CHECK_EQ(manager_row(m, last)->checked, CHECKED_MARK);
    list_free(&list);
    host_close();
}

// A theme's row corner and connector width, however large or negative, paint and end like any
// other box of the theme: drawing stays within the bounds every box keeps.
TEST(hostile_row_corners_and_connector_widths_paint) {
    host_open();
    list_t list;
    list_build(&list, {{"one", {{1, STATUS_NEW | STATUS_BETTER}, {2, STATUS_NEW | STATUS_BETTER}}},
                       {"two", {{3, STATUS_NEW | STATUS_BETTER}}}});
    manager_row(&list.manager, 12)->visible = VISIBLE_EXPANDED; // the further row and its connector
    settle();
    const void *data = nullptr;
    size_t size = 0;
    get_resource(vault_theme.resource, &data, &size);
    std::string_view builtin(static_cast<const char *>(data), size);
    for (int32_t value : {INT32_MAX, INT32_MIN, 0x7FFFFFF, -0x7FFFFFF}) {
        std::string text(builtin);
        text += "\nDRVITEM_LINE_WIDTH = " + std::to_string(value) + "\n";
        for (int32_t i = 0; i < THEME_COUNT; i++)
            if (std::string_view(theme_key_names[i]).starts_with("DRVITEM_OUTLINE_ROUND"))
                text += std::string(theme_key_names[i]) + " = " + std::to_string(value) + "\n";
        vault_apply(&vault_theme, text, -1);
        CHECK_EQ(theme_value(DRVITEM_LINE_WIDTH), value);
        DWORD start = GetTickCount();
        shot_t shot = paint();
        CHECK(GetTickCount() - start < 20000);
        shot_free(&shot);
    }
    theme_set(-1);
    list_free(&list);
    host_close();
}
