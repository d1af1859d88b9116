// Themed boxes, images and check boxes drawn into a window's back buffer, checked pixel by pixel;
// images from a file of the themes folder and from the program's resources; theme changes that
// free what the previous theme held; and theme numbers no sane theme holds.
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "app/resource.h"
#include "app/settings.h"
#include "app/ui/draw.h"
#include "app/ui/vault.h"
#include "tests/support/check.h"
#include "tests/support/scratch_win.h"

namespace {

const COLORREF WHITE = RGB(255, 255, 255);
const COLORREF BLUE = RGB(0, 0, 255);
const COLORREF RED = RGB(255, 0, 0);
const int32_t NO_FILL = 0x7FFFFFFF; // how a theme's "0xFF000000" is stored

// 3 x 2, lossless: (0,0) red at half alpha, (2,1) opaque blue, the rest transparent.
const unsigned char IMAGE_3X2[] = {
    0x52, 0x49, 0x46, 0x46, 0x28, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x4C,
    0x1C, 0x00, 0x00, 0x00, 0x2F, 0x02, 0x40, 0x00, 0x10, 0x17, 0x10, 0xF3, 0x2F, 0x20, 0x28, 0xF2,
    0x7F, 0x34, 0x01, 0x41, 0xD1, 0x75, 0xCB, 0x05, 0xFC, 0xC2, 0x05, 0x20, 0x22, 0xFA, 0x1F, 0x02,
};

// The theme each test sets up, applied through the theme vault as a theme text of every key.
int32_t numbers[THEME_COUNT];
// A key with a text here is written as that text, and its entry in numbers is then ignored.
std::wstring texts[THEME_COUNT];

// Clears only the two arrays; the program's theme stays as it was until theme_apply. The vaults
// are set up just while the theme vault has no entries, so each test can start with this call.
void theme_clear() {
    if (!vault_theme.count) vaults_init();
    for (int32_t &n : numbers) n = 0;
    for (std::wstring &t : texts) t.clear();
}

// Writes every key, also those that are 0, so nothing set by an earlier theme survives in the
// vault. The images are loaded last because their names come from the values just applied.
void theme_apply() {
    std::string text;
    for (int32_t i = 0; i < THEME_COUNT; i++) {
        text += theme_key_names[i];
        text += " = ";
        if (!texts[i].empty()) {
            text += '"';
            text += text_narrow(texts[i]);
            text += '"';
        } else if (numbers[i] == NO_FILL)
            text += "0xFF000000"; // as themes write it
        else
            text += std::to_string(numbers[i]);
        text += "\n";
    }
    vault_apply(&vault_theme, text, -1);
    theme_images_load();
}

// boxindex gives the first key of the box, and the BOXKEY_ values are offsets from it. Nothing
// reaches the program before the next theme_apply.
void set_box(int32_t id, int32_t fill, int32_t outline, int32_t width, int32_t round, const wchar_t *image,
             int32_t anchor, int32_t imagefill) {
    int32_t i = boxindex[id];
    numbers[i + BOXKEY_INSIDE_COLOR] = fill;
    numbers[i + BOXKEY_OUTLINE_COLOR] = outline;
    numbers[i + BOXKEY_OUTLINE_WIDTH] = width;
    numbers[i + BOXKEY_OUTLINE_ROUND] = round;
    texts[i + BOXKEY_BITMAP_FILENAME] = image;
    numbers[i + BOXKEY_BITMAP_ANCHOR] = anchor;
    numbers[i + BOXKEY_BITMAP_FILL] = imagefill;
}

// The slack absorbs rounding in blending. Keep the coordinates given to GetPixel inside the
// canvas: outside it GetPixel returns CLR_INVALID, whose three colour bytes are 255, and that
// would pass for WHITE.
bool close_to(COLORREF got, COLORREF want, int slack = 3) {
    return std::abs(GetRValue(got) - GetRValue(want)) <= slack &&
           std::abs(GetGValue(got) - GetGValue(want)) <= slack &&
           std::abs(GetBValue(got) - GetBValue(want)) <= slack;
}

// A window with a painted canvas: fn draws into canvas.localDC between canvas_begin and canvas_end.
template <class F> void paint(int w, int h, F fn) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"cvn_draw_test";
    // Fails from the second call on because the class exists already, which does no harm: the
    // window is created from the first registration.
    RegisterClassW(&wc);
    // A popup without a border, so the client area is exactly w x h. It is never shown; the tests
    // read the back buffer.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, w, h, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    REQUIRE(window);
    canvas_t canvas;
    canvas_init(&canvas);
    InvalidateRect(window, nullptr, FALSE);
    canvas_begin(&canvas, window, w, h);
    REQUIRE(canvas.bitmap);
    RECT all = {0, 0, w, h};
    // Gives every test the same known background, so a pixel that is still white was not drawn on.
    FillRect(canvas.localDC, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Pixels have to be read inside fn, as the canvas is ended and freed right after it.
    fn(canvas.localDC);
    canvas_end(&canvas);
    canvas_free(&canvas);
    DestroyWindow(window);
}

// Also points the global data_dir at the scratch folder, which is where image names of a theme are
// looked up. Call it before theme_apply in a test that loads files.
std::wstring themes_folder() {
    std::wstring dir = scratch_folder(L"draw");
    CreateDirectoryW((dir + L"\\themes").c_str(), nullptr);
    data_dir = dir;
    return dir + L"\\themes";
}

} // namespace

