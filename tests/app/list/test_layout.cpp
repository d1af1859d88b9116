#include "app/list/layout.h"

#include "list_fixture.h"
#include "tests/support/check.h"

using lx::dev_spec_t;

namespace {

// Steps that differ, so every step shows which rule chose it.
constexpr list_geometry_t GEOMETRY = {
    .x0 = 10,
    .w0 = 600,
    .ofsy = 15,
    .wy = 32,
    .dist_y0 = 40,
    .dist_y1 = 30,
    .line_intend = 30,
    .checkbox_x = 5,
    .checkbox_y = 6,
    .checkbox_size = 19,
    .field_wy = 400,
};

int64_t target(const manager_t *m, int32_t i) { return drvitem_gety(manager_row(m, i)->anim_to); }
int64_t now_y(const manager_t *m, int32_t i) { return drvitem_gety(manager_row(m, i)->anim_pos); }

// The target y of the rows from `from` on, joined by blanks.
std::string targets(const manager_t *m, int32_t from) {
    std::string out;
    for (int32_t i = from; i < manager_count(m); i++)
        out += (out.empty() ? "" : " ") + std::to_string(target(m, i));
    return out;
}

void show_all(manager_t *m) {
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(m); i++) manager_row(m, i)->visible = VISIBLE_FILTER;
}

// Lays out and lets every move end.
void settle(manager_t *m, const list_geometry_t &g = GEOMETRY) {
    layout_setpos(m, &g, 1000);
    layout_animate(m, 1000 + LIST_MOVE_MS + 100, INSTALLMODE_NONE);
}

// n devices with one candidate each, all shown.
void long_list(lx::list_t *list, int32_t n) {
    std::vector<dev_spec_t> devices(static_cast<size_t>(n), dev_spec_t{.cands = {{.pack = 0}}});
    lx::list_init(list, lx::build({"a.7z"}, devices));
    show_all(&list->manager);
    manager_row(&list->manager, FIXED_NOUPDATES)->visible = 0;
    manager_row(&list->manager, FIXED_RESTOREPOINT)->visible = 0;
}

} // namespace

TEST(rows_step_by_group_and_devices_without_drivers_sit_together) {
    lx::install_notify();
    lx::list_t list;
    // Sorted: a.7z with two candidates, b.7z, then three devices without candidates.
    lx::list_init(&list,
                  lx::build({"a.7z", "b.7z"}, {{.cands = {{.pack = 0, .inf = 1}, {.pack = 0, .inf = 2}}},
                                               {.cands = {{.pack = 1}}},
                                               {},
                                               {},
                                               {}}));
    manager_t *m = &list.manager;
    show_all(m);
    manager_row(m, FIXED_NOUPDATES)->visible = 0;
    manager_row(m, FIXED_RESTOREPOINT)->visible = 1;
    manager_row(m, 12)->visible = 0; // the second candidate hides behind the first
    layout_setpos(m, &GEOMETRY, 0);
    // Hidden fixed rows wait at the top; the restore point is the first visible row.
    CHECK_EQ(target(m, 0), 15);
    CHECK_EQ(target(m, FIXED_RESTOREPOINT), 55);
    CHECK_EQ(targets(m, 11), "95 95 135 175 205 235");

    // The same candidate shown: a row of the same group steps by dist_y1.
    manager_row(m, 12)->visible = 1;
    layout_setpos(m, &GEOMETRY, 0);
    CHECK_EQ(targets(m, 11), "95 125 165 205 235 265");

    // Right after the restore point, the first device without drivers steps by dist_y1 too.
    for (int32_t i = 11; i <= 13; i++) manager_row(m, i)->visible = 0;
    layout_setpos(m, &GEOMETRY, 0);
    CHECK_EQ(targets(m, 11), "55 55 55 85 115 145");
    lx::list_free(&list);
}

