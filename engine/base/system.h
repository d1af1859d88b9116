// Operating-system helpers that both the engine and the application use, and the texts of dates
// and versions that reports and the user interface show. Failures are logged; nothing throws.
// Handles and module instances are passed as void * so that this header needs no <windows.h>;
// everything below the Windows line exists only in the Windows build.
#pragma once
#include <compare>
#include <cstddef>

#include "engine/base/wide.h"

struct version_t;

// Wide characters that str_date and str_version write at most, terminator included.
enum : size_t { STR_TEXT_SIZE = 100 };

// The runtime library's text for an errno number; "Unknown error" outside 1 to 42 and for the
// numbers it has no text for. errno_msg (log.h) gives the text of the current errno.
const wchr_t *errno_text(int number);

// STR_HINT_VERSION followed by "a.b.c.d", or by STR_HINT_UNKNOWN when ver1 is negative.
void str_version(const version_t *version, wchr_t *out);

// The date's day, month and year in the short date format of the locale of the state on show
// (the user's own when this system lacks that locale), or STR_HINT_UNKNOWN when the year is below
// 1000 or the date cannot be formatted.
void str_date(const version_t *date, wchr_t *out);

// ---- Windows only -------------------------------------------------------------------------------

// The result of run_command for a program that could not be started.
enum : int { RUN_COMMAND_FAILED = -1 };

// Starts a program through the shell with the given show command (SW_*). With wait 1 it waits
// without time limit and returns the program's exit code, otherwise it returns 0 at once. A bare
// system name ("cmd", "explorer.exe", "devmgmt.msc", "iexplore.exe") is started by its full path
// in the system's folders (system_path), never from the current or the program's folder.
// The program "open" (exact) opens the document or folder named by parameters instead, and is
// never waited for. When nothing could be started the failure is logged, the result is
// RUN_COMMAND_FAILED and *started (when given) is false; a program's own exit code can look the
// same, so callers that must tell them apart pass `started`.
int run_command(const wchr_t *program, const wchr_t *parameters, int show, int wait, bool *started = nullptr);

// Full path of a system DLL or program known by its bare name: "cmd" (or "cmd.exe"),
// "SrClient.dll", "devmgmt.msc" in the system folder, "explorer.exe" in the Windows folder,
// "iexplore.exe" in Program Files. Every other name comes back unchanged. A 32-bit process on
// 64-bit Windows gets the system folder's 32-bit view.
wstr_t system_path(const wchr_t *name);

// Closes a handle; on failure logs "ERROR in <owner>(): failed CloseHandle(<label>)". Returns the
// close result (non-zero on success).
int closehandle_log(void *handle, const wchr_t *owner, const wchr_t *label);

// Unregisters a window class of a module instance (HINSTANCE); on failure logs "ERROR in
// <owner>(): failed UnregisterClass(<label>)". Returns the result (non-zero on success).
int unregisterclass_log(const wchr_t *class_name, void *instance, const wchr_t *owner, const wchr_t *label);

// 0 when the volume of path ("X:..." names the drive; anything else, null included, means the
// current drive) is read-only, else 1. A volume that cannot be asked counts as writable, so the
// writer tries and reports its own failure.
int can_write(const wchr_t *path);

// The full path that the system makes of path (against the current folder, with "." and ".."
// steps and repeated separators resolved), as every file function sees it; empty when it has none.
wstr_t full_path(const wchr_t *path);

// What names a file or folder whatever its path's spelling ("\\?\", "\\.\", another drive letter,
// a short name, a junction or a link): its volume serial number and its file index.
struct file_identity_t {
    unsigned long volume = 0, index_high = 0, index_low = 0;
    auto operator<=>(const file_identity_t &) const = default;
};
// 0 with the identity of what an open handle names, else the Windows error.
unsigned long handle_identity(void *handle, file_identity_t *id, bool *is_folder = nullptr);
// The same for the file or folder at path, opened without access, so that no writer is kept out.
unsigned long file_identity(const wchr_t *path, file_identity_t *id, bool *is_folder = nullptr);

// Writes size bytes into path through a temporary file beside it (path + ".tmp") and a rename, so
// that the file under its own name is always the old one or the whole new one. With `flush` the
// bytes reach the disk before the rename. Returns 0, or the Windows error of the step that failed
// (ERROR_DISK_FULL for a write that stopped short); the temporary file is removed then.
unsigned long file_replace(const wchr_t *path, const void *bytes, size_t size, bool flush);

// Creates every missing folder of path, level by level; a level that fails is logged and the
// next one still tried. mkdir_r first checks the volume and on a read-only one logs
// "Write-protected" and creates nothing. Paths longer than 4095 characters are cut.
void mkdir_r(const wchr_t *path);
void mkdir_r_nocheck(const wchr_t *path);

// How many names a file of one run tries, its own name first, before it counts as one that cannot
// be created.
enum : int { NAME_TRIES = 1000 };

// The n-th name that a file of a run tries when the ones before are another run's: the name itself
// for n 1, else the name with "_<n>" before its suffix ("..._log.txt" gives "..._log_2.txt"), or at
// its end when its last part has none.
wstr_t numbered_name(const wstr_t &name, int n);

// Formats with msvcrt's wide rules into out (size characters, terminator included), always
// terminated, cut when too long. Use "%ws" for wide texts and "%hs" for narrow ones. Returns the
// length written.
int wformat(wchr_t *out, size_t size, const wchr_t *format, ...);
