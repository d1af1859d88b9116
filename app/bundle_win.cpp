#include "app/bundle.h"

#include <process.h>

#include <string>

#include "app/list/filter.h"
#include "app/list/manager.h"
#include "app/settings.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/library/index.h"
#include "engine/library/indexer.h"
#include "engine/library/textindex.h"
#include "engine/machine/sysinfo.h"
#include "engine/match/report.h"

std::atomic<int> bundle_shown{1};
std::atomic<int> bundle_loading{0};
HANDLE rescan_event;
std::atomic<int> worker_exit{0};
CRITICAL_SECTION sync_cs;

namespace {
// The external driverpack folder of the next load, as the window's thread last asked for it.
// drpext_dir itself belongs to that thread; the collection loader reads only this copy.
// Ready before main and kept for the whole process, so that a request can never meet it
// uninitialised or deleted.
CRITICAL_SECTION folder_cs;
[[maybe_unused]] const bool folder_cs_ready = (InitializeCriticalSection(&folder_cs), true);
std::wstring next_folder;
} // namespace

void bundle_setfolder(const std::wstring &external) {
    EnterCriticalSection(&folder_cs);
    next_folder = external;
    LeaveCriticalSection(&folder_cs);
}
bundle_view_t bundle_view;

namespace {

// The snapshot's file name is formatted within this many characters.
enum : size_t { SNAPSHOT_NAME_MAX = 1023 };

// Set once the first load's after-load work has timed the start-up.
bool startup_timed;

typedef unsigned(__stdcall *thread_proc_t)(void *);

HWND view_window() { return bundle_view.window ? bundle_view.window() : nullptr; }

bool wants_slowsysinfo() { return !(flags & FLAG_NOSLOWSYSINFO) && runmode != RUNMODE_SNAPSHOT; }

// A thread on the bundle; null (logged) when it cannot start.
HANDLE start_thread(thread_proc_t proc, void *arg, const char *name) {
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, arg, 0, nullptr));
    if (!thread) log_err("ERROR in bundle_load(): failed to start %s\n", name);
    return thread;
}

// Repaints the main window at once; the worker waits until the window's thread painted.
void redraw_window() {
    HWND window = view_window();
    if (!window) {
        log_err("ERROR in redrawmainwnd(): hMain is 0\n");
        return;
    }
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

// True when the window took the message; false when it was no window (any more) by then.
bool send_bundleready(HWND window, bundle_t *loaded, bundle_t *shown) {
    SetLastError(ERROR_SUCCESS);
    SendMessageW(window, WM_BUNDLEREADY, reinterpret_cast<WPARAM>(loaded), reinterpret_cast<LPARAM>(shown));
    return GetLastError() != ERROR_INVALID_WINDOW_HANDLE;
}

// A finished load goes to the main window when there is one. Without one, or when the window went
// away meanwhile, the list takes the new matcher here: the bundles are swapped next, and the list
// must never keep the matcher of the bundle that is released then.
void bundle_handover(bundle_t *loaded, bundle_t *shown) {
    HWND window = view_window();
    if (window && send_bundleready(window, loaded, shown)) return;
    EnterCriticalSection(&sync_cs);
    manager_t *list = manager_cur;
    list->matcher = &loaded->matcher;
    manager_populate(list);
    manager_filter(list, filters);
    LeaveCriticalSection(&sync_cs);
    if (bundle_view.list_filled) bundle_view.list_filled();
}

void save_snapshot(const state_t *state) {
    gen_timestamp();
    std::wstring name = std::wstring(log_dir_full) + L"\\" + timestamp + L"state.snp";
    if (name.size() > SNAPSHOT_NAME_MAX) name.resize(SNAPSHOT_NAME_MAX);
    state_save(state, name.c_str());
}

} // namespace

void bundle_init(bundle_t *bundle) {
    state_init(&bundle->state);
    collection_init(&bundle->collection, drp_dir.c_str(), index_dir.c_str(), output_dir.c_str(), flags);
    matcher_init(&bundle->matcher, &bundle->state, &bundle->collection);
}

void bundle_free(bundle_t *bundle) {
    collection_free(&bundle->collection);
    matcher_free(&bundle->matcher);
    state_free(&bundle->state);
}

void bundle_prep(bundle_t *bundle) { state_getsysinfo_fast(&bundle->state); }

unsigned __stdcall thread_loadstate(void *arg) {
    state_t *state = &static_cast<bundle_t *>(arg)->state;
    if (runmode == RUNMODE_LIVE) {
        state_scandevices(state);
        // The fast read ran before there were devices; with them the AC adapter counts too, as it
        // does when this machine's snapshot is loaded, so both rank alike.
        state_detectlaptop(state);
    } else if (runmode == RUNMODE_SNAPSHOT) {
        state_load(state, snapshot_file.c_str());
    }
    return 0;
}

