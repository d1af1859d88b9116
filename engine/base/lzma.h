// The Lzma86 codec of index files and snapshots: LZMA at level 0 with an 8 MiB dictionary behind
// a 14-byte header, with the x86 branch filter when that makes the stream smaller.
#pragma once
#include <cstddef>
#include <cstdint>

// Output room that always holds the encoding of `insize` bytes: the header, and LZMA's growth on
// data that does not compress.
size_t lzma_room(size_t insize);
// Returns the encoded size, header included, or 0 when the stream does not fit into `outsize`.
size_t lzma_compress(uint8_t *out, size_t outsize, const uint8_t *in, size_t insize);
// The unpacked size that the stream's header declares; false when the header is short or bad.
bool lzma_unpacksize(const uint8_t *in, size_t insize, uint64_t *declared);
// Decodes the whole input into at most `outsize` bytes. Returns the decoded size, or 0 when the
// stream does not decode or leaves input unused.
size_t lzma_decompress(uint8_t *out, size_t outsize, const uint8_t *in, size_t insize);
