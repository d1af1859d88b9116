#include "app/list/layout.h"

#include <algorithm>
#include <limits>

#include "app/list/manager.h"
#include "engine/match/candidate.h"
#include "engine/match/matcher.h"
#include "engine/match/validity.h"

namespace {

// A theme may give any 32-bit step; integer positions stay within this, so that positions,
// speeds and speed times elapsed milliseconds all fit 64 bits.
constexpr int64_t LIST_Y_LIMIT = int64_t{1} << 40;
// The elapsed time of a move is taken as at most this; every move has arrived by then.
constexpr uint32_t LIST_MOVE_LIMIT_MS = 4 * LIST_MOVE_MS;

int64_t y_add(int64_t y, int64_t step) { return std::clamp(y + step, -LIST_Y_LIMIT, LIST_Y_LIMIT); }

// What the last layout of a list learnt, so that a paint or hit test of a list whose rows are all
// in place finds the rows at a y by binary search instead of walking every row. Positions change
// only through layout_setpos and layout_animate (a hand-over that copies positions lays out right
// after), and only on the window's thread.
struct layout_index_t {
    const manager_t *manager;
    const drvitem_t *rows; // the row array and its size when laid out; a change voids the index
    int32_t count;
    bool ordered;    // the targets of rows 10 on never decrease
    bool settled;    // every row has arrived at its target
    int64_t largest; // the largest target of a visible row, 0 when none is lower
};

// The two lists of the program, and a few more for tests and benchmarks.
constexpr size_t LAYOUT_INDEXES = 4;
layout_index_t layout_indexes[LAYOUT_INDEXES];
size_t layout_next_index;

layout_index_t *index_of(const manager_t *m) {
    for (layout_index_t &x : layout_indexes)
        if (x.manager == m) return &x;
    return nullptr;
}

// The index of a list whose rows are all in place, or null.
const layout_index_t *settled_index(const manager_t *m) {
    const layout_index_t *x = index_of(m);
    if (!x || !x->settled || !x->ordered || x->rows != m->items_list || x->count != manager_count(m))
        return nullptr;
    return x;
}

bool row_lacks_candidates(const drvitem_t *row) {
    return row->devicematch && row->devicematch->num_matches == 0;
}

// The step from the previous visible row to a visible row.
struct layout_walk_t {
    bool have_previous; // a visible row was laid out before
    int32_t group;      // its group (0 before any)
    int32_t candidates; // candidate count of the last visible device row (0 before any)
};

int64_t layout_step(const drvitem_t *row, const layout_walk_t &walk, const list_geometry_t *g) {
    // Consecutive devices without drivers sit as close as the rows of one group, and so does the
    // first of them right after the restore-point row.
    if (row_lacks_candidates(row) && walk.candidates == 0 && walk.have_previous &&
        walk.group >= FIXED_RESTOREPOINT)
        return g->dist_y1;
    return row->group == walk.group ? g->dist_y1 : g->dist_y0;
}

void move_start(drvitem_t *row, int64_t to) {
    row->anim_from = row->anim_pos;
    row->anim_to = to;
    int64_t speed = (to - row->anim_from) / LIST_MOVE_MS;
    // A move shorter than a unit per millisecond arrives at the next step.
    if (speed == 0) speed = row->anim_from <= to ? -LIST_MOVE_MS : LIST_MOVE_MS;
    row->anim_speed = speed;
}

void move_step(drvitem_t *row, uint32_t elapsed) {
    int64_t p = row->anim_speed * elapsed + row->anim_from;
    if (row->anim_speed > 0)
        row->anim_pos = std::min(p, row->anim_to);
    else if (row->anim_speed < 0)
        row->anim_pos = std::max(p, row->anim_to);
    else
        row->anim_pos = row->anim_to; // a row without a move would otherwise never arrive
}

const drvitem_t *row_at(const manager_t *m, int32_t index) { return manager_row(m, index); }

bool row_usable(const drvitem_t *row) { return row->hwidmatch && !(row->hwidmatch->status & STATUS_INVALID); }

// First device row of group, by binary search: outside a style preview the groups of device
// rows rise with their index.
int32_t group_first(const manager_t *m, int32_t group) {
    int32_t lo = FIXED_ITEM_COUNT, hi = manager_count(m);
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (row_at(m, mid)->group < group)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

void layout_setpos(manager_t *manager, const list_geometry_t *geometry, uint32_t now) {
    int64_t y = geometry->ofsy;
    layout_walk_t walk = {false, 0, 0};
    int32_t count = manager_count(manager);
    layout_index_t *x = index_of(manager);
    if (!x) {
        x = &layout_indexes[layout_next_index++ % LAYOUT_INDEXES];
        x->manager = manager;
    }
    *x = {manager, manager->items_list, count, true, false, 0};
    for (int32_t i = 0; i < count; i++) {
        drvitem_t *row = manager_row(manager, i);
        // A hidden row goes to the place of the previous visible row and hides behind it.
        int64_t previous = y;
        if (row->visible) y = y_add(y, layout_step(row, walk, geometry));
        if (i > LIST_PINNED_ROWS && y < previous) x->ordered = false;
        move_start(row, drvitem_topos(y));
        if (!row->visible) continue;
        x->largest = std::max(x->largest, drvitem_topos(y));
        walk.have_previous = true;
        walk.group = row->group;
        if (row->devicematch) walk.candidates = row->devicematch->num_matches;
    }
    manager->anim_start = now;
}

int32_t layout_animate(manager_t *manager, uint32_t now, int32_t installmode) {
    uint32_t elapsed = std::min(now - manager->anim_start, LIST_MOVE_LIMIT_MS);
    bool moved = false, moving = false;
    int32_t count = manager_count(manager);
    for (int32_t i = 0; i < count; i++) {
        drvitem_t *row = manager_row(manager, i);
        if (row->anim_pos == row->anim_to) continue;
        move_step(row, elapsed);
        moved = true;
        moving = moving || row->anim_pos != row->anim_to;
    }
    if (layout_index_t *x = index_of(manager)) x->settled = !moving;
    if (moved) return 1;
    // A finished installation's row blinks, which needs repaints.
    return installmode == 0 && count > FIXED_INSTALL && row_at(manager, FIXED_INSTALL)->install_status ? 1
                                                                                                       : 0;
}

int32_t layout_blink(const manager_t *manager, uint32_t now) {
    return static_cast<int32_t>(((now - manager->anim_start) / LIST_BLINK_MS) & 1);
}

int64_t manager_pinnedbottom(const manager_t *manager) {
    for (int32_t i = std::min<int32_t>(LIST_PINNED_ROWS, manager_count(manager)) - 1; i >= 0; i--) {
        const drvitem_t *row = row_at(manager, i);
        if (row->visible) return drvitem_gety(row->anim_pos);
    }
    return 0;
}

int64_t layout_rowtop(const manager_t *manager, int32_t index, const list_geometry_t *geometry,
                      int64_t scroll) {
    int64_t top = drvitem_gety(row_at(manager, index)->anim_pos) - geometry->dist_y0;
    return index >= LIST_PINNED_ROWS ? top - scroll : top;
}

namespace {

// Whether a visible row's box holds the point's y; scrolled rows do not above the pinned line.
bool row_hit(const manager_t *m, const list_geometry_t *g, int32_t index, int32_t y, int64_t scroll,
             int64_t pinned) {
    if (!row_at(m, index)->visible) return false;
    if (index >= LIST_PINNED_ROWS && y < pinned) return false;
    int64_t top = layout_rowtop(m, index, g, scroll);
    return top < y && y < top + g->wy;
}

// The result and zone for the point (rx from the row column's left edge, y) on the row hit.
int32_t hit_resolve(const manager_t *m, const list_geometry_t *g, int32_t index, int64_t rx, int32_t y,
                    int64_t scroll, int32_t *zone) {
    const drvitem_t *row = row_at(m, index);
    int64_t top = layout_rowtop(m, index, g, scroll);
    int64_t indent = row->group_head ? 0 : g->line_intend;
    int64_t cx = rx - g->checkbox_x;
    int64_t by = y - top - g->checkbox_y;
    int32_t result = LIST_HIT_OUTSIDE; // the indent left of a further row's check box
    if (cx - indent > 0) {
        result = index;
        if (cx - indent < g->checkbox_size && 0 < by && by < g->checkbox_size) *zone = ZONE_CHECKBOX;
    }
    if (cx >= int64_t{g->w0} - LIST_EXPAND_REACH && row->group_head) *zone = ZONE_EXPAND;
    return result;
}

bool in_column(const list_geometry_t *g, int32_t x, int64_t *rx) {
    *rx = int64_t{x} - g->x0;
    return *rx >= 0 && *rx <= g->w0;
}

// In a settled, ordered list: the first row from 10 on whose integer y is greater than y.
int32_t first_below(const manager_t *m, int64_t y) {
    int32_t lo = LIST_PINNED_ROWS, hi = std::max<int32_t>(manager_count(m), LIST_PINNED_ROWS);
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (drvitem_gety(row_at(m, mid)->anim_pos) <= y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

int32_t layout_hittest(const manager_t *manager, const list_geometry_t *g, int32_t x, int32_t y,
                       int64_t scroll, int32_t *zone) {
    *zone = ZONE_BODY;
    int64_t rx;
    if (!in_column(g, x, &rx)) return LIST_HIT_OUTSIDE;
    int64_t pinned = manager_pinnedbottom(manager);
    int32_t count = manager_count(manager), from = 0, to = count;
    if (settled_index(manager)) {
        // Pinned rows first, then only the scrolled rows whose box can hold y.
        for (int32_t i = 0; i < std::min<int32_t>(LIST_PINNED_ROWS, count); i++)
            if (row_hit(manager, g, i, y, scroll, pinned))
                return hit_resolve(manager, g, i, rx, y, scroll, zone);
        int64_t level = int64_t{y} + g->dist_y0 + scroll;
        from = first_below(manager, level - g->wy);
        to = first_below(manager, level - 1);
    }
    for (int32_t i = from; i < to; i++)
        if (row_hit(manager, g, i, y, scroll, pinned)) return hit_resolve(manager, g, i, rx, y, scroll, zone);
    return LIST_HIT_NONE;
}

int32_t manager_groupcount(const manager_t *manager, int32_t group) {
    int32_t count = manager_count(manager), n = 0;
    if (group < FIXED_ITEM_COUNT || manager_ispreview(manager)) {
        // The style preview regroups rows out of order; count over the whole list.
        for (int32_t i = 0; i < count; i++)
            if (row_at(manager, i)->group == group && row_usable(row_at(manager, i))) n++;
        return n;
    }
    for (int32_t i = group_first(manager, group); i < count && row_at(manager, i)->group == group; i++)
        if (row_usable(row_at(manager, i))) n++;
    return n;
}

int32_t layout_indenthead(const manager_t *manager, int32_t index) {
    const drvitem_t *row = row_at(manager, index);
    if (row->group_head) return -1;
    bool preview = manager_ispreview(manager) != 0;
    for (int32_t j = index - 1; j >= 0; j--) {
        const drvitem_t *head = row_at(manager, j);
        if (!head->group_head) continue;
        if (head->visible) return head->group == row->group ? j : -1;
        // Outside a preview a group has one head, its first row: beyond it lie other groups.
        if (!preview && head->group == row->group) return -1;
    }
    return -1;
}

bool drvitem_skipdraw(const manager_t *manager, int64_t y, int64_t scroll, int32_t index,
                      const list_geometry_t *geometry) {
    if (index < LIST_PINNED_ROWS) return false;
    int64_t v = y - scroll;
    if (!(v > -int64_t{geometry->dist_y0} && v <= geometry->field_wy)) return true;
    return y == drvitem_gety(row_at(manager, index - 1)->anim_pos);
}

bool layout_inview(const manager_t *manager, int32_t index, const list_geometry_t *geometry, int64_t scroll,
                   int64_t pinned) {
    int64_t top = layout_rowtop(manager, index, geometry, scroll);
    int64_t cliptop = index < LIST_PINNED_ROWS ? geometry->ofsy : pinned;
    return top > -int64_t{geometry->dist_y0} && top <= geometry->field_wy && top + geometry->wy > cliptop;
}

void layout_paintplan(const manager_t *manager, const list_geometry_t *geometry, int64_t scroll,
                      int32_t mouse_x, int32_t mouse_y, list_paint_t *plan) {
    plan->rows.clear();
    plan->shown.clear();
    plan->pinned = manager_pinnedbottom(manager);
    plan->hover_zone = ZONE_BODY;
    int64_t rx;
    bool column = in_column(geometry, mouse_x, &rx);
    int32_t hit = LIST_HIT_NONE;
    int64_t largest = 0;
    auto visit = [&](int32_t i) {
        const drvitem_t *row = row_at(manager, i);
        bool inview = layout_inview(manager, i, geometry, scroll, plan->pinned);
        if (!row->visible) {
            if (inview && !drvitem_skipdraw(manager, drvitem_gety(row->anim_pos), scroll, i, geometry))
                plan->rows.push_back(i);
            return;
        }
        largest = std::max(largest, row->anim_pos);
        if (inview) plan->shown.push_back(i);
        if (column && row_hit(manager, geometry, i, mouse_y, scroll, plan->pinned)) hit = i;
    };
    int32_t count = manager_count(manager);
    const layout_index_t *x = settled_index(manager);
    if (x && mouse_y >= 0 && mouse_y <= geometry->field_wy) {
        // Rows in place: only those in view are visited, the scrolled ones found by their y.
        int64_t reach = std::max<int64_t>(geometry->dist_y0, geometry->wy);
        int32_t from = first_below(manager, scroll + geometry->dist_y0 - reach);
        int32_t to = first_below(manager, scroll + geometry->dist_y0 + geometry->field_wy);
        for (int32_t i = to - 1; i >= from; i--) visit(i);
        for (int32_t i = std::min<int32_t>(LIST_PINNED_ROWS, count) - 1; i >= 0; i--) visit(i);
        largest = x->largest;
    } else {
        // One pass from the last row to the first; the last hit seen is the first in list order.
        for (int32_t i = count - 1; i >= 0; i--) visit(i);
    }
    plan->rows.insert(plan->rows.end(), plan->shown.begin(), plan->shown.end());
    plan->hover_row = !column   ? LIST_HIT_OUTSIDE
                      : hit < 0 ? LIST_HIT_NONE
                                : hit_resolve(manager, geometry, hit, rx, mouse_y, scroll, &plan->hover_zone);
    plan->scrollrange = static_cast<int32_t>(
        std::min<int64_t>(drvitem_gety(largest) + LIST_SCROLL_MARGIN, std::numeric_limits<int32_t>::max()));
}
