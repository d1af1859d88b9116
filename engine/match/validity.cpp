/*
 * Decides whether a candidate may be used on the analysed system and how it compares with the
 * installed driver. calc_marker must run first for the state, because calc_validity checks
 * notebook folders against the global marker it leaves behind. calc_validity then tests the models
 * section, the folder conventions and finally the catalog's OS attribute. calc_status needs that
 * validity and the candidate's score, and joins date and score comparisons into status bits.
 * Devices without candidates go through calc_notfoundstatus instead.
 */
#include "engine/match/validity.h"

#include <cstdio>
#include <cstring>

#include "engine/base/log.h"
#include "engine/inf/decor.h"
#include "engine/inf/inf.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"
#include "engine/match/candidate.h"
#include "engine/match/matcher.h"
#include "engine/match/score.h"
#include "engine/match/statetext.h"

std::string marker;

const marker_t marker_table[MARKER_ROWS] = {
    {{W_("Acer"), W_("acer"), W_("emachines"), W_("packard"), W_("bell"), W_("gateway"), W_("aspire"),
      nullptr}},
    {{W_("Apple"), W_("apple"), nullptr}},
    {{W_("Asus"), W_("asus"), nullptr}},
    {{W_("OEM"), W_("clevo"), W_("eurocom"), W_("sager"), W_("iru"), W_("viewsonic"), W_("viewbook"),
      nullptr}},
    {{W_("Dell"), W_("dell"), W_("alienware"), W_("arima"), W_("jetway"), W_("gericom"), nullptr}},
    {{W_("Fujitsu"), W_("fujitsu"), W_("sieme"), nullptr}},
    {{W_("OEM"), W_("gigabyte"), W_("ecs"), W_("elitegroup"), W_("roverbook"), W_("rover"), nullptr}},
    {{W_("HP"), W_("hp"), W_("hewle"), W_("compaq"), nullptr}},
    {{W_("OEM"), W_("intel"), W_("wistron"), nullptr}},
    {{W_("Lenovo"), W_("lenovo"), W_("compal"), W_("ibm"), nullptr}},
    {{W_("LG"), W_("lg"), nullptr}},
    {{W_("OEM"), W_("mitac"), W_("mtc"), W_("depo"), W_("getac"), nullptr}},
    {{W_("MSI"), W_("msi"), W_("micro-star"), nullptr}},
    {{W_("Panasonic"), W_("panasonic"), W_("matsushita"), nullptr}},
    {{W_("OEM"), W_("quanta"), W_("prolink"), W_("nec"), W_("k-systems"), W_("benq"), W_("vizio"), nullptr}},
    {{W_("OEM"), W_("pegatron"), W_("medion"), nullptr}},
    {{W_("Samsung"), W_("samsung"), nullptr}},
    {{W_("OEM"), W_("shuttle"), nullptr}},
    {{W_("Sony"), W_("sony"), W_("vaio"), nullptr}},
    {{W_("Toshiba"), W_("toshiba"), nullptr}},
    {{W_("OEM"), W_("twinhead"), W_("durabook"), nullptr}},
};

namespace {

inline constexpr char MARKER_SUFFIX[] = "_nb";
inline constexpr char MARKER_OEM[] = "OEM_nb";

// Driverpack folder conventions, matched case-sensitively in the INF's path.
inline constexpr char FOLDER_NOTEBOOK[] = "_nb\\";
inline constexpr char FOLDER_INTEL_2ND[] = "intel_2nd\\";
inline constexpr char FOLDER_INTEL_4TH[] = "intel_4th\\";
inline constexpr char FOLDER_MATCHVER[] = "matchver\\";
// Searched as a substring of the hardware ID, so an ID that continues after the product number
// still matches.
inline constexpr wchr_t ROOT_HUB_INTEL_2ND[] = W_("IUSB3\\ROOT_HUB30&VID_8086&PID_1E31");
inline constexpr wchr_t ROOT_HUB_INTEL_4TH[] = W_("IUSB3\\ROOT_HUB30&VID_8086&PID_8C31");

inline constexpr wchr_t GENERIC_DISPLAY_ID[] = W_("PCI\\CC_0300");
inline constexpr wchr_t PROVIDER_STANDARD[] = W_("Microsoft");

// DriverVer major versions that "matchver\" folders read as a Windows version.
enum : int32_t { MATCHVER_XP = 5, MATCHVER_VISTA = 6, MATCHVER_7 = 7, MATCHVER_8 = 8 };

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty needle counts as found, so callers must test for an empty marker themselves.
bool contains_nocase(const char *haystack, const std::string &needle) {
    size_t n = std::strlen(haystack);
    if (needle.size() > n) return false;
    for (size_t at = 0; at + needle.size() <= n; at++) {
        size_t i = 0;
        while (i < needle.size() && fold(haystack[at + i]) == fold(needle[i])) i++;
        if (i == needle.size()) return true;
    }
    return false;
}

std::string narrow(const wchr_t *text) { return text_narrow(wview_t(text)); }

// No section of the candidate's manufacturer may fit the analysed system better than its own.
bool has_best_decoration(const hwidmatch_t *hwidmatch, const state_t *state, int32_t decorscore) {
    // Without a driverpack there are no sibling sections to compare with, so the test passes.
    if (hwidmatch->drp == nullptr) return true;
    int32_t manufacturer = hwidmatch_getmanufacturerindex(hwidmatch);
    int32_t n = driverpack_getsectioncount(hwidmatch->drp, manufacturer);
    char name[SECTION_NAME_MAX];
    for (int32_t i = 0; i < n; i++) {
        driverpack_getsection(hwidmatch->drp, name, i, manufacturer);
        // Only a strictly higher score rules the candidate out; sections that fit equally well all
        // stay valid.
        if (calc_decorscore(calc_decorindex(name), state) > decorscore) return false;
    }
    return true;
}

} // namespace

