// The numbers by which candidates and the installed driver are compared: where the ID matched,
// whether the driver is signed, the feature score, and from these the score (lower is better);
// and how well an INF's models section and folder fit the analysed Windows. Every function reads
// the analysed system through a state, whose version and architecture already carry any
// emulation.
#pragma once
#include <cstdint>

#include "engine/inf/parse.h"

struct state_t;
struct driver_t;
struct hwidmatch_t;

// Catalog bit mask of an INF: one bit per catalog key of [Version] that has a value.
enum : int32_t {
    CATALOG_BIT_CATALOGFILE = 0x08,
    CATALOG_BIT_NT = 0x10,
    CATALOG_BIT_NTX86 = 0x20,
    CATALOG_BIT_NTIA64 = 0x40,
    CATALOG_BIT_NTAMD64 = 0x80,
    CATALOG_SIGNED_32BIT = CATALOG_BIT_CATALOGFILE | CATALOG_BIT_NT | CATALOG_BIT_NTX86,
    CATALOG_SIGNED_64BIT =
        CATALOG_BIT_CATALOGFILE | CATALOG_BIT_NT | CATALOG_BIT_NTIA64 | CATALOG_BIT_NTAMD64,
};

// Identifier score: pos in the device's list, which list, position of the ID on the INF line.
int32_t calc_identscore(int32_t pos, int32_t is_hwid, int32_t infpos);
int32_t hwidmatch_catalogbits(const hwidmatch_t *hwidmatch);
// The unsigned term for Windows before Vista: 0 signed, 0x8000 unsigned with ".nt", else 0xC000.
int32_t calc_signature(int32_t catalogbits, const state_t *state, int32_t has_nt);
uint32_t calc_score(int32_t catalogbits, int32_t feature, int32_t identscore, const state_t *state,
                    int32_t has_nt);
// The installed driver's score by the same formula.
uint32_t calc_driverscore(const driver_t *driver, const state_t *state);

// Score of a decoration index (calc_decorindex) for the analysed system; 1 for -1.
int32_t calc_decorscore(int32_t decorindex, const state_t *state);

// OS-folder tags searched in INF paths. major 0: a tag that only counts as present; -1: any.
struct ostag_t {
    const char *tag; // lower case
    int32_t major;
    int32_t minor;
    int32_t arch; // 0 x86, 1 x64, -1 any
};
enum : int32_t { OSTAG_COUNT = 19 };
extern const ostag_t ostag_table[OSTAG_COUNT];

// 0..7: 1 for any tag, +2 when the tags' version fits, +4 when their architecture fits.
int32_t calc_ostagscore(const state_t *state, const char *infpath);

// Sign of a - b, field by field (the difference of the first unequal pair).
int32_t cmpdate(const version_t *a, const version_t *b);
int32_t cmpversion(const version_t *a, const version_t *b);
// 1 when a > b, -1 when a < b, 0 when equal, as unsigned numbers.
int32_t cmp_unsigned(uint32_t a, uint32_t b);

// The analysed Windows version, as the state holds it.
int32_t calc_osmajor(const state_t *state);
int32_t calc_osminor(const state_t *state);
int32_t calc_is64(const state_t *state); // architecture 1; anything else counts as 32-bit
