// What a row says and how it looks: its status line, its themed box, and the list report.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/list/manager.h"
#include "app/ui/keys.h"
#include "app/ui/vault.h"
#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/machine/state.h"
#include "engine/match/matcher.h"
#include "engine/match/report.h"
#include "engine/match/validity.h"

namespace {

struct status_pair_t {
    int32_t bits; // both bits must be present
    int32_t text;
    int32_t box;
};

// Rank and date, in the order in which the status line and the style test them.
constexpr status_pair_t STATUS_PAIRS[] = {
    {STATUS_NEW | STATUS_BETTER, STR_STATUS_BETTER_NEW, BOX_DRVITEM_BN},
    {STATUS_NEW | STATUS_SAME, STR_STATUS_SAME_NEW, BOX_DRVITEM_SN},
    {STATUS_NEW | STATUS_WORSE, STR_STATUS_WORSE_NEW, BOX_DRVITEM_WN},
    {STATUS_CUR | STATUS_BETTER, STR_STATUS_BETTER_CUR, BOX_DRVITEM_BC},
    {STATUS_CUR | STATUS_SAME, STR_STATUS_SAME_CUR, BOX_DRVITEM_SC},
    {STATUS_CUR | STATUS_WORSE, STR_STATUS_WORSE_CUR, BOX_DRVITEM_WC},
    {STATUS_OLD | STATUS_BETTER, STR_STATUS_BETTER_OLD, BOX_DRVITEM_BO},
    {STATUS_OLD | STATUS_SAME, STR_STATUS_SAME_OLD, BOX_DRVITEM_SO},
    {STATUS_OLD | STATUS_WORSE, STR_STATUS_WORSE_OLD, BOX_DRVITEM_WO},
};

struct notfound_t {
    int32_t bit;
    int32_t text;
    int32_t box;
};

constexpr notfound_t NOTFOUND[] = {
    {STATUS_NF_STANDARD, STR_STATUS_NF_STANDARD, BOX_DRVITEM_NS},
    {STATUS_NF_UNKNOWN, STR_STATUS_NF_UNKNOWN, BOX_DRVITEM_NU},
    {STATUS_NF_MISSING, STR_STATUS_NF_MISSING, BOX_DRVITEM_NM},
};

struct idmap_t {
    int32_t from;
    int32_t to;
};

constexpr idmap_t INSTALL_ROW_BOXES[] = {
    {STR_INST_INSTALLING, BOX_DRVITEM_D0}, {STR_EXTR_EXTRACTING, BOX_DRVITEM_D0},
    {STR_INST_COMPLITED, BOX_DRVITEM_D1},  {STR_INST_COMPLITED_RB, BOX_DRVITEM_D2},
    {STR_INST_STOPPING, BOX_DRVITEM_DE},
};

constexpr idmap_t RESTOREPOINT_BOXES[] = {
    {STR_REST_CREATING, BOX_DRVITEM_D0},
    {STR_REST_CREATED, BOX_DRVITEM_D1},
    {STR_REST_FAILED, BOX_DRVITEM_DE},
};

constexpr idmap_t DEVICE_ROW_BOXES[] = {
    {STR_INST_EXTRACT, BOX_DRVITEM_D0}, {STR_INST_INSTALL, BOX_DRVITEM_D0}, {STR_INST_OK, BOX_DRVITEM_D1},
    {STR_EXTR_OK, BOX_DRVITEM_D1},      {STR_INST_REBOOT, BOX_DRVITEM_D2},  {STR_INST_FAILED, BOX_DRVITEM_DE},
    {STR_EXTR_FAILED, BOX_DRVITEM_DE},
};

template <size_t N> int32_t lookup(const idmap_t (&map)[N], int32_t from) {
    for (const idmap_t &entry : map)
        if (entry.from == from) return entry.to;
    return -1;
}

bool has_all(int32_t status, int32_t bits) { return (status & bits) == bits; }

void append_text(wstr_t &out, int32_t id) {
    const wchr_t *text = lang_text(id);
    if (text) out += text;
}

bool is_unsigned(const hwidmatch_t *hwidmatch) { return hwidmatch->validity <= VALIDITY_OK; }

wstr_t statusline(const drvitem_t *row) {
    wstr_t out;
    const hwidmatch_t *c = row->hwidmatch;
    if (!c) {
        int32_t f = row->devicematch ? row->devicematch->status : 0;
        for (const notfound_t &nf : NOTFOUND)
            if (f & nf.bit) append_text(out, nf.text);
        return out;
    }
    int32_t s = c->status;
    if (s & STATUS_INVALID) {
        append_text(out, STR_STATUS_INVALID);
    } else if (s & STATUS_MISSING) {
        append_text(out, STR_STATUS_MISSING);
        uint32_t problem =
            row->devicematch && row->devicematch->device ? row->devicematch->device->problem : 0;
        out += W_(",");
        out += text_widen(std::to_string(static_cast<int32_t>(problem)));
    } else {
        for (const status_pair_t &pair : STATUS_PAIRS)
            if (has_all(s, pair.bits)) append_text(out, pair.text);
    }
    if (s & STATUS_DUP) append_text(out, STR_STATUS_DUP);
    if (is_unsigned(c)) append_text(out, STR_STATUS_NOTSIGNED);
    return out;
}

int32_t candidate_box(const drvitem_t *row) {
    int32_t s = row->hwidmatch->status;
    if (s & STATUS_INVALID) return BOX_DRVITEM_IN;
    int32_t box = lookup(DEVICE_ROW_BOXES, row->install_status);
    if (box >= 0) return box;
    if (s & STATUS_MISSING) return BOX_DRVITEM_MS;
    // An unsigned candidate looks worse and older whatever its rank and date say.
    if (is_unsigned(row->hwidmatch)) return BOX_DRVITEM_WO;
    for (const status_pair_t &pair : STATUS_PAIRS)
        if (has_all(s, pair.bits)) return pair.box;
    return BOX_DRVITEM;
}

int32_t notfound_box(const drvitem_t *row) {
    if (!row->devicematch) return BOX_DRVITEM;
    for (const notfound_t &nf : NOTFOUND)
        if (row->devicematch->status & nf.bit) return nf.box;
    return BOX_DRVITEM;
}

} // namespace

