// install64.exe: installs one driver for one hardware ID from one INF file on behalf of the 32-bit
// program, which the device installation service refuses on 64-bit Windows. Command line: the
// helper's path, the hardware ID and the INF path, each quoted so that the system's splitter gives
// them back unchanged. The exit code is 1 when the driver was installed, otherwise the Windows
// error code; bit 31 is added when a restart is required. A failure never exits with 1 (or 0):
// an installation that fails without a usable error code exits with ERROR_GEN_FAILURE. An INF path
// too long for the service is given in its short form, or fails with ERROR_FILENAME_EXCED_RANGE.
#include <windows.h>
#include <newdev.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "app/install/shortpath.h"

namespace {

enum : DWORD {
    EXPECTED_ARGS = 3,
    MESSAGE_CHARS = 4000,
    LINE_CHARS = 8192,
    RESTART_BIT = 0x80000000u,
    INSTALLED = 1,
};

// Wide output to the helper's own console (which the caller keeps hidden), in the OEM code page.
void out(const wchar_t *format, ...) {
    static wchar_t line[LINE_CHARS];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(line, LINE_CHARS - 1, format, args);
    va_end(args);
    if (n < 0) n = LINE_CHARS - 1;
    line[n] = L'\0';
    static char bytes[LINE_CHARS * 2];
    int size = WideCharToMultiByte(CP_OEMCP, 0, line, n, bytes, sizeof bytes, nullptr, nullptr);
    DWORD written = 0;
    if (size > 0)
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, static_cast<DWORD>(size), &written, nullptr);
}

// The code that stands for a failure: never one that reads as success (1) or as nothing (0).
DWORD failure_code(DWORD error) { return (error == 0 || error == INSTALLED) ? ERROR_GEN_FAILURE : error; }

} // namespace

int main() {
    const wchar_t *cmdline = GetCommandLineW();
    out(L"Start\n");
    out(L"Command: '%s'\n", cmdline);
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(cmdline, &argc);
    BOOL restart = FALSE;
    BOOL result = FALSE;
    if (argv && argc == EXPECTED_ARGS) {
        out(L"Install64.exe '%s' '%s'\n", argv[1], argv[2]);
        wchar_t inf[SHORTPATH_CHARS];
        DWORD unfit = shortpath_fit(argv[2], inf);
        if (unfit) {
            out(L"INF path of %u characters, too long for the service\n",
                static_cast<unsigned>(wcslen(argv[2])));
            SetLastError(unfit);
        } else {
            if (wcscmp(inf, argv[2]) != 0) out(L"Short path '%s'\n", inf);
            result = UpdateDriverForPlugAndPlayDevicesW(nullptr, argv[1], inf, INSTALLFLAG_FORCE, &restart);
        }
    } else {
        std::printf("argc=%d\n", argc);
        std::fflush(stdout);
    }
    DWORD error = GetLastError();
    out(L"Finished %d,%d,%d(%X)\n", result ? 1 : 0, restart ? 1 : 0, static_cast<int>(error), error);
    DWORD outcome = INSTALLED;
    if (!result) {
        wchar_t message[MESSAGE_CHARS] = L"";
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message,
                       MESSAGE_CHARS, nullptr);
        out(L"ERROR with %s:[%d]'%s'\n", L"", static_cast<int>(error), message);
        outcome = failure_code(error);
    }
    if (argv) LocalFree(argv);
    if (restart) outcome |= RESTART_BIT;
    return static_cast<int>(outcome);
}
