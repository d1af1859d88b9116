// The texts of the popups that need no drawing: the battery flags, a monitor's size line and a
// device's status line, all from the language on show. No <windows.h>: tested natively.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"

// The names of the set battery flag bits (high, low, critical, charging, no battery) in that
// order, and the unknown text when the flag byte is 255.
wstr_t popup_battery_flags(uint8_t flag);
// "19cm x 34cm (15.3 in) 1.789 widescreen": vertical and horizontal size, diagonal in inches,
// aspect, and the wide text when the monitor is wide. A monitor without a vertical size has
// aspect 0.
wstr_t popup_monitor_line(int32_t vertical, int32_t horizontal);
// The status text of a device (DEVSTATUS_*), its own %d filled in with the problem code; the
// language text is never used as a format.
wstr_t popup_device_status(int32_t status, uint32_t problem);
// A language text, empty when absent.
wview_t popup_text(int32_t id);
