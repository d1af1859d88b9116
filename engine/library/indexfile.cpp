// The file image of a binary index: header, then the body, Lzma86-compressed with FLAG_LZMA.
#include <cstring>
#include <memory>
#include <new>

#include "engine/base/options.h"
#include "engine/library/index.h"

#include "engine/base/lzma.h"

namespace {

void write_header(char *dst) {
    int32_t version = INDEX_VERSION;
    std::memcpy(dst, INDEX_MAGIC, sizeof(INDEX_MAGIC));
    std::memcpy(dst + sizeof(INDEX_MAGIC), &version, sizeof(version));
}

} // namespace

bool index_file_encode(const driverpack_t *drp, int32_t flags, std::vector<char> *out) {
    size_t body_size = index_body_size(drp);
    std::unique_ptr<char[]> body(new (std::nothrow) char[body_size]);
    if (!body) return false;
    index_body_write(drp, body.get());
    if (!(flags & FLAG_LZMA)) {
        out->resize(INDEX_HEADER_SIZE + body_size);
        write_header(out->data());
        std::memcpy(out->data() + INDEX_HEADER_SIZE, body.get(), body_size);
        return true;
    }
    size_t room = lzma_room(body_size);
    out->resize(INDEX_HEADER_SIZE + room);
    write_header(out->data());
    size_t packed = lzma_compress(reinterpret_cast<uint8_t *>(out->data() + INDEX_HEADER_SIZE), room,
                                  reinterpret_cast<const uint8_t *>(body.get()), body_size);
    if (packed == 0) return false;
    out->resize(INDEX_HEADER_SIZE + packed);
    return true;
}

bool index_file_headerok(const char *bytes, size_t len) {
    if (len < INDEX_HEADER_SIZE || std::memcmp(bytes, INDEX_MAGIC, sizeof(INDEX_MAGIC)) != 0) return false;
    int32_t version;
    std::memcpy(&version, bytes + sizeof(INDEX_MAGIC), sizeof(version));
    return version == INDEX_VERSION;
}

bool index_file_decode(driverpack_t *drp, const char *bytes, size_t len, int32_t flags) {
    if (!index_file_headerok(bytes, len)) return false;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(bytes + INDEX_HEADER_SIZE);
    size_t src_len = len - INDEX_HEADER_SIZE;
    if (!(flags & FLAG_LZMA)) return index_body_read(drp, bytes + INDEX_HEADER_SIZE, src_len);
    uint64_t declared = 0;
    if (!lzma_unpacksize(src, src_len, &declared)) return false;
    if (declared < INDEX_BODY_OVERHEAD || declared > INDEX_BODY_MAX) return false;
    std::unique_ptr<char[]> body(new (std::nothrow) char[declared]);
    if (!body) return false;
    size_t out_len = lzma_decompress(reinterpret_cast<uint8_t *>(body.get()), declared, src, src_len);
    if (out_len != declared) return false;
    return index_body_read(drp, body.get(), out_len);
}
