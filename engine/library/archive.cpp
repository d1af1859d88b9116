#include "engine/library/archive.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

extern "C" {
#include "7zAlloc.h"
#include "7zCrc.h"
#include "Bra.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
}

namespace {

// Method ids of the 7z format.
enum : UInt64 { METHOD_COPY = 0, METHOD_LZMA2 = 0x21, METHOD_LZMA = 0x30101, METHOD_BCJ = 0x03030103 };
enum : UInt32 { NO_BLOCK = 0xFFFFFFFF };
// Input asked for per step (the look-ahead stream gives at most 16 KiB of it); each step's output
// is handed on before the next.
enum : size_t { STEP_INPUT = 1 << 16 };

ISzAlloc alloc_main = {SzAlloc, SzFree};
ISzAlloc alloc_temp = {SzAllocTemp, SzFreeTemp};

bool ends_with(const wstr_t &name, const wchr_t *tail) {
    size_t n = wlen(tail);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; i++) {
        wchr_t c = name[name.size() - n + i];
        if (c >= W_('A') && c <= W_('Z')) c = static_cast<wchr_t>(c - W_('A') + W_('a'));
        if (c != tail[i]) return false;
    }
    return true;
}

bool plain_coder(const CSzCoderInfo &c) {
    return c.NumInStreams == 1 && c.NumOutStreams == 1 &&
           (c.MethodID == METHOD_LZMA || c.MethodID == METHOD_LZMA2 || c.MethodID == METHOD_COPY);
}

// One pack stream through one LZMA, LZMA2 or Copy coder, optionally followed by the x86 filter:
// the layouts that can be decoded in steps.
bool streamable(const CSzFolder &f) {
    if (f.NumPackStreams != 1 || f.PackStreams[0] != 0 || !plain_coder(f.Coders[0])) return false;
    if (f.NumCoders == 1) return f.NumBindPairs == 0;
    const CSzCoderInfo &filter = f.Coders[1];
    return f.NumCoders == 2 && f.NumBindPairs == 1 && f.BindPairs[0].InIndex == 1 &&
           f.BindPairs[0].OutIndex == 0 && filter.MethodID == METHOD_BCJ && filter.NumInStreams == 1 &&
           filter.NumOutStreams == 1;
}

// The decoder of the block's main coder, over the caller's buffer as its dictionary.
struct main_decoder_t {
    UInt64 method;
    CLzmaDec lzma;
    CLzma2Dec lzma2;
    size_t copied = 0;

    SRes init(const CSzCoderInfo &coder, Byte *out, size_t size) {
        method = coder.MethodID;
        if (method == METHOD_LZMA) {
            LzmaDec_Construct(&lzma);
            RINOK(LzmaDec_AllocateProbs(&lzma, coder.Props.data, static_cast<unsigned>(coder.Props.size),
                                        &alloc_main));
            lzma.dic = out;
            lzma.dicBufSize = size;
            LzmaDec_Init(&lzma);
        } else if (method == METHOD_LZMA2) {
            Lzma2Dec_Construct(&lzma2);
            if (coder.Props.size != 1) return SZ_ERROR_DATA;
            RINOK(Lzma2Dec_AllocateProbs(&lzma2, coder.Props.data[0], &alloc_main));
            lzma2.decoder.dic = out;
            lzma2.decoder.dicBufSize = size;
            Lzma2Dec_Init(&lzma2);
        }
        return SZ_OK;
    }
    void release() {
        if (method == METHOD_LZMA) LzmaDec_FreeProbs(&lzma, &alloc_main);
        if (method == METHOD_LZMA2) Lzma2Dec_FreeProbs(&lzma2, &alloc_main);
    }
    size_t pos() const {
        return method == METHOD_LZMA ? lzma.dicPos : method == METHOD_LZMA2 ? lzma2.decoder.dicPos : copied;
    }
    // How far back the decoder may copy from: the bytes before pos() - window() are final.
    size_t window() const {
        return method == METHOD_LZMA    ? lzma.prop.dicSize
               : method == METHOD_LZMA2 ? lzma2.decoder.prop.dicSize
                                        : 0;
    }
    // Decodes from `in`; *used gets the bytes taken. `finished` when the stream says it ended.
    SRes step(Byte *out, size_t size, const Byte *in, size_t *used, bool *finished) {
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        SizeT taken = *used;
        SRes res = SZ_OK;
        if (method == METHOD_LZMA) {
            res = LzmaDec_DecodeToDic(&lzma, size, in, &taken, LZMA_FINISH_END, &status);
            *finished =
                status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
        } else if (method == METHOD_LZMA2) {
            res = Lzma2Dec_DecodeToDic(&lzma2, size, in, &taken, LZMA_FINISH_END, &status);
            *finished = status == LZMA_STATUS_FINISHED_WITH_MARK;
        } else {
            taken = taken < size - copied ? taken : size - copied;
            std::memcpy(out + copied, in, taken);
            copied += taken;
            *finished = copied == size;
        }
        *used = taken;
        return res;
    }
};

