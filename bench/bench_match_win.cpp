// Times matching: 300 devices of 10 IDs each against the saved library (after timing its warm load),
// and against synthetic libraries that vary one size at a time: four times the IDs in the library
// with the same candidates, and four times the candidates in the same library.
//   bench_match.exe <driverpack folder> <index folder>
// Prints "name seconds" lines.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_win.h"
#include "engine/base/options.h"
#include "engine/library/driverpack.h"
#include "engine/library/indexer.h"
#include "engine/match/matcher.h"

namespace {

enum : int32_t {
    DEVICES = 300,
    IDS_PER_DEVICE = 10,
    PACKS = 40,
    SMALL_LINES = 6250, // 40 x 6,250 = 250,000 IDs; the large library has four times as many
    REPEATS = 5,
};

double match_time(collection_t *col, const std::vector<std::vector<std::string>> &devices, int32_t *found) {
    state_t state;
    bench::synthetic_machine(&state, devices);
    double took = bench::best_of(REPEATS, [&] {
        matcher_t matcher;
        matcher_init(&matcher, &state, col);
        matcher_populate(&matcher);
        matcher_sort(&matcher);
        *found = matcher.hwidmatch_handle.itemcount;
        matcher_free(&matcher);
    });
    state_free(&state);
    return took;
}

// Devices whose first `hits` IDs come from `known` (taken in turn) and whose others are in no library.
std::vector<std::vector<std::string>> make_devices(const std::vector<std::string> &known, int32_t hits) {
    std::vector<std::vector<std::string>> devices(DEVICES);
    size_t next = 0;
    for (int32_t d = 0; d < DEVICES; d++) {
        for (int32_t k = 0; k < IDS_PER_DEVICE; k++) {
            char absent[64];
            std::snprintf(absent, sizeof absent, "PCI\\VEN_FFFF&DEV_%04X&SUBSYS_%08X", d, k);
            devices[d].push_back(k < hits ? known[next++ % known.size()] : std::string(absent));
        }
    }
    return devices;
}

// Every `step`-th hardware ID of the loaded collection, as the device scan would report it.
std::vector<std::string> library_ids(const collection_t *col, int32_t wanted) {
    int32_t total = 0;
    for (const driverpack_t *drp : col->driverpack_list) total += drp->HWID_handle.itemcount;
    std::vector<std::string> ids;
    int32_t step = total / wanted > 0 ? total / wanted : 1, seen = 0;
    for (const driverpack_t *drp : col->driverpack_list)
        for (int32_t i = 0; i < drp->HWID_handle.itemcount; i++, seen++)
            if (seen % step == 0) ids.push_back(drp->text + drp->HWID_list[i].HWID);
    return ids;
}

// Synthetic IDs that every synthetic library has: lines below SMALL_LINES, spread over the packs.
std::vector<std::string> shared_ids(int32_t count) {
    std::vector<std::string> ids;
    for (int32_t i = 0; i < count; i++)
        ids.push_back(bench::synthetic_id(i % PACKS, (i * 7919) % SMALL_LINES));
    return ids;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) return 7;
    log_verbose = 0;
    flags = FLAG_LZMA;
    collection_t col{};
    collection_init(&col, argv[1], argv[2], argv[2], FLAG_LZMA);
    double warm = bench::best_of(3, [&] {
        collection_free(&col);
        driverpack_genindex(&col);
    });
    int32_t found = 0;
    std::vector<std::string> known = library_ids(&col, DEVICES);
    double library = match_time(&col, make_devices(known, 1), &found);
    int32_t ids = 0;
    for (driverpack_t *drp : col.driverpack_list) ids += drp->HWID_handle.itemcount;
    std::printf("warm_load %.6f\nmatch_library %.6f\nlibrary_ids %d\nlibrary_candidates %d\n", warm, library,
                ids, found);
    collection_free(&col);

    collection_t small{}, large{};
    bench::synthetic_library(&small, PACKS, SMALL_LINES);
    bench::synthetic_library(&large, PACKS, 4 * SMALL_LINES);
    std::vector<std::string> shared = shared_ids(4 * DEVICES);
    int32_t found_small = 0, found_large = 0, found_more = 0;
    double t_small = match_time(&small, make_devices(shared, 1), &found_small);
    double t_large = match_time(&large, make_devices(shared, 1), &found_large);
    double t_more = match_time(&large, make_devices(shared, 4), &found_more);
    std::printf("match_small %.6f\nmatch_large %.6f\nmatch_large_4x_candidates %.6f\n", t_small, t_large,
                t_more);
    std::printf("candidates %d %d %d\n", found_small, found_large, found_more);
    collection_free(&small);
    collection_free(&large);
    return 0;
}
