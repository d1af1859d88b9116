/*
 * Computes the numbers that rank a candidate against other candidates and against the installed
 * driver. calc_identscore and the catalog bits feed calc_score, and calc_driverscore sends the
 * installed driver's stored values through that same formula, which keeps the two results
 * comparable. Separately, calc_decorscore and calc_ostagscore rate how well a models section and
 * an INF path fit the analysed system; there, higher is better. Nothing here keeps state: results
 * depend on the arguments, the constant tables and the global option flags.
 */
#include "engine/match/score.h"

#include <climits>
#include <cstring>

#include "engine/base/options.h"
#include "engine/inf/decor.h"
#include "engine/inf/inf.h"
#include "engine/machine/state.h"
#include "engine/match/candidate.h"
#include "engine/match/statetext.h"

namespace {

// Identifier score: where in the device's lists, and where on the INF line, the ID stood.
enum : uint32_t {
    IDENT_HWID_LATER = 0x1000,   // a hardware ID that is not the first on its INF line
    IDENT_COMPAT_FIRST = 0x2000, // a compatible ID, first on its line
    IDENT_COMPAT_LATER = 0x3000, // a compatible ID, later on its line
    IDENT_INFPOS_STEP = 0x100,
};

// Score terms, lower is better.
enum : uint32_t {
    SCORE_UNSIGNED_NT = 0x80000000u, // Vista and later: unsigned, with a ".nt" install section
    SCORE_UNSIGNED = 0xC0000000u,    // Vista and later: unsigned, without
    SCORE_FEATURE_STEP = 0x10000,
    SIGNATURE_UNSIGNED_NT = 0x8000, // before Vista
    SIGNATURE_UNSIGNED = 0xC000,
};

enum : int32_t { WINDOWS_VISTA_MAJOR = 6, DECOR_NONE_SCORE = 1 };

enum : int32_t {
    OSTAG_FOUND = 1,
    OSTAG_VERSION_FITS = 2,
    OSTAG_ARCH_FITS = 4,
};

// Packs the version as major * 10 + minor, the form used by decor_table's minver: 6.1 becomes 61
// and 10.0 becomes 100.
int64_t os_code(const state_t *state) {
    return static_cast<int64_t>(state->osversion.dwMajorVersion) * 10 + state->osversion.dwMinorVersion;
}

// Clamps a 64-bit difference to int32_t instead of truncating it, which could flip the sign:
// 2147483647 - (-1) is 2147483648 and returns INT32_MAX.
int32_t sign_of(int64_t diff) {
    if (diff > INT32_MAX) return INT32_MAX;
    if (diff < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(diff);
}

// Which catalog keys count depends on the architecture: an INF with only the NTX86 bit (0x20) is
// signed on 32-bit Windows, but 0x20 & 0xD8 is 0 on 64-bit.
bool is_signed(int32_t catalogbits, const state_t *state) {
    return (catalogbits & (calc_is64(state) ? CATALOG_SIGNED_64BIT : CATALOG_SIGNED_32BIT)) != 0;
}

void lower_ascii(char *text) {
    for (; *text; text++)
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

} // namespace

const ostag_t ostag_table[OSTAG_COUNT] = {
    {"5x86", 5, 1, 0},    {"6x86", 6, 0, 0},     {"7x86", 6, 1, 0},     {"8x86", 6, 2, 0},
    {"81x86", 6, 3, 0},   {"5x64", 5, 2, 1},     {"6x64", 6, 0, 1},     {"7x64", 6, 1, 1},
    {"8x64", 6, 2, 1},    {"81x64", 6, 3, 1},    {"winall", 0, 0, 0},   {"allxp", 5, 0, -1},
    {"allnt", 4, 0, -1},  {"allx86", -1, -1, 0}, {"allx64", -1, -1, 1}, {"all8x86", 6, 2, 0},
    {"all8x64", 6, 2, 1}, {"ntx86", -1, -1, 0},  {"ntx64", -1, -1, 1},
};

int32_t calc_osmajor(const state_t *state) { return static_cast<int32_t>(state->osversion.dwMajorVersion); }
int32_t calc_osminor(const state_t *state) { return static_cast<int32_t>(state->osversion.dwMinorVersion); }
int32_t calc_is64(const state_t *state) { return state->architecture == ARCH_64BIT; }

// Lower is better. The third hardware ID of a device (pos 2) scores 0x0002 when it stands first on
// the INF line, and 2 + 0x1000 + 0x100 = 0x1102 when it stands at infpos 1. A compatible ID at pos
// 1, first on its line, scores 0x2001.
int32_t calc_identscore(int32_t pos, int32_t is_hwid, int32_t infpos) {
    // Unsigned, so that -1 positions and any stored value wrap instead of overflowing.
    uint32_t p = static_cast<uint32_t>(pos), i = static_cast<uint32_t>(infpos);
    uint32_t score;
    if (is_hwid)
        score = infpos == 0 ? p : p + IDENT_HWID_LATER + i * IDENT_INFPOS_STEP;
    else
        score = infpos == 0 ? p + IDENT_COMPAT_FIRST : p + IDENT_COMPAT_LATER + i * IDENT_INFPOS_STEP;
    return static_cast<int32_t>(score);
}

// The bit number is the version key itself, so the key numbers must stay in step with the
// CATALOG_BIT_ masks: key 3 sets 0x08 and key 7 sets 0x80.
int32_t hwidmatch_catalogbits(const hwidmatch_t *hwidmatch) {
    int32_t bits = 0;
    for (int32_t key = VERSIONKEY_CATALOG_FIRST; key <= VERSIONKEY_CATALOG_LAST; key++)
        if (*hwidmatch_getversionkey(hwidmatch, key)) bits |= 1 << key;
    return bits;
}

int32_t calc_signature(int32_t catalogbits, const state_t *state, int32_t has_nt) {
    if (is_signed(catalogbits, state)) return 0;
    return has_nt ? SIGNATURE_UNSIGNED_NT : SIGNATURE_UNSIGNED;
}

uint32_t calc_score(int32_t catalogbits, int32_t feature, int32_t identscore, const state_t *state,
                    int32_t has_nt) {
    uint32_t ident = static_cast<uint32_t>(identscore);
    // Before Vista the feature score is left out and the smaller unsigned terms apply.
    if (state->osversion.dwMajorVersion < WINDOWS_VISTA_MAJOR)
        return ident + static_cast<uint32_t>(calc_signature(catalogbits, state, has_nt));
    uint32_t f = flags & FLAG_NOFEATURESCORE ? 0 : static_cast<uint32_t>(feature);
    uint32_t s = 0;
    if (!is_signed(catalogbits, state)) s = has_nt ? SCORE_UNSIGNED_NT : SCORE_UNSIGNED;
    // Signature, feature and identifier occupy descending bit ranges, so the signature normally
    // outweighs the rest. Unsigned with ".nt", feature 0xFF and identifier 0x1102 give 0x80000000
    // + 0xFF0000 + 0x1102 = 0x80FF1102.
    return s + f * SCORE_FEATURE_STEP + ident;
}

uint32_t calc_driverscore(const driver_t *driver, const state_t *state) {
    // The installed driver has no candidate record, so ".nt" is looked for in its install section
    // extension; an unreadable or empty text counts as not having it.
    int32_t has_nt = wtext_contains_nocase(statetext_get(state, driver->InfSectionExt), W_(".nt"));
    return calc_score(driver->catalogfile, driver->feature, driver->identifierscore, state, has_nt);
}

// An undecorated section scores 1 and so still ranks above a decorated one that does not fit,
// which scores 0. A minver of 0 sets no lower version bound.
int32_t calc_decorscore(int32_t decorindex, const state_t *state) {
    if (decorindex < 0 || decorindex >= DECOR_COUNT) return DECOR_NONE_SCORE;
    const decor_t &row = decor_table[decorindex];
    if (row.minver != 0 && os_code(state) < row.minver) return 0;
    if (row.arch == DECOR_ARCH_ANY) return row.score;
    return row.arch == (calc_is64(state) ? DECOR_ARCH_AMD64 : DECOR_ARCH_X86) ? row.score : 0;
}

// Tags are found anywhere in the path, and several may match; the highest major, minor and arch
// among them are kept. On 6.1 x64 a path with "7x64" scores 1 + 2 + 4 = 7, while one with only
// "allx64" scores 1 + 4 = 5, since its -1 version never raises the maxima.
int32_t calc_ostagscore(const state_t *state, const char *infpath) {
    std::string path(infpath);
    lower_ascii(path.data());
    int32_t result = 0, major = -1, minor = -1, arch = -1;
    for (const ostag_t &row : ostag_table) {
        if (path.find(row.tag) == std::string::npos) continue;
        result = OSTAG_FOUND;
        // "winall" counts as present but says nothing about version or architecture.
        if (row.major == 0) continue;
        if (row.major > major) major = row.major;
        if (row.minor > minor) minor = row.minor;
        if (row.arch > arch) arch = row.arch;
    }
    if (major >= 0 && minor >= 0 && major <= calc_osmajor(state) && minor <= calc_osminor(state))
        result += OSTAG_VERSION_FITS;
    if (arch >= 0 && arch == calc_is64(state)) result += OSTAG_ARCH_FITS;
    return result;
}

int32_t cmpdate(const version_t *a, const version_t *b) {
    if (a->year != b->year) return sign_of(static_cast<int64_t>(a->year) - b->year);
    if (a->month != b->month) return sign_of(static_cast<int64_t>(a->month) - b->month);
    return sign_of(static_cast<int64_t>(a->day) - b->day);
}

int32_t cmpversion(const version_t *a, const version_t *b) {
    if (a->ver1 != b->ver1) return sign_of(static_cast<int64_t>(a->ver1) - b->ver1);
    if (a->ver2 != b->ver2) return sign_of(static_cast<int64_t>(a->ver2) - b->ver2);
    if (a->ver3 != b->ver3) return sign_of(static_cast<int64_t>(a->ver3) - b->ver3);
    return sign_of(static_cast<int64_t>(a->ver4) - b->ver4);
}

// Scores must not be compared as signed numbers: 0x80000000 and above, the unsigned drivers, would
// turn negative and sort as best.
int32_t cmp_unsigned(uint32_t a, uint32_t b) { return a > b ? 1 : a < b ? -1 : 0; }
