// The keys of the two vaults: language text ids (STR_*), theme entries and box ids. Each list is
// written once; the enums and the key names as they appear in language and theme files are both
// generated from it, so an id and its name cannot drift apart. The order is the order of ids and
// is fixed: language and theme files name keys, but the program asks for them by id.
#pragma once
#include <cstdint>

// clang-format off

// A panel row's label and, right after it, its hint (the row's id + 1).
#define KEYS_WITH_HINT(X, name) X(name) X(name##_H)

#define LANG_KEYS(X)                                                                               \
    KEYS_WITH_HINT(X, STR_EMPTY)                                                                   \
    X(STR_LANG_NAME) X(STR_LANG_CODE)                                                              \
    /* panel rows of the main window */                                                            \
    KEYS_WITH_HINT(X, STR_SHOW_SYSINFO) KEYS_WITH_HINT(X, STR_INSTALL)                             \
    KEYS_WITH_HINT(X, STR_SELECT_ALL) KEYS_WITH_HINT(X, STR_SELECT_NONE)                           \
    KEYS_WITH_HINT(X, STR_LANG) KEYS_WITH_HINT(X, STR_THEME) KEYS_WITH_HINT(X, STR_EXPERT)         \
    KEYS_WITH_HINT(X, STR_OPENLOGS) KEYS_WITH_HINT(X, STR_SNAPSHOT) KEYS_WITH_HINT(X, STR_EXTRACT) \
    KEYS_WITH_HINT(X, STR_DRVDIR) KEYS_WITH_HINT(X, STR_SHOW_FOUND)                                \
    KEYS_WITH_HINT(X, STR_SHOW_MISSING) KEYS_WITH_HINT(X, STR_SHOW_NEWER)                          \
    KEYS_WITH_HINT(X, STR_SHOW_CURRENT) KEYS_WITH_HINT(X, STR_SHOW_OLD)                            \
    KEYS_WITH_HINT(X, STR_SHOW_BETTER) KEYS_WITH_HINT(X, STR_SHOW_WORSE_RANK)                      \
    KEYS_WITH_HINT(X, STR_SHOW_NOTFOUND) KEYS_WITH_HINT(X, STR_SHOW_NF_MISSING)                    \
    KEYS_WITH_HINT(X, STR_SHOW_NF_UNKNOWN) KEYS_WITH_HINT(X, STR_SHOW_NF_STANDARD)                 \
    KEYS_WITH_HINT(X, STR_SHOW_DISPLAY) KEYS_WITH_HINT(X, STR_SHOW_ONE)                            \
    KEYS_WITH_HINT(X, STR_SHOW_DUP) KEYS_WITH_HINT(X, STR_SHOW_INVALID)                            \
    KEYS_WITH_HINT(X, STR_OPTIONS) KEYS_WITH_HINT(X, STR_REBOOT)                                   \
    /* system information panel and popup */                                                      \
    X(STR_SYSINF_WINDOWS) X(STR_SYSINF_VERSION) X(STR_SYSINF_PLATFORM) X(STR_SYSINF_UPDATE)        \
    X(STR_SYSINF_SERVICEPACK) X(STR_SYSINF_SUITEMASK) X(STR_SYSINF_PRODUCTTYPE)                    \
    X(STR_SYSINF_ENVIRONMENT) X(STR_SYSINF_WINDIR) X(STR_SYSINF_TEMP) X(STR_SYSINF_MOTHERBOARD)   \
    X(STR_SYSINF_PRODUCT) X(STR_SYSINF_MODEL) X(STR_SYSINF_MANUF) X(STR_SYSINF_BATTERY)            \
    X(STR_SYSINF_AC_STATUS) X(STR_SYSINF_OFFLINE) X(STR_SYSINF_ONLINE) X(STR_SYSINF_UNKNOWN)       \
    X(STR_SYSINF_FLAGS) X(STR_SYSINF_HIGH) X(STR_SYSINF_LOW) X(STR_SYSINF_CRITICAL)                \
    X(STR_SYSINF_CHARGING) X(STR_SYSINF_NOBATTERY) X(STR_SYSINF_CHARGED) X(STR_SYSINF_LIFETIME)    \
    X(STR_SYSINF_FULLLIFETIME) X(STR_SYSINF_MINS) X(STR_SYSINF_MONITORS) X(STR_SYSINF_CM)          \
    X(STR_SYSINF_INCH) X(STR_SYSINF_WIDE) X(STR_SYSINF_MISC) X(STR_SYSINF_TYPE)                    \
    X(STR_SYSINF_LAPTOP) X(STR_SYSINF_DESKTOP) X(STR_SYSINF_LOCALE) X(STR_SYSINF_CPU_ARCH)         \
    X(STR_SYSINF_32BIT) X(STR_SYSINF_64BIT)                                                        \
    /* about popup */                                                                              \
    X(STR_ABOUT_VER) X(STR_ABOUT_DEV_TITLE) X(STR_ABOUT_DEV_LIST) X(STR_ABOUT_TESTERS_TITLE)       \
    X(STR_ABOUT_TESTERS_LIST) X(STR_ABOUT_LICENSE)                                                 \
    /* driver popups */                                                                            \
    X(STR_HINT_UNKNOWN) X(STR_HINT_ANALYSIS) X(STR_HINT_DRP) X(STR_HINT_DEVICE)                    \
    X(STR_HINT_HARDWAREID) X(STR_HINT_COMPID) X(STR_HINT_INSTDRV) X(STR_HINT_AVAILDRV)             \
    X(STR_HINT_AVAILDRVS) X(STR_HINT_MANUF) X(STR_HINT_PROVIDER) X(STR_HINT_DATE)                  \
    X(STR_HINT_VERSION) X(STR_HINT_ID) X(STR_HINT_INF) X(STR_HINT_SECTION) X(STR_HINT_SCORE)       \
    X(STR_HINT_SCROLL)                                                                             \
    /* a driver's context menu */                                                                  \
    X(STR_CONT_INSTALL) X(STR_CONT_SHOWALT) X(STR_CONT_OPENINF) X(STR_CONT_LOCATEINF)              \
    X(STR_CONT_HWID_SEARCH) X(STR_CONT_HWID_CLIP)                                                  \
    X(STR_OPENSNAPSHOT) X(STR_EXTRACTFOLDER)                                                       \
    /* device status */                                                                            \
    X(STR_STATUS_NOTPRESENT) X(STR_STATUS_DISABLED) X(STR_STATUS_DEVPROBLEM)                       \
    X(STR_STATUS_DRVPROBLEM) X(STR_STATUS_RUNNING) X(STR_STATUS_STOPPED)                           \
    /* driver status */                                                                            \
    X(STR_STATUS_INVALID) X(STR_STATUS_MISSING) X(STR_STATUS_NOTSIGNED) X(STR_STATUS_BETTER_NEW)   \
    X(STR_STATUS_SAME_NEW) X(STR_STATUS_WORSE_NEW) X(STR_STATUS_BETTER_CUR) X(STR_STATUS_SAME_CUR) \
    X(STR_STATUS_WORSE_CUR) X(STR_STATUS_BETTER_OLD) X(STR_STATUS_SAME_OLD)                        \
    X(STR_STATUS_WORSE_OLD) X(STR_STATUS_DUP) X(STR_STATUS_NF_MISSING) X(STR_STATUS_NF_UNKNOWN)    \
    X(STR_STATUS_NF_STANDARD)                                                                      \
    /* drive-root warnings */                                                                      \
    X(STR_VIRUS) KEYS_WITH_HINT(X, STR_VIRUS_AUTORUN) KEYS_WITH_HINT(X, STR_VIRUS_RECYCLER)        \
    KEYS_WITH_HINT(X, STR_VIRUS_HIDDEN)                                                            \
    /* fixed list rows */                                                                          \
    X(STR_CLOSE_SNAPSHOT) X(STR_EMPTYDRP) X(STR_CLOSE_DRPEXT) X(STR_NOUPDATES) X(STR_INITIALIZING) \
    /* installation, extraction and indexing */                                                    \
    X(STR_INST_EXTRACT) X(STR_INST_INSTALL) X(STR_INST_OK) X(STR_INST_REBOOT) X(STR_INST_FAILED)   \
    X(STR_INST_INSTALLING) X(STR_INST_COMPLITED) X(STR_INST_COMPLITED_RB) X(STR_INST_CLOSE)        \
    X(STR_EXTR_EXTRACTING) X(STR_EXTR_OK) X(STR_EXTR_FAILED) X(STR_INST_STOPPING) X(STR_INDEXING)  \
    X(STR_INDEXLZMA) X(STR_OF)                                                                     \
    /* restore point */                                                                            \
    KEYS_WITH_HINT(X, STR_RESTOREPOINT) X(STR_REST_SCHEDULE) X(STR_REST_ROLLBACK)                  \
    X(STR_REST_CREATING) X(STR_REST_CREATED) X(STR_REST_FAILED)                                    \
    X(STR_HINT_STOPINST) X(STR_HINT_STOPEXTR) X(STR_HINT_DRIVER)                                   \
    /* system-information context menu */                                                         \
    X(STR_SYS_WINVER) X(STR_SYS_32) X(STR_SYS_64) X(STR_SYS_DEVICEMNG) X(STR_SYS_DISINSTALL)       \
    X(STR_SYS_DISRESTPNT)