void calc_marker(const state_t *state) {
    marker.clear();
    // Only a state without a manufacturer has no marker; an empty text (a slow read that found
    // none) matches no maker and so reads as "OEM_nb".
    if (state->manuf == 0) return;
    wview_t manuf = statetext_get(state, state->manuf);
    // The search goes on after a match, so the last matching row wins. "Hewlett-Packard" first
    // matches "packard" in the Acer row and then "hewle" in the HP row, ending as "HP_nb";
    // stopping at the first match would leave "Acer_nb".
    for (const marker_t &row : marker_table) {
        for (int i = 1; i < MARKER_ENTRIES && row.entry[i]; i++) {
            if (!wtext_contains_nocase(manuf, row.entry[i])) continue;
            marker = narrow(row.entry[0]) + MARKER_SUFFIX;
            log_con("Matched marker: '%s'(%s)\n", marker.c_str(), narrow(row.entry[i]).c_str());
        }
    }
    if (marker.empty()) marker = MARKER_OEM;
    log_con("Marker: '%s'\n", marker.c_str());
}

// The first number of DriverVer is read as a Windows name, not as major.minor: 7 fits only 6.1, 8
// fits 6.2 and 6.3, and 5 fits every 5.x. Any other number sets no restriction.
int32_t calc_matchver(const hwidmatch_t *hwidmatch, const state_t *state) {
    int32_t major = calc_osmajor(state), minor = calc_osminor(state);
    switch (hwidmatch_getversion(hwidmatch)->ver1) {
    case MATCHVER_XP: return major == 5;
    case MATCHVER_VISTA: return major == 6 && minor == 0;
    case MATCHVER_7: return major == 6 && minor == 1;
    case MATCHVER_8: return major == 6 && minor >= 2;
    default: return 1;
    }
}

int hwidmatch_devidcontains(const hwidmatch_t *hwidmatch, const state_t *state, const wchr_t *text) {
    if (hwidmatch->devicematch == nullptr || hwidmatch->devicematch->device == nullptr) return 0;
    multisz_walk_t walk = multisz_begin(state, hwidmatch->devicematch->device->HardwareID);
    wview_t first;
    // HardwareID 0 means the device has none. It needs its own test because statetext_get takes 0
    // as an ordinary offset and would return whatever text starts the heap.
    if (hwidmatch->devicematch->device->HardwareID == 0 || !multisz_next(&walk, &first)) return 0;
    return wtext_contains_nocase(first, text);
}

// The 64-bit attribute is preferred on a 64-bit system; otherwise, or when it is empty, the first
// filled one in the order NTX86, NT, plain CatalogFile is used.
int32_t hwidmatch_catindex(const hwidmatch_t *hwidmatch, const state_t *state) {
    if (calc_is64(state) && *hwidmatch_getcatosattr(hwidmatch, VERSIONKEY_CATALOGFILE_NTAMD64))
        return VERSIONKEY_CATALOGFILE_NTAMD64;
    for (int32_t key : {VERSIONKEY_CATALOGFILE_NTX86, VERSIONKEY_CATALOGFILE_NT, VERSIONKEY_CATALOGFILE})
        if (*hwidmatch_getcatosattr(hwidmatch, key)) return key;
    return 0;
}

