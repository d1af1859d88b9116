#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/options.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"

int is_laptop = 0;
int wmi_security_done = 0;

const int32_t winver_codes[WINVER_COUNT] = {50, 51, 60, 61, 62, 63};
const wchr_t *const winver_names[WINVER_COUNT] = {
    W_("Windows 2000"), W_("Windows XP"), W_("Windows Vista"),
    W_("Windows 7"),    W_("Windows 8"),  W_("Windows 8.1"),
};

enum : int32_t { WINVER_SCALE = 10, ARCH_EMULATE_32 = 32, ARCH_EMULATE_64 = 64 };
enum : int { LAPTOP_MAX_INCHES = 18, MONITOR_NONE_INCHES = 99 };
constexpr double WIDE_RATIO = 1.35;
constexpr double CM_PER_INCH = 2.54;

const wchr_t *get_winver(const state_t *state) {
    uint32_t code = state->osversion.dwMajorVersion * WINVER_SCALE + state->osversion.dwMinorVersion;
    for (int32_t i = 0; i < WINVER_COUNT; i++) {
        if (code == static_cast<uint32_t>(winver_codes[i])) return winver_names[i];
    }
    return W_("Unknown OS");
}

void state_applyemulation(state_t *state) {
    if (virt_arch == ARCH_EMULATE_32) state->architecture = ARCH_32BIT;
    if (virt_arch == ARCH_EMULATE_64) state->architecture = ARCH_64BIT;
    if (virt_ver != 0) {
        state->osversion.dwMajorVersion = virt_ver / WINVER_SCALE;
        state->osversion.dwMinorVersion = virt_ver % WINVER_SCALE;
    }
}

int display_iswide(int32_t vertical, int32_t horizontal) {
    if (vertical == 0) return 0;
    return static_cast<double>(horizontal) / vertical > WIDE_RATIO ? 1 : 0;
}

// The diagonal in whole inches, truncated.
static int diagonal_inches(const monitor_size_t &monitor) {
    double v = monitor.vertical, h = monitor.horizontal;
    return static_cast<int>(std::sqrt(v * v + h * h) / CM_PER_INCH);
}

int laptop_decide(const monitor_size_t *monitors, size_t count, uint8_t battery_flag, bool ac_adapter) {
    if ((battery_flag & POWER_BATTERY_NONE) && !ac_adapter) return 0;
    if (count == 0) return 1;
    int best = MONITOR_NONE_INCHES;
    monitor_size_t kept = {0, 0};
    for (size_t i = 0; i < count; i++) {
        int inches = diagonal_inches(monitors[i]);
        bool wide = display_iswide(monitors[i].vertical, monitors[i].horizontal);
        if (inches < best || (inches == best && wide)) {
            kept = monitors[i];
            best = inches;
        }
    }
    return display_iswide(kept.vertical, kept.horizontal) && best <= LAPTOP_MAX_INCHES ? 1 : 0;
}

// ---- reading the state's text heap, which may come from a snapshot of another machine ------------

// True when [offset, offset + size) lies inside the used text heap.
static bool text_holds(const state_t *state, int32_t offset, size_t size) {
    int32_t used = state->text_handle.used;
    return state->text && offset >= 0 && offset <= used && size <= static_cast<size_t>(used - offset);
}

static uint16_t text_u16(const state_t *state, int32_t offset) {
    uint16_t value;
    std::memcpy(&value, state->text + offset, sizeof value);
    return value;
}

static std::vector<monitor_size_t> state_monitors(const state_t *state) {
    std::vector<monitor_size_t> monitors;
    if (!text_holds(state, state->monitors, MONITOR_BLOCK_HEAD)) return monitors;
    uint16_t count = text_u16(state, state->monitors);
    if (!text_holds(state, state->monitors, MONITOR_BLOCK_HEAD + size_t(count) * MONITOR_ENTRY_SIZE))
        return monitors;
    for (uint16_t i = 0; i < count; i++) {
        int32_t entry = state->monitors + MONITOR_BLOCK_HEAD + i * MONITOR_ENTRY_SIZE;
        monitors.push_back({text_u16(state, entry), text_u16(state, entry + 2)});
    }
    return monitors;
}

