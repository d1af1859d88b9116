// Tiling, stretching and popup placement against the theme numbers a file can hold.
#include "app/ui/draw_geometry.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/support/check.h"

namespace {

// The default visible area, far larger than the rectangles of the documented cases, so that
// clipping to the view plays no part in them.
const draw_rect_t SCREEN = {-4000, -4000, 4000, 4000};

// Collects what draw_tiles hands to its callback, in call order. The lambda captures nothing and
// reaches the vector through the void pointer; the tests compare tile by tile, so the order counts
// too.
std::vector<draw_tile_t> tiles(int32_t iw, int32_t ih, draw_rect_t r, int32_t anchor, int32_t fill,
                               draw_rect_t visible = SCREEN) {
    std::vector<draw_tile_t> out;
    draw_tiles(
        iw, ih, r, anchor, fill, visible,
        [](const draw_tile_t &t, void *v) { static_cast<std::vector<draw_tile_t> *>(v)->push_back(t); },
        &out);
    return out;
}

bool same(const draw_tile_t &a, const draw_tile_t &b) {
    return a.x == b.x && a.y == b.y && a.dw == b.dw && a.dh == b.dh && a.sx == b.sx && a.sy == b.sy &&
           a.sw == b.sw && a.sh == b.sh;
}

// The drawing loop written out directly: column by column from the start, rows within each,
// a centred start drawn once, tiles cut at the right and bottom edges.
std::vector<draw_tile_t> reference(int iw, int ih, draw_rect_t r, int anchor, int fill, draw_rect_t vis) {
    std::vector<draw_tile_t> out;
    // Bit 4 of fill takes the width of the rectangle and bit 8 its height; otherwise the image's
    // own size is used.
    int w = (fill & 4) ? r.x2 - r.x1 : iw, h = (fill & 8) ? r.y2 - r.y1 : ih;
    if (fill & 16) {
        // Bit 16 keeps the aspect ratio: 100 x 50 at width 60 gives 50 * 0.6 = 30. With bits 4 and
        // 8 both set the height comes first and the width is worked out again from the truncated
        // height, so 7 x 9 at width 40 gives height 51 and then width 39. Swapping the two lines
        // changes such results.
        if (fill & 4) h = static_cast<int>(ih * (static_cast<double>(w) / iw));
        if (fill & 8) w = static_cast<int>(iw * (static_cast<double>(h) / ih));
    }
    // Has to follow the aspect step, which can truncate a side to 0: 4000 x 1 at width 10 gives
    // height 0. A tile without extent would never advance the loops below.
    if (r.x2 <= 0 || r.y2 <= 0 || w <= 0 || h <= 0) return out;
    // Centring (4, and 8 for rows) wins over the far edge (1 and 2). A 16-pixel image in 100..200
    // starts at 100 + (100 - 16) / 2 = 142.
    int x = (anchor & 4) ? r.x1 + ((r.x2 - r.x1) - w) / 2 : (anchor & 1) ? r.x2 - w : r.x1;
    int ys = (anchor & 8) ? r.y1 + ((r.y2 - r.y1) - h) / 2 : (anchor & 2) ? r.y2 - h : r.y1;
    // px counts the width covered and always grows, while x moves left when the anchor is at the
    // right. In a 20-pixel rectangle with 16-pixel tiles px takes 0 and 16, so there are two
    // columns, at x = 4 and x = -12.
    for (int px = r.x1;;) {
        for (int y = ys, py = r.y1;;) {
            // At the right edge target and source are cut to the same number of pixels, so the cut
            // tile is not scaled: at x = 32 with 16-pixel tiles and an edge at 40 both become 8.
            int dw = x + w > r.x2 ? r.x2 - x : w, sw = x + w > r.x2 ? dw : iw;
            int dh = y + h > r.y2 ? r.y2 - y : h, sh = y + h > r.y2 ? dh : ih;
            // A stretched tile can have more room left than the image has pixels. A 1 x 1 image at
            // 54 x 54, tiled across 5..93, has 34 pixels left in its second column, and target and
            // source both drop to 1.
            if (sw > iw) dw = sw = iw;
            if (sh > ih) dh = sh = ih;
            // Tiles outside the view are skipped but the position still advances. Right and bottom
            // limits are exclusive, so a tile that only touches the view is left out.
            if (dw > 0 && dh > 0 && x < vis.x2 && x + dw > vis.x1 && y < vis.y2 && y + dh > vis.y1)
                out.push_back({x, y, dw, dh, 0, 0, sw, sh});
            if (!(fill & 2) || (anchor & 8)) break;
            y += (anchor & 2) ? -h : h;
            py += h;
            if (py >= r.y2) break;
        }
        if (!(fill & 1) || (anchor & 4)) break;
        x += (anchor & 1) ? -w : w;
        px += w;
        if (px >= r.x2) break;
    }
    return out;
}

} // namespace

