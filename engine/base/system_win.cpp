#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdarg>
#include <cwchar>
#include <direct.h>
#include <string>

#include "engine/base/hooks.h"
#include "engine/base/log.h"
#include "engine/base/ownfiles.h"
#include "engine/base/system.h"
#include "engine/inf/parse.h"

enum : size_t { PATH_BUFFER = 4096 };
enum : DWORD { VOLUME_READ_ONLY = 0x80000 }; // FILE_READ_ONLY_VOLUME, newer than our headers' target
enum : int {
    YEAR_FIRST_SHOWN = 1000,
    YEAR_FIRST_SYSTEMTIME = 1601,
    YEAR_LAST_SYSTEMTIME = 30827,
    YEARS_CALENDAR_CYCLE = 400, // the Gregorian calendar repeats, weekdays too, every 400 years
};

int wformat(wchr_t *out, size_t size, const wchr_t *format, ...) {
    if (size == 0) return 0;
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(out, size - 1, format, args);
    va_end(args);
    // msvcrt leaves no terminator when it cuts, and says so with -1.
    size_t length = n < 0 || static_cast<size_t>(n) > size - 1 ? size - 1 : static_cast<size_t>(n);
    out[length] = 0;
    return static_cast<int>(length);
}

// ---- system folders ------------------------------------------------------------------------------

enum sysfolder_t { SYSFOLDER_SYSTEM, SYSFOLDER_WINDOWS, SYSFOLDER_PROGRAMS };

struct system_program_t {
    const wchar_t *name; // as callers give it, compared ignoring case
    sysfolder_t folder;
    const wchar_t *relative; // below that folder
};

// The program runs elevated from folders that others can write to (a stick, a downloads folder),
// so nothing of the system is ever looked up through the search path.
static const system_program_t system_programs[] = {
    {L"cmd", SYSFOLDER_SYSTEM, L"cmd.exe"},
    {L"cmd.exe", SYSFOLDER_SYSTEM, L"cmd.exe"},
    {L"SrClient.dll", SYSFOLDER_SYSTEM, L"SrClient.dll"},
    {L"devmgmt.msc", SYSFOLDER_SYSTEM, L"devmgmt.msc"},
    {L"explorer.exe", SYSFOLDER_WINDOWS, L"explorer.exe"},
    {L"iexplore.exe", SYSFOLDER_PROGRAMS, L"Internet Explorer\\iexplore.exe"},
};

static wstr_t sysfolder_path(sysfolder_t folder) {
    wchar_t path[MAX_PATH + 1] = L"";
    switch (folder) {
    case SYSFOLDER_SYSTEM: GetSystemDirectoryW(path, MAX_PATH); break;
    case SYSFOLDER_WINDOWS: GetWindowsDirectoryW(path, MAX_PATH); break;
    case SYSFOLDER_PROGRAMS: SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path); break;
    }
    return path;
}

wstr_t system_path(const wchr_t *name) {
    for (const system_program_t &program : system_programs) {
        if (_wcsicmp(name, program.name) != 0) continue;
        wstr_t folder = sysfolder_path(program.folder);
        if (folder.empty()) break;
        if (folder.back() != L'\\') folder += L'\\';
        return folder + program.relative;
    }
    return name;
}

// ---- starting programs ---------------------------------------------------------------------------

static int run_failed(const char *call, const wchar_t *program) {
    log_err("ERROR in run_command(): failed %s(%ws)\n", call, program);
    return RUN_COMMAND_FAILED;
}

