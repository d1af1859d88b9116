#include "app/list/progress.h"

#include "app/list/manager.h"
#include "app/list/notify.h"
#include "engine/base/hooks.h"

namespace {

// The hooks may fire before the window has created the lists.
bool has_fixed_rows(const manager_t *manager) {
    return manager->items_list && manager_count(manager) >= FIXED_ITEM_COUNT;
}

} // namespace

void list_indexing_progress(int32_t phase, const wchr_t *text, int32_t current, int32_t total,
                            int32_t permille) {
    manager_t *manager = manager_cur;
    if (!has_fixed_rows(manager)) return;
    drvitem_t *row = manager_row(manager, FIXED_INDEXING);
    if (phase == INDEXING_HIDDEN) {
        row->visible = 0;
    } else {
        row->val1 = current;
        row->val2 = total;
        manager_settext(manager, FIXED_INDEXING, text ? text : W_(""), permille);
        row->visible = phase;
    }
    list_notify.layout(manager);
    list_notify.repaint_list();
}

void list_no_drivers(int32_t shown) {
    manager_t *manager = manager_cur;
    if (!has_fixed_rows(manager)) return;
    drvitem_t *row = manager_row(manager, FIXED_NODRIVERS);
    if (shown)
        manager_settext(manager, FIXED_NODRIVERS, W_(""), 0);
    else if (row->visible)
        row->visible = 0;
    else
        return;
    list_notify.layout(manager);
}
