// A stand-in for the system restore library (SrClient.dll), for tests only. A test copies it into
// the prefix's system folder, names it in WINEDLLOVERRIDES (srclient=n) and scripts its answer
// in CVN_SRCLIENT: "made" succeeds with status 0, "refused" fails with ERROR_SERVICE_DISABLED.
#include <windows.h>
#include <srrestoreptapi.h>

#include <cwchar>

extern "C" __declspec(dllexport) BOOL WINAPI SRSetRestorePointW(PRESTOREPOINTINFOW, PSTATEMGRSTATUS status) {
    wchar_t script[32] = L"";
    GetEnvironmentVariableW(L"CVN_SRCLIENT", script, 32);
    bool made = wcscmp(script, L"made") == 0;
    if (status) status->nStatus = made ? ERROR_SUCCESS : ERROR_SERVICE_DISABLED;
    return made ? TRUE : FALSE;
}