int run_command(const wchr_t *program, const wchr_t *parameters, int show, int wait, bool *started) {
    bool dummy;
    if (!started) started = &dummy;
    *started = false;
    if (!parameters) parameters = L"";
    if (wcscmp(program, L"open") == 0) {
        log_con("Open '%ws'\n", parameters);
        HINSTANCE result = ShellExecuteW(nullptr, L"open", parameters, nullptr, nullptr, SW_SHOWNORMAL);
        if (reinterpret_cast<INT_PTR>(result) <= 32) return run_failed("ShellExecute", parameters);
        *started = true;
        return 0;
    }
    wstr_t path = system_path(program);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // No message boxes of the shell: unattended runs have nobody to close them; the log says it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = path.c_str();
    info.lpParameters = parameters;
    info.nShow = show;
    if (!ShellExecuteExW(&info)) return run_failed("ShellExecuteEx", path.c_str());
    *started = true;
    DWORD code = 0;
    // A document handed to a running program has no process of its own to wait for.
    if (info.hProcess) {
        if (wait == 1) {
            WaitForSingleObject(info.hProcess, INFINITE);
            GetExitCodeProcess(info.hProcess, &code);
        }
        CloseHandle(info.hProcess);
    }
    return wait == 1 ? static_cast<int>(code) : 0;
}

// ---- handles and classes -------------------------------------------------------------------------

int closehandle_log(void *handle, const wchr_t *owner, const wchr_t *label) {
    BOOL closed = CloseHandle(handle);
    if (!closed) log_err("ERROR in %ws(): failed CloseHandle(%ws)\n", owner, label);
    return closed;
}

int unregisterclass_log(const wchr_t *class_name, void *instance, const wchr_t *owner, const wchr_t *label) {
    BOOL done = UnregisterClassW(class_name, static_cast<HINSTANCE>(instance));
    if (!done) log_err("ERROR in %ws(): failed UnregisterClass(%ws)\n", owner, label);
    return done;
}

// ---- volumes and folders -------------------------------------------------------------------------

int can_write(const wchr_t *path) {
    wchar_t root[] = L"?:\\";
    const wchar_t *probe = nullptr; // the current drive's root
    if (path && path[0] && path[1] == L':') {
        root[0] = path[0];
        probe = root;
    }
    DWORD fs_flags = 0;
    if (!GetVolumeInformationW(probe, nullptr, 0, nullptr, nullptr, &fs_flags, nullptr, 0)) return 1;
    return fs_flags & VOLUME_READ_ONLY ? 0 : 1;
}

// A write that ends short without an error stopped at the end of the disk's free space.
static DWORD write_all(HANDLE file, const void *bytes, size_t size) {
    DWORD put = 0;
    if (!WriteFile(file, bytes, static_cast<DWORD>(size), &put, nullptr)) return GetLastError();
    return put == size ? 0 : ERROR_DISK_FULL;
}

wstr_t full_path(const wchr_t *path) {
    DWORD n = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (n == 0) return wstr_t();
    wstr_t full(n, 0);
    n = GetFullPathNameW(path, n, full.data(), nullptr);
    full.resize(n < full.size() ? n : 0);
    return full;
}

unsigned long handle_identity(void *handle, file_identity_t *id, bool *is_folder) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) return GetLastError();
    *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    if (is_folder) *is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return 0;
}

unsigned long file_identity(const wchr_t *path, file_identity_t *id, bool *is_folder) {
    HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    unsigned long error = handle_identity(handle, id, is_folder);
    CloseHandle(handle);
    return error;
}

unsigned long file_replace(const wchr_t *path, const void *bytes, size_t size, bool flush) {
    std::wstring temp = std::wstring(path) + L".tmp";
    ownfile_add(path);
    ownfile_add(temp.c_str());
    HANDLE file =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = write_all(file, bytes, size);
    if (!error && flush && !FlushFileBuffers(file)) error = GetLastError();
    if (!CloseHandle(file) && !error) error = GetLastError();
    DWORD move_flags = MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0);
    if (!error && !MoveFileExW(temp.c_str(), path, move_flags)) error = GetLastError();
    if (error) DeleteFileW(temp.c_str());
    return error;
}

// Length of the part of path that names no folder to create: "X:\", a leading '\', or the
// "\\server\share\" of a network path. Cutting there would only produce failed creations.
static size_t path_root_length(const wchar_t *path) {
    if (path[0] && path[1] == L':') return path[2] == L'\\' ? 3 : 2;
    if (path[0] != L'\\') return 0;
    if (path[1] != L'\\') return 1;
    size_t i = 2;
    for (int part = 0; part < 2; part++) {
        while (path[i] && path[i] != L'\\') i++;
        if (path[i]) i++;
    }
    return i;
}