unsigned __stdcall thread_loadcollection(void *arg) {
    collection_t *col = &static_cast<bundle_t *>(arg)->collection;
    EnterCriticalSection(&folder_cs);
    std::wstring external = next_folder;
    LeaveCriticalSection(&folder_cs);
    // The load keeps its own copy: a folder chosen meanwhile belongs to the next load, and this
    // one still knows at saving time whether it read an external folder.
    collection_setfolder(col, external.empty() ? drp_dir.c_str() : external.c_str(),
                         external.empty() ? 0 : 1);
    driverpack_genindex(col);
    return 0;
}

void bundle_load(bundle_t *bundle) {
    const thread_proc_t procs[BUNDLE_PAIR] = {thread_loadstate, thread_loadcollection};
    const char *names[BUNDLE_PAIR] = {"thread_loadstate", "thread_loadcollection"};
    const wchar_t *labels[BUNDLE_PAIR] = {L"0", L"1"};
    HANDLE threads[BUNDLE_PAIR];
    for (int i = 0; i < BUNDLE_PAIR; i++) threads[i] = start_thread(procs[i], bundle, names[i]);
    for (int i = 0; i < BUNDLE_PAIR; i++) {
        if (threads[i]) continue;
        procs[i](bundle); // a loader that could not start runs on this thread meanwhile
    }
    for (int i = 0; i < BUNDLE_PAIR; i++) {
        if (!threads[i]) continue;
        WaitForSingleObject(threads[i], INFINITE);
        closehandle_log(threads[i], L"bundle_load", labels[i]);
    }
    if (wants_slowsysinfo()) state_getsysinfo_slow(&bundle->state);
    matcher_populate(&bundle->matcher);
    matcher_sort(&bundle->matcher);
}

void bundle_lowpriority(bundle_t *bundle) {
    if (!startup_timed) {
        startup_timed = true;
        time_startup = static_cast<long>(GetTickCount()) - time_startup;
    }
    log_con("lowprioirity.[");
    redraw_window();
    if (wants_slowsysinfo()) {
        redraw_window();
        log_con("6");
    }
    collection_print(&bundle->collection);
    state_print(&bundle->state);
    matcher_print(&bundle->matcher);
    manager_print(manager_cur);
    log_con("7");
    collection_save(&bundle->collection);
    save_snapshot(&bundle->state);
    log_con("8");
    if (flags & FLAG_INDEX_HR) {
        collection_printindexes(&bundle->collection);
        flags &= ~FLAG_INDEX_HR;
    }
    log_con("9]\n");
}

unsigned __stdcall thread_bundle(void *arg) {
    bundle_t *pair = static_cast<bundle_t *>(arg);
    do {
        log_con("*** START *** %d,%d\n", bundle_shown.load(), bundle_loading.load());
        bundle_t *loading = &pair[bundle_loading];
        bundle_prep(loading);
        bundle_load(loading);
        bool overtaken = WaitForSingleObject(rescan_event, 0) == WAIT_OBJECT_0;
        if (!overtaken) {
            bundle_handover(loading, &pair[bundle_shown]);
            bundle_lowpriority(loading);
            log_con("*** FINISH ***\n\n");
            int was_shown = bundle_shown;
            bundle_shown = bundle_loading.load();
            bundle_loading = was_shown;
        } else {
            bundle_lowpriority(loading);
            log_con("*** CANCEL ***\n\n");
        }
        // After a handover this is the bundle that was on show until now; after an overtaken
        // load it is the one just loaded.
        bundle_t *idle = &pair[bundle_loading];
        bundle_free(idle);
        bundle_init(idle);
        if (overtaken) SetEvent(rescan_event);
        WaitForSingleObject(rescan_event, INFINITE);
    } while (!worker_exit);
    return 0;
}

// The critical section lives around the whole of the worker rather than inside it, so that the
// main window and the installer can never find it uninitialised or deleted while the worker runs.
HANDLE worker_start(bundle_t *pair) {
    InitializeCriticalSection(&sync_cs);
    // -PATH; the window's requests set it from now on. A style preview pretends a folder.
    if (manager_ispreview(manager_cur)) drpext_dir.clear();
    next_folder = drpext_dir;
    rescan_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!rescan_event) {
        // Without its event the worker could neither wait nor be stopped.
        print_error(static_cast<int>(GetLastError()), L"CreateEvent()");
        return nullptr;
    }
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, thread_bundle, pair, 0, nullptr));
    if (!thread) log_err("ERROR in WinMain(): failed to start thread_bundle\n");
    return thread;
}

void worker_requestexit() {
    worker_exit = 1;
    if (rescan_event) SetEvent(rescan_event);
}

void worker_join(HANDLE thread) {
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        closehandle_log(thread, L"WinMain", L"thr");
    }
    if (rescan_event) closehandle_log(rescan_event, L"WinMain", L"event");
    rescan_event = nullptr;
    DeleteCriticalSection(&sync_cs);
}