// The seven keys of a themed box: fill colour, outline colour, outline width, corner rounding,
// image name (a text), image anchor and image fill. pre and suf wrap each key's stem.
#define BOX_KEYS(X, pre, suf)                                                                      \
    X(pre##INSIDE_COLOR##suf) X(pre##OUTLINE_COLOR##suf) X(pre##OUTLINE_WIDTH##suf)                \
    X(pre##OUTLINE_ROUND##suf) X(pre##BITMAP_FILENAME##suf) X(pre##BITMAP_ANCHOR##suf)             \
    X(pre##BITMAP_FILL##suf)

// A box and its hover form.
#define BOX_KEYS_WITH_HOVER(X, pre, suf) BOX_KEYS(X, pre, suf) BOX_KEYS(X, pre, suf##_H)

// Panel n of the main window: place, size, box and hover box.
#define PANEL_KEYS(X, n)                                                                           \
    X(PANEL##n##_OFSX) X(PANEL##n##_OFSY) X(PANEL##n##_WX) X(PANEL##n##_WY)                        \
    BOX_KEYS_WITH_HOVER(X, PANEL##n##_, )

// A driver-list row style: box, hover box and the colours of its two text lines.
#define ROW_STYLE_KEYS(X, s)                                                                       \
    BOX_KEYS_WITH_HOVER(X, DRVITEM_, _##s) X(DRVITEM_TEXT1_COLOR_##s) X(DRVITEM_TEXT2_COLOR_##s)

// Row styles in theme order (box ids list them in another order, see BOX_IDS).
#define ROW_STYLES(X, Y)                                                                           \
    Y(X, IF) Y(X, IU) Y(X, VR) Y(X, D0) Y(X, D1) Y(X, D2) Y(X, DE) Y(X, BN) Y(X, SN) Y(X, WN)      \
    Y(X, BC) Y(X, SC) Y(X, WC) Y(X, BO) Y(X, SO) Y(X, WO) Y(X, MS) Y(X, IN) Y(X, DP) Y(X, NM)      \
    Y(X, NU) Y(X, NS)

#define THEME_KEYS(X)                                                                              \
    X(THEME_NAME)                                                                                  \
    /* named anchors */                                                                            \
    X(top_left) X(top_right) X(bottom_left) X(bottom_right) X(center_top) X(center_bottom)         \
    X(center_left) X(center_right) X(center)                                                       \
    /* named fills */                                                                              \
    X(none) X(htile) X(vtile) X(htile_vtile) X(hstr_vstr) X(hstr) X(vstr) X(htile_vstr)            \
    X(vtile_hstr) X(hstra) X(vstra) X(htile_vstra) X(vtile_hstra)                                  \
    X(FONT_NAME) X(FONT_SIZE)                                                                      \
    /* main window */                                                                              \
    X(MAINWND_TRANSPARENCY) X(MAINWND_TEXT_COLOR) X(MAINWND_WX) X(MAINWND_WY) X(MAINWND_MINX)      \
    X(MAINWND_MINY) BOX_KEYS(X, MAINWND_, )                                                        \
    /* popup */                                                                                    \
    X(POPUP_TRANSPARENCY) X(POPUP_TEXT_COLOR) X(POPUP_OFSX) X(POPUP_OFSY) X(POPUP_WX) X(POPUP_WY)  \
    BOX_KEYS(X, POPUP_, )                                                                          \
    X(POPUP_HWID_COLOR) X(POPUP_CMP_BETTER_COLOR) X(POPUP_CMP_INVALID_COLOR)                       \
    X(POPUP_LST_BETTER_COLOR) X(POPUP_LST_WORSE_COLOR) X(POPUP_LST_INVALID_COLOR)                  \
    /* progress bar, running and stopping */                                                       \
    BOX_KEYS(X, PROGR_, ) BOX_KEYS(X, PROGR_S_, )                                                  \
    /* panel defaults, then the 13 panels */                                                       \
    X(PANEL_LIST_OFSX) X(PANEL_OFSX) X(PANEL_OFSY) X(PANEL_WX) X(PANEL_WY)                         \
    BOX_KEYS_WITH_HOVER(X, PANEL_, )                                                               \
    PANEL_KEYS(X, 1) PANEL_KEYS(X, 2) PANEL_KEYS(X, 3) PANEL_KEYS(X, 4) PANEL_KEYS(X, 5)           \
    PANEL_KEYS(X, 6) PANEL_KEYS(X, 7) PANEL_KEYS(X, 8) PANEL_KEYS(X, 9) PANEL_KEYS(X, 10)          \
    PANEL_KEYS(X, 11) PANEL_KEYS(X, 12) PANEL_KEYS(X, 13)                                          \
    /* panel rows, check boxes, buttons */                                                         \
    X(PNLITEM_OFSX) X(PNLITEM_OFSY) X(PNLITEM_WY)                                                  \
    X(CHKBOX_TEXT_OFSX) X(CHKBOX_TEXT_COLOR) X(CHKBOX_TEXT_COLOR_H) X(CHKBOX_SIZE)                 \
    X(BUTTON_BITMAP_CHECKED) X(BUTTON_BITMAP_CHECKED_H) X(BUTTON_BITMAP_UNCHECKED)                 \
    X(BUTTON_BITMAP_UNCHECKED_H)                                                                   \
    BOX_KEYS_WITH_HOVER(X, BUTTON_, )                                                              \
    /* driver list window and its rows */                                                          \
    X(DRVLIST_OFSX) X(DRVLIST_OFSY) X(DRVLIST_WX) X(DRVLIST_WY) BOX_KEYS(X, DRVLIST_, )            \
    X(DRVITEM_WX) X(DRVITEM_WY) X(DRVITEM_OFSX) X(DRVITEM_OFSY) X(DRVITEM_LINE_INTEND)             \
    X(DRVITEM_LINE_COLOR) X(DRVITEM_LINE_WIDTH) X(DRVITEM_DIST_Y0) X(DRVITEM_DIST_Y1)              \
    X(ITEM_CHECKBOX_OFS_X) X(ITEM_CHECKBOX_OFS_Y) X(ITEM_CHECKBOX_SIZE) X(ITEM_ICON_OFS_X)         \
    X(ITEM_ICON_OFS_Y) X(ITEM_ICON_SIZE) X(ITEM_TEXT_OFS_X) X(ITEM_TEXT_OFS_Y) X(ITEM_TEXT_DIST_Y) \
    X(ITEM_EXPAND_UP) X(ITEM_EXPAND_UP_H) X(ITEM_EXPAND_DOWN) X(ITEM_EXPAND_DOWN_H)                \
    /* the generic row style, then the row styles */                                               \
    BOX_KEYS_WITH_HOVER(X, DRVITEM_, ) X(DRVITEM_TEXT1_COLOR) X(DRVITEM_TEXT2_COLOR)               \
    ROW_STYLES(X, ROW_STYLE_KEYS)

// Box ids: X(box name, theme entry of the box's INSIDE_COLOR key). A row style's boxes are
// BOX_DRVITEM_s and BOX_DRVITEM_s_H.
#define BOX_WITH_HOVER(X, name, key) X(name, key) X(name##_H, key##_H)
#define BOX_ROW_STYLE(X, s) BOX_WITH_HOVER(X, DRVITEM_##s, DRVITEM_INSIDE_COLOR_##s)
#define BOX_PANEL(X, n) BOX_WITH_HOVER(X, PANEL##n, PANEL##n##_INSIDE_COLOR)

#define BOX_IDS(X)                                                                                 \
    X(MAINWND, MAINWND_INSIDE_COLOR) X(POPUP, POPUP_INSIDE_COLOR) X(PROGR, PROGR_INSIDE_COLOR)     \
    BOX_WITH_HOVER(X, PANEL, PANEL_INSIDE_COLOR)                                                   \
    BOX_PANEL(X, 1) BOX_PANEL(X, 2) BOX_PANEL(X, 3) BOX_PANEL(X, 4) BOX_PANEL(X, 5)                \
    BOX_PANEL(X, 6) BOX_PANEL(X, 7) BOX_PANEL(X, 8) BOX_PANEL(X, 9) BOX_PANEL(X, 10)               \
    BOX_PANEL(X, 11) BOX_PANEL(X, 12) BOX_PANEL(X, 13)                                             \
    BOX_WITH_HOVER(X, BUTTON, BUTTON_INSIDE_COLOR)                                                 \
    X(DRVLIST, DRVLIST_INSIDE_COLOR)                                                               \
    BOX_WITH_HOVER(X, DRVITEM, DRVITEM_INSIDE_COLOR)                                               \
    BOX_ROW_STYLE(X, BN) BOX_ROW_STYLE(X, SN) BOX_ROW_STYLE(X, WN) BOX_ROW_STYLE(X, BC)            \
    BOX_ROW_STYLE(X, SC) BOX_ROW_STYLE(X, WC) BOX_ROW_STYLE(X, BO) BOX_ROW_STYLE(X, SO)            \
    BOX_ROW_STYLE(X, WO) BOX_ROW_STYLE(X, MS) BOX_ROW_STYLE(X, IN) BOX_ROW_STYLE(X, DP)            \
    BOX_ROW_STYLE(X, NM) BOX_ROW_STYLE(X, NU) BOX_ROW_STYLE(X, NS) BOX_ROW_STYLE(X, VR)            \
    BOX_ROW_STYLE(X, IF) BOX_ROW_STYLE(X, D0) BOX_ROW_STYLE(X, D1) BOX_ROW_STYLE(X, D2)            \
    BOX_ROW_STYLE(X, DE)                                                                           \
    X(PROGR_S, PROGR_S_INSIDE_COLOR)                                                               \
    BOX_ROW_STYLE(X, IU)

// clang-format on

#define KEYS_ENUM_ENTRY(name) name,
#define KEYS_BOX_ENUM_ENTRY(name, key) BOX_##name,

// Language text ids.
enum lang_id_t : int32_t { LANG_KEYS(KEYS_ENUM_ENTRY) STR_COUNT };
// Theme entries. The anchor and fill names are lower case because the files spell them so.
enum theme_id_t : int32_t { THEME_KEYS(KEYS_ENUM_ENTRY) THEME_COUNT };
// Themed boxes, each a group of seven consecutive theme entries.
enum box_id_t : int32_t { BOX_IDS(KEYS_BOX_ENUM_ENTRY) BOX_COUNT };

static_assert(STR_COUNT == 199 && STR_INSTALL == 6 && STR_INSTALL_H == 7 && STR_INST_OK == 169);
static_assert(THEME_COUNT == 750 && MAINWND_WX == 27 && PANEL1_OFSX == 90 && PNLITEM_OFSX == 324);
static_assert(DRVITEM_INSIDE_COLOR_IF == 398 && DRVITEM_TEXT2_COLOR_NS == 749);
static_assert(BOX_COUNT == 81 && BOX_DRVITEM_BN == 36 && BOX_PROGR_S == 78 && BOX_DRVITEM_IU_H == 80);

// The box keys, as offsets from a box's INSIDE_COLOR entry.
enum : int32_t {
    BOXKEY_INSIDE_COLOR = 0,
    BOXKEY_OUTLINE_COLOR = 1,
    BOXKEY_OUTLINE_WIDTH = 2,
    BOXKEY_OUTLINE_ROUND = 3,
    BOXKEY_BITMAP_FILENAME = 4,
    BOXKEY_BITMAP_ANCHOR = 5,
    BOXKEY_BITMAP_FILL = 6,
    BOXKEY_COUNT = 7,
};

// Anchor bits of a box image (a BITMAP_ANCHOR value): 0 is the top left corner.
enum : int32_t { ANCHOR_RIGHT = 1, ANCHOR_BOTTOM = 2, ANCHOR_HCENTER = 4, ANCHOR_VCENTER = 8 };
// Fill bits of a box image (a BITMAP_FILL value).
enum : int32_t { FILL_HTILE = 1, FILL_VTILE = 2, FILL_HSTRETCH = 4, FILL_VSTRETCH = 8, FILL_ASPECT = 16 };

// Per box id, the theme entry of its INSIDE_COLOR key.
extern const int32_t boxindex[BOX_COUNT];
// Key names as written in files, indexed by id.
extern const char *const lang_key_names[STR_COUNT];
extern const char *const theme_key_names[THEME_COUNT];