TEST(every_move_lasts_500_ms_and_a_settled_row_stays) {
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, {{.cands = {{.pack = 0}}}, {.cands = {{.pack = 0, .inf = 2}}}}));
    manager_t *m = &list.manager;
    show_all(m);
    manager_row(m, FIXED_NOUPDATES)->visible = 0;
    manager_row(m, FIXED_RESTOREPOINT)->visible = 0;
    // New rows start above the list (-25) and travel to 55 and 95.
    layout_setpos(m, &GEOMETRY, 5000);
    CHECK_EQ(layout_animate(m, 5250, INSTALLMODE_NONE), 1);
    CHECK(std::abs(now_y(m, 11) - (-25 + 55) / 2) <= 1);
    CHECK(std::abs(now_y(m, 12) - (-25 + 95) / 2) <= 1);
    CHECK_EQ(layout_animate(m, 5516, INSTALLMODE_NONE), 1);
    CHECK_EQ(now_y(m, 11), 55);
    CHECK_EQ(now_y(m, 12), 95);
    CHECK_EQ(layout_animate(m, 5532, INSTALLMODE_NONE), 0);

    // A layout of rows already in place moves nothing.
    layout_setpos(m, &GEOMETRY, 6000);
    CHECK_EQ(manager_row(m, 11)->anim_speed, -LIST_MOVE_MS);
    CHECK_EQ(layout_animate(m, 6016, INSTALLMODE_NONE), 0);
    CHECK_EQ(now_y(m, 11), 55);

    // A move of a fraction of a pixel arrives at the next step; one of 10,000 pixels at 500 ms.
    manager_row(m, 11)->anim_pos = drvitem_topos(55) - 100;
    manager_row(m, 12)->anim_pos = drvitem_topos(10095);
    layout_setpos(m, &GEOMETRY, 7000);
    CHECK_EQ(layout_animate(m, 7016, INSTALLMODE_NONE), 1);
    CHECK_EQ(manager_row(m, 11)->anim_pos, drvitem_topos(55));
    CHECK(now_y(m, 12) > 95);
    layout_animate(m, 7516, INSTALLMODE_NONE);
    CHECK_EQ(now_y(m, 12), 95);

    // The tick counter may wrap during a move.
    manager_row(m, 11)->anim_pos = drvitem_topos(0);
    layout_setpos(m, &GEOMETRY, 0xFFFFFF00u);
    layout_animate(m, 0x00000100u, INSTALLMODE_NONE);
    CHECK_EQ(now_y(m, 11), 55);
    lx::list_free(&list);
}

TEST(a_finished_installation_blinks_until_dismissed) {
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, {}));
    manager_t *m = &list.manager;
    settle(m);
    CHECK_EQ(layout_animate(m, 9000, INSTALLMODE_NONE), 0);
    manager_row(m, FIXED_INSTALL)->install_status = STR_INST_COMPLITED;
    CHECK_EQ(layout_animate(m, 9000, INSTALLMODE_NONE), 1);
    CHECK_EQ(layout_animate(m, 9000, INSTALLMODE_INSTALLING), 0);
    m->anim_start = 10000;
    CHECK_EQ(layout_blink(m, 10199), 0);
    CHECK_EQ(layout_blink(m, 10200), 1);
    CHECK_EQ(layout_blink(m, 10400), 0);
    lx::list_free(&list);
}

