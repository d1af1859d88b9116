// Times the indexing of one driverpack folder: a cold load (every archive read), the save, a warm
// load (every index file read and checked), and decoding the index files alone. With
// CVN_BENCH_SPLIT set it also times the checks of each body on its own. With "decode" it only
// decodes the index files, and prints the best time and their unpacked size.
//   bench_index.exe <driverpack folder> <index folder>
//   bench_index.exe decode <index folder>
// Not part of the build: bench.py compiles every bench/*_win.cpp against the 64-bit libraries.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/options.h"
#include "engine/library/driverpack.h"
#include "engine/library/index.h"
#include "engine/library/indexer.h"

extern "C" {
#include "Lzma86.h"
}

namespace {

enum : int { DECODE_REPEATS = 3 };

double seconds_since(LARGE_INTEGER start) {
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return double(now.QuadPart - start.QuadPart) / double(freq.QuadPart);
}

LARGE_INTEGER now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

double load(const wchar_t *drivers, const wchar_t *idx, bool save) {
    collection_t col{};
    collection_init(&col, drivers, idx, idx, FLAG_LZMA);
    LARGE_INTEGER start = now();
    driverpack_genindex(&col);
    double took = seconds_since(start);
    int hwids = 0;
    for (driverpack_t *drp : col.driverpack_list) hwids += drp->HWID_handle.itemcount;
    std::printf("  %d driverpacks, %d hardware IDs\n", int(col.driverpack_list.size()), hwids);
    if (save) collection_save(&col);
    collection_free(&col);
    return took;
}

// Reads and decodes every index file, nothing else; adds the unpacked bytes to *unpacked.
double decode_only(const std::wstring &idx, long long *unpacked = nullptr) {
    LARGE_INTEGER start = now();
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((idx + L"\\*.bin").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        std::wstring path = idx + L"\\" + found.cFileName;
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER size;
        GetFileSizeEx(file, &size);
        std::vector<char> image(size_t(size.QuadPart));
        DWORD got;
        ReadFile(file, image.data(), DWORD(image.size()), &got, nullptr);
        CloseHandle(file);
        const Byte *src = reinterpret_cast<const Byte *>(image.data() + INDEX_HEADER_SIZE);
        SizeT src_len = image.size() - INDEX_HEADER_SIZE;
        UInt64 body = 0;
        Lzma86_GetUnpackSize(src, src_len, &body);
        std::vector<char> out(static_cast<size_t>(body));
        SizeT out_len = SizeT(body);
        Lzma86_Decode(reinterpret_cast<Byte *>(out.data()), &out_len, src, &src_len);
        if (unpacked) *unpacked += static_cast<long long>(out_len);
        if (getenv("CVN_BENCH_SPLIT")) {
            collection_t col{};
            collection_init(&col, L"X:\\drivers", idx.c_str(), idx.c_str(), FLAG_LZMA);
            std::wstring name = found.cFileName;
            name.replace(name.size() - 4, 4, L".7z");
            driverpack_t drp{};
            driverpack_init(&drp, L"X:\\drivers", name.c_str(), &col);
            LARGE_INTEGER t = now();
            bool ok = index_body_read(&drp, out.data(), out.size());
            std::printf("  body read %s %.3f s\n", ok ? "ok" : "refused", seconds_since(t));
            driverpack_free(&drp);
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return seconds_since(start);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) return 7;
    log_verbose = 0;
    if (std::wstring(argv[1]) == L"decode") {
        double best = 1e30;
        long long unpacked = 0;
        for (int i = 0; i < DECODE_REPEATS; i++) {
            unpacked = 0;
            double took = decode_only(argv[2], &unpacked);
            if (took < best) best = took;
        }
        std::printf("decode %.6f\nunpacked_bytes %lld\n", best, unpacked);
        return 0;
    }
    flags = FLAG_LZMA | FLAG_REINDEX;
    double cold = load(argv[1], argv[2], true);
    flags = FLAG_LZMA;
    double warm = load(argv[1], argv[2], false);
    double decode = decode_only(argv[2]);
    std::printf("cold %.3f s, warm %.3f s, decoding the index files alone %.3f s (warm/decode %.2f)\n", cold,
                warm, decode, decode > 0 ? warm / decode : 0.0);
    return 0;
}