struct reader_t {
    const CSzArEx *db;
    ILookInStream *in;
    const archive_take_t &take;
    const archive_fail_t &fail;
    // The SDK's block cache, for blocks that are not decoded in steps.
    UInt32 block = NO_BLOCK;
    Byte *out = nullptr;
    size_t out_size = 0;
    bool failed_any = false; // stream_block reported an entry

    ~reader_t() { IAlloc_Free(&alloc_main, out); }

    bool crc_ok(UInt32 file, const Byte *bytes, size_t size) const {
        const CSzFileItem &item = db->db.Files[file];
        return !item.CrcDefined || CrcCalc(bytes, size) == item.Crc;
    }

    // Extracts one entry through the SDK. A failure empties the cache, which the SDK would
    // otherwise hand out half decoded for the next entry of the block.
    bool extract(const archive_entry_t &e) {
        size_t offset = 0, processed = 0;
        SRes res = SzArEx_Extract(db, in, e.index, &block, &out, &out_size, &offset, &processed, &alloc_main,
                                  &alloc_temp);
        if (res != SZ_OK) {
            IAlloc_Free(&alloc_main, out);
            out = nullptr;
            out_size = 0;
            block = NO_BLOCK;
            fail(e, res);
            return false;
        }
        take(e, reinterpret_cast<const char *>(out) + offset, processed);
        return true;
    }

    // Decodes block `folder` in steps and hands on entries [first, last) of `wanted` (all in this
    // block, in file order) as their bytes come out.
    SRes stream(UInt32 folder, const std::vector<archive_entry_t> &wanted, size_t first, size_t last) {
        failed_any = false;
        SRes res = stream_block(folder, wanted, first, last);
        // A block that cannot even be started is reported through its first wanted entry.
        if (res != SZ_OK && !failed_any) fail(wanted[first], res);
        return res;
    }

    void report(const archive_entry_t &e, SRes res) {
        failed_any = true;
        fail(e, res);
    }

    // Where each wanted entry [first, last) starts in block `folder`, in one walk over the block's
    // files. False when the block does not hold them all.
    bool entry_offsets(UInt32 folder, const std::vector<archive_entry_t> &wanted, size_t first, size_t last,
                       std::vector<UInt64> *offsets) const {
        UInt64 offset = 0;
        for (UInt32 i = db->FolderStartFileIndex[folder], k = static_cast<UInt32>(first);
             k < last && i < db->db.NumFiles; i++) {
            if (i == wanted[k].index) {
                offsets->push_back(offset);
                k++;
            }
            UInt64 length = db->db.Files[i].Size;
            offset = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
        }
        return offsets->size() == last - first;
    }

    // The x86 filter converts what it can of the bytes [ready, limit); returns where the converted
    // bytes end. Filtering in steps gives what one pass over the block gives.
    static size_t convert_x86(Byte *block, size_t ready, size_t limit, UInt32 *x86_state) {
        if (limit <= ready) return ready;
        return ready + x86_Convert(block + ready, limit - ready, static_cast<UInt32>(ready), x86_state, 0);
    }

