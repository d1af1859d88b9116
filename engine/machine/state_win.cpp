// The device scan of the running machine: SetupAPI for the present devices and their properties,
// the configuration manager for their status, the registry for their installed drivers.
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/log.h"
#include "engine/machine/scan.h"
#include "engine/machine/state.h"

static_assert(sizeof(osversion_t) == sizeof(OSVERSIONINFOEXW), "osversion_t is read by GetVersionExW");
static_assert(sizeof(battery_t) == sizeof(SYSTEM_POWER_STATUS),
              "battery_t is filled by GetSystemPowerStatus");
static_assert(sizeof(guid_t) == sizeof(GUID), "guid_t holds class GUIDs");

enum : int32_t { CLASS_DESC_CHARS = 4096, TEXT_SLACK = 4 };

static const wchar_t CLASS_KEY[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\";

// Reserves room for `size` bytes of a text, zeroed, rounded up to whole characters and followed by
// two zero characters, so that whatever the system writes into it reads as a terminated text and
// as a terminated multi-string. Keeps every text offset even.
static int32_t reserve_text(state_t *state, DWORD size) {
    int32_t total = static_cast<int32_t>((size + 1) & ~1u) + TEXT_SLACK;
    int32_t offset = heap_alloc(&state->text_handle, total);
    std::memset(state->text + offset, 0, total);
    return offset;
}

// Which fields a property goes into: a text of the text heap, or a 32-bit value in the record.
enum property_kind_t { PROPERTY_TEXT, PROPERTY_VALUE };

static void property_failed(DWORD property, DWORD error) {
    log_file("Property %d\n", static_cast<int>(property));
    print_error(static_cast<int>(error), L"read_device_property()");
}

// Reads one property of a device. A text goes into new text-heap bytes whose offset is written to
// the field; a value field receives at most its own four bytes.
static void read_device_property(HDEVINFO set, SP_DEVINFO_DATA *data, state_t *state, DWORD property,
                                 void *field, property_kind_t kind) {
    DWORD type = 0, size = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, data, property, &type, nullptr, 0, &size)) {
        DWORD error = GetLastError();
        if (error == ERROR_INVALID_DATA) return;
        if (error != ERROR_INSUFFICIENT_BUFFER) return property_failed(property, error);
    }
    if (kind == PROPERTY_VALUE) {
        std::string bytes(size, '\0');
        if (!SetupDiGetDeviceRegistryPropertyW(set, data, property, nullptr,
                                               reinterpret_cast<BYTE *>(bytes.data()), size, nullptr))
            return property_failed(property, GetLastError());
        uint32_t value = 0;
        std::memcpy(&value, bytes.data(), bytes.size() < sizeof(value) ? bytes.size() : sizeof(value));
        std::memcpy(field, &value, sizeof(value));
        return;
    }
    int32_t offset = reserve_text(state, size);
    std::memcpy(field, &offset, sizeof(offset));
    if (!SetupDiGetDeviceRegistryPropertyW(set, data, property, nullptr,
                                           reinterpret_cast<BYTE *>(state->text + offset), size, nullptr))
        property_failed(property, GetLastError());
}

// Reads one registry value into new text-heap bytes and writes their offset to the field (0 when
// the value does not exist).
static void read_reg_val(HKEY key, state_t *state, const wchar_t *name, int32_t *field) {
    *field = 0;
    DWORD size = 0;
    LONG error = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size);
    if (error == ERROR_FILE_NOT_FOUND) return;
    if (error != ERROR_SUCCESS) {
        log_file("Key %ws\n", name);
        print_error(static_cast<int>(error), L"RegQueryValueEx()");
        return;
    }
    int32_t offset = reserve_text(state, size);
    *field = offset;
    error =
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(state->text + offset), &size);
    if (error != ERROR_SUCCESS) {
        log_file("Key %ws\n", name);
        print_error(static_cast<int>(error), L"read_reg_val()");
    }
}

static bool read_whole_file(const wchr_t *path, std::vector<char> *bytes) {
    FILE *file = _wfopen(path, L"rb");
    if (file == nullptr) return false;
    bytes->clear();
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
    std::fclose(file);
    return true;
}

static void read_instance_id(HDEVINFO set, SP_DEVINFO_DATA *data, state_t *state, int32_t device_index) {
    DWORD chars = 0;
    SetupDiGetDeviceInstanceIdW(set, data, nullptr, 0, &chars);
    int32_t offset = reserve_text(state, chars * sizeof(wchar_t));
    state->devices_list[device_index].InstanceId = offset;
    SetupDiGetDeviceInstanceIdW(set, data, reinterpret_cast<wchar_t *>(state->text + offset), chars, nullptr);
}

