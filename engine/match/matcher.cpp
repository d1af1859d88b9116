#include "engine/match/matcher.h"

#include <chrono>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/base/hashtable.h"
#include "engine/base/log.h"
#include "engine/inf/decor.h"
#include "engine/library/driverpack.h"
#include "engine/machine/state.h"
#include "engine/match/score.h"
#include "engine/match/statetext.h"
#include "engine/match/validity.h"

namespace {

inline constexpr char INSTALL_NT_PART[] = ".nt";

int64_t populate_start;

// How many queries ahead of the current one a driverpack's bucket is asked for.
constexpr size_t PREFETCH_AHEAD = 8;
// How many items of each chain are asked for: the bucket and the links after it.
constexpr int32_t PREFETCH_DEPTH = 3;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

template <class T> int32_t record_count(const heap_t &heap, const T *list) {
    if (list == nullptr || heap.itemcount <= 0) return 0;
    int32_t fit = heap.used / static_cast<int32_t>(sizeof(T));
    return heap.itemcount < fit ? heap.itemcount : fit;
}

// One device ID to look up, and where it stands in the device's lists.
struct query_t {
    std::string id; // ANSI, upper case
    uint32_t code;
    uint32_t key_code; // hash_intkey_code of `code`: the same for every driverpack's table
    int32_t device;
    int32_t pos;
    int32_t is_hwid;
};

// A record whose ID text equals a query's.
struct hit_t {
    int32_t query;
    int32_t drp;
    int32_t HWID_index;
};

query_t make_query(std::string id, int32_t device, int32_t pos, int32_t is_hwid) {
    strtoupper(id.data(), static_cast<int32_t>(id.size()));
    uint32_t code = hash_getcode(id.data(), static_cast<int32_t>(id.size()));
    return {std::move(id), code, hash_intkey_code(static_cast<int32_t>(code)), device, pos, is_hwid};
}

void add_queries(const state_t *state, int32_t device, int32_t multisz, int32_t is_hwid,
                 std::vector<query_t> *queries) {
    if (multisz == 0) return;
    multisz_walk_t walk = multisz_begin(state, multisz);
    wview_t id;
    for (int32_t pos = 0; multisz_next(&walk, &id); pos++)
        queries->push_back(make_query(text_narrow(id), device, pos, is_hwid));
}

// Most lookups miss the cache in a large table; asking for the chains of the queries after `q`
// early lets the misses overlap. Each stage follows one more link of the chain that the stage
// before brought in.
void prefetch_ahead(driverpack_t *drp, const std::vector<query_t> &queries, size_t q) {
    for (int32_t depth = 0; depth < PREFETCH_DEPTH; depth++) {
        size_t ahead = q + static_cast<size_t>(PREFETCH_DEPTH - depth) * PREFETCH_AHEAD;
        if (ahead < queries.size()) hash_prefetch_int_chain(&drp->indexes, queries[ahead].key_code, depth);
    }
}

// Every hit of every query, ordered by query, then driverpack, then the table's chain order.
// The driverpacks are walked one at a time, so that each one's table stays in the cache while
// all queries pass through it.
std::vector<hit_t> find_hits(const collection_t *col, const std::vector<query_t> &queries) {
    std::vector<hit_t> found;
    std::vector<int32_t> per_query(queries.size() + 1, 0);
    const int32_t packs = static_cast<int32_t>(col->driverpack_list.size());
    for (int32_t p = 0; p < packs; p++) {
        driverpack_t *drp = col->driverpack_list[p];
        if (!drp->indexes_made || drp->indexes.size <= 0) continue;
        int32_t records = record_count(drp->HWID_handle, drp->HWID_list);
        for (size_t q = 0; q < queries.size(); q++) {
            prefetch_ahead(drp, queries, q);
            int found_one = 0;
            const query_t &query = queries[q];
            for (intptr_t v = hash_find_int(&drp->indexes, static_cast<int32_t>(query.code), query.key_code,
                                            &found_one);
                 found_one; v = hash_findnext_b(&drp->indexes, &found_one)) {
                if (v < 0 || v >= records) continue;
                hwidmatch_t probe{};
                hwidmatch_bind(&probe, drp, static_cast<int32_t>(v));
                // The code only finds the records; unrelated IDs share codes, so the text decides.
                if (queries[q].id != hwidmatch_gethwid(&probe)) continue;
                found.push_back({static_cast<int32_t>(q), p, static_cast<int32_t>(v)});
                per_query[q + 1]++;
            }
        }
    }
    // Counting sort by query; it keeps the driverpack-major order within each query.
    for (size_t q = 0; q < queries.size(); q++) per_query[q + 1] += per_query[q];
    std::vector<hit_t> hits(found.size());
    for (const hit_t &h : found) hits[per_query[h.query]++] = h;
    return hits;
}

void add_candidates(matcher_t *matcher, devicematch_t *dm, const query_t &query, const hit_t *hit,
                    const hit_t *end) {
    for (; hit != end; hit++) {
        auto *h = static_cast<hwidmatch_t *>(heap_allocitem_ptr(&matcher->hwidmatch_handle));
        hwidmatch_init(h, matcher->col->driverpack_list[hit->drp], hit->HWID_index, query.pos, query.is_hwid,
                       matcher->state, dm);
        dm->num_matches++;
    }
}

// The fields of hwidmatch_cmp, read once per candidate.
struct sortkey_t {
    int32_t validity;
    uint32_t score;
    int32_t year, month, day;
    int32_t decorscore;
    int32_t ostagscore;
    int32_t status;
};

sortkey_t sortkey_of(const hwidmatch_t *h) {
    const version_t *v = hwidmatch_getversion(h);
    return {h->validity, h->score,      v->year,       v->month,
            v->day,      h->decorscore, h->ostagscore, h->status & ~STATUS_DUP};
}

int32_t order(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Negative when b goes before a, as hwidmatch_cmp.
int32_t sortkey_cmp(const sortkey_t &a, const sortkey_t &b) {
    if (int32_t c = order(a.validity, b.validity)) return c;
    if (int32_t c = cmp_unsigned(b.score, a.score)) return c;
    if (int32_t c = order(a.year, b.year)) return c;
    if (int32_t c = order(a.month, b.month)) return c;
    if (int32_t c = order(a.day, b.day)) return c;
    if (int32_t c = order(a.decorscore, b.decorscore)) return c;
    if (int32_t c = order(a.ostagscore, b.ostagscore)) return c;
    return order(a.status, b.status);
}

// The order of a selection sort with whole-record swaps (for each position, the first strictly
// best of the rest is swapped in), found through a tournament tree over the positions so that a
// device with thousands of candidates costs n log n comparisons instead of n squared.
struct tournament_t {
    const std::vector<sortkey_t> *keys;
    std::vector<int32_t> at;   // at[position] = candidate standing there
    std::vector<int32_t> tree; // winner position of each node; -1 for a node without candidates
    int32_t leaves;

    int32_t winner(int32_t l, int32_t r) const {
        if (l < 0) return r;
        if (r < 0) return l;
        return sortkey_cmp((*keys)[at[l]], (*keys)[at[r]]) < 0 ? r : l;
    }
    void set(int32_t position, bool active) {
        int32_t node = leaves + position;
        tree[node] = active ? position : -1;
        for (node /= 2; node >= 1; node /= 2) tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
    }
};

std::vector<int32_t> selection_order(const std::vector<sortkey_t> &keys) {
    int32_t n = static_cast<int32_t>(keys.size());
    tournament_t t{&keys, {}, {}, 1};
    while (t.leaves < n) t.leaves *= 2;
    t.at.resize(n);
    t.tree.assign(2 * t.leaves, -1);
    for (int32_t p = 0; p < n; p++) {
        t.at[p] = p;
        t.tree[t.leaves + p] = p;
    }
    for (int32_t node = t.leaves - 1; node >= 1; node--)
        t.tree[node] = t.winner(t.tree[2 * node], t.tree[2 * node + 1]);
    for (int32_t i = 0; i + 1 < n; i++) {
        int32_t best = t.tree[1]; // positions before i are out of the tree
        if (best != i) {
            std::swap(t.at[i], t.at[best]);
            t.set(best, true);
        }
        t.set(i, false);
    }
    return t.at;
}

void sort_device(hwidmatch_t *list, int32_t n) {
    std::vector<sortkey_t> keys(n);
    for (int32_t i = 0; i < n; i++) keys[i] = sortkey_of(&list[i]);
    std::vector<int32_t> at = selection_order(keys);
    std::vector<hwidmatch_t> sorted(n);
    for (int32_t i = 0; i < n; i++) sorted[i] = list[at[i]];
    std::memcpy(static_cast<void *>(list), sorted.data(), sizeof(hwidmatch_t) * n);
}

// A later candidate with the INF checksum, ID text and models section of an earlier one.
void mark_duplicates(hwidmatch_t *list, int32_t n) {
    std::unordered_set<std::string> seen;
    char section[SECTION_NAME_MAX];
    for (int32_t i = 0; i < n; i++) {
        int32_t checksum = hwidmatch_getinfchecksum(&list[i]);
        hwidmatch_getsection(&list[i], section);
        std::string key(reinterpret_cast<const char *>(&checksum), sizeof checksum);
        key += hwidmatch_gethwid(&list[i]);
        key.push_back(0);
        key += section;
        if (!seen.insert(std::move(key)).second) list[i].status |= STATUS_DUP;
    }
}

} // namespace

driver_t *device_getdriver(const device_t *device, state_t *state) {
    int32_t index = device->driver_index;
    if (index < 0 || index >= record_count(state->drivers_handle, state->drivers_list)) return nullptr;
    return &state->drivers_list[index];
}

void matcher_init(matcher_t *matcher, state_t *state, collection_t *col) {
    matcher->state = state;
    matcher->col = col;
    heap_init(&matcher->devicematch_handle, ID_MATCHER, reinterpret_cast<void **>(&matcher->devicematch_list),
              0, sizeof(devicematch_t));
    heap_init(&matcher->hwidmatch_handle, ID_MATCHER, reinterpret_cast<void **>(&matcher->hwidmatch_list), 0,
              sizeof(hwidmatch_t));
}

void matcher_free(matcher_t *matcher) {
    heap_free(&matcher->devicematch_handle);
    heap_free(&matcher->hwidmatch_handle);
}

void devicematch_init(devicematch_t *devicematch, device_t *device, driver_t *driver, int32_t start) {
    devicematch->device = device;
    devicematch->driver = driver;
    devicematch->start_matches = start;
    devicematch->num_matches = 0;
    devicematch->status = 0;
}

void hwidmatch_init(hwidmatch_t *h, driverpack_t *drp, int32_t HWID_index, int32_t pos, int32_t is_hwid,
                    state_t *state, devicematch_t *devicematch) {
    h->drp = drp;
    h->HWID_index = HWID_index;
    h->devicematch = devicematch;
    h->identifierscore = calc_identscore(pos, is_hwid, hwidmatch_getinfpos(h));
    char section[SECTION_NAME_MAX];
    hwidmatch_getsection(h, section);
    h->decorscore = calc_decorscore(calc_decorindex(section), state);
    h->ostagscore = calc_ostagscore(state, hwidmatch_getinfpath(h));
    h->validity = calc_validity(h, state, h->decorscore);
    int32_t has_nt = std::strstr(hwidmatch_getinstallsectionnt(h), INSTALL_NT_PART) != nullptr;
    h->score =
        calc_score(hwidmatch_catalogbits(h), hwidmatch_getfeaturescore(h), h->identifierscore, state, has_nt);
    h->status = calc_status(h, state);
}

void matcher_findhwid(matcher_t *matcher, devicematch_t *devicematch, char *hwid, int32_t pos,
                      int32_t is_hwid) {
    strtoupper(hwid, static_cast<int32_t>(std::strlen(hwid)));
    std::vector<query_t> queries{make_query(hwid, 0, pos, is_hwid)};
    std::vector<hit_t> hits = find_hits(matcher->col, queries);
    add_candidates(matcher, devicematch, queries[0], hits.data(), hits.data() + hits.size());
}

void matcher_populate(matcher_t *matcher) {
    populate_start = now_ms();
    time_matcher = static_cast<long>(populate_start);
    heap_reset(&matcher->devicematch_handle, 0);
    heap_reset(&matcher->hwidmatch_handle, 0);
    state_t *state = matcher->state;
    calc_marker(state);
    const int32_t devices = record_count(state->devices_handle, state->devices_list);
    std::vector<query_t> queries;
    for (int32_t i = 0; i < devices; i++) {
        add_queries(state, i, state->devices_list[i].HardwareID, 1, &queries);
        add_queries(state, i, state->devices_list[i].CompatibleIDs, 0, &queries);
    }
    std::vector<hit_t> hits = find_hits(matcher->col, queries);
    // Candidates point at their device entry, so the device array must not move while it fills.
    heap_expand(&matcher->devicematch_handle, devices * static_cast<int32_t>(sizeof(devicematch_t)));
    size_t q = 0, hit = 0;
    for (int32_t i = 0; i < devices; i++) {
        device_t *device = &state->devices_list[i];
        auto *dm = static_cast<devicematch_t *>(heap_allocitem_ptr(&matcher->devicematch_handle));
        devicematch_init(dm, device, device_getdriver(device, state), matcher->hwidmatch_handle.itemcount);
        for (; q < queries.size() && queries[q].device == i; q++) {
            size_t end = hit;
            while (end < hits.size() && hits[end].query == static_cast<int32_t>(q)) end++;
            add_candidates(matcher, dm, queries[q], hits.data() + hit, hits.data() + end);
            hit = end;
        }
        if (dm->num_matches == 0) {
            heap_allocitem_index(&matcher->hwidmatch_handle);
            dm->status = calc_notfoundstatus(device, dm->driver, state);
        }
    }
}

int32_t matcher_sort(matcher_t *matcher) {
    int32_t devices = matcher->devicematch_handle.itemcount;
    for (int32_t i = 0; i < devices; i++) {
        devicematch_t *dm = &matcher->devicematch_list[i];
        if (dm->num_matches < 2) continue;
        sort_device(matcher->hwidmatch_list + dm->start_matches, dm->num_matches);
        mark_duplicates(matcher->hwidmatch_list + dm->start_matches, dm->num_matches);
    }
    time_matcher = static_cast<long>(now_ms() - populate_start);
    return static_cast<int32_t>(time_matcher);
}

int32_t hwidmatch_cmp(const hwidmatch_t *a, const hwidmatch_t *b) {
    return sortkey_cmp(sortkey_of(a), sortkey_of(b));
}
