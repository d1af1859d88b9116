// Puts a device with chosen hardware IDs into the running system, or takes it out again, so that
// tests can scan a machine that has a device their driverpacks match.
//   regdevice add ID [ID...]   registers a root-enumerated device of the System class with these
//                              hardware IDs, in this order; prints its instance ID
//   regdevice remove ID        removes every device whose first hardware ID is ID
// Exit code 0 on success, 1 on failure.
#include <windows.h>
#include <setupapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// GUID_DEVCLASS_SYSTEM.
const GUID SYSTEM_CLASS = {0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const wchar_t DEVICE_NAME[] = L"CVNTEST";
enum : DWORD { PROPERTY_BYTES = 65536, INSTANCE_ID_CHARS = 200 };

int fail(const char *what) {
    std::printf("regdevice: %s failed (%lu)\n", what, GetLastError());
    return 1;
}

int add(int count, wchar_t **ids) {
    std::wstring multisz;
    for (int i = 0; i < count; i++) multisz.append(ids[i]).push_back(L'\0');
    multisz.push_back(L'\0');
    HDEVINFO set = SetupDiCreateDeviceInfoList(&SYSTEM_CLASS, nullptr);
    if (set == INVALID_HANDLE_VALUE) return fail("SetupDiCreateDeviceInfoList");
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    int result = 0;
    if (!SetupDiCreateDeviceInfoW(set, DEVICE_NAME, &SYSTEM_CLASS, nullptr, nullptr, DICD_GENERATE_ID,
                                  &device))
        result = fail("SetupDiCreateDeviceInfo");
    else if (!SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID,
                                                reinterpret_cast<const BYTE *>(multisz.data()),
                                                static_cast<DWORD>(multisz.size() * sizeof(wchar_t))))
        result = fail("SetupDiSetDeviceRegistryProperty");
    else if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &device))
        result = fail("DIF_REGISTERDEVICE");
    if (result == 0) {
        wchar_t instance[INSTANCE_ID_CHARS] = L"";
        SetupDiGetDeviceInstanceIdW(set, &device, instance, INSTANCE_ID_CHARS, nullptr);
        std::printf("%ls\n", instance);
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

int remove(const wchar_t *id) {
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) return fail("SetupDiGetClassDevs");
    static BYTE ids[PROPERTY_BYTES];
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    int result = 0;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); i++) {
        ZeroMemory(ids, sizeof ids);
        if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, nullptr, ids, sizeof ids - 4,
                                               nullptr))
            continue;
        if (_wcsicmp(reinterpret_cast<const wchar_t *>(ids), id) != 0) continue;
        if (!SetupDiCallClassInstaller(DIF_REMOVE, set, &device)) result = fail("DIF_REMOVE");
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return fail("CommandLineToArgv");
    if (argc >= 3 && std::wcscmp(argv[1], L"add") == 0) return add(argc - 2, argv + 2);
    if (argc == 3 && std::wcscmp(argv[1], L"remove") == 0) return remove(argv[2]);
    std::printf("usage: regdevice add ID [ID...] | remove ID\n");
    return 1;
}
