// Drawing of the panels: each a themed box with its rows of labels, check boxes and buttons.
#include <windows.h>

#include <cwchar>
#include <string>

#include "app/list/manager.h"
#include "app/settings.h"
#include "app/ui/draw.h"
#include "app/ui/keys.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "engine/base/system.h"
#include "engine/inf/parse.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"
#include "engine/match/matcher.h"
#include "version.h"

namespace {

// Columns of the system-information panel, from the row's left edge.
enum : int32_t {
    SYSINFO_COL_HEADING2 = 150,
    SYSINFO_COL_HEADING3 = 300,
    SYSINFO_COL1 = 10,
    SYSINFO_COL2 = 160,
    SYSINFO_COL3 = 310,
    SYSINFO_COL4 = 410,
    SYSINFO_NARROW = 160, // a narrower panel shows the motherboard in place of the service pack
    BITS_64 = 64,
    BITS_32 = 32,
};

// What a panel row draws with: the theme values read once per panel.
struct panel_frame_t {
    HDC dc;
    const panel_t *panel;
    // These are 64-bit so that sums of 32-bit theme values cannot overflow before draw_coord turns
    // them into GDI coordinates. wy is a button's height and the box's height per row, while pitch
    // is how far y moves after a drawn row.
    int64_t px, py, pw, wy;
    int64_t ofsx, ofsy, pitch;
    // Left edge of the rows' contents: px + ofsx.
    int64_t x0;
    COLORREF colour, colour_hover; // of the rows' texts
};

const wchar_t *text_of(int32_t id) {
    const wchar_t *text = lang_text(id);
    return text ? text : L"";
}

void text_at(HDC dc, int64_t x, int64_t y, const wchar_t *text) {
    TextOutW(dc, draw_coord(x), draw_coord(y), text, static_cast<int>(std::wcslen(text)));
}

void text_at(HDC dc, int64_t x, int64_t y, const std::wstring &text) {
    TextOutW(dc, draw_coord(x), draw_coord(y), text.c_str(), static_cast<int>(text.size()));
}

// Relies on the install, select-all and select-none panels having consecutive indexes, 8 to 10.
bool is_button_panel(const panel_t *panel) {
    return panel->index >= PANEL_INSTALL && panel->index <= PANEL_SELECTNONE;
}

// The state of the list on show, or null before the first list.
const state_t *shown_state() {
    // The pointer is loaded once, so that the null tests and the use see the same manager even if
    // manager_cur changes in between.
    manager_t *manager = manager_cur.load();
    return manager && manager->matcher ? manager->matcher->state : nullptr;
}

int32_t checked_devices() {
    manager_t *manager = manager_cur.load();
    if (!manager || !manager->items_list) return 0;
    int32_t count = 0;
    // Starts behind the fixed rows, which are not devices and must not count. CHECKED_MARK is
    // tested as a bit, since checked may hold others.
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++)
        if (manager_row(manager, i)->checked & CHECKED_MARK) count++;
    return count;
}

// The offset is evaluated before this null test runs, so callers holding a null state must pass 0
// instead of reading a field from it.
const wchar_t *state_text(const state_t *state, int32_t offset) {
    return state ? state_gettext(state, offset) : L"";
}

// The system-information panel's texts beside row i.
void sysinfo_texts(const panel_frame_t &f, int32_t i, int64_t y) {
    // May be null before the first list; the texts that come from the state are then empty, while
    // the language texts are still drawn.
    const state_t *state = shown_state();
    HDC dc = f.dc;
    y += f.ofsy;
    if (i == 1) {
        text_at(dc, f.x0 + SYSINFO_COL_HEADING2, y, text_of(STR_SYSINF_MOTHERBOARD));
        text_at(dc, f.x0 + SYSINFO_COL_HEADING3, y, text_of(STR_SYSINF_ENVIRONMENT));
    } else if (i == 2) {
        std::wstring windows = state ? get_winver(state) : L"";
        windows += L" (" + std::to_wstring(state && state->architecture == ARCH_64BIT ? BITS_64 : BITS_32) +
                   L"-bit)";
        text_at(dc, f.x0 + SYSINFO_COL1, y, windows);
        text_at(dc, f.x0 + SYSINFO_COL2, y, state_text(state, state ? state->product : 0));
        text_at(dc, f.x0 + SYSINFO_COL3, y, text_of(STR_SYSINF_WINDIR));
        text_at(dc, f.x0 + SYSINFO_COL4, y, state_text(state, state ? state->windir : 0));
    } else if (i == 3) {
        // A panel 160 wide shows the service pack here, one 159 wide the motherboard product. The
        // right-hand columns are drawn at either width; the clip set by draw_header cuts off what
        // lies beyond the panel.
        const wchar_t *first = f.pw >= SYSINFO_NARROW ? (state ? state->osversion.szCSDVersion : L"")
                                                      : state_text(state, state ? state->product : 0);
        text_at(dc, f.x0 + SYSINFO_COL1, y, first);
        std::wstring type = std::wstring(text_of(STR_SYSINF_TYPE)) + L": " +
                            text_of(is_laptop ? STR_SYSINF_LAPTOP : STR_SYSINF_DESKTOP);
        text_at(dc, f.x0 + SYSINFO_COL2, y, type);
        text_at(dc, f.x0 + SYSINFO_COL3, y, text_of(STR_SYSINF_TEMP));
        text_at(dc, f.x0 + SYSINFO_COL4, y, state_text(state, state ? state->temp : 0));
    }
}

