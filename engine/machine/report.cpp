// The state report: the system block, then every device with its driver and its IDs; and the
// device and driver blocks that the matcher report shares.
#include <cmath>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/base/system.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"
#include "engine/match/score.h"

static const char *const devstatus_log[] = {
    "Device is not present",
    "Device is disabled",
    "The device has the following problem: %d",
    "The driver reported a problem with the device",
    "Driver is running",
    "Device is currently stopped",
};

void device_print(const device_t *device, const state_t *state) {
    log_file("DeviceInfo\n");
    log_file("##Name:#########%ws\n", state_gettext(state, device->Devicedesc));
    log_file("##Status:#######");
    log_file(devstatus_log[device_getstatus(device)], static_cast<int>(device->problem));
    log_file("\n##Manufacturer:#%ws\n", state_gettext(state, device->Mfg));
    log_file("##HWID_reg######%ws\n", state_gettext(state, device->Driver));
    log_file("##Class:########");
    device_printclass(&device->DeviceInfoData.ClassGuid);
    log_file("##Location:#####\n");
    log_file("##ConfigFlags:##%d\n", static_cast<int>(device->ConfigFlags));
    log_file("##Capabilities:#%d\n", static_cast<int>(device->Capabilities));
}

static void print_multisz(const state_t *state, int32_t multisz) {
    for (const wchr_t *entry = state_gettext(state, multisz); *entry; entry += wlen(entry) + 1)
        log_file("  %ws\n", entry);
}

void device_printhwids(const device_t *device, const state_t *state) {
    if (device->HardwareID == 0) {
        log_file("NoID\n");
    } else {
        log_file("HardwareID\n");
        print_multisz(state, device->HardwareID);
    }
    if (device->CompatibleIDs != 0) {
        log_file("CompatibleID\n");
        print_multisz(state, device->CompatibleIDs);
    }
}

void driver_print(const driver_t *driver, const state_t *state) {
    wchr_t date[STR_TEXT_SIZE];
    str_date(&driver->version, date);
    log_file("##Name:#####%ws\n", state_gettext(state, driver->DriverDesc));
    log_file("##Provider:#%ws\n", state_gettext(state, driver->ProviderName));
    log_file("##Date:#####%ws\n", date);
    log_file("##Version:##%d.%d.%d.%d\n", driver->version.ver1, driver->version.ver2, driver->version.ver3,
             driver->version.ver4);
    log_file("##HWID:#####%ws\n", state_gettext(state, driver->MatchingDeviceId));
    log_file("##inf:######%ws%ws,%ws%ws\n", state_gettext(state, state->windir),
             state_gettext(state, driver->InfPath), state_gettext(state, driver->InfSection),
             state_gettext(state, driver->InfSectionExt));
    log_file("##Score:####%08X %04x\n", calc_driverscore(driver, state), driver->identifierscore);
}

// --- the state report ------------------------------------------------------------------------------

enum : uint32_t { SECONDS_PER_MINUTE = 60 };
constexpr double CM_PER_INCH = 2.54;

static void print_windows(const state_t *state) {
    const osversion_t *os = &state->osversion;
    log_file("Windows\n");
    log_file("  Version:     %ws (%d.%d.%d)\n", get_winver(state), static_cast<int>(os->dwMajorVersion),
             static_cast<int>(os->dwMinorVersion), static_cast<int>(os->dwBuildNumber));
    log_file("  PlatformId:  %d\n", static_cast<int>(os->dwPlatformId));
    log_file("  Update:      %ws\n", os->szCSDVersion);
    if (os->dwOSVersionInfoSize != OSVERSION_SIZE_EX) return;
    log_file("  ServicePack: %d.%d\n", os->wServicePackMajor, os->wServicePackMinor);
    log_file("  SuiteMask:   %d\n", os->wSuiteMask);
    log_file("  ProductType: %d\n", os->wProductType);
}

