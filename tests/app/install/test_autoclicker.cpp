#include "app/install/autoclicker.h"
#include "tests/support/check.h"

namespace {

int matching_row(const wndgeom_t &g) {
    for (int i = 0; i < AUTOCLICKER_ROWS; i++)
        if (autoclicker_match(g, autoclicker_table[i])) return i + 1;
    return 0;
}

} // namespace

TEST(known_layouts_match_and_a_pixel_off_does_not) {
    struct row_t {
        wndgeom_t g;
        int row;
    } rows[] = {
        {{396, 315, 390, 283, 107, 249, 132, 23}, 1},
        {{396, 315, 390, 283, 108, 249, 132, 23}, 0},
        {{396, 315, 390, 283, 107, 249, 132, 24}, 0},
        {{397, 315, 390, 283, 107, 249, 132, 23}, 0},
        {{500, 270, 500, 270, 47, 139, 448, 87}, 2},
        {{500, 270, 500, 270, 47, 140, 448, 87}, 0},
        // Row 3 takes any widths and any left edge.
        {{640, 212, 634, 212, 5, 118, 94, 23}, 3},
        {{1, 212, 9999, 212, -30, 118, 94, 23}, 3},
        {{640, 213, 634, 212, 5, 118, 94, 23}, 0},
        {{640, 212, 634, 212, 5, 119, 94, 23}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{-1, -1, -1, -1, -1, -1, -1, -1}, 0},
    };
    for (const row_t &row : rows) CHECK_EQ(matching_row(row.g), row.row);
}
