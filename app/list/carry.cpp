#include "app/list/carry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

#include "app/install/install.h"
#include "app/list/manager.h"
#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/library/driverpack.h"
#include "engine/machine/state.h"
#include "engine/match/candidate.h"
#include "engine/match/matcher.h"
#include "engine/match/report.h"

namespace {

// Similarities; a text match scores its length on top, so longer texts weigh more.
constexpr int32_t SIMILAR_CANDIDATE = 3;
constexpr int32_t SIMILAR_DRIVER = 10;
constexpr int32_t SIMILAR_DESC = 100;
// The Added and Deleted report needs a previous list of more rows than this.
constexpr int32_t REPORT_MIN_ROWS = 20;

wview_t text_at(const char *base, int32_t offset) {
    return base ? wview_t(reinterpret_cast<const wchr_t *>(base + offset)) : wview_t();
}

const device_t *row_device(const drvitem_t *row) {
    return row->devicematch ? row->devicematch->device : nullptr;
}

wview_t device_text(const drvitem_t *row, const char *base, int32_t device_t::*field) {
    const device_t *device = row_device(row);
    return device ? text_at(base, device->*field) : wview_t();
}

// The device's identity across two scans: its instance path, which the system keeps unique; a
// device record without one is known by its driver key, else by its description.
struct device_id_t {
    int32_t kind;
    wview_t text;
    bool operator==(const device_id_t &) const = default;
};

device_id_t device_identity(const drvitem_t *row, const char *base) {
    wview_t instance = device_text(row, base, &device_t::InstanceId);
    if (!instance.empty()) return {1, instance};
    wview_t driver = device_text(row, base, &device_t::Driver);
    if (!driver.empty()) return {2, driver};
    return {3, device_text(row, base, &device_t::Devicedesc)};
}

// A candidate across two loads: the device it belongs to, the driverpack by folder and file name,
// the hardware-ID record in it and, in case the archive was replaced, the INF's checksum.
struct candidate_id_t {
    device_id_t device;
    wview_t drppath;
    wview_t drpfilename;
    int32_t hwid_index;
    int32_t checksum;
    bool operator==(const candidate_id_t &) const = default;
};

candidate_id_t candidate_identity(const drvitem_t *row, const char *base) {
    const hwidmatch_t *c = row->hwidmatch;
    return {device_identity(row, base), hwidmatch_getdrppath(c), hwidmatch_getdrpfilename(c), c->HWID_index,
            hwidmatch_getinfchecksum(c)};
}

size_t mix(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

struct candidate_hash_t {
    size_t operator()(const candidate_id_t &id) const {
        std::hash<wview_t> h;
        size_t seed = mix(h(id.device.text), static_cast<size_t>(id.device.kind));
        seed = mix(seed, h(id.drppath));
        seed = mix(seed, h(id.drpfilename));
        seed = mix(seed, static_cast<size_t>(id.hwid_index));
        return mix(seed, static_cast<size_t>(static_cast<uint32_t>(id.checksum)));
    }
};

// Rules 2 and 3 of drvitem_compare, for at least one row without a candidate.
int32_t compare_device(const drvitem_t *a, const drvitem_t *b, const char *text_a, const char *text_b) {
    wview_t driver = device_text(a, text_a, &device_t::Driver);
    if (!driver.empty())
        return driver == device_text(b, text_b, &device_t::Driver)
                   ? static_cast<int32_t>(driver.size()) + SIMILAR_DRIVER
                   : 0;
    wview_t desc = device_text(a, text_a, &device_t::Devicedesc);
    if (!desc.empty())
        return desc == device_text(b, text_b, &device_t::Devicedesc)
                   ? static_cast<int32_t>(desc.size()) + SIMILAR_DESC
                   : 0;
    return 0;
}

// Previous rows in list order, with a cursor past the ones already taken. Every row is passed at
// most once per queue, so all searches together cost as much as the rows.
struct queue_t {
    std::vector<int32_t> rows;
    size_t next = 0;
};

int32_t queue_first(queue_t *q, const manager_t *previous) {
    if (!q) return -1;
    while (q->next < q->rows.size() && manager_row(previous, q->rows[q->next])->visible == VISIBLE_TAKEN)
        q->next++;
    return q->next < q->rows.size() ? q->rows[q->next] : -1;
}

int32_t earlier(int32_t a, int32_t b) { return a < 0 ? b : (b < 0 || a < b ? a : b); }

// The previous list's rows, indexed by every key drvitem_compare can match on. A new row's first
// untaken match is the earliest head of the one or two queues its rules point to.
struct previous_index_t {
    std::unordered_map<candidate_id_t, queue_t, candidate_hash_t> candidate;
    std::unordered_map<wview_t, queue_t> driver_any, driver_nocand, desc_any, desc_nocand;
};

queue_t *find_queue(std::unordered_map<wview_t, queue_t> &map, wview_t key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

void index_previous(previous_index_t *index, const manager_t *previous, const char *text) {
    index->candidate.reserve(static_cast<size_t>(manager_count(previous)));
    for (int32_t j = FIXED_ITEM_COUNT; j < manager_count(previous); j++) {
        const drvitem_t *row = manager_row(previous, j);
        if (!row_device(row)) continue;
        bool cand = row->hwidmatch != nullptr;
        if (cand) index->candidate[candidate_identity(row, text)].rows.push_back(j);
        wview_t driver = device_text(row, text, &device_t::Driver);
        wview_t desc = device_text(row, text, &device_t::Devicedesc);
        if (!driver.empty()) {
            index->driver_any[driver].rows.push_back(j);
            if (!cand) index->driver_nocand[driver].rows.push_back(j);
        }
        if (!desc.empty()) {
            index->desc_any[desc].rows.push_back(j);
            if (!cand) index->desc_nocand[desc].rows.push_back(j);
        }
    }
}

// The first previous row, in list order, that is not taken and matches new row `a`.
int32_t find_match(previous_index_t *index, const manager_t *previous, const drvitem_t *a, const char *text) {
    if (!row_device(a)) return -1;
    wview_t driver = device_text(a, text, &device_t::Driver);
    wview_t desc = device_text(a, text, &device_t::Devicedesc);
    if (!a->hwidmatch) {
        if (!driver.empty()) return queue_first(find_queue(index->driver_any, driver), previous);
        if (!desc.empty()) return queue_first(find_queue(index->desc_any, desc), previous);
        return -1;
    }
    auto it = index->candidate.find(candidate_identity(a, text));
    int32_t same = it == index->candidate.end() ? -1 : queue_first(&it->second, previous);
    int32_t other = -1;
    if (!driver.empty())
        other = queue_first(find_queue(index->driver_nocand, driver), previous);
    else if (!desc.empty())
        other = queue_first(find_queue(index->desc_nocand, desc), previous);
    return earlier(same, other);
}

void copy_state(drvitem_t *to, const drvitem_t *from) {
    // Texts end at their terminator; the rest of the array is not read.
    size_t n = std::min<size_t>(wlen(from->text), DRVITEM_TEXT_SIZE - 1);
    std::memcpy(to->text, from->text, n * sizeof(wchr_t));
    to->text[n] = 0;
    to->install_status = from->install_status;
    to->val1 = from->val1;
    to->val2 = from->val2;
    to->progress = from->progress;
    to->visible = from->visible;
    to->checked = from->checked;
    to->anim_from = from->anim_from;
    to->anim_pos = from->anim_pos;
    to->anim_to = from->anim_to;
    to->anim_speed = from->anim_speed;
}

const state_t *list_state(const manager_t *manager) {
    return manager->matcher ? manager->matcher->state : nullptr;
}
const char *list_text(const manager_t *manager) {
    const state_t *state = list_state(manager);
    return state ? state->text : nullptr;
}

void report_row(const char *what, int32_t index, const drvitem_t *row, const state_t *state) {
    const device_t *device = row_device(row);
    const char *text = state ? state->text : nullptr;
    wstr_t driver(device_text(row, text, &device_t::Driver)),
        desc(device_text(row, text, &device_t::Devicedesc));
    log_con("\n%s $%04d|%ws|%ws|", what, index, driver.c_str(), desc.c_str());
    if (row->hwidmatch) {
        log_con("%d|\n", row->hwidmatch->HWID_index);
        hwidmatch_widths_t widths{};
        hwidmatch_print(row->hwidmatch, &widths);
    } else if (device && state) {
        device_print(device, state);
    }
}

} // namespace

int32_t drvitem_compare(const drvitem_t *a, const drvitem_t *b, const char *text_a, const char *text_b) {
    if (!row_device(a) || !row_device(b)) return 0;
    if (a->hwidmatch && b->hwidmatch)
        return candidate_identity(a, text_a) == candidate_identity(b, text_b) ? SIMILAR_CANDIDATE : 0;
    return compare_device(a, b, text_a, text_b);
}

void manager_restorepos(manager_t *manager, manager_t *previous) {
    if (manager_ispreview(previous)) return;
    if (!(install_flags & INSTFLAG_CARRYOVER)) {
        install_flags |= INSTFLAG_CARRYOVER;
        return;
    }
    int32_t count = manager_count(manager), previous_count = manager_count(previous);
    log_con("{Updated %d->%d\n", previous_count, count);
    bool report = (log_verbose & LOG_VERBOSE_DEVSYNC) && previous_count > REPORT_MIN_ROWS;
    const char *text = list_text(manager), *previous_text = list_text(previous);

    previous_index_t index;
    index_previous(&index, previous, previous_text);
    int32_t active = install_item;
    bool active_valid = active > 0 && active < previous_count;
    for (int32_t i = FIXED_ITEM_COUNT; i < count; i++) {
        drvitem_t *row = manager_row(manager, i);
        if (active_valid && drvitem_compare(row, manager_row(previous, active), text, previous_text)) {
            log_con("Act %d -> %d\n", static_cast<int32_t>(install_item), i);
            install_item = i;
        }
        int32_t j = find_match(&index, previous, row, text);
        if (j >= 0) {
            copy_state(row, manager_row(previous, j));
            manager_row(previous, j)->visible = VISIBLE_TAKEN;
        } else if (report) {
            report_row("Added  ", i, row, list_state(manager));
        }
    }
    if (report)
        for (int32_t j = FIXED_ITEM_COUNT; j < previous_count; j++)
            if (manager_row(previous, j)->visible != VISIBLE_TAKEN)
                report_row("Deleted", j, manager_row(previous, j), list_state(previous));
    log_con("}Updated\n");
}
