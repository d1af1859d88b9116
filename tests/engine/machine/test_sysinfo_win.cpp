#include <windows.h>
#include <objbase.h>

#include <cwchar>

#include "engine/machine/sysinfo.h"
#include "tests/support/check.h"

TEST(display_without_edid_has_no_size) {
    int vertical = -1, horizontal = -1;
    CHECK_EQ(display_getsize(L"\\\\.\\NO_SUCH_ADAPTER", &vertical, &horizontal), 0);
    CHECK(vertical == 0 && horizontal == 0);
    // Wine's monitor keeps no EDID in the registry.
    DISPLAY_DEVICEW adapter = {};
    adapter.cb = sizeof adapter;
    REQUIRE(EnumDisplayDevicesW(nullptr, 0, &adapter, 0));
    vertical = horizontal = -1;
    CHECK_EQ(display_getsize(adapter.DeviceName, &vertical, &horizontal), 0);
    CHECK(vertical == 0 && horizontal == 0);
}

static void fill(wchar_t *buffer) { wmemset(buffer, L'x', WMI_TEXT_SIZE); }

// Runs first: COM security of the process is already set, as after a call that failed late. (Wine
// accepts a second CoInitializeSecurity, where Windows answers RPC_E_TOO_LATE.)
TEST(baseboard_query_runs_when_security_is_already_set) {
    REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    HRESULT set = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    REQUIRE(SUCCEEDED(set));
    static wchar_t manufacturer[WMI_TEXT_SIZE], model[WMI_TEXT_SIZE], product[WMI_TEXT_SIZE];
    fill(manufacturer), fill(model), fill(product);
    wmi_security_done = 0;
    CHECK_EQ(wmi_getbaseboard(manufacturer, model, product), 1);
    CHECK_EQ(wmi_security_done, 1);
    CoUninitialize();
    // Every buffer is a terminated text again.
    CHECK(wcslen(manufacturer) < WMI_TEXT_SIZE && wcslen(model) < WMI_TEXT_SIZE &&
          wcslen(product) < WMI_TEXT_SIZE);
    CHECK(manufacturer[0] != 0); // Wine answers for its baseboard
    // And again from a thread that has not initialised COM.
    fill(manufacturer), fill(model), fill(product);
    CHECK_EQ(wmi_getbaseboard(manufacturer, model, product), 1);
    CHECK(wcslen(product) < WMI_TEXT_SIZE);
}
