/*
 * Loads the theme's WebP images into GDI bitmaps and paints boxes, check boxes, the popup and the
 * window buffers with them. A theme text becomes a resource or a file, is decoded once into an
 * img_t, and is later copied from that image's device context by blit, either tile by tile through
 * draw_tiles or directly for a check box. Boxes load in ascending id order because a later box
 * borrows the handles of an earlier one that names the same file. A paint runs canvas_begin, then
 * the painters on localDC, then canvas_end. Most failures are logged and leave a null handle or
 * empty image that later steps test for.
 */
#include "app/ui/draw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "app/resource.h"
#include "app/settings.h"
#include "app/ui/vault.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "webp/decode.h"

img_t box[BOX_COUNT];
img_t icon[ICON_COUNT];

HWND hPopup;
int32_t popup_item = -1;
int32_t popup_type = PT_NONE;
int32_t popup_wx = 1;
int32_t popup_wy = 1;

canvas_t canvas_main;
canvas_t canvas_popup;
canvas_t canvas_field;

namespace {

// The theme entries the icons load from, in icon order.
const int32_t icon_entries[ICON_COUNT] = {
    ITEM_EXPAND_UP,          ITEM_EXPAND_UP_H,          ITEM_EXPAND_DOWN,      ITEM_EXPAND_DOWN_H,
    BUTTON_BITMAP_UNCHECKED, BUTTON_BITMAP_UNCHECKED_H, BUTTON_BITMAP_CHECKED, BUTTON_BITMAP_CHECKED_H,
};

enum : int32_t { OPAQUE_ALPHA = 255, BITS_PER_PIXEL = 32 };

// Frees both the file buffer from read_file and the decoder's pixels. On a successful load the
// pixels leave this owner through release and become the img_t's, for image_free to free.
struct malloc_free_t {
    void operator()(void *p) const { std::free(p); }
};
typedef std::unique_ptr<uint8_t, malloc_free_t> bytes_t;

// Whether a colour value means "no fill": its top byte is set (0x7FFFFFFF is how a theme's
// "0xFF000000" is stored).
bool colour_is_none(int32_t colour) { return (static_cast<uint32_t>(colour) >> 24) != 0; }

// Draws one tile: blended by its per-pixel alpha, copied when it keeps its size, else stretched.
void blit(HDC dc, const img_t *image, const draw_tile_t &t) {
    // The alpha case comes first because AlphaBlend also scales, so a translucent tile never
    // reaches the two plain copies, which would ignore its alpha. AC_SRC_ALPHA expects
    // premultiplied colours, which image_load prepared: a colour of 200 at alpha 128 is stored as
    // 100.
    if (image->hasalpha) {
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, OPAQUE_ALPHA, AC_SRC_ALPHA};
        AlphaBlend(dc, t.x, t.y, t.dw, t.dh, image->dc, t.sx, t.sy, t.sw, t.sh, blend);
    } else if (t.dw == t.sw && t.dh == t.sh) {
        BitBlt(dc, t.x, t.y, t.dw, t.dh, image->dc, t.sx, t.sy, SRCCOPY);
    } else {
        StretchBlt(dc, t.x, t.y, t.dw, t.dh, image->dc, t.sx, t.sy, t.sw, t.sh, SRCCOPY);
    }
}

// Carries the target and the image through the void pointer of draw_tiles. It can live on the
// caller's stack because draw_tiles calls back before it returns and keeps no pointer.
struct blit_context_t {
    HDC dc;
    const img_t *image;
};

void blit_tile(const draw_tile_t &tile, void *context) {
    auto *c = static_cast<blit_context_t *>(context);
    blit(c->dc, c->image, tile);
}

// Loads an image named by a theme text: an image resource ("RES_205") or a file of the themes folder.
void image_loadname(img_t *image, const wchar_t *name) {
    if (!name || !name[0]) return;
    int32_t id;
    // A name containing "RES_" goes to the resources and is not tried as a file, even when the
    // number in it reads as 0.
    if (image_resid(name, &id))
        image_loadRes(image, id);
    else
        image_loadFile(image, name);
}

// A null text matches nothing, not even another null, so boxes without a file name never share.
bool same_text(const wchar_t *a, const wchar_t *b) { return a && b && std::wcscmp(a, b) == 0; }