TEST(tiles_of_the_documented_cases) {
    struct {
        int32_t iw, ih;
        draw_rect_t r;
        int32_t anchor, fill;
        std::vector<draw_tile_t> want;
    } cases[] = {
        // centred, no fill
        {16, 16, {100, 50, 200, 150}, 12, 0, {{142, 92, 16, 16, 0, 0, 16, 16}}},
        // htile_vtile: 3 columns of 2 rows, the last column and row cut and unscaled
        {16,
         16,
         {0, 0, 40, 20},
         0,
         3,
         {{0, 0, 16, 16, 0, 0, 16, 16},
          {0, 16, 16, 4, 0, 0, 16, 4},
          {16, 0, 16, 16, 0, 0, 16, 16},
          {16, 16, 16, 4, 0, 0, 16, 4},
          {32, 0, 8, 16, 0, 0, 8, 16},
          {32, 16, 8, 4, 0, 0, 8, 4}}},
        // hstra: 100 x 50 into a 60-pixel width keeps the aspect ratio
        {100, 50, {0, 0, 60, 100}, 0, 20, {{0, 0, 60, 30, 0, 0, 100, 50}}},
        // bottom right, tiled both ways: the tiles grow toward the top left, beyond the rectangle
        {16,
         16,
         {0, 0, 20, 20},
         3,
         3,
         {{4, 4, 16, 16, 0, 0, 16, 16},
          {4, -12, 16, 16, 0, 0, 16, 16},
          {-12, 4, 16, 16, 0, 0, 16, 16},
          {-12, -12, 16, 16, 0, 0, 16, 16}}},
        // a centred start tiled horizontally is drawn once
        {10, 10, {0, 0, 100, 10}, 4, 1, {{45, 0, 10, 10, 0, 0, 10, 10}}},
        // nothing right of or below the origin: x2 <= 0
        {16, 16, {-50, 0, 0, 20}, 0, 3, {}},
        // stretched to a zero width, or an empty image
        {16, 16, {10, 0, 10, 20}, 0, 4, {}},
        {0, 16, {0, 0, 20, 20}, 0, 3, {}},
        {16, -3, {0, 0, 20, 20}, 0, 3, {}},
        // aspect-kept height of 0 (a very wide image): no tile, and the loop ends
        {4000, 1, {0, 0, 10, 10}, 0, 1 | 4 | 16, {}},
    };
    for (auto &c : cases) {
        auto got = tiles(c.iw, c.ih, c.r, c.anchor, c.fill);
        CHECK_EQ(got.size(), c.want.size());
        // Bounded by both lengths, so a wrong count does not read past the end of the shorter
        // list.
        for (size_t i = 0; i < got.size() && i < c.want.size(); i++) CHECK(same(got[i], c.want[i]));
    }
}