TEST(boxes_draw_fill_outline_and_nothing_for_no_fill) {
    theme_clear();
    set_box(BOX_PANEL, BLUE, RED, 2, 0, L"", 0, 0);
    set_box(BOX_DRVLIST, NO_FILL, 0, 0, 0, L"", 0, 0);
    set_box(BOX_BUTTON, RED, BLUE, 1, 20, L"", 0, 0);
    theme_apply();
    paint(200, 100, [](HDC dc) {
        box_draw(dc, 10, 10, 60, 60, BOX_PANEL);
        CHECK(close_to(GetPixel(dc, 35, 35), BLUE));
        // The outline lies on the edge of the box itself, so its first column, x = 10, is already
        // red.
        CHECK(close_to(GetPixel(dc, 10, 35), RED)); // the outline
        CHECK(close_to(GetPixel(dc, 5, 5), WHITE));
        box_draw(dc, 70, 10, 120, 60, BOX_DRVLIST); // no fill, no outline: nothing at all
        CHECK(close_to(GetPixel(dc, 95, 35), WHITE));
        CHECK(close_to(GetPixel(dc, 70, 10), WHITE));
        box_draw(dc, 130, 10, 190, 60, BOX_BUTTON); // rounded: the corner stays outside
        CHECK(close_to(GetPixel(dc, 160, 35), RED));
        // One pixel in from the corner is inside the rectangle but outside the rounding of 20, so
        // neither fill nor outline reaches it.
        CHECK(close_to(GetPixel(dc, 131, 11), WHITE));
    });
    // An id that names no box must leave a line in the log. One is tried on either side of the
    // valid range.
    std::string log = capture_log([] {
        paint(20, 20, [](HDC dc) {
            box_draw(dc, 0, 0, 10, 10, 81);
            box_draw(dc, 0, 0, 10, 10, -1);
        });
    });
    CHECK(log.find("ERROR in box_draw(): invalid id=81\n") != std::string::npos);
    CHECK(log.find("ERROR in box_draw(): invalid id=-1\n") != std::string::npos);
    theme_images_free();
}

