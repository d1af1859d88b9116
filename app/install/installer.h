// The installer: turns the check marks of the list on show into installed drivers. One thread at a
// time (thread_install) extracts each checked driver's INF folder out of its driverpack, installs
// it through the device installation service (or the 64-bit helper when the service refuses a
// 32-bit caller), writes every row's status and progress, counts the exit code, removes what it
// extracted and asks for a rescan. The same thread serves extract-to: extract only, into a folder
// the user chose, and open that folder.
//
// Where files go: an installation extracts into a folder of its own that it creates inside
// `extractdir` (one subfolder per driverpack, so two archives with the same inner paths never
// meet); at its end it removes exactly that folder, in process and without following links, and
// then `extractdir` when it created it and it is empty. Nothing else in `extractdir` is touched.
// The 64-bit helper is written into that folder too, unless its path there would have MAX_PATH
// characters or more (no program starts from there): then into a folder of its own in the
// default folder, removed at the same time.
// When that folder cannot be made, each driver that needs extracting fails with the Windows error
// of its creation (loose INFs are still installed where they lie), and the run ends as a finished
// one, so an automatic installation goes on to its finish command and exit code.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "app/install/install.h"
#include "engine/base/wide.h"

struct manager_t;

extern std::atomic<int64_t> install_total;     // bytes the current extraction unpacks
extern std::atomic<int64_t> install_completed; // of those, unpacked so far
extern std::atomic<int32_t> needreboot;        // some installation of this process asked for a restart

// Started around every installation call with 1 and stopped with 0, on the installer's thread: the
// prompt autoclicker (autoclicker_set). Null does nothing.
extern void (*install_autoclicker)(int32_t running);

// The folder an installation extracts into unless -extractdir: names one: "CVN" in this process's
// own TEMP folder, never a TEMP text of the state on show (a snapshot names another machine's).
wstr_t install_defaultdir();
// What the install commands do first: extractdir = install_defaultdir() unless FLAG_EXTRACTDIR.
void install_setextractdir();

// Claims the installer (installmode NONE or FINISHED -> INSTALLING) and starts thread_install with
// install_flags = flags. False, with nothing started and installmode unchanged, when another
// installation holds it or the thread cannot start. Callers set extractdir first.
bool install_start(int32_t flags);
unsigned __stdcall thread_install(void *);

// Extract-to: copies this program (by its own module path) into `folder` as "cvnapp.exe" and
// extracts the checked drivers into folder\drivers; extractdir gets its previous value back at
// the end, and nothing there is ever removed. Only while installmode is NONE.
bool install_extractto(const wchr_t *folder);

// Installs the driver for a hardware ID from an INF file. result: 1 when installed, otherwise the
// Windows error code (never 0 or 1 for a failure: those become ERROR_GEN_FAILURE), or the helper's
// exit code. restart: 1 when the service (or the helper) asked for a restart; with
// -disableinstall nothing is installed and both are 1. The helper is written into a folder this
// process created, before its first use. An INF path too long for the service reaches it (and the
// helper) in its short form; with none short enough the result is ERROR_FILENAME_EXCED_RANGE.
void driver_install(const wchr_t *hwid, const wchr_t *inf, int32_t *result, int32_t *restart);

// The -install request: installs one driver, stores ret_code (bit 31 for a restart) and
// needreboot, removes what it wrote, and ends the run (runmode RUNMODE_EXIT).
void install_request(const wchr_t *hwid, const wchr_t *inf);

// Progress hooks: the extractor's (extract_progress points here) and the list painter's.
void install_settotal(int64_t total);
int32_t install_setcompleted(int64_t completed);
void install_itemprogress();
void install_totalprogress(manager_t *manager);
bool status_hasprogress(int32_t status);

// The automatic installation, run by the main window after each hand-over, once sync_cs is
// released: the first hand-over selects and installs; each one after a finished installation
// selects again and installs while anything is found; then FLAG_AUTOINSTALL is cleared, the finish
// command runs and, with FLAG_AUTOCLOSE, WM_CLOSE goes to `window`. Without FLAG_AUTOINSTALL a
// finished installation returns to INSTALLMODE_NONE. The exit code adds up over the cycles.
void install_handover(HWND window);

// Closing the main window: a running installation is told to stop and this waits until its thread
// has ended (the driver being installed completes). Returns at once when none runs.
void install_stopandwait();
