/*
 * Turns candidates into padded log rows and prints the whole match result. A row is handled in two
 * passes: hwidmatch_calclen raises the widths to fit its texts, then hwidmatch_print pads the same
 * texts to those widths. Both take the composed columns from row_texts, so what is measured is
 * what gets printed. matcher_print runs the two passes device by device and only reads the
 * matcher, so its lists must be filled first, and sorted if rows are to appear best first.
 */
#include "engine/match/report.h"

#include <cstdio>
#include <string>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/machine/state.h"
#include "engine/match/candidate.h"
#include "engine/match/matcher.h"

namespace {

// The texts of the padded columns, as the row prints them.
struct row_texts_t {
    char section[SECTION_NAME_MAX];
    std::string driverpack;
    std::string inf;
    std::string version;
};

// A backslash is put between driverpack path and file name but none between INF path and INF name,
// so the INF path has to bring its own trailing separator.
void row_texts(const hwidmatch_t *h, row_texts_t *t) {
    hwidmatch_getsection(h, t->section);
    t->driverpack = text_narrow(hwidmatch_getdrppath(h)) + "\\" + text_narrow(hwidmatch_getdrpfilename(h));
    t->inf = std::string(hwidmatch_getinfpath(h)) + hwidmatch_getinffilename(h);
    const version_t *v = hwidmatch_getversion(h);
    // Four ints of at most 11 characters, three dots and the terminator need 48 bytes, so no
    // version is cut.
    char version[64];
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", v->ver1, v->ver2, v->ver3, v->ver4);
    t->version = version;
}

} // namespace

int32_t calc_maxlen(const char *text, int32_t *width) {
    int32_t len = static_cast<int32_t>(std::char_traits<char>::length(text));
    if (len > *width) *width = len;
    return len;
}

void hwidmatch_calclen(const hwidmatch_t *h, hwidmatch_widths_t *widths) {
    row_texts_t t;
    row_texts(h, &t);
    calc_maxlen(t.section, &widths->section);
    calc_maxlen(t.driverpack.c_str(), &widths->driverpack);
    calc_maxlen(t.inf.c_str(), &widths->inf);
    calc_maxlen(hwidmatch_getmanufacturer(h), &widths->manufacturer);
    calc_maxlen(t.version.c_str(), &widths->version);
    calc_maxlen(hwidmatch_gethwid(h), &widths->hwid);
    calc_maxlen(hwidmatch_getdesc(h), &widths->desc);
}

// Only the columns padded with a width from w need measuring; the numeric ones have fixed formats.
// A new padded column must be added to hwidmatch_calclen as well.
void hwidmatch_print(const hwidmatch_t *h, const hwidmatch_widths_t *w) {
    row_texts_t t;
    row_texts(h, &t);
    const version_t *v = hwidmatch_getversion(h);
    log_file("  %d |", h->validity);
    log_file(" %08X |", h->score);
    log_file(" %2d.%02d.%4d |", v->day, v->month, v->year);
    log_file(" %3d |", h->decorscore);
    log_file(" %d |", h->ostagscore);
    log_file(" %3X |", static_cast<unsigned>(h->status));
    log_file(" %-*s |", w->section, t.section);
    log_file(" %-*s |", w->driverpack, t.driverpack.c_str());
    log_file(" %8X |", static_cast<unsigned>(hwidmatch_getinfchecksum(h)));
    log_file(" %-*s |", w->inf, t.inf.c_str());
    log_file(" %-*s |", w->manufacturer, hwidmatch_getmanufacturer(h));
    log_file(" %*s |", w->version, t.version.c_str());
    log_file(" %-*s |", w->hwid, hwidmatch_gethwid(h));
    log_file(" %-*s", w->desc, hwidmatch_getdesc(h));
    log_file("\n");
}

void matcher_print(const matcher_t *matcher) {
    if (!(log_verbose & LOG_VERBOSE_MATCHER)) return;
    int32_t devices = matcher->devicematch_handle.itemcount;
    log_file("\n{matcher_print[devices=%d,hwids=%d]\n", devices, matcher->hwidmatch_handle.itemcount);
    for (int32_t i = 0; i < devices; i++) {
        const devicematch_t *dm = &matcher->devicematch_list[i];
        device_print(dm->device, matcher->state);
        log_file("DriverInfo\n");
        if (dm->driver)
            driver_print(dm->driver, matcher->state);
        else
            log_file("##NoDriver\n");
        // Zeroed again for each device, so a long text under one device does not widen the rows of
        // the next.
        hwidmatch_widths_t widths{};
        const hwidmatch_t *first = matcher->hwidmatch_list + dm->start_matches;
        // All rows are measured before the first is printed, because a later row may still raise a
        // width. With num_matches 0 neither loop runs and the device's zeroed slot is not read.
        for (int32_t k = 0; k < dm->num_matches; k++) hwidmatch_calclen(&first[k], &widths);
        for (int32_t k = 0; k < dm->num_matches; k++) hwidmatch_print(&first[k], &widths);
        log_file("\n");
    }
    log_file("}matcher_print\n\n");
}
