// The settings: one line of command-line options. The same parser reads the saved line
// ("settings.cfg", or a -cfg: file) and then the real command line, so the command line wins.
// These globals are written while parsing, on the main thread before any other thread runs;
// later the GUI and the installer change some of them, and every thread reads them without a lock.
// The few that the engine reads (flags, log_verbose, virt_arch, virt_ver, runmode) live in
// engine/base/options.h; log_dir_full, the expanded log folder, lives in engine/base/log.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/options.h"

extern std::wstring drp_dir;       // driverpack folder
extern std::wstring index_dir;     // binary index folder
extern std::wstring output_dir;    // human-readable index folder
extern std::wstring data_dir;      // folder holding the langs and themes folders
extern std::wstring log_dir;       // log and snapshot folder as given, variables not expanded
extern std::wstring finish_cmd;    // run after an automatic installation without restart
extern std::wstring finishrb_cmd;  // run after an automatic installation that needs a restart
extern std::wstring lang;          // interface language name
extern std::wstring theme;         // theme name
extern std::wstring extractdir;    // folder into which drivers are extracted (not saved)
extern std::wstring drpext_dir;    // external driverpack folder of -PATH; replaces drp_dir when set
extern std::wstring snapshot_file; // snapshot loaded in RUNMODE_SNAPSHOT

extern int32_t filters;          // list filter bits; bit n belongs to the panel checkbox of action n
extern int32_t expertmode;       // 0 or 1
extern int32_t license_accepted; // 0 or 1; saved, so the license is shown once
extern int32_t ret_code;         // the process exit code that WinMain returns

// Puts every setting, flags, log_verbose, virt_arch, virt_ver, runmode and ret_code back to its
// built-in default.
void settings_init();

// Splits line into arguments the way the system splits a command line and applies them from
// argument `first` on: 1 for the real command line (argument 0 is the program's path), 0 for a
// saved line, all of whose arguments are options. Does nothing once runmode is RUNMODE_EXIT.
void settings_parse(const wchar_t *line, int first);

// Sets log_dir_full to log_dir with environment variables expanded.
void settings_expand_logdir();

// The line that settings_save writes, each text option quoted so that settings_parse gives the
// value back unchanged (blanks, quotes and trailing backslashes included).
std::wstring settings_line();

// Writes settings_line() into "settings.cfg" in the current folder as UTF-8, through a temporary
// file, so an interrupted write leaves the old file. Nothing with FLAG_PRESERVECFG.
void settings_save();

// Reads the saved line: the whole first line of the file. False when the file does not open.
bool settings_readline(const wchar_t *file, std::wstring &line);

// The text of an 8-bit settings file: UTF-8 (a leading byte-order mark is dropped), or, for bytes
// that are not valid UTF-8, the user's ANSI code page, as older files were written.
std::wstring settings_decode(std::string_view bytes);

// Whether s begins with prefix, ignoring the case of ASCII letters (options are ASCII).
bool settings_starts_nocase(std::wstring_view s, std::wstring_view prefix);

// Sends the console lines of the run to standard error when the command line holds a -7z request
// whose data goes to standard output (-so), so that standard output holds the data alone. Runs
// before the first settings line is parsed and logged.
void settings_route_console(const wchar_t *cmdline);

// For the -7z request: what follows argument `index` of line, split as settings_parse splits, and
// one separating character; empty when nothing follows.
std::wstring settings_tail(std::wstring_view line, int index);
