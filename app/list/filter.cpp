#include "app/list/filter.h"

#include <cstring>

#include "app/list/manager.h"
#include "app/settings.h"
#include "app/ui/keys.h"
#include "engine/machine/state.h"
#include "engine/match/candidate.h"
#include "engine/match/matcher.h"
#include "engine/match/validity.h"

namespace {

struct filter_row_t {
    int32_t filter;
    int32_t status;
};

// The last pair is tested first on its own; the other five in table order.
constexpr filter_row_t filter_rows[] = {
    {FLT_CURRENT, STATUS_CUR},      {FLT_NEWER, STATUS_NEW},     {FLT_OLD, STATUS_OLD},
    {FLT_WORSE_RANK, STATUS_WORSE}, {FLT_BETTER, STATUS_BETTER}, {FLT_MISSING, STATUS_MISSING},
};
constexpr int32_t FILTER_RANKED_PAIRS = 5;
constexpr int32_t FILTER_LOOSE = FLT_OLD | FLT_WORSE_RANK | FLT_INVALID;

struct filter_mode_t {
    int32_t bits;
    bool loose;      // R1 and R2 lifted
    bool newer_only; // R2 applies
};

uint32_t device_problem(const drvitem_t *row) {
    const devicematch_t *dm = row->devicematch;
    return dm && dm->device ? dm->device->problem : 0;
}

// The first `n - j` rows of the device (never past its end), looking for a visible one with the
// same INF as the candidate at position j. Visible unless the look ends at j itself.
bool duplicate_shows(const drvitem_t *rows, int32_t n, int32_t j) {
    int32_t checksum = hwidmatch_getinfchecksum(rows[j].hwidmatch);
    int32_t k = 0;
    for (; k < n - j; k++) {
        const drvitem_t *r = &rows[k];
        if (r->visible && r->hwidmatch && hwidmatch_getinfchecksum(r->hwidmatch) == checksum) break;
    }
    return k != j;
}

// Rule (b): a row without a candidate shows by the device's not-found status alone.
void filter_notfound(drvitem_t *row, int32_t bits) {
    int32_t f = row->devicematch ? row->devicematch->status : 0;
    bool shown = ((bits & FLT_NF_STANDARD) && (f & STATUS_NF_STANDARD)) ||
                 ((bits & FLT_NF_UNKNOWN) && (f & STATUS_NF_UNKNOWN)) ||
                 ((bits & FLT_NF_MISSING) && (f & STATUS_NF_MISSING));
    row->visible = shown ? VISIBLE_FILTER : 0;
}

// The ranked pairs of rule (a) for a row with a candidate: each pair whose filter and status both
// hold shows the row, within R1 and R2, unless FLT_ONE has let an earlier row of the device
// pass. Returns `passed` (the device's rows passed so far) with this row's passes added.
int32_t filter_ranked(drvitem_t *row, const filter_mode_t &mode, int32_t passed) {
    const hwidmatch_t *c = row->hwidmatch;
    int32_t bits = mode.bits, s = c->status;
    bool one = bits & FLT_ONE;
    uint32_t problem = device_problem(row);
    for (int32_t t = 0; t < FILTER_RANKED_PAIRS; t++) {
        const filter_row_t &pair = filter_rows[t];
        if (!(bits & pair.filter) || !(s & pair.status)) continue;
        // R1: a working device only takes a driver whose catalog names this Windows.
        bool r1 = mode.loose || problem != 0 || c->validity >= VALIDITY_CATALOG;
        // R2: asked for newer drivers only, a working device takes none that ranks worse.
        bool r2 = !mode.newer_only || !(s & STATUS_WORSE) || problem != 0;
        if (r1 && r2 && (!one || passed == 0)) {
            row->visible = VISIBLE_FILTER;
            passed++;
        }
    }
    return passed;
}

// Rule (a) for the n consecutive rows of one device. A row whose candidate the style preview
// removed counts as the row of a device without candidates.
void filter_device(drvitem_t *rows, int32_t n, const filter_mode_t &mode) {
    int32_t bits = mode.bits;
    int32_t passed = 0;
    for (int32_t j = 0; j < n; j++) {
        drvitem_t *row = &rows[j];
        const hwidmatch_t *c = row->hwidmatch;
        if (!c) {
            filter_notfound(row, bits);
            continue;
        }
        int32_t s = c->status;
        row->visible = (row->checked || row->install_status) ? VISIBLE_FILTER : 0;
        if (!(bits & FLT_INVALID) && !hwidmatch_isvalid(c)) continue;
        if (s & STATUS_DUP) {
            if (!(bits & FLT_DUP)) continue;
            if (duplicate_shows(rows, n, j)) row->visible = VISIBLE_FILTER;
        }
        bool one = bits & FLT_ONE;
        // A device that needs a driver takes any usable candidate.
        if ((!one || passed == 0) && (bits & FLT_MISSING) && (s & STATUS_MISSING)) {
            row->visible = VISIBLE_FILTER;
            passed++;
        }
        passed = filter_ranked(row, mode, passed);
        if (one && (s & STATUS_CUR)) passed++;
    }
}

// Rule (c): check marks of hidden rows, the "no updates" row and the restore-point row.
void filter_fixed(manager_t *manager) {
    int32_t shown = 0;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        drvitem_t *row = manager_row(manager, i);
        if (!row->visible || !row->hwidmatch)
            row->checked = 0;
        else
            shown++;
    }
    drvitem_t *noupdates = manager_row(manager, FIXED_NOUPDATES);
    drvitem_t *restore = manager_row(manager, FIXED_RESTOREPOINT);
    if (shown == 0 || manager_count(manager) <= FIXED_ITEM_COUNT) {
        noupdates->visible = runmode == RUNMODE_LIVE ? VISIBLE_FILTER : 0;
        restore->visible = 0;
    } else {
        noupdates->visible = 0;
        restore->visible = (runmode == RUNMODE_SNAPSHOT || (flags & FLAG_NORESTOREPNT)) ? 0 : VISIBLE_FILTER;
    }
    if (restore->install_status == 0) restore->install_status = STR_RESTOREPOINT;
}

} // namespace

bool hwidmatch_isvalid(const hwidmatch_t *hwidmatch) {
    return hwidmatch->validity > 0 && hwidmatch->decorscore > 0;
}

void manager_filter(manager_t *manager, int32_t filter) {
    filter_mode_t mode{filter, (filter & FILTER_LOOSE) != 0,
                       (filter & FLT_NEWER) && !(filter & FILTER_LOOSE)};
    int32_t count = manager_count(manager);
    for (int32_t i = FIXED_ITEM_COUNT; i < count;) {
        drvitem_t *first = manager_row(manager, i);
        int32_t n = 1;
        while (i + n < count && manager_row(manager, i + n)->devicematch == first->devicematch) n++;
        if (first->devicematch && first->devicematch->num_matches == 0)
            for (int32_t j = 0; j < n; j++) filter_notfound(first + j, filter);
        else
            filter_device(first, n, mode);
        i += n;
    }
    filter_fixed(manager);
}
