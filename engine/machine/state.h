// The analysed machine: its Windows version and system information, its present devices with
// their properties, and the registry description of each device's installed driver. A state is
// scanned from the running machine or loaded from a snapshot; everything downstream reads it the
// same way. All texts live in one UTF-16 text heap and are referred to by int32 byte offsets;
// offset 0 holds an empty text, so a field left at 0 reads as empty and means "absent".
//
// Everything from `osversion` up to and including `reserved` is the fixed block that a snapshot
// stores byte for byte, and `device_t` and `driver_t` are stored as they lie in memory, so all of
// them have fixed-width fields and the same layout in the 32-bit and the 64-bit build.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/base/heap.h"
#include "engine/base/wide.h"
#include "engine/inf/parse.h"

// --- stored sub-records --------------------------------------------------------------------------

// The layout of GUID.
struct guid_t {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(guid_t) == 16, "stored in device records");

// The Windows version block, laid out as OSVERSIONINFOEXW.
enum : uint32_t { OSVERSION_SIZE_EX = 284, OSVERSION_SIZE_PLAIN = 276 };
enum : int32_t { OSVERSION_CSD_CHARS = 128 };
struct osversion_t {
    uint32_t dwOSVersionInfoSize; // OSVERSION_SIZE_EX, or OSVERSION_SIZE_PLAIN when only that was read
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    wchr_t szCSDVersion[OSVERSION_CSD_CHARS]; // service-pack text, zero-terminated
    uint16_t wServicePackMajor;
    uint16_t wServicePackMinor;
    uint16_t wSuiteMask;
    uint8_t wProductType;
    uint8_t wReserved;
};
static_assert(sizeof(osversion_t) == OSVERSION_SIZE_EX, "stored in the fixed block");

// The device's entry of its device information set, laid out as SP_DEVINFO_DATA of a 32-bit
// process. The devnode and the reserved value mean something only to the process that scanned
// the device; they are kept as 32 bits in both builds so that the record has one size.
enum : uint32_t { DEVINFO_STORED_SIZE = 28 };
struct devinfo_t {
    uint32_t cbSize; // DEVINFO_STORED_SIZE
    guid_t ClassGuid;
    uint32_t DevInst;
    uint32_t Reserved;
};
static_assert(sizeof(devinfo_t) == DEVINFO_STORED_SIZE, "stored in device records");

// Battery record in the text heap, laid out as SYSTEM_POWER_STATUS.
enum : uint8_t {
    POWER_AC_OFFLINE = 0,
    POWER_AC_ONLINE = 1,
    POWER_AC_UNKNOWN = 255,
    POWER_BATTERY_HIGH = 1,
    POWER_BATTERY_LOW = 2,
    POWER_BATTERY_CRITICAL = 4,
    POWER_BATTERY_CHARGING = 8,
    POWER_BATTERY_NONE = 128,
    POWER_BATTERY_UNKNOWN = 255,
    POWER_PERCENT_UNKNOWN = 255,
};
enum : uint32_t { POWER_TIME_UNKNOWN = 0xFFFFFFFFu };
struct battery_t {
    uint8_t ACLineStatus;
    uint8_t BatteryFlag;
    uint8_t BatteryLifePercent;
    uint8_t Reserved1;
    uint32_t BatteryLifeTime;     // seconds
    uint32_t BatteryFullLifeTime; // seconds
};
static_assert(sizeof(battery_t) == 12, "stored in the text heap");

// Monitor block in the text heap, no alignment: uint16 n, then per monitor uint16 vertical and
// uint16 horizontal size in centimetres.
enum : int32_t { MONITOR_BLOCK_HEAD = 2, MONITOR_ENTRY_SIZE = 4 };

// --- the state -----------------------------------------------------------------------------------

enum : int32_t {
    ARCH_32BIT = 0,
    ARCH_64BIT = 1,
    STATE_RESERVED_SIZE = 800,
    STATE_FIXED_SIZE = 1120, // bytes of the fixed block: osversion up to and including reserved
};

struct device_t;
struct driver_t;

struct state_t {
    osversion_t osversion;
    int32_t locale;       // LCID of the analysed system
    int32_t architecture; // ARCH_32BIT or ARCH_64BIT
    int32_t manuf;        // text offsets, motherboard (0 until the slow read)
    int32_t model;
    int32_t product;
    int32_t monitors; // offset of the monitor block
    int32_t battery;  // offset of the battery record
    int32_t windir;   // the Windows INF folder, e.g. C:\Windows\inf\ (ends with a backslash)
    int32_t temp;     // the TEMP folder
    uint8_t reserved[STATE_RESERVED_SIZE];

    device_t *devices_list; // base of the device array, rewritten by devices_handle
    heap_t drivers_handle;  // ID_STATE_DRIVERS, item one driver_t
    driver_t *drivers_list; // base of the driver array
    heap_t devices_handle;  // ID_STATE_DEVICES, item one device_t
    char *text;             // base of the text heap
    heap_t text_handle;     // ID_STATE_TEXT, item size 1
};
static_assert(offsetof(state_t, locale) == 284 && offsetof(state_t, temp) == 316 &&
                  offsetof(state_t, devices_list) == STATE_FIXED_SIZE,
              "the fixed block is stored as is");

