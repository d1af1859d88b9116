#include "app/list/manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/install/install.h"
#include "app/list/filter.h"
#include "app/list/notify.h"
#include "app/settings.h"
#include "app/ui/keys.h"
#include "app/ui/vault.h"
#include "engine/match/matcher.h"
#include "engine/match/validity.h"

manager_t manager_pair[2];
std::atomic<manager_t *> manager_cur{&manager_pair[0]};

namespace {

// Appends a row with its device, candidate and group; the heap hands it out zeroed.
int32_t append_row(manager_t *manager, devicematch_t *devicematch, hwidmatch_t *hwidmatch, int32_t group,
                   int32_t devindex, int32_t group_head) {
    int32_t index = heap_allocitem_index(&manager->items_handle);
    drvitem_t *row = manager_row(manager, index);
    row->devicematch = devicematch;
    row->hwidmatch = hwidmatch;
    row->group = group;
    row->devindex = devindex;
    row->group_head = group_head;
    // New rows slide in from above the list.
    row->anim_pos = row->anim_to = drvitem_topos(-static_cast<int64_t>(theme_value(DRVITEM_DIST_Y0)));
    return index;
}

// The driverpack file name of a device's best candidate, null without candidates.
const wchr_t *best_drpfilename(const matcher_t *matcher, int32_t device) {
    const devicematch_t *dm = &matcher->devicematch_list[device];
    if (dm->num_matches == 0) return nullptr;
    return hwidmatch_getdrpfilename(&matcher->hwidmatch_list[dm->start_matches]);
}

void set_restorepoint_mark(manager_t *manager, int32_t checked) {
    manager_row(manager, FIXED_RESTOREPOINT)->checked = checked;
    list_notify.restorepoint_box(checked);
}

} // namespace

void manager_init(manager_t *manager, matcher_t *matcher) {
    manager->matcher = matcher;
    manager->anim_start = 0;
    manager->preview = 0;
    heap_init(&manager->items_handle, ID_MANAGER, reinterpret_cast<void **>(&manager->items_list), 0,
              static_cast<int32_t>(sizeof(drvitem_t)));
    for (int32_t i = 0; i < FIXED_ITEM_COUNT; i++) append_row(manager, nullptr, nullptr, i, 0, 1);
}

void manager_freeitems(manager_t *manager) { heap_free(&manager->items_handle); }

namespace {

// Minimum of the keys over positions, to find the first position after p whose key is below v.
struct keytree_t {
    int32_t size = 1;
    std::vector<int32_t> min;
};

// Where position `pos` has its leaf.
size_t keytree_leaf(const keytree_t *tree, int32_t pos) {
    return static_cast<size_t>(tree->size) + static_cast<size_t>(pos);
}

void keytree_init(keytree_t *tree, const std::vector<int32_t> &keys) {
    int32_t n = static_cast<int32_t>(keys.size());
    while (tree->size < n) tree->size *= 2;
    size_t leaves = static_cast<size_t>(tree->size);
    tree->min.assign(2 * leaves, INT32_MAX);
    for (size_t i = 0; i < keys.size(); i++) tree->min[leaves + i] = keys[i];
    for (size_t i = leaves - 1; i > 0; i--) tree->min[i] = std::min(tree->min[2 * i], tree->min[2 * i + 1]);
}

void keytree_set(keytree_t *tree, int32_t pos, int32_t key) {
    size_t i = keytree_leaf(tree, pos);
    tree->min[i] = key;
    for (i /= 2; i > 0; i /= 2) tree->min[i] = std::min(tree->min[2 * i], tree->min[2 * i + 1]);
}

// The first position after `pos` whose key is below `key`, or -1.
int32_t keytree_next_below(const keytree_t *tree, int32_t pos, int32_t key) {
    // Climb from the leaf until a right sibling holds a smaller key, then descend into it.
    size_t i = keytree_leaf(tree, pos);
    for (;;) {
        if (i == 1) return -1;
        if (i % 2 == 0 && tree->min[i + 1] < key) {
            i++;
            break;
        }
        i /= 2;
    }
    while (i < static_cast<size_t>(tree->size)) i = tree->min[2 * i] < key ? 2 * i : 2 * i + 1;
    return static_cast<int32_t>(i) - tree->size;
}

} // namespace

