// The bundle worker against the running system: handover to the list or to the window, loads
// overtaken by rescan requests, and which bundle is shown, loaded and released when.
#include <windows.h>

#include <atomic>
#include <string>

#include "app/bundle.h"
#include "app/list/manager.h"
#include "app/settings.h"
#include "engine/base/hooks.h"
#include "engine/base/log.h"
#include "tests/support/check.h"
#include "tests/support/scratch_win.h"

namespace {

bundle_t pair[BUNDLE_PAIR];

// What the worker showed the window, and what happened during the loads.
struct seen_t {
    // Loads so far: the engine announces the empty driverpack folder once per load, on the
    // collection loader thread, while the load runs.
    std::atomic<int> loads;
    // Called there with the load's number, from 1.
    void (*during_load)(int load);
    WPARAM loaded; // WM_BUNDLEREADY
    LPARAM shown;
    int shown_at_message;
};
seen_t seen;

std::wstring folder;

void on_no_drivers(int32_t shown) {
    if (!shown) return;
    int load = ++seen.loads;
    if (seen.during_load) seen.during_load(load);
}

void fresh() {
    settings_init();
    log_verbose = 0;
    flags |= FLAG_NOSLOWSYSINFO | FLAG_NOSNAPSHOT;
    folder = scratch_folder(L"bundle");
    drp_dir = folder + L"\\drivers";
    index_dir = folder + L"\\indexes";
    output_dir = folder + L"\\txt";
    CreateDirectoryW(drp_dir.c_str(), nullptr);
    CreateDirectoryW(index_dir.c_str(), nullptr);
    wcscpy(log_dir_full, folder.c_str());
    bundle_shown = 1;
    bundle_loading = 0;
    worker_exit = 0;
    seen.loads = 0;
    seen.during_load = nullptr;
    seen.loaded = 0;
    seen.shown = 0;
    seen.shown_at_message = -1;
    bundle_view = {};
    engine_hooks.no_drivers = on_no_drivers;
    for (bundle_t &bundle : pair) bundle_init(&bundle);
    for (manager_t &list : manager_pair) manager_init(&list, &pair[1].matcher);
    manager_cur = &manager_pair[0];
}

// A worker that ends well within this is working; one that does not would wait for ever.
enum : DWORD { WORKER_DEADLINE_MS = 60000, POLL_MS = 10 };

void give_up(int line, const char *what) {
    check::fail(__FILE__, line, what);
    worker_requestexit();
}

// Waits for the worker to end by itself; when it does not, the test fails and the worker is told
// to end, so that the next test starts clean.
void wait_worker(HANDLE worker) {
    if (WaitForSingleObject(worker, WORKER_DEADLINE_MS) == WAIT_OBJECT_0) return;
    give_up(__LINE__, "the worker did not end by itself");
    WaitForSingleObject(worker, INFINITE);
}

// Waits until a handover made bundle `index` the shown one, then lets the worker end at its next
// wake-up (the swap comes after the after-load work, so that wake-up follows at once).
void end_once_shown(HANDLE worker, int index) {
    DWORD start = GetTickCount();
    while (bundle_shown != index && WaitForSingleObject(worker, POLL_MS) == WAIT_TIMEOUT) {
        if (GetTickCount() - start > WORKER_DEADLINE_MS) return give_up(__LINE__, "no handover");
    }
    worker_requestexit();
    wait_worker(worker);
}

void finish(HANDLE worker) {
    worker_join(worker);
    for (bundle_t &bundle : pair) bundle_free(&bundle);
    for (manager_t &list : manager_pair) manager_freeitems(&list);
}

int32_t device_count(const bundle_t &bundle) { return bundle.state.devices_handle.itemcount; }

// Rows of the list on show for devices (a device without candidates has one).
int32_t device_rows(const manager_t *list) { return manager_count(list) - FIXED_ITEM_COUNT; }

} // namespace

TEST(a_load_without_window_goes_to_the_list_and_becomes_the_shown_bundle) {
    // Also with -autoinstall, whose window may not exist yet when a load ends: a load is never
    // addressed to a window that is not there.
    const int32_t flag_sets[] = {0, FLAG_NOGUI, FLAG_AUTOINSTALL, FLAG_NOGUI | FLAG_AUTOINSTALL};
    for (int32_t extra : flag_sets) {
        fresh();
        flags |= extra;
        HANDLE worker = worker_start(pair);
        REQUIRE(worker != nullptr);
        end_once_shown(worker, 0);
        CHECK_EQ(seen.loads.load(), 1);
        CHECK_EQ(bundle_shown.load(), 0);
        CHECK_EQ(bundle_loading.load(), 1);
        // The list on show holds the new matcher, one row or more per scanned device.
        const manager_t *list = manager_cur;
        CHECK(list == &manager_pair[0]);
        CHECK(list->matcher == &pair[0].matcher);
        CHECK(device_count(pair[0]) > 0);
        CHECK_EQ(pair[0].matcher.devicematch_handle.itemcount, device_count(pair[0]));
        CHECK(device_rows(list) >= device_count(pair[0]));
        // The other bundle is empty again and ready for the next load.
        CHECK_EQ(device_count(pair[1]), 0);
        CHECK(pair[1].collection.driverpack_list.empty());
        finish(worker);
    }
}

namespace {
bool text_index_after_first_load;
}

