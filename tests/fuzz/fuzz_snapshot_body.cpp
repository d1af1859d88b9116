// libFuzzer target: the unpacked body of a snapshot file as read into a state. A body that passes
// the checks must be safe to walk the way the state report, the matcher and the list walk it, to
// give the notebook test and the state report that a load runs, and must write back to the same
// bytes.
//
// Seed it with bodies from snapshot_writebody (test_snapshot builds some).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/base/log.h"
#include "engine/machine/snapshot.h"
#include "engine/machine/sysinfo.h"

static size_t walk_multisz(const state_t *state, int32_t offset) {
    size_t sum = 0;
    for (const wchr_t *entry = state_gettext(state, offset); *entry; entry += wlen(entry) + 1)
        sum += wlen(entry);
    return sum;
}

static size_t walk(const state_t *state) {
    size_t sum = wlen(state_gettext(state, state->windir)) + wlen(state_gettext(state, state->temp)) +
                 wlen(state_gettext(state, state->manuf)) + wlen(state->osversion.szCSDVersion);
    sum += state_getbattery(state).BatteryFlag;
    for (int32_t i = 0; i < state_monitorcount(state); i++) {
        int32_t vertical, horizontal;
        state_getmonitor(state, i, &vertical, &horizontal);
        sum += vertical + horizontal;
    }
    for (int32_t i = 0; i < state->devices_handle.itemcount; i++) {
        const device_t *device = &state->devices_list[i];
        sum += walk_multisz(state, device->HardwareID) + walk_multisz(state, device->CompatibleIDs);
        sum +=
            wlen(state_gettext(state, device->Devicedesc)) + wlen(state_gettext(state, device->InstanceId));
        sum += static_cast<size_t>(device_getstatus(device));
        if (device->driver_index < 0) continue;
        const driver_t *driver = &state->drivers_list[device->driver_index];
        sum += wlen(state_gettext(state, driver->MatchingDeviceId)) +
               wlen(state_gettext(state, driver->InfPath));
        int is_hwid, pos;
        device_findidpos(device, state, &is_hwid, &pos);
        sum += static_cast<size_t>(pos + is_hwid);
    }
    return sum;
}

static FILE *report_sink; // the state report's log lines, thrown away

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    report_sink = std::fopen("/dev/null", "wb");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    state_t state;
    state_init(&state);
    if (snapshot_readbody(&state, reinterpret_cast<const char *>(data), size)) {
        volatile size_t sink = walk(&state);
        (void)sink;
        state_detectlaptop(&state);
        FILE *saved = logfile;
        logfile = report_sink;
        state_print(&state);
        logfile = saved;
        std::vector<char> again = snapshot_writebody(&state);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
    }
    state_free(&state);
    return 0;
}