TEST(images_from_a_theme_file_and_from_resources) {
    std::wstring themes = themes_folder();
    // The length is passed explicitly because the image contains zero bytes, at which a plain C
    // string would end.
    REQUIRE(write_file(themes + L"\\dots.webp",
                       std::string(reinterpret_cast<const char *>(IMAGE_3X2), sizeof IMAGE_3X2)));
    theme_clear();
    set_box(BOX_PANEL, NO_FILL, 0, 0, 0, L"dots.webp", 0, 0);  // top left, as it is
    set_box(BOX_PANEL_H, NO_FILL, 0, 0, 0, L"RES_205", 12, 0); // centred
    set_box(BOX_BUTTON, NO_FILL, 0, 0, 0, L"dots.webp", 0, FILL_HTILE | FILL_VTILE);
    texts[ITEM_EXPAND_DOWN_H] = L"RES_208";
    theme_apply();
    REQUIRE(box[BOX_PANEL].bits);
    CHECK_EQ(box[BOX_PANEL].width, 3);
    CHECK_EQ(box[BOX_PANEL].hasalpha, 1);
    CHECK_EQ(box[BOX_BUTTON].shared, 1); // the same name: the first box's image
    CHECK(box[BOX_BUTTON].dc == box[BOX_PANEL].dc);
    REQUIRE(box[BOX_PANEL_H].bits);
    CHECK_EQ(box[BOX_PANEL_H].width, 32);
    REQUIRE(icon[ICON_EXPAND_DOWN_H].bits);

    paint(200, 100, [](HDC dc) {
        box_draw(dc, 0, 0, 10, 10, BOX_PANEL);
        // Red at half alpha adds nothing to green and blue, and white shows through with the other
        // half: 255 * 127 / 255 = 127.
        CHECK(close_to(GetPixel(dc, 0, 0), RGB(255, 127, 127))); // half red over white
        CHECK(close_to(GetPixel(dc, 2, 1), BLUE));
        CHECK(close_to(GetPixel(dc, 1, 0), WHITE));
        CHECK(close_to(GetPixel(dc, 3, 0), WHITE));   // nothing beyond the image
        box_draw(dc, 100, 50, 200, 100, BOX_PANEL_H); // 32 x 32 centred: at (134, 59)
        CHECK(close_to(GetPixel(dc, 134 + 16, 59 + 16), RGB(233, 242, 242)));
        CHECK(close_to(GetPixel(dc, 134 + 16, 59 + 2), RGB(25, 83, 95), 6));
        // The corner of this image is transparent, so the background stays although the pixel lies
        // within the 32 x 32 area.
        CHECK(close_to(GetPixel(dc, 134, 59), WHITE));
        box_draw(dc, 20, 0, 27, 4, BOX_BUTTON); // tiled 3 columns of 2 rows, cut at the edges
        // Columns start at 20, 23 and 26 and rows at 0 and 2; the last column is one pixel wide.
        // The red pixel of a tile is its (0,0), hence (20,0), (23,0) and (26,2), and the blue one
        // its (2,1), hence (23 + 2, 2 + 1) = (25,3).
        CHECK(close_to(GetPixel(dc, 20, 0), RGB(255, 127, 127)));
        CHECK(close_to(GetPixel(dc, 23, 0), RGB(255, 127, 127)));
        CHECK(close_to(GetPixel(dc, 26, 2), RGB(255, 127, 127)));
        CHECK(close_to(GetPixel(dc, 25, 3), BLUE));
        CHECK(close_to(GetPixel(dc, 27, 0), WHITE));
        image_draw(dc, &icon[ICON_EXPAND_DOWN_H], 40, 0, 104, 64, 0, FILL_HSTRETCH | FILL_VSTRETCH);
        // A wide slack, since stretching may mix neighbouring pixels.
        CHECK(close_to(GetPixel(dc, 40 + 32, 32), RGB(86, 130, 138), 24)); // doubled in size
    });

    // Missing images leave the box to its colours, with the documented lines.
    theme_clear();
    set_box(BOX_PANEL, BLUE, 0, 0, 0, L"missing.webp", 0, 0);
    // The name contains RES_, so it is looked up as a resource and not as a file, but it does not
    // begin with it, which leaves no usable id. That is why the resource message is expected.
    set_box(BOX_BUTTON, BLUE, 0, 0, 0, L"xRES_205", 0, 0);
    std::string log = capture_log([] { theme_apply(); });
    CHECK(log.find("ERROR in image_loadFile(): file '") != std::string::npos);
    CHECK(log.find("missing.webp' not found\n") != std::string::npos);
    CHECK(log.find("ERROR in image_loadRes(): failed get_resource\n") != std::string::npos);
    // The boxes held images under the previous theme; a failed load must leave them without one,
    // not with the old one.
    CHECK(!box[BOX_PANEL].bits && !box[BOX_BUTTON].bits);
    write_file(themes + L"\\empty.webp", "");
    // The two files fail at different steps: the empty one when it is read, this one only when its
    // header is examined, so each has its own message.
    write_file(themes + L"\\junk.webp", "RIFF....WEBPVP8 nothing here");
    set_box(BOX_PANEL, BLUE, 0, 0, 0, L"empty.webp", 0, 0);
    set_box(BOX_BUTTON, BLUE, 0, 0, 0, L"junk.webp", 0, 0);
    log = capture_log([] { theme_apply(); });
    CHECK(log.find("ERROR in image_loadFile(): cannnot read from file '") != std::string::npos);
    CHECK(log.find("ERROR in image_load(): failed WebPGetInfo\n") != std::string::npos);
    // A box whose image could not be loaded still draws its fill colour.
    paint(20, 20, [](HDC dc) {
        box_draw(dc, 0, 0, 20, 20, BOX_PANEL);
        CHECK(close_to(GetPixel(dc, 10, 10), BLUE));
    });
    theme_images_free();
}

