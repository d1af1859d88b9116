// Builds small driverpacks record by record, the way the INF parser appends them, so the
// library's tests do not depend on parsing.
#pragma once
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/library/driverpack.h"

namespace fixture {

// Returns the string's offset in the text heap. Records keep such offsets rather than pointers, so
// they stay valid when the heap grows.
inline int32_t text(driverpack_t *drp, const char *s) {
    return heap_memcpyz_dup(&drp->text_handle, s, int32_t(std::strlen(s)));
}

// Both names go into the text heap first, and the record pointer is taken from inffile_list after
// the allocation, because adding an item may move the list. The index returned is what
// add_manufacturer stores as inffile_index.
inline int32_t add_inf(driverpack_t *drp, const char *folder, const char *name, int32_t checksum = 0) {
    int32_t i = heap_allocitem_index(&drp->inffile_handle);
    int32_t path = heap_strcpy(&drp->text_handle, folder), file = heap_strcpy(&drp->text_handle, name);
    inffile_t *inf = &drp->inffile_list[i];
    inf->infpath = path;
    inf->inffilename = file;
    inf->version = version_t{0, 0, -1, -1, 0, 0, 0};
    inf->infsize = 100;
    inf->checksum = checksum;
    return i;
}

// A manufacturer line: its sections list is the base name and the decorations.
inline int32_t add_manufacturer(driverpack_t *drp, int32_t inf, const char *name,
                                std::initializer_list<const char *> sections) {
    // The strings go in first and their offsets are gathered aside, so that the list lies in the
    // text heap as one unbroken run of 4-byte values: two sections make 8 bytes.
    std::vector<int32_t> offsets;
    for (const char *s : sections) offsets.push_back(heap_strcpy(&drp->text_handle, s));
    int32_t list = heap_memcpyz(&drp->text_handle, offsets.data(), int32_t(offsets.size() * 4));
    int32_t name_off = heap_strcpy(&drp->text_handle, name);
    int32_t m = heap_allocitem_index(&drp->manufacturer_handle);
    manufacturer_t *man = &drp->manufacturer_list[m];
    man->inffile_index = inf;
    man->manufacturer = name_off;
    man->sections = list;
    // The base name counts too: {"models", "ntx86"} gives 2, so a desc's section_index may be 0 or
    // 1.
    man->sections_n = int32_t(offsets.size());
    return m;
}

inline int32_t add_desc(driverpack_t *drp, int32_t man, int32_t section, const char *desc,
                        const char *install, uint8_t feature = 0xFF) {
    // The install name fills both install and install_picked; a test that needs them to differ
    // overwrites one field afterwards.
    int32_t d_off = text(drp, desc), i_off = text(drp, install), p_off = text(drp, install);
    int32_t d = heap_allocitem_index(&drp->desc_handle);
    desc_t *rec = &drp->desc_list[d];
    rec->manufacturer_index = man;
    rec->section_index = section;
    rec->desc = d_off;
    rec->install = i_off;
    rec->install_picked = p_off;
    rec->feature = feature;
    return d;
}

inline int32_t add_hwid(driverpack_t *drp, int32_t desc, int16_t pos, const char *id) {
    int32_t off = text(drp, id);
    int32_t h = heap_allocitem_index(&drp->HWID_handle);
    drp->HWID_list[h].desc_index = desc;
    drp->HWID_list[h].inf_pos = pos;
    drp->HWID_list[h].HWID = off;
    return h;
}

// Two INFs, three manufacturers, a decorated section, four IDs (two of them equal).
inline void fill_sample(driverpack_t *drp) {
    // Tests count on these indices: IDs 0 and 1 belong to desc 0, ID 2 to desc 1 and ID 3 to desc
    // 2. A lookup of PCI\VEN_1234&DEV_0001 must therefore give 0 and 2.
    int32_t a = add_inf(drp, "net\\", "a.inf", 77);
    int32_t m = add_manufacturer(drp, a, "Acme", {"models", "ntx86"});
    int32_t d = add_desc(drp, m, 0, "Acme LAN", "LAN_Inst", 5);
    add_hwid(drp, d, 0, "PCI\\VEN_1234&DEV_0001");
    add_hwid(drp, d, 1, "PCI\\VEN_1234");
    d = add_desc(drp, m, 1, "Acme LAN x86", "LAN_Inst");
    add_hwid(drp, d, 0, "PCI\\VEN_1234&DEV_0001");
    int32_t b = add_inf(drp, "sound\\", "b.inf", 77);
    m = add_manufacturer(drp, b, "Beep", {"beep"});
    d = add_desc(drp, m, 0, "Beep audio", "Snd");
    add_hwid(drp, d, 0, "HDAUDIO\\FUNC_01");
}

} // namespace fixture
