// The walk from a candidate to its records. Every index and text offset is checked against the
// driverpack's heaps, so a damaged index reads as empty records and empty texts.
#include "engine/match/candidate.h"

#include <cstdio>
#include <cstring>

#include "engine/library/driverpack.h"

namespace {

// These stand in for missing records and are recognised by address, as in &desc == &empty_desc.
// Return them by reference; a copy would not be recognised.
const hwid_t empty_hwid{};
// FEATURE_NONE, not 0, makes a missing models line read as having no feature score.
const desc_t empty_desc{0, 0, 0, 0, 0, FEATURE_NONE, {}};
const manufacturer_t empty_manufacturer{};
const inffile_t empty_inffile{};

// The record at an index, or null when the index lies outside the heap.
template <class T> const T *record(const T *list, const heap_t &heap, int32_t index) {
    // This test also keeps index + 1 below from overflowing.
    if (list == nullptr || index < 0 || index >= heap.itemcount) return nullptr;
    // The item count alone is not trusted; the record must also end within the used bytes. With
    // 100 bytes used and 40-byte records, index 1 ends at 80 and is accepted, while index 2 ends
    // at 120 and gives null.
    if (static_cast<int64_t>(index + 1) * static_cast<int64_t>(sizeof(T)) > heap.used) return nullptr;
    return &list[index];
}

// Offset 0 is the driverpack's wide folder text, never an 8-bit text of a record, so it reads as
// "none" like an offset outside the heap or a text without its terminator.
const char *text_at(const driverpack_t *drp, int32_t offset) {
    if (drp == nullptr || drp->text == nullptr || offset <= 0 || offset >= drp->text_handle.used) return "";
    const char *text = drp->text + offset;
    // The search covers only the bytes left in the heap: with 50 used and offset 45, it looks at
    // 5. Without it, a strlen by the caller could run past the end.
    if (std::memchr(text, 0, static_cast<size_t>(drp->text_handle.used - offset)) == nullptr) return "";
    return text;
}

const wchr_t empty_wide[1] = {0};

// Unlike text_at, this accepts offset 0, where the folder text lies. Odd offsets are refused,
// because the characters are two bytes wide.
const wchr_t *wide_at(const driverpack_t *drp, int32_t offset) {
    if (drp == nullptr || drp->text == nullptr || offset < 0 || offset % 2 != 0) return empty_wide;
    int32_t used = drp->text_handle.used;
    // Looks for a terminator in whole characters: with 6 bytes used and offset 2, it checks bytes
    // 2-3 and 4-5.
    for (int32_t at = offset; at + 1 < used; at += 2)
        if (drp->text[at] == 0 && drp->text[at + 1] == 0)
            return reinterpret_cast<const wchr_t *>(drp->text + offset);
    return empty_wide;
}

// The walk; a record that is missing ends it, so that whatever follows reads as empty too.
const hwid_t &hwid_of(const hwidmatch_t *h) {
    // The walk tests h->drp here. The later steps use it without a test, because a record other
    // than empty_hwid proves it is not null.
    const hwid_t *r = h->drp ? record(h->drp->HWID_list, h->drp->HWID_handle, h->HWID_index) : nullptr;
    return r ? *r : empty_hwid;
}

const desc_t &desc_of(const hwidmatch_t *h) {
    const hwid_t &hwid = hwid_of(h);
    // Must stay ahead of the next line, which reads through h->drp.
    if (&hwid == &empty_hwid) return empty_desc;
    const desc_t *r = record(h->drp->desc_list, h->drp->desc_handle, hwid.desc_index);
    return r ? *r : empty_desc;
}

const inffile_t &inffile_of(const hwidmatch_t *h) {
    const manufacturer_t &m = hwidmatch_getmanufacturerrecord(h);
    // Ends the walk here, since the zero inffile_index of the empty record would otherwise lead to
    // the driverpack's first INF.
    if (&m == &empty_manufacturer) return empty_inffile;
    const inffile_t *r = record(h->drp->inffile_list, h->drp->inffile_handle, m.inffile_index);
    return r ? *r : empty_inffile;
}

void copy_cut(char *dst, const char *src) {
    size_t n = std::strlen(src);
    // Leaves room for the terminator: a text of 5000 characters is cut to 4095.
    if (n >= SECTION_NAME_MAX) n = SECTION_NAME_MAX - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace

const manufacturer_t &hwidmatch_getmanufacturerrecord(const hwidmatch_t *h) {
    const desc_t &desc = desc_of(h);
    if (&desc == &empty_desc) return empty_manufacturer;
    const manufacturer_t *r =
        record(h->drp->manufacturer_list, h->drp->manufacturer_handle, desc.manufacturer_index);
    return r ? *r : empty_manufacturer;
}

// Gives -1 when there is no models line. Otherwise the stored index is passed on as it is, and
// driverpack_getsectioncount checks it against the heap.
int32_t hwidmatch_getmanufacturerindex(const hwidmatch_t *h) {
    const desc_t &desc = desc_of(h);
    return &desc == &empty_desc ? -1 : desc.manufacturer_index;
}

// The list is an array of 4-byte text offsets inside the text heap. It counts only if it fits
// completely: 3 entries at offset 100 end at 112, and with fewer bytes used the result is 0. The
// end is computed in 64 bits so that a huge count cannot wrap. drp must not be null.
int32_t driverpack_getsectioncount(const driverpack_t *drp, int32_t manufacturer) {
    const manufacturer_t *m = record(drp->manufacturer_list, drp->manufacturer_handle, manufacturer);
    if (m == nullptr || m->sections_n <= 0 || m->sections <= 0) return 0;
    int64_t end = static_cast<int64_t>(m->sections) + static_cast<int64_t>(m->sections_n) * 4;
    return end <= drp->text_handle.used ? m->sections_n : 0;
}

const char *driverpack_getsectionentry(const driverpack_t *drp, int32_t manufacturer, int32_t i) {
    // A count above 0 also proves the manufacturer index valid, so the record can be indexed
    // directly below.
    if (i < 0 || i >= driverpack_getsectioncount(drp, manufacturer)) return "";
    const manufacturer_t &m = drp->manufacturer_list[manufacturer];
    int32_t offset; // the array lies unaligned in the text heap
    std::memcpy(&offset, drp->text + m.sections + 4 * i, sizeof offset);
    return text_at(drp, offset);
}

// Sets only what the accessors need. The scores and status keep their old values, so a caller that
// reads them must fill them itself.
void hwidmatch_bind(hwidmatch_t *hwidmatch, driverpack_t *drp, int32_t HWID_index) {
    hwidmatch->drp = drp;
    hwidmatch->HWID_index = HWID_index;
}

// A null driverpack passes 0 along, and wide_at turns that into an empty text.
const wchr_t *hwidmatch_getdrppath(const hwidmatch_t *h) {
    return wide_at(h->drp, h->drp ? h->drp->drppath : 0);
}

const wchr_t *hwidmatch_getdrpfilename(const hwidmatch_t *h) {
    return wide_at(h->drp, h->drp ? h->drp->drpfilename : 0);
}

const char *hwidmatch_getinfpath(const hwidmatch_t *h) { return text_at(h->drp, inffile_of(h).infpath); }

const char *hwidmatch_getinffilename(const hwidmatch_t *h) {
    return text_at(h->drp, inffile_of(h).inffilename);
}

const char *hwidmatch_getversionkey(const hwidmatch_t *h, int32_t key) {
    if (key < 0 || key >= VERSIONKEY_COUNT) return "";
    return text_at(h->drp, inffile_of(h).fields[key]);
}

const char *hwidmatch_getcatosattr(const hwidmatch_t *h, int32_t key) {
    // The catalog keys index cats directly, with no shift to 0, so the bounds are those of the
    // keys.
    if (key < VERSIONKEY_CATALOG_FIRST || key > VERSIONKEY_CATALOG_LAST) return "";
    return text_at(h->drp, inffile_of(h).cats[key]);
}

// Never null; without an INF record it points at the version of empty_inffile.
const version_t *hwidmatch_getversion(const hwidmatch_t *h) { return &inffile_of(h).version; }

int32_t hwidmatch_getinfchecksum(const hwidmatch_t *h) { return inffile_of(h).checksum; }

const char *hwidmatch_getmanufacturer(const hwidmatch_t *h) {
    return text_at(h->drp, hwidmatch_getmanufacturerrecord(h).manufacturer);
}

// Entry 0 is the base name and is used alone for decoration 0. With base "Standard" and decoration
// entry "NTamd64", the result is "Standard.NTamd64", cut to fit dst.
void driverpack_getsection(const driverpack_t *drp, char *dst, int32_t decoration, int32_t manufacturer) {
    const char *base = driverpack_getsectionentry(drp, manufacturer, 0);
    if (decoration == 0) {
        copy_cut(dst, base);
        return;
    }
    const char *decor = driverpack_getsectionentry(drp, manufacturer, decoration);
    std::snprintf(dst, SECTION_NAME_MAX, "%s.%s", base, decor);
}

void hwidmatch_getsection(const hwidmatch_t *h, char *dst) {
    const desc_t &desc = desc_of(h);
    // The indexes in empty_desc are 0, so without this test a missing line would take the name of
    // the first manufacturer's section.
    if (&desc == &empty_desc) {
        dst[0] = 0;
        return;
    }
    driverpack_getsection(h->drp, dst, desc.section_index, desc.manufacturer_index);
}

const char *hwidmatch_getdesc(const hwidmatch_t *h) { return text_at(h->drp, desc_of(h).desc); }

const char *hwidmatch_getinstallsection(const hwidmatch_t *h) { return text_at(h->drp, desc_of(h).install); }

// hwidmatch_init searches this text for ".nt" with a case-sensitive strstr, so it relies on the
// text being lower case.
const char *hwidmatch_getinstallsectionnt(const hwidmatch_t *h) {
    return text_at(h->drp, desc_of(h).install_picked);
}

uint8_t hwidmatch_getfeaturescore(const hwidmatch_t *h) { return desc_of(h).feature; }

// A missing record also reads as 0, the same as the first ID of a line.
int16_t hwidmatch_getinfpos(const hwidmatch_t *h) { return hwid_of(h).inf_pos; }

// find_hits compares this text exactly with an upper-case query to tell apart IDs that share a
// hash code.
const char *hwidmatch_gethwid(const hwidmatch_t *h) { return text_at(h->drp, hwid_of(h).HWID); }