// "v0.1 (date)": the program's version and its build date in the shown state's date form.
std::wstring version_line() {
    // Must start at zero, because the loop below builds each number digit by digit.
    version_t built = {};
    int32_t *parts[] = {&built.year, &built.month, &built.day}; // CVN_BUILD_DATE is "yyyy-mm-dd"
    size_t part = 0;
    // A dash moves on to the next part and a digit is appended to the current one: "07" gives 0 *
    // 10 + 0 = 0, then 0 * 10 + 7 = 7. The test of part keeps a third dash from indexing past the
    // array.
    for (const char *c = CVN_BUILD_DATE; *c && part < 3; c++) {
        if (*c == '-')
            part++;
        else if (*c >= '0' && *c <= '9')
            *parts[part] = *parts[part] * 10 + (*c - '0');
    }
    wchar_t date[STR_TEXT_SIZE];
    str_date(&built, date);
    return text_widen(CVN_VERSION) + L" (" + date + L")";
}

std::wstring button_text(const panel_t *panel, int32_t i, const panelitem_t &row) {
    // The count is taken anew at each paint, so with three devices checked the button reads its
    // text followed by " (3)".
    if (panel->index == PANEL_INSTALL && i == 1)
        return std::wstring(text_of(STR_INSTALL)) + L" (" + std::to_wstring(checked_devices()) + L")";
    return text_of(row.str_id);
}

// The row under the mouse cursor (a panel_hitscan result).
int32_t hovered_row(const panel_t *panel) {
    // Asks for the cursor's position at the time of the paint, in screen coordinates;
    // panel_hitscan needs them relative to the main window's client area.
    POINT cursor = {};
    GetCursorPos(&cursor);
    if (canvas_main.hwnd) ScreenToClient(canvas_main.hwnd, &cursor);
    return panel_hitscan(panel, cursor.x, cursor.y);
}

// A header row: the panel's box behind all `count` rows; the first one drawn also clips what
// follows to it. Button panels have no box of their own: they lie on panel 1's.
void draw_header(const panel_frame_t &f, int64_t y, int32_t count, HRGN *clip) {
    if (is_button_panel(f.panel)) return;
    int32_t x1 = draw_coord(f.px), y1 = draw_coord(y), x2 = draw_coord(f.px + f.pw);
    // With wy 20, three rows and ofsy 5 the box is 21 * 3 + 10 = 73 high. The header itself adds
    // no row.
    int32_t y2 = draw_coord(y + (f.wy + 1) * count + 2 * f.ofsy);
    box_draw(f.dc, x1, y1, x2, y2, panel_boxid(f.panel, 0));
    if (!*clip) {
        *clip = CreateRectRgn(x1, y1, x2, y2);
        // If the region could not be created, the panel is drawn unclipped. The caller owns the
        // region and removes it after the last row.
        if (*clip) SelectClipRgn(f.dc, *clip);
    }
}

void draw_text_row(const panel_frame_t &f, int32_t i, const panelitem_t &row, int64_t y) {
    SetTextColor(f.dc, f.colour);
    // The row's own language text is drawn at the same position afterwards, so this row should
    // have none.
    if (f.panel->index == PANEL_VERSION && i == 1) text_at(f.dc, f.x0, y + f.ofsy, version_line());
    text_at(f.dc, f.x0, y + f.ofsy, text_of(row.str_id));
}

