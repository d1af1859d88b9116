#include "app/install/installer.h"

#include <process.h>
#include <shellapi.h>
#include <srrestoreptapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/bundle.h"
#include "app/install/autoclicker.h"
#include "app/cli.h"
#include "app/install/command.h"
#include "app/install/extractor.h"
#include "app/install/shortpath.h"
#include "app/list/manager.h"
#include "app/list/notify.h"
#include "app/resource.h"
#include "app/settings.h"
#include "app/ui/keys.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/match/candidate.h"
#include "engine/match/report.h"
#include "resources/resource_ids.h"

std::atomic<int64_t> install_total{0};
std::atomic<int64_t> install_completed{0};
std::atomic<int32_t> needreboot{0};
void (*install_autoclicker)(int32_t running) = autoclicker_set;

namespace {

enum : int32_t {
    ATTEMPTS_MAX = 61,   // extractor runs and one-second polls of one item, together
    POLL_MS = 1000,      // wait for a driverpack folder to come back
    SIMULATED_MS = 2000, // -disableinstall: how long a pretended call takes
    RESTART_BIT = static_cast<int32_t>(0x80000000u),
    EXIT_RESTART = 0x40000000, // ret_code: some installation asked for a restart
    FAILED_SHIFT = 16,         // ret_code: failed count above the installed count
    INSTALLED = 1,
    ERROR_WOW64 = static_cast<int32_t>(0xE0000235u), // ERROR_IN_WOW64: a 32-bit caller on 64-bit Windows
    PROGRESS_FULL = 1000,
    PROGRESS_EXTRACT = 900, // the share of an item's bar that its extraction fills before installing
    PROGRESS_HALF = 500,
    COMPLETE_UNITS = 100, // counters of an item whose INF needs no extraction
    STATUS_FIRST = STR_INST_EXTRACT,
    STATUS_PROGRESS_MASK = 0x100223, // bits (status - STATUS_FIRST) of statuses with a progress bar
    STATUS_PROGRESS_SPAN = 20,
    AUTOINSTALL_CYCLES_MAX = 16, // an unattended sequence ends even when every rescan finds more
    UNIQUE_TRIES = 1000,
};

constexpr wchr_t HELPER_NAME[] = W_("install64.exe");
constexpr wchr_t UNPACKED_NAME[] = W_("unpacked.7z");
constexpr wchr_t RESTORE_DLL[] = W_("SrClient.dll");
constexpr char RESTORE_ENTRY[] = "SRSetRestorePointW";
constexpr wchr_t RESTORE_DESCRIPTION[] = W_("Installed drivers");
constexpr DWORD RESTORE_BEGIN = 100;         // BEGIN_SYSTEM_CHANGE
constexpr DWORD RESTORE_DRIVER_INSTALL = 10; // DEVICE_DRIVER_INSTALL
constexpr wchr_t EXTRACTTO_COPY[] = W_("cvnapp.exe");
constexpr wchr_t EXTRACTTO_DRIVERS[] = W_("\\drivers");
constexpr DWORD INSTALL_FORCE = 1; // INSTALLFLAG_FORCE
constexpr WPARAM RESCAN_WPARAM = 7;
constexpr LPARAM RESCAN_BY_INSTALLER = 1;

typedef BOOL(WINAPI *update_driver_fn)(HWND, LPCWSTR, LPCWSTR, DWORD, PBOOL);
typedef BOOL(WINAPI *restore_point_fn)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS);

// One driverpack's extraction in this run: where it went and which INF folders came out whole.
struct archive_t {
    wstr_t path, name; // driverpack folder and file name, as the index has them
    wstr_t outdir;     // the run's folder for this archive
    bool whole;        // every file of the archive came out
    std::vector<wstr_t> folders;
    // Folders that were in a failed run beside another row's folder: any of them may be the one
    // that failed, so none is added to another row's command again; each comes out by a run of
    // its own on its row's turn.
    std::vector<wstr_t> set_aside;
};

// What one thread_install run wrote, so that the end removes exactly that.
struct run_t {
    wstr_t workdir;        // created by this run (installations); extractdir itself for extract-to
    bool own_workdir;      // the run made workdir and removes it
    int32_t workdir_error; // why no workdir could be made: each driver to extract fails with it
    wstr_t base;           // extractdir as the run found it
    bool base_created;     // the run made it, so it goes too when empty
    std::vector<archive_t> archives;
    int32_t installed, failed;
};

run_t run;
HANDLE install_thread;
wstr_t extractto_before; // extract-to gives extractdir this value back at its end

// Where the helper was written by this process, and the folder that holds it; both empty while
// none was written.
wstr_t helper_file;
wstr_t helper_dir;
bool helper_dir_own_base;
wstr_t helper_base;

// The automatic installation's sequence: sums over its cycles, and the candidates it tried.
int32_t sequence_installed, sequence_failed, sequence_cycles;
bool sequence_continues;
std::vector<wstr_t> sequence_tried;

int32_t ret_code_of(int32_t failed, int32_t installed) {
    int32_t code = failed * (1 << FAILED_SHIFT) + installed;
    if (needreboot) code |= EXIT_RESTART;
    return code;
}

int32_t failure_code(DWORD error) {
    return (error == 0 || error == INSTALLED) ? static_cast<int32_t>(ERROR_GEN_FAILURE)
                                              : static_cast<int32_t>(error);
}

