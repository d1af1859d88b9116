// Drives the installer as the main window does, for tests: takes the program's options from its
// command line, loads the running machine and the driverpacks with the bundle worker, and keeps a
// hidden window that answers the hand-over (switch the list, rebuild it, carry the state over,
// then the automatic installation) and the rescan requests (ignored while installing). So
// `installrun -drp_dir:X -autoinstall -autoclose` runs the whole automatic installation.
//
// CVN_TEST_ACT names what the user does, once, while the first installation runs:
//   stop-extract   clicks the installation row while a driver is being extracted
//   stop-install   clicks it while a driver is being installed
//   uncheck        unchecks the row being extracted; then prints the installation row's status
//                  once the installer has gone on to another row
//   shrink         hands over a list without the row being installed while it is installed
//   close          closes the window while a driver is being extracted
// CVN_TEST_EXTRACTTO names a folder: the first list is selected and extracted there (extract-to)
// instead of installed; the window closes after the list that follows.
// Prints "ret=%X" and exits with the exit code the program would return.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "app/bundle.h"
#include "app/install/extractor.h"
#include "app/install/installer.h"
#include "app/list/carry.h"
#include "app/list/filter.h"
#include "app/list/manager.h"
#include "app/settings.h"
#include "app/ui/keys.h"
#include "app/ui/vault.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/machine/sysinfo.h"

namespace {

constexpr wchar_t CLASS_NAME[] = L"cvn_installrun";
constexpr UINT_PTR ACT_TIMER = 1;
constexpr UINT ACT_MS = 5;

HWND window;
bundle_t bundles[BUNDLE_PAIR];
int manager_active;
wchar_t act[32];
bool acted;
int32_t acted_item; // the row acted on
bool reported;      // the installation row's status after the uncheck was printed
wchar_t extractto_folder[MAX_PATH];
int extractto_stage; // 0 not asked, 1 asked and not yet started, 2 started

HWND current_window() { return window; }

void handover(bundle_t *loaded) {
    EnterCriticalSection(&sync_cs);
    manager_t *old = manager_cur;
    manager_active = 1 - manager_active;
    manager_t *next = &manager_pair[manager_active];
    next->matcher = &loaded->matcher;
    manager_cur = next;
    for (int i = 0; i < FIXED_ITEM_COUNT; i++) *manager_row(next, i) = *manager_row(old, i);
    manager_populate(next);
    manager_filter(next, filters);
    manager_restorepos(next, old);
    if (extractto_stage == 1) manager_selectall(next);
    LeaveCriticalSection(&sync_cs);
    if (extractto_stage == 1) {
        extractto_stage = 2;
        install_extractto(extractto_folder);
        return;
    }
    install_handover(window);
    if (extractto_stage == 2 && installmode == INSTALLMODE_NONE) PostMessageW(window, WM_CLOSE, 0, 0);
    // A stopped installation ends the automatic one and leaves the window to the user, who has
    // seen enough once the list after it is shown.
    if (acted && !(flags & FLAG_AUTOINSTALL) && installmode == INSTALLMODE_NONE)
        PostMessageW(window, WM_CLOSE, 0, 0);
}

// A hand-over of a list that has the fixed rows only, as a rescan that no longer finds the device.
void handover_without_devices() {
    EnterCriticalSection(&sync_cs);
    manager_t *old = manager_cur;
    manager_active = 1 - manager_active;
    manager_t *next = &manager_pair[manager_active];
    manager_freeitems(next);
    manager_init(next, nullptr);
    for (int i = 0; i < FIXED_ITEM_COUNT; i++) *manager_row(next, i) = *manager_row(old, i);
    manager_cur = next;
    LeaveCriticalSection(&sync_cs);
}

// After the uncheck: what the installation row says while the installer works on the next row.
void report_after_uncheck() {
    if (!acted || reported || wcscmp(act, L"uncheck") != 0 || installmode != INSTALLMODE_INSTALLING) return;
    int32_t i = install_item;
    if (i < FIXED_ITEM_COUNT || i == acted_item) return;
    log_con("installation row: %d\n", manager_row(manager_cur, FIXED_INSTALL)->install_status);
    reported = true;
}

// What the user does, at the moment the test asked for.
void user_act() {
    report_after_uncheck();
    if (acted || !act[0] || installmode != INSTALLMODE_INSTALLING) return;
    manager_t *m = manager_cur;
    int32_t i = install_item;
    if (i < FIXED_ITEM_COUNT || i >= manager_count(m)) return;
    drvitem_t *row = manager_row(m, i);
    bool extracting = row->install_status == STR_INST_EXTRACT && install_total > 0;
    bool installing = row->install_status == STR_INST_INSTALL;
    if (wcscmp(act, L"stop-extract") == 0 && extracting) {
        installmode = INSTALLMODE_STOPPING;
    } else if (wcscmp(act, L"stop-install") == 0 && installing) {
        installmode = INSTALLMODE_STOPPING;
    } else if (wcscmp(act, L"uncheck") == 0 && extracting) {
        manager_toggle(m, i);
    } else if (wcscmp(act, L"shrink") == 0 && installing) {
        handover_without_devices();
    } else if (wcscmp(act, L"close") == 0 && extracting) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        return;
    }
    log_con("acted: %ws\n", act); // one write, so no other thread's line splits it
    acted = true;
    acted_item = i;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_BUNDLEREADY: handover(reinterpret_cast<bundle_t *>(wparam)); return 0;
    case WM_DEVICECHANGE:
        if (installmode == INSTALLMODE_INSTALLING) return 0;
        log_con("WM_DEVICECHANGE(%x,%x)\n", static_cast<unsigned>(wparam), static_cast<unsigned>(lparam));
        if (static_cast<LONG_PTR>(lparam) <= 1)
            install_flags |= INSTFLAG_CARRYOVER;
        else
            install_flags &= ~INSTFLAG_CARRYOVER;
        SetEvent(rescan_event);
        return 0;
    case WM_TIMER: user_act(); return 0;
    case WM_CLOSE:
        install_stopandwait();
        window = nullptr;
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0); // a test that times out still shows how far it came
    settings_init();
    settings_parse(GetCommandLineW(), 1);
    settings_expand_logdir();
    if (runmode == RUNMODE_EXIT) return ret_code;
    GetEnvironmentVariableW(L"CVN_TEST_ACT", act, 32);
    if (GetEnvironmentVariableW(L"CVN_TEST_EXTRACTTO", extractto_folder, MAX_PATH)) extractto_stage = 1;
    log_start(log_dir_full);
    registerall();
    mkdir_r(drp_dir.c_str());
    mkdir_r(index_dir.c_str());
    vaults_init();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = CLASS_NAME;
    RegisterClassW(&wc);
    window = CreateWindowW(CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetTimer(window, ACT_TIMER, ACT_MS, nullptr);
    for (manager_t &m : manager_pair) manager_init(&m, nullptr);
    bundle_view.window = current_window;
    for (bundle_t &bundle : bundles) bundle_init(&bundle);
    state_getsysinfo_fast(&bundles[bundle_shown].state);
    HANDLE worker = worker_start(bundles);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    window = nullptr;
    worker_requestexit();
    worker_join(worker);
    for (bundle_t &bundle : bundles) bundle_free(&bundle);
    log_stop();
    std::printf("ret=%X\n", static_cast<unsigned>(ret_code));
    std::fflush(stdout);
    return ret_code;
}
