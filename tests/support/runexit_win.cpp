// Runs a command line and prints the child's whole 32-bit exit code, which a Unix exit status
// would cut to 8 bits.
#include <windows.h>

#include <cstdio>

int main() {
    wchar_t *line = GetCommandLineW();
    // Skip our own name, quoted or not.
    bool quoted = *line == L'"';
    for (line += quoted; *line && (quoted ? *line != L'"' : *line != L' '); line++) {
    }
    if (*line == L'"') line++;
    while (*line == L' ') line++;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("runexit: cannot start (%lu)\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    std::printf("\nexit=0x%08lX\n", code);
    return 0;
}
