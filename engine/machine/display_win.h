// The registry walk behind display_getsize_byid, for callers that hold the model's key open.
#pragma once
#include <windows.h>

#include "engine/base/wide.h"

// 1 with the sizes of the first instance under model_key (Enum\DISPLAY\<model>) whose Driver
// value is driver_key and whose EDID names the model; 0 after the last instance or at the first
// enumeration error.
int display_walkinstances(HKEY model_key, wview_t model, wview_t driver_key, int *vertical, int *horizontal);
