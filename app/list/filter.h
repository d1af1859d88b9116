// Which rows of a driver list are visible, from the filter bits of the `filters` setting and the
// status bits the matcher gave every candidate and every device without candidates: for a working
// device only a newer or better candidate whose catalog names this Windows, for a device that
// needs a driver any usable candidate, by default only the best per device. Also the style
// preview, which shows every row style of the theme at once.
#pragma once
#include <cstdint>

struct manager_t;
struct hwidmatch_t;

// Bit n belongs to the panel check box with action n.
enum : int32_t {
    FLT_MISSING = 0x2,
    FLT_NEWER = 0x4,
    FLT_CURRENT = 0x8,
    FLT_OLD = 0x10,
    FLT_BETTER = 0x20,
    FLT_WORSE_RANK = 0x40,
    FLT_NF_MISSING = 0x80,
    FLT_NF_UNKNOWN = 0x100,
    FLT_NF_STANDARD = 0x200,
    FLT_ONE = 0x400,
    FLT_DUP = 0x800,
    FLT_INVALID = 0x1000,
    FLT_DEFAULT = FLT_MISSING | FLT_NEWER | FLT_BETTER | FLT_NF_MISSING | FLT_ONE, // 1190
    FLT_PREVIEW = FLT_CURRENT | FLT_NEWER,
};

// Sets `visible` of every device row (0 or 1, which closes every expanded group), trims check
// marks, then shows or hides FIXED_NOUPDATES and FIXED_RESTOREPOINT. The caller lays out.
void manager_filter(manager_t *manager, int32_t filter);
// Validity and decoration score both above 0.
bool hwidmatch_isvalid(const hwidmatch_t *hwidmatch);
// The style preview (Ctrl+F6): filters with FLT_PREVIEW and restyles the visible rows; writes
// into the matcher's records. The caller lays out.
void manager_testitems(manager_t *manager);
