// Bundles and the bundle worker. A bundle is one complete load: the scanned (or snapshot) machine,
// the driverpack collection and the matcher built from both. Two exist for the whole run: one is
// on show while the worker loads the other. After each load the worker hands the new bundle over
// (to the main window, or straight to the list when there is no window), writes its reports,
// index files and snapshot, swaps the two and waits for the next rescan request. A load that a
// rescan request overtook is not shown: its after-load work still runs and the next load starts
// at once. A run without a GUI is exactly that: its one load is overtaken by the shut-down's request.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "engine/library/driverpack.h"
#include "engine/machine/state.h"
#include "engine/match/matcher.h"

// The matcher points at the state and the collection of the same bundle.
struct bundle_t {
    state_t state;
    collection_t collection;
    matcher_t matcher;
};

enum : int { BUNDLE_PAIR = 2 };

// Sent synchronously to the main window when a load is ready: wParam the freshly loaded bundle_t,
// lParam the bundle on show until then. The window switches its list to the new matcher under
// sync_cs and returns 0; the worker frees the old bundle only after the message returned. When
// the window was destroyed meanwhile, the worker points the list at the new matcher itself, as it
// does without a window.
enum : UINT { WM_BUNDLEREADY = WM_APP + 1 };

// Indexes into the pair: the bundle whose matcher the list shows (initially 1), and the one the
// worker loads into (always the other). Written only by the worker, after a handover returned.
extern std::atomic<int> bundle_shown;
extern std::atomic<int> bundle_loading;
// Auto-reset: a rescan request. Set by the main window on a device change, by shut-down, and by
// the worker itself after an overtaken load. Several requests during one load give one more load.
extern HANDLE rescan_event;
// The external driverpack folder (drpext_dir, empty for drp_dir) that the next load reads. The
// window's thread, which owns drpext_dir, hands it over with every rescan request; the worker
// takes the value that stood when its load began. Usable while the worker runs.
void bundle_setfolder(const std::wstring &external);
// 1 once shut-down asked the worker to end; the worker ends at its next wake-up.
extern std::atomic<int> worker_exit;
// Taken by whoever changes the list that is on show: the main window while it handles
// WM_BUNDLEREADY or builds its first list, the installer, and the worker when it fills the list
// itself. It exists from worker_start to worker_join.
extern CRITICAL_SECTION sync_cs;

// What the worker needs from the main window, filled by the GUI before the worker starts.
struct bundle_view_t {
    // The main window once it can take WM_BUNDLEREADY; null (or the member null) while it is
    // created or destroyed, and in a run without one. Without a window the worker points the
    // current list (manager_cur) at the new matcher and fills and filters it itself, under sync_cs,
    // so a window that is being created must build its first list under sync_cs too; a window
    // created after such a load finds it in the list already (and with -autoinstall has had no
    // WM_BUNDLEREADY for it). A window that this answers for must keep its message loop running
    // until it answers null again, or the synchronous handover would wait for ever.
    HWND (*window)();
    // Called on the worker's thread after it filled the list itself because no window could take
    // the load; may be null. The window uses it to lay the list out and go on with -autoinstall.
    void (*list_filled)();
};
extern bundle_view_t bundle_view;

// state_init, collection_init with the folder settings and flags, matcher_init over both.
void bundle_init(bundle_t *bundle);
// collection_free, matcher_free, state_free.
void bundle_free(bundle_t *bundle);
// The fast system information of the running machine.
void bundle_prep(bundle_t *bundle);
// The device scan (or snapshot) and the driverpacks on two threads at once; then the slow system
// information (live scans only) and the matcher.
void bundle_load(bundle_t *bundle);
// The two loader threads of bundle_load; each takes a bundle_t and returns 0.
unsigned __stdcall thread_loadstate(void *bundle);
unsigned __stdcall thread_loadcollection(void *bundle);
// The after-load work: reports, index files, snapshot, human-readable indexes (once per run).
void bundle_lowpriority(bundle_t *bundle);
// The worker: takes the pair (two bundle_t, initialised) and returns 0 once worker_exit is set.
unsigned __stdcall thread_bundle(void *pair);

// Creates rescan_event and sync_cs, then starts thread_bundle on the pair. Returns the thread, or
// null (logged) when it or its event could not be created; sync_cs exists either way.
HANDLE worker_start(bundle_t *pair);
// Asks the worker to end: worker_exit, then rescan_event.
void worker_requestexit();
// Waits for the worker without a time limit, closes its handle and rescan_event, deletes sync_cs.
void worker_join(HANDLE thread);
