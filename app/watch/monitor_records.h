// The portable half of the folder monitors: walking the change records that the system writes
// into a monitor's buffer, and deciding which changes reach the callback. The buffer comes from
// the system but is read as foreign bytes: a record that would reach past the bytes transferred
// ends the walk.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/base/wide.h"

// Action codes of the change records.
enum : uint32_t {
    MONITOR_ADDED = 1,
    MONITOR_REMOVED = 2,
    MONITOR_MODIFIED = 3,
    MONITOR_RENAMED_OLD = 4,
    MONITOR_RENAMED_NEW = 5,
};

// How a changed file could be opened: not at all, for reading but not exclusively, exclusively.
enum : int32_t { PROBE_NONE = 0, PROBE_SHARED = 1, PROBE_EXCLUSIVE = 2 };

enum : size_t {
    MONITOR_NAME_MAX = 259,     // a changed name is cut to this many characters
    MONITOR_RECORD_HEADER = 12, // next offset, action, name length in bytes
};

// Calls visit for every record of the first `bytes` bytes of buffer, in order, with the action
// and the name (terminated, cut to MONITOR_NAME_MAX). Stops at a record whose offset to the next
// is 0, and at one that is not 4-byte aligned or whose header or name would reach past `bytes`.
// Returns the number of records visited.
size_t monitor_records(const uint8_t *buffer, size_t bytes,
                       void (*visit)(uint32_t action, const wchr_t *name, void *context), void *context);

// Whether a change reaches the callback: a removal always, a modification of a file that opens
// exclusively, an addition of something that does not open at all (a folder, or a file its
// writer still holds); renames never.
bool monitor_decide(uint32_t action, int32_t mode);