TEST(tiles_match_the_plain_loop_for_every_anchor_and_fill) {
    // Includes a rectangle that starts left of and above the origin and one whose right and bottom
    // lie before its left and top.
    const draw_rect_t rects[] = {{0, 0, 40, 20}, {5, 7, 93, 61}, {-30, -10, 25, 33}, {50, 50, 20, 20}};
    const draw_rect_t views[] = {SCREEN, {0, 0, 30, 15}, {20, 10, 60, 40}, {-100, -100, 0, 0}};
    const int32_t anchors[] = {0, 1, 2, 3, 4, 6, 8, 9, 12};
    int compared = 0;
    for (auto r : rects)
        for (auto v : views)
            for (int32_t anchor : anchors)
                for (int32_t fill = 0; fill < 32; fill++)
                    for (int32_t iw : {1, 7, 16, 300})
                        for (int32_t ih : {1, 9, 16}) {
                            auto got = tiles(iw, ih, r, anchor, fill, v);
                            auto want = reference(iw, ih, r, anchor, fill, v);
                            bool ok = got.size() == want.size();
                            for (size_t i = 0; ok && i < got.size(); i++) ok = same(got[i], want[i]);
                            if (!ok) {
                                std::printf("anchor %d fill %d image %dx%d rect %d,%d,%d,%d view %d,%d: %zu "
                                            "tiles, want %zu\n",
                                            anchor, fill, iw, ih, r.x1, r.y1, r.x2, r.y2, v.x1, v.y1,
                                            got.size(), want.size());
                                CHECK(ok);
                                // Stops at the first difference, as one mistake could otherwise
                                // print thousands of lines.
                                return;
                            }
                            compared++;
                        }
    // The loops make 4 * 4 * 9 * 32 * 4 * 3 = 55296 comparisons; this fails if an edit to the
    // lists leaves them nearly empty.
    CHECK(compared > 10000);
}

// No exact tiles are expected here, only what must hold for any input: a bounded count, no empty
// tile, each tile touching the view, and a source that stays within the image.
TEST(hostile_sizes_end_quickly_inside_the_visible_area) {
    const draw_rect_t view = {0, 0, 1280, 1024};
    struct {
        int32_t iw, ih;
        draw_rect_t r;
        int32_t anchor, fill;
    } cases[] = {
        {1, 1, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 3}, // a billion tiles each way
        {1, 1, {0, 0, INT32_MAX, INT32_MAX}, 3, 3},
        {1, 1, {INT32_MIN, 0, INT32_MAX, 5}, 12, 3},
        {16383, 16383, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 12, 12}, // stretched past GDI's range
        {3, 16383, {INT32_MIN, 0, INT32_MAX, 100}, 12, 4 | 8 | 16},
        {16383, 2, {0, INT32_MIN, 10, INT32_MAX}, 0, 8 | 16},
        {INT32_MAX, INT32_MAX, {0, 0, 100, 100}, 0, 3},
        {INT32_MAX, 1, {0, 0, INT32_MAX, INT32_MAX}, 0, 16 | 8 | 4 | 3},
    };
    for (auto &c : cases) {
        auto got = tiles(c.iw, c.ih, c.r, c.anchor, c.fill, view);
        CHECK(got.size() <= DRAW_TILE_LIMIT);
        for (auto &t : got) {
            CHECK(t.dw > 0 && t.dh > 0 && t.sw > 0 && t.sh > 0);
            // Added in 64 bits, so that a sum beyond the 32-bit range cannot wrap round and pass.
            CHECK(t.x < view.x2 && t.x + int64_t{t.dw} > view.x1);
            CHECK(t.y < view.y2 && t.y + int64_t{t.dh} > view.y1);
            CHECK(t.sx >= 0 && t.sy >= 0 && int64_t{t.sx} + t.sw <= c.iw && int64_t{t.sy} + t.sh <= c.ih);
            CHECK(t.x >= -DRAW_COORD_LIMIT && int64_t{t.x} + t.dw <= DRAW_COORD_LIMIT);
        }
    }
    // The full-screen 1-pixel tiling is cut at the tile limit.
    CHECK_EQ(tiles(1, 1, {0, 0, 1280, 1024}, 0, 3, view).size(), size_t{DRAW_TILE_LIMIT});
}

TEST(popup_stays_inside_the_work_area) {
    const int32_t R = 1280, B = 1000;
    struct {
        int32_t type, x, y, wx, wy;
        draw_point_t want;
    } cases[] = {
        {1, R - 100, 100, 300, 50, {R - 305, 120}},         // limited to R - 15 - 300, then 10 to the right
        {1, 200, 100, 300, 50, {210, 120}},                 // room enough: beside the mouse
        {1, 2, 3, 300, 50, {15, 25}},                       // pulled in at the left and top edges
        {1, 200, B - 60, 300, 50, {210, B - 60 - 80 + 20}}, // no room below: above the mouse
        {5, 200, 500, 300, 100, {210, 500 - 130 + 20}},     // the about box opens above the mouse
        {1, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, {15, 25}},
        {1, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, {15, 25}},
    };
    for (auto &c : cases) {
        // The offset of 10 and 20 comes after the limits: a mouse at (2, 3) is first raised to (5,
        // 5) and then gives (15, 25). Above the mouse the popup ends 10 pixels short of it: 500 -
        // 130 + 20 = 390, and with a height of 100 it reaches 490.
        draw_point_t p = popup_place(c.type, c.x, c.y, c.wx, c.wy, R, B);
        CHECK_EQ(p.x, c.want.x);
        CHECK_EQ(p.y, c.want.y);
    }
}

