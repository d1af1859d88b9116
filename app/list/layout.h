// Where the rows of a driver list go and how they get there: vertical places by visibility and
// group, a 500 ms move to them, the row and zone under a point, and which rows a paint needs.
// Pure arithmetic over the rows and a record of theme numbers, so it is tested natively; the
// window (app/ui/listwnd.h) reads the theme, the clock and the scroll bar and calls these.
//
// Positions are 64-bit (manager.h), scroll positions and the pinned line too, so a list of any
// length lays out, scrolls and is hit correctly; only what reaches GDI is clamped.
#pragma once
#include <cstdint>
#include <vector>

struct manager_t;
struct drvitem_t;

// Hit zones of a row.
enum : int32_t { ZONE_BODY = 0, ZONE_CHECKBOX = 1, ZONE_EXPAND = 2 };
// Hit results other than a row index.
enum : int32_t {
    LIST_HIT_NONE = -1,    // between or below rows
    LIST_HIT_OUTSIDE = -2, // left or right of the row column, or in the indent of a further row's check box
};

enum : int32_t {
    LIST_MOVE_MS = 500,      // every move takes this long, whatever its length
    LIST_BLINK_MS = 200,     // a finished installation's row changes its look this often
    LIST_SCROLL_MARGIN = 20, // the scroll range ends this far below the lowest row
    LIST_PINNED_ROWS = 10,   // rows 0-9 do not scroll
    LIST_EXPAND_REACH = 49,  // the expand zone: this close to the row's right edge, and beyond
};

// The theme's row geometry, resolved against the list window (list_geometry in listwnd.h).
struct list_geometry_t {
    int32_t x0;            // left edge of the row column (DRVITEM_OFSX)
    int32_t w0;            // its width (DRVITEM_WX)
    int32_t ofsy;          // top of the first row's box (DRVITEM_OFSY)
    int32_t wy;            // height of a row box (DRVITEM_WY)
    int32_t dist_y0;       // step to a row of another group (DRVITEM_DIST_Y0)
    int32_t dist_y1;       // step to a row of the same group (DRVITEM_DIST_Y1)
    int32_t line_intend;   // indent of a device's further rows (DRVITEM_LINE_INTEND)
    int32_t checkbox_x;    // ITEM_CHECKBOX_OFS_X
    int32_t checkbox_y;    // ITEM_CHECKBOX_OFS_Y
    int32_t checkbox_size; // ITEM_CHECKBOX_SIZE
    int32_t field_wy;      // height of the list window
};

// Gives every row its target place and starts a move there from where it is now: visible rows
// step by dist_y0 to another group and dist_y1 within one (consecutive devices without drivers
// count as one group), hidden rows go behind the previous visible row. anim_start becomes now.
void layout_setpos(manager_t *manager, const list_geometry_t *geometry, uint32_t now);
// Moves every row to its place at tick now. 1 while any row moved, or while a finished
// installation's row blinks (no installation running and FIXED_INSTALL has a status); else 0.
int32_t layout_animate(manager_t *manager, uint32_t now, int32_t installmode);
// The finished installation's row: 1 for its hover look, 0 for its own, changing every 200 ms.
int32_t layout_blink(const manager_t *manager, uint32_t now);

// The integer y of the last visible row among rows 0-9, 0 when none is visible; scrolled rows
// are neither painted nor hit above it.
int64_t manager_pinnedbottom(const manager_t *manager);
// Top of a row's box in list-window pixels: its integer y less dist_y0, less scroll from row 10.
int64_t layout_rowtop(const manager_t *manager, int32_t index, const list_geometry_t *geometry,
                      int64_t scroll);
// The row under (x, y) at scroll position scroll, or LIST_HIT_*; the zone goes to *zone.
int32_t layout_hittest(const manager_t *manager, const list_geometry_t *geometry, int32_t x, int32_t y,
                       int64_t scroll, int32_t *zone);

// The number of rows of group that have a candidate without STATUS_INVALID.
int32_t manager_groupcount(const manager_t *manager, int32_t group);
// For a row that is not a group head, the nearest earlier visible group head when it belongs to
// the same group (the row is then indented under it), else -1; -1 for a group head too.
int32_t layout_indenthead(const manager_t *manager, int32_t index);
// Whether a hidden row is left out of a paint: rows 0-9 never are; a later one is when its
// integer y less scroll lies outside (-dist_y0, field_wy] or equals the previous row's integer
// y (it has arrived behind its neighbour).
bool drvitem_skipdraw(const manager_t *manager, int64_t y, int64_t scroll, int32_t index,
                      const list_geometry_t *geometry);
// Whether any of a row's box shows: it meets the list window and reaches below its clip top
// (DRVITEM_OFSY for rows 0-9, the pinned line for later ones). Rows that do not are not painted.
bool layout_inview(const manager_t *manager, int32_t index, const list_geometry_t *geometry, int64_t scroll,
                   int64_t pinned);

// What one paint of the list draws, found in one pass over the rows: the rows in painting order,
// hidden rows still travelling (last to first) and then the visible rows (last to first), so that
// earlier rows lie on top, only those in view; the pinned line; the row and zone under the mouse
// (as layout_hittest gives them); and the scroll range to set, which is the integer y of the
// lowest visible row plus the margin (the margin alone when no row is visible).
struct list_paint_t {
    std::vector<int32_t> rows;
    std::vector<int32_t> shown; // scratch
    int64_t pinned;
    int32_t hover_row;
    int32_t hover_zone;
    int32_t scrollrange;
};
void layout_paintplan(const manager_t *manager, const list_geometry_t *geometry, int64_t scroll,
                      int32_t mouse_x, int32_t mouse_y, list_paint_t *plan);