static uint8_t state_battery_flag(const state_t *state) {
    if (!text_holds(state, state->battery, sizeof(battery_t))) return POWER_BATTERY_UNKNOWN;
    battery_t battery;
    std::memcpy(&battery, state->text + state->battery, sizeof battery);
    return battery.BatteryFlag;
}

static wchr_t ascii_upper(wchr_t c) { return c >= 'a' && c <= 'z' ? static_cast<wchr_t>(c - 'a' + 'A') : c; }

// True when a wide multi-string of the text heap holds `needle` (upper case) in any of its
// entries, ignoring case. Reads only inside the used heap.
static bool multisz_contains(const state_t *state, int32_t offset, wview_t needle) {
    if (offset <= 0 || !text_holds(state, offset, 0)) return false;
    size_t chars = static_cast<size_t>(state->text_handle.used - offset) / sizeof(wchr_t);
    wstr_t entry;
    for (size_t i = 0; i < chars; i++) {
        wchr_t c = static_cast<wchr_t>(text_u16(state, offset + static_cast<int32_t>(i * sizeof(wchr_t))));
        if (c != 0) {
            entry.push_back(ascii_upper(c));
            continue;
        }
        if (entry.empty()) return false; // the second zero ends the list
        if (entry.find(needle) != wstr_t::npos) return true;
        entry.clear();
    }
    return false;
}

// A device of the ACPI AC adapter class: the machine can run on mains and battery.
static bool state_has_ac_adapter(const state_t *state) {
    static const wchr_t ac_adapter_id[] = W_("*ACPI0003");
    if (!state->devices_list) return false;
    size_t count = static_cast<size_t>(state->devices_handle.used) / sizeof(device_t);
    if (state->devices_handle.itemcount >= 0)
        count = std::min(count, static_cast<size_t>(state->devices_handle.itemcount));
    for (size_t i = 0; i < count; i++) {
        if (multisz_contains(state, state->devices_list[i].HardwareID, ac_adapter_id)) return true;
    }
    return false;
}

void state_detectlaptop(state_t *state) {
    std::vector<monitor_size_t> monitors = state_monitors(state);
    is_laptop = laptop_decide(monitors.data(), monitors.size(), state_battery_flag(state),
                              state_has_ac_adapter(state));
}

// ---- monitor identification ----------------------------------------------------------------------

bool monitor_id_split(wview_t device_id, wview_t *model, wview_t *driver_key) {
    size_t first = device_id.find(W_('\\'));
    if (first == wview_t::npos) return false;
    size_t second = device_id.find(W_('\\'), first + 1);
    if (second == wview_t::npos) return false;
    *model = device_id.substr(first + 1, second - first - 1);
    *driver_key = device_id.substr(second + 1);
    return !model->empty() && !driver_key->empty();
}

enum : size_t {
    EDID_VENDOR = 8,   // big-endian, three 5-bit letters, 1 = 'A'
    EDID_PRODUCT = 10, // little-endian product code
    EDID_HORIZONTAL_CM = 21,
    EDID_VERTICAL_CM = 22,
    EDID_NEEDED = 23, // bytes up to the vertical size
    EDID_ID_CHARS = 7,
};

int edid_getsize(const uint8_t *edid, size_t length, wview_t model, int *vertical, int *horizontal) {
    if (!edid || length < EDID_NEEDED) return 0;
    static const char hex[] = "0123456789ABCDEF";
    unsigned vendor = unsigned(edid[EDID_VENDOR]) << 8 | edid[EDID_VENDOR + 1];
    uint8_t low = edid[EDID_PRODUCT], high = edid[EDID_PRODUCT + 1];
    wchr_t id[EDID_ID_CHARS] = {
        static_cast<wchr_t>((vendor >> 10 & 0x1F) + 0x40),
        static_cast<wchr_t>((vendor >> 5 & 0x1F) + 0x40),
        static_cast<wchr_t>((vendor & 0x1F) + 0x40),
        static_cast<wchr_t>(hex[high >> 4]),
        static_cast<wchr_t>(hex[high & 0xF]),
        static_cast<wchr_t>(hex[low >> 4]),
        static_cast<wchr_t>(hex[low & 0xF]),
    };
    if (model != wview_t(id, EDID_ID_CHARS)) return 0;
    *vertical = edid[EDID_VERTICAL_CM];
    *horizontal = edid[EDID_HORIZONTAL_CM];
    return 1;
}
