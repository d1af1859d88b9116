// Driver lists over matchers built record by record: devices with descriptions, driver keys,
// instance paths and problem codes, each with candidates of chosen driverpacks, INFs, statuses
// and validities, in matcher order. Also the stand-ins for what the window and the vaults
// provide, which count what the list asks of them. Include it from one test file only: the
// application library is built for Windows only, so the list's portable units are compiled in here.
#pragma once
#include "app/list/carry.cpp"
#include "app/list/filter.cpp"
#include "app/list/manager.cpp"
#include "app/list/notify.cpp"
#include "app/list/preview.cpp"
#include "app/list/progress.cpp"
#include "app/list/status.cpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "app/install/install.h"
#include "app/list/carry.h"
#include "app/list/filter.h"
#include "app/list/manager.h"
#include "app/list/notify.h"
#include "app/settings.h"
#include "app/ui/keys.h"
#include "app/ui/vault.h"
#include "engine/match/validity.h"
#include "tests/engine/match/match_fixture.h"

// --- stand-ins ---------------------------------------------------------------------------------

std::atomic<int32_t> installmode{INSTALLMODE_NONE};
std::atomic<int32_t> install_flags{0};
std::atomic<int32_t> install_item{0};
int32_t filters = FLT_DEFAULT;
std::wstring drpext_dir;

namespace lx {

constexpr int32_t DIST_Y0 = 25;

// Language texts read "<id>"; with `no_language` set there is no text, as before a language is
// applied.
inline bool no_language = false;
inline const wchr_t *text_of(int32_t id) {
    static std::vector<wstr_t> texts;
    if (texts.empty())
        for (int32_t i = 0; i < STR_COUNT; i++) {
            std::string text = std::to_string(i);
            texts.push_back(W_("<") + text_widen(text) + W_(">"));
        }
    return no_language || id < 0 || id >= STR_COUNT ? nullptr : texts[static_cast<size_t>(id)].c_str();
}
inline wstr_t t(int32_t id) { return text_of(id); }

struct calls_t {
    int repaint_list, repaint_main, layout, rescan;
    int restorepoint_box; // last value, -1 none
};
inline calls_t calls;
inline void reset_calls() { calls = {0, 0, 0, 0, -1}; }

inline void install_notify() {
    list_notify.repaint_list = [] { calls.repaint_list++; };
    list_notify.repaint_main = [] { calls.repaint_main++; };
    list_notify.layout = [](manager_t *) { calls.layout++; };
    list_notify.restorepoint_box = [](int32_t checked) { calls.restorepoint_box = checked; };
    list_notify.request_rescan = [] { calls.rescan++; };
    reset_calls();
}

} // namespace lx

const wchr_t *lang_text(int32_t id) { return lx::text_of(id); }
int32_t theme_value(int32_t id) { return id == DRVITEM_DIST_Y0 ? lx::DIST_Y0 : 0; }