TEST(image_names_that_lead_outside_the_themes_folder_are_not_read) {
    std::wstring themes = themes_folder();
    std::string image(reinterpret_cast<const char *>(IMAGE_3X2), sizeof IMAGE_3X2);
    CreateDirectoryW((themes + L"\\sub").c_str(), nullptr);
    REQUIRE(write_file(themes + L"\\sub\\a.webp", image));
    REQUIRE(write_file(themes + L"\\a.webp", image));
    // A valid image that does exist, so a row with false can only pass because the name was
    // refused, not because nothing was found.
    REQUIRE(write_file(data_dir + L"\\outside.webp", image));
    // What counts is where the path ends after its ".." parts are resolved, not whether it has
    // any. The fourth row passes through themes again on its way and still ends outside.
    const struct {
        const wchar_t *name;
        bool read;
    } cases[] = {
        {L"..\\outside.webp", false},
        {L"../outside.webp", false},
        {L"sub\\..\\..\\outside.webp", false},
        {L"sub/../../themes/../outside.webp", false},
        {L"sub\\a.webp", true},
        {L"sub\\..\\a.webp", true},
        {L"./sub/a.webp", true},
        {L"..\\themes\\a.webp", true}, // leaves and comes back: still the themes folder's file
    };
    for (const auto &c : cases) {
        theme_clear();
        set_box(BOX_PANEL, BLUE, 0, 0, 0, c.name, 0, 0);
        std::string log = capture_log([] { theme_apply(); });
        // The message repeats the name as the theme wrote it, with its own slashes.
        std::string line =
            "ERROR in image_loadFile(): file '" + text_narrow(c.name) + "' leads outside the themes folder\n";
        CHECK_EQ(box[BOX_PANEL].bits != nullptr, c.read);
        if (c.read)
            CHECK(log.find("ERROR") == std::string::npos);
        else
            CHECK(log.find(line) != std::string::npos);
    }
    theme_images_free();
}

TEST(theme_changes_release_the_previous_images) {
    std::wstring themes = themes_folder();
    write_file(themes + L"\\dots.webp",
               std::string(reinterpret_cast<const char *>(IMAGE_3X2), sizeof IMAGE_3X2));
    theme_clear();
    // Odd boxes get the file and even ones the resource, so that many boxes share two images. Box
    // 1 comes first among the odd ones and owns the image; box 3 borrows it.
    for (int32_t id = 0; id < BOX_COUNT; id++)
        set_box(id, 0, 0, 0, 0, id % 2 ? L"dots.webp" : L"RES_205", 0, 0);
    for (int32_t i = 0; i < ICON_COUNT; i++) texts[ITEM_EXPAND_UP + i] = L"RES_205";
    texts[BUTTON_BITMAP_CHECKED] = L"dots.webp";
    theme_apply();
    HDC old_dc = box[1].dc;
    HBITMAP old_bitmap = box[1].bitmap;
    REQUIRE(old_dc && old_bitmap && box[3].dc == old_dc);
    // The borrower goes first to show that the handles survive it. Only freeing the owner, box 1,
    // deletes them.
    image_free(&box[3]); // a sharer frees nothing
    CHECK(GetObjectType(old_dc) == OBJ_MEMDC);
    image_free(&box[1]);
    // GetObjectType gives 0 for a handle that no longer names an object.
    CHECK(GetObjectType(old_dc) == 0);
    CHECK(GetObjectType(old_bitmap) == 0);

    DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int i = 0; i < 100; i++) theme_apply();
    DWORD after = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    // A single handle lost per theme change would add 100, far beyond the allowance of 4.
    CHECK(after <= before + 4); // the same number of images alive, whatever the count of changes
    theme_images_free();
    for (const img_t &b : box) CHECK(!b.bits && !b.dc);
}

