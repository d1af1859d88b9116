// Where the rescan cycle meets the main window: rescan requests, the hand-over of every freshly
// loaded bundle to the driver list, and the automatic installation that follows a hand-over.
// Also the main window's answers to the worker (bundle_view) and to the list (list_notify).
#pragma once
#include <windows.h>

struct bundle_t;

// Fills bundle_view and list_notify. WinMain calls it once, before the worker starts.
void gui_prepare();

// WM_DEVICECHANGE: asks the worker for a new load, except while an installation runs. Requests
// from the system and the installer (lParam 0 or 1) carry the user's marks over to the new list;
// those of the user interface start it fresh.
void rescan_request(WPARAM wparam, LPARAM lparam);

// WM_BUNDLEREADY: switches the list to the other manager over the new bundle's matcher under
// sync_cs, then, with FLAG_AUTOINSTALL, goes on with the automatic installation.
void bundle_handover(bundle_t *bundle);

// The list that WM_CREATE builds, with the snapshot and driverpack-folder notices as every
// hand-over shows them, under sync_cs so that a load the worker hands straight to the list
// meanwhile cannot interleave with it.
void handover_firstlist();

// The main window can take hand-overs from now on (called once hMain is set), or no longer (from
// WM_DESTROY). A load that the worker gave straight to the list before the window could take it
// is picked up here, automatic installation included.
void handover_windowready();
void handover_windowgone();

// WM_LISTTAKEN: the worker filled the list itself while the window was not ready.
void handover_listtaken();
