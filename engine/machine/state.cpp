// The state record, its lookups over device IDs and the device status. Everything here reads a
// state that is whole: scanned, or loaded from a snapshot that passed its checks.
#include "engine/machine/state.h"

#include <cstring>

enum : int32_t { STATE_EMPTY_TEXT = 2 };

void state_init(state_t *state) {
    std::memset(state, 0, sizeof(*state));
    heap_init(&state->devices_handle, ID_STATE_DEVICES, reinterpret_cast<void **>(&state->devices_list), 0,
              sizeof(device_t));
    heap_init(&state->drivers_handle, ID_STATE_DRIVERS, reinterpret_cast<void **>(&state->drivers_list), 0,
              sizeof(driver_t));
    heap_init(&state->text_handle, ID_STATE_TEXT, reinterpret_cast<void **>(&state->text), 0, 1);
    int32_t empty = heap_alloc(&state->text_handle, STATE_EMPTY_TEXT);
    std::memset(state->text + empty, 0, STATE_EMPTY_TEXT);
}

void state_free(state_t *state) {
    heap_free(&state->devices_handle);
    heap_free(&state->drivers_handle);
    heap_free(&state->text_handle);
}

battery_t state_getbattery(const state_t *state) {
    battery_t battery;
    std::memcpy(&battery, state->text + state->battery, sizeof(battery));
    return battery;
}

static uint16_t read_u16(const char *at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

int32_t state_monitorcount(const state_t *state) { return read_u16(state->text + state->monitors); }

void state_getmonitor(const state_t *state, int32_t i, int32_t *vertical, int32_t *horizontal) {
    const char *entry = state->text + state->monitors + MONITOR_BLOCK_HEAD + i * MONITOR_ENTRY_SIZE;
    *vertical = read_u16(entry);
    *horizontal = read_u16(entry + sizeof(uint16_t));
}

// --- IDs -------------------------------------------------------------------------------------------

static wchr_t fold_ascii(wchr_t c) { return c >= 'a' && c <= 'z' ? static_cast<wchr_t>(c - 'a' + 'A') : c; }

// Hardware IDs are ASCII; letters outside it compare as they are.
static bool text_iequal(const wchr_t *a, const wchr_t *b) {
    while (*a && fold_ascii(*a) == fold_ascii(*b)) a++, b++;
    return fold_ascii(*a) == fold_ascii(*b);
}

void multisz_findpos(const char *text_base, int32_t multisz, int32_t text_offset, int *pos) {
    const wchr_t *text = reinterpret_cast<const wchr_t *>(text_base + text_offset);
    const wchr_t *entry = reinterpret_cast<const wchr_t *>(text_base + multisz);
    for (int i = 0; *entry; i++, entry += wlen(entry) + 1) {
        if (text_iequal(entry, text)) {
            *pos = i;
            return;
        }
    }
    *pos = -1;
}

void device_findidpos(const device_t *device, const state_t *state, int *is_hwid, int *pos) {
    *is_hwid = 1;
    *pos = -1;
    if (device->driver_index < 0) return;
    int32_t matching = state->drivers_list[device->driver_index].MatchingDeviceId;
    multisz_findpos(state->text, device->HardwareID, matching, pos);
    if (*pos >= 0 || device->CompatibleIDs == 0) return;
    multisz_findpos(state->text, device->CompatibleIDs, matching, pos);
    *is_hwid = 0;
}

// --- status ----------------------------------------------------------------------------------------

int device_getstatus(const device_t *device) {
    if (device->ret == CONFIGRET_NO_SUCH_DEVNODE || device->ret == CONFIGRET_NO_SUCH_VALUE)
        return DEVSTATUS_NOTPRESENT;
    if (device->status & DEVNODE_HAS_PROBLEM)
        return device->problem == DEVNODE_PROBLEM_DISABLED ? DEVSTATUS_DISABLED : DEVSTATUS_PROBLEM;
    if (device->status & DEVNODE_PRIVATE_PROBLEM) return DEVSTATUS_DRVPROBLEM;
    if (device->status & DEVNODE_STARTED) return DEVSTATUS_RUNNING;
    return DEVSTATUS_STOPPED;
}
