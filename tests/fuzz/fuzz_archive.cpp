// libFuzzer target: a 7z archive as the indexer reads it, its INF and catalog entries decoded in
// steps or whole blocks. Whatever the bytes, every entry handed on lies inside its block.
// Allocations above what a 32-bit process could give are refused.
#include <cstdint>

#include "engine/library/archive.h"
#include "tests/support/memory_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memory_archive::opened_t ar(data, size);
    if (ar.result != SZ_OK) return 0;
    volatile size_t sum = 0;
    archive_readentries(
        &ar.db, &ar.look.s,
        [&](const archive_entry_t &, const char *bytes, size_t n) {
            for (size_t i = 0; i < n; i += 4096) sum = sum + static_cast<unsigned char>(bytes[i]);
            if (n) sum = sum + static_cast<unsigned char>(bytes[n - 1]);
        },
        [&](const archive_entry_t &, SRes) {});
    return 0;
}