// The same path as the wide file functions take it at any length: from MAX_PATH characters on,
// its full form in the long-path form. The archive library extracts that deep, and Windows itself
// reads, and removes, such a path only so.
wstr_t any_length(const wstr_t &path) {
    if (path.size() < MAX_PATH) return path;
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    wstr_t full(n, 0);
    n = n ? GetFullPathNameW(path.c_str(), n, full.data(), nullptr) : 0;
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    wstr_t out(n + SHORTPATH_PREFIX_ROOM, 0);
    shortpath_prefixed(full.c_str(), out.data());
    out.resize(wlen(out.c_str()));
    return out;
}

bool exists(const wstr_t &path) {
    return GetFileAttributesW(any_length(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
bool is_file(const wstr_t &path) {
    DWORD a = GetFileAttributesW(any_length(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

void repaint() { list_notify.repaint_list(); }

HWND main_window() { return bundle_view.window ? bundle_view.window() : nullptr; }

// Creates a folder of this process's own inside base; false (logged) when none can be made, with
// the Windows error of that in *error.
bool create_own_folder(const wstr_t &base, wstr_t &out, bool &base_created, int32_t *error) {
    base_created = !exists(base);
    mkdir_r(base.c_str());
    DWORD last = ERROR_ALREADY_EXISTS;
    for (int n = 0; n < UNIQUE_TRIES && last == ERROR_ALREADY_EXISTS; n++) {
        wchr_t name[64];
        wformat(name, 64, W_("\\run%lu_%d"), GetCurrentProcessId(), n);
        wstr_t path = base + name;
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            out = path;
            return true;
        }
        last = GetLastError();
    }
    *error = failure_code(last);
    print_error(static_cast<int>(last), W_("install: CreateDirectory()"));
    return false;
}

// Removes a folder and all in it, in this process. A link (junction or symbolic link) is removed
// itself; what it points at is never entered.
void remove_tree(const wstr_t &dir) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(any_length(dir + W_("\\*")).c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            wstr_t name = found.cFileName;
            if (name == W_(".") || name == W_("..")) continue;
            wstr_t path = dir + W_("\\") + name;
            wstr_t target = any_length(path);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(target.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
            bool folder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            if (folder && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                remove_tree(path);
                continue;
            }
            if (!(folder ? RemoveDirectoryW(target.c_str()) : DeleteFileW(target.c_str())))
                log_err("ERROR in remove_tree(): failed to remove '%ws' (%lu)\n", path.c_str(),
                        GetLastError());
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    if (!RemoveDirectoryW(any_length(dir).c_str()))
        log_err("ERROR in remove_tree(): failed to remove '%ws' (%lu)\n", dir.c_str(), GetLastError());
}

// The run's own folder goes; its base only when the run made it and nothing else is left there.
void remove_own(const wstr_t &dir, const wstr_t &base, bool base_created) {
    if (!dir.empty() && exists(dir)) remove_tree(dir);
    if (base_created) RemoveDirectoryW(base.c_str());
}

void forget_helper_in(const wstr_t &dir) {
    if (!helper_dir.empty() && helper_dir == dir) {
        helper_dir.clear();
        helper_file.clear();
    }
}

// Removes the helper's folder of its own (not the run's) unless the files are kept; either way the
// next installation writes the helper again.
void helper_remove(bool keep) {
    if (helper_dir.empty() || helper_dir == run.workdir) return;
    wstr_t dir = helper_dir;
    forget_helper_in(dir);
    if (!keep) remove_own(dir, helper_base, helper_dir_own_base);
}

// Whether a program in dir can be started: its whole path has fewer than MAX_PATH characters
// (Wine refuses a longer one even through its short form).
bool startable_in(const wstr_t &dir) {
    DWORD n = GetFullPathNameW((dir + W_("\\") + HELPER_NAME).c_str(), 0, nullptr, nullptr);
    return n > 0 && n <= MAX_PATH; // n counts the terminator
}

// Writes the helper from its resource into a folder this process made: the run's own, or one of
// its own in extractdir (-install, or a run that could not make its folder), or in the default
// folder when the run's folder is too deep to start a program from. True with its path.
bool helper_write(int32_t *error) {
    if (!helper_file.empty() && is_file(helper_file)) return true;
    bool in_run = !run.workdir.empty() && run.own_workdir;
    if (in_run && startable_in(run.workdir)) {
        helper_dir = run.workdir;
        helper_dir_own_base = false;
    } else {
        helper_base = (extractdir.empty() || in_run) ? install_defaultdir() : extractdir;
        if (!create_own_folder(helper_base, helper_dir, helper_dir_own_base, error)) {
            helper_dir.clear();
            return false;
        }
    }
    log_con("Dir: (%ws)\n", helper_dir.c_str());
    wstr_t path = helper_dir + W_("\\") + HELPER_NAME;
    const void *data = nullptr;
    size_t size = 0;
    get_resource(RES_HELPER64, &data, &size);
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = failure_code(GetLastError());
        log_con("Failed to create '%ws'\n", path.c_str());
        return false;
    }
    log_con("Created '%ws'\n", path.c_str());
    DWORD written = 0;
    bool ok =
        data && size && WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    if (!ok) *error = failure_code(data ? GetLastError() : ERROR_RESOURCE_NAME_NOT_FOUND);
    CloseHandle(h);
    if (!ok) {
        DeleteFileW(path.c_str());
        return false;
    }
    helper_file = path;
    return true;
}

// Runs the helper hidden and waits; its exit code, or the Windows error when it cannot start.
int32_t helper_run(const wchr_t *hwid, const wchr_t *inf) {
    int32_t error = 0;
    if (!helper_write(&error)) return error;
    // The helper lies where it can be started, unless even the default folder is that deep; then
    // its short form is the last chance.
    wchr_t program[SHORTPATH_CHARS];
    if (shortpath_fit(helper_file.c_str(), program) != 0) {
        log_err("ERROR in driver_install(): the helper's path is too long to start it: '%ws'\n",
                helper_file.c_str());
        return ERROR_FILENAME_EXCED_RANGE;
    }
    wstr_t params = install_quotearg(hwid) + W_(" ") + install_quotearg(inf);
    log_con("'%ws %ws'\n", program, params.c_str());
    wstr_t line = install_quotearg(program) + W_(" ") + params;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi)) {
        DWORD e = GetLastError();
        print_error(static_cast<int>(e), W_("driver_install(): CreateProcess()"));
        return failure_code(e);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = ERROR_GEN_FAILURE;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = failure_code(GetLastError());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int32_t>(code);
}

// The service's own function, from the system folder only.
update_driver_fn load_update_driver(HMODULE *module) {
    *module = LoadLibraryExW(system_path(W_("newdev.dll")).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!*module) return nullptr;
    return reinterpret_cast<update_driver_fn>(
        reinterpret_cast<void *>(GetProcAddress(*module, "UpdateDriverForPlugAndPlayDevicesW")));
}

// The INF path that the service and the helper get: the path itself, or its short form when it
// is too long for the service. False, logged, when no form of it fits.
bool service_path(const wchr_t *inf, wstr_t &path) {
    wchr_t fit[SHORTPATH_CHARS];
    if (shortpath_fit(inf, fit) != 0) {
        log_err("ERROR in driver_install(): an INF path of %u characters, too long for the service: '%ws'\n",
                static_cast<unsigned>(wlen(inf)), inf);
        return false;
    }
    path = fit;
    if (path != inf) log_con("Short path '%ws'\n", fit);
    return true;
}

// The service's own call, for a path that fits it.
void service_install(const wchr_t *hwid, const wchr_t *inf, int32_t *result, int32_t *restart) {
    HMODULE module = nullptr;
    update_driver_fn update = load_update_driver(&module);
    if (!update) {
        *result = failure_code(GetLastError());
        print_error(*result, W_("driver_install(): newdev.dll"));
    } else {
        BOOL reboot = FALSE;
        if (!update(nullptr, hwid, inf, INSTALL_FORCE, &reboot)) *result = failure_code(GetLastError());
        *restart = reboot ? 1 : 0;
    }
    if (module) FreeLibrary(module);
}

// The helper's installation, when the service refused a 32-bit caller.
void helper_install(const wchr_t *hwid, const wchr_t *inf, int32_t *result, int32_t *restart) {
    int32_t code = helper_run(hwid, inf);
    *result = code;
    if ((code & ~RESTART_BIT) == INSTALLED) {
        *restart = (code & RESTART_BIT) ? 1 : 0;
        *result = INSTALLED;
    } else if (code == 0) {
        *result = ERROR_GEN_FAILURE;
    }
}

// ---- the list -----------------------------------------------------------------------------------

manager_t *list() { return manager_cur; }

// Row install_item of the list on show, or null when a new list has no such row.
drvitem_t *current_row() {
    manager_t *m = list();
    int32_t i = install_item;
    if (i < FIXED_ITEM_COUNT || i >= manager_count(m)) return nullptr;
    return manager_row(m, i);
}

drvitem_t *fixed(int32_t index) { return manager_row(list(), index); }

bool checked(const drvitem_t *row) { return row && (row->checked & CHECKED_MARK); }

// A row the pass handles: a checked, shown device row with a candidate.
bool handleable(const drvitem_t *row) { return checked(row) && row->visible && row->hwidmatch; }

wstr_t widen(const char *s) { return text_widen(s ? s : "", CODEPAGE_ANSI); }

// What identifies a candidate across lists and rescans.
wstr_t candidate_key(const hwidmatch_t *hm) {
    return widen(hwidmatch_gethwid(hm)) + W_("|") + hwidmatch_getdrppath(hm) + W_("|") +
           hwidmatch_getdrpfilename(hm) + W_("|") + widen(hwidmatch_getinfpath(hm)) +
           widen(hwidmatch_getinffilename(hm));
}

bool same_archive(const hwidmatch_t *a, const hwidmatch_t *b) {
    return wview_t(hwidmatch_getdrppath(a)) == hwidmatch_getdrppath(b) &&
           wview_t(hwidmatch_getdrpfilename(a)) == hwidmatch_getdrpfilename(b);
}

archive_t &archive_of(const hwidmatch_t *hm) {
    for (archive_t &a : run.archives)
        if (a.path == hwidmatch_getdrppath(hm) && a.name == hwidmatch_getdrpfilename(hm)) return a;
    archive_t a;
    a.path = hwidmatch_getdrppath(hm);
    a.name = hwidmatch_getdrpfilename(hm);
    a.whole = false;
    if (run.own_workdir)
        a.outdir = run.workdir + W_("\\") + std::to_wstring(run.archives.size() + 1);
    else
        a.outdir = run.workdir;
    run.archives.push_back(a);
    return run.archives.back();
}

// Every root folder stands for the whole archive.
bool same_folder(const wstr_t &a, const wstr_t &b) {
    return a == b || (install_isrootfolder(a) && install_isrootfolder(b));
}

bool listed(const std::vector<wstr_t> &folders, const wstr_t &folder) {
    for (const wstr_t &f : folders)
        if (same_folder(f, folder)) return true;
    return false;
}

bool extracted(const archive_t &a, const wstr_t &folder) { return a.whole || listed(a.folders, folder); }

wstr_t join_inf(const wstr_t &dir, const wstr_t &folder, const wstr_t &file) {
    if (install_isrootfolder(folder)) return dir + W_("\\") + file;
    return dir + W_("\\") + folder + file;
}

// An INF's file name from an index is a name: no folder, drive, stream or wildcard in it.
bool safe_filename(const wstr_t &file) {
    return install_safefolder(file) && file.find_first_of(W_("\\/")) == wstr_t::npos;
}

// Names in the index are 8-bit text: a letter that the code page lacks was stored as '?', which
// no file name holds.
bool lost_letters(const wstr_t &name) { return name.find(W_('?')) != wstr_t::npos; }

// The whole path of an archive, so that it begins with a drive or a share, never with '-' or '@'.
wstr_t full_path(const wstr_t &path) {
    wchr_t buffer[MAX_PATH * 4];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
    if (n == 0 || n >= MAX_PATH * 4) return wstr_t();
    return buffer;
}

void item_complete() {
    install_total = COMPLETE_UNITS;
    install_completed = 0;
    if (runmode != RUNMODE_EXIT && installmode != INSTALLMODE_STOPPING && checked(current_row())) {
        install_completed = COMPLETE_UNITS;
        repaint();
    }
    repaint();
}

// ---- one item -----------------------------------------------------------------------------------

// What a row reads while its INF folder is extracted.
int32_t extracting_status() {
    return (install_flags & INSTFLAG_INSTALL) ? STR_INST_EXTRACT : STR_EXTR_EXTRACTING;
}

// The extractor's command for the item and the later checked rows of the same archive whose
// folders are still to come out and were not set aside. folders gets the folders of the rows it
// serves, the item's first (a root folder among them when it takes the whole archive).
wstr_t build_command(int32_t index, archive_t &a, bool &whole, std::vector<wstr_t> &folders) {
    manager_t *m = list();
    const hwidmatch_t *hm = manager_row(m, index)->hwidmatch;
    wstr_t archive = full_path(a.path + W_("\\") + a.name);
    if (!install_safepath(archive) || !install_safepath(a.outdir)) return wstr_t();
    folders.clear();
    whole = false;
    for (int32_t j = index; j < manager_count(m) && !whole; j++) {
        const drvitem_t *row = manager_row(m, j);
        if (!handleable(row) || !same_archive(hm, row->hwidmatch)) continue;
        wstr_t folder = widen(hwidmatch_getinfpath(row->hwidmatch));
        if (j != index && (extracted(a, folder) || listed(a.set_aside, folder))) continue;
        if (install_isrootfolder(folder)) {
            whole = true; // a root INF may need any file of its archive
            folders.push_back(folder);
            break;
        }
        if (!install_safefolder(folder)) {
            if (j == index) return wstr_t();
            continue; // that row fails on its own turn
        }
        folders.push_back(folder);
        if (install_command(archive, a.outdir, folders).empty()) {
            folders.pop_back(); // did not fit: that row gets a run of its own
            if (j == index) return wstr_t();
        }
    }
    return install_command(archive, a.outdir, whole ? std::vector<wstr_t>() : folders);
}

// After a failed run of a command that served other rows' folders too: the item's own folder
// alone (folders[0], never a root folder here), and the others set aside. False, with nothing
// changed, when the run served the item alone.
bool narrow_to_own(archive_t &a, bool &whole, std::vector<wstr_t> &folders, wstr_t &command) {
    std::vector<wstr_t> others;
    for (const wstr_t &f : folders)
        if (!same_folder(f, folders[0]) && !listed(others, f)) others.push_back(f);
    if (others.empty()) return false;
    for (const wstr_t &f : others)
        if (!listed(a.set_aside, f)) a.set_aside.push_back(f);
    folders.resize(1);
    whole = false;
    command = install_command(full_path(a.path + W_("\\") + a.name), a.outdir, folders);
    return true;
}

// Polls for a driverpack folder that is gone (a stick taken out), one attempt per second.
void wait_for_driverpack(const archive_t &a, int32_t *attempts) {
    log_con("Waiting for driverpacks to become available.");
    while (checked(current_row()) && installmode == INSTALLMODE_INSTALLING && *attempts < ATTEMPTS_MAX &&
           !exists(a.path)) {
        log_con(".");
        (*attempts)++;
        LeaveCriticalSection(&sync_cs);
        Sleep(POLL_MS);
        EnterCriticalSection(&sync_cs);
    }
    log_con("OK\n");
}

// Extracts the item's INF folder (and those of later rows of its archive). Returns the result.
int32_t extract_item(int32_t index, archive_t &a, const wstr_t &inf) {
    bool whole = false;
    std::vector<wstr_t> folders;
    wstr_t command = build_command(index, a, whole, folders);
    drvitem_t *row = current_row();
    row->install_status = extracting_status();
    repaint();
    if (command.empty()) {
        log_err("ERROR in thread_install: unusable names for '%ws\\%ws'\n", a.path.c_str(), a.name.c_str());
        return EXTRACT_CMDLINE;
    }
    log_con("Extracting via '%ws'\n", command.c_str());
    mkdir_r(a.outdir.c_str());
    int32_t result = 0;
    int32_t attempts = 0;
    bool ran = false; // a stop or an uncheck before the item's own run extracts nothing and fails nothing
    for (;;) {
        row = current_row();
        if (!checked(row)) {
            fixed(FIXED_INSTALL)->install_status = STR_INST_STOPPING;
            break;
        }
        if (installmode != INSTALLMODE_INSTALLING || attempts >= ATTEMPTS_MAX) break;
        attempts++;
        ran = true;
        LeaveCriticalSection(&sync_cs);
        result = sevenzip_console_main(command);
        EnterCriticalSection(&sync_cs);
        log_con("%d\n", result);
        // A whole archive's run that did not end well wrote over every folder that came out before.
        if (result != EXTRACT_OK && whole) a.folders.clear();
        row = current_row();
        if (result == EXTRACT_OK) {
            if (!checked(row)) fixed(FIXED_INSTALL)->install_status = STR_INST_STOPPING;
            break;
        }
        if (result == EXTRACT_STOPPED) {
            // Stopped by unchecking the row (which the installation row then says), by a stop of
            // the whole run, or by a console break that every later run repeats.
            if (!checked(row)) fixed(FIXED_INSTALL)->install_status = STR_INST_STOPPING;
            break;
        }
        if (result == EXTRACT_ERROR) {
            log_con("Error, checking for driverpack availability...");
            if (!exists(a.path)) {
                wait_for_driverpack(a, &attempts);
                continue;
            }
        }
        // What failed may be another row's folder: the item's own folder gets a run of its own
        // (at least one, whatever the attempts so far), and nothing of the failed run counts.
        if (narrow_to_own(a, whole, folders, command)) {
            if (result == EXTRACT_ERROR) log_con("OK\n");
            log_con("Extracting alone via '%ws'\n", command.c_str());
            attempts = std::min(attempts, ATTEMPTS_MAX - 1);
            ran = false;
            continue;
        }
        if (result == EXTRACT_ERROR) break;
    }
    if (!ran && checked(row)) {
        // Stopped before its run: nothing came out, so the row neither reads as extracted nor
        // goes on to its installation.
        row->install_status = STR_INST_STOPPING;
        row->checked &= ~CHECKED_MARK;
    }
    if (result == EXTRACT_OK && ran && !is_file(inf)) {
        log_err("ERROR in thread_install: the extraction left no '%ws'\n", inf.c_str());
        result = EXTRACT_ERROR;
    }
    if (result == EXTRACT_OK && ran) {
        if (whole)
            a.whole = true;
        else
            a.folders.insert(a.folders.end(), folders.begin(), folders.end());
    }
    return result;
}

void install_one(drvitem_t *row, const wstr_t &inf) {
    int32_t result = INSTALLED, restart = 0;
    wstr_t hwid = widen(hwidmatch_gethwid(row->hwidmatch));
    log_con("Install32 '%ws','%ws'\n", hwid.c_str(), inf.c_str());
    row->install_status = STR_INST_INSTALL;
    repaint();
    bool ran = installmode == INSTALLMODE_INSTALLING;
    LeaveCriticalSection(&sync_cs);
    if (ran) driver_install(hwid.c_str(), inf.c_str(), &result, &restart);
    EnterCriticalSection(&sync_cs);
    row = current_row();
    if (ran) {
        if (result == INSTALLED)
            run.installed++;
        else
            run.failed++;
    }
    log_con("Ret %d(%X),%d\n\n", result, result, restart);
    if (restart) needreboot = 1; // asked for whether or not the row is still in the list
    if (!row) return;
    if (installmode == INSTALLMODE_STOPPING) {
        row->install_status = STR_INST_STOPPING;
        fixed(FIXED_INSTALL)->install_status = STR_INST_STOPPING;
        manager_selectnone(list());
    } else {
        if (result == INSTALLED) {
            row->install_status = restart ? STR_INST_REBOOT : STR_INST_OK;
        } else {
            row->val1 = result;
            row->install_status = STR_INST_FAILED;
        }
    }
    row->progress = 0;
}

void handle_item(int32_t i) {
    drvitem_t *row = manager_row(list(), i);
    install_item = i;
    install_completed = 0;
    log_con("Installing $%04d\n", i);
    hwidmatch_widths_t widths = {};
    hwidmatch_print(row->hwidmatch, &widths);
    const hwidmatch_t *hm = row->hwidmatch;
    wstr_t folder = widen(hwidmatch_getinfpath(hm));
    wstr_t file = widen(hwidmatch_getinffilename(hm));
    wstr_t drppath = hwidmatch_getdrppath(hm);
    bool loose = wstr_t(hwidmatch_getdrpfilename(hm)).find(UNPACKED_NAME) != wstr_t::npos;
    sequence_tried.push_back(candidate_key(hm));
    wstr_t inf;
    int32_t result = 0;
    bool names_ok = safe_filename(file) && (install_isrootfolder(folder) || install_safefolder(folder));
    if (lost_letters(folder) || lost_letters(file)) {
        // Another folder may hold the name with look-alike letters: nothing is extracted in its place.
        log_err("ERROR in thread_install: '%ws%ws' holds letters that the system's code page lacks\n",
                folder.c_str(), file.c_str());
        result = ERROR_NO_UNICODE_TRANSLATION;
        row->install_status = extracting_status();
    } else if (!names_ok) {
        log_err("ERROR in thread_install: unusable INF name '%ws%ws'\n", folder.c_str(), file.c_str());
        result = EXTRACT_CMDLINE;
        row->install_status = extracting_status();
    } else if (loose) {
        log_con("Unpacked '%ws'\n", drppath.c_str());
        inf = join_inf(drppath, folder, file);
        item_complete();
    } else if (run.workdir.empty()) {
        log_err("ERROR in thread_install: nowhere to extract '%ws%ws'\n", folder.c_str(), file.c_str());
        result = run.workdir_error;
        row->install_status = extracting_status();
    } else {
        archive_t &a = archive_of(hm);
        inf = join_inf(a.outdir, folder, file);
        if (extracted(a, folder) && is_file(inf)) {
            log_con("Already unpacked(%ws)\n", inf.c_str());
            item_complete();
        } else {
            result = extract_item(i, a, inf);
            log_con("Ret %d\n", result);
        }
    }
    row = current_row();
    if (!row) return;
    if (result != 0 && row->install_status != STR_INST_STOPPING) {
        // A failed extraction counts as a failed driver, unless the user stopped it.
        bool stopped = result == EXTRACT_STOPPED && (installmode != INSTALLMODE_INSTALLING || !checked(row));
        if ((install_flags & INSTFLAG_INSTALL) && !stopped) run.failed++;
        row->install_status = STR_EXTR_FAILED;
        row->val1 = result;
        row->checked &= ~CHECKED_MARK;
    }
    if (install_flags & INSTFLAG_EXTRACT) {
        if (checked(row)) row->install_status = STR_EXTR_OK;
    } else if (checked(row)) {
        install_one(row, inf);
        row = current_row();
    } else {
        row->progress = 0;
    }
    if (row) row->checked &= ~CHECKED_MARK;
    // The whole window: the Install button counts the check marks that remain.
    list_notify.repaint_main();
}

bool any_handleable() {
    manager_t *m = list();
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(m); i++)
        if (handleable(manager_row(m, i))) return true;
    return false;
}

void run_pass() {
    for (int32_t i = 1; i < manager_count(list()) && installmode == INSTALLMODE_INSTALLING; i++) {
        if (i < FIXED_ITEM_COUNT) continue;
        if (!handleable(manager_row(list(), i))) continue;
        handle_item(i);
    }
}

// ---- restore point ------------------------------------------------------------------------------

// Asks for a restore point before drivers are installed, with sync_cs left for as long as the
// system takes; a run with installation disabled only waits. Logs and returns the system's answer.
BOOL ask_restore_point(restore_point_fn set) {
    RESTOREPOINTINFOW request = {};
    request.dwEventType = RESTORE_BEGIN;
    request.dwRestorePtType = RESTORE_DRIVER_INSTALL;
    wcsncpy(request.szDescription, RESTORE_DESCRIPTION, MAX_DESC_W - 1);
    STATEMGRSTATUS answer = {};
    LeaveCriticalSection(&sync_cs);
    BOOL result = TRUE;
    if (flags & FLAG_DISABLEINSTALL)
        Sleep(SIMULATED_MS);
    else
        result = set(&request, &answer);
    EnterCriticalSection(&sync_cs);
    log_con("rt rest point{ %d(%d)\n", result, static_cast<int>(answer.nStatus));
    return result;
}

void restore_point() {
    drvitem_t *restore = fixed(FIXED_RESTOREPOINT);
    HMODULE module = LoadLibraryW(system_path(RESTORE_DLL).c_str());
    restore_point_fn set = module ? reinterpret_cast<restore_point_fn>(
                                        reinterpret_cast<void *>(GetProcAddress(module, RESTORE_ENTRY)))
                                  : nullptr;
    if (!set) {
        restore->install_status = STR_REST_FAILED;
        log_err("ERROR in thread_install: Failed to create restore point %d,%d\n",
                static_cast<int>(reinterpret_cast<intptr_t>(module)),
                static_cast<int>(reinterpret_cast<intptr_t>(set)));
        repaint();
    } else {
        install_item = FIXED_RESTOREPOINT;
        restore->progress = PROGRESS_HALF;
        restore->install_status = STR_REST_CREATING;
        repaint();
        BOOL result = ask_restore_point(set);
        restore = fixed(FIXED_RESTOREPOINT);
        if (result) {
            restore->progress = PROGRESS_FULL;
            restore->install_status = STR_REST_CREATED;
        } else {
            restore->install_status = STR_REST_FAILED;
            log_err("ERROR in thread_install: Failed to create restore point\n");
        }
        repaint();
    }
    if (module) FreeLibrary(module);
    restore->checked &= ~CHECKED_MARK;
    restore->progress = 0;
    list_notify.restorepoint_box(0);
}

// ---- the end ------------------------------------------------------------------------------------

void run_end() {
    if (install_flags & INSTFLAG_EXTRACT) {
        wstr_t shown = extractdir; // the chosen folder, above its "drivers"
        size_t slash = shown.find_last_of(W_('\\'));
        if (slash != wstr_t::npos) shown.resize(slash);
        log_con("%ws\n", shown.c_str());
        ShellExecuteW(nullptr, L"explore", shown.c_str(), nullptr, nullptr, SW_SHOW);
        fixed(FIXED_INSTALL)->visible = 0;
        manager_installclose(list());
        list_notify.layout(list());
        extractdir = extractto_before;
    } else if (!(flags & FLAG_KEEPTEMPFILES)) {
        forget_helper_in(run.workdir);
        remove_own(run.own_workdir ? run.workdir : wstr_t(), run.base, run.base_created);
        helper_remove(false);
    } else {
        forget_helper_in(run.workdir); // kept files are not ours to run again
        helper_remove(true);
    }
    drvitem_t *status = fixed(FIXED_INSTALL);
    status->progress = 0;
    if (installmode == INSTALLMODE_STOPPING) {
        flags &= ~FLAG_AUTOINSTALL;
        installmode = INSTALLMODE_NONE;
    } else if (installmode == INSTALLMODE_INSTALLING) {
        installmode = INSTALLMODE_FINISHED;
        status->install_status = needreboot ? STR_INST_COMPLITED_RB : STR_INST_COMPLITED;
    }
    install_item = 0;
    log_con("Mode:%d\n", static_cast<int>(installmode));
    if (install_flags & INSTFLAG_INSTALL) {
        sequence_installed += run.installed;
        sequence_failed += run.failed;
        ret_code = ret_code_of(sequence_failed, sequence_installed);
    }
}

} // namespace

// ---- interface ----------------------------------------------------------------------------------

wstr_t install_defaultdir() {
    wchr_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    wstr_t dir = (n > 0 && n <= MAX_PATH) ? wstr_t(temp, n) : wstr_t(W_("."));
    while (!dir.empty() && (dir.back() == W_('\\') || dir.back() == W_('/'))) dir.pop_back();
    return dir + W_("\\CVN");
}

void install_setextractdir() {
    if (!(flags & FLAG_EXTRACTDIR)) extractdir = install_defaultdir();
}

bool install_start(int32_t start_flags) {
    int32_t expected = INSTALLMODE_NONE;
    if (!installmode.compare_exchange_strong(expected, INSTALLMODE_INSTALLING)) {
        expected = INSTALLMODE_FINISHED;
        if (!installmode.compare_exchange_strong(expected, INSTALLMODE_INSTALLING)) return false;
    }
    if (!sequence_continues) {
        sequence_installed = sequence_failed = sequence_cycles = 0;
        sequence_tried.clear();
    }
    sequence_continues = false;
    if (install_thread) {
        WaitForSingleObject(install_thread, INFINITE); // the previous run has already ended its work
        closehandle_log(install_thread, W_("install_start"), W_("thr"));
        install_thread = nullptr;
    }
    install_flags = start_flags;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, thread_install, nullptr, 0, nullptr));
    if (!thread) {
        log_err("ERROR in install_start(): failed to start thread_install\n");
        installmode = INSTALLMODE_NONE;
        return false;
    }
    install_thread = thread;
    return true;
}

