// Times the INF parser on one INF file held in memory: every run parses it into a fresh driverpack.
//   bench_parse.exe <INF file>
// Prints "parse <seconds> <hardware IDs>", the best of several runs.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/bench_win.h"
#include "engine/base/options.h"
#include "engine/library/driverpack.h"

namespace {

enum : int32_t { REPEATS = 20 };

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) return 7;
    log_verbose = 0;
    std::ifstream in(argv[1], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return 2;
    collection_t col{};
    collection_init(&col, L"X:\\drivers", L"X:\\idx", L"X:\\idx", 0);
    int32_t ids = 0;
    double took = bench::best_of(REPEATS, [&] {
        driverpack_t drp;
        driverpack_init(&drp, L"X:\\drivers", L"DP_Growth.7z", &col);
        driverpack_indexinf(&drp, L"drv\\", L"growth.inf", bytes.data(), int32_t(bytes.size()));
        ids = drp.HWID_handle.itemcount;
        driverpack_free(&drp);
    });
    std::printf("parse %.9f %d\n", took, ids);
    return 0;
}
