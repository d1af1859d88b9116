// libFuzzer target: a 7z archive as the indexer reads it, its INF and catalog entries decoded in
// steps or whole blocks. Whatever the bytes, every entry handed on lies inside its block.
#include <cstdint>
#include <cstring>

#include "engine/library/archive.h"

extern "C" {
#include "7zAlloc.h"
#include "7zCrc.h"
}

namespace {

struct memory_stream_t {
    ISeekInStream s;
    const uint8_t *data;
    size_t size;
    size_t pos;
};

SRes memory_read(void *p, void *buf, size_t *size) {
    memory_stream_t *m = static_cast<memory_stream_t *>(p);
    size_t n = m->size - m->pos < *size ? m->size - m->pos : *size;
    std::memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    *size = n;
    return SZ_OK;
}

SRes memory_seek(void *p, Int64 *pos, ESzSeek origin) {
    memory_stream_t *m = static_cast<memory_stream_t *>(p);
    Int64 base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? Int64(m->pos) : Int64(m->size);
    Int64 to = base + *pos;
    if (to < 0 || to > Int64(m->size)) return SZ_ERROR_READ;
    m->pos = size_t(to);
    *pos = to;
    return SZ_OK;
}

ISzAlloc alloc_main = {SzAlloc, SzFree};
ISzAlloc alloc_temp = {SzAllocTemp, SzFreeTemp};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool crc_ready = (CrcGenerateTable(), true);
    (void)crc_ready;
    memory_stream_t mem{{memory_read, memory_seek}, data, size, 0};
    CLookToRead look;
    LookToRead_CreateVTable(&look, False);
    look.realStream = &mem.s;
    LookToRead_Init(&look);
    CSzArEx db;
    SzArEx_Init(&db);
    if (SzArEx_Open(&db, &look.s, &alloc_main, &alloc_temp) == SZ_OK) {
        volatile size_t sum = 0;
        archive_readentries(
            &db, &look.s,
            [&](const archive_entry_t &, const char *bytes, size_t n) {
                for (size_t i = 0; i < n; i += 4096) sum = sum + static_cast<unsigned char>(bytes[i]);
                if (n) sum = sum + static_cast<unsigned char>(bytes[n - 1]);
            },
            [&](const archive_entry_t &, SRes) {});
    }
    SzArEx_Free(&db, &alloc_main);
    return 0;
}
