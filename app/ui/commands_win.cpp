// What the main window's commands do: panel rows, shortcuts, the two context menus, the combo
// boxes, the file and folder choosers and the hardware-ID tools.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "app/list/filter.h"
#include "app/install/install.h"
#include "app/list/manager.h"
#include "app/settings.h"
#include "app/ui/commands.h"
#include "app/ui/draw.h"
#include "app/ui/listwnd.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"
#include "engine/match/matcher.h"
#include "app/install/autoclicker.h"
#include "app/install/installer.h"
#include "app/ui/popup.h"
#include "app/watch/drivecheck.h"
#include "app/watch/monitor.h"

namespace {

constexpr DWORD SNAPSHOT_NAME_CHARS = 4096;
constexpr wchar_t SNAPSHOT_EXTENSION[] = L"snp";
constexpr wchar_t ROLLBACK_WOW64[] = L"/c %windir%\\Sysnative\\rstrui.exe";
constexpr wchar_t ROLLBACK_XP[] = L"/c %windir%\\system32\\Restore\\rstrui.exe";
constexpr int AUTOCLICKER_DUMP_ALL = 2;

state_t *shown_state() {
    manager_t *m = manager_cur.load();
    return m && m->matcher ? m->matcher->state : nullptr;
}

drvitem_t *menu_row() {
    manager_t *m = manager_cur.load();
    if (!m || popup_item < 0 || popup_item >= manager_count(m)) return nullptr;
    return manager_row(m, popup_item);
}

// The folder is this process's own TEMP, never the TEMP text of a snapshot on show.
void set_extractdir_default() { install_setextractdir(); }

// --- panel commands ---

void filters_from_panels() {
    int32_t bits = 0;
    for (int p = 0; p < PANEL_COUNT; p++) {
        const panel_t &panel = panels[p];
        int32_t count = panel.items[0].action;
        for (int32_t r = 1; r <= count; r++) {
            const panelitem_t &row = panel.items[r];
            if (row.type == ROW_CHECKBOX && row.checked && row.action >= CMD_FILTER_FIRST &&
                row.action <= CMD_FILTER_LAST)
                bits += 1 << row.action;
        }
    }
    filters = bits;
    manager_t *m = manager_cur.load();
    manager_filter(m, filters);
    manager_setpos(m);
}

void install_command() {
    if (installmode != INSTALLMODE_NONE) return;
    set_extractdir_default();
    install_start(INSTFLAG_INSTALL);
}

void restorepoint_option() {
    const panelitem_t *row = panelrow_byaction(CMD_OPT_RESTOREPOINT);
    drvitem_t *item = manager_row(manager_cur.load(), FIXED_RESTOREPOINT);
    if (!row) return;
    item->checked = row->checked ? (item->checked | CHECKED_MARK) : (item->checked & ~CHECKED_MARK);
    redrawfield();
}

void panel_command(int id) {
    manager_t *m = manager_cur.load();
    if (id >= CMD_FILTER_FIRST && id <= CMD_FILTER_LAST) return filters_from_panels();
    switch (id) {
    case CMD_INSTALL: install_command(); break;
    // The main window's repaint also repaints the list, and brings the Install button's count
    // and the restore-point box up to date with the new check marks.
    case CMD_SELECT_ALL:
        manager_selectall(m);
        redrawmainwnd();
        break;
    case CMD_SELECT_NONE:
        manager_selectnone(m);
        redrawmainwnd();
        break;
    case CMD_OPENLOGS:
        ShellExecuteW(nullptr, L"explore", log_dir_full, nullptr, nullptr, SW_SHOWNORMAL);
        break;
    case CMD_SNAPSHOT: snapshot_choose(); break;
    case CMD_EXTRACT: extractto(); break;
    case CMD_DRVDIR: drpdir_choose(); break;
    case CMD_OPT_RESTOREPOINT: restorepoint_option(); break;
    default: break;
    }
}

// --- menu commands ---

// The installed driver's INF of the menu's row, as a full path; empty when the row's device has
// none, or when the state's texts are not a plain INF name in a local folder (a snapshot may
// carry anything).
std::wstring installed_inf_path() {
    drvitem_t *row = menu_row();
    state_t *state = shown_state();
    if (!row || !row->devicematch || !row->devicematch->driver || !state) return {};
    std::wstring folder = state_gettext(state, state->windir);
    std::wstring name = state_gettext(state, row->devicematch->driver->InfPath);
    if (!folder_is_local(folder) || !inf_name_is_plain(name)) {
        log_err("ERROR in installed_inf_path(): refused '%ws' in '%ws'\n", name.c_str(), folder.c_str());
        return {};
    }
    if (folder.back() != L'\\') folder += L'\\';
    return folder + name;
}

void rollback() {
    run_command(L"cmd", ROLLBACK_WOW64, SW_HIDE, 0);
    run_command(L"cmd", ROLLBACK_XP, SW_HIDE, 0);
}

void menu_command(int id) {
    manager_t *m = manager_cur.load();
    switch (id) {
    case CMD_ITEM_TOGGLE:
        if (menu_row()) manager_toggle(m, popup_item);
        redrawfield();
        break;
    case CMD_ITEM_EXPAND:
        if (popup_item == FIXED_RESTOREPOINT)
            rollback();
        else if (menu_row())
            manager_expand(m, popup_item);
        break;
    case CMD_OPENINF:
        if (std::wstring path = installed_inf_path(); !path.empty())
            run_command(L"open", path.c_str(), SW_SHOWNORMAL, 0);
        break;
    case CMD_LOCATEINF:
        if (std::wstring path = installed_inf_path(); !path.empty())
            run_command(L"explorer.exe", (L"/select," + path).c_str(), SW_SHOWNORMAL, 0);
        break;
    case CMD_EMUL_32:
        virt_arch = 32;
        mainwnd_rescan();
        break;
    case CMD_EMUL_64:
        virt_arch = 64;
        mainwnd_rescan();
        break;
    case CMD_DEVMGR: run_command(L"devmgmt.msc", L"", SW_SHOWNORMAL, 0); break;
    case CMD_DISINSTALL: flags ^= FLAG_DISABLEINSTALL; break;
    case CMD_DISRESTPNT:
        flags ^= FLAG_NORESTOREPNT;
        manager_row(m, FIXED_RESTOREPOINT)->visible = (flags & FLAG_NORESTOREPNT) ? 0 : VISIBLE_FILTER;
        manager_setpos(m);
        break;
    default: break;
    }
}

// --- hardware-ID commands ---

void clipboard_copy(const std::wstring &text) {
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) return;
    void *data = GlobalLock(block);
    if (!data) {
        GlobalFree(block);
        return;
    }
    memcpy(data, text.c_str(), bytes);
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    CloseClipboard();
}