static void print_battery(const state_t *state) {
    struct marker_t {
        uint8_t bit;
        const char *text;
    };
    static const marker_t markers[] = {
        {POWER_BATTERY_HIGH, "[high]"},         {POWER_BATTERY_LOW, "[low]"},
        {POWER_BATTERY_CRITICAL, "[critical]"}, {POWER_BATTERY_CHARGING, "[charging]"},
        {POWER_BATTERY_NONE, "[no battery]"},
    };
    battery_t battery = state_getbattery(state);
    log_file("\nBattery\n");
    log_file("  AC_Status:   %s", battery.ACLineStatus == POWER_AC_OFFLINE  ? "Offline\n"
                                  : battery.ACLineStatus == POWER_AC_ONLINE ? "Online\n"
                                                                            : "Unknown\n");
    log_file("  Flags:       %d", battery.BatteryFlag);
    for (const marker_t &marker : markers)
        if (battery.BatteryFlag & marker.bit) log_file("%s", marker.text);
    if (battery.BatteryFlag == POWER_BATTERY_UNKNOWN) log_file("[unknown]");
    log_file("\n");
    if (battery.BatteryLifePercent != POWER_PERCENT_UNKNOWN)
        log_file("  Charged:      %d\n", battery.BatteryLifePercent);
    if (battery.BatteryLifeTime != POWER_TIME_UNKNOWN)
        log_file("  LifeTime:     %d mins\n", static_cast<int>(battery.BatteryLifeTime / SECONDS_PER_MINUTE));
    if (battery.BatteryFullLifeTime != POWER_TIME_UNKNOWN)
        log_file("  FullLifeTime: %d mins\n",
                 static_cast<int>(battery.BatteryFullLifeTime / SECONDS_PER_MINUTE));
}

static void print_monitors(const state_t *state) {
    log_file("\nMonitors\n");
    for (int32_t i = 0, n = state_monitorcount(state); i < n; i++) {
        int32_t vertical, horizontal;
        state_getmonitor(state, i, &vertical, &horizontal);
        // In floating point: the squares of two 16-bit sizes need not fit an int32.
        double v = vertical, h = horizontal;
        double diagonal = std::sqrt(v * v + h * h) / CM_PER_INCH;
        double ratio = vertical != 0 ? h / v : 0.0;
        log_file("  %dcmx%dcm (%.1fin)\t%.3f %s\n", vertical, horizontal, diagonal, ratio,
                 display_iswide(vertical, horizontal) ? "wide" : "");
    }
}

static void print_system(const state_t *state) {
    print_windows(state);
    log_file("\nEnvironment\n");
    log_file("  windir:      %ws\n", state_gettext(state, state->windir));
    log_file("  temp:        %ws\n", state_gettext(state, state->temp));
    log_file("\nMotherboard\n");
    log_file("  Product:     %ws\n", state_gettext(state, state->product));
    log_file("  Model:       %ws\n", state_gettext(state, state->model));
    log_file("  Manuf:       %ws\n", state_gettext(state, state->manuf));
    print_battery(state);
    print_monitors(state);
    log_file("\nMisc\n");
    log_file("  Type:        %s\n", is_laptop ? "Laptop" : "Desktop");
    log_file("  Locale:      %X\n", state->locale);
    log_file("  CPU_Arch:    %s\n", state->architecture ? "64-bit" : "32-bit");
    log_file("\n");
}

static void print_devices(const state_t *state) {
    for (int32_t i = 0; i < state->devices_handle.itemcount; i++) {
        const device_t *device = &state->devices_list[i];
        device_print(device, state);
        log_file("DriverInfo\n");
        if (device->driver_index < 0)
            log_file("##NoDriver\n");
        else
            driver_print(&state->drivers_list[device->driver_index], state);
        device_printhwids(device, state);
        log_file("\n\n");
    }
}

void state_print(const state_t *state) {
    if (log_verbose & LOG_VERBOSE_SYSINFO) print_system(state);
    if (log_verbose & LOG_VERBOSE_DEVICES) print_devices(state);
}
