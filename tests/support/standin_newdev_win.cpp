// A stand-in for the system's device installation library (newdev.dll), for tests only. A test
// copies it into the prefix's system folder, names it in WINEDLLOVERRIDES (newdev=n) and scripts
// its answer in CVN_NEWDEV32 or CVN_NEWDEV64 (by the caller's bitness):
//   wow64          fails with ERROR_IN_WOW64, as 64-bit Windows answers a 32-bit caller
//   fail:HEX       fails with that error code
//   reboot         succeeds and asks for a restart
//   ok             succeeds
// Every call is appended, with its arguments, to the file named by CVN_NEWDEV_LOG when it is set.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

const wchar_t *script_name() { return sizeof(void *) == 8 ? L"CVN_NEWDEV64" : L"CVN_NEWDEV32"; }

void note(const wchar_t *hwid, const wchar_t *inf) {
    wchar_t path[MAX_PATH] = L"";
    if (!GetEnvironmentVariableW(L"CVN_NEWDEV_LOG", path, MAX_PATH)) return;
    FILE *f = _wfopen(path, L"ab");
    if (!f) return;
    std::fwprintf(f, L"%d|%ls|%ls\n", static_cast<int>(sizeof(void *) * 8), hwid ? hwid : L"",
                  inf ? inf : L"");
    std::fclose(f);
}

} // namespace

extern "C" __declspec(dllexport) BOOL WINAPI
    UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR hwid, LPCWSTR inf, DWORD, PBOOL reboot) {
    note(hwid, inf);
    wchar_t script[64] = L"";
    GetEnvironmentVariableW(script_name(), script, 64);
    if (reboot) *reboot = FALSE;
    if (wcscmp(script, L"wow64") == 0) {
        SetLastError(0xE0000235u);
        return FALSE;
    }
    if (wcsncmp(script, L"fail:", 5) == 0) {
        SetLastError(static_cast<DWORD>(wcstoul(script + 5, nullptr, 16)));
        return FALSE;
    }
    if (wcscmp(script, L"reboot") == 0 && reboot) *reboot = TRUE;
    SetLastError(0);
    return TRUE;
}
