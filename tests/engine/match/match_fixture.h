// Builds analysed machines and driverpack collections record by record, so that matcher tests can
// show devices with problem codes, installed drivers with dates and matching IDs, notebooks and
// their makers, and INF lines of any shape.
#pragma once
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/base/hashtable.h"
#include "engine/base/heap.h"
#include "engine/base/options.h"
#include "engine/inf/inf.h"
#include "engine/library/driverpack.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"
#include "engine/match/matcher.h"

namespace fx {

inline wstr_t widen(const char *text) { return text_widen(text); }

// --- the analysed machine ------------------------------------------------------------------------

struct machine_t {
    state_t state;
};

// Stores the text with its terminator and returns its byte offset in the state's text heap, the
// form in which the records refer to texts.
inline int32_t text(state_t *state, const char *t) {
    wstr_t w = widen(t);
    return heap_memcpy(&state->text_handle, w.c_str(), static_cast<int32_t>((w.size() + 1) * sizeof(wchr_t)));
}

// A multi-string of the IDs; 0 (absent) for an empty list unless `present` is set.
inline int32_t multisz(state_t *state, std::initializer_list<const char *> ids, bool present = false) {
    if (ids.size() == 0 && !present) return 0;
    int32_t first = -1;
    // The IDs have to lie back to back, so nothing else may be added to the heap during the loop.
    // The empty text after it supplies the second zero that ends the list; with no IDs at all,
    // that empty text is the whole list.
    for (const char *id : ids) {
        int32_t at = text(state, id);
        if (first < 0) first = at;
    }
    int32_t end = text(state, "");
    return first < 0 ? end : first;
}

// Windows version as major*10+minor, bitness 32 or 64.
inline void os(state_t *state, int32_t ver, int32_t bits) {
    state->osversion.dwMajorVersion = static_cast<uint32_t>(ver / 10);
    state->osversion.dwMinorVersion = static_cast<uint32_t>(ver % 10);
    state->architecture = bits == 64 ? ARCH_64BIT : ARCH_32BIT;
}

// Without arguments the machine is a 64-bit Windows 7 (6.1).
inline void machine_init(machine_t *m, int32_t ver = 61, int32_t bits = 64) {
    state_init(&m->state);
    os(&m->state, ver, bits);
}

inline void machine_free(machine_t *m) { state_free(&m->state); }

// Returns the device's index, which driver() needs to attach an installed driver. An empty
// compatible list is stored as offset 0, meaning absent.
inline int32_t device(state_t *state, std::initializer_list<const char *> hwids,
                      std::initializer_list<const char *> compat = {}, uint32_t problem = 0) {
    int32_t hw = multisz(state, hwids);
    int32_t cid = multisz(state, compat);
    int32_t index = heap_allocitem_index(&state->devices_handle);
    // The pointer is taken after the allocation, which may move the list; for the same reason the
    // function returns an index and not a pointer.
    device_t *d = &state->devices_list[index];
    // -1 marks a device without an installed driver, until driver() links one.
    d->driver_index = -1;
    d->HardwareID = hw;
    d->CompatibleIDs = cid;
    d->problem = problem;
    return index;
}

// The defaults describe an ordinary driver, so a test names just the fields it is about. In a
// version the third number is the year and the last four are the version number.
struct driver_spec_t {
    const char *matching_id = "";
    const char *provider = "Vendor";
    const char *section_ext = "";
    version_t version{1, 1, 2010, 1, 0, 0, 0};
    int32_t catalogfile = 0;
    int32_t feature = 0;
    int32_t identifierscore = 0;
};

// Adds the driver record and links it to the device. A second call for the same device leaves the
// first record in the list but points the device at the new one.
inline int32_t driver(state_t *state, int32_t device_index, const driver_spec_t &shape) {
    int32_t matching = text(state, shape.matching_id);
    int32_t provider = text(state, shape.provider);
    int32_t ext = text(state, shape.section_ext);
    int32_t index = heap_allocitem_index(&state->drivers_handle);
    driver_t *drv = &state->drivers_list[index];
    drv->MatchingDeviceId = matching;
    drv->ProviderName = provider;
    drv->InfSectionExt = ext;
    drv->version = shape.version;
    drv->catalogfile = shape.catalogfile;
    drv->feature = shape.feature;
    drv->identifierscore = shape.identifierscore;
    state->devices_list[device_index].driver_index = index;
    return index;
}

// --- driverpacks -----------------------------------------------------------------------------------

inline int32_t atext(driverpack_t *drp, const char *t) {
    return heap_memcpyz(&drp->text_handle, t, static_cast<int32_t>(std::strlen(t)));
}

struct inf_spec_t {
    const char *path = "drv\\";
    const char *name = "a.inf";
    version_t version{1, 1, 2012, 1, 0, 0, 0};
    int32_t checksum = 1;
    // Both arrays are indexed by the key's number, and a null entry means that the INF lacks that
    // key.
    const char *catalog[VERSIONKEY_COUNT] = {}; // catalog keys 3..7: file names
    const char *osattr[VERSIONKEY_COUNT] = {};  // catalog keys 3..7: OS attribute of that catalog
};

inline int32_t inf(driverpack_t *drp, const inf_spec_t &shape) {
    int32_t path = atext(drp, shape.path);
    int32_t name = atext(drp, shape.name);
    // Keys that are not given keep offset 0, which the getters read as an empty text.
    int32_t fields[VERSIONKEY_COUNT] = {}, cats[VERSIONKEY_COUNT] = {};
    for (int32_t k = 0; k < VERSIONKEY_COUNT; k++) {
        if (shape.catalog[k]) fields[k] = atext(drp, shape.catalog[k]);
        if (shape.osattr[k]) cats[k] = atext(drp, shape.osattr[k]);
    }
    int32_t index = heap_allocitem_index(&drp->inffile_handle);
    inffile_t *f = &drp->inffile_list[index];
    f->infpath = path;
    f->inffilename = name;
    std::memcpy(f->fields, fields, sizeof fields);
    std::memcpy(f->cats, cats, sizeof cats);
    f->version = shape.version;
    f->checksum = shape.checksum;
    f->infsize = 100;
    return index;
}

// A [Manufacturer] line: its name and its section list (base name, then decorations).
inline int32_t manufacturer(driverpack_t *drp, int32_t inf_index, const char *name,
                            std::initializer_list<const char *> sections) {
    int32_t name_at = atext(drp, name);
    // Serves as a plain byte buffer for the offsets, which may contain zero bytes; the copy
    // therefore goes by size and not by terminator.
    std::string offsets;
    for (const char *s : sections) {
        int32_t at = atext(drp, s);
        offsets.append(reinterpret_cast<const char *>(&at), sizeof at);
    }
    int32_t list = heap_memcpyz(&drp->text_handle, offsets.data(), static_cast<int32_t>(offsets.size()));
    int32_t index = heap_allocitem_index(&drp->manufacturer_handle);
    manufacturer_t *m = &drp->manufacturer_list[index];
    m->inffile_index = inf_index;
    m->manufacturer = name_at;
    m->sections = list;
    m->sections_n = static_cast<int32_t>(sections.size());
    return index;
}

// section_index selects from the manufacturer's section list, 0 being the undecorated base name.
// picked is the install section chosen for the line, kept apart from the name written in the INF.
struct line_spec_t {
    int32_t section_index = 0;
    const char *desc = "Device";
    const char *install = "DDInstall";
    const char *picked = "ddinstall.nt";
    uint8_t feature = FEATURE_NONE;
};

// A models line with its IDs (upper-cased as the parser stores them); returns its first hwid_t.
inline int32_t line(driverpack_t *drp, int32_t manufacturer_index, std::initializer_list<const char *> ids,
                    const line_spec_t &shape = {}) {
    int32_t desc = atext(drp, shape.desc), install = atext(drp, shape.install),
            picked = atext(drp, shape.picked);
    int32_t desc_index = heap_allocitem_index(&drp->desc_handle);
    desc_t *d = &drp->desc_list[desc_index];
    d->manufacturer_index = manufacturer_index;
    d->section_index = shape.section_index;
    d->desc = desc;
    d->install = install;
    d->install_picked = picked;
    d->feature = shape.feature;
    // The count before the loop is the index that the first new record will get.
    int32_t first = drp->HWID_handle.itemcount;
    int16_t pos = 0;
    for (const char *id : ids) {
        std::string upper(id);
        // The code in finish() is computed from these exact characters, so an ID left in mixed
        // case would get a different code from its upper-case form.
        strtoupper(upper.data(), static_cast<int32_t>(upper.size()));
        int32_t at = atext(drp, upper.c_str());
        int32_t index = heap_allocitem_index(&drp->HWID_handle);
        drp->HWID_list[index].desc_index = desc_index;
        drp->HWID_list[index].inf_pos = pos++;
        drp->HWID_list[index].HWID = at;
    }
    return first;
}

// The code -> record table, as indexing or an index load leaves it.
inline void finish(driverpack_t *drp) {
    int32_t n = drp->HWID_handle.itemcount;
    // Half as many slots as records, but at least one: 5 records give 2 slots, and 0 or 1 record
    // gives 1.
    hash_init(&drp->indexes, ID_INDEXES, n / 2 > 0 ? n / 2 : 1, HASH_FLAG_INTKEY);
    for (int32_t j = 0; j < n; j++) {
        const char *id = drp->text + drp->HWID_list[j].HWID;
        uint32_t code = hash_getcode(id, static_cast<int32_t>(std::strlen(id)));
        // The key is the ID's code and the value is the record's index j.
        hash_add(&drp->indexes, &code, sizeof code, j, HASH_MODE_ADD);
    }
    drp->indexes_made = 1;
}

struct library_t {
    collection_t col;
};

inline void library_init(library_t *lib) {
    collection_init(&lib->col, W_("drivers"), W_("indexes"), W_("txt"), 0);
}
inline driverpack_t *pack(library_t *lib, const char *name) {
    return collection_adddriverpack(&lib->col, W_("drivers"), widen(name).c_str());
}
inline void library_free(library_t *lib) { collection_free(&lib->col); }

// A driverpack with one INF, one manufacturer with the given sections, and one line per call of
// `line`; the simplest shape most tests need.
struct simple_inf_t {
    driverpack_t *drp;
    int32_t inf;
    int32_t manufacturer;
};

// Adds no models line: pass the returned manufacturer index to line(), and call finish() once all
// lines are in.
inline simple_inf_t simple(driverpack_t *drp, const inf_spec_t &shape = {},
                           std::initializer_list<const char *> sections = {"models"}) {
    simple_inf_t s{drp, 0, 0};
    s.inf = inf(drp, shape);
    s.manufacturer = manufacturer(drp, s.inf, "Maker", sections);
    return s;
}

// --- matching --------------------------------------------------------------------------------------

struct run_t {
    matcher_t matcher;
};

// The steps build on each other: populate fills the lists that sort then orders. Devices, drivers
// and finished driverpacks have to be in place before the call, and must stay alive while the
// candidates are read, since these refer back to the driverpack's records.
inline void match(run_t *run, state_t *state, collection_t *col) {
    matcher_init(&run->matcher, state, col);
    matcher_populate(&run->matcher);
    matcher_sort(&run->matcher);
}

inline void unmatch(run_t *run) { matcher_free(&run->matcher); }

inline devicematch_t *dev(run_t *run, int32_t i) { return &run->matcher.devicematch_list[i]; }
// The candidates of all devices share one list, with a device's own starting at start_matches. k
// counts from there in sorted order and is not checked against the number of candidates.
inline hwidmatch_t *cand(run_t *run, int32_t device, int32_t k) {
    return &run->matcher.hwidmatch_list[dev(run, device)->start_matches + k];
}

} // namespace fx
