// How the driver list tells the main window that something changed. The list draws nothing and
// knows no window; the window fills this record once at start-up, before any other thread runs.
// Every member is always callable: until the window sets one it does nothing.
//
// Every member may be called from any thread, also while the caller holds sync_cs. Only the
// window's thread paints and sets timers, so a member called from another thread only asks (posts
// a message or invalidates) and returns at once; it never waits for the window.
#pragma once
#include <cstdint>

struct manager_t;

struct list_notify_t {
    // Repaint the list window.
    void (*repaint_list)();
    // Repaint the whole main window (panels included).
    void (*repaint_main)();
    // Lay the list out again and animate the rows to their places.
    void (*layout)(manager_t *manager);
    // The options panel's restore-point check box follows FIXED_RESTOREPOINT's check mark.
    void (*restorepoint_box)(int32_t checked);
    // A fresh load that the user asked for (WM_DEVICECHANGE 7, 2 to the main window).
    void (*request_rescan)();
};

extern list_notify_t list_notify;
