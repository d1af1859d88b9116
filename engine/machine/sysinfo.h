// System information of a state: the fast and slow reads, the emulated version and bitness, the
// notebook test and the display names of Windows versions.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"

struct state_t;

extern int is_laptop;  // of the state read or loaded last

// Replaces version and bitness by virt_ver and virt_arch when they are set.
void state_applyemulation(state_t *state);
// Sets is_laptop from the battery, an AC adapter device and the smallest monitor.
void state_detectlaptop(state_t *state);
// 1 when horizontal / vertical is greater than 1.35.
int display_iswide(int32_t vertical, int32_t horizontal);
// "Windows XP" and so on for the state's version; "Unknown OS" for any other.
const wchr_t *get_winver(const state_t *state);