unsigned __stdcall thread_install(void *) {
    extract_progress = {install_settotal, install_setcompleted};
    EnterCriticalSection(&sync_cs);
    installmode = INSTALLMODE_INSTALLING;
    run = run_t();
    run.base = extractdir;
    drvitem_t *status = fixed(FIXED_INSTALL);
    status->install_status = (install_flags & INSTFLAG_INSTALL) ? STR_INST_INSTALLING : STR_EXTR_EXTRACTING;
    status->visible = VISIBLE_FILTER;
    list_notify.layout(list());
    if (install_flags & INSTFLAG_EXTRACT) {
        run.workdir = extractdir;
        run.own_workdir = false;
    } else if (!create_own_folder(run.base, run.workdir, run.base_created, &run.workdir_error)) {
        // Every driver that needs extracting fails with this error, and the run ends as any
        // finished one does, so that an unattended run goes on to its end.
        log_err("ERROR in thread_install: no folder to extract into under '%ws'\n", run.base.c_str());
        run.workdir.clear();
    } else {
        run.own_workdir = true;
    }
    if (fixed(FIXED_RESTOREPOINT)->checked & CHECKED_MARK) restore_point();
    do {
        run_pass();
    } while (installmode == INSTALLMODE_INSTALLING && any_handleable());
    run_end();
    LeaveCriticalSection(&sync_cs);
    HWND window = main_window();
    if (window) PostMessageW(window, WM_DEVICECHANGE, RESCAN_WPARAM, RESCAN_BY_INSTALLER);
    repaint();
    return 0;
}