// The full path of an image file that a theme names below data_dir\themes (sub-folders too);
// empty when the name leads outside that folder, by ".." steps or as a device. The path is what
// the file functions make of it, so the file checked is the file opened.
std::wstring theme_image_path(const wchar_t *name) {
    std::wstring folder = full_path((data_dir + L"\\themes").c_str());
    std::wstring path = full_path((data_dir + L"\\themes\\" + name).c_str());
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    // A path shorter than the folder cannot lie inside it. This test also has to come before the
    // indexing and substr below, which rely on path being at least as long as folder.
    if (folder.empty() || path.size() < folder.size()) return std::wstring();
    // Requires a separator right after the folder part. Without it, "..\themes2\a.webp" would
    // pass, as its path also begins with the letters of the themes folder; here the character
    // after that prefix is "2", so it is refused.
    if (path.size() > folder.size() && path[folder.size()] != L'\\') return std::wstring();
    // Case does not count, as on the file system.
    std::wstring head = path.substr(0, folder.size());
    CharUpperBuffW(head.data(), static_cast<DWORD>(head.size()));
    CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    return head == folder ? path : std::wstring();
}

// The whole file, or null when it is empty or cannot be read.
bytes_t read_file(FILE *file, size_t *size) {
    *size = 0;
    if (std::fseek(file, 0, SEEK_END) != 0) return nullptr;
    long length = std::ftell(file);
    // ftell gives -1 on failure and 0 for an empty file; both end here, before the length is
    // converted to an unsigned size.
    if (length <= 0 || std::fseek(file, 0, SEEK_SET) != 0) return nullptr;
    bytes_t bytes(static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length))));
    if (!bytes) return nullptr;
    *size = std::fread(bytes.get(), 1, static_cast<size_t>(length), file);
    // A short read is accepted: size then holds the bytes really read, and the decoder gets that
    // count rather than the file's length.
    if (*size == 0) return nullptr;
    return bytes;
}

} // namespace

// --- images ----------------------------------------------------------------------------------------