void draw_checkbox_row(const panel_frame_t &f, const panelitem_t &row, int64_t y, bool hover) {
    int32_t size = theme_value(CHKBOX_SIZE);
    drawcheckbox(f.dc, draw_coord(f.x0 - 1), draw_coord(y + f.ofsy), draw_coord(int64_t{size} - 1),
                 draw_coord(int64_t{size} - 1), row.checked, hover);
    SetTextColor(f.dc, hover ? f.colour_hover : f.colour);
    // The label's place is counted from the panel's edge, not from the box, so a theme that
    // changes CHKBOX_SIZE must also leave room through CHKBOX_TEXT_OFSX.
    text_at(f.dc, f.px + theme_value(CHKBOX_TEXT_OFSX) + f.ofsx, y + f.ofsy, text_of(row.str_id));
}

// The buttons of panels 8 to 10 use their panel's boxes when its outline width is negative.
void draw_button_row(const panel_frame_t &f, int32_t i, const panelitem_t &row, int64_t y, bool hover) {
    bool own = is_button_panel(f.panel) && panel_value(f.panel, PANELKEY_OUTLINE_WIDTH) < 0;
    int32_t id = own ? panel_boxid(f.panel, hover) : (hover ? BOX_BUTTON_H : BOX_BUTTON);
    box_draw(f.dc, draw_coord(f.x0), draw_coord(y + f.ofsy), draw_coord(f.px + f.pw - f.ofsx),
             draw_coord(y + f.ofsy + f.wy), id);
    SetTextColor(f.dc, f.colour);
    // Centres the text vertically: a height of 20 and a font size of 12 give (20 - 12 - 2) / 2 =
    // 3. Hovering changes only the box, not the text colour.
    text_at(f.dc, f.x0 + f.wy / 2, y + f.ofsy + (f.wy - theme_value(FONT_SIZE) - 2) / 2,
            button_text(f.panel, i, row));
}

} // namespace

void panel_draw(HDC__ *dc, const panel_t *panel) {
    // The members not named here start at zero and are filled in below, before any row is drawn.
    panel_frame_t f = {dc, panel};
    f.px = panel_x(panel);
    f.py = panel_y(panel);
    f.pw = panel_wx(panel);
    if (f.pw < 0) return;
    int32_t hovered = hovered_row(panel);
    f.wy = panel_value(panel, PANELKEY_WY);
    // Row 0 stores the number of rows after it, so items must hold count + 1 entries and the loop
    // runs up to and including count.
    int32_t count = panel->items[0].action;
    if (f.wy == 0 || count < 0) return;
    f.ofsx = theme_value(PNLITEM_OFSX);
    f.ofsy = theme_value(PNLITEM_OFSY);
    f.pitch = theme_value(PNLITEM_WY);
    f.x0 = f.px + f.ofsx;
    f.colour = static_cast<COLORREF>(theme_value(CHKBOX_TEXT_COLOR));
    f.colour_hover = static_cast<COLORREF>(theme_value(CHKBOX_TEXT_COLOR_H));

    HRGN clip = nullptr;
    int64_t y = f.py;
    for (int32_t i = 0; i <= count; i++) {
        const panelitem_t &row = panel->items[i];
        // These texts go with the row number whatever the row's type, and must be drawn before y
        // moves on to the next row.
        if (panel->index == PANEL_SYSINFO) {
            SetTextColor(dc, f.colour);
            sysinfo_texts(f, i, y);
        }
        int32_t type = row.type;
        if (type == ROW_EXPERTHEADER) {
            // Leaves the loop over the rows, not just this one, so outside expert mode nothing of
            // the panel is drawn from its header on.
            if (!expertmode) break;
            type = ROW_HEADER;
        }
        switch (type) {
        // The header does not advance y: the box lies behind the rows, and row 1 starts at the
        // same y.
        case ROW_HEADER: draw_header(f, y, count, &clip); break;
        case ROW_TEXT:
            draw_text_row(f, i, row, y);
            y += f.pitch;
            break;
        case ROW_CHECKBOX:
            draw_checkbox_row(f, row, y, i == hovered);
            y += f.pitch;
            break;
        case ROW_BUTTON:
            draw_button_row(f, i, row, y, i == hovered);
            y += f.pitch;
            break;
        // A hidden row does not advance y either, so the rows after it move up.
        default: // ROW_HIDDEN
            break;
        }
    }
    if (clip) {
        // The clip must be lifted, or the panels drawn next into the same dc would be cut to this
        // one. SelectClipRgn works on a copy, so the region is still ours to delete.
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
    }
}