void hwid_command(int id) {
    // A menu whose row went with a hand-over while it was open acts on no device at all; it
    // neither empties the clipboard nor starts a search.
    if (!menu_row()) return;
    std::wstring identifier = drvitem_gethwid(popup_item, id % CMD_HWID_STEP);
    if (id < CMD_HWID_SEARCH) {
        clipboard_copy(identifier);
        return;
    }
    wstr_t url = catalog_search_url(identifier);
    run_command(L"iexplore.exe", url.c_str(), SW_SHOWNORMAL, 0);
}

// --- combo boxes ---

std::wstring combo_text(HWND combo, int index) {
    LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

void lang_selected() {
    int index = static_cast<int>(SendMessageW(hLangCombo, CB_GETCURSEL, 0, 0));
    lang = combo_text(hLangCombo, index);
    lang_set(index);
    lang_refresh();
}

void theme_selected() {
    int index = static_cast<int>(SendMessageW(hThemeCombo, CB_GETCURSEL, 0, 0));
    theme = combo_text(hThemeCombo, index);
    theme_set(index);
    theme_refresh();
}

// --- menus ---

void track_menu(HMENU menu, HWND origin, int x, int y) {
    RECT rect;
    GetWindowRect(origin, &rect);
    SetForegroundWindow(hMain);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, x + rect.left, y + rect.top, 0, hMain, nullptr);
    DestroyMenu(menu);
}