void image_load(img_t *image, const uint8_t *bytes, size_t size) {
    // index is left alone, since box_init sets it before loading; a box whose image fails to
    // decode still finds its theme colours. bits is set at the very end, so the early returns
    // leave the image counting as missing.
    image->width = image->height = image->hasalpha = 0;
    int width = 0, height = 0;
    // The header is read first so that a size image_bytes rejects is refused before memory is
    // spent on decoding.
    if (!bytes || !WebPGetInfo(bytes, size, &width, &height) || !image_bytes(width, height)) {
        log_err("ERROR in image_load(): failed WebPGetInfo\n");
        return;
    }
    bytes_t bits(WebPDecodeBGRA(bytes, size, &width, &height));
    if (!bits || !image_bytes(width, height)) {
        log_err("ERROR in image_load(): failed WebPDecodeBGRA\n");
        return;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The decoder returns the top row first. With a positive height the section would be bottom-up
    // and the image would show upside down.
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = BITS_PER_PIXEL;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(image_bytes(width, height));
    void *pixels = nullptr;
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
    if (!bitmap || !pixels) {
        // Without a bitmap to copy from, the image counts as missing.
        log_err("ERROR in image_load(): failed CreateDIBSection\n");
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
        return;
    }
    // The bitmap stays selected for the image's whole life, so drawing needs no selection of its
    // own. The previous bitmap is kept because image_free must put it back before deleting ours.
    image->oldbitmap = static_cast<HBITMAP>(SelectObject(dc, bitmap));
    image->hasalpha = image_premultiply(bits.get(), static_cast<uint8_t *>(pixels),
                                        static_cast<size_t>(width) * static_cast<size_t>(height));
    GdiFlush();
    // From here the image owns the pixels. Drawing copies from dc; bits is then just tested for
    // null and finally freed.
    image->bits = bits.release();
    image->bitmap = bitmap;
    image->dc = dc;
    image->width = width;
    image->height = height;
}

void image_loadFile(img_t *image, const wchar_t *name) {
    if (!name || !name[0]) return;
    // This spelling is for the log messages; the file opened is the checked path in inside.
    std::wstring path = data_dir + L"\\themes\\" + name;
    std::wstring inside = theme_image_path(name);
    if (inside.empty()) {
        log_err("ERROR in image_loadFile(): file '%ws' leads outside the themes folder\n", name);
        return;
    }
    FILE *file = _wfopen(inside.c_str(), L"rb");
    if (!file) {
        log_err("ERROR in image_loadFile(): file '%ws' not found\n", path.c_str());
        return;
    }
    size_t size = 0;
    bytes_t bytes = read_file(file, &size);
    std::fclose(file);
    if (!bytes) {
        log_err("ERROR in image_loadFile(): cannnot read from file '%ws'\n", path.c_str());
        return;
    }
    image_load(image, bytes.get(), size);
}

void image_loadRes(img_t *image, int id) {
    const void *data = nullptr;
    size_t size = 0;
    get_resource(id, &data, &size);
    if (!data || !size) {
        log_err("ERROR in image_loadRes(): failed get_resource\n");
        return;
    }
    image_load(image, static_cast<const uint8_t *>(data), size);
}

// A shared image holds borrowed handles, so it is zeroed without releasing them; the box that
// loaded them does that once. Calling this on a zeroed image does nothing, which makes a repeated
// free harmless.
void image_free(img_t *image) {
    if (!image->shared) {
        if (image->dc) {
            if (image->oldbitmap) SelectObject(image->dc, image->oldbitmap);
            DeleteDC(image->dc);
        }
        if (image->bitmap) DeleteObject(image->bitmap);
        std::free(image->bits);
    }
    *image = img_t{};
}

// The new state depends on the boxes with lower ids already being loaded from the current theme.
// Reloading a box that others share from leaves them with released handles, so they must be
// reloaded after it, as theme_images_load does.
void box_init(img_t *image, int id) {
    image_free(image);
    if (id < 0 || id >= BOX_COUNT) return;
    image->index = boxindex[id];
    const wchar_t *name = theme_text(image->index + BOXKEY_BITMAP_FILENAME);
    if (!name || !name[0]) return;
    // Boxes that name the same file share the first one's image, loaded or not.
    for (int j = 0; j < id; j++) {
        const img_t &other = box[j];
        // The search runs upward and stops at the first match, which is the box that did the
        // loading. If boxes 2, 5 and 9 name one file, 9 borrows from 2 and not from 5. An index of
        // 0 marks a box that is not set up and is passed over.
        if (!other.index || !same_text(theme_text(other.index + BOXKEY_BITMAP_FILENAME), name)) continue;
        image->bits = other.bits;
        image->bitmap = other.bitmap;
        image->dc = other.dc;
        image->width = other.width;
        image->height = other.height;
        image->hasalpha = other.hasalpha;
        image->shared = 1;
        return;
    }
    image_loadname(image, name);
}

void icon_init(img_t *image, int entry) {
    image_free(image);
    image_loadname(image, theme_text(entry));
}

void box_free(img_t *image) { image_free(image); }
void icon_free(img_t *image) { image_free(image); }

// Also works over an already loaded theme. While box 0 is being reloaded, later boxes may still
// hold its old handles, but they are marked shared, so their own box_init drops those handles
// without releasing them a second time.
void theme_images_load() {
    for (int id = 0; id < BOX_COUNT; id++) box_init(&box[id], id);
    for (int i = 0; i < ICON_COUNT; i++) icon_init(&icon[i], icon_entries[i]);
}

void theme_images_free() {
    for (img_t &b : box) box_free(&b);
    for (img_t &i : icon) icon_free(&i);
}

// --- drawing -----------------------------------------------------------------------------------------

void drawrect(HDC dc, int x1, int y1, int x2, int y2, int fill, int outline, int width, int rounding) {
    // The limits are applied here, so callers may pass theme numbers and window arithmetic
    // unchecked.
    x1 = draw_coord(x1), y1 = draw_coord(y1), x2 = draw_coord(x2), y2 = draw_coord(y2);
    width = draw_penwidth(width);
    rounding = draw_rounding(rounding);
    HGDIOBJ oldbrush;
    if (colour_is_none(fill)) {
        oldbrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        if (!oldbrush) log_err("ERROR in drawrect(): failed SelectObject(GetStockObject)\n");
    } else {
        oldbrush = SelectObject(dc, GetStockObject(DC_BRUSH));
        if (!oldbrush) log_err("ERROR in drawrect(): failed SelectObject(GetStockObject)\n");
        if (SetDCBrushColor(dc, static_cast<COLORREF>(fill)) == CLR_INVALID)
            log_err("ERROR in drawrect(): failed SetDCBrushColor\n");
    }
    // A solid pen of width 0 would still draw a line one pixel wide, so no outline needs the null
    // pen style.
    HPEN pen = CreatePen(width == 0 ? PS_NULL : PS_SOLID, width, static_cast<COLORREF>(outline));
    if (!pen) log_err("ERROR in drawrect(): failed CreatePen\n");
    HGDIOBJ oldpen = pen ? SelectObject(dc, pen) : nullptr;
    if (pen && !oldpen) log_err("ERROR in drawrect(): failed SelectObject(newpen)\n");

    if (rounding)
        RoundRect(dc, x1, y1, x2, y2, rounding, rounding);
    else
        Rectangle(dc, x1, y1, x2, y2);

    // The old pen has to be back in the dc before ours is deleted, because GDI does not delete a
    // pen that is still selected. The brushes are stock objects and need no deletion.
    if (oldpen && !SelectObject(dc, oldpen)) log_err("ERROR in drawrect(): failed SelectObject(oldpen)\n");
    if (oldbrush && !SelectObject(dc, oldbrush))
        log_err("ERROR in drawrect(): failed SelectObject(oldbrush)\n");
    if (pen) DeleteObject(pen);
}

void image_draw(HDC dc, const img_t *image, int x1, int y1, int x2, int y2, int anchor, int fill) {
    if (!image || !image->bits) return;
    RECT clip;
    // The clip box limits the work to what can show. For a 30-pixel image tiled across 0 to 100,
    // the tiles start at 0, 30, 60 and 90, the last cut to 10 pixels; with a clip box of 0 to 50
    // just the first two are drawn. An empty clip box draws nothing.
    if (GetClipBox(dc, &clip) == ERROR) return;
    blit_context_t context = {dc, image};
    draw_tiles(image->width, image->height, {x1, y1, x2, y2}, anchor, fill,
               {clip.left, clip.top, clip.right, clip.bottom}, blit_tile, &context);
}

void box_draw(HDC dc, int x1, int y1, int x2, int y2, int id) {
    if (id < 0 || id >= BOX_COUNT) {
        log_err("ERROR in box_draw(): invalid id=%d\n", id);
        return;
    }
    const img_t *image = &box[id];
    int32_t i = image->index;
    if (i < 0 || i >= THEME_COUNT) { // theme_value reads keys beyond the table as 0
        log_err("ERROR in box_draw(): invalid index=%d\n", i);
        return;
    }
    // The fill and outline go first so that the image lies over them and its translucent pixels
    // blend with the box's colour.
    drawrect(dc, x1, y1, x2, y2, theme_value(i + BOXKEY_INSIDE_COLOR), theme_value(i + BOXKEY_OUTLINE_COLOR),
             theme_value(i + BOXKEY_OUTLINE_WIDTH), theme_value(i + BOXKEY_OUTLINE_ROUND));
    if (image->bits)
        image_draw(dc, image, x1, y1, x2, y2, theme_value(i + BOXKEY_BITMAP_ANCHOR),
                   theme_value(i + BOXKEY_BITMAP_FILL));
}

// The icon number is the state's base plus one for hover: checked and hovered is 6 + 1 = 7. The
// system frame used as fallback looks the same with or without hover.
void drawcheckbox(HDC dc, int x, int y, int width, int height, int checked, int hover) {
    const img_t *image = &icon[draw_checkicon(checked, hover)];
    if (!image->bits) {
        // The sums are made in 64 bits and then clamped, as x + width could overflow an int.
        RECT rect = {x, y, draw_coord(int64_t{x} + width), draw_coord(int64_t{y} + height)};
        DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONCHECK | (checked ? DFCS_CHECKED : 0));
        return;
    }
    if (int64_t{x} + width <= 0 || int64_t{y} + height <= 0 || width <= 0 || height <= 0) return;
    // The whole icon is scaled to the given size as a single tile, without the anchor and fill
    // rules of theme boxes.
    blit(dc, image, {x, y, width, height, 0, 0, image->width, image->height});
}

