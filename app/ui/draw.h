// Drawing of the program's own windows: themed boxes (fill, outline, rounding and an optional
// WebP image that is anchored, tiled or stretched), the icons of expand buttons and check boxes,
// the placement of the floating popup window and the double buffer every window paints through.
// Everything here runs on the window's thread; the arrays and the popup globals have no lock.
// The arithmetic that reads theme numbers and image sizes is in draw_geometry.h.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "app/ui/draw_geometry.h"
#include "app/ui/keys.h"

// One decoded theme image. bits is also the sign that the image exists: an image whose pixels,
// bitmap or device context could not be made has no bits and draws nothing.
struct img_t {
    uint8_t *bits;  // BGRA pixels as the decoder returned them (released with free)
    HBITMAP bitmap; // 32-bit top-down DIB section, premultiplied alpha
    HDC dc;         // memory device context with bitmap selected; drawing copies from it
    int32_t width;
    int32_t height;
    int32_t index;     // theme entry of a box's INSIDE_COLOR key; 0 for icons and unloaded boxes
    int32_t shared;    // 1 when bits, bitmap and dc belong to an earlier box (never freed here)
    int32_t hasalpha;  // 1 when any pixel's alpha is not 255
    HBITMAP oldbitmap; // what dc held before bitmap, put back before the dc is deleted
};

extern img_t box[BOX_COUNT]; // indexed by box id (BOX_* in keys.h)
extern img_t icon[ICON_COUNT];

// --- images ---

// Decodes a WebP image from memory into image (which must be empty: freed or zeroed).
void image_load(img_t *image, const uint8_t *bytes, size_t size);
// Loads data_dir\themes\name; nothing for a null or empty name. A name that leads outside the
// themes folder (a ".." step that leaves it) is logged and not read.
void image_loadFile(img_t *image, const wchar_t *name);
// Decodes the program's image resource id (custom type).
void image_loadRes(img_t *image, int id);
// Releases what image owns (pixels, bitmap and dc, unless shared) and zeroes it.
void image_free(img_t *image);

// (Re)load a box's image (BITMAP_FILENAME of the box's group; boxes that name the same file as
// an earlier box share its image) or an icon's (the text of theme entry). The old image is freed.
void box_init(img_t *image, int id);
void icon_init(img_t *image, int entry);
void box_free(img_t *image);
void icon_free(img_t *image);

// The whole theme's images: every box in id order, then the 8 icons; and freeing them all.
// These are the vault's theme_images_load and theme_images_free hooks (vault_hooks in vault.h).
void theme_images_load();
void theme_images_free();

// --- drawing into a device context ---

// A rectangle from (x1, y1) to (x2, y2). A fill colour with its top byte set draws no fill; an
// outline width of 0 draws no outline; rounding is the corner ellipse's size, 0 for square corners.
void drawrect(HDC dc, int x1, int y1, int x2, int y2, int fill, int outline, int width, int rounding);
// An image inside a rectangle, placed by anchor (ANCHOR_* bits) and fill (FILL_* bits). Tiles are
// cut at the right and bottom edges; anything outside the dc's clip box is skipped.
void image_draw(HDC dc, const img_t *image, int x1, int y1, int x2, int y2, int anchor, int fill);
// A themed box: drawrect with the box's colours, outline width and rounding, then its image.
void box_draw(HDC dc, int x1, int y1, int x2, int y2, int id);
// A check box: the theme's check-box icon when it has one, else the system's check-box frame.
void drawcheckbox(HDC dc, int x, int y, int width, int height, int checked, int hover);

// --- the popup window ---

// popup_type_t (PT_*) is in draw_geometry.h.
extern HWND hPopup;        // the popup window; created and assigned by the main window
extern int32_t popup_item; // language id of a hint, or list row; -1 at start
extern int32_t popup_type; // PT_*; PT_NONE at start
extern int32_t popup_wx;   // content size, set by the popup painters; 1 x 1 at start
extern int32_t popup_wy;

// Shows, moves or hides the popup for item and type; x and y are the mouse position in the
// client coordinates of window, which also gets a mouse-leave notification.
void drawpopup(int item, int type, int x, int y, HWND window);

// --- the double buffer ---

struct canvas_t {
    int32_t width; // size of the back buffer
    int32_t height;
    HDC localDC;       // memory dc the painters draw into: transparent text, halftone stretching
    HDC hdcMem;        // the window's dc during a paint
    HBITMAP bitmap;    // the back buffer, compatible with the window's dc
    HBITMAP oldbitmap; // what localDC held before the back buffer
    HRGN clipping;     // the paint's update rectangle; painters may select it as clip region
    PAINTSTRUCT ps;
    HWND hwnd;
};

extern canvas_t canvas_main;  // main window
extern canvas_t canvas_popup; // popup window
extern canvas_t canvas_field; // driver list window

// At the window's creation and destruction.
void canvas_init(canvas_t *canvas);
void canvas_free(canvas_t *canvas);
// Around every paint (WM_PAINT): begin makes sure the back buffer is width x height, end copies
// the update rectangle to the window. Painters draw into canvas->localDC between the two.
void canvas_begin(canvas_t *canvas, HWND window, int width, int height);
void canvas_end(canvas_t *canvas);
