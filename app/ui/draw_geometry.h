// The arithmetic of drawing that reads theme numbers and image sizes: where the tiles of a box
// image go, where the popup window goes, image resource names and premultiplied pixels. No
// <windows.h>: it is tested natively. Every input may be any 32-bit value (zero, negative,
// huge); results stay inside the coordinate range GDI takes and every loop ends.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/base/wide.h"

enum popup_type_t : int32_t {
    PT_NONE = 0,
    PT_HINT = 1,
    PT_SYSINFO = 2,
    PT_DRVCMP = 3,
    PT_DRVLIST = 4,
    PT_ABOUT = 5
};

// The icons, loaded from ITEM_EXPAND_UP .. BUTTON_BITMAP_CHECKED_H in this order.
enum : int32_t {
    ICON_EXPAND_UP = 0,
    ICON_EXPAND_UP_H = 1,
    ICON_EXPAND_DOWN = 2,
    ICON_EXPAND_DOWN_H = 3,
    ICON_UNCHECKED = 4,
    ICON_UNCHECKED_H = 5,
    ICON_CHECKED = 6,
    ICON_CHECKED_H = 7,
    ICON_COUNT = 8,
};

// Coordinates handed to GDI stay within +-2^27, the range its drawing calls accept.
enum : int32_t { DRAW_COORD_LIMIT = 1 << 27 };
// One image draw emits at most this many tiles (a tile of one pixel over a big window would
// otherwise cost a million blits per paint).
enum : int32_t { DRAW_TILE_LIMIT = 16384 };

// Outline widths and corner ellipses are kept within these: GDI outlines a wide pen as a polygon
// whose size grows with both, and a theme's 2000000 takes it minutes and gigabytes.
enum : int32_t { DRAW_PEN_LIMIT = 1024, DRAW_ROUND_LIMIT = 4096 };

// x clamped into [-DRAW_COORD_LIMIT, DRAW_COORD_LIMIT].
int32_t draw_coord(int64_t x);
// An outline width or a corner rounding of the theme clamped into +-DRAW_PEN_LIMIT or
// +-DRAW_ROUND_LIMIT (the sign is kept: GDI gets what the theme says, only less of it).
int32_t draw_penwidth(int32_t width);
int32_t draw_rounding(int32_t rounding);

struct draw_rect_t {
    int32_t x1, y1, x2, y2;
};

// One tile: the destination (x, y, dw, dh) and the source rectangle (sx, sy, sw, sh) of the image.
struct draw_tile_t {
    int32_t x, y, dw, dh;
    int32_t sx, sy, sw, sh;
};

// The tiles of an image of iw x ih pixels drawn into rect with anchor (ANCHOR_* bits) and fill
// (FILL_* bits, keys.h), in drawing order (column by column, each from its start row), and only those
// that meet visible (the clip box of the device context). Returns the number of tiles emitted.
// Tiles are cut at the rectangle's right and bottom edges and then show their left or top part
// unscaled; a tile larger than the coordinate range is cut to visible with its source in
// proportion. A centred start does not move while tiling, so it is drawn once.
size_t draw_tiles(int32_t iw, int32_t ih, draw_rect_t rect, int32_t anchor, int32_t fill, draw_rect_t visible,
                  void (*emit)(const draw_tile_t &tile, void *context), void *context);

// Where the popup window goes: the mouse at (x, y) in screen coordinates, content wx x wy, the
// right and bottom edges of the work area of the nearest monitor. PT_ABOUT opens above the mouse.
struct draw_point_t {
    int32_t x, y;
};
draw_point_t popup_place(int32_t type, int32_t x, int32_t y, int32_t wx, int32_t wy, int32_t work_right,
                         int32_t work_bottom);

// The popup type actually shown: PT_DRVCMP and PT_DRVLIST need a row (item >= 0); PT_HINT needs
// an item above 1 whose hint text (hint) is not empty.
int32_t popup_resolve(int32_t item, int32_t type, const wchr_t *hint);

// Whether an image name names an image resource (it contains "RES_"), and which: the decimal
// number from its fifth character on ("RES_205" is 205; "xRES_205" reads "_205", which is 0).
bool image_resid(const wchr_t *name, int32_t *id);

// Bytes of a 32-bit image of w x h pixels; 0 when either side is not positive or the size does
// not fit a DIB section (a 32-bit byte count).
size_t image_bytes(int32_t w, int32_t h);

// BGRA pixels to premultiplied BGRA: each colour becomes trunc(colour * (alpha / 255.0)), alpha
// is kept. Returns 1 when any alpha is not 255.
int32_t image_premultiply(const uint8_t *src, uint8_t *dst, size_t pixels);

// The icon of a check box (ICON_UNCHECKED .. ICON_CHECKED_H).
int32_t draw_checkicon(int32_t checked, int32_t hover);
