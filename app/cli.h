// The command-line requests that are not settings: -cfg: names an options file read instead of
// "settings.cfg"; -? shows the help window; -save-installed-id keeps a list of the hardware IDs
// this run installs; -HWIDInstalled: answers from such a list through the exit code. The settings
// parser notes them in cli_request; cli_run handles them once logging has started.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

struct cli_t {
    int32_t show_help;         // -? was given
    int32_t save_installed_id; // -save-installed-id was given
    std::wstring list_file;    // the installed-ID list of either option; the later one wins
    int32_t hwid_check;        // a valid -HWIDInstalled: was given
    std::wstring hwid_pattern; // the hardware ID to look for
};

extern cli_t cli_request;

void cli_init();

// True when an argument of the command line from index 1 on begins with "-cfg:" (ignoring case, a
// leading '/' counting as '-'); the first such argument gives file, the text after the option.
bool cli_findcfgarg(const wchar_t *line, std::wstring &file);

// Joins an options file into one line for settings_parse: lines whose first character is '#' or
// ';' are skipped, leading white space is removed, a leading '/' becomes '-', lines holding "-?"
// or "/?" are skipped, and each other non-empty line is followed by a blank. Environment variables
// in the name are expanded. A file that does not open is logged and gives an empty line.
std::wstring cli_loadcfgfile(const std::wstring &file);

// Runs the first request noted: the help window or the installed-ID check (both end the run:
// runmode becomes RUNMODE_EXIT), or the start of a fresh installed-ID list (the run goes on).
void cli_run(const cli_t &request);

void cli_parse_saveinstalledid(const std::wstring &arg);
// A value shorter than a hardware ID ends the run at once with exit code 24.
void cli_parse_hwidinstalled(const std::wstring &arg);

// Appends a hardware ID to the installed-ID list when -save-installed-id was given. Called by the
// installer after each successful installation, one at a time.
void cli_saveinstalledid(const wchar_t *hwid);

INT_PTR CALLBACK cli_help_dlgproc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