// An exchange sort: for each place i, every later device with candidates is exchanged into it
// when the device there has none or a greater driverpack file name (ordinal). Equal names are
// never exchanged with each other directly, and the order that results is part of what the user
// sees, so it is reproduced exactly. Each place's exchanges form a chain of ever smaller names,
// each the first smaller one after the last; the chain is found through a tree of minimum keys
// and applied as one rotation, so a list of thousands of devices sorts at once.
void manager_sortdevices(const matcher_t *matcher, int32_t *order) {
    int32_t n = matcher->devicematch_handle.itemcount;
    if (n <= 0) return;
    // Keys: the rank of the name among the distinct names, devices without candidates last.
    std::vector<wview_t> names;
    std::vector<wview_t> name(static_cast<size_t>(n));
    std::vector<bool> has(static_cast<size_t>(n));
    for (int32_t d = 0; d < n; d++) {
        const wchr_t *text = best_drpfilename(matcher, d);
        has[static_cast<size_t>(d)] = text != nullptr;
        if (text) names.push_back(name[static_cast<size_t>(d)] = text);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const int32_t none = static_cast<int32_t>(names.size());
    std::vector<int32_t> key(static_cast<size_t>(n));
    for (int32_t d = 0; d < n; d++) {
        order[d] = d;
        key[static_cast<size_t>(d)] =
            has[static_cast<size_t>(d)]
                ? static_cast<int32_t>(
                      std::lower_bound(names.begin(), names.end(), name[static_cast<size_t>(d)]) -
                      names.begin())
                : none;
    }
    keytree_t tree;
    keytree_init(&tree, key);
    std::vector<int32_t> chain;
    for (int32_t i = 0; i + 1 < n; i++) {
        chain.assign(1, i);
        for (int32_t p = i; (p = keytree_next_below(&tree, p, key[static_cast<size_t>(p)])) >= 0;)
            chain.push_back(p);
        // The place takes the chain's last device; each device of the chain moves to where the next was.
        int32_t carried = order[i], carried_key = key[static_cast<size_t>(i)];
        for (size_t t = 1; t < chain.size(); t++) {
            size_t at = static_cast<size_t>(chain[t]);
            std::swap(order[at], carried);
            std::swap(key[at], carried_key);
            keytree_set(&tree, chain[t], key[at]);
        }
        order[i] = carried;
        key[static_cast<size_t>(i)] = carried_key;
        keytree_set(&tree, i, carried_key);
    }
}

void manager_populate(manager_t *manager) {
    heap_t *heap = &manager->items_handle;
    heap_reset(heap, FIXED_ITEM_COUNT * heap->itemsize);
    heap->itemcount = FIXED_ITEM_COUNT;
    manager->preview = 0;

    const matcher_t *matcher = manager->matcher;
    int32_t n = matcher ? matcher->devicematch_handle.itemcount : 0;
    if (n <= 0) return;
    int64_t rows = 0;
    for (int32_t d = 0; d < n; d++) rows += std::max(matcher->devicematch_list[d].num_matches, 1);
    heap_expand(heap, static_cast<int32_t>(std::min<int64_t>(rows * heap->itemsize, INT32_MAX / 2)));

    std::vector<int32_t> order(static_cast<size_t>(n));
    manager_sortdevices(matcher, order.data());
    for (int32_t p = 0; p < n; p++) {
        int32_t d = order[p];
        devicematch_t *dm = &matcher->devicematch_list[d];
        int32_t group = FIXED_ITEM_COUNT + p;
        if (dm->num_matches == 0) {
            append_row(manager, dm, nullptr, group, d, 1);
            continue;
        }
        for (int32_t j = 0; j < dm->num_matches; j++)
            append_row(manager, dm, &matcher->hwidmatch_list[dm->start_matches + j], group, d, j == 0);
    }
}

void manager_settext(manager_t *manager, int32_t index, const wchr_t *text, int32_t progress) {
    drvitem_t *row = manager_row(manager, index);
    size_t n = std::min<size_t>(wlen(text), DRVITEM_TEXT_SIZE - 1);
    std::memcpy(row->text, text, n * sizeof(wchr_t));
    row->text[n] = 0;
    row->progress = progress;
    row->visible = VISIBLE_FILTER;
    list_notify.repaint_list();
}

void manager_selectall(manager_t *manager) {
    drvitem_t *restore = manager_row(manager, FIXED_RESTOREPOINT);
    if (restore->visible && restore->install_status == STR_RESTOREPOINT)
        set_restorepoint_mark(manager, CHECKED_MARK);
    int32_t group = -1;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        drvitem_t *row = manager_row(manager, i);
        row->checked = 0;
        if (!row->visible || !row->hwidmatch || row->group == group) continue;
        group = row->group;
        if (row->install_status == 0) row->checked = CHECKED_MARK;
    }
}

