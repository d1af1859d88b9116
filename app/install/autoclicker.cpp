#include "app/install/autoclicker.h"

std::atomic<int> autoclicker_running;

const wndgeom_t autoclicker_table[AUTOCLICKER_ROWS] = {
    {396, 315, 390, 283, 107, 249, 132, 23},
    {500, 270, 500, 270, 47, 139, 448, 87},
    {GEOM_ANY, 212, GEOM_ANY, 212, GEOM_ANY, 118, 94, 23},
};

namespace {

bool fits(int32_t value, int32_t wanted) { return wanted == GEOM_ANY || value == wanted; }

} // namespace

bool autoclicker_match(const wndgeom_t &g, const wndgeom_t &row) {
    return fits(g.parent_wx, row.parent_wx) && fits(g.parent_wy, row.parent_wy) &&
           fits(g.parent_cx, row.parent_cx) && fits(g.parent_cy, row.parent_cy) &&
           fits(g.child_x, row.child_x) && fits(g.child_y, row.child_y) && fits(g.child_cx, row.child_cx) &&
           fits(g.child_cy, row.child_cy);
}