static void read_properties(HDEVINFO set, SP_DEVINFO_DATA *data, state_t *state, device_t *device) {
    struct property_field_t {
        DWORD property;
        void *field;
        property_kind_t kind;
    };
    const property_field_t table[] = {
        {SPDRP_DEVICEDESC, &device->Devicedesc, PROPERTY_TEXT},
        {SPDRP_HARDWAREID, &device->HardwareID, PROPERTY_TEXT},
        {SPDRP_COMPATIBLEIDS, &device->CompatibleIDs, PROPERTY_TEXT},
        {SPDRP_DRIVER, &device->Driver, PROPERTY_TEXT},
        {SPDRP_MFG, &device->Mfg, PROPERTY_TEXT},
        {SPDRP_FRIENDLYNAME, &device->FriendlyName, PROPERTY_TEXT},
        {SPDRP_CAPABILITIES, &device->Capabilities, PROPERTY_VALUE},
        {SPDRP_CONFIGFLAGS, &device->ConfigFlags, PROPERTY_VALUE},
    };
    for (const property_field_t &entry : table)
        read_device_property(set, data, state, entry.property, entry.field, entry.kind);
}

static void read_status(device_t *device, DEVINST devinst) {
    ULONG status = 0, problem = 0;
    CONFIGRET ret = CM_Get_DevNode_Status(&status, &problem, devinst, 0);
    if (ret != CR_SUCCESS) log_file("Error %d with CM_Get_DevNode_Status()\n", static_cast<int>(ret));
    device->status = status;
    device->problem = problem;
    device->ret = ret;
}

// The driver key of the device, when it has one that opens.
static void read_driver(scan_t *scan, state_t *state, int32_t device_index) {
    std::wstring path = CLASS_KEY;
    path += state_gettext(state, state->devices_list[device_index].Driver);
    HKEY key;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (error == ERROR_FILE_NOT_FOUND) return;
    if (error != ERROR_SUCCESS) {
        print_error(static_cast<int>(error), L"RegOpenKeyEx()");
        return;
    }
    int32_t driver_index = heap_allocitem_index(&state->drivers_handle);
    state->devices_list[device_index].driver_index = driver_index;
    driver_t *driver = &state->drivers_list[driver_index];
    struct value_field_t {
        const wchar_t *name;
        int32_t *field;
    };
    const value_field_t table[] = {
        {L"DriverDesc", &driver->DriverDesc},
        {L"ProviderName", &driver->ProviderName},
        {L"DriverDate", &driver->DriverDate},
        {L"DriverVersion", &driver->DriverVersion},
        {L"MatchingDeviceId", &driver->MatchingDeviceId},
        {L"InfPath", &driver->InfPath},
        {L"InfSection", &driver->InfSection},
        {L"InfSectionExt", &driver->InfSectionExt},
    };
    for (const value_field_t &entry : table) read_reg_val(key, state, entry.name, entry.field);
    RegCloseKey(key);
    scan_finishdriver(scan, state, &state->devices_list[device_index], driver);
}

static void store_devinfo(device_t *device, const SP_DEVINFO_DATA *data) {
    device->DeviceInfoData.cbSize = DEVINFO_STORED_SIZE;
    std::memcpy(&device->DeviceInfoData.ClassGuid, &data->ClassGuid, sizeof(guid_t));
    device->DeviceInfoData.DevInst = data->DevInst;
    device->DeviceInfoData.Reserved = static_cast<uint32_t>(data->Reserved);
}

// One device at `index` of the set; false, with nothing appended, after the last.
static bool scan_device(scan_t *scan, state_t *state, HDEVINFO set, DWORD index) {
    int32_t device_index = heap_allocitem_index(&state->devices_handle);
    SP_DEVINFO_DATA data = {};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInfo(set, index, &data)) {
        DWORD error = GetLastError();
        heap_freelastitem(&state->devices_handle);
        if (error != ERROR_NO_MORE_ITEMS) print_error(static_cast<int>(error), L"SetupDiEnumDeviceInfo()");
        return false;
    }
    store_devinfo(&state->devices_list[device_index], &data);
    read_instance_id(set, &data, state, device_index);
    read_properties(set, &data, state, &state->devices_list[device_index]);
    read_status(&state->devices_list[device_index], data.DevInst);
    state->devices_list[device_index].driver_index = -1;
    if (state->devices_list[device_index].Driver != 0) read_driver(scan, state, device_index);
    return true;
}

int32_t state_scandevices(state_t *state) {
    DWORD start = GetTickCount();
    scan_t *scan = new scan_t;
    scan_begin(scan, read_whole_file);
    heap_reset(&state->devices_handle, 0);

    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) {
        print_error(static_cast<int>(GetLastError()), L"SetupDiGetClassDevs()");
    } else {
        for (DWORD index = 0; scan_device(scan, state, set, index); index++) {
        }
        SetupDiDestroyDeviceInfoList(set);
    }

    scan_end(scan);
    delete scan;
    time_devicescan = static_cast<long>(GetTickCount() - start);
    return static_cast<int32_t>(time_devicescan);
}

void device_printclass(const guid_t *class_guid) {
    wchar_t description[CLASS_DESC_CHARS] = {};
    GUID guid;
    std::memcpy(&guid, class_guid, sizeof(guid));
    SetupDiGetClassDescriptionW(&guid, description, CLASS_DESC_CHARS - 1, nullptr);
    log_file("%ws\n", description);
}