UINT checked_if(bool on) { return MF_STRING | (on ? MF_CHECKED : MF_UNCHECKED); }

const wchar_t *text_or_empty(int32_t id) {
    const wchar_t *text = lang_text(id);
    return text ? text : L"";
}

// The identifiers of the menu's device, HardwareID strings first.
std::vector<std::wstring> row_identifiers(int item) {
    std::vector<std::wstring> ids;
    for (int n = 0;; n++) {
        std::wstring id = drvitem_gethwid(item, n);
        if (id.empty()) break;
        ids.push_back(id);
    }
    return ids;
}

HMENU identifier_menu(const std::vector<std::wstring> &ids, int base) {
    HMENU menu = CreatePopupMenu();
    for (size_t n = 0; n < ids.size() && n < CMD_HWID_STEP; n++)
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(base + n), escape_amp(ids[n]).c_str());
    return menu;
}

void append_multisz(std::vector<std::wstring> &out, const state_t *state, int32_t offset) {
    if (!offset) return;
    for (const wchar_t *s = state_gettext(state, offset); *s; s += wcslen(s) + 1) out.emplace_back(s);
}

} // namespace

panelitem_t *panelrow_byaction(int action) {
    for (panel_t &panel : panels)
        for (int32_t r = 1; r <= panel.items[0].action; r++)
            if (panel.items[r].action == action) return &panel.items[r];
    return nullptr;
}

void mainwnd_command(WPARAM wparam, LPARAM) {
    int id = LOWORD(wparam), code = HIWORD(wparam);
    if (id >= CMD_ITEM_TOGGLE && id <= CMD_DISRESTPNT) menu_command(id);
    if (id >= CMD_WINVER_FIRST && id <= CMD_WINVER_LAST) {
        virt_ver = winver_codes[id - CMD_WINVER_FIRST];
        mainwnd_rescan();
    }
    if (id >= CMD_HWID_COPY && id <= CMD_HWID_LAST) hwid_command(id);
    if (code == CBN_SELCHANGE && id == CMD_LANG_COMBO) return lang_selected();
    if (code == CBN_SELCHANGE && id == CMD_THEME_COMBO) return theme_selected();
    if (code == 0 && id <= CMD_OPT_RESTOREPOINT) panel_command(id);
}

std::wstring drvitem_gethwid(int item, int n) {
    manager_t *m = manager_cur.load();
    state_t *state = shown_state();
    if (!m || !state || item < 0 || item >= manager_count(m) || n < 0) return {};
    const devicematch_t *dm = manager_row(m, item)->devicematch;
    if (!dm || !dm->device) return {};
    std::vector<std::wstring> ids;
    append_multisz(ids, state, dm->device->HardwareID);
    append_multisz(ids, state, dm->device->CompatibleIDs);
    return static_cast<size_t>(n) < ids.size() ? ids[static_cast<size_t>(n)] : std::wstring();
}

void contextmenu_sysinfo(int x, int y) {
    state_t *state = shown_state();
    int32_t version =
        state ? static_cast<int32_t>(state->osversion.dwMajorVersion * 10 + state->osversion.dwMinorVersion)
              : 0;
    bool is64 = state && state->architecture == ARCH_64BIT;
    HMENU versions = CreatePopupMenu();
    for (int i = 0; i < WINVER_COUNT; i++)
        AppendMenuW(versions, checked_if(winver_codes[i] == version),
                    static_cast<UINT_PTR>(CMD_WINVER_FIRST + i), winver_names[i]);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(versions),
                text_or_empty(STR_SYS_WINVER));
    AppendMenuW(menu, checked_if(!is64), CMD_EMUL_32, text_or_empty(STR_SYS_32));
    AppendMenuW(menu, checked_if(is64), CMD_EMUL_64, text_or_empty(STR_SYS_64));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_DEVMGR, text_or_empty(STR_SYS_DEVICEMNG));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, checked_if(flags & FLAG_DISABLEINSTALL), CMD_DISINSTALL,
                text_or_empty(STR_SYS_DISINSTALL));
    AppendMenuW(menu, checked_if(flags & FLAG_NORESTOREPNT), CMD_DISRESTPNT,
                text_or_empty(STR_SYS_DISRESTPNT));
    track_menu(menu, hMain, x, y);
}

