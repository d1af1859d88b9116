#include "app/watch/drivecheck.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/list/manager.h"
#include "app/ui/listwnd.h"
#include "app/ui/mainwnd.h"
#include "app/watch/monitor.h"
#include "engine/base/log.h"

namespace {

// The watch of the current drive's root, null when it could not be started.
monitor_t *virus_monitor;

constexpr wchar_t DRIVE_ROOT[] = L"\\";
constexpr wchar_t AUTORUN_PATH[] = L"\\autorun.inf";
constexpr wchar_t RECYCLER_PATH[] = L"\\RECYCLER";
constexpr wchar_t RECYCLER_MARK[] = L"\\RECYCLER\\not_a_virus.txt";
constexpr wchar_t ROOT_ENTRIES[] = L"\\*.*";
constexpr wchar_t FOLDER_MARK[] = L"\\not_a_virus.txt";

bool exists(const wchar_t *path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The warning rows live in the list on show; a list that is not there (yet, or any more) is left alone.
bool show_warning(int32_t row) {
    manager_t *manager = manager_cur.load();
    if (!manager || !manager->items_list || manager_count(manager) < FIXED_ITEM_COUNT) return false;
    manager_row(manager, row)->visible = VISIBLE_FILTER;
    return true;
}

bool check_autorun() {
    if (!exists(AUTORUN_PATH)) return false;
    FILE *file = _wfopen(AUTORUN_PATH, L"rb");
    if (!file) {
        log_con("NOTE: cannot open autorun.inf [error: %d]\n", errno);
        return false;
    }
    char bytes[AUTORUN_READ_MAX];
    size_t got = fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    if (drivecheck_autorun_marked(std::string_view(bytes, got))) return false;
    return show_warning(FIXED_VIRUS_AUTORUN);
}

bool check_recycler() {
    if (!exists(RECYCLER_PATH) || exists(RECYCLER_MARK)) return false;
    return show_warning(FIXED_VIRUS_RECYCLER);
}

bool check_hidden_folders() {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(ROOT_ENTRIES, &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool shown = false;
    do {
        DWORD kind = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
        if ((entry.dwFileAttributes & kind) != kind) continue;
        if (!drivecheck_hidden_suspect(entry.cFileName)) continue;
        std::wstring mark = std::wstring(DRIVE_ROOT) + entry.cFileName + FOLDER_MARK;
        if (exists(mark.c_str())) continue;
        log_con("VIRUS_WARNING: hidden folder '%ws'\n", entry.cFileName);
        if (show_warning(FIXED_VIRUS_HIDDEN)) shown = true;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return shown;
}

} // namespace

void virus_monitor_start() {
    virus_monitor = monitor_start(DRIVE_ROOT, MONITOR_FILTER_FILES, 0, virus_check);
}

void virus_monitor_stop() {
    monitor_stop(virus_monitor);
    virus_monitor = nullptr;
}

void virus_check(const wchar_t *name, int) {
    printf("Change: %s\n", text_narrow(name ? name : L"").c_str());
    drivecheck_run(GetDriveTypeW(nullptr));
}

void drivecheck_run(unsigned type) {
    if (type == DRIVE_CDROM) return;
    bool shown = check_autorun();
    if (type == DRIVE_REMOVABLE) {
        if (check_recycler()) shown = true;
        if (check_hidden_folders()) shown = true;
    }
    // Before the main window exists (the check at start-up) there is nothing to lay out yet; the
    // hand-over that fills the window's first list lays it out with the rows shown here.
    if (!shown || !hMain) return;
    manager_setpos(manager_cur.load());
    SetTimer(hMain, ANIMATION_TIMER, ANIMATION_STEP_MS, nullptr);
}
