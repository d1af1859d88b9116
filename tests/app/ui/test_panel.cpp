// Panel geometry and hit tests over theme values, including values no sane theme holds. The
// theme is a plain array here (theme_value below), so each test sets exactly the keys it reads.
#include "app/ui/panel.h"

#include <climits>

#include "app/ui/commands.h"
#include "app/ui/draw_geometry.h"
#include "app/ui/keys.h"

#include "tests/support/check.h"

int32_t filters, expertmode;

namespace {

int32_t values[THEME_COUNT];

void set_panel(int32_t index, int32_t x, int32_t y, int32_t wx, int32_t wy) {
    int32_t base = PANEL1_OFSX + 18 * index;
    values[base] = x;
    values[base + 1] = y;
    values[base + 2] = wx;
    values[base + 3] = wy;
}

// The built-in theme's geometry, reduced to what the hit tests read.
void builtin_theme() {
    for (int32_t &v : values) v = 0;
    const int32_t tops[PANEL_COUNT] = {10, 78, 146, 248, 333, 469, 554, -25, 78, 95, 112, 10, -80};
    for (int32_t p = 0; p < PANEL_COUNT; p++) set_panel(p, 10, tops[p], 135, 16);
    set_panel(PANEL_OPTIONS, 10, 10, 135, 0);
    set_panel(PANEL_ABOUT, -250, -80, 200, 0);
    values[PNLITEM_OFSX] = 4;
    values[PNLITEM_OFSY] = 3;
    values[PNLITEM_WY] = 17;
    client_wx = 880;
    client_wy = 675;
    expertmode = 0;
}

} // namespace

int32_t theme_value(int32_t id) { return id >= 0 && id < THEME_COUNT ? values[id] : 0; }

TEST(negative_values_count_from_the_far_edge) {
    builtin_theme();
    CHECK_EQ(panel_y(&panels[PANEL_VERSION]), 650); // 25 above the bottom edge
    CHECK_EQ(panel_x(&panels[PANEL_ABOUT]), 630);
    CHECK_EQ(layout_wxm(-1, 155), 724); // the list window: one pixel short of the edge
    CHECK_EQ(layout_wym(-1, 0), 674);
    CHECK_EQ(layout_wxm(200, -250), 200);
    field_wx = 700;
    CHECK_EQ(layout_xg(-10), 690);
    CHECK_EQ(layout_wxg(-10, 10), 680);
    // Sums that do not fit 32 bits are clamped, not wrapped.
    CHECK_EQ(layout_pos(INT32_MIN, INT32_MIN), -DRAW_COORD_LIMIT);
    CHECK_EQ(layout_size(INT32_MIN, INT32_MAX, 0), -DRAW_COORD_LIMIT);
    CHECK_EQ(layout_size(-1, INT32_MIN, INT32_MAX), DRAW_COORD_LIMIT);
}

TEST(rows_under_a_point) {
    builtin_theme();
    const panel_t *sys = &panels[PANEL_SYSINFO];
    struct {
        int32_t x, y, row;
    } cases[] = {
        {14, 13, 1},
        {14, 28, 1},
        {14, 29, 2},
        {141, 45, 3}, // first and last pixels of the rows
        {14, 61, HIT_PANEL_BELOW},
        {13, 20, HIT_PANEL_OUTSIDE},
        {142, 20, HIT_PANEL_OUTSIDE},
        {14, 12, HIT_PANEL_OUTSIDE},
    };
    for (auto &c : cases) CHECK_EQ(panel_hitscan(sys, c.x, c.y), c.row);

    // Expert-only panels answer only in expert mode; a panel of height 0 never.
    CHECK_EQ(panel_hitscan(&panels[PANEL_TOOLS], 20, 260), HIT_PANEL_EXPERT);
    expertmode = 1;
    CHECK_EQ(panel_hitscan(&panels[PANEL_TOOLS], 20, 260), 1);
    CHECK_EQ(panel_hitscan(&panels[PANEL_OPTIONS], 20, 20), HIT_PANEL_HIDDEN);

    // Panel 1's hidden rows let the point fall through to the buttons laid over it.
    int32_t panel = 99;
    CHECK_EQ(panels_hitscan(20, 82, &panel), 1);
    CHECK_EQ(panel, PANEL_INSTALL);
    CHECK_EQ(panels_hitscan(20, 116, &panel), 1);
    CHECK_EQ(panel, PANEL_SELECTNONE);
    CHECK_EQ(panels_hitscan(600, 300, &panel), -1);
    CHECK_EQ(panel, -1);
}