void contextmenu_item(int x, int y) {
    drvitem_t *row = menu_row();
    if (!row) return;
    HMENU menu = CreatePopupMenu();
    if (popup_item == FIXED_RESTOREPOINT) {
        AppendMenuW(menu, checked_if(row->checked & CHECKED_MARK), CMD_ITEM_TOGGLE,
                    text_or_empty(STR_REST_SCHEDULE));
        AppendMenuW(menu, MF_STRING, CMD_ITEM_EXPAND, text_or_empty(STR_REST_ROLLBACK));
    } else if (popup_item < FIXED_ITEM_COUNT) {
        DestroyMenu(menu);
        return;
    } else {
        std::vector<std::wstring> ids = row_identifiers(popup_item);
        UINT inf_state = MF_STRING | (row->devicematch && row->devicematch->driver ? 0 : MF_GRAYED);
        AppendMenuW(menu, checked_if(row->checked & CHECKED_MARK), CMD_ITEM_TOGGLE,
                    text_or_empty(STR_CONT_INSTALL));
        AppendMenuW(menu, checked_if(row->visible & VISIBLE_EXPANDED), CMD_ITEM_EXPAND,
                    text_or_empty(STR_CONT_SHOWALT));
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_POPUP | MF_STRING,
                    reinterpret_cast<UINT_PTR>(identifier_menu(ids, CMD_HWID_SEARCH)),
                    text_or_empty(STR_CONT_HWID_SEARCH));
        AppendMenuW(menu, MF_POPUP | MF_STRING,
                    reinterpret_cast<UINT_PTR>(identifier_menu(ids, CMD_HWID_COPY)),
                    text_or_empty(STR_CONT_HWID_CLIP));
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, inf_state, CMD_OPENINF, text_or_empty(STR_CONT_OPENINF));
        AppendMenuW(menu, inf_state, CMD_LOCATEINF, text_or_empty(STR_CONT_LOCATEINF));
    }
    track_menu(menu, hField, x, y);
}

void snapshot_choose() {
    vault_value_t filter_value = vault_value(&vault_lang, STR_OPENSNAPSHOT);
    std::wstring filter;
    if (filter_value.text) filter.assign(filter_value.text, static_cast<size_t>(filter_value.length));
    filter.append(2, L'\0'); // a list of pairs always ends with two NULs, whatever the file wrote
    std::wstring file = snapshot_file;
    file.resize(SNAPSHOT_NAME_CHARS, L'\0');
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hMain;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = SNAPSHOT_NAME_CHARS;
    ofn.lpstrDefExt = SNAPSHOT_EXTENSION;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn)) return;
    snapshot_file = file.c_str();
    runmode = RUNMODE_SNAPSHOT;
    mainwnd_rescan();
}

namespace {

// The folder browser; empty when cancelled.
std::wstring choose_folder() {
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BROWSEINFOW bi = {};
    bi.hwndOwner = hMain;
    bi.lpszTitle = text_or_empty(STR_EXTRACTFOLDER);
    bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    std::wstring folder;
    if (LPITEMIDLIST list = SHBrowseForFolderW(&bi)) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(list, path)) folder = path;
        CoTaskMemFree(list);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return folder;
}

} // namespace

void extractto() {
    if (installmode != INSTALLMODE_NONE) return;
    std::wstring folder = choose_folder();
    if (folder.empty()) return;
    install_extractto(folder.c_str()); // copies the program and gives extractdir its value back after
}

void drpdir_choose() {
    std::wstring folder = choose_folder();
    if (folder.empty()) return;
    drpext_dir = folder;
    mainwnd_rescan();
}