// For Windows 6.1 the text searched is "2:6.1", which may stand anywhere in the attribute.
int hwidmatch_catvalid(const hwidmatch_t *hwidmatch, const state_t *state) {
    char os[64];
    std::snprintf(os, sizeof os, "2:%d.%d", calc_osmajor(state), calc_osminor(state));
    const char *attr = hwidmatch_getcatosattr(hwidmatch, hwidmatch_catindex(hwidmatch, state));
    return *attr && std::strstr(attr, os) != nullptr;
}

// The folder rules can only reject, and a path matching several of them must pass each one. A
// catalog that does not name the analysed Windows does not reject: it only keeps the result at
// VALIDITY_OK instead of VALIDITY_CATALOG.
int32_t calc_validity(const hwidmatch_t *hwidmatch, const state_t *state, int32_t decorscore) {
    if (!has_best_decoration(hwidmatch, state, decorscore)) return VALIDITY_NONE;
    const char *path = hwidmatch_getinfpath(hwidmatch);
    if (std::strstr(path, FOLDER_NOTEBOOK) &&
        (!is_laptop || marker.empty() || !contains_nocase(path, marker)))
        return VALIDITY_NONE;
    if (std::strstr(path, FOLDER_INTEL_2ND) && !hwidmatch_devidcontains(hwidmatch, state, ROOT_HUB_INTEL_2ND))
        return VALIDITY_NONE;
    if (std::strstr(path, FOLDER_INTEL_4TH) && !hwidmatch_devidcontains(hwidmatch, state, ROOT_HUB_INTEL_4TH))
        return VALIDITY_NONE;
    if (std::strstr(path, FOLDER_MATCHVER) && !calc_matchver(hwidmatch, state)) return VALIDITY_NONE;
    return hwidmatch_catvalid(hwidmatch, state) ? VALIDITY_CATALOG : VALIDITY_OK;
}

int calc_needsdriver(const device_t *device, const driver_t *driver, const state_t *state) {
    // Tested first, so a disabled device does not count as needing a driver, not even with the
    // generic display driver.
    if (device->problem == DEVNODE_PROBLEM_DISABLED) return 0;
    // A display running on the generic class ID needs a proper driver although it reports no
    // problem. The whole ID must be equal; a longer one that merely starts the same does not
    // count.
    if (driver && wtext_equal_nocase(statetext_get(state, driver->MatchingDeviceId), GENERIC_DISPLAY_ID))
        return 1;
    return device->problem != 0;
}

// Without an installed driver there is nothing to compare, so any candidate is better. Otherwise
// one date bit and one score bit are set: a newer date with a lower score gives 0x20 | 0x01 =
// 0x21, and 0x29 if the candidate is also invalid.
int32_t calc_status(const hwidmatch_t *hwidmatch, const state_t *state) {
    const devicematch_t *dm = hwidmatch->devicematch;
    if (dm == nullptr || dm->device == nullptr) return 0;
    // Returned alone: for a device that needs a driver, neither the comparison bits nor
    // STATUS_INVALID are added.
    if (calc_needsdriver(dm->device, dm->driver, state)) return STATUS_MISSING;
    int32_t invalid = hwidmatch->validity == VALIDITY_NONE ? STATUS_INVALID : 0;
    if (dm->driver == nullptr) return STATUS_BETTER | invalid;
    // Age is judged by the DriverVer date alone; the version numbers play no part here.
    int32_t date = cmpdate(hwidmatch_getversion(hwidmatch), &dm->driver->version);
    int32_t status = date > 0 ? STATUS_NEW : date == 0 ? STATUS_CUR : STATUS_OLD;
    int32_t score = cmp_unsigned(hwidmatch->score, calc_driverscore(dm->driver, state));
    status |= score < 0 ? STATUS_BETTER : score == 0 ? STATUS_SAME : STATUS_WORSE;
    return status | invalid;
}

int32_t calc_notfoundstatus(const device_t *device, const driver_t *driver, const state_t *state) {
    if (calc_needsdriver(device, driver, state)) return STATUS_NF_MISSING;
    // After the test above, the only problem code that can remain is the disabled one, so a
    // disabled device without a driver is reported as missing and a working one as standard.
    if (driver == nullptr) return device->problem != 0 ? STATUS_NF_MISSING : STATUS_NF_STANDARD;
    // Unlike the ID comparisons, the provider name must match exactly, including case.
    if (statetext_get(state, driver->ProviderName) == wview_t(PROVIDER_STANDARD)) return STATUS_NF_STANDARD;
    // A driver from another provider is unknown only if it records the ID it was matched by;
    // without one it is treated as standard.
    return statetext_get(state, driver->MatchingDeviceId).empty() ? STATUS_NF_STANDARD : STATUS_NF_UNKNOWN;
}