// One per present device, in the system's enumeration order.
struct device_t {
    int32_t driver_index;  // index of its driver_t, -1 when it has none
    int32_t Devicedesc;    // text offsets of SetupAPI properties
    int32_t HardwareID;    // multi-string
    int32_t CompatibleIDs; // multi-string
    int32_t Driver;        // driver key name below the Class key
    int32_t Mfg;
    int32_t FriendlyName;
    uint32_t Capabilities;
    uint32_t ConfigFlags;
    int32_t InstanceId;
    uint32_t status;  // devnode status bits
    uint32_t problem; // devnode problem code
    uint32_t ret;     // CONFIGRET of the status query
    devinfo_t DeviceInfoData;
};
static_assert(sizeof(device_t) == 80, "stored in snapshots");
static_assert(offsetof(device_t, InstanceId) == 36 && offsetof(device_t, DeviceInfoData) == 52,
              "snapshot layout");

// One per device whose driver key could be opened.
struct driver_t {
    int32_t DriverDesc; // text offsets of the driver key's values
    int32_t ProviderName;
    int32_t DriverDate;    // month-day-year
    int32_t DriverVersion; // a.b.c.d
    int32_t MatchingDeviceId;
    int32_t InfPath; // file name in the Windows INF folder
    int32_t InfSection;
    int32_t InfSectionExt;
    version_t version;   // from DriverDate and DriverVersion
    int32_t catalogfile; // catalog bit mask of the installed INF; 0 when it was not read
    int32_t feature;     // feature score of the installed INF line; 0 when it was not read
    int32_t identifierscore;
};
static_assert(sizeof(driver_t) == 72, "stored in snapshots");
static_assert(offsetof(driver_t, version) == 32 && offsetof(driver_t, identifierscore) == 68,
              "snapshot layout");

// --- device status -------------------------------------------------------------------------------

enum : uint32_t {
    DEVNODE_STARTED = 0x8,
    DEVNODE_HAS_PROBLEM = 0x400,
    DEVNODE_PRIVATE_PROBLEM = 0x8000,
    DEVNODE_PROBLEM_DISABLED = 22,
    CONFIGRET_NO_SUCH_DEVNODE = 0x0D,
    CONFIGRET_NO_SUCH_VALUE = 0x25,
};

enum : int32_t {
    DEVSTATUS_NOTPRESENT = 0,
    DEVSTATUS_DISABLED = 1,
    DEVSTATUS_PROBLEM = 2,
    DEVSTATUS_DRVPROBLEM = 3,
    DEVSTATUS_RUNNING = 4,
    DEVSTATUS_STOPPED = 5,
};

// --- operations ----------------------------------------------------------------------------------

// Zeroes the record, creates its three heaps and puts the empty text at offset 0.
void state_init(state_t *state);
void state_free(state_t *state);

// Fills the device and driver arrays from the running machine; the system part (windir above
// all) must be read first. Returns the elapsed milliseconds, also stored in time_devicescan.
int32_t state_scandevices(state_t *state);

// The text at a byte offset of the state's text heap.
inline const wchr_t *state_gettext(const state_t *state, int32_t offset) {
    return reinterpret_cast<const wchr_t *>(state->text + offset);
}
// The battery record, copied out (the text heap keeps it without alignment).
battery_t state_getbattery(const state_t *state);
// Monitor count and the sizes of monitor i (centimetres) from the monitor block.
int32_t state_monitorcount(const state_t *state);
void state_getmonitor(const state_t *state, int32_t i, int32_t *vertical, int32_t *horizontal);

// The installed driver's MatchingDeviceId in the device's lists: is_hwid 1 and its index when it
// is a hardware ID; else, with compatible IDs, is_hwid 0 and its index or -1; without compatible
// IDs is_hwid 1 and pos -1. A device without a driver gives is_hwid 1 and pos -1.
void device_findidpos(const device_t *device, const state_t *state, int *is_hwid, int *pos);
// Zero-based index of the first entry of the multi-string at `multisz` equal to the text at
// `text_offset` ignoring case, or -1.
void multisz_findpos(const char *text_base, int32_t multisz, int32_t text_offset, int *pos);

// DEVSTATUS_* of the device.
int device_getstatus(const device_t *device);

// Log blocks of the state report and the matcher report.
void device_print(const device_t *device, const state_t *state);
void driver_print(const driver_t *driver, const state_t *state);
void device_printclass(const guid_t *class_guid); // class description, system-dependent
void device_printhwids(const device_t *device, const state_t *state);

// --- snapshots and the state report ---------------------------------------------------------------

enum : int32_t { VER_SNAPSHOT = 257, SNAPSHOT_HEADER_SIZE = 7 };
inline constexpr char SNAPSHOT_MAGIC[3] = {'C', 'V', 'M'};

// Writes the snapshot file (not with FLAG_NOSNAPSHOT).
void state_save(const state_t *state, const wchr_t *filename);
// Replaces the state by a snapshot that passed every check; 1 on success, 0 with the state
// unchanged.
int state_load(state_t *state, const wchr_t *filename);
// The system block and every device with its driver and IDs, through log_file.
void state_print(const state_t *state);
