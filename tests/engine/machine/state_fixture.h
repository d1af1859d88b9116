// States built by hand, as a scan of some machine would leave them: any device, status and
// installed driver, including what Wine cannot show.
#pragma once
#include <cstring>
#include <initializer_list>

#include "engine/machine/state.h"

inline int32_t fixture_text(state_t *state, const wchr_t *text) {
    return heap_memcpy(&state->text_handle, text, static_cast<int32_t>((wlen(text) + 1) * sizeof(wchr_t)));
}

// A multi-string: each entry with its terminator, then the empty entry that ends the list.
inline int32_t fixture_multisz(state_t *state, std::initializer_list<const wchr_t *> entries) {
    static const wchr_t end[1] = {0};
    int32_t first = state->text_handle.used;
    for (const wchr_t *entry : entries) fixture_text(state, entry);
    heap_memcpy(&state->text_handle, end, sizeof(end));
    return first;
}

// Windows 7 SP1 64-bit on battery with one 30 cm x 53 cm monitor.
inline void fixture_system(state_t *state) {
    osversion_t *os = &state->osversion;
    os->dwOSVersionInfoSize = OSVERSION_SIZE_EX;
    os->dwMajorVersion = 6;
    os->dwMinorVersion = 1;
    os->dwBuildNumber = 7601;
    os->dwPlatformId = 2;
    const wchr_t csd[] = W_("Service Pack 1");
    std::memcpy(os->szCSDVersion, csd, sizeof(csd));
    os->wServicePackMajor = 1;
    os->wProductType = 1;
    state->locale = 0x409;
    state->architecture = ARCH_64BIT;
    battery_t battery = {POWER_AC_ONLINE,   POWER_BATTERY_HIGH | POWER_BATTERY_CHARGING, 87, 0, 5400,
                         POWER_TIME_UNKNOWN};
    state->battery = heap_memcpy(&state->text_handle, &battery, sizeof(battery));
    const uint16_t monitors[] = {1, 30, 53};
    state->monitors = heap_memcpy(&state->text_handle, monitors, sizeof(monitors));
    state->windir = fixture_text(state, W_("C:\\Windows\\inf\\"));
    state->manuf = fixture_text(state, W_("Board Maker"));
    state->model = fixture_text(state, W_("Model 7"));
    state->product = fixture_text(state, W_("Product 7"));
}

struct fixture_device_t {
    std::initializer_list<const wchr_t *> hwids;
    std::initializer_list<const wchr_t *> compatible; // {} for none at all
    const wchr_t *desc;
    uint32_t status;
    uint32_t problem;
    uint32_t ret;
};

inline int32_t fixture_device(state_t *state, const fixture_device_t &shape) {
    int32_t index = heap_allocitem_index(&state->devices_handle);
    int32_t hwids = shape.hwids.size() ? fixture_multisz(state, shape.hwids) : 0;
    int32_t compatible = shape.compatible.size() ? fixture_multisz(state, shape.compatible) : 0;
    int32_t desc = fixture_text(state, shape.desc);
    int32_t instance = fixture_text(state, W_("ROOT\\FIXTURE\\0000"));
    device_t *device = &state->devices_list[index];
    device->driver_index = -1;
    device->HardwareID = hwids;
    device->CompatibleIDs = compatible;
    device->Devicedesc = desc;
    device->InstanceId = instance;
    device->status = shape.status;
    device->problem = shape.problem;
    device->ret = shape.ret;
    device->DeviceInfoData.cbSize = DEVINFO_STORED_SIZE;
    device->DeviceInfoData.ClassGuid.Data1 = 0x4d36e97d;
    return index;
}

struct fixture_driver_t {
    const wchr_t *matching;
    const wchr_t *infpath;
    const wchr_t *section;
    const wchr_t *section_ext;
    const wchr_t *date;
    const wchr_t *version;
};

inline int32_t fixture_driver(state_t *state, int32_t device_index, const fixture_driver_t &shape) {
    int32_t index = heap_allocitem_index(&state->drivers_handle);
    int32_t texts[] = {fixture_text(state, W_("Fixture driver")), fixture_text(state, W_("Fixture provider")),
                       fixture_text(state, shape.date),           fixture_text(state, shape.version),
                       fixture_text(state, shape.matching),       fixture_text(state, shape.infpath),
                       fixture_text(state, shape.section),        fixture_text(state, shape.section_ext)};
    driver_t *driver = &state->drivers_list[index];
    driver->DriverDesc = texts[0];
    driver->ProviderName = texts[1];
    driver->DriverDate = texts[2];
    driver->DriverVersion = texts[3];
    driver->MatchingDeviceId = texts[4];
    driver->InfPath = texts[5];
    driver->InfSection = texts[6];
    driver->InfSectionExt = texts[7];
    state->devices_list[device_index].driver_index = index;
    return index;
}

inline const wchr_t *fixture_entry(const state_t *state, int32_t multisz, int n) {
    const wchr_t *entry = state_gettext(state, multisz);
    for (; n > 0 && *entry; n--) entry += wlen(entry) + 1;
    return entry;
}
