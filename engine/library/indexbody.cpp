// The body of a binary index file and the checks that make a damaged one count as missing. The
// body is foreign bytes: nothing in it is trusted until every length, index and offset was tested.
#include <cstring>
#include <vector>

#include "engine/library/index.h"

namespace {

enum : int32_t { HEAP_FORM_HEADER = 8, TABLE_FORM_HEADER = 12, TABLE_FORM_ITEM = 16, UNREACHED = -1 };

int32_t read_i32(const char *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// The flat form of a heap at p holds `used` bytes that fit before end, and a count that is not
// negative.
bool heap_form_ok(const char *p, const char *end) {
    if (end - p < HEAP_FORM_HEADER) return false;
    int32_t used = read_i32(p), count = read_i32(p + 4);
    return used >= 0 && count >= 0 && used <= end - p - HEAP_FORM_HEADER;
}

bool table_form_ok(const char *p, const char *end) {
    if (end - p < TABLE_FORM_HEADER) return false;
    int32_t size = read_i32(p), bytes = read_i32(p + 4), count = read_i32(p + 8);
    if (size < 0 || bytes < 0 || count < 0) return false;
    if (bytes % TABLE_FORM_ITEM != 0 || bytes / TABLE_FORM_ITEM != count || size > count) return false;
    return bytes <= end - p - TABLE_FORM_HEADER;
}

const char *load_heap(heap_t *heap, const char *p, const char *end) {
    if (!p || !heap_form_ok(p, end)) return nullptr;
    return heap_load(heap, p, end);
}

bool records_ok(const heap_t *heap) {
    return heap->itemcount >= 0 && int64_t(heap->itemcount) * heap->itemsize == heap->used;
}

// Whether the text is as the rule asks: ASCII, and for INDEX_TEXTS_ASCII_NO_QUESTION without '?'.
bool texts_as_asked(const char *s, index_texts_t texts) {
    if (texts == INDEX_TEXTS_ANY) return true;
    for (; *s; s++) {
        if (static_cast<unsigned char>(*s) > 0x7F) return false;
        if (*s == '?' && texts == INDEX_TEXTS_ASCII_NO_QUESTION) return false;
    }
    return true;
}

struct body_checker_t {
    const driverpack_t *drp;
    int32_t text_used;
    // What every text must be besides. Offset 0, where the wide folder begins, is the empty text
    // of a field that is not set.
    index_texts_t texts;

    // Any offset inside the text heap reads as a terminated text, because the heap's last byte
    // is a NUL (checked first).
    bool text_ok(int32_t off) const {
        return off >= 0 && off < text_used && (off == 0 || texts_as_asked(drp->text + off, texts));
    }

    bool inffiles_ok() const {
        for (int32_t i = 0; i < drp->inffile_handle.itemcount; i++) {
            const inffile_t &inf = drp->inffile_list[i];
            if (!text_ok(inf.infpath) || !text_ok(inf.inffilename)) return false;
            for (int32_t k = 0; k < VERSIONKEY_COUNT; k++) {
                if (!text_ok(inf.fields[k]) || !text_ok(inf.cats[k])) return false;
            }
        }
        return true;
    }

    bool sections_ok(const manufacturer_t &man) const {
        if (man.sections_n < 0 || man.sections < 0) return false;
        if (int64_t(man.sections) + int64_t(man.sections_n) * 4 > text_used) return false;
        for (int32_t i = 0; i < man.sections_n; i++) {
            if (!text_ok(read_i32(drp->text + man.sections + i * 4))) return false;
        }
        return true;
    }

    bool manufacturers_ok() const {
        int32_t prev = 0;
        for (int32_t i = 0; i < drp->manufacturer_handle.itemcount; i++) {
            const manufacturer_t &man = drp->manufacturer_list[i];
            if (man.inffile_index < prev || man.inffile_index >= drp->inffile_handle.itemcount) return false;
            if (!text_ok(man.manufacturer) || !sections_ok(man)) return false;
            prev = man.inffile_index;
        }
        return true;
    }

    bool descs_ok() const {
        int32_t prev = 0;
        for (int32_t i = 0; i < drp->desc_handle.itemcount; i++) {
            const desc_t &desc = drp->desc_list[i];
            if (desc.manufacturer_index < prev ||
                desc.manufacturer_index >= drp->manufacturer_handle.itemcount)
                return false;
            const manufacturer_t &man = drp->manufacturer_list[desc.manufacturer_index];
            if (desc.section_index < 0 || desc.section_index >= man.sections_n) return false;
            if (!text_ok(desc.desc) || !text_ok(desc.install) || !text_ok(desc.install_picked)) return false;
            prev = desc.manufacturer_index;
        }
        return true;
    }

    bool hwids_ok() const {
        int32_t prev = 0;
        for (int32_t i = 0; i < drp->HWID_handle.itemcount; i++) {
            const hwid_t &hwid = drp->HWID_list[i];
            if (hwid.desc_index < prev || hwid.desc_index >= drp->desc_handle.itemcount) return false;
            if (!text_ok(hwid.HWID)) return false;
            prev = hwid.desc_index;
        }
        return true;
    }

    // `indexes` must be exactly what driverpack_genhashes builds, up to the bucket count: every
    // hardware ID once, under its own code, in the bucket of that code. One pass over the items,
    // in storage order (a walk along the chains would jump through memory): a live bucket item
    // must belong to its own bucket, every chained item must have exactly one predecessor, which
    // lies before it and belongs to the same bucket. Chains therefore run forward from their
    // bucket item, and no item is unreached.
    bool indexes_ok() const {
        const hashtable_t &table = drp->indexes;
        int32_t n = drp->HWID_handle.itemcount, size = table.size, count = table.items_heap.itemcount;
        if (size > count || (n > 0 && size < 1)) return false;
        std::vector<uint32_t> codes(static_cast<size_t>(n));
        for (int32_t j = 0; j < n; j++) {
            const char *hwid = drp->text + drp->HWID_list[j].HWID;
            codes[j] = hash_getcode(hwid, static_cast<int32_t>(std::strlen(hwid)));
        }
        std::vector<uint8_t> seen(static_cast<size_t>(n));
        // The bucket of each chained item's predecessor; UNREACHED until one points at it.
        std::vector<int32_t> from(static_cast<size_t>(count - size), UNREACHED);
        int32_t live = 0;
        for (int32_t idx = 0; idx < count; idx++) {
            const hashitem_t &item = table.items[idx];
            if (idx < size && item.next == 0) continue;
            if (item.keylen != 4 || item.value < 0 || item.value >= n) return false;
            uint8_t &mark = seen[static_cast<size_t>(item.value)];
            if (mark || codes[static_cast<size_t>(item.value)] != static_cast<uint32_t>(item.key))
                return false;
            mark = 1;
            live++;
            int32_t bucket = static_cast<int32_t>(hash_getcode(&item.key, 4) % static_cast<uint32_t>(size));
            if (idx < size ? bucket != idx : from[idx - size] != bucket) return false;
            if (item.next == -1) continue;
            if (item.next <= idx || item.next < size || item.next >= count) return false;
            int32_t &pred = from[item.next - size];
            if (pred != UNREACHED) return false;
            pred = bucket;
        }
        return live == n;
    }
};

// Length in characters of the terminated wide text at a byte offset of the text heap, or -1
// when it does not end inside the heap.
int32_t stored_wide_len(const driverpack_t *drp, int32_t off) {
    int32_t used = drp->text_handle.used;
    for (int32_t p = off; p + 1 < used; p += 2) {
        if (drp->text[p] == 0 && drp->text[p + 1] == 0) return (p - off) / 2;
    }
    return -1;
}

wchr_t fold(wchr_t c) {
    return c >= W_('A') && c <= W_('Z') ? static_cast<wchr_t>(c - W_('A') + W_('a')) : c;
}

bool same_name(wview_t a, wview_t b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

wstr_t wide_at(const driverpack_t *drp, int32_t off, int32_t len) {
    wstr_t out(static_cast<size_t>(len), 0);
    std::memcpy(out.data(), drp->text + off, static_cast<size_t>(len) * sizeof(wchr_t));
    return out;
}

// The body was written for an archive of this name in this sub-folder of the driverpack folder
// (the folder above it may have moved: a stick gets another drive letter). Different archives
// share an index name (old\DP_x.7z and DP_x_old.7z), so the name alone does not prove it.
bool identity_ok(const driverpack_t *drp, wview_t folder, wview_t name) {
    int32_t folder_len = stored_wide_len(drp, 0);
    if (folder_len < 0) return false;
    int32_t name_off = (folder_len + 1) * 2;
    int32_t name_len = stored_wide_len(drp, name_off);
    if (name_len < 0) return false;
    if (!same_name(wide_at(drp, name_off, name_len), name)) return false;
    size_t root = drp->col && drp->col->driverpack_dir ? wlen(drp->col->driverpack_dir) : 0;
    wview_t sub = root < folder.size() ? folder.substr(root) : wview_t();
    wstr_t stored = wide_at(drp, 0, folder_len);
    return stored.size() >= sub.size() && same_name(wview_t(stored).substr(stored.size() - sub.size()), sub);
}

void append_wide(heap_t *text, wview_t s) {
    static const wchr_t nul = 0;
    heap_memcpy(text, s.data(), static_cast<int32_t>(s.size() * sizeof(wchr_t)));
    heap_memcpy(text, &nul, sizeof(nul));
}

// Points drppath and drpfilename at the folder and name where the archive lies now.
void restore_names(driverpack_t *drp, wview_t folder, wview_t name) {
    int32_t folder_len = stored_wide_len(drp, 0);
    int32_t name_off = (folder_len + 1) * 2;
    if (wide_at(drp, 0, folder_len) == folder &&
        wide_at(drp, name_off, stored_wide_len(drp, name_off)) == name) {
        drp->drppath = 0;
        drp->drpfilename = name_off;
        return;
    }
    heap_t *text = &drp->text_handle;
    if (text->used % 2) heap_memcpy(text, "", 1);
    drp->drppath = text->used;
    append_wide(text, folder);
    drp->drpfilename = text->used;
    append_wide(text, name);
}

void empty_driverpack(driverpack_t *drp, wview_t folder, wview_t name) {
    heap_reset(&drp->inffile_handle, 0);
    heap_reset(&drp->manufacturer_handle, 0);
    heap_reset(&drp->desc_handle, 0);
    heap_reset(&drp->HWID_handle, 0);
    heap_reset(&drp->text_handle, 0);
    drp->drppath = drp->text_handle.used;
    append_wide(&drp->text_handle, folder);
    drp->drpfilename = drp->text_handle.used;
    append_wide(&drp->text_handle, name);
    driverpack_freeindexes(drp);
    drp->loaded = 0;
}

bool load_forms(driverpack_t *drp, const char *body, size_t len) {
    const char *end = body + len;
    const char *p = load_heap(&drp->inffile_handle, body, end);
    p = load_heap(&drp->manufacturer_handle, p, end);
    p = load_heap(&drp->desc_handle, p, end);
    p = load_heap(&drp->HWID_handle, p, end);
    p = load_heap(&drp->text_handle, p, end);
    if (!p || !table_form_ok(p, end)) return false;
    driverpack_freeindexes(drp);
    p = hash_load(&drp->indexes, p, end);
    drp->indexes_made = 1;
    return p == end;
}

bool records_all_ok(const driverpack_t *drp, index_texts_t texts) {
    if (!records_ok(&drp->inffile_handle) || !records_ok(&drp->manufacturer_handle) ||
        !records_ok(&drp->desc_handle) || !records_ok(&drp->HWID_handle))
        return false;
    int32_t used = drp->text_handle.used;
    if (used < 1 || drp->text[used - 1] != 0) return false;
    body_checker_t checker{drp, used, texts};
    return checker.inffiles_ok() && checker.manufacturers_ok() && checker.descs_ok() && checker.hwids_ok() &&
           checker.indexes_ok();
}

} // namespace

size_t index_body_size(const driverpack_t *drp) {
    size_t size = INDEX_BODY_OVERHEAD;
    size += drp->inffile_handle.used + drp->manufacturer_handle.used + drp->desc_handle.used;
    size += drp->HWID_handle.used + drp->text_handle.used;
    if (drp->indexes_made) size += size_t(drp->indexes.items_heap.itemcount) * TABLE_FORM_ITEM;
    return size;
}

char *index_body_write(const driverpack_t *drp, char *dst) {
    dst = heap_save(&drp->inffile_handle, dst);
    dst = heap_save(&drp->manufacturer_handle, dst);
    dst = heap_save(&drp->desc_handle, dst);
    dst = heap_save(&drp->HWID_handle, dst);
    dst = heap_save(&drp->text_handle, dst);
    if (drp->indexes_made) return hash_save(&drp->indexes, dst);
    std::memset(dst, 0, TABLE_FORM_HEADER);
    return dst + TABLE_FORM_HEADER;
}

bool index_texts_ascii(const driverpack_t *drp) {
    // The records of a driverpack at hand are whole, so a check fails only for a text that is not
    // ASCII (and a failure only makes the file name its code page).
    body_checker_t checker{drp, drp->text_handle.used, INDEX_TEXTS_ASCII};
    return checker.inffiles_ok() && checker.manufacturers_ok() && checker.descs_ok() && checker.hwids_ok();
}

bool index_body_read(driverpack_t *drp, const char *body, size_t len, index_texts_t texts) {
    wstr_t folder = driverpack_getdrppath(drp), name = driverpack_getdrpfilename(drp);
    if (len > INDEX_BODY_MAX || !load_forms(drp, body, len) || !records_all_ok(drp, texts) ||
        !identity_ok(drp, folder, name)) {
        empty_driverpack(drp, folder, name);
        return false;
    }
    restore_names(drp, folder, name);
    drp->loaded = 1;
    return true;
}