TEST(hit_zones_of_rows_and_the_column) {
    lx::list_t list;
    // One device with two valid candidates (the second indented under the first).
    lx::list_init(&list, lx::build({"a.7z"}, {{.cands = {{.pack = 0, .inf = 1}, {.pack = 0, .inf = 2}}}}));
    manager_t *m = &list.manager;
    show_all(m);
    manager_row(m, FIXED_NOUPDATES)->visible = 0;
    manager_row(m, FIXED_RESTOREPOINT)->visible = 0;
    settle(m);
    // Row 11's box spans y 15..47, row 12's 45..77 (dist_y1 30 < height 32: they overlap).
    struct hit_case_t {
        int32_t x, y;
        int32_t row, zone;
    };
    const hit_case_t cases[] = {
        {9, 30, LIST_HIT_OUTSIDE, ZONE_BODY},   // left of the column
        {611, 30, LIST_HIT_OUTSIDE, ZONE_BODY}, // right of it
        {100, 15, LIST_HIT_NONE, ZONE_BODY},    // on the top edge: not inside
        {100, 30, 11, ZONE_BODY},
        {20, 25, 11, ZONE_CHECKBOX}, // the head's check box
        {590, 30, 11, ZONE_EXPAND},  // near the right edge of a head
        {100, 46, 11, ZONE_BODY},    // the overlap belongs to the earlier row
        {100, 60, 12, ZONE_BODY},
        {20, 60, LIST_HIT_OUTSIDE, ZONE_BODY}, // the indent left of the further row's check box
        {50, 60, 12, ZONE_CHECKBOX},           // inside the indented square
        {590, 60, 12, ZONE_BODY},              // no expand zone on a further row
        {100, 200, LIST_HIT_NONE, ZONE_BODY},  // below the rows
    };
    for (const hit_case_t &c : cases) {
        int32_t zone = -9;
        int32_t row = layout_hittest(m, &GEOMETRY, c.x, c.y, 0, &zone);
        if (row != c.row || zone != c.zone) std::printf("  at %d,%d: row %d zone %d\n", c.x, c.y, row, zone);
        CHECK(row == c.row && zone == c.zone);
    }
    lx::list_free(&list);
}

TEST(scrolled_rows_are_not_hit_above_the_pinned_line) {
    lx::list_t list;
    long_list(&list, 20);
    manager_t *m = &list.manager;
    manager_row(m, FIXED_INDEXING)->visible = 1; // pinned at y 55: its box spans 15..47
    settle(m);
    CHECK_EQ(manager_pinnedbottom(m), 55);
    int32_t zone;
    // Scrolled by 400, row 11 + k has its box top at 55 + 40 + 40k - 40 - 400.
    CHECK_EQ(layout_hittest(m, &GEOMETRY, 100, 30, 400, &zone), FIXED_INDEXING);
    CHECK_EQ(layout_hittest(m, &GEOMETRY, 100, 50, 400, &zone), LIST_HIT_NONE);
    CHECK_EQ(layout_hittest(m, &GEOMETRY, 100, 60, 400, &zone), 11 + 10);
    lx::list_free(&list);
}

TEST(a_long_list_lays_out_scrolls_and_is_hit_beyond_16_bits) {
    lx::list_t list;
    long_list(&list, 2000); // 2000 rows 40 pixels apart: about 80,000 pixels
    manager_t *m = &list.manager;
    settle(m);
    int32_t last = manager_count(m) - 1;
    CHECK_EQ(target(m, last), 15 + 40 * 2000);
    CHECK_EQ(now_y(m, last), target(m, last));
    int32_t zone;
    // Scrolled to the end: the last row's box is at the bottom of the window.
    int64_t scroll = 15 + 40 * 2000 - 40 - 400 + 32;
    CHECK_EQ(layout_hittest(m, &GEOMETRY, 100, 390, scroll, &zone), last);
    CHECK_EQ(layout_hittest(m, &GEOMETRY, 100, 350, scroll, &zone), last - 1);

    list_paint_t plan;
    layout_paintplan(m, &GEOMETRY, scroll, 100, 390, &plan);
    CHECK_EQ(plan.scrollrange, 15 + 40 * 2000 + LIST_SCROLL_MARGIN);
    CHECK_EQ(plan.hover_row, last);
    // Only the rows in view are painted, the last one first, so earlier rows lie on top.
    REQUIRE(!plan.rows.empty());
    CHECK(plan.rows.size() <= 12);
    CHECK_EQ(plan.rows.front(), last);
    for (int32_t index : plan.rows) CHECK(layout_inview(m, index, &GEOMETRY, scroll, plan.pinned));
    lx::list_free(&list);
}