    // Hands on, from entry `next` of [first, last), each entry whose bytes lie in the first `ready`
    // bytes of the block (of `size` bytes); returns the first entry still waiting for its bytes.
    size_t hand_on(const std::vector<archive_entry_t> &wanted, const std::vector<UInt64> &offsets,
                   size_t first, size_t next, size_t last, const Byte *block, size_t size, size_t ready) {
        for (; next < last; next++) {
            UInt32 file = wanted[next].index;
            UInt64 at = offsets[next - first], length = db->db.Files[file].Size;
            if (at > size || length > size - at) { // the list claims more than the block holds
                report(wanted[next], SZ_ERROR_ARCHIVE);
                continue;
            }
            if (at + length > ready) break;
            const Byte *bytes = block + at;
            if (!crc_ok(file, bytes, static_cast<size_t>(length))) {
                report(wanted[next], SZ_ERROR_CRC);
                continue;
            }
            take(wanted[next], reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
        }
        return next;
    }

    // A buffer for the whole unpacked block, and its size.
    static SRes block_buffer(CSzFolder *f, std::unique_ptr<Byte[]> *buffer, size_t *size) {
        UInt64 total = SzFolder_GetUnpackSize(f);
        if (total > SIZE_MAX) return SZ_ERROR_MEM;
        *size = static_cast<size_t>(total);
        buffer->reset(new (std::nothrow) Byte[*size ? *size : 1]);
        return *buffer ? SZ_OK : SZ_ERROR_MEM;
    }

    // Feeds the block's packed stream to the decoder in steps until the stream says it ended (an
    // end marker may follow the block's last byte, in a later step's input), calling decoded(pos)
    // after each step with the bytes decoded so far. After a data error dec.pos() still says how
    // far the decoder got.
    template <typename decoded_t>
    SRes decode_steps(main_decoder_t &dec, Byte *block, size_t size, UInt64 in_left, decoded_t decoded) {
        SRes res = SZ_OK;
        size_t pos = 0;
        for (bool finished = false;
             res == SZ_OK && !(pos == size && (finished || dec.method == METHOD_COPY));) {
            size_t look = in_left < STEP_INPUT ? static_cast<size_t>(in_left) : STEP_INPUT;
            const void *data = nullptr;
            RINOK(in->Look(in, &data, &look));
            size_t used = look;
            RINOK(dec.step(block, size, static_cast<const Byte *>(data), &used, &finished));
            in_left -= used;
            res = in->Skip(in, used);
            size_t now = dec.pos();
            if (used == 0 && now == pos) res = SZ_ERROR_DATA; // no progress: a cut stream
            pos = now;
            decoded(pos);
        }
        return res;
    }

    SRes stream_block(UInt32 folder, const std::vector<archive_entry_t> &wanted, size_t first, size_t last) {
        CSzFolder *f = db->db.Folders + folder;
        std::unique_ptr<Byte[]> buffer;
        size_t size = 0;
        RINOK(block_buffer(f, &buffer, &size));
        UInt64 in_left = db->db.PackSizes[db->FolderStartPackStreamIndex[folder]];
        RINOK(LookInStream_SeekTo(in, SzArEx_GetFolderStreamPos(db, folder, 0)));
        main_decoder_t dec;
        RINOK(dec.init(f->Coders[0], buffer.get(), size));
        std::vector<UInt64> offsets;
        if (!entry_offsets(folder, wanted, first, last, &offsets)) return SZ_ERROR_ARCHIVE;
        bool filtered = f->NumCoders == 2;
        // The filter works in place, so it stays behind what the decoder may still copy from.
        size_t lag = filtered ? dec.window() : 0;
        UInt32 x86_state;
        x86_Convert_Init(x86_state);
        size_t ready = 0, next = first;
        UInt32 crc = CRC_INIT_VAL;
        // The bytes up to limit are final: filtered (at the block's end its last bytes stay as
        // they are, as in one pass), summed and handed on.
        auto settle = [&](size_t limit, bool end) {
            size_t converted = filtered ? convert_x86(buffer.get(), ready, limit, &x86_state) : limit;
            if (end) converted = limit;
            crc = CrcUpdate(crc, buffer.get() + ready, converted - ready);
            ready = converted;
            next = hand_on(wanted, offsets, first, next, last, buffer.get(), size, ready);
        };
        SRes res = decode_steps(dec, buffer.get(), size, in_left,
                                [&](size_t pos) { settle(pos > lag ? pos - lag : 0, false); });
        size_t decoded = dec.pos();
        dec.release();
        // A failed block still hands on the entries that were decoded whole before the failure:
        // the decoder stops there, so the filter need no longer stay behind it.
        settle(res == SZ_OK ? size : decoded, res == SZ_OK);
        if (res == SZ_OK && f->UnpackCRCDefined && CRC_GET_DIGEST(crc) != f->UnpackCRC) res = SZ_ERROR_CRC;
        // A block that fails after all its wanted entries were handed on is still reported.
        if (res != SZ_OK) report(wanted[next < last ? next : last - 1], res);
        return res;
    }
};

} // namespace

std::vector<archive_entry_t> archive_wanted(const CSzArEx *db) {
    std::vector<archive_entry_t> wanted;
    std::vector<UInt16> name;
    for (UInt32 i = 0; i < db->db.NumFiles; i++) {
        if (db->db.Files[i].IsDir) continue;
        size_t len = SzArEx_GetFileNameUtf16(db, i, nullptr);
        name.resize(len > 0 ? len : 1);
        SzArEx_GetFileNameUtf16(db, i, name.data());
        wstr_t entry(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(len > 0 ? len - 1 : 0));
        bool is_inf = ends_with(entry, W_(".inf")), is_cat = ends_with(entry, W_(".cat"));
        if (!is_inf && !is_cat) continue;
        for (wchr_t &c : entry) {
            if (c == W_('/')) c = W_('\\');
        }
        wanted.push_back(archive_entry_t{i, entry, is_cat});
    }
    return wanted;
}

bool archive_streamable(const CSzArEx *db, UInt32 folder) { return streamable(db->db.Folders[folder]); }

void archive_readentries(const CSzArEx *db, ILookInStream *in, const archive_take_t &take,
                         const archive_fail_t &fail) {
    std::vector<archive_entry_t> wanted = archive_wanted(db);
    reader_t reader{db, in, take, fail};
    UInt32 failed_block = NO_BLOCK;
    for (size_t k = 0; k < wanted.size();) {
        UInt32 folder = db->FileIndexToFolderIndexMap[wanted[k].index];
        size_t end = k + 1;
        while (end < wanted.size() && db->FileIndexToFolderIndexMap[wanted[end].index] == folder) end++;
        if (folder != NO_BLOCK && folder == failed_block) {
            k = end;
        } else if (folder != NO_BLOCK && streamable(db->db.Folders[folder])) {
            if (reader.stream(folder, wanted, k, end) != SZ_OK) failed_block = folder;
            k = end;
        } else {
            if (!reader.extract(wanted[k]) && folder != NO_BLOCK) failed_block = folder;
            k++;
        }
    }
}