namespace lx {

// --- what a test describes -----------------------------------------------------------------------

struct cand_t {
    int32_t pack;    // index into the world's driverpacks
    int32_t inf = 1; // INF checksum; each (pack, inf, id) is one hardware-ID record
    int32_t status = STATUS_NEW | STATUS_BETTER;
    int32_t validity = VALIDITY_CATALOG;
    int32_t decorscore = 1;
    const char *id = "PCI\\VEN_1";
};

struct dev_spec_t {
    const char *desc = "Device";
    const char *driver = "";   // driver key
    const char *instance = ""; // instance path
    uint32_t problem = 0;
    std::vector<cand_t> cands; // in matcher order; none: a device without candidates
    int32_t notfound = STATUS_NF_STANDARD;
};

// One load: a state, driverpacks and a matcher over them.
struct load_t {
    fx::machine_t m;
    fx::library_t lib;
    matcher_t matcher;
};

inline void load_free(load_t *load) {
    matcher_free(&load->matcher);
    fx::library_free(&load->lib);
    fx::machine_free(&load->m);
}

// The hardware-ID record of an INF line with one ID, made once per (pack, checksum, id).
inline int32_t record(driverpack_t *drp, int32_t checksum, const char *id) {
    for (int32_t h = 0; h < drp->HWID_handle.itemcount; h++) {
        const hwid_t *r = &drp->HWID_list[h];
        const desc_t *d = &drp->desc_list[r->desc_index];
        const inffile_t *f = &drp->inffile_list[drp->manufacturer_list[d->manufacturer_index].inffile_index];
        if (f->checksum == checksum && std::strcmp(drp->text + r->HWID, id) == 0) return h;
    }
    fx::inf_spec_t shape;
    shape.checksum = checksum;
    fx::simple_inf_t s = fx::simple(drp, shape);
    return fx::line(drp, s.manufacturer, {id});
}

inline std::unique_ptr<load_t> build(const std::vector<const char *> &packs,
                                     const std::vector<dev_spec_t> &devices) {
    auto load = std::make_unique<load_t>();
    fx::machine_init(&load->m);
    fx::library_init(&load->lib);
    state_t *state = &load->m.state;
    for (const char *name : packs) fx::pack(&load->lib, name);
    // The records of an archive come in one order whatever the devices, as two loads of one
    // archive give them.
    std::vector<std::tuple<int32_t, int32_t, std::string>> records;
    for (const dev_spec_t &d : devices)
        for (const cand_t &c : d.cands) records.emplace_back(c.pack, c.inf, c.id);
    std::sort(records.begin(), records.end());
    for (auto &[pack, inf, id] : records)
        record(load->lib.col.driverpack_list[static_cast<size_t>(pack)], inf, id.c_str());
    for (const dev_spec_t &d : devices) {
        int32_t index = fx::device(state, {"PCI\\VEN_1"});
        int32_t desc = fx::text(state, d.desc), driver = fx::text(state, d.driver),
                instance = fx::text(state, d.instance);
        device_t *device = &state->devices_list[index];
        device->Devicedesc = desc;
        device->Driver = driver;
        device->InstanceId = instance;
        device->problem = d.problem;
    }
    matcher_t *matcher = &load->matcher;
    matcher_init(matcher, state, &load->lib.col);
    for (size_t i = 0; i < devices.size(); i++) heap_allocitem_index(&matcher->devicematch_handle);
    for (size_t i = 0; i < devices.size(); i++) {
        const dev_spec_t &d = devices[i];
        devicematch_t *dm = &matcher->devicematch_list[i];
        dm->device = &state->devices_list[i];
        dm->start_matches = matcher->hwidmatch_handle.itemcount;
        dm->num_matches = static_cast<int32_t>(d.cands.size());
        dm->status = d.cands.empty() ? d.notfound : 0;
        if (d.cands.empty()) heap_allocitem_index(&matcher->hwidmatch_handle);
        for (const cand_t &c : d.cands) {
            driverpack_t *drp = load->lib.col.driverpack_list[static_cast<size_t>(c.pack)];
            int32_t h = record(drp, c.inf, c.id);
            int32_t slot = heap_allocitem_index(&matcher->hwidmatch_handle);
            hwidmatch_t *m = &matcher->hwidmatch_list[slot];
            hwidmatch_bind(m, drp, h);
            m->devicematch = dm;
            m->status = c.status;
            m->validity = c.validity;
            m->decorscore = c.decorscore;
        }
    }
    return load;
}

// A manager over a load, populated and filtered.
struct list_t {
    std::unique_ptr<load_t> load;
    manager_t manager;
};

inline void list_init(list_t *list, std::unique_ptr<load_t> load, int32_t filter = FLT_DEFAULT) {
    list->load = std::move(load);
    manager_init(&list->manager, &list->load->matcher);
    manager_populate(&list->manager);
    manager_filter(&list->manager, filter);
}

inline void list_free(list_t *list) {
    manager_freeitems(&list->manager);
    load_free(list->load.get());
}

inline drvitem_t *row(list_t *list, int32_t i) { return manager_row(&list->manager, i); }

// The device rows' visibility as a text of 0/1 per row, '|' between devices.
inline std::string visibility(const manager_t *manager) {
    std::string out;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        const drvitem_t *r = manager_row(manager, i);
        if (i > FIXED_ITEM_COUNT && r->group_head) out += '|';
        out += r->visible ? '1' : '0';
    }
    return out;
}

inline std::string marks(const manager_t *manager) {
    std::string out;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        const drvitem_t *r = manager_row(manager, i);
        if (i > FIXED_ITEM_COUNT && r->group_head) out += '|';
        out += r->checked ? 'x' : '.';
    }
    return out;
}

inline wstr_t status_of(const drvitem_t *r) {
    wchr_t buf[DRVITEM_STATUSTEXT_SIZE];
    drvitem_statustext(buf, DRVITEM_STATUSTEXT_SIZE, r);
    return buf;
}

} // namespace lx