TEST(a_paint_draws_travelling_hidden_rows_under_the_visible_ones) {
    lx::list_t list;
    long_list(&list, 3);
    manager_t *m = &list.manager;
    settle(m);
    // Row 12 hides: it travels from 95 to row 11's place at 55.
    manager_row(m, 12)->visible = 0;
    layout_setpos(m, &GEOMETRY, 2000);
    layout_animate(m, 2250, INSTALLMODE_NONE);
    list_paint_t plan;
    layout_paintplan(m, &GEOMETRY, 0, -1, -1, &plan);
    std::vector<int32_t> travelling = {12, 13, 11};
    CHECK(plan.rows == travelling);
    CHECK_EQ(plan.hover_row, LIST_HIT_OUTSIDE);
    // Arrived behind its neighbour, it is no longer painted.
    layout_animate(m, 2600, INSTALLMODE_NONE);
    layout_paintplan(m, &GEOMETRY, 0, 100, 30, &plan);
    std::vector<int32_t> arrived = {13, 11};
    CHECK(plan.rows == arrived);
    CHECK_EQ(plan.hover_row, 11);

    // Nothing visible: the scroll range is the margin alone.
    for (int32_t i = 0; i < manager_count(m); i++) manager_row(m, i)->visible = 0;
    settle(m);
    layout_paintplan(m, &GEOMETRY, 0, 100, 30, &plan);
    CHECK_EQ(plan.scrollrange, LIST_SCROLL_MARGIN);
    lx::list_free(&list);
}

TEST(expand_buttons_and_indents_follow_usable_candidates) {
    lx::list_t list;
    // a.7z: one valid and two invalid candidates; b.7z: two valid ones.
    lx::list_init(&list,
                  lx::build({"a.7z", "b.7z"}, {{.cands = {{.pack = 0, .inf = 1},
                                                          {.pack = 0, .inf = 2, .status = STATUS_INVALID},
                                                          {.pack = 0, .inf = 3, .status = STATUS_INVALID}}},
                                               {.cands = {{.pack = 1, .inf = 1}, {.pack = 1, .inf = 2}}}}));
    manager_t *m = &list.manager;
    CHECK_EQ(manager_groupcount(m, 11), 1);
    CHECK_EQ(manager_groupcount(m, 12), 2);
    CHECK_EQ(manager_groupcount(m, 13), 0);
    show_all(m);
    CHECK_EQ(layout_indenthead(m, 11), -1);
    CHECK_EQ(layout_indenthead(m, 13), 11);
    CHECK_EQ(layout_indenthead(m, 15), 14);
    // Under a hidden head a row is not indented, not even under the previous device's head.
    manager_row(m, 14)->visible = 0;
    CHECK_EQ(layout_indenthead(m, 15), -1);
    lx::list_free(&list);
}

TEST(rows_in_place_are_found_by_their_y_as_a_full_walk_finds_them) {
    lx::list_t list;
    long_list(&list, 400);
    manager_t *m = &list.manager;
    manager_row(m, FIXED_INDEXING)->visible = 1;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(m); i += 3) manager_row(m, i)->visible = 0;
    settle(m);
    for (int64_t scroll : {0, 37, 1234, 5000, 10600, 40000}) {
        // A mouse off the window makes the paint walk every row; on it, the search is used.
        list_paint_t walked, searched;
        layout_paintplan(m, &GEOMETRY, scroll, 100, -1, &walked);
        layout_paintplan(m, &GEOMETRY, scroll, 100, 200, &searched);
        CHECK(walked.rows == searched.rows);
        CHECK_EQ(walked.scrollrange, searched.scrollrange);
        for (int32_t y : {1, 50, 56, 99, 200, 399}) {
            // The first visible row whose box holds y, as the hit test defines it.
            int32_t expected = LIST_HIT_NONE;
            for (int32_t i = 0; i < manager_count(m) && expected == LIST_HIT_NONE; i++) {
                int64_t top = layout_rowtop(m, i, &GEOMETRY, scroll);
                bool pinned_away = i >= LIST_PINNED_ROWS && y < manager_pinnedbottom(m);
                if (manager_row(m, i)->visible && !pinned_away && top < y && y < top + GEOMETRY.wy)
                    expected = i;
            }
            int32_t zone;
            CHECK_EQ(layout_hittest(m, &GEOMETRY, 100, y, scroll, &zone), expected);
            if (y == 200) CHECK_EQ(searched.hover_row, expected);
        }
    }
    lx::list_free(&list);
}
