#include "app/watch/monitor.h"

#include <share.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/settings.h"
#include "app/ui/mainwnd.h"
#include "engine/base/log.h"
#include "engine/base/ownfiles.h"

namespace {

// The langs and themes folders under data_dir; null when they could not be watched.
monitor_t *monitor_langs;
monitor_t *monitor_themes;

constexpr DWORD PROBE_PAUSE_MS = 5;
constexpr DWORD STOP_STEP_MS = 5;
// A cancelled read completes at once; one that has not after this long never will (the drive
// went away under it), and its block is left allocated rather than freed under the system.
constexpr DWORD STOP_WAIT_MS = 2000;

// Opens, takes the size and closes; false when the file does not open with that sharing.
bool probe_open(const wchar_t *path, int share, long *size) {
    FILE *file = _wfsopen(path, L"rb", share);
    if (!file) return false;
    fseek(file, 0, SEEK_END);
    *size = ftell(file);
    fclose(file);
    return true;
}

int32_t probe(const wchar_t *path, long *size) {
    if (probe_open(path, _SH_DENYRW, size)) return PROBE_EXCLUSIVE;
    if (!probe_open(path, _SH_DENYNO, size)) {
        *size = -1;
        return PROBE_NONE;
    }
    Sleep(PROBE_PAUSE_MS);
    long again = 0;
    return probe_open(path, _SH_DENYRW, &again) ? PROBE_EXCLUSIVE : PROBE_SHARED;
}

// The changed file as the file functions name it: a folder that ends in a separator (the drive's
// root, "\") takes the name without another one.
std::wstring changed_file(const wchar_t *folder, const wchar_t *name) {
    std::wstring path = folder;
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
    return path + name;
}

void handle_record(uint32_t action, const wchar_t *name, void *context) {
    monitor_t *monitor = static_cast<monitor_t *>(context);
    // The run's own writes are no change: a log in a watched folder would otherwise log each of
    // its lines again, without end.
    if (ownfile_is(changed_file(monitor->folder, name).c_str())) return;
    errno = 0;
    std::wstring path = std::wstring(monitor->folder) + L'\\' + name;
    long size = -1;
    int32_t mode = probe(path.c_str(), &size);
    bool decided = monitor_decide(action, mode);
    log_con("%cMONITOR: a:%d,m:%d,e:%02d,%9d,'%ws'\n", decided ? '+' : '-', static_cast<int>(action), mode,
            errno, static_cast<int>(size), path.c_str());
    if (decided && monitor->callback) monitor->callback(name, static_cast<int>(action));
}

void post_to_main(UINT message) {
    if (hMain) PostMessageW(hMain, message, 0, 0);
}

monitor_t *watch_datafolder(const wchar_t *folder, monitor_callback_t callback) {
    std::wstring path = data_dir + L'\\' + folder;
    return monitor_start(path.c_str(), MONITOR_FILTER_FILES, 1, callback);
}

} // namespace

monitor_t *monitor_start(const wchar_t *folder, DWORD filter, int subtree, monitor_callback_t callback) {
    if (!folder || wcslen(folder) >= MONITOR_PATH_SIZE) return nullptr;
    auto *monitor =
        static_cast<monitor_t *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(monitor_t)));
    if (!monitor) return nullptr;
    wcscpy(monitor->folder, folder);
    monitor->dir =
        CreateFileW(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (monitor->dir == INVALID_HANDLE_VALUE) {
        HeapFree(GetProcessHeap(), 0, monitor);
        return nullptr;
    }
    monitor->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    monitor->filter = filter;
    monitor->callback = callback;
    monitor->subtree = subtree;
    if (!monitor->overlapped.hEvent || !monitor_rearm(monitor)) {
        if (monitor->overlapped.hEvent) CloseHandle(monitor->overlapped.hEvent);
        CloseHandle(monitor->dir);
        HeapFree(GetProcessHeap(), 0, monitor);
        return nullptr;
    }
    return monitor;
}

bool monitor_rearm(monitor_t *monitor) {
    BOOL issued = ReadDirectoryChangesW(monitor->dir, monitor->buffer, MONITOR_BUFFER_SIZE, monitor->subtree,
                                        monitor->filter, nullptr, &monitor->overlapped, monitor_completion);
    monitor->pending = issued ? 1 : 0;
    return issued != FALSE;
}

void CALLBACK monitor_completion(DWORD error, DWORD bytes, OVERLAPPED *overlapped) {
    monitor_t *monitor = reinterpret_cast<monitor_t *>(overlapped);
    monitor->pending = 0;
    // Once stopping, nothing reaches the callback: what it works on may already be gone.
    if (monitor->stop) return;
    if (error == 0 && bytes != 0)
        monitor_records(monitor->buffer, bytes < MONITOR_BUFFER_SIZE ? bytes : MONITOR_BUFFER_SIZE,
                        handle_record, monitor);
    if (!monitor->stop) monitor_rearm(monitor);
}

void monitor_stop(monitor_t *monitor) {
    if (!monitor) return;
    monitor->stop = 1;
    if (monitor->pending) CancelIo(monitor->dir);
    for (DWORD waited = 0; monitor->pending && waited < STOP_WAIT_MS; waited += STOP_STEP_MS)
        SleepEx(STOP_STEP_MS, TRUE);
    CloseHandle(monitor->dir);
    CloseHandle(monitor->overlapped.hEvent);
    if (monitor->pending) {
        log_err("ERROR in monitor_stop(): read on '%ws' did not end\n", monitor->folder);
        return;
    }
    HeapFree(GetProcessHeap(), 0, monitor);
}

void langtheme_monitor_start() {
    monitor_langs = watch_datafolder(L"langs", lang_changed);
    monitor_themes = watch_datafolder(L"themes", theme_changed);
}

void langtheme_monitor_stop() {
    monitor_stop(monitor_langs);
    monitor_langs = nullptr;
    monitor_stop(monitor_themes);
    monitor_themes = nullptr;
}

void lang_changed(const wchar_t *name, int) {
    log_con("Change %ws\n", name);
    post_to_main(WM_UPDATELANG);
}

void theme_changed(const wchar_t *name, int) {
    log_con("Change %ws\n", name);
    post_to_main(WM_UPDATETHEME);
}
