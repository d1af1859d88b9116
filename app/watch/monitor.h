// Folder monitors: one watched folder each, through directory change notifications with
// completion routines. A completion routine runs only on the thread that started the monitor,
// and only while that thread waits alertably (the GUI's message loop, or monitor_stop), so a
// callback never runs beside the window's own message handling. A monitor must be stopped on
// the thread that started it.
#pragma once
#include <windows.h>

#include <cstdint>

#include "app/watch/monitor_records.h"

// Called with the changed name relative to the folder and its action (MONITOR_*).
typedef void (*monitor_callback_t)(const wchar_t *name, int action);

enum : DWORD {
    MONITOR_BUFFER_SIZE = 32768,
    MONITOR_PATH_SIZE = 4096,
    // Changes to file names and file contents.
    MONITOR_FILTER_FILES = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE,
};

// One watched folder; a zero-filled block of the process heap, released by monitor_stop.
struct monitor_t {
    OVERLAPPED overlapped; // first, so that the completion routine finds its monitor
    HANDLE dir;
    alignas(DWORD) uint8_t buffer[MONITOR_BUFFER_SIZE];
    DWORD filter;
    int stop; // set by monitor_stop: no callback and no re-arming from then on
    wchar_t folder[MONITOR_PATH_SIZE];
    int subtree;
    monitor_callback_t callback;
    int pending; // a read is issued and its completion routine has not run yet
};

// Watches folder; null when it cannot be opened or the first read fails. Logs nothing.
monitor_t *monitor_start(const wchar_t *folder, DWORD filter, int subtree, monitor_callback_t callback);
// Stops and releases a monitor; null does nothing. Returns at once when no read is pending (a
// failed re-arm, a drive that went away); otherwise waits alertably until the cancelled read has
// completed, so that nothing writes into the released block.
void monitor_stop(monitor_t *monitor);
// Issues the read again with the monitor's own parameters; false when the system refuses it
// (the monitor then stays silent).
bool monitor_rearm(monitor_t *monitor);
// The completion routine of every monitor.
void CALLBACK monitor_completion(DWORD error, DWORD bytes, OVERLAPPED *overlapped);

// The watches of the langs and themes folders under data_dir.
// Started by the main window when it is created, stopped when it is destroyed.
void langtheme_monitor_start();
void langtheme_monitor_stop();
// The callbacks of those two: log the change and ask the main window to reload.
void lang_changed(const wchar_t *name, int action);
void theme_changed(const wchar_t *name, int action);
