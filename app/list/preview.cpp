// The style preview: sample rows in every style of the theme, grouped as six installation states,
// three special statuses, nine rank-and-date combinations and three not-found kinds.
#include "app/list/filter.h"
#include "app/list/manager.h"
#include "app/settings.h"
#include "app/ui/keys.h"
#include "engine/match/matcher.h"
#include "engine/match/validity.h"

namespace {

// Sample k starts a new group at these places; from PREVIEW_SAMPLES on rows are hidden.
constexpr int32_t PREVIEW_GROUP_STARTS[] = {0, 6, 9, 18, 21};
constexpr int32_t PREVIEW_SAMPLES = 21;

struct install_sample_t {
    int32_t status;
    int32_t progress;
    int32_t checked;
};

constexpr install_sample_t INSTALL_SAMPLES[] = {
    {STR_INST_EXTRACT, 300, CHECKED_MARK},
    {STR_INST_INSTALL, 900, CHECKED_MARK},
    {STR_INST_EXTRACT, 400, 0},
    {STR_INST_OK, 0, 0},
    {STR_INST_REBOOT, 0, 0},
    {STR_INST_FAILED, 0, 0},
};

constexpr int32_t SPECIAL_SAMPLES[] = {STATUS_INVALID, STATUS_MISSING, STATUS_DUP | STATUS_CUR | STATUS_SAME};

constexpr int32_t RANK_DATE_SAMPLES[] = {0x21, 0x22, 0x24, 0x41, 0x42, 0x44, 0x81, 0x82, 0x84};

constexpr int32_t NOTFOUND_SAMPLES[] = {STATUS_NF_MISSING, STATUS_NF_STANDARD, STATUS_NF_UNKNOWN};

constexpr int32_t INSTALL_FIRST = 0, SPECIAL_FIRST = 6, RANK_FIRST = 9, NOTFOUND_FIRST = 18;

bool starts_group(int32_t k) {
    for (int32_t start : PREVIEW_GROUP_STARTS)
        if (start == k) return true;
    return false;
}

void apply_sample(drvitem_t *row, int32_t k) {
    if (k >= PREVIEW_SAMPLES) {
        row->visible = 0;
    } else if (k >= NOTFOUND_FIRST) {
        if (row->devicematch) row->devicematch->status = NOTFOUND_SAMPLES[k - NOTFOUND_FIRST];
        row->hwidmatch = nullptr;
    } else if (!row->hwidmatch) {
        // A row whose candidate an earlier preview removed keeps its not-found look.
    } else if (k >= RANK_FIRST) {
        row->hwidmatch->status = RANK_DATE_SAMPLES[k - RANK_FIRST];
    } else if (k >= SPECIAL_FIRST) {
        row->hwidmatch->status = SPECIAL_SAMPLES[k - SPECIAL_FIRST];
    } else {
        const install_sample_t &sample = INSTALL_SAMPLES[k - INSTALL_FIRST];
        row->install_status = sample.status;
        row->progress = sample.progress;
        row->checked = sample.checked;
    }
}

} // namespace

void manager_testitems(manager_t *manager) {
    manager_filter(manager, FLT_PREVIEW);
    drpext_dir = L"drpext";
    manager->preview = 1;
    for (int32_t i = FIXED_NONE + 1; i < FIXED_ITEM_COUNT; i++) {
        manager_row(manager, i)->visible = VISIBLE_FILTER;
        manager_row(manager, i)->group = 1;
    }
    int32_t k = 0, group = 1;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        drvitem_t *row = manager_row(manager, i);
        if (!row->visible) continue;
        row->checked = 0;
        if (starts_group(k)) group++;
        row->group = group;
        if (row->hwidmatch) row->hwidmatch->validity = VALIDITY_CATALOG;
        apply_sample(row, k);
        k++;
    }
}