TEST(requests_during_a_load_overtake_it_and_start_exactly_one_more) {
    fresh();
    flags |= FLAG_INDEX_HR;
    CreateDirectoryW(output_dir.c_str(), nullptr);
    // Three requests while the first load runs: that load is not shown, one more follows. The
    // overtaken load still wrote its human-readable index; the next one writes none.
    seen.during_load = [](int load) {
        if (load == 1)
            for (int i = 0; i < 3; i++) SetEvent(rescan_event);
        if (load == 2) {
            std::wstring text_index = output_dir + L"\\unpacked.txt";
            text_index_after_first_load = file_exists(text_index);
            DeleteFileW(text_index.c_str());
        }
    };
    text_index_after_first_load = false;
    HANDLE worker = worker_start(pair);
    REQUIRE(worker != nullptr);
    end_once_shown(worker, 0);
    CHECK_EQ(seen.loads.load(), 2);
    // The overtaken load was released and loaded again into the same bundle.
    CHECK(manager_cur.load()->matcher == &pair[0].matcher);
    CHECK(device_count(pair[0]) > 0);
    CHECK(text_index_after_first_load);
    CHECK(!file_exists(output_dir + L"\\unpacked.txt"));
    CHECK(!(flags & FLAG_INDEX_HR));
    finish(worker);
}

TEST(shut_down_during_the_first_load_shows_nothing) {
    fresh();
    seen.during_load = [](int) { worker_requestexit(); };
    HANDLE worker = worker_start(pair);
    REQUIRE(worker != nullptr);
    wait_worker(worker);
    CHECK_EQ(seen.loads.load(), 1);
    CHECK_EQ(bundle_shown.load(), 1);
    CHECK_EQ(bundle_loading.load(), 0);
    CHECK(manager_cur.load()->matcher == &pair[1].matcher);
    CHECK_EQ(device_rows(manager_cur), 0);
    // The overtaken bundle was released and set up again.
    CHECK_EQ(device_count(pair[0]), 0);
    finish(worker);
}

TEST(the_style_preview_list_loads_the_own_driverpack_folder) {
    struct folder_case_t {
        int32_t preview;
        bool external_kept;
    };
    const folder_case_t cases[] = {{0, true}, {1, false}};
    for (const folder_case_t &c : cases) {
        fresh();
        std::wstring external = folder + L"\\external";
        CreateDirectoryW(external.c_str(), nullptr);
        drpext_dir = external;
        manager_cur.load()->preview = c.preview;
        HANDLE worker = worker_start(pair);
        REQUIRE(worker != nullptr);
        end_once_shown(worker, 0);
        CHECK_EQ(drpext_dir == external, c.external_kept);
        CHECK(std::wstring(pair[0].collection.driverpack_dir) == (c.external_kept ? external : drp_dir));
        // Filling the list ends the preview.
        CHECK_EQ(manager_cur.load()->preview, 0);
        finish(worker);
    }
}

namespace {

const wchar_t WINDOW_CLASS[] = L"cvn_test_bundle";
HWND test_window;

LRESULT CALLBACK test_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_BUNDLEREADY) return DefWindowProcW(window, message, wparam, lparam);
    seen.loaded = wparam;
    seen.shown = lparam;
    seen.shown_at_message = bundle_shown;
    worker_requestexit();
    return 0;
}

HWND the_window() { return test_window; }

HWND create_window() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = test_wndproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = WINDOW_CLASS;
    RegisterClassW(&wc);
    return CreateWindowW(WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// Runs the window's messages until the worker has ended, telling it to end when it does not.
void pump_until(HANDLE worker) {
    DWORD start = GetTickCount();
    bool told = false;
    while (MsgWaitForMultipleObjects(1, &worker, FALSE, WORKER_DEADLINE_MS, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (!told && GetTickCount() - start > WORKER_DEADLINE_MS) {
            give_up(__LINE__, "the worker did not end by itself");
            told = true;
        }
    }
}

} // namespace

TEST(with_a_window_the_load_is_sent_to_it_before_the_swap) {
    fresh();
    test_window = create_window();
    REQUIRE(test_window != nullptr);
    bundle_view.window = the_window;
    HANDLE worker = worker_start(pair);
    REQUIRE(worker != nullptr);
    pump_until(worker);
    CHECK(seen.loaded == reinterpret_cast<WPARAM>(&pair[0]));
    CHECK(seen.shown == reinterpret_cast<LPARAM>(&pair[1]));
    // The window switches its list while the worker waits; the swap comes after.
    CHECK_EQ(seen.shown_at_message, 1);
    CHECK_EQ(bundle_shown.load(), 0);
    // The list is the window's business then: the worker left it alone.
    CHECK(manager_cur.load()->matcher == &pair[1].matcher);
    DestroyWindow(test_window);
    test_window = nullptr;
    finish(worker);
}

TEST(a_window_gone_before_the_handover_leaves_the_load_to_the_list) {
    fresh();
    test_window = create_window();
    REQUIRE(test_window != nullptr);
    DestroyWindow(test_window);
    bundle_view.window = the_window; // still answers with the destroyed window
    HANDLE worker = worker_start(pair);
    REQUIRE(worker != nullptr);
    end_once_shown(worker, 0);
    CHECK(manager_cur.load()->matcher == &pair[0].matcher);
    CHECK(device_rows(manager_cur) >= device_count(pair[0]));
    test_window = nullptr;
    finish(worker);
}