void manager_selectnone(manager_t *manager) {
    if (manager_row(manager, FIXED_RESTOREPOINT)->visible) set_restorepoint_mark(manager, 0);
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) manager_row(manager, i)->checked = 0;
}

void manager_toggle(manager_t *manager, int32_t index) {
    if (index < 0 || index >= manager_count(manager)) return;
    drvitem_t *row = manager_row(manager, index);
    if (index >= FIXED_ITEM_COUNT && !row->hwidmatch) return;
    row->checked ^= CHECKED_MARK;
    int32_t checked = row->checked & CHECKED_MARK;
    if (!checked && installmode != INSTALLMODE_NONE) row->install_status = STR_INST_STOPPING;
    if (index == FIXED_RESTOREPOINT) list_notify.restorepoint_box(checked);
    for (int32_t i = 0; i < manager_count(manager); i++) {
        drvitem_t *other = manager_row(manager, i);
        if (i != index && other->group == row->group) other->checked &= ~CHECKED_MARK;
    }
    if (checked && (row->visible & VISIBLE_EXPANDED)) manager_expand(manager, index);
    // The main window's repaint brings the Install button's count up to date; a collapse only
    // lays the list out.
    list_notify.repaint_main();
}

void manager_expand(manager_t *manager, int32_t index) {
    if (index < 0 || index >= manager_count(manager)) return;
    drvitem_t *row = manager_row(manager, index);
    int32_t group = row->group;
    bool expanded = row->visible & VISIBLE_EXPANDED;
    for (int32_t i = 0; i < manager_count(manager); i++) {
        drvitem_t *member = manager_row(manager, i);
        if (member->group != group) continue;
        if (expanded)
            member->visible = (member->visible & VISIBLE_FILTER) | (member->checked ? VISIBLE_KEPT : 0);
        else if (member->hwidmatch && !(member->hwidmatch->status & STATUS_INVALID))
            member->visible |= VISIBLE_EXPANDED;
    }
    list_notify.layout(manager_cur);
}

void manager_installclose(manager_t *manager) {
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        manager_row(manager, i)->install_status = 0;
        manager_row(manager, i)->progress = 0;
    }
    manager_row(manager, FIXED_INSTALL)->visible = 0;
    manager_row(manager, FIXED_RESTOREPOINT)->install_status = STR_RESTOREPOINT;
    manager_filter(manager, filters);
    list_notify.layout(manager);
    list_notify.request_rescan();
}

int32_t manager_ispreview(const manager_t *manager) { return manager->preview; }
