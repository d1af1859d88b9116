// The state report, read back through a log file of the test's own.
#include <cstdio>
#include <functional>
#include <string>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/machine/sysinfo.h"
#include "tests/engine/machine/state_fixture.h"
#include "tests/support/check.h"

static std::string capture_log(const std::function<void()> &fn) {
    logfile = std::tmpfile();
    fn();
    std::string text;
    std::rewind(logfile);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, logfile)) > 0) text.append(buffer, n);
    std::fclose(logfile);
    logfile = nullptr;
    return text;
}

static bool has(const std::string &text, const char *part) {
    if (text.find(part) != std::string::npos) return true;
    std::printf("  missing: %s\n", part);
    return false;
}

// A device with a driver, one without IDs but with an empty compatible list, on a battery that
// knows nothing.
static void build_reported(state_t *state) {
    state_init(state);
    fixture_system(state);
    state->temp = fixture_text(state, W_("C:\\Temp"));
    battery_t battery = {POWER_AC_UNKNOWN,   POWER_BATTERY_UNKNOWN, POWER_PERCENT_UNKNOWN, 0,
                         POWER_TIME_UNKNOWN, POWER_TIME_UNKNOWN};
    state->battery = heap_memcpy(&state->text_handle, &battery, sizeof(battery));
    int32_t disk = fixture_device(
        state, {{W_("PCI\\VEN_8086&DEV_2922")}, {W_("PCI\\CC_010601")}, W_("SATA"), DEVNODE_STARTED, 0, 0});
    fixture_driver(state, disk,
                   {W_("PCI\\VEN_8086&DEV_2922"), W_("oem3.inf"), W_("msahci"), W_(".NTamd64"),
                    W_("6-21-2006"), W_("6.1.7601.17514")});
    driver_t *driver = &state->drivers_list[0];
    driver->version = {21, 6, 2006, 6, 1, 7601, 17514};
    int32_t bare = fixture_device(state, {{}, {}, W_("Unknown device"), DEVNODE_HAS_PROBLEM, 28, 0});
    state->devices_list[bare].CompatibleIDs = fixture_multisz(state, {});
}

TEST(state_report_lists_system_and_devices) {
    state_t state;
    build_reported(&state);
    std::string text = capture_log([&] { state_print(&state); });
    CHECK(has(text,
              "Windows\n  Version:     Windows 7 (6.1.7601)\n  PlatformId:  2\n"
              "  Update:      Service Pack 1\n  ServicePack: 1.0\n  SuiteMask:   0\n  ProductType: 1\n"));
    CHECK(has(text, "\nEnvironment\n  windir:      C:\\Windows\\inf\\\n  temp:        C:\\Temp\n"));
    CHECK(
        has(text,
            "\nMotherboard\n  Product:     Product 7\n  Model:       Model 7\n  Manuf:       Board Maker\n"));
    CHECK(has(text, "\nBattery\n  AC_Status:   Unknown\n"
                    "  Flags:       255[high][low][critical][charging][no battery][unknown]\n\nMonitors\n"));
    CHECK(has(text, "\nMonitors\n  30cmx53cm (24.0in)\t1.767 wide\n"));
    CHECK(has(text, "\nMisc\n  Type:        Desktop\n  Locale:      409\n  CPU_Arch:    64-bit\n\n"));
    CHECK(has(text, "  Status:       Driver is running\n"));
    CHECK(has(text, "  Name:     Fixture driver\n  Provider: Fixture provider\n  Date:     2006-06-21\n"
                    "  Version:  6.1.7601.17514\n  HWID:     PCI\\VEN_8086&DEV_2922\n"
                    "  inf:      C:\\Windows\\inf\\oem3.inf,msahci.NTamd64\n"));
    CHECK(has(text, "HardwareID\n  PCI\\VEN_8086&DEV_2922\nCompatibleID\n  PCI\\CC_010601\n\n\n"));
    CHECK(has(text, "  Status:       The device has the following problem: 28\n"));
    CHECK(has(text, "DriverInfo\n  NoDriver\nNoID\nCompatibleID\n\n\n"));
    state_free(&state);
}

TEST(state_report_battery_and_version_lines_that_depend_on_values) {
    state_t state;
    build_reported(&state);
    state.osversion.dwOSVersionInfoSize = OSVERSION_SIZE_PLAIN;
    battery_t battery = {POWER_AC_OFFLINE, POWER_BATTERY_LOW, 12, 0, 5459, 7200};
    state.battery = heap_memcpy(&state.text_handle, &battery, sizeof(battery));
    // A snapshot may hold any 16-bit size; the largest one's squares do not fit an int32.
    const uint16_t monitors[] = {1, 65535, 65535};
    state.monitors = heap_memcpy(&state.text_handle, monitors, sizeof(monitors));
    std::string text = capture_log([&] { state_print(&state); });
    CHECK(text.find("ServicePack:") == std::string::npos);
    CHECK(has(text, "  AC_Status:   Offline\n  Flags:       2[low]\n  Charged:      12\n"
                    "  LifeTime:     90 mins\n  FullLifeTime: 120 mins\n"));
    CHECK(has(text, "\nMonitors\n  65535cmx65535cm (36488.4in)\t1.000 \n"));
    state_free(&state);
}

TEST(state_report_sections_follow_log_verbose) {
    state_t state;
    build_reported(&state);
    int32_t saved = log_verbose;
    log_verbose = LOG_VERBOSE_DEVICES;
    std::string devices_only = capture_log([&] { state_print(&state); });
    log_verbose = saved;
    CHECK(devices_only.find("Windows\n") == std::string::npos);
    CHECK(devices_only.rfind("DeviceInfo\n", 0) == 0);
    state_free(&state);
}