// The second argument is the type asked for and the result the type to show, 0 for none. A first
// argument of -1 hides types 3 and 4 but not 5; type 1 needs a text, and a first argument of 1
// hides it even with one.
TEST(popup_types_that_hide) {
    CHECK_EQ(popup_resolve(-1, 3, nullptr), 0);
    CHECK_EQ(popup_resolve(-1, 4, nullptr), 0);
    CHECK_EQ(popup_resolve(12, 4, nullptr), 4);
    CHECK_EQ(popup_resolve(1, 1, W_("text")), 0);
    CHECK_EQ(popup_resolve(7, 1, W_("")), 0);
    CHECK_EQ(popup_resolve(7, 1, nullptr), 0);
    CHECK_EQ(popup_resolve(7, 1, W_("Install the checked drivers")), 1);
    CHECK_EQ(popup_resolve(-1, 5, nullptr), 5);
}

// A name that contains RES_ anywhere counts as a resource, even when no number can be read and the
// id is 0. A number too large for the id is held at INT32_MAX.
TEST(image_resource_names) {
    struct {
        const wchr_t *name;
        bool res;
        int32_t id;
    } cases[] = {
        {W_("RES_207"), true, 207},
        {W_("xRES_207"), true, 0},
        {W_("RES_"), true, 0},
        {W_("RES_99999999999"), true, INT32_MAX},
        {W_("checked.webp"), false, 0},
        {W_(""), false, 0},
        {nullptr, false, 0},
    };
    for (auto &c : cases) {
        // A value that no row expects, so a path that leaves id unwritten shows up, also where the
        // result is false.
        int32_t id = -5;
        CHECK_EQ(image_resid(c.name, &id), c.res);
        CHECK_EQ(id, c.id);
    }
}

TEST(pixels_are_premultiplied) {
    const uint8_t src[] = {255, 128, 10, 255, 255, 128, 10, 128, 200, 200, 200, 0};
    uint8_t dst[sizeof src];
    CHECK_EQ(image_premultiply(src, dst, 1), 0);
    // The result is 1 as soon as one pixel is not opaque. At alpha 128 the channels 255, 128 and
    // 10 become 128, 64 and 5, and at alpha 0 all of them become 0.
    CHECK_EQ(image_premultiply(src, dst, 3), 1);
    const uint8_t want[] = {255, 128, 10, 255, 128, 64, 5, 128, 0, 0, 0, 0};
    CHECK(std::memcmp(dst, want, sizeof want) == 0);
    CHECK_EQ(image_bytes(16, 16), size_t{1024});
    CHECK_EQ(image_bytes(0, 16), size_t{0});
    // The signs have to be checked before multiplying, since -1 * -1 would look like an image of
    // one pixel.
    CHECK_EQ(image_bytes(-1, -1), size_t{0});
    CHECK_EQ(image_bytes(INT32_MAX, 2), size_t{0});
}

// Pen widths are limited on both sides and keep their sign. draw_coord takes 64 bits, so a sum can
// be worked out in full before it is brought into range.
TEST(outlines_and_corners_are_bounded) {
    CHECK_EQ(draw_penwidth(INT32_MAX), int32_t{DRAW_PEN_LIMIT});
    CHECK_EQ(draw_penwidth(INT32_MIN), -int32_t{DRAW_PEN_LIMIT});
    CHECK_EQ(draw_penwidth(-1), -1);
    CHECK_EQ(draw_rounding(2000000), int32_t{DRAW_ROUND_LIMIT});
    CHECK_EQ(draw_rounding(20), 20);
    CHECK_EQ(draw_coord(INT64_MIN), -int32_t{DRAW_COORD_LIMIT});
}
