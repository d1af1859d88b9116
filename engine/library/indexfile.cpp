// The file image of a binary index: header, then the body, Lzma86-compressed with FLAG_LZMA.
#include <cstring>
#include <memory>
#include <new>

#include "engine/base/options.h"
#include "engine/library/index.h"

#include "engine/base/lzma.h"

namespace {

void write_header(char *dst, uint32_t codepage) {
    int32_t version = INDEX_VERSION;
    std::memcpy(dst, INDEX_MAGIC, sizeof(INDEX_MAGIC));
    std::memcpy(dst + sizeof(INDEX_MAGIC), &version, sizeof(version));
    std::memcpy(dst + sizeof(INDEX_MAGIC) + sizeof(version), &codepage, sizeof(codepage));
}

size_t header_size(index_header_t header) {
    return header == INDEX_HEADER_ASCII_ONLY ? size_t(INDEX_HEADER_SIZE_ASCII) : size_t(INDEX_HEADER_SIZE);
}

} // namespace

bool index_file_encode(const driverpack_t *drp, int32_t flags, std::vector<char> *out) {
    size_t body_size = index_body_size(drp);
    std::unique_ptr<char[]> body(new (std::nothrow) char[body_size]);
    if (!body) return false;
    index_body_write(drp, body.get());
    // The texts are the running code page's: the parser reads 8-bit INFs in it, and converts
    // UTF-16 INFs and archive names into it. Letters that the conversion lost are '?' now, ASCII
    // like the rest, yet another code page may hold them: such texts are this code page's too.
    uint32_t codepage = index_texts_ascii(drp) && !drp->lost_letters ? 0 : text_ansi_codepage();
    if (!(flags & FLAG_LZMA)) {
        out->resize(INDEX_HEADER_SIZE + body_size);
        write_header(out->data(), codepage);
        std::memcpy(out->data() + INDEX_HEADER_SIZE, body.get(), body_size);
        return true;
    }
    size_t room = lzma_room(body_size);
    out->resize(INDEX_HEADER_SIZE + room);
    write_header(out->data(), codepage);
    size_t packed = lzma_compress(reinterpret_cast<uint8_t *>(out->data() + INDEX_HEADER_SIZE), room,
                                  reinterpret_cast<const uint8_t *>(body.get()), body_size);
    if (packed == 0) return false;
    out->resize(INDEX_HEADER_SIZE + packed);
    return true;
}

index_header_t index_file_header(const char *bytes, size_t len) {
    if (len < INDEX_HEADER_SIZE_ASCII || std::memcmp(bytes, INDEX_MAGIC, sizeof(INDEX_MAGIC)) != 0)
        return INDEX_HEADER_FOREIGN;
    int32_t version;
    std::memcpy(&version, bytes + sizeof(INDEX_MAGIC), sizeof(version));
    if (version == INDEX_VERSION_ASCII) return INDEX_HEADER_ASCII_ONLY;
    if ((version != INDEX_VERSION && version != INDEX_VERSION_UNMARKED) || len < INDEX_HEADER_SIZE)
        return INDEX_HEADER_FOREIGN;
    uint32_t codepage;
    std::memcpy(&codepage, bytes + sizeof(INDEX_MAGIC) + sizeof(version), sizeof(codepage));
    if (codepage != 0 && codepage != text_ansi_codepage()) return INDEX_HEADER_FOREIGN;
    // A file of 0x204 named code page 0 also when letters had become '?' on their way in.
    return version == INDEX_VERSION_UNMARKED && codepage == 0 ? INDEX_HEADER_NO_QUESTION : INDEX_HEADER_OK;
}

bool index_header_older(index_header_t header) {
    return header == INDEX_HEADER_ASCII_ONLY || header == INDEX_HEADER_NO_QUESTION;
}

index_texts_t index_header_texts(index_header_t header) {
    if (header == INDEX_HEADER_ASCII_ONLY) return INDEX_TEXTS_ASCII;
    return header == INDEX_HEADER_NO_QUESTION ? INDEX_TEXTS_ASCII_NO_QUESTION : INDEX_TEXTS_ANY;
}

bool index_file_decode(driverpack_t *drp, const char *bytes, size_t len, int32_t flags) {
    index_header_t header = index_file_header(bytes, len);
    if (header == INDEX_HEADER_FOREIGN) return false;
    index_texts_t texts = index_header_texts(header);
    size_t at = header_size(header);
    const uint8_t *src = reinterpret_cast<const uint8_t *>(bytes + at);
    size_t src_len = len - at;
    if (!(flags & FLAG_LZMA)) return index_body_read(drp, bytes + at, src_len, texts);
    uint64_t declared = 0;
    if (!lzma_unpacksize(src, src_len, &declared)) return false;
    if (declared < INDEX_BODY_OVERHEAD || declared > INDEX_BODY_MAX) return false;
    std::unique_ptr<char[]> body(new (std::nothrow) char[declared]);
    if (!body) return false;
    size_t out_len = lzma_decompress(reinterpret_cast<uint8_t *>(body.get()), declared, src, src_len);
    if (out_len != declared) return false;
    return index_body_read(drp, body.get(), out_len, texts);
}
