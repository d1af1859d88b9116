// 7z archives in memory for the reader's tests and fuzzers: an archive made around any header
// bytes with both of its checksums valid, so that the header's own code is reached, plainly or
// through a packed header, a stream over those bytes, and allocators that count what the reader
// holds and refuse more than a 32-bit process could give.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "7z.h"
#include "7zCrc.h"

namespace memory_archive {

enum : size_t { START_HEADER_SIZE = 32, ALLOC_LIMIT = size_t{256} << 20 };

inline void put_le(std::vector<uint8_t> &out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The start header, then `data` (where the header's packed streams begin), then `header` as the
// next header.
inline std::vector<uint8_t> make(const std::vector<uint8_t> &header, const std::vector<uint8_t> &data = {}) {
    CrcGenerateTable();
    std::vector<uint8_t> out(START_HEADER_SIZE, 0);
    const uint8_t signature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    std::memcpy(out.data(), signature, sizeof signature);
    put_le(out, 12, data.size(), 8);
    put_le(out, 20, header.size(), 8);
    put_le(out, 28, CrcCalc(header.data(), header.size()), 4);
    put_le(out, 8, CrcCalc(out.data() + 12, 20), 4);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), header.begin(), header.end());
    return out;
}

// A number as 7z headers store it: the first byte's leading one bits count the bytes that follow,
// its other bits are the number's highest, and the bytes that follow its lowest, low byte first.
inline void put_number(std::vector<uint8_t> &out, uint64_t value) {
    int extra = 0;
    while (extra < 8 && value >> (7 * extra + 7) != 0) extra++;
    uint8_t first = static_cast<uint8_t>(0xFF00 >> extra);
    if (extra < 8) first |= static_cast<uint8_t>(value >> (8 * extra));
    out.push_back(first);
    for (int i = 0; i < extra; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A packed header that decodes to `header`: one packed stream at the start of the packed data,
// one block of the Copy coder, its size and CRC those of `header`.
inline std::vector<uint8_t> packed_header(const std::vector<uint8_t> &header) {
    enum : uint8_t { END = 0x00, PACK_INFO = 0x06, UNPACK_INFO = 0x07, SIZE = 0x09, CRC = 0x0A };
    enum : uint8_t { FOLDER = 0x0B, UNPACK_SIZE = 0x0C, ENCODED_HEADER = 0x17 };
    const uint8_t copy_coder[] = {1, 0x01, 0x00}; // one coder: an id of one byte, 0, and no properties
    CrcGenerateTable();
    std::vector<uint8_t> out = {ENCODED_HEADER, PACK_INFO, 0, 1, SIZE};
    put_number(out, header.size());
    out.insert(out.end(), {END, UNPACK_INFO, FOLDER, 1, 0});
    out.insert(out.end(), copy_coder, copy_coder + sizeof copy_coder);
    out.push_back(UNPACK_SIZE);
    put_number(out, header.size());
    out.insert(out.end(), {CRC, 1, 0, 0, 0, 0});
    put_le(out, out.size() - 4, CrcCalc(header.data(), header.size()), 4);
    out.insert(out.end(), {END, END});
    return out;
}

// An archive whose next header is a packed header of `header`, with `header` as its packed data.
inline std::vector<uint8_t> make_packed(const std::vector<uint8_t> &header) {
    return make(packed_header(header), header);
}

struct stream_t {
    ISeekInStream s;
    const uint8_t *data;
    size_t size;
    size_t pos;
};

inline SRes stream_read(void *p, void *buf, size_t *size) {
    stream_t *m = static_cast<stream_t *>(p);
    size_t n = m->size - m->pos < *size ? m->size - m->pos : *size;
    if (n) std::memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    *size = n;
    return SZ_OK;
}

inline SRes stream_seek(void *p, Int64 *pos, ESzSeek origin) {
    stream_t *m = static_cast<stream_t *>(p);
    Int64 base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? Int64(m->pos) : Int64(m->size);
    Int64 to = base + *pos;
    if (to < 0 || to > Int64(m->size)) return SZ_ERROR_READ;
    m->pos = size_t(to);
    *pos = to;
    return SZ_OK;
}

// What the reader holds through the allocators below: now, and at most at once.
struct usage_t {
    size_t now = 0;
    size_t peak = 0;
};
inline usage_t usage;

// Each block carries its size in front of it, so that a free can be counted.
inline void *counted_alloc(void *, size_t size) {
    if (size == 0 || size > ALLOC_LIMIT) return nullptr;
    size_t *block = static_cast<size_t *>(std::malloc(size + sizeof(size_t) * 2));
    if (!block) return nullptr;
    block[0] = size;
    usage.now += size;
    if (usage.now > usage.peak) usage.peak = usage.now;
    return block + 2;
}

inline void counted_free(void *, void *address) {
    if (!address) return;
    size_t *block = static_cast<size_t *>(address) - 2;
    usage.now -= block[0];
    std::free(block);
}

inline ISzAlloc alloc_main = {counted_alloc, counted_free};
inline ISzAlloc alloc_temp = {counted_alloc, counted_free};

// An archive opened from memory; `result` is SzArEx_Open's.
struct opened_t {
    stream_t mem;
    CLookToRead look;
    CSzArEx db;
    SRes result;

    explicit opened_t(const std::vector<uint8_t> &bytes) : opened_t(bytes.data(), bytes.size()) {}
    opened_t(const uint8_t *data, size_t size) {
        static const bool crc_ready = (CrcGenerateTable(), true);
        (void)crc_ready;
        mem = stream_t{{stream_read, stream_seek}, data, size, 0};
        LookToRead_CreateVTable(&look, False);
        look.realStream = &mem.s;
        LookToRead_Init(&look);
        SzArEx_Init(&db);
        result = SzArEx_Open(&db, &look.s, &alloc_main, &alloc_temp);
    }
    ~opened_t() { SzArEx_Free(&db, &alloc_main); }
    opened_t(const opened_t &) = delete;
    opened_t &operator=(const opened_t &) = delete;
};

} // namespace memory_archive
