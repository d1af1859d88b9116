#include "app/ui/draw_geometry.h"

#include <algorithm>
#include <cmath>

#include "app/ui/keys.h"

namespace {

// Popup placement: margins from the work area's edges and from the mouse.
enum : int64_t {
    POPUP_RIGHT_MARGIN = 15,
    POPUP_BOTTOM_MARGIN = 19,
    POPUP_FLIP_UP = 30, // how far above the mouse a popup goes that does not fit below
    POPUP_MIN_POS = 4,  // a position at or left of (above) this is pulled in
    POPUP_PULLED_POS = 5,
    POPUP_DX = 10, // the window's offset from the mouse
    POPUP_DY = 20,
};

constexpr double DOUBLE_INT_LIMIT = 9.0e15; // doubles are exact integers below 2^53

int64_t floor_div(int64_t a, int64_t b) { // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t ceil_div(int64_t a, int64_t b) { // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

int64_t trunc_scaled(int64_t value, int64_t num, int64_t den) { // trunc(value * (num / den))
    double scaled = static_cast<double>(value) * (static_cast<double>(num) / static_cast<double>(den));
    scaled = std::clamp(scaled, -DOUBLE_INT_LIMIT, DOUBLE_INT_LIMIT);
    return static_cast<int64_t>(scaled);
}

// One axis of the tiling: the tile size, the first tile's position and its direction (+1, -1,
// or 0 for a centred start that stays), the number of tiles, the rectangle's far edge (tiles are
// cut there) and the image's own size.
struct axis_t {
    int64_t size, start, dir, count, edge, image;
};

axis_t axis_make(int64_t lo, int64_t hi, int64_t image, int64_t size, bool centre, bool far, bool tile) {
    axis_t a{size, lo, 1, 1, hi, image};
    if (centre) {
        a.start = lo + ((hi - lo) - size) / 2;
        a.dir = 0;
    } else if (far) {
        a.start = hi - size;
        a.dir = -1;
    }
    // Tiles follow while the position of the plain (left or top) tiling is still inside.
    if (tile && a.dir != 0 && hi > lo) a.count = ceil_div(hi - lo, size);
    return a;
}

// The tile indexes [*first, *last) whose span meets [lo, hi).
void axis_range(const axis_t &a, int64_t lo, int64_t hi, int64_t *first, int64_t *last) {
    *first = 0;
    *last = a.count;
    if (a.dir > 0) {
        *first = std::max<int64_t>(0, floor_div(lo - a.start, a.size));
        *last = std::min(a.count, floor_div(hi - 1 - a.start, a.size) + 1);
    } else if (a.dir < 0) {
        *first = std::max<int64_t>(0, ceil_div(a.start - (hi - 1), a.size));
        *last = std::min(a.count, ceil_div(a.start - lo, a.size) + 1);
    }
}

// Tile k on one axis: destination position and length, source length. False when it is empty.
bool axis_tile(const axis_t &a, int64_t k, int64_t *pos, int64_t *len, int64_t *src) {
    *pos = a.start + a.dir * k * a.size;
    if (*pos + a.size > a.edge) {
        // Cut at the far edge: the near part, unscaled, and never more than the image holds.
        *len = std::min(a.edge - *pos, a.image);
        *src = *len;
    } else {
        *len = a.size;
        *src = a.image;
    }
    return *len > 0;
}

// A tile beyond GDI's range is cut to [lo, hi) with its source in proportion.
void axis_fit(int64_t *pos, int64_t *len, int64_t *spos, int64_t *slen, int64_t lo, int64_t hi) {
    if (*pos >= -DRAW_COORD_LIMIT && *pos + *len <= DRAW_COORD_LIMIT) return;
    int64_t a = std::max(*pos, lo), b = std::min(*pos + *len, hi);
    int64_t s0 = trunc_scaled(a - *pos, *slen, *len), s1 = trunc_scaled(b - *pos, *slen, *len);
    *spos = s0;
    *slen = std::max<int64_t>(1, s1 - s0);
    *pos = a;
    *len = b - a;
}

// The size one tile of an iw x ih image takes in `rect`: the image's own, or stretched to the
// rectangle along an axis, the other axis then following the image's aspect when asked to.
void tile_size(int32_t iw, int32_t ih, draw_rect_t rect, int32_t fill, int64_t *w, int64_t *h) {
    *w = (fill & FILL_HSTRETCH) ? int64_t{rect.x2} - rect.x1 : iw;
    *h = (fill & FILL_VSTRETCH) ? int64_t{rect.y2} - rect.y1 : ih;
    if (fill & FILL_ASPECT) {
        if (fill & FILL_HSTRETCH) *h = trunc_scaled(ih, *w, iw);
        if (fill & FILL_VSTRETCH) *w = trunc_scaled(iw, *h, ih);
    }
}

} // namespace

int32_t draw_coord(int64_t x) {
    return static_cast<int32_t>(std::clamp<int64_t>(x, -DRAW_COORD_LIMIT, DRAW_COORD_LIMIT));
}

int32_t draw_penwidth(int32_t width) { return std::clamp<int32_t>(width, -DRAW_PEN_LIMIT, DRAW_PEN_LIMIT); }

int32_t draw_rounding(int32_t rounding) {
    return std::clamp<int32_t>(rounding, -DRAW_ROUND_LIMIT, DRAW_ROUND_LIMIT);
}

size_t draw_tiles(int32_t iw, int32_t ih, draw_rect_t rect, int32_t anchor, int32_t fill, draw_rect_t visible,
                  void (*emit)(const draw_tile_t &tile, void *context), void *context) {
    if (iw <= 0 || ih <= 0) return 0;
    int64_t x1 = rect.x1, y1 = rect.y1, x2 = rect.x2, y2 = rect.y2;
    int64_t w, h;
    tile_size(iw, ih, rect, fill, &w, &h);
    if (x2 <= 0 || y2 <= 0 || w <= 0 || h <= 0) return 0;

    axis_t ax = axis_make(x1, x2, iw, w, anchor & ANCHOR_HCENTER, anchor & ANCHOR_RIGHT, fill & FILL_HTILE);
    axis_t ay = axis_make(y1, y2, ih, h, anchor & ANCHOR_VCENTER, anchor & ANCHOR_BOTTOM, fill & FILL_VTILE);
    int64_t vx1 = draw_coord(visible.x1), vx2 = draw_coord(visible.x2);
    int64_t vy1 = draw_coord(visible.y1), vy2 = draw_coord(visible.y2);
    if (vx2 <= vx1 || vy2 <= vy1) return 0;
    int64_t col0, col1, row0, row1;
    axis_range(ax, vx1, vx2, &col0, &col1);
    axis_range(ay, vy1, vy2, &row0, &row1);

    size_t emitted = 0;
    for (int64_t col = col0; col < col1; col++) {
        int64_t x, dw, sw, sx = 0;
        if (!axis_tile(ax, col, &x, &dw, &sw)) continue;
        axis_fit(&x, &dw, &sx, &sw, vx1, vx2);
        if (dw <= 0 || x >= vx2 || x + dw <= vx1) continue;
        for (int64_t row = row0; row < row1; row++) {
            int64_t y, dh, sh, sy = 0;
            if (!axis_tile(ay, row, &y, &dh, &sh)) continue;
            axis_fit(&y, &dh, &sy, &sh, vy1, vy2);
            if (dh <= 0 || y >= vy2 || y + dh <= vy1) continue;
            if (emitted == DRAW_TILE_LIMIT) return emitted;
            draw_tile_t tile{static_cast<int32_t>(x),  static_cast<int32_t>(y),  static_cast<int32_t>(dw),
                             static_cast<int32_t>(dh), static_cast<int32_t>(sx), static_cast<int32_t>(sy),
                             static_cast<int32_t>(sw), static_cast<int32_t>(sh)};
            emit(tile, context);
            emitted++;
        }
    }
    return emitted;
}

draw_point_t popup_place(int32_t type, int32_t mx, int32_t my, int32_t wx, int32_t wy, int32_t work_right,
                         int32_t work_bottom) {
    int64_t x = mx, y = my;
    if (type == PT_ABOUT) y -= int64_t{wy} + POPUP_FLIP_UP;
    int64_t right = int64_t{work_right} - POPUP_RIGHT_MARGIN;
    if (x + wx > right) x = right - wx;
    int64_t left = (x <= POPUP_MIN_POS) ? POPUP_PULLED_POS + POPUP_DX : x + POPUP_DX;
    int64_t bottom = int64_t{work_bottom} - POPUP_BOTTOM_MARGIN;
    if (y + wy >= bottom) y -= int64_t{wy} + POPUP_FLIP_UP;
    int64_t top = (y <= POPUP_MIN_POS) ? POPUP_PULLED_POS + POPUP_DY : y + POPUP_DY;
    return {draw_coord(left), draw_coord(top)};
}

int32_t popup_resolve(int32_t item, int32_t type, const wchr_t *hint) {
    if ((type == PT_DRVCMP || type == PT_DRVLIST) && item < 0) return PT_NONE;
    if (type == PT_HINT && (item <= 1 || !hint || !hint[0])) return PT_NONE;
    return type;
}

bool image_resid(const wchr_t *name, int32_t *id) {
    *id = 0;
    if (!name) return false;
    wview_t text(name);
    if (text.find(W_("RES_")) == wview_t::npos) return false;
    enum : size_t { NUMBER_FROM = 4 };
    if (text.size() <= NUMBER_FROM) return true;
    size_t i = NUMBER_FROM;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
    *id = static_cast<int32_t>(negative ? -value : value);
    return true;
}

size_t image_bytes(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return 0;
    uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    if (bytes > UINT32_MAX || bytes > SIZE_MAX) return 0;
    return static_cast<size_t>(bytes);
}

int32_t image_premultiply(const uint8_t *src, uint8_t *dst, size_t pixels) {
    enum : int { OPAQUE = 255, CHANNELS = 4, ALPHA = 3 };
    int32_t hasalpha = 0;
    for (size_t i = 0; i < pixels; i++, src += CHANNELS, dst += CHANNELS) {
        uint8_t alpha = src[ALPHA];
        double factor = alpha / 255.0;
        for (int c = 0; c < ALPHA; c++) dst[c] = static_cast<uint8_t>(src[c] * factor);
        dst[ALPHA] = alpha;
        if (alpha != OPAQUE) hasalpha = 1;
    }
    return hasalpha;
}

int32_t draw_checkicon(int32_t checked, int32_t hover) {
    return (checked ? ICON_CHECKED : ICON_UNCHECKED) + (hover ? 1 : 0);
}
