// The driver list model: one matcher turned into the ordered rows of the list. Eleven fixed rows
// carry notices and progress; then, for every device, one row per candidate driver (best first) or
// one row for a device without candidates. Each row holds its check mark, status, progress,
// visibility and animated position. Two managers exist; every hand-over fills the one not on show
// and switches `manager_cur` to it, so the list being drawn is never rebuilt in place.
//
// Nothing here draws: changes are announced through app/list/notify.h.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/base/heap.h"
#include "engine/base/wide.h"

struct matcher_t;
struct devicematch_t;
struct hwidmatch_t;

enum fixed_row_t : int32_t {
    FIXED_NONE = 0,
    FIXED_VIRUS_AUTORUN = 1,
    FIXED_VIRUS_RECYCLER = 2,
    FIXED_VIRUS_HIDDEN = 3,
    FIXED_NODRIVERS = 4,
    FIXED_NOUPDATES = 5,
    FIXED_DRPDIR = 6,
    FIXED_SNAPSHOT = 7,
    FIXED_INDEXING = 8,
    FIXED_INSTALL = 9,
    FIXED_RESTOREPOINT = 10,
    FIXED_ITEM_COUNT = 11,
};

// Bits of drvitem_t::visible; the row is shown when any is set.
enum : int32_t {
    VISIBLE_FILTER = 1,   // the filter passed it, or a fixed row is shown
    VISIBLE_EXPANDED = 2, // member of an expanded device group
    VISIBLE_KEPT = 4,     // kept after a collapse because it is checked
    VISIBLE_TAKEN = 9,    // in a previous list: the carry-over has taken this row
};

enum : int32_t {
    CHECKED_MARK = 1,         // bit of drvitem_t::checked
    DRVITEM_TEXT_SIZE = 1024, // wide characters of a fixed row's text, terminator included
    DRVITEM_STATUSTEXT_SIZE = 4096,
    // Positions are fixed point with this many fraction bits.
    DRVITEM_POS_SHIFT = 16,
};

// One row. Positions are in list pixels, 16.16 fixed point, 64 bits wide so that a list of any
// length lays out without wrapping; the integer y (drvitem_gety) is the row's top plus
// DRVITEM_DIST_Y0. The layout and animation write them on the window's thread only.
struct drvitem_t {
    devicematch_t *devicematch; // null for fixed rows
    hwidmatch_t *hwidmatch;     // null for fixed rows and for a device without candidates
    wchr_t text[DRVITEM_TEXT_SIZE];
    int32_t install_status; // language id of the row's status, 0 none
    int32_t val1;           // error code; indexing: current number; installation: rows done
    int32_t val2;           // indexing: number of driverpacks; installation: rows to do
    int32_t progress;       // per mille
    int32_t visible;        // VISIBLE_* bits
    int32_t checked;        // CHECKED_MARK
    int32_t group_head;     // 1 on a device's first row and on every fixed row
    int32_t group;          // fixed rows: their index; device rows: 11 + the device's place
    int32_t devindex;       // index of the devicematch in the matcher
    alignas(8) int64_t anim_from;
    int64_t anim_pos;
    int64_t anim_to;
    int64_t anim_speed; // fixed point pixels per millisecond
};

struct manager_t {
    matcher_t *matcher;    // not owned
    drvitem_t *items_list; // rewritten by items_handle
    heap_t items_handle;   // ID_MANAGER; item count = number of rows
    uint32_t anim_start;   // tick count at which the current move started
    // Set by the style preview, cleared when the list is populated again. The next load reads it
    // (manager_ispreview) to leave the external driverpack folder, and the carry-over ignores a
    // previous list that carries it.
    int32_t preview;
};

// The two lists and the one on show. manager_cur is switched by the hand-over on the window's
// thread and read by every thread.
extern manager_t manager_pair[2];
extern std::atomic<manager_t *> manager_cur;

// Integer y of a position, and a position of an integer y.
inline int64_t drvitem_topos(int64_t y) { return y * (int64_t{1} << DRVITEM_POS_SHIFT); }
inline int64_t drvitem_gety(int64_t pos) { return pos >> DRVITEM_POS_SHIFT; }

// Stores the matcher, creates the row heap and the eleven fixed rows.
void manager_init(manager_t *manager, matcher_t *matcher);
void manager_freeitems(manager_t *manager);
// Device indexes of the matcher in list order: devices with candidates by the driverpack file
// name of their best candidate, then the others. `order` holds one entry per device.
void manager_sortdevices(const matcher_t *matcher, int32_t *order);
// Rebuilds the device rows from the matcher; rows 0-10 stay as they are; every device row starts
// hidden until manager_filter runs. Ends a style preview.
void manager_populate(manager_t *manager);
// Sets a fixed row's text (cut to fit) and progress and shows it; asks for a repaint. The caller
// lays the list out. Callable from any thread.
void manager_settext(manager_t *manager, int32_t index, const wchr_t *text, int32_t progress);

void manager_selectall(manager_t *manager);
void manager_selectnone(manager_t *manager);
void manager_toggle(manager_t *manager, int32_t index);
void manager_expand(manager_t *manager, int32_t index);
// Dismisses a finished installation or extraction and asks for a fresh load.
void manager_installclose(manager_t *manager);

// The status line of a device row; `size` wide characters, always terminated.
void drvitem_statustext(wchr_t *out, size_t size, const drvitem_t *row);
// Themed box id of row `index` of a list, and of the list on show.
int32_t manager_rowbox(const manager_t *manager, int32_t index);
int32_t drvitem_box(int32_t index);
// The list report in the log, under LOG_VERBOSE_MANAGER.
void manager_print(const manager_t *manager);

// Whether the list carries the style-preview mark.
int32_t manager_ispreview(const manager_t *manager);

// Row count and a row; the caller keeps the index in range.
inline int32_t manager_count(const manager_t *manager) { return manager->items_handle.itemcount; }
inline drvitem_t *manager_row(const manager_t *manager, int32_t index) { return &manager->items_list[index]; }
