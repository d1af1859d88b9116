#include "engine/base/lzma.h"

extern "C" {
#include <Lzma86.h>
}

enum : int { LZMA_LEVEL_FAST = 0 };
enum : uint32_t { LZMA_DICTIONARY = 8u * 1024 * 1024 };
enum : size_t { LZMA_SLACK = 65536 };

size_t lzma_room(size_t insize) { return insize + insize / 8 + LZMA_SLACK; }

size_t lzma_compress(uint8_t *out, size_t outsize, const uint8_t *in, size_t insize) {
    size_t written = outsize;
    if (Lzma86_Encode(out, &written, in, insize, LZMA_LEVEL_FAST, LZMA_DICTIONARY, SZ_FILTER_AUTO) != SZ_OK)
        return 0;
    return written <= outsize ? written : 0;
}

bool lzma_unpacksize(const uint8_t *in, size_t insize, uint64_t *declared) {
    UInt64 size = 0;
    if (Lzma86_GetUnpackSize(in, insize, &size) != SZ_OK) return false;
    *declared = size;
    return true;
}

size_t lzma_decompress(uint8_t *out, size_t outsize, const uint8_t *in, size_t insize) {
    SizeT written = outsize, consumed = insize;
    if (Lzma86_Decode(out, &written, in, &consumed) != SZ_OK || consumed != insize) return 0;
    return written;
}
