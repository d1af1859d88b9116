#include "app/ui/handover.h"

#include <atomic>

#include "app/bundle.h"
#include "app/install/install.h"
#include "app/list/carry.h"
#include "app/list/filter.h"
#include "app/list/manager.h"
#include "app/list/notify.h"
#include "app/settings.h"
#include "app/ui/commands.h"
#include "app/ui/draw.h"
#include "app/ui/listwnd.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/popup.h"
#include "app/ui/vault.h"
#include "app/watch/drivecheck.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/machine/state.h"
#include "engine/match/matcher.h"
#include "app/install/autoclicker.h"
#include "app/install/installer.h"
#include "app/watch/monitor.h"

namespace {

// The window that the worker may send WM_BUNDLEREADY to: set only once creation has returned,
// cleared when the window goes, so no load is ever addressed to a window that cannot take it.
std::atomic<HWND> ready_window;
// The worker gave a load straight to the list while the window could not take it.
std::atomic<bool> list_taken;

HWND view_window() { return ready_window.load(); }

void view_list_filled() {
    list_taken = true;
    HWND window = hMain;
    if (window) PostMessageW(window, WM_LISTTAKEN, 0, 0);
}

void notify_repaint_list() { redrawfield(); }
void notify_repaint_main() { redrawmainwnd(); }
void notify_restorepoint_box(int32_t checked) {
    if (panelitem_t *row = panelrow_byaction(CMD_OPT_RESTOREPOINT)) row->checked = checked ? 1 : 0;
}
void notify_request_rescan() { mainwnd_rescan(); }

// From the window's thread the list is laid out at once; other threads ask the window to do it.
void notify_layout(manager_t *manager) {
    if (gui_thread())
        manager_setpos(manager);
    else if (HWND window = hMain)
        PostMessageW(window, WM_LAYOUTLIST, 0, 0);
}

// The automatic installation's step after a hand-over (install_handover): install what is
// recommended, and after an installation rescan and repeat while anything new is found.
void autoinstall_step() { install_handover(hMain); }

void show_fixed(manager_t *m, int32_t index, bool shown) {
    manager_row(m, index)->visible = shown ? VISIBLE_FILTER : 0;
}

// Every list the window shows, the first one too, says whether it is another computer's and
// whether it comes from another driverpack folder.
void show_notices(manager_t *m) {
    show_fixed(m, FIXED_SNAPSHOT, runmode == RUNMODE_SNAPSHOT);
    show_fixed(m, FIXED_DRPDIR, !drpext_dir.empty());
}

void switch_list(bundle_t *bundle) {
    manager_t *old = manager_cur.load();
    manager_active = 1 - manager_active;
    manager_t *fresh = &manager_pair[manager_active];
    fresh->matcher = &bundle->matcher;
    for (int32_t i = 0; i < FIXED_ITEM_COUNT; i++) *manager_row(fresh, i) = *manager_row(old, i);
    manager_cur = fresh;
    popup_forget();
    manager_populate(fresh);
    manager_filter(fresh, filters);
    show_notices(fresh);
    manager_restorepos(fresh, old);
    virus_check(L"", 0);
    manager_setpos(fresh);
}

} // namespace

void gui_prepare() {
    vault_hooks.theme_images_load = theme_images_load;
    vault_hooks.theme_images_free = theme_images_free;
    bundle_view.window = view_window;
    bundle_view.list_filled = view_list_filled;
    list_notify.repaint_list = notify_repaint_list;
    list_notify.repaint_main = notify_repaint_main;
    list_notify.layout = notify_layout;
    list_notify.restorepoint_box = notify_restorepoint_box;
    list_notify.request_rescan = notify_request_rescan;
}

void rescan_request(WPARAM wparam, LPARAM lparam) {
    if (installmode == INSTALLMODE_INSTALLING) return;
    log_con("WM_DEVICECHANGE(%x,%x)\n", static_cast<unsigned>(wparam), static_cast<unsigned>(lparam));
    if (static_cast<LONG_PTR>(lparam) <= RESCAN_INSTALLER)
        install_flags |= INSTFLAG_CARRYOVER;
    else
        install_flags &= ~INSTFLAG_CARRYOVER;
    if (!rescan_event) return;
    // Leaving the style preview also leaves its pretended driverpack folder.
    if (manager_ispreview(manager_cur)) drpext_dir.clear();
    bundle_setfolder(drpext_dir);
    SetEvent(rescan_event);
}

void bundle_handover(bundle_t *bundle) {
    log_con("{Sync");
    EnterCriticalSection(&sync_cs);
    log_con("...\n");
    switch_list(bundle);
    log_con("}Sync\n");
    LeaveCriticalSection(&sync_cs);
    // The panels too: the Install button counts the new list's check marks.
    redrawmainwnd();
    autoinstall_step();
}

void handover_firstlist() {
    EnterCriticalSection(&sync_cs);
    manager_t *m = manager_cur.load();
    manager_populate(m);
    manager_filter(m, filters);
    show_notices(m);
    manager_setpos(m);
    LeaveCriticalSection(&sync_cs);
}

void handover_windowready() {
    ready_window = hMain;
    if (list_taken) PostMessageW(hMain, WM_LISTTAKEN, 0, 0);
}

void handover_windowgone() { ready_window = nullptr; }

void handover_listtaken() {
    if (!list_taken.exchange(false)) return;
    EnterCriticalSection(&sync_cs);
    manager_t *m = manager_cur.load();
    show_notices(m);
    manager_setpos(m);
    LeaveCriticalSection(&sync_cs);
    redrawmainwnd();
    // The first hand-over of an automatic installation must not be lost because the load
    // finished before the window could take it.
    autoinstall_step();
}
