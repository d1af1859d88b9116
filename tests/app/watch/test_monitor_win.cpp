#include <windows.h>

#include <string>
#include <vector>

#include "app/watch/monitor.h"
#include "engine/base/ownfiles.h"
#include "engine/base/system.h"
#include "tests/support/check.h"
#include "tests/support/scratch_win.h"

namespace {

struct change_t {
    std::wstring name;
    int action;
};
std::vector<change_t> changes;

void record_change(const wchar_t *name, int action) { changes.push_back({name, action}); }

constexpr DWORD STEP_MS = 10;
constexpr DWORD PATIENCE_MS = 5000;

// Waits alertably, so that completion routines run, until pred holds or patience runs out.
template <class F> bool pump_until(F pred) {
    for (DWORD waited = 0; waited < PATIENCE_MS; waited += STEP_MS) {
        if (pred()) return true;
        SleepEx(STEP_MS, TRUE);
    }
    return pred();
}

bool reported(const std::wstring &name, int action) {
    for (const change_t &change : changes)
        if (change.name == name && change.action == action) return true;
    return false;
}

// Lets the completions of what was done so far run, for checks that something was not reported.
void settle() {
    for (int i = 0; i < 20; i++) SleepEx(STEP_MS, TRUE);
}

} // namespace

TEST(stop_of_null_does_nothing) { monitor_stop(nullptr); }

TEST(missing_folder_gives_no_monitor) {
    std::wstring folder = scratch_folder(L"mon_missing") + L"\\absent";
    CHECK(monitor_start(folder.c_str(), MONITOR_FILTER_FILES, 1, record_change) == nullptr);
}

TEST(written_removed_and_held_new_files_are_reported_renames_are_not) {
    changes.clear();
    std::wstring folder = scratch_folder(L"mon_changes");
    monitor_t *monitor = monitor_start(folder.c_str(), MONITOR_FILTER_FILES, 1, record_change);
    REQUIRE(monitor != nullptr);
    CHECK(write_file(folder + L"\\lang.txt", "a = b\n"));
    CHECK(pump_until([] { return reported(L"lang.txt", MONITOR_MODIFIED); }));
    // A new file that its writer still holds exclusively cannot be opened: reported as added.
    HANDLE held =
        CreateFileW((folder + L"\\new.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CHECK(pump_until([] { return reported(L"new.txt", MONITOR_ADDED); }));
    CloseHandle(held);
    MoveFileW((folder + L"\\lang.txt").c_str(), (folder + L"\\other.txt").c_str());
    settle();
    CHECK(!reported(L"lang.txt", MONITOR_RENAMED_OLD));
    CHECK(!reported(L"other.txt", MONITOR_RENAMED_NEW));
    DeleteFileW((folder + L"\\other.txt").c_str());
    CHECK(pump_until([] { return reported(L"other.txt", MONITOR_REMOVED); }));
    monitor_stop(monitor);
}

TEST(the_runs_own_files_are_no_change_a_users_beside_them_is) {
    changes.clear();
    std::wstring folder = scratch_folder(L"mon_own");
    // Watched as the drive's root is ("\"): through a folder name that ends in a separator.
    monitor_t *monitor = monitor_start((folder + L"\\").c_str(), MONITOR_FILTER_FILES, 0, record_change);
    REQUIRE(monitor != nullptr);
    std::string log = capture_log([&] {
        CHECK_EQ(file_replace((folder + L"\\settings.cfg").c_str(), "-license", 8, true), 0ul);
        ownfile_add((folder + L"\\.\\RUNS_LOG.TXT").c_str()); // another spelling of the file written next
        CHECK(write_file(folder + L"\\runs_log.txt", "{start logging\n"));
        CHECK(write_file(folder + L"\\settings.cfg.old", "-license"));
        CHECK(pump_until([] { return reported(L"settings.cfg.old", MONITOR_MODIFIED); }));
        settle();
    });
    for (const change_t &change : changes) CHECK(change.name == L"settings.cfg.old");
    CHECK(log.find("settings.cfg.old'") != std::string::npos);
    CHECK(log.find("settings.cfg'") == std::string::npos);
    CHECK(log.find("settings.cfg.tmp'") == std::string::npos);
    CHECK(log.find("runs_log.txt'") == std::string::npos);
    monitor_stop(monitor);
}

TEST(file_held_open_by_its_writer_is_not_reported) {
    changes.clear();
    std::wstring folder = scratch_folder(L"mon_held");
    monitor_t *monitor = monitor_start(folder.c_str(), MONITOR_FILTER_FILES, 0, record_change);
    REQUIRE(monitor != nullptr);
    std::wstring path = folder + L"\\held.txt";
    HANDLE held =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(held, "x", 1, &written, nullptr);
    FlushFileBuffers(held);
    settle();
    CHECK(!reported(L"held.txt", MONITOR_MODIFIED));
    CloseHandle(held);
    monitor_stop(monitor);
}

TEST(no_callback_once_stopping) {
    changes.clear();
    std::wstring folder = scratch_folder(L"mon_stop");
    monitor_t *monitor = monitor_start(folder.c_str(), MONITOR_FILTER_FILES, 1, record_change);
    REQUIRE(monitor != nullptr);
    // The change completes the read, but its routine first runs inside monitor_stop's wait.
    CHECK(write_file(folder + L"\\late.txt", "x"));
    Sleep(200);
    monitor_stop(monitor);
    settle();
    CHECK(changes.empty());
}

TEST(stop_returns_at_once_without_a_pending_read) {
    std::wstring folder = scratch_folder(L"mon_gone");
    std::wstring watched = folder + L"\\watched";
    CreateDirectoryW(watched.c_str(), nullptr);
    monitor_t *monitor = monitor_start(watched.c_str(), MONITOR_FILTER_FILES, 1, record_change);
    REQUIRE(monitor != nullptr);
    // A re-arm that the system refuses leaves no read pending.
    CancelIo(monitor->dir);
    HANDLE dir = monitor->dir;
    monitor->dir = INVALID_HANDLE_VALUE;
    CHECK(pump_until([&] { return monitor->pending == 0; }));
    monitor->dir = dir;
    DWORD start = GetTickCount();
    monitor_stop(monitor);
    CHECK(GetTickCount() - start < 500);
}