static void mkdir_level(const wchar_t *path) {
    if (_wmkdir(path) != 0 && errno != EEXIST) log_err("ERROR in mkdir_r(): failed _wmkdir(%ws)\n", path);
}

void mkdir_r_nocheck(const wchr_t *path) {
    wchar_t buffer[PATH_BUFFER];
    wformat(buffer, PATH_BUFFER, L"%ws", path);
    size_t root = path_root_length(buffer);
    if (buffer[root] == 0) return; // a drive or share exists or cannot be made
    for (wchar_t *p = buffer + root; *p; p++) {
        if (*p != L'\\') continue;
        *p = 0;
        mkdir_level(buffer);
        *p = L'\\';
    }
    mkdir_level(buffer);
}

void mkdir_r(const wchr_t *path) {
    if (!can_write(path)) {
        log_err("ERROR in mkdir_r(): Write-protected,'%ws'\n", path);
        return;
    }
    mkdir_r_nocheck(path);
}

// ---- dates ---------------------------------------------------------------------------------------

static void copy_unknown(wchar_t *out) { wformat(out, STR_TEXT_SIZE, L"%ws", hooks_text_unknown()); }

// The short date in the locale, or in the user's own when this system does not know that locale
// (a snapshot's machine may have had one that is not installed here).
static bool format_short_date(LCID locale, const SYSTEMTIME *time, wchar_t *out) {
    if (GetDateFormatW(locale, DATE_SHORTDATE, time, nullptr, out, STR_TEXT_SIZE)) return true;
    return locale != LOCALE_USER_DEFAULT &&
           GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, time, nullptr, out, STR_TEXT_SIZE) != 0;
}

// Years before the system's calendar starts are formatted as the same day some 400-year cycles
// later, whose text differs only in the four-digit year, which is then put back.
static bool format_early_year(SYSTEMTIME time, int year, LCID locale, wchar_t *out) {
    int cycles = (YEAR_FIRST_SYSTEMTIME - year + YEARS_CALENDAR_CYCLE - 1) / YEARS_CALENDAR_CYCLE;
    time.wYear = static_cast<WORD>(year + cycles * YEARS_CALENDAR_CYCLE);
    FILETIME file_time;
    if (!SystemTimeToFileTime(&time, &file_time) || !FileTimeToSystemTime(&file_time, &time)) return false;
    if (!format_short_date(locale, &time, out)) return false;
    wchar_t shifted[8], real[8];
    wformat(shifted, 8, L"%04d", time.wYear);
    wformat(real, 8, L"%04d", year);
    for (wchar_t *found = wcsstr(out, shifted); found; found = wcsstr(found + 4, shifted))
        wmemcpy(found, real, 4);
    return true;
}

void str_date(const version_t *date, wchr_t *out) {
    if (date->year < YEAR_FIRST_SHOWN || date->year > YEAR_LAST_SYSTEMTIME || date->month < 0 ||
        date->day < 0 || date->month > 0xFFFF || date->day > 0xFFFF) {
        copy_unknown(out);
        return;
    }
    SYSTEMTIME time = {};
    time.wDay = static_cast<WORD>(date->day);
    time.wMonth = static_cast<WORD>(date->month);
    time.wYear = static_cast<WORD>(date->year);
    LCID locale = engine_hooks.shown_locale();
    if (locale == 0) locale = LOCALE_USER_DEFAULT;
    bool done;
    if (date->year < YEAR_FIRST_SYSTEMTIME) {
        done = format_early_year(time, date->year, locale, out);
    } else {
        // The round trip fills in the weekday.
        FILETIME file_time;
        if (SystemTimeToFileTime(&time, &file_time)) FileTimeToSystemTime(&file_time, &time);
        done = format_short_date(locale, &time, out);
    }
    if (!done) copy_unknown(out);
}