TEST(check_boxes_fall_back_to_the_system_frame) {
    theme_clear();
    theme_apply(); // no check-box images
    paint(60, 30, [](HDC dc) {
        drawcheckbox(dc, 2, 2, 16, 16, 1, 0);
        bool drawn = false;
        for (int y = 2; y < 18; y++)
            for (int x = 2; x < 18; x++) drawn = drawn || !close_to(GetPixel(dc, x, y), WHITE, 0);
        CHECK(drawn);
    });
    // Only the checked image for the last argument being 1 is set, so the calls below pass 1, 1 to
    // reach it.
    texts[BUTTON_BITMAP_CHECKED_H] = L"RES_205";
    theme_apply();
    paint(60, 40, [](HDC dc) {
        drawcheckbox(dc, 0, 0, 32, 32, 1, 1);
        CHECK(close_to(GetPixel(dc, 16, 16), RGB(233, 242, 242)));
        drawcheckbox(dc, -40, 0, 32, 32, 1, 1); // wholly left of the buffer
        // A negative width and height must draw nothing. The pixel checked next, (45,5), is where
        // a box at (40,0) would have shown.
        drawcheckbox(dc, 40, 0, -5, INT_MIN, 1, 1);
        CHECK(close_to(GetPixel(dc, 45, 5), WHITE));
    });
    theme_images_free();
}

TEST(hostile_theme_numbers_draw_and_end) {
    theme_clear();
    const int32_t hostile[] = {0, -1, 1, INT32_MAX, INT32_MIN, 0x7FFFFFF, -0x7FFFFFF};
    // The highest index used is i + 4, so i may go up to 2 with seven values. INT32_MAX equals
    // NO_FILL, so theme_apply writes it in the 0xFF000000 form.
    for (int32_t i = 0; i < 3; i++)
        set_box(BOX_PANEL + i, hostile[i], hostile[i + 1], hostile[i + 3], hostile[i + 4], L"RES_205",
                hostile[i + 2], hostile[i + 4]);
    set_box(BOX_BUTTON, BLUE, RED, INT32_MAX, INT32_MAX, L"RES_205", INT32_MAX, INT32_MAX);
    set_box(BOX_BUTTON_H, BLUE, RED, INT32_MIN, INT32_MIN, L"RES_205", -1, FILL_HTILE | FILL_VTILE);
    theme_apply();
    DWORD start = GetTickCount();
    paint(300, 200, [&](HDC dc) {
        for (int32_t id : {BOX_PANEL, BOX_PANEL_H, BOX_PANEL1, BOX_BUTTON, BOX_BUTTON_H})
            for (int32_t a : hostile)
                for (int32_t b : hostile) {
                    // For a > b the left edge lies right of the right one, and the other way round
                    // for top and bottom, so reversed rectangles are covered. The five boxes and
                    // 49 pairs make 490 calls in all.
                    box_draw(dc, a, b, b, a, id);
                    box_draw(dc, 0, 0, a, b, id);
                }
        // One-pixel tiles over the largest rectangle there is.
        image_draw(dc, &box[BOX_PANEL], INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0,
                   FILL_HTILE | FILL_VTILE);
    });
    // The unsigned difference stays right when the tick count wraps round. The limit is generous,
    // as the point is that drawing ends at all and not how fast it is.
    CHECK(GetTickCount() - start < 20000);
    theme_images_free();
}