void drvitem_statustext(wchr_t *out, size_t size, const drvitem_t *row) {
    if (size == 0) return;
    wstr_t line = statusline(row);
    size_t n = std::min(line.size(), size - 1);
    std::memcpy(out, line.data(), n * sizeof(wchr_t));
    out[n] = 0;
}

int32_t manager_rowbox(const manager_t *manager, int32_t index) {
    if (index < 0 || index >= manager_count(manager)) return BOX_DRVITEM;
    const drvitem_t *row = manager_row(manager, index);
    switch (index) {
    case FIXED_VIRUS_AUTORUN:
    case FIXED_VIRUS_RECYCLER:
    case FIXED_VIRUS_HIDDEN: return BOX_DRVITEM_VR;
    case FIXED_NODRIVERS:
    case FIXED_DRPDIR:
    case FIXED_SNAPSHOT: return BOX_DRVITEM_IF;
    case FIXED_NOUPDATES: return manager_count(manager) <= FIXED_ITEM_COUNT ? BOX_DRVITEM_IF : BOX_DRVITEM_IU;
    case FIXED_INSTALL: {
        int32_t box = lookup(INSTALL_ROW_BOXES, row->install_status);
        if (box >= 0) return box;
        break;
    }
    case FIXED_RESTOREPOINT: {
        int32_t box = lookup(RESTOREPOINT_BOXES, row->install_status);
        if (box >= 0) return box;
        break;
    }
    default: break;
    }
    return row->hwidmatch ? candidate_box(row) : notfound_box(row);
}

int32_t drvitem_box(int32_t index) { return manager_rowbox(manager_cur, index); }

void manager_print(const manager_t *manager) {
    if (!(log_verbose & LOG_VERBOSE_MANAGER)) return;
    log_file("{manager_print\n");
    hwidmatch_widths_t widths{};
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        const drvitem_t *row = manager_row(manager, i);
        if (row->visible && row->hwidmatch) hwidmatch_calclen(row->hwidmatch, &widths);
    }
    int32_t printed = 0;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        const drvitem_t *row = manager_row(manager, i);
        if (!row->visible) continue;
        log_file("$%04d|", i);
        if (row->hwidmatch) {
            hwidmatch_print(row->hwidmatch, &widths);
        } else {
            const device_t *device = row->devicematch ? row->devicematch->device : nullptr;
            const state_t *state = manager->matcher ? manager->matcher->state : nullptr;
            log_file("'%ws'\n", device && state ? state_gettext(state, device->Devicedesc) : W_(""));
        }
        printed++;
    }
    log_file("}manager_print[%d]\n\n", printed);
}
