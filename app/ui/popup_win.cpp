/*
 * Paints the popup window and finds its size from what was painted. popup_wndproc hands each paint
 * to popup_paint, which draws the box into canvas_popup and lets popup_type choose a painter. The
 * painters write through a textcursor_t that moves down line by line and remembers the widest
 * text, then pass the total to popup_resize, which keeps it in popup_wx and popup_wy. A changed
 * size leads to another paint, an unchanged one ends the cycle. Hints go another way: they are
 * measured while the window is being positioned.
 */
#include "app/ui/popup.h"

#include <setupapi.h>

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "app/list/manager.h"
#include "app/ui/draw.h"
#include "app/ui/keys.h"
#include "app/ui/mainwnd.h"
#include "app/ui/popup_text.h"
#include "app/ui/vault.h"
#include "engine/base/system.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"
#include "engine/match/candidate.h"
#include "engine/match/matcher.h"
#include "engine/match/score.h"
#include "engine/match/validity.h"

namespace {

constexpr COLORREF WHITE = RGB(255, 255, 255);
constexpr int32_t CLASS_TEXT_SIZE = 4096;
constexpr char NOTEBOOK_FOLDER[] = "_nb\\";

// The popup's theme numbers.
struct popup_theme_t {
    int32_t ofsx, ofsy, wx, wy;
    COLORREF text;
};

popup_theme_t popup_theme() {
    return {theme_value(POPUP_OFSX), theme_value(POPUP_OFSY), theme_value(POPUP_WX), theme_value(POPUP_WY),
            static_cast<COLORREF>(theme_value(POPUP_TEXT_COLOR))};
}

COLORREF theme_colour(int32_t id) { return static_cast<COLORREF>(theme_value(id)); }

// A language text as a terminated wide text; empty when absent.
const wchar_t *txt(int32_t id) {
    const wchar_t *text = lang_text(id);
    return text ? text : L"";
}

// Formats into a TEXTCURSOR_TEXT_MAX buffer; a longer text is cut, never overrun.
void format_into(wchar_t *out, const wchar_t *format, va_list args) {
    int n = _vsnwprintf(out, TEXTCURSOR_TEXT_MAX - 1, format, args);
    // _vsnwprintf returns a negative number when the text does not fit and then writes no
    // terminator, nor does it when the text fills the count exactly. The terminator is therefore
    // set here in each case, at the last element for a cut text.
    out[n < 0 || n >= TEXTCURSOR_TEXT_MAX ? TEXTCURSOR_TEXT_MAX - 1 : n] = 0;
}

// The width depends on the font selected into dc, so the popup's font must be selected before
// anything is measured.
int32_t text_width(HDC dc, const wchar_t *text) {
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    return size.cx;
}

void draw_text(HDC dc, int x, int y, const wchar_t *text, COLORREF colour) {
    SetTextColor(dc, colour);
    TextOutW(dc, x, y, text, static_cast<int>(wcslen(text)));
}

// A date as the driver table and the comparison show it.
std::wstring date_text(const version_t *version) {
    wchar_t out[STR_TEXT_SIZE];
    str_date(version, out);
    return out;
}

std::wstring version_text(const version_t *version) {
    wchar_t out[STR_TEXT_SIZE];
    str_version(version, out);
    return out;
}

std::wstring upper(std::wstring text) {
    for (wchar_t &c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

std::wstring section_of(const hwidmatch_t *hwidmatch) {
    std::string section(SECTION_NAME_MAX, '\0');
    hwidmatch_getsection(hwidmatch, section.data());
    // Cuts the buffer at the first zero; without this the string would keep its full
    // SECTION_NAME_MAX length, padded with zeros.
    section.resize(strnlen(section.data(), SECTION_NAME_MAX));
    return text_widen(section);
}

std::wstring wide(const char *text) { return text_widen(text ? text : ""); }

// The row popup_item names in the list, when it is a device row; null for a fixed row, an index
// the list does not have, or a row without a device.
drvitem_t *device_row(manager_t *manager, int32_t index) {
    // The range test also turns away the -1 that popup_forget stores, and an index left over from
    // a longer list.
    if (!manager || !manager->items_list || index < FIXED_ITEM_COUNT || index >= manager_count(manager))
        return nullptr;
    drvitem_t *row = manager_row(manager, index);
    return row->devicematch ? row : nullptr;
}

// manager must not be null; the painters test it before they call this.
state_t *state_of(const manager_t *manager) { return manager->matcher ? manager->matcher->state : nullptr; }

// Lines of an ID list (a multi-string) in the comparison popup; sets *which to the first ID that
// equals exactly one of the two identifiers (1 installed, 2 candidate).
void draw_idlist(textcursor_t *c, const popup_theme_t &t, int x, const wchar_t *ids,
                 const std::wstring &installed, const std::wstring &candidate, int *which) {
    // Each ID ends with a zero and an empty string ends the list: for "A", "B", "" the pointer
    // moves by 1 + 1 twice and then stops. A list without that closing empty string would be read
    // past its end.
    for (const wchar_t *id = ids; *id; id += wcslen(id) + 1) {
        bool is_installed = !installed.empty() && _wcsicmp(id, installed.c_str()) == 0;
        bool is_candidate = !candidate.empty() && _wcsicmp(id, candidate.c_str()) == 0;
        c->x = x;
        textcursor_line(c, is_installed || is_candidate ? theme_colour(POPUP_HWID_COLOR) : t.text, L"%s", id);
        // Windows lists a device's IDs from the most specific to the least, so the driver matching
        // the earlier ID fits better. With the IDs A and B, an installed driver for B and a
        // candidate for A, A sets 2 and B no longer changes it. An ID that both match decides
        // nothing.
        if (*which == 0 && is_installed != is_candidate) *which = is_installed ? 1 : 2;
    }
}

COLORREF better_if(bool better, const popup_theme_t &t) {
    return better ? theme_colour(POPUP_CMP_BETTER_COLOR) : t.text;
}

// In each field 1 means that the installed driver is better, 2 the candidate, and 0 that they are
// equal or cannot be compared. compare leaves id at 0; popup_drvcmp fills it in from the ID lists.
struct comparison_t {
    int date = 0, version = 0, score = 0, id = 0;
};

comparison_t compare(const driver_t *driver, const hwidmatch_t *hwidmatch, const state_t *state) {
    comparison_t cmp;
    // With only one driver there is nothing to compare, and the zeros keep its lines in the plain
    // colour.
    if (!driver || !hwidmatch) return cmp;
    int d = cmpdate(&driver->version, hwidmatch_getversion(hwidmatch));
    cmp.date = d > 0 ? 1 : d < 0 ? 2 : 0;
    int v = cmpversion(&driver->version, hwidmatch_getversion(hwidmatch));
    cmp.version = v > 0 ? 1 : v < 0 ? 2 : 0;
    uint32_t installed = calc_driverscore(driver, state);
    // Unlike date and version, the lower score wins: 0x1000 installed against 0x2000 for the
    // candidate gives 1.
    cmp.score = installed < hwidmatch->score ? 1 : installed > hwidmatch->score ? 2 : 0;
    return cmp;
}

std::wstring class_description(const guid_t &guid) {
    wchar_t out[CLASS_TEXT_SIZE] = L"";
    GUID g;
    // The bytes are copied between two distinct types, which is right only while both have the
    // same size.
    static_assert(sizeof g == sizeof guid, "same layout");
    memcpy(&g, &guid, sizeof g);
    // An unknown class gives an empty line instead of whatever the failed call left in the buffer.
    if (!SetupDiGetClassDescriptionW(&g, out, CLASS_TEXT_SIZE, nullptr)) out[0] = 0;
    out[CLASS_TEXT_SIZE - 1] = 0;
    return out;
}

// The left column's top: the analysis and the candidate's driverpack.
void cmp_analysis(textcursor_t *c, const popup_theme_t &t, const hwidmatch_t *hw, const state_t *state,
                  int32_t index) {
    int label_x = t.ofsx, line_x = t.ofsx + POPUP_INDENT;
    c->x = label_x;
    textcursor_line(c, t.text, L"%s", txt(STR_HINT_ANALYSIS));
    c->x = line_x;
    textcursor_line(c, t.text, L"$%04d", index);
    // Without a candidate only the title and the row's index are shown, since the lines below all
    // read from it.
    if (!hw) return;
    int32_t key = hwidmatch_catindex(hw, state);
    COLORREF cat =
        theme_colour(hwidmatch_catvalid(hw, state) ? POPUP_CMP_BETTER_COLOR : POPUP_CMP_INVALID_COLOR);
    // In these wide formats %s takes a wchar_t string and %S a char string; swapping them would
    // misread the pointer.
    textcursor_line(c, cat, L"cat: (%d)%S", key, hwidmatch_getcatosattr(hw, key));
    c->x = label_x;
    textcursor_line(c, t.text, L"%s", txt(STR_HINT_DRP));
    c->x = line_x;
    textcursor_line(c, t.text, L"%s\\%s", hwidmatch_getdrppath(hw), hwidmatch_getdrpfilename(hw));
    const char *infpath = hwidmatch_getinfpath(hw);
    // On a machine that is not a laptop, an INF path containing the notebook folder is shown in
    // the invalid colour. On a laptop the path is not marked.
    bool wrong_kind = !is_laptop && strstr(infpath, NOTEBOOK_FOLDER) != nullptr;
    textcursor_line(c, wrong_kind ? theme_colour(POPUP_CMP_INVALID_COLOR) : t.text, L"%S%S", infpath,
                    hwidmatch_getinffilename(hw));
}

// The device's hardware and compatible IDs in the right half from x `half` on, each list under
// its title, the installed driver's and the candidate's IDs marked. Returns draw_idlist's `which`.
int cmp_idlists(textcursor_t *c, const popup_theme_t &t, const device_t *device, const state_t *state,
                int half, const std::wstring &installed_id, const std::wstring &candidate_id) {
    struct idlist_t {
        int32_t ids;
        int32_t title;
    };
    // Hardware IDs come first because which is shared by both lists and keeps its first decision:
    // a difference there outweighs one among the compatible IDs.
    const idlist_t lists[] = {{device->HardwareID, STR_HINT_HARDWAREID},
                              {device->CompatibleIDs, STR_HINT_COMPID}};
    int which = 0;
    for (const idlist_t &list : lists) {
        // Offset 0 means that the device has no such list, so its title is left out as well.
        if (!list.ids) continue;
        c->x = t.ofsx + half;
        textcursor_line(c, t.text, L"%s", txt(list.title));
        draw_idlist(c, t, t.ofsx + POPUP_INDENT + half, state_gettext(state, list.ids), installed_id,
                    candidate_id, &which);
    }
    return which;
}

void cmp_device(textcursor_t *c, const popup_theme_t &t, const device_t *device, const state_t *state) {
    c->x = t.ofsx;
    textcursor_line(c, t.text, L"%s", txt(STR_HINT_DEVICE));
    c->x = t.ofsx + POPUP_INDENT;
    textcursor_line(c, t.text, L"%s", state_gettext(state, device->Devicedesc));
    textcursor_line(c, t.text, L"%s%s", txt(STR_HINT_MANUF), state_gettext(state, device->Mfg));
    textcursor_line(c, t.text, L"%s", class_description(device->DeviceInfoData.ClassGuid).c_str());
    textcursor_line(c, t.text, L"%s", state_gettext(state, device->Driver));
    wstr_t status = popup_device_status(device_getstatus(device), device->problem);
    textcursor_line(c, t.text, L"%s", status.c_str());
}

void cmp_installed(textcursor_t *c, const popup_theme_t &t, const driver_t *driver, const state_t *state,
                   const comparison_t &cmp, const std::wstring &id) {
    c->x = t.ofsx;
    textcursor_line(c, t.text, L"%s", txt(STR_HINT_INSTDRV));
    c->x = t.ofsx + POPUP_INDENT;
    textcursor_line(c, t.text, L"%s", state_gettext(state, driver->DriverDesc));
    textcursor_line(c, t.text, L"%s%s", txt(STR_HINT_PROVIDER), state_gettext(state, driver->ProviderName));
    // Here a line is highlighted on 1, in cmp_candidate on 2, so at most one side of each pair
    // stands out and a tie marks neither.
    textcursor_line(c, better_if(cmp.date == 1, t), L"%s%s", txt(STR_HINT_DATE),
                    date_text(&driver->version).c_str());
    textcursor_line(c, better_if(cmp.version == 1, t), L"%s", version_text(&driver->version).c_str());
    textcursor_line(c, better_if(cmp.id == 1, t), L"%s%s", txt(STR_HINT_ID), id.c_str());
    textcursor_line(c, t.text, L"%s%s", txt(STR_HINT_INF), state_gettext(state, driver->InfPath));
    textcursor_line(c, t.text, L"%s%s%s", txt(STR_HINT_SECTION), state_gettext(state, driver->InfSection),
                    state_gettext(state, driver->InfSectionExt));
    textcursor_line(c, better_if(cmp.score == 1, t), L"%s%08X", txt(STR_HINT_SCORE),
                    calc_driverscore(driver, state));
}

void cmp_candidate(textcursor_t *c, const popup_theme_t &t, const hwidmatch_t *hw, int half,
                   const comparison_t &cmp) {
    // The same lines as the left column, shifted right by half; c->y must already be back at the
    // top of the block.
    c->x = t.ofsx + half;
    textcursor_line(c, t.text, L"%s", txt(STR_HINT_AVAILDRV));
    c->x = t.ofsx + POPUP_INDENT + half;
    const version_t *version = hwidmatch_getversion(hw);
    textcursor_line(c, t.text, L"%s", wide(hwidmatch_getdesc(hw)).c_str());
    textcursor_line(c, t.text, L"%s%S", txt(STR_HINT_PROVIDER), hwidmatch_getmanufacturer(hw));
    textcursor_line(c, better_if(cmp.date == 2, t), L"%s%s", txt(STR_HINT_DATE), date_text(version).c_str());
    textcursor_line(c, better_if(cmp.version == 2, t), L"%s", version_text(version).c_str());
    textcursor_line(c, better_if(cmp.id == 2, t), L"%s%S", txt(STR_HINT_ID), hwidmatch_gethwid(hw));
    textcursor_line(c, t.text, L"%s%S%S", txt(STR_HINT_INF), hwidmatch_getinfpath(hw),
                    hwidmatch_getinffilename(hw));
    // A decorscore of 0 shows the section in the invalid colour.
    textcursor_line(c, hw->decorscore == 0 ? theme_colour(POPUP_CMP_INVALID_COLOR) : t.text, L"%s%s",
                    txt(STR_HINT_SECTION), section_of(hw).c_str());
    textcursor_line(c, better_if(cmp.score == 2, t), L"%s%08X", txt(STR_HINT_SCORE), hw->score);
}

void draw_line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

// The installed driver's row of the driver table.
void drvlist_installed(HDC dc, const popup_theme_t &t, const driver_t *driver, const state_t *state,
                       int32_t *widths, int y, int32_t index) {
    // The line step is 0 because the cells of a row share one y; the caller moves down between
    // rows. popup_scroll shifts the whole row sideways.
    textcursor_t c = {dc, t.ofsx + popup_scroll, y, 0, 0, t.text, 0, widths, 1};
    textcursor_col(&c, L"$%04d", index);
    textcursor_col(&c, L"");
    textcursor_col(&c, L"| %08X", calc_driverscore(driver, state));
    textcursor_col(&c, L"| %s", date_text(&driver->version).c_str());
    // Columns 4 to 9 exist only for candidates. The empty cells still advance by the column's
    // width, which keeps the INF path in column 10, under that of popup_drvrow; a column added
    // there needs its cell here too.
    for (int i = 4; i <= 9; i++) textcursor_col(&c, L"");
    textcursor_col(&c, L"| %s%s", state_gettext(state, state->windir), state_gettext(state, driver->InfPath));
    textcursor_col(&c, L"| %s", state_gettext(state, driver->ProviderName));
    const version_t &v = driver->version;
    // A negative first part marks an unknown version, which would otherwise show up as negative
    // numbers.
    if (v.ver1 < 0)
        textcursor_col(&c, L"| %s", txt(STR_HINT_UNKNOWN));
    else
        textcursor_col(&c, L"| %d.%d.%d.%d", v.ver1, v.ver2, v.ver3, v.ver4);
    textcursor_col(&c, L"| %s", upper(state_gettext(state, driver->MatchingDeviceId)).c_str());
    textcursor_col(&c, L"| %s", state_gettext(state, driver->DriverDesc));
}

} // namespace

// --- the text cursor ---------------------------------------------------------------------------------

void textcursor_out(HDC dc, int x, int y, const wchar_t *text, COLORREF colour, int32_t *max_width,
                    int draw) {
    // The text is measured whether or not it is drawn, so a pass with draw 0 finds the same width
    // as the pass that draws.
    int32_t width = text_width(dc, text);
    if (width > *max_width) *max_width = width;
    if (draw) draw_text(dc, x, y, text, colour);
}

void textcursor_col(textcursor_t *c, const wchar_t *format, ...) {
    wchar_t text[TEXTCURSOR_TEXT_MAX];
    va_list args;
    va_start(args, format);
    format_into(text, format, args);
    va_end(args);
    // The reference points into the table shared by all rows, so a wide cell widens its column for
    // the rows that follow. column must stay below the size of that table.
    int32_t &width = c->widths[c->column];
    int32_t measured = text_width(c->dc, text);
    if (measured > width) width = measured;
    if (c->draw) draw_text(c->dc, c->x, c->y, text, c->colour);
    // Advances by the widest cell met so far, not by this text: a cell 25 wide in a column of 40
    // moves x by 40. Columns therefore line up only if the rows were measured before the first one
    // is drawn.
    c->x += width;
    c->column++;
}

void textcursor_line(textcursor_t *c, COLORREF colour, const wchar_t *format, ...) {
    wchar_t text[TEXTCURSOR_TEXT_MAX];
    va_list args;
    va_start(args, format);
    format_into(text, format, args);
    va_end(args);
    // Draws even when the cursor's draw is 0; only textcursor_col obeys that field.
    textcursor_out(c->dc, c->x, c->y, text, colour, &c->max_width, 1);
    c->y += c->line_step;
}

void textcursor_pair(textcursor_t *c, const wchar_t *label, const wchar_t *format, ...) {
    wchar_t text[TEXTCURSOR_TEXT_MAX];
    va_list args;
    va_start(args, format);
    format_into(text, format, args);
    va_end(args);
    textcursor_out(c->dc, c->x, c->y, label, c->colour, &c->max_width, 1);
    // The value's width is recorded without its offset, so a caller that sizes the window from
    // max_width has to add POPUP_PAIR_OFFSET itself.
    textcursor_out(c->dc, c->x + POPUP_PAIR_OFFSET, c->y, text, c->colour, &c->max_width, 1);
    c->y += c->line_step;
}

void popup_resize(int32_t width, int32_t height) {
    // This ends the cycle of painting and resizing: once a paint measures what is already stored,
    // no further mouse move is sent.
    if (width == popup_wx && height == popup_wy) return;
    popup_wx = width;
    popup_wy = height;
    // The next paint, at the new size, draws the whole window again, not only what the move uncovers.
    if (hPopup) InvalidateRect(hPopup, nullptr, FALSE);
    POINT p;
    if (!GetCursorPos(&p)) return;
    // One pixel to the right and back: the cursor ends where it was, but the movement makes the
    // window be placed again with the new size.
    SetCursorPos(p.x + 1, p.y);
    SetCursorPos(p.x, p.y);
}

// --- the painters ------------------------------------------------------------------------------------

void popup_about(HDC dc) {
    popup_theme_t t = popup_theme();
    textcursor_t c = {dc, t.ofsx, t.ofsy, t.wy, 0, t.text, 0, nullptr, 1};
    textcursor_line(&c, t.text, L"Corvane %s", txt(STR_ABOUT_VER));
    textcursor_line(&c, t.text, L"");
    // DrawTextW clips to this rectangle, so licence text below y 80 is not shown. The cursor then
    // skips a fixed three lines, whatever height the wrapped text took; a longer text needs both
    // numbers changed.
    RECT rect = {t.ofsx, c.y, t.wx - 2 * t.ofsx, 80};
    SetTextColor(dc, t.text);
    DrawTextW(dc, txt(STR_ABOUT_LICENSE), -1, &rect, DT_WORDBREAK);
    c.y += 3 * t.wy;
    textcursor_line(&c, t.text, L"%s%s", txt(STR_ABOUT_DEV_TITLE), txt(STR_ABOUT_DEV_LIST));
    textcursor_line(&c, t.text, L"%s%s", txt(STR_ABOUT_TESTERS_TITLE), txt(STR_ABOUT_TESTERS_LIST));
    // The width is the theme's, not a measured one; only the height follows from the lines.
    popup_resize(t.wx, c.y + t.ofsy);
}

namespace {

// The battery's pairs: the mains, the flags, and the charge and the times where Windows knows them.
void sysinfo_battery(textcursor_t *c, const state_t *state) {
    battery_t battery = state_getbattery(state);
    int32_t ac = battery.ACLineStatus == POWER_AC_OFFLINE  ? STR_SYSINF_OFFLINE
                 : battery.ACLineStatus == POWER_AC_ONLINE ? STR_SYSINF_ONLINE
                                                           : STR_SYSINF_UNKNOWN;
    textcursor_pair(c, txt(STR_SYSINF_AC_STATUS), L"%s", txt(ac));
    textcursor_pair(c, txt(STR_SYSINF_FLAGS), L"%s", popup_battery_flags(battery.BatteryFlag).c_str());
    // The charge and the two times each have a value that means unknown; such a pair is left out
    // rather than shown as a number.
    if (battery.BatteryLifePercent != POWER_PERCENT_UNKNOWN)
        textcursor_pair(c, txt(STR_SYSINF_CHARGED), L"%d", battery.BatteryLifePercent);
    // The time is in seconds and is shown in whole minutes: 5430 / 60 gives 90.
    if (battery.BatteryLifeTime != POWER_TIME_UNKNOWN)
        textcursor_pair(c, txt(STR_SYSINF_LIFETIME), L"%d %s", battery.BatteryLifeTime / 60,
                        txt(STR_SYSINF_MINS));
    if (battery.BatteryFullLifeTime != POWER_TIME_UNKNOWN)
        textcursor_pair(c, txt(STR_SYSINF_FULLLIFETIME), L"%d %s", battery.BatteryFullLifeTime / 60,
                        txt(STR_SYSINF_MINS));
}

// One line a monitor; the widest counts towards the popup's width as a pair's value would.
void sysinfo_monitors(textcursor_t *c, const state_t *state, COLORREF colour) {
    for (int32_t i = 0; i < state_monitorcount(state); i++) {
        int32_t vertical = 0, horizontal = 0;
        state_getmonitor(state, i, &vertical, &horizontal);
        wstr_t line = popup_monitor_line(vertical, horizontal);
        int32_t width = 0;
        textcursor_out(c->dc, c->x, c->y, line.c_str(), colour, &width, 1);
        c->max_width = std::max(c->max_width, width - POPUP_PAIR_OFFSET);
        c->y += c->line_step;
    }
}

} // namespace

void popup_sysinfo(manager_t *manager, HDC dc) {
    state_t *state = manager ? state_of(manager) : nullptr;
    if (!state) return;
    popup_theme_t t = popup_theme();
    textcursor_t c = {dc, t.ofsx, t.ofsy, t.wy, 0, t.text, 0, nullptr, 1};
    int title_x = t.ofsx, pair_x = t.ofsx + POPUP_INDENT;
    // Leaves x at the indent, so the pairs after a title need not set it. Lines meant for the left
    // edge have to set x back.
    auto title = [&](int32_t id) {
        c.x = title_x;
        textcursor_line(&c, t.text, L"%s", txt(id));
        c.x = pair_x;
    };
    const osversion_t &os = state->osversion;
    title(STR_SYSINF_WINDOWS);
    textcursor_pair(&c, txt(STR_SYSINF_VERSION), L"%s (%d.%d.%d)", get_winver(state), os.dwMajorVersion,
                    os.dwMinorVersion, os.dwBuildNumber);
    // One element longer than the field and zeroed, so the copy is terminated even when the
    // service pack text fills the field.
    wchar_t csd[OSVERSION_CSD_CHARS + 1] = {};
    memcpy(csd, os.szCSDVersion, sizeof os.szCSDVersion);
    textcursor_pair(&c, txt(STR_SYSINF_UPDATE), L"%s", csd);
    textcursor_pair(&c, txt(STR_SYSINF_CPU_ARCH), L"%s",
                    txt(state->architecture == ARCH_64BIT ? STR_SYSINF_64BIT : STR_SYSINF_32BIT));
    textcursor_pair(&c, txt(STR_SYSINF_LOCALE), L"%X", state->locale);

    title(STR_SYSINF_ENVIRONMENT);
    textcursor_pair(&c, txt(STR_SYSINF_WINDIR), L"%s", state_gettext(state, state->windir));
    textcursor_pair(&c, txt(STR_SYSINF_TEMP), L"%s", state_gettext(state, state->temp));

    title(STR_SYSINF_MOTHERBOARD);
    textcursor_pair(&c, txt(STR_SYSINF_PRODUCT), L"%s", state_gettext(state, state->product));
    textcursor_pair(&c, txt(STR_SYSINF_MODEL), L"%s", state_gettext(state, state->model));
    textcursor_pair(&c, txt(STR_SYSINF_MANUF), L"%s", state_gettext(state, state->manuf));
    textcursor_pair(&c, txt(STR_SYSINF_TYPE), L"%s", txt(is_laptop ? STR_SYSINF_LAPTOP : STR_SYSINF_DESKTOP));

    title(STR_SYSINF_BATTERY);
    sysinfo_battery(&c, state);
    title(STR_SYSINF_MONITORS);
    sysinfo_monitors(&c, state, t.text);

    textcursor_line(&c, t.text, L"");
    c.x = title_x;
    // The pairs' offset is added before the last line is measured, because that line has none.
    // With a widest value of 200 this gives 295, and a last line of 250 leaves it at 295.
    int32_t widest = c.max_width + POPUP_PAIR_OFFSET;
    c.max_width = 0;
    textcursor_line(&c, theme_colour(POPUP_CMP_BETTER_COLOR), L"%s", txt(STR_SYSINF_MISC));
    c.max_width = std::max(c.max_width, widest);
    popup_resize(c.max_width + 2 * t.ofsx + POPUP_INDENT, c.y + t.ofsy);
}

void popup_drvrow(const hwidmatch_t *hw, int32_t *widths, HDC dc, int y, int draw, int32_t index) {
    popup_theme_t t = popup_theme();
    COLORREF colour = t.text;
    // The order matters: a candidate that is not valid gets the invalid colour even if its status
    // also says better or new, and better or new wins over worse or old.
    if (hw->validity == 0)
        colour = theme_colour(POPUP_LST_INVALID_COLOR);
    else if (hw->status & (STATUS_BETTER | STATUS_NEW))
        colour = theme_colour(POPUP_LST_BETTER_COLOR);
    else if (hw->status & (STATUS_WORSE | STATUS_OLD))
        colour = theme_colour(POPUP_LST_WORSE_COLOR);
    textcursor_t c = {dc, t.ofsx + popup_scroll, y, 0, 0, colour, 0, widths, draw};
    const version_t *v = hwidmatch_getversion(hw);
    // These fifteen cells fix the order of the table's columns, which drvlist_installed has to
    // match.
    textcursor_col(&c, L"$%04d", index);
    textcursor_col(&c, L"| %d", hw->validity);
    textcursor_col(&c, L"| %08X", hw->score);
    textcursor_col(&c, L"| %s", date_text(v).c_str());
    textcursor_col(&c, L"| %3d", hw->decorscore);
    textcursor_col(&c, L"| %d", hw->ostagscore);
    textcursor_col(&c, L"| %3X", hw->status);
    textcursor_col(&c, L"| %s", section_of(hw).c_str());
    textcursor_col(&c, L"| %s\\%s", hwidmatch_getdrppath(hw), hwidmatch_getdrpfilename(hw));
    textcursor_col(&c, L"| %08X", hwidmatch_getinfchecksum(hw));
    textcursor_col(&c, L"| %S%S", hwidmatch_getinfpath(hw), hwidmatch_getinffilename(hw));
    textcursor_col(&c, L"| %S", hwidmatch_getmanufacturer(hw));
    textcursor_col(&c, L"| %d.%d.%d.%d", v->ver1, v->ver2, v->ver3, v->ver4);
    textcursor_col(&c, L"| %S", hwidmatch_gethwid(hw));
    textcursor_col(&c, L"| %s", wide(hwidmatch_getdesc(hw)).c_str());
}

void popup_drvlist(manager_t *manager, HDC dc, RECT rect, int32_t index) {
    drvitem_t *hovered = device_row(manager, index);
    state_t *state = manager ? state_of(manager) : nullptr;
    // Returns without a resize, so the popup keeps its size and shows just its box.
    if (!hovered || !state) return;
    popup_theme_t t = popup_theme();
    std::vector<int32_t> rows;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        const drvitem_t *row = manager_row(manager, i);
        // The table holds the rows of the hovered device's group that have a candidate; a row
        // without one has nothing to print.
        if (row->group == hovered->group && row->hwidmatch) rows.push_back(i);
    }
    // The elements behind the columns in use stay 0, so adding up the whole array below gives the
    // table's width.
    int32_t widths[POPUP_TABLE_WIDTHS] = {};
    // A pass that only measures, so that the first row drawn already knows the column widths of
    // the candidates.
    for (int32_t i : rows) popup_drvrow(manager_row(manager, i)->hwidmatch, widths, dc, 0, 0, i);

    int y = t.ofsy;
    // The two titles are drawn but do not count towards the width of the window.
    int32_t ignored = 0;
    textcursor_out(dc, POPUP_INDENT, y, txt(STR_HINT_INSTDRV), t.text, &ignored, 1);
    y += POPUP_ROW_STEP;
    if (const driver_t *driver = hovered->devicematch->driver) {
        // This row was not measured in the pass above. It must be drawn before the candidates, so
        // that a wider cell of its own widens the column for them too.
        drvlist_installed(dc, t, driver, state, widths, y, index);
        y += POPUP_ROW_STEP;
    }
    y += POPUP_ROW_STEP;
    textcursor_out(dc, POPUP_INDENT, y, txt(STR_HINT_AVAILDRVS), t.text, &ignored, 1);
    y += POPUP_ROW_STEP;
    for (int32_t i : rows) {
        // The box behind the hovered row must be drawn before the row's text, which it would
        // otherwise cover. Pen and brush are stock objects, so they are put back but not deleted.
        if (i == index) {
            HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
            HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
            Rectangle(dc, t.ofsx + popup_scroll, y, rect.right - t.ofsx + popup_scroll, y + POPUP_ROW_STEP);
            SelectObject(dc, old_pen);
            SelectObject(dc, old_brush);
        }
        popup_drvrow(manager_row(manager, i)->hwidmatch, widths, dc, y, 1, i);
        y += POPUP_ROW_STEP;
    }

    int32_t total = 0;
    for (int32_t width : widths) total += width;
    RECT window = {};
    if (hPopup) GetWindowRect(hPopup, &window);
    RECT desktop = {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    // With the window at 300, a table of 1700 and ofsx 10 the right edge would be at 2030; on a
    // desktop 1920 wide the line about scrolling is added. Passing total lets that line widen the
    // window if it is longer than the table.
    if (window.left + total + 3 * t.ofsx > desktop.right) {
        y += POPUP_ROW_STEP;
        textcursor_out(dc, t.ofsx, y, txt(STR_HINT_SCROLL), t.text, &total, 1);
        y += POPUP_ROW_STEP;
    }
    popup_resize(total + 3 * t.ofsx, y + t.ofsy);
}

void popup_drvcmp(manager_t *manager, HDC dc, RECT rect, int32_t index) {
    drvitem_t *row = device_row(manager, index);
    state_t *state = manager ? state_of(manager) : nullptr;
    if (!row || !state || !row->devicematch->device) return;
    popup_theme_t t = popup_theme();
    const device_t *device = row->devicematch->device;
    const driver_t *driver = device_getdriver(device, state);
    const hwidmatch_t *hw = row->hwidmatch;
    // Half of the current client width, which may still be that of an earlier popup. The resize at
    // the end changes it, and the paint that follows uses the new middle.
    int half = rect.right / 2;

    comparison_t cmp = compare(driver, hw, state);
    // Upper case is only for display; draw_idlist compares without regard to case.
    std::wstring installed_id =
        driver ? upper(state_gettext(state, driver->MatchingDeviceId)) : std::wstring();
    std::wstring candidate_id = hw ? wide(hwidmatch_gethwid(hw)) : std::wstring();

    textcursor_t c = {dc, t.ofsx, t.ofsy, t.wy, 0, t.text, 0, nullptr, 1};
    cmp_analysis(&c, t, hw, state, index);
    cmp_device(&c, t, device, state);
    int left_end = c.y;

    // The right column starts again at the top. max_width is not reset, so it ends up as the
    // widest line of either column.
    c.y = t.ofsy;
    int which = cmp_idlists(&c, t, device, state, half, installed_id, candidate_id);
    // With just one driver, which would name that one as soon as an ID matches, and its ID would
    // be highlighted as better than nothing.
    if (driver && hw) cmp.id = which;

    // The lower half starts one line below the taller column: ends at 200 and 260 with wy 16 give
    // 276, and the dividing line lies in the middle of the gap, at 268.
    c.y = std::max(left_end, c.y) + t.wy;
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    if (driver || hw) draw_line(dc, 0, c.y - t.wy / 2, rect.right, c.y - t.wy / 2);
    if (device->HardwareID || hw) draw_line(dc, half, 0, half, rect.bottom);
    SelectObject(dc, old_pen);

    // Both drivers start at the same top so that their lines face each other; bottom keeps the
    // lower end of the two.
    int top = c.y, bottom = c.y;
    if (driver) {
        cmp_installed(&c, t, driver, state, cmp, installed_id);
        bottom = c.y;
    }
    if (hw) {
        c.y = top;
        cmp_candidate(&c, t, hw, half, cmp);
        bottom = std::max(bottom, c.y);
    }
    c.y = bottom;
    // Without hardware IDs and a candidate the window needs one column only. Halving cancels the
    // doubling below: 300 becomes 150, and twice that is 300 again.
    if (!device->HardwareID && !hw) c.max_width /= 2;
    popup_resize(2 * c.max_width + 4 * t.ofsx + 2 * POPUP_INDENT, c.y + t.ofsy);
}

void popup_forget() {
    // Both are cleared before the window is hidden, because ShowWindow sends WM_WINDOWPOSCHANGING
    // at once; with PT_HINT still set, size_hint would run with text id -1.
    popup_item = -1;
    popup_type = PT_NONE;
    if (hPopup) ShowWindow(hPopup, SW_HIDE);
}

// --- the window ----------------------------------------------------------------------------------------

namespace {

void paint_hint(HDC dc, RECT rect, const popup_theme_t &t) {
    rect.left += t.ofsx;
    rect.right -= t.ofsx;
    rect.top += t.ofsy;
    rect.bottom -= t.ofsy;
    SetTextColor(dc, t.text);
    // For a hint popup_item is the id of a language text; for the comparison and the driver table
    // it is a row of the list.
    DrawTextW(dc, txt(popup_item), -1, &rect, DT_WORDBREAK);
}

void popup_paint(HWND window) {
    RECT rect;
    GetClientRect(window, &rect);
    // Drawing goes to the canvas's localDC and must end with canvas_end, so no painter may leave
    // this function early on its own.
    canvas_begin(&canvas_popup, window, rect.right, rect.bottom);
    HDC dc = canvas_popup.localDC;
    box_draw(dc, 0, 0, rect.right, rect.bottom, BOX_POPUP);
    HGDIOBJ old_font = hFont ? SelectObject(dc, hFont) : nullptr;
    // Loaded once, so that one paint works on one list from start to end.
    manager_t *manager = manager_cur.load();
    switch (popup_type) {
    case PT_HINT: paint_hint(dc, rect, popup_theme()); break;
    case PT_SYSINFO: popup_sysinfo(manager, dc); break;
    case PT_DRVCMP: popup_drvcmp(manager, dc, rect, popup_item); break;
    case PT_DRVLIST: popup_drvlist(manager, dc, rect, popup_item); break;
    case PT_ABOUT: popup_about(dc); break;
    default: break;
    }
    if (old_font) SelectObject(dc, old_font);
    canvas_end(&canvas_popup);
}

// A hint's size is known before it is painted: its text, word-wrapped to at most WX.
void size_hint(HWND window, WINDOWPOS *pos) {
    popup_theme_t t = popup_theme();
    HDC dc = GetDC(window);
    if (!dc) return;
    HGDIOBJ old_font = hFont ? SelectObject(dc, hFont) : nullptr;
    // DT_CALCRECT draws nothing and sets the rectangle to the wrapped text's size. Font and
    // word-break flag must be those of paint_hint, or the text would wrap differently from what
    // was measured.
    RECT rect = {0, 0, t.wx, popup_wy};
    DrawTextW(dc, txt(popup_item), -1, &rect, DT_WORDBREAK | DT_CALCRECT);
    if (old_font) SelectObject(dc, old_font);
    ReleaseDC(window, dc);
    AdjustWindowRectEx(&rect, WS_POPUP | WS_BORDER, FALSE, 0);
    // Stores the size for later placements, while the two lines after it change the move in
    // progress.
    popup_resize(rect.right - rect.left + 2 * t.ofsx, rect.bottom - rect.top + 2 * t.ofsy);
    pos->cx = rect.right + 2 * t.ofsx;
    pos->cy = rect.bottom + 2 * t.ofsy;
}

} // namespace

LRESULT CALLBACK popup_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: canvas_init(&canvas_popup); return 0;
    case WM_DESTROY: canvas_free(&canvas_popup); return 0;
    // Nonzero tells Windows that the background is done. popup_paint covers the whole client area
    // with the box, and erasing first would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: popup_paint(window); return 0;
    case WM_WINDOWPOSCHANGING:
        // The other popups get their size from their last paint through popup_resize; only a hint
        // can be measured this early.
        if (popup_type == PT_HINT) size_hint(window, reinterpret_cast<WINDOWPOS *>(lparam));
        return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}