// --- the popup window ------------------------------------------------------------------------------

void drawpopup(int item, int type, int x, int y, HWND window) {
    // A request that cannot be shown, such as a list type with row -1 or a hint with empty text,
    // turns into PT_NONE here and so hides the popup below.
    type = popup_resolve(item, type, type == PT_HINT ? lang_text(item) : nullptr);
    POINT p = {x, y};
    ClientToScreen(window, &p);
    // Compared before the globals are overwritten. Mouse moves over the same item then just move
    // the window, and a new item or type also repaints it.
    bool changed = item != popup_item || type != popup_type;
    popup_item = item;
    popup_type = type;
    if (!hPopup) return;
    if (type == PT_NONE) {
        ShowWindow(hPopup, SW_HIDE);
        return;
    }
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &monitor);
    // Placement uses the content size currently in popup_wx and popup_wy. With the mouse at (1900,
    // 500), content of 200 x 100 and a work area ending at 1920 x 1040, x is pulled back to 1905 -
    // 200 = 1705 and the window opens at (1715, 520).
    draw_point_t at =
        popup_place(type, p.x, p.y, popup_wx, popup_wy, monitor.rcWork.right, monitor.rcWork.bottom);
    MoveWindow(hPopup, at.x, at.y, popup_wx, popup_wy, TRUE);
    if (changed) InvalidateRect(hPopup, nullptr, FALSE);
    TRACKMOUSEEVENT track = {};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window;
    // Windows drops the request once it has sent WM_MOUSELEAVE, so it is made again on each call
    // that shows the popup.
    TrackMouseEvent(&track);
    // Shown without activation, so the window under the mouse keeps the keyboard focus.
    ShowWindow(hPopup, SW_SHOWNOACTIVATE);
}

