// Runs a program and prints the peak working set of its process, as Windows counts it. With --line
// the command line is given whole and passed on exactly, as a parent process that builds its own
// command line (the installer calling the extractor) would pass it.
//   bench_peak.exe <program> [arguments...]
//   bench_peak.exe --line <program> <command line>
// Prints "peak_working_set <bytes>" (0 when it could not be read) and "exit <code>"; its own exit
// code is the program's.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "app/install/command.h"

namespace {

enum : DWORD { POLL_MS = 5 };

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) return 7;
    bool whole = std::wstring(argv[1]) == L"--line";
    if (whole && argc != 4) return 7;
    const wchar_t *program = whole ? argv[2] : argv[1];
    std::wstring line;
    if (whole) line = argv[3];
    for (int i = 1; !whole && i < argc; i++) line += (i > 1 ? L" " : L"") + install_quotearg(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("bench_peak: cannot start (%lu)\n", GetLastError());
        return 2;
    }
    // Read while the program runs: Wine may no longer count a process that has ended.
    SIZE_T peak = 0;
    DWORD waited;
    do {
        waited = WaitForSingleObject(process.hProcess, POLL_MS);
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters) &&
            counters.PeakWorkingSetSize > peak)
            peak = counters.PeakWorkingSetSize;
    } while (waited == WAIT_TIMEOUT);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("peak_working_set %llu\nexit %lu\n", static_cast<unsigned long long>(peak), code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}
