// The check of the current drive's root for signs of autorun infections: an autorun.inf that is
// not marked as harmless, and on removable drives a RECYCLER folder or a hidden folder that holds
// no "not_a_virus.txt". Each sign shows one warning row of the list on show; nothing hides them
// again during the run. Everything here runs on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/base/wide.h"

enum : size_t { AUTORUN_READ_MAX = 4095 }; // bytes of autorun.inf that are looked at

// Whether the start of autorun.inf (at most AUTORUN_READ_MAX bytes, up to the first zero byte)
// carries the "[NOT_A_VIRUS]" mark, case-sensitive.
bool drivecheck_autorun_marked(std::string_view bytes);
// Whether a hidden folder of the root is suspect by its name: not "." or "..", and not
// "System Volume Information" (in any case).
bool drivecheck_hidden_suspect(const wchr_t *name);

#ifdef _WIN32
// Watches the current drive's root (no watch when it cannot be started).
void virus_monitor_start();
void virus_monitor_stop();
// The drive check: at start-up (empty name), as the root watch's callback, and after every list
// switch. Shows FIXED_VIRUS_* rows of manager_cur and lays the list out when it showed one.
void virus_check(const wchar_t *name, int action);
// The check itself for a current drive of the given type (GetDriveTypeW's DRIVE_*).
void drivecheck_run(unsigned drive_type);
#endif