// --- the double buffer -----------------------------------------------------------------------------

void canvas_init(canvas_t *canvas) {
    *canvas = canvas_t{};
    // The struct was just zeroed without releasing anything, so a canvas in use must go through
    // canvas_free first. If this dc cannot be made, localDC stays null and begin and end skip the
    // buffer work.
    canvas->localDC = CreateCompatibleDC(nullptr);
    if (!canvas->localDC) {
        log_err("ERROR in canvas_init(): failed CreateCompatibleDC\n");
        return;
    }
    if (!SetBkMode(canvas->localDC, TRANSPARENT)) log_err("ERROR in canvas_init(): failed SetBkMode\n");
}

void canvas_free(canvas_t *canvas) {
    // The dc goes first: a bitmap cannot be deleted while selected, and deleting the dc lets go of
    // it.
    if (canvas->localDC && !DeleteDC(canvas->localDC)) log_err("ERROR in canvas_free(): failed DeleteDC\n");
    if (canvas->bitmap && !DeleteObject(canvas->bitmap))
        log_err("ERROR in canvas_free(): failed DeleteObject\n");
    *canvas = canvas_t{};
}

void canvas_begin(canvas_t *canvas, HWND window, int width, int height) {
    canvas->hwnd = window;
    canvas->hdcMem = BeginPaint(window, &canvas->ps);
    if (!canvas->hdcMem) log_err("ERROR in canvas_begin(): failed BeginPaint\n");

    // The buffer is kept between paints and made anew when the size changes or an earlier attempt
    // left none.
    if (canvas->hdcMem && canvas->localDC &&
        (width != canvas->width || height != canvas->height || !canvas->bitmap)) {
        if (canvas->bitmap) {
            if (!SelectObject(canvas->localDC, canvas->oldbitmap))
                log_err("ERROR in canvas_begin(): failed SelectObject(oldbitmap)\n");
            if (!DeleteObject(canvas->bitmap)) log_err("ERROR in canvas_begin(): failed DeleteObject\n");
            canvas->bitmap = nullptr;
        }
        // A size that cannot be made is tried again at the next paint.
        canvas->width = canvas->height = 0;
        // Made from the window's dc on purpose: a fresh memory dc holds a monochrome bitmap, and a
        // bitmap compatible with that would have no colours.
        canvas->bitmap = CreateCompatibleBitmap(canvas->hdcMem, width, height);
        if (!canvas->bitmap) {
            log_err("ERROR in canvas_begin(): failed CreateCompatibleBitmap\n");
        } else {
            canvas->oldbitmap = static_cast<HBITMAP>(SelectObject(canvas->localDC, canvas->bitmap));
            if (!canvas->oldbitmap) log_err("ERROR in canvas_begin(): failed SelectObject(bitmap)\n");
            canvas->width = width;
            canvas->height = height;
        }
    }
    canvas->clipping = CreateRectRgnIndirect(&canvas->ps.rcPaint);
    if (canvas->localDC) SetStretchBltMode(canvas->localDC, HALFTONE);
}

void canvas_end(canvas_t *canvas) {
    // rcPaint was filled by BeginPaint. Buffer and window share the same coordinates, so one
    // rectangle serves as both source and destination.
    const RECT &r = canvas->ps.rcPaint;
    if (canvas->hdcMem && canvas->localDC && r.right > r.left && r.bottom > r.top &&
        !BitBlt(canvas->hdcMem, r.left, r.top, r.right - r.left, r.bottom - r.top, canvas->localDC, r.left,
                r.top, SRCCOPY))
        log_err("ERROR in canvas_end(): failed BitBlt\n");
    // A painter may have selected the clip region into localDC, which outlives this paint; left in
    // place, it would cut off the next one. The dc holds its own copy of a region, so deleting
    // clipping afterwards is allowed.
    if (canvas->localDC) SelectClipRgn(canvas->localDC, nullptr);
    if (canvas->clipping && !DeleteObject(canvas->clipping))
        log_err("ERROR in canvas_end(): failed DeleteObject\n");
    canvas->clipping = nullptr;
    // Comes after the copy because EndPaint releases the window's dc.
    if (canvas->hdcMem) EndPaint(canvas->hwnd, &canvas->ps);
    canvas->hdcMem = nullptr;
}
