#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/machine/display_win.h"
#include "engine/machine/sysinfo.h"

enum : DWORD {
    REG_NAME_SIZE = 260,    // characters of a registry key name or the Driver value
    EDID_READ_SIZE = 256,   // bytes of a plain EDID with one extension; longer ones are read whole
    MONITOR_ACTIVE = 0x1,   // DISPLAY_DEVICE_ACTIVE of a monitor
    MONITOR_ATTACHED = 0x2, // DISPLAY_DEVICE_ATTACHED
};

static const wchar_t display_enum_key[] = L"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\";

// ---- registry ------------------------------------------------------------------------------------

// Closes a registry key when it goes out of scope.
struct reg_key_t {
    HKEY key = nullptr;
    ~reg_key_t() {
        if (key) RegCloseKey(key);
    }
};

static bool reg_open(HKEY parent, const wchar_t *path, reg_key_t *out) {
    return RegOpenKeyExW(parent, path, 0, KEY_READ, &out->key) == ERROR_SUCCESS;
}

// A text value, always terminated; false (and empty) when it is missing, too long or no text.
static bool reg_text(HKEY key, const wchar_t *name, wchar_t *out, DWORD chars) {
    DWORD type = 0, bytes = (chars - 1) * sizeof(wchar_t);
    out[0] = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(out), &bytes) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        out[0] = 0;
        return false;
    }
    out[bytes / sizeof(wchar_t)] = 0;
    return true;
}

// A value's bytes as stored, however long.
static std::vector<uint8_t> reg_bytes(HKEY key, const wchar_t *name) {
    std::vector<uint8_t> bytes(EDID_READ_SIZE);
    DWORD size = EDID_READ_SIZE;
    LONG result = RegQueryValueExW(key, name, nullptr, nullptr, bytes.data(), &size);
    if (result == ERROR_MORE_DATA) {
        bytes.resize(size);
        result = RegQueryValueExW(key, name, nullptr, nullptr, bytes.data(), &size);
    }
    bytes.resize(result == ERROR_SUCCESS ? size : 0);
    return bytes;
}

// ---- monitors ------------------------------------------------------------------------------------

// The monitor of an adapter: the first both active and attached, else the last one listed.
static bool adapter_monitor(const wchar_t *adapter, DISPLAY_DEVICEW *monitor) {
    bool found = false;
    DISPLAY_DEVICEW entry = {};
    entry.cb = sizeof entry;
    for (DWORD i = 0; EnumDisplayDevicesW(adapter, i, &entry, 0); i++) {
        *monitor = entry;
        found = true;
        if ((entry.StateFlags & (MONITOR_ACTIVE | MONITOR_ATTACHED)) == (MONITOR_ACTIVE | MONITOR_ATTACHED))
            break;
        entry = {};
        entry.cb = sizeof entry;
    }
    monitor->DeviceID[ARRAYSIZE(monitor->DeviceID) - 1] = 0;
    return found;
}

// The EDID sizes of one instance key of the model, when its Driver value names driver_key.
static int instance_getsize(HKEY model_key, const wchar_t *instance, wview_t model, wview_t driver_key,
                            int *vertical, int *horizontal) {
    reg_key_t key;
    if (!reg_open(model_key, instance, &key)) return 0;
    wchar_t driver[REG_NAME_SIZE];
    if (!reg_text(key.key, L"Driver", driver, REG_NAME_SIZE) || wview_t(driver) != driver_key) return 0;
    reg_key_t parameters;
    if (!reg_open(key.key, L"Device Parameters", &parameters)) return 0;
    std::vector<uint8_t> edid = reg_bytes(parameters.key, L"EDID");
    return edid_getsize(edid.data(), edid.size(), model, vertical, horizontal);
}

int display_getsize(const wchr_t *adapter, int *vertical, int *horizontal) {
    *vertical = 0;
    *horizontal = 0;
    DISPLAY_DEVICEW monitor = {};
    if (!adapter_monitor(adapter, &monitor)) return 0;
    return display_getsize_byid(monitor.DeviceID, vertical, horizontal);
}

int display_getsize_byid(const wchr_t *device_id, int *vertical, int *horizontal) {
    *vertical = 0;
    *horizontal = 0;
    wview_t model, driver_key;
    if (!monitor_id_split(device_id, &model, &driver_key)) return 0;
    std::wstring path = display_enum_key + std::wstring(model);
    reg_key_t model_key;
    if (!reg_open(HKEY_LOCAL_MACHINE, path.c_str(), &model_key)) return 0;
    return display_walkinstances(model_key.key, model, driver_key, vertical, horizontal);
}

int display_walkinstances(HKEY model_key, wview_t model, wview_t driver_key, int *vertical, int *horizontal) {
    for (DWORD i = 0;; i++) {
        wchar_t name[REG_NAME_SIZE];
        DWORD name_chars = REG_NAME_SIZE;
        // Any error ends the walk: one that is not "no more items" (a key deleted meanwhile, say)
        // comes again at every index.
        if (RegEnumKeyExW(model_key, i, name, &name_chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return 0;
        if (instance_getsize(model_key, name, model, driver_key, vertical, horizontal)) return 1;
    }
}
