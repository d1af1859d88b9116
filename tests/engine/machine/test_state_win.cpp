// The device scan on the running system: a root device registered here, with hardware IDs, a
// driver key and an installed INF of its own, shows up in the scan with all of them.
#include <windows.h>
#include <setupapi.h>

#include <cstdio>
#include <string>

#include "engine/machine/state.h"
#include "tests/engine/machine/state_fixture.h"
#include "tests/support/check.h"

static const GUID SYSTEM_CLASS = {
    0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
static const wchar_t CLASS_KEY[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\";
static const wchar_t DRIVER_KEY[] = L"{4d36e97d-e325-11ce-bfc1-08002be10318}\\4711";

static const char TEST_INF[] = "[Version]\r\n"
                               "Signature=\"$Windows NT$\"\r\n"
                               "Class=System\r\n"
                               "CatalogFile=cvntest.cat\r\n"
                               "DriverVer=03/14/2012,2.5.0.7\r\n"
                               "[Manufacturer]\r\n"
                               "Corvane=Models\r\n"
                               "[Models]\r\n"
                               "Test device=CvnTest_Inst, ROOT\\CVN_SCAN_TEST_4711, ROOT\\CVN_SCAN_COMPAT\r\n"
                               "[CvnTest_Inst]\r\n"
                               "FeatureScore=0x80\r\n";

struct registered_t {
    HDEVINFO set;
    SP_DEVINFO_DATA data;
};

enum : size_t { LONG_NAME_CHARS = 3000 }; // a property well beyond 4096 bytes
static const std::wstring long_name(LONG_NAME_CHARS, L'n');

static bool register_device(registered_t *device) {
    static const wchar_t hwids[] = L"ROOT\\CVN_SCAN_TEST_4711\0ROOT\\CVN_SCAN_TEST\0";
    device->set = SetupDiCreateDeviceInfoList(&SYSTEM_CLASS, nullptr);
    if (device->set == INVALID_HANDLE_VALUE) return false;
    device->data = {};
    device->data.cbSize = sizeof(device->data);
    return SetupDiCreateDeviceInfoW(device->set, L"System", &SYSTEM_CLASS, L"Corvane scan test", nullptr,
                                    DICD_GENERATE_ID, &device->data) &&
           SetupDiSetDeviceRegistryPropertyW(device->set, &device->data, SPDRP_HARDWAREID,
                                             reinterpret_cast<const BYTE *>(hwids), sizeof(hwids)) &&
           SetupDiSetDeviceRegistryPropertyW(device->set, &device->data, SPDRP_FRIENDLYNAME,
                                             reinterpret_cast<const BYTE *>(long_name.c_str()),
                                             static_cast<DWORD>((long_name.size() + 1) * sizeof(wchar_t))) &&
           SetupDiSetDeviceRegistryPropertyW(device->set, &device->data, SPDRP_DRIVER,
                                             reinterpret_cast<const BYTE *>(DRIVER_KEY),
                                             sizeof(DRIVER_KEY)) &&
           SetupDiCallClassInstaller(DIF_REGISTERDEVICE, device->set, &device->data);
}

static void unregister_device(registered_t *device) {
    SetupDiCallClassInstaller(DIF_REMOVE, device->set, &device->data);
    SetupDiDestroyDeviceInfoList(device->set);
}

static void set_text(HKEY key, const wchar_t *name, const wchar_t *value, bool terminated = true) {
    DWORD bytes = static_cast<DWORD>((wcslen(value) + (terminated ? 1 : 0)) * sizeof(wchar_t));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), bytes);
}

// The driver key as an installation leaves it. DriverDesc is stored without its terminator, and
// ProviderName as a number, which the scan must still read as terminated texts.
static bool write_driver_key() {
    HKEY key;
    std::wstring path = std::wstring(CLASS_KEY) + DRIVER_KEY;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    set_text(key, L"DriverDesc", L"Corvane test driver", false);
    DWORD number = 0x00410041;
    RegSetValueExW(key, L"ProviderName", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                   sizeof(number));
    set_text(key, L"DriverDate", L"3-14-2012");
    set_text(key, L"DriverVersion", L"2.5.0.7");
    set_text(key, L"MatchingDeviceId", L"root\\cvn_scan_test_4711");
    set_text(key, L"InfPath", L"cvnscantest.inf");
    set_text(key, L"InfSection", L"cvntest_inst");
    RegCloseKey(key);
    return true;
}

static std::wstring inf_folder() {
    wchar_t windir[MAX_PATH] = {};
    GetEnvironmentVariableW(L"windir", windir, MAX_PATH);
    return std::wstring(windir) + L"\\inf\\";
}

static bool write_inf() {
    FILE *file = _wfopen((inf_folder() + L"cvnscantest.inf").c_str(), L"wb");
    if (file == nullptr) return false;
    std::fwrite(TEST_INF, 1, sizeof(TEST_INF) - 1, file);
    std::fclose(file);
    return true;
}

static void remove_fixtures() {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(CLASS_KEY) + DRIVER_KEY).c_str());
    DeleteFileW((inf_folder() + L"cvnscantest.inf").c_str());
}

static const device_t *find_device(const state_t *state, const wchar_t *hwid) {
    for (int32_t i = 0; i < state->devices_handle.itemcount; i++) {
        const device_t *device = &state->devices_list[i];
        if (device->HardwareID && wcscmp(state_gettext(state, device->HardwareID), hwid) == 0) return device;
    }
    return nullptr;
}

TEST(scan_sees_a_registered_device_with_its_driver) {
    registered_t registered;
    REQUIRE(write_driver_key());
    REQUIRE(write_inf());
    REQUIRE(register_device(&registered));

    state_t state;
    state_init(&state);
    state.windir = fixture_text(&state, inf_folder().c_str());
    state_scandevices(&state);
    const device_t *device = find_device(&state, L"ROOT\\CVN_SCAN_TEST_4711");
    CHECK(state.devices_handle.itemcount > 1);
    if (device != nullptr) {
        CHECK(wcscmp(state_gettext(&state, device->Devicedesc), L"Corvane scan test") == 0);
        CHECK(wcscmp(fixture_entry(&state, device->HardwareID, 1), L"ROOT\\CVN_SCAN_TEST") == 0);
        CHECK(*fixture_entry(&state, device->HardwareID, 2) == 0);
        CHECK_EQ(device->CompatibleIDs, 0);
        CHECK(state_gettext(&state, device->FriendlyName) == long_name);
        CHECK(wcslen(state_gettext(&state, device->InstanceId)) > 0);
        CHECK_EQ(device->DeviceInfoData.cbSize, DEVINFO_STORED_SIZE);
        CHECK(std::memcmp(&device->DeviceInfoData.ClassGuid, &SYSTEM_CLASS, sizeof(GUID)) == 0);
        REQUIRE(device->driver_index >= 0);
        const driver_t *driver = &state.drivers_list[device->driver_index];
        CHECK(wcscmp(state_gettext(&state, driver->DriverDesc), L"Corvane test driver") == 0);
        CHECK(wcscmp(state_gettext(&state, driver->ProviderName), L"AA") == 0);
        CHECK_EQ(driver->InfSectionExt, 0);
        CHECK_EQ(driver->version.year, 2012);
        CHECK_EQ(driver->version.ver2, 5);
        CHECK_EQ(driver->catalogfile, 0x08);
        CHECK_EQ(driver->feature, 0x80);
        CHECK_EQ(driver->identifierscore, 0);
    }
    CHECK(device != nullptr);
    state_free(&state);
    unregister_device(&registered);
    remove_fixtures();
}