bool install_extractto(const wchr_t *folder) {
    if (installmode != INSTALLMODE_NONE) return false;
    wchr_t self[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    wstr_t copy = wstr_t(folder) + W_("\\") + EXTRACTTO_COPY;
    if (n == 0 || n >= MAX_PATH * 4 || !CopyFileW(self, copy.c_str(), FALSE))
        log_err("ERROR in extractto(): failed CopyFile(%ws,%ws)\n", n ? self : W_(""), copy.c_str());
    extractto_before = extractdir;
    extractdir = wstr_t(folder) + EXTRACTTO_DRIVERS;
    if (install_start(INSTFLAG_EXTRACT)) return true;
    extractdir = extractto_before;
    return false;
}

void driver_install(const wchr_t *hwid, const wchr_t *inf, int32_t *result, int32_t *restart) {
    *result = INSTALLED;
    *restart = 0;
    if (install_autoclicker) install_autoclicker(1);
    if (flags & FLAG_DISABLEINSTALL) {
        Sleep(SIMULATED_MS);
        *restart = 1;
    } else {
        wstr_t path;
        if (!service_path(inf, path)) {
            *result = ERROR_FILENAME_EXCED_RANGE;
        } else {
            service_install(hwid, path.c_str(), result, restart);
            if (*result == ERROR_WOW64) helper_install(hwid, path.c_str(), result, restart);
        }
    }
    if (install_autoclicker) install_autoclicker(0);
    if (*result == INSTALLED) cli_saveinstalledid(hwid);
}

void install_request(const wchr_t *hwid, const wchr_t *inf) {
    log_con("Install '%ws','%ws'\n", hwid, inf);
    extractdir = install_defaultdir();
    installmode = INSTALLMODE_INSTALLING;
    int32_t result = 0, restart = 0;
    driver_install(hwid, inf, &result, &restart);
    ret_code = result;
    needreboot = restart;
    log_con("Ret: %X,%d\n", ret_code, static_cast<int>(needreboot));
    if (needreboot) ret_code |= RESTART_BIT;
    helper_remove(false);
    installmode = INSTALLMODE_NONE;
    runmode = RUNMODE_EXIT;
}

void install_settotal(int64_t total) {
    install_completed = 0;
    install_total = total;
}

int32_t install_setcompleted(int64_t completed) {
    if (runmode == RUNMODE_EXIT) return EXTRACT_GO_ON;
    if (installmode == INSTALLMODE_STOPPING) return EXTRACT_ABORT;
    manager_t *m = list();
    int32_t i = install_item;
    if (i < 0 || i >= manager_count(m) || !(manager_row(m, i)->checked & CHECKED_MARK)) return EXTRACT_ABORT;
    install_completed = completed;
    repaint();
    return EXTRACT_GO_ON;
}

bool status_hasprogress(int32_t status) {
    int32_t bit = status - STATUS_FIRST;
    return bit >= 0 && bit <= STATUS_PROGRESS_SPAN && ((STATUS_PROGRESS_MASK >> bit) & 1);
}

void install_itemprogress() {
    manager_t *m = list();
    int32_t i = install_item;
    if (i < 0 || i >= manager_count(m)) return;
    drvitem_t *row = manager_row(m, i);
    if (!status_hasprogress(row->install_status)) {
        row->progress = 0;
        return;
    }
    int64_t total = install_total;
    int32_t factor = ((install_flags & INSTFLAG_INSTALL) && (row->checked & CHECKED_MARK)) ? PROGRESS_EXTRACT
                                                                                           : PROGRESS_FULL;
    row->progress = total ? static_cast<int32_t>(static_cast<double>(install_completed) * factor /
                                                 static_cast<double>(total))
                          : 0;
}

void install_totalprogress(manager_t *manager) {
    drvitem_t *status = manager_row(manager, FIXED_INSTALL);
    if (installmode == INSTALLMODE_NONE) {
        status->progress = 0;
        return;
    }
    int32_t count = manager_count(manager);
    if (count <= FIXED_ITEM_COUNT) return;
    int32_t n = 0, f = 0;
    for (int32_t i = FIXED_ITEM_COUNT; i < count; i++) {
        const drvitem_t *row = manager_row(manager, i);
        bool marked = row->checked & CHECKED_MARK;
        if (marked || row->install_status) n++;
        if (!marked && row->install_status) f++;
    }
    if (n == 0) return;
    int32_t item = install_item;
    int32_t share = 0;
    if (item >= 0 && item < count && (manager_row(manager, item)->checked & CHECKED_MARK))
        share = manager_row(manager, item)->progress / n;
    status->progress =
        share + static_cast<int32_t>(static_cast<double>(f) * static_cast<double>(PROGRESS_FULL) / n);
    status->val1 = f;
    status->val2 = n;
}

void install_handover(HWND window) {
    if (!(flags & FLAG_AUTOINSTALL)) {
        int32_t finished = INSTALLMODE_FINISHED;
        installmode.compare_exchange_strong(finished, INSTALLMODE_NONE);
        return;
    }
    int32_t mode = installmode;
    if (mode == INSTALLMODE_INSTALLING || mode == INSTALLMODE_STOPPING) return;
    EnterCriticalSection(&sync_cs);
    manager_t *m = list();
    manager_selectall(m);
    // A candidate this sequence already tried is not tried again: the sequence ends even when the
    // system keeps recommending a driver that it has installed (or refused).
    int32_t found = 0;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(m); i++) {
        drvitem_t *row = manager_row(m, i);
        if (!(row->checked & CHECKED_MARK)) continue;
        bool tried = false;
        if (row->hwidmatch && mode == INSTALLMODE_FINISHED)
            for (const wstr_t &key : sequence_tried)
                if (key == candidate_key(row->hwidmatch)) tried = true;
        if (tried || !handleable(row))
            row->checked &= ~CHECKED_MARK;
        else
            found++;
    }
    LeaveCriticalSection(&sync_cs);
    if (mode == INSTALLMODE_NONE) {
        install_setextractdir();
        install_start(INSTFLAG_INSTALL);
        return;
    }
    if (found > 0 && ++sequence_cycles >= AUTOINSTALL_CYCLES_MAX) {
        log_err("ERROR in install_handover(): automatic installation stopped after %d cycles\n",
                sequence_cycles);
        found = 0;
    }
    if (found == 0) flags &= ~FLAG_AUTOINSTALL;
    log_con("Autoinstall rescan: %d found\n", found);
    if (found > 0) {
        install_setextractdir();
        sequence_continues = true;
        if (!install_start(INSTFLAG_INSTALL)) sequence_continues = false;
        return;
    }
    installmode = INSTALLMODE_NONE;
    const wstr_t &command = needreboot ? finishrb_cmd : finish_cmd;
    if (!command.empty()) run_command(W_("cmd"), (W_(" /c ") + command).c_str(), SW_HIDE, 0);
    if ((flags & FLAG_AUTOCLOSE) && window) PostMessageW(window, WM_CLOSE, 0, 0);
}

void install_stopandwait() {
    if (!install_thread) return;
    int32_t running = INSTALLMODE_INSTALLING;
    installmode.compare_exchange_strong(running, INSTALLMODE_STOPPING);
    WaitForSingleObject(install_thread, INFINITE);
    closehandle_log(install_thread, W_("install_stopandwait"), W_("thr"));
    install_thread = nullptr;
}