TEST(hostile_panel_values_hit_nothing_or_a_real_row) {
    const int32_t hostile[] = {0, 1, -1, 16, INT32_MAX, INT32_MIN, INT32_MAX / 2, -DRAW_COORD_LIMIT};
    for (int32_t a : hostile)
        for (int32_t b : hostile) {
            builtin_theme();
            set_panel(PANEL_SYSINFO, a, b, b, a);
            values[PNLITEM_OFSX] = b;
            values[PNLITEM_OFSY] = a;
            for (int32_t x : {0, 14, INT32_MAX, INT32_MIN})
                for (int32_t y : {0, 13, INT32_MAX, INT32_MIN}) {
                    int32_t row = panel_hitscan(&panels[PANEL_SYSINFO], x, y);
                    CHECK((row >= HIT_PANEL_BELOW && row <= HIT_PANEL_HIDDEN) || (row >= 1 && row <= 3));
                    int32_t panel;
                    row = panels_hitscan(x, y, &panel);
                    CHECK(row == -1 || (panel >= 0 && row >= 1 && row <= panels[panel].items[0].action));
                }
        }
}

TEST(filter_boxes_follow_the_filter_bits) {
    builtin_theme();
    filters = (1 << 2) | (1 << 7) | (1 << 12) | (1 << 16);
    panels_setfilters();
    CHECK_EQ(panels[PANEL_FILTERS_FOUND].items[3].checked, 1); // action 2
    CHECK_EQ(panels[PANEL_FILTERS_FOUND].items[2].checked, 0);
    CHECK_EQ(panels[PANEL_FILTERS_NOTFOUND].items[2].checked, 1);                 // action 7
    CHECK_EQ(panels[PANEL_FILTERS_DISPLAY].items[3].checked, 1);                  // action 12
    CHECK_EQ(panel_langtheme_stacked[PANEL_LANGTHEME_EXPERT_STACKED].checked, 0); // action 16 is not a filter
    filters = 0;
    panels_setfilters();
    CHECK_EQ(panels[PANEL_FILTERS_FOUND].items[3].checked, 0);
    // After the settings: the expert check box of both layouts too.
    expertmode = 1;
    filters = 1 << 5;
    panels_fromsettings();
    CHECK_EQ(panel_langtheme_stacked[PANEL_LANGTHEME_EXPERT_STACKED].checked, 1);
    CHECK_EQ(panel_langtheme_sidebyside[PANEL_LANGTHEME_EXPERT_SIDEBYSIDE].checked, 1);
    CHECK_EQ(panels[PANEL_FILTERS_FOUND].items[6].checked, 1);
}

TEST(language_panel_layout_follows_the_theme) {
    builtin_theme();
    panels_setlayout();
    CHECK_EQ(panels[PANEL_LANGTHEME].items[0].action, 5);
    CHECK_EQ(panels[PANEL_LANGTHEME].items[PANEL_LANGTHEME_EXPERT_STACKED].action, CMD_EXPERT);
    values[PANEL_LIST_OFSX] = 60;
    panels_setlayout();
    CHECK_EQ(panels[PANEL_LANGTHEME].items[0].action, 3);
    CHECK_EQ(panels[PANEL_LANGTHEME].items[PANEL_LANGTHEME_EXPERT_SIDEBYSIDE].action, CMD_EXPERT);
}
