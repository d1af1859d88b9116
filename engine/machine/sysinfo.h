// The system block of a state: Windows version, locale, bitness, battery, monitor sizes, INF and
// TEMP folders (the fast read, before every load) and the motherboard from WMI (the slow read,
// after the device scan); the emulated version and bitness; and the notebook test.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/base/wide.h"

struct state_t;

// 1 when the state read or loaded last is a notebook. Written by state_detectlaptop.
extern int is_laptop;
// 1 once COM security is set up for the process; wmi_getbaseboard sets it up only while 0.
extern int wmi_security_done;

// The Windows versions that can be emulated, in menu order, as major * 10 + minor, and their names.
enum : int32_t { WINVER_COUNT = 6 };
extern const int32_t winver_codes[WINVER_COUNT];
extern const wchr_t *const winver_names[WINVER_COUNT];
// The display name of the state's Windows version, "Unknown OS" for any other.
const wchr_t *get_winver(const state_t *state);

// Empties the state's text heap (every earlier text offset is void) and reads the battery,
// monitors, version, locale, INF and TEMP folders and bitness; then applies the emulation and the
// notebook test. Stores the tick count at its start in time_test.
void state_getsysinfo_fast(state_t *state);
// Appends the motherboard's manufacturer, product and model (empty when WMI fails) and times
// itself in time_sysinfo.
void state_getsysinfo_slow(state_t *state);
// virt_arch 32 or 64 replaces the bitness; a non-zero virt_ver the major and minor version.
void state_applyemulation(state_t *state);
// Sets is_laptop from the state's battery, AC adapter device and smallest monitor.
void state_detectlaptop(state_t *state);

// 1 with the physical size in centimetres of the monitor of a display adapter (its device name,
// such as \\.\DISPLAY1), or 0 with both sizes 0.
int display_getsize(const wchr_t *adapter, int *vertical, int *horizontal);
// The same for a monitor's device ID, MONITOR\<model>\<driver key>: the EDID of the instance
// under Enum\DISPLAY\<model> whose Driver value is <driver key>. An ID without both parts, or an
// EDID that is short or names another model, gives no size.
int display_getsize_byid(const wchr_t *device_id, int *vertical, int *horizontal);
// 1 when horizontal / vertical is above 1.35; 0 without a vertical size.
int display_iswide(int32_t vertical, int32_t horizontal);

// Characters of each buffer of wmi_getbaseboard, terminator included.
enum : size_t { WMI_TEXT_SIZE = 4096 };
// Win32_BaseBoard's Manufacturer, Model and Product; 1 when the query ran, 0 when a step failed.
// The buffers are empty unless a value was found. Prints its progress and failures on standard
// output. Initialises and uninitialises COM on the calling thread.
int wmi_getbaseboard(wchr_t *manufacturer, wchr_t *model, wchr_t *product);

// ---- the platform-free parts, for the readers above and for snapshots ---------------------------

struct monitor_size_t {
    int32_t vertical; // centimetres
    int32_t horizontal;
};

// The notebook rule: no system battery and no AC adapter device means a desktop; else a machine
// without a known monitor is a notebook; else the smallest monitor (a wide one among equals)
// decides: wide and at most 18 inches.
int laptop_decide(const monitor_size_t *monitors, size_t count, uint8_t battery_flag, bool ac_adapter);

// The monitor's model and driver key from a monitor device ID MONITOR\<model>\<driver key>;
// false when the ID has no two backslashes or either part is empty.
bool monitor_id_split(wview_t device_id, wview_t *model, wview_t *driver_key);

// 1 with the sizes of EDID bytes 22 (vertical) and 21 (horizontal) when the EDID's
// manufacturer and product code spell `model`; 0 for another monitor or an EDID too short to say.
int edid_getsize(const uint8_t *edid, size_t length, wview_t model, int *vertical, int *horizontal);
