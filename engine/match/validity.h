// Whether a candidate may be used on the analysed system (validity), and how it stands against
// the driver installed now (status). Validity rests on driverpack folder conventions: "_nb\"
// folders hold notebook drivers of one maker (the notebook marker below), two Intel USB 3.0
// folders fit one root hub each, and "matchver\" folders fit the Windows their DriverVer names.
#pragma once
#include <cstdint>
#include <string>

#include "engine/base/wide.h"

struct state_t;
struct device_t;
struct driver_t;
struct hwidmatch_t;

enum : int32_t { VALIDITY_NONE = 0, VALIDITY_OK = 1, VALIDITY_CATALOG = 2 };

// Status bits of a candidate, and the not-found statuses of a device without candidates.
enum : int32_t {
    STATUS_BETTER = 0x1,
    STATUS_SAME = 0x2,
    STATUS_WORSE = 0x4,
    STATUS_INVALID = 0x8,
    STATUS_MISSING = 0x10,
    STATUS_NEW = 0x20,
    STATUS_CUR = 0x40,
    STATUS_OLD = 0x80,
    STATUS_NF_MISSING = 0x100,
    STATUS_NF_UNKNOWN = 0x200,
    STATUS_NF_STANDARD = 0x400,
    STATUS_DUP = 0x800,
};

// Rows of marker_table: the maker tag, then substrings of the motherboard manufacturer, ended by
// a null entry.
enum : int32_t { MARKER_ROWS = 21, MARKER_ENTRIES = 8 };
struct marker_t {
    const wchr_t *entry[MARKER_ENTRIES];
};
extern const marker_t marker_table[MARKER_ROWS];

// The notebook marker of the analysed state: "<tag>_nb", "OEM_nb" when no maker matched, empty
// without a motherboard manufacturer. Written by calc_marker on the matcher's thread.
extern std::string marker;

void calc_marker(const state_t *state);
int32_t calc_validity(const hwidmatch_t *hwidmatch, const state_t *state, int32_t decorscore);
int32_t calc_matchver(const hwidmatch_t *hwidmatch, const state_t *state);
// Whether the first hardware ID of the candidate's device contains the text, ignoring case.
int hwidmatch_devidcontains(const hwidmatch_t *hwidmatch, const state_t *state, const wchr_t *text);
// The catalog key whose OS attribute applies: 7, 5, 4, 3, or 0 for none.
int32_t hwidmatch_catindex(const hwidmatch_t *hwidmatch, const state_t *state);
// Whether that OS attribute names the analysed Windows version ("2:major.minor").
int hwidmatch_catvalid(const hwidmatch_t *hwidmatch, const state_t *state);
int calc_needsdriver(const device_t *device, const driver_t *driver, const state_t *state);
// Needs the candidate's score and validity.
int32_t calc_status(const hwidmatch_t *hwidmatch, const state_t *state);
// STATUS_NF_* of a device without candidates.
int32_t calc_notfoundstatus(const device_t *device, const driver_t *driver, const state_t *state);
