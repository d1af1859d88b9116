// The Lzma86 codec of snapshots and index files: LZMA behind a 14-byte header, with the x86 branch
// filter when that makes the stream smaller.
#include <Lzma86.h>

#include "engine/machine/state.h"

enum : int { LZMA_LEVEL_FAST = 0 };
enum : uint32_t { LZMA_DICTIONARY = 8u * 1024 * 1024 };

size_t lzma_compress(uint8_t *out, size_t outsize, const uint8_t *in, size_t insize) {
    size_t written = outsize;
    if (Lzma86_Encode(out, &written, in, insize, LZMA_LEVEL_FAST, LZMA_DICTIONARY, SZ_FILTER_AUTO) != SZ_OK)
        return 0;
    return written;
}

size_t lzma_decompress(uint8_t *out, size_t outsize, const uint8_t *in, size_t insize) {
    SizeT written = outsize, consumed = insize;
    if (Lzma86_Decode(out, &written, in, &consumed) != SZ_OK) return 0;
    return written;
}
