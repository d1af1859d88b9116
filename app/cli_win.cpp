#include "app/cli.h"

#include <shellapi.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/resource.h"
#include "app/settings.h"
#include "engine/base/log.h"

cli_t cli_request;

namespace {

constexpr wchar_t DEFAULT_LIST_FILE[] = L"%temp%\\CVN2\\InstalledID.txt";
constexpr std::wstring_view OPTION_CFG = L"-cfg:";
constexpr std::wstring_view OPTION_SAVEID = L"-save-installed-id";
constexpr std::wstring_view OPTION_HWID = L"-HWIDInstalled:";
constexpr size_t HWID_MIN_LENGTH = 17; // as in "VID_xxxx&PID_xxxx"
constexpr int32_t EXIT_HWID_FOUND = 1;
constexpr int32_t EXIT_HWID_TOO_SHORT = 24;

constexpr int HELP_FONT_HEIGHT = -12;
constexpr wchar_t HELP_FONT[] = L"Consolas";

std::wstring expand_env(const std::wstring &text) {
    DWORD need = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (need == 0) return text;
    std::wstring out(need, L'\0');
    DWORD got = ExpandEnvironmentStringsW(text.c_str(), out.data(), need);
    if (got == 0 || got > need) return text;
    out.resize(got - 1);
    return out;
}

bool read_file(const std::wstring &name, std::string &bytes) {
    FILE *f = _wfopen(name.c_str(), L"rb");
    if (!f) return false;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return true;
}

// The lines of a text, without their line breaks.
std::vector<std::wstring> split_lines(const std::wstring &text) {
    std::vector<std::wstring> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool is_space(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// The folder that holds a file, created when missing (one level only).
void create_parent(const std::wstring &file) {
    size_t slash = file.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 0) CreateDirectoryW(file.substr(0, slash).c_str(), nullptr);
}

void end_run() {
    flags |= FLAG_NOGUI | FLAG_AUTOCLOSE;
    runmode = RUNMODE_EXIT;
}

void show_help() {
    // The pitch and family pick a fixed-pitch face where Consolas is missing (before Vista), so
    // the columns of the text still line up.
    HFONT font = CreateFontW(HELP_FONT_HEIGHT, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                             0, FIXED_PITCH | FF_MODERN, HELP_FONT);
    DialogBoxParamW(hInst, MAKEINTRESOURCEW(DLG_LICENSE), nullptr, cli_help_dlgproc,
                    reinterpret_cast<LPARAM>(font));
    if (font) DeleteObject(font);
}

// Each run with -save-installed-id starts a fresh list.
void start_list(const cli_t &request) {
    cli_request.list_file = expand_env(request.list_file);
    create_parent(cli_request.list_file);
    DeleteFileW(cli_request.list_file.c_str());
}

void check_hwid(const cli_t &request) {
    // A value that begins with '=' names no hardware ID; every line would contain the empty text.
    if (request.hwid_pattern.empty()) return;
    std::wstring file = expand_env(request.list_file);
    std::string bytes;
    if (!read_file(file, bytes)) {
        log_err("Failed to open '%ws'\n", file.c_str());
        return;
    }
    for (const std::wstring &line : split_lines(settings_decode(bytes))) {
        if (line.find(request.hwid_pattern) != std::wstring::npos) {
            ret_code = EXIT_HWID_FOUND;
            return;
        }
    }
}

void help_init(HWND dialog, HFONT font) {
    SetWindowTextW(dialog, L"Command Line options help");
    SetDlgItemTextW(dialog, IDC_LICENSE_CAPTION, L"Command Line options");
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    SetDlgItemTextW(dialog, IDCANCEL, L"Close");
    HWND edit = GetDlgItem(dialog, IDC_LICENSE_TEXT);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    const void *data;
    size_t size;
    get_resource(RES_CLIHELP, &data, &size);
    if (data) SetWindowTextA(edit, std::string(static_cast<const char *>(data), size).c_str());
    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
}

} // namespace

void cli_init() { cli_request = cli_t{}; }

bool cli_findcfgarg(const wchar_t *line, std::wstring &file) {
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(line, &count);
    if (!argv) return false;
    bool found = false;
    for (int i = 1; i < count && !found; i++) {
        std::wstring arg = argv[i];
        if (!arg.empty() && arg[0] == L'/') arg[0] = L'-';
        if (settings_starts_nocase(arg, OPTION_CFG)) {
            file = arg.substr(OPTION_CFG.size());
            found = true;
        }
    }
    LocalFree(argv);
    return found;
}

std::wstring cli_loadcfgfile(const std::wstring &file) {
    std::wstring name = expand_env(file);
    std::string bytes;
    if (!read_file(name, bytes)) {
        log_err("Failed to open '%ws'\n", name.c_str());
        return {};
    }
    std::wstring options;
    for (std::wstring line : split_lines(settings_decode(bytes))) {
        // A comment marker counts only in the first column.
        if (!line.empty() && (line[0] == L'#' || line[0] == L';')) continue;
        size_t start = 0;
        while (start < line.size() && is_space(line[start])) start++;
        line.erase(0, start);
        if (!line.empty() && line[0] == L'/') line[0] = L'-';
        // A configuration file cannot open the help window, in either notation: the parser
        // also reads an argument "/?" later on the line as "-?".
        if (line.empty() || line.find(L"-?") != std::wstring::npos || line.find(L"/?") != std::wstring::npos)
            continue;
        options += line + L" ";
    }
    return options;
}

void cli_parse_saveinstalledid(const std::wstring &arg) {
    std::wstring file = DEFAULT_LIST_FILE;
    if (arg.size() > OPTION_SAVEID.size()) {
        wchar_t next = arg[OPTION_SAVEID.size()];
        if (next == L':')
            file = arg.substr(OPTION_SAVEID.size() + 1);
        else if (next != L' ')
            return;
    }
    cli_request.list_file = file;
    cli_request.save_installed_id = 1;
}

void cli_parse_hwidinstalled(const std::wstring &arg) {
    std::wstring value = arg.substr(std::min(arg.size(), OPTION_HWID.size()));
    if (value.size() < HWID_MIN_LENGTH) {
        log_err("invalid parameter %ws\n", arg.c_str());
        ret_code = EXIT_HWID_TOO_SHORT;
        runmode = RUNMODE_EXIT;
        return;
    }
    size_t equals = value.rfind(L'=');
    if (equals == std::wstring::npos) {
        cli_request.hwid_pattern = value;
        cli_request.list_file = DEFAULT_LIST_FILE;
    } else {
        cli_request.hwid_pattern = value.substr(0, equals);
        cli_request.list_file = value.substr(equals + 1);
    }
    cli_request.hwid_check = 1;
}

void cli_run(const cli_t &request) {
    if (request.show_help) {
        show_help();
        end_run();
    } else if (request.save_installed_id) {
        start_list(request);
    } else if (request.hwid_check) {
        check_hwid(request);
        end_run();
    }
}

void cli_saveinstalledid(const wchar_t *hwid) {
    if (!cli_request.save_installed_id) return;
    FILE *f = _wfopen(cli_request.list_file.c_str(), L"ab");
    if (!f) {
        log_err("Failed to create '%ws'\n", cli_request.list_file.c_str());
        return;
    }
    std::string line = text_narrow(hwid, CODEPAGE_UTF8) + "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

INT_PTR CALLBACK cli_help_dlgproc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: help_init(dialog, reinterpret_cast<HFONT>(lparam)); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wparam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}
