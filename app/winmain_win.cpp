// The program's entry: settles the console, reads the settings and the command line, lets the
// one-shot requests run, starts logging, creates the working folders, and takes everything down
// in a fixed order before returning the exit code.
#include <windows.h>

#include <string>

#include "app/bundle.h"
#include "app/cli.h"
#include "app/console.h"
#include "app/list/manager.h"
#include "app/list/progress.h"
#include "app/resource.h"
#include "app/settings.h"
#include "app/ui/handover.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "app/watch/drivecheck.h"
#include "app/watch/monitor.h"
#include "engine/base/hooks.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/machine/sysinfo.h"

namespace {

constexpr wchar_t BACKTRACE_DLL[] = L"backtrace.dll";
constexpr wchar_t SETTINGS_HERE[] = L"settings.cfg";
constexpr wchar_t SETTINGS_DATA[] = L"tools\\CVN\\settings.cfg";
constexpr DWORD LONGEST_PATH = 32768;

HMODULE backtrace_module;
// The bundle pair of the whole run, and the worker that loads it.
bundle_t bundles[BUNDLE_PAIR];
HANDLE worker_thread;
// The watch of the driverpack folder; null when it could not be started.
monitor_t *drp_monitor;

// Changes in the driverpack folder are only logged (by the monitor) and start no rescan.
void drpdir_changed(const wchar_t *, int) {}

void monitors_start() {
    drp_monitor = monitor_start(drp_dir.c_str(), MONITOR_FILTER_FILES, 1, drpdir_changed);
    virus_monitor_start();
    virus_check(L"", 0);
}

// The optional library comes only from the program's own folder, never from the search path, so
// a planted copy in the current folder is not loaded.
HMODULE load_backtrace() {
    std::wstring path(LONGEST_PATH, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), LONGEST_PATH);
    if (n == 0 || n >= LONGEST_PATH) return nullptr;
    path.resize(n);
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return nullptr;
    path.resize(slash + 1);
    path += BACKTRACE_DLL;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// A -cfg: file, else the first settings file that opens; then the command line over them.
void read_settings() {
    const wchar_t *cmdline = GetCommandLineW();
    settings_route_console(cmdline);
    std::wstring file, line;
    if (cli_findcfgarg(cmdline, file))
        settings_parse(cli_loadcfgfile(file).c_str(), 0);
    else if (settings_readline(SETTINGS_HERE, line) || settings_readline(SETTINGS_DATA, line))
        settings_parse(line.c_str(), 0);
    settings_parse(cmdline, 1);
    panels_fromsettings();
}

int flag_bit(int32_t bit) { return (flags & bit) ? 1 : 0; }

void report_settings() {
    if (!(log_verbose & LOG_VERBOSE_ARGS)) return;
    log_con("Settings\n");
    log_con("  drp_dir='%ws'\n", drp_dir.c_str());
    log_con("  index_dir='%ws'\n", index_dir.c_str());
    log_con("  output_dir='%ws'\n", output_dir.c_str());
    log_con("  data_dir='%ws'\n", data_dir.c_str());
    log_con("  log_dir='%ws'\n", log_dir_full);
    log_con("  extractdir='%ws'\n", extractdir.c_str());
    log_con("  lang=%ws\n", lang.c_str());
    log_con("  theme=%ws\n", theme.c_str());
    log_con("  expertmode=%d\n", expertmode);
    log_con("  filters=%d\n", filters);
    log_con("  autoinstall=%d\n", flag_bit(FLAG_AUTOINSTALL));
    log_con("  autoclose=%d\n", flag_bit(FLAG_AUTOCLOSE));
    log_con("  failsafe=%d\n", flag_bit(FLAG_FAILSAFE));
    log_con("  norestorepnt=%d\n", flag_bit(FLAG_NORESTOREPNT));
    log_con("  disableinstall=%d\n", flag_bit(FLAG_DISABLEINSTALL));
    log_file("\n");
    if (!snapshot_file.empty() && runmode != RUNMODE_LIVE)
        log_con("Virtual system system config '%ws'\n", snapshot_file.c_str());
    if (virt_arch) log_con("Virtual Windows version: %d-bit\n", virt_arch);
    if (virt_ver) log_con("Virtual Windows version: %d.%d\n", virt_ver / 10, virt_ver % 10);
    log_file("\n");
}

// A request ended the run before anything was created: nothing is saved or reported.
int early_exit() {
    if (backtrace_module) FreeLibrary(backtrace_module);
    console_show(SW_SHOW);
    return ret_code;
}

// The locale of the state whose matcher the list on show holds.
uint32_t shown_locale() {
    const manager_t *list = manager_cur;
    const matcher_t *matcher = list ? list->matcher : nullptr;
    return matcher && matcher->state ? static_cast<uint32_t>(matcher->state->locale) : 0;
}

// The data folder, which the index folder's sweep spares.
const wchr_t *data_folder() { return data_dir.c_str(); }

// Both bundles and both lists are prepared, the bundle on show gets the running machine's fast
// system information, the engine reports its indexing into the list on show, and the worker
// starts its first load at once.
void bundles_start() {
    for (bundle_t &bundle : bundles) bundle_init(&bundle);
    for (manager_t &list : manager_pair) manager_init(&list, &bundles[bundle_shown].matcher);
    state_getsysinfo_fast(&bundles[bundle_shown].state);
    engine_hooks.shown_locale = shown_locale;
    engine_hooks.indexing_progress = list_indexing_progress;
    engine_hooks.no_drivers = list_no_drivers;
    engine_hooks.data_folder = data_folder;
    worker_thread = worker_start(bundles);
}

// The bundles are released only once the worker has ended.
void bundles_stop() {
    worker_join(worker_thread);
    for (bundle_t &bundle : bundles) bundle_free(&bundle);
}

int shut_down() {
    worker_requestexit();
    monitor_stop(drp_monitor);
    drp_monitor = nullptr;
    bundles_stop();
    vaults_free();
    for (manager_t &list : manager_pair) manager_freeitems(&list);
    settings_save();
    virus_monitor_stop();
    time_total = static_cast<long>(GetTickCount()) - time_total;
    log_times();
    log_stop();
    console_show(SW_SHOWNOACTIVATE);
    if (backtrace_module) FreeLibrary(backtrace_module);
    return ret_code;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    console_settle();
    // Before the settings: the requests that end during their parse print names too.
    log_locale();
    time_total = time_startup = static_cast<long>(GetTickCount());
    backtrace_module = load_backtrace();
    hInst = instance;
    cli_init();
    settings_init();
    read_settings();
    settings_expand_logdir();
    if (runmode == RUNMODE_EXIT) return early_exit();

    log_start(log_dir_full);
    cli_t request = cli_request;
    cli_run(request);
    if (runmode == RUNMODE_EXIT) return early_exit();
    console_show(expertmode && (flags & FLAG_SHOWCONSOLE) ? SW_SHOWNOACTIVATE : console_showmode);
    report_settings();
    mkdir_r(drp_dir.c_str());
    mkdir_r(index_dir.c_str());
    mkdir_r(output_dir.c_str());
    vaults_init();
    gui_prepare();
    bundles_start();
    monitors_start();
    // With -nogui alone there is no window; with -autoinstall too it exists, hidden.
    if (!(flags & FLAG_NOGUI) || (flags & FLAG_AUTOINSTALL)) gui(show);
    return shut_down();
}
