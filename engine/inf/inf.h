// Records of INF files as a driverpack stores them (in its heaps, and so in its binary index
// file), and the parser that appends them. All texts are 8-bit, NUL-terminated, in the
// driverpack's text heap; records hold int32 byte offsets into it (0 = none) and indexes of
// each other, never pointers.
#pragma once
#include <cstdint>

#include "engine/base/hashtable.h"
#include "engine/base/heap.h"
#include "engine/base/wide.h"
#include "engine/inf/parse.h"

// The [Version] keys, by key index (the slot in inffile_t::fields and ::cats).
enum versionkey_t : int32_t {
    VERSIONKEY_CLASSGUID = 0,
    VERSIONKEY_CLASS = 1,
    VERSIONKEY_PROVIDER = 2,
    VERSIONKEY_CATALOGFILE = 3,
    VERSIONKEY_CATALOGFILE_NT = 4,
    VERSIONKEY_CATALOGFILE_NTX86 = 5,
    VERSIONKEY_CATALOGFILE_NTIA64 = 6,
    VERSIONKEY_CATALOGFILE_NTAMD64 = 7,
    VERSIONKEY_DRIVERVER = 8,
    VERSIONKEY_DRIVERPACKAGEDISPLAYNAME = 9,
    VERSIONKEY_DRIVERPACKAGETYPE = 10,
    VERSIONKEY_COUNT = 11,
};
// The catalog keys are the contiguous range [VERSIONKEY_CATALOG_FIRST, VERSIONKEY_CATALOG_LAST].
enum : int32_t {
    VERSIONKEY_CATALOG_FIRST = VERSIONKEY_CATALOGFILE,
    VERSIONKEY_CATALOG_LAST = VERSIONKEY_CATALOGFILE_NTAMD64
};

struct versionkey_entry_t {
    const char *name; // lower case
    int32_t len;
};
extern const versionkey_entry_t versionkey_table[VERSIONKEY_COUNT];

enum : uint8_t { FEATURE_NONE = 0xFF };

// One per INF (heap ID_DRIVERPACK_inffile). 132 bytes.
struct inffile_t {
    int32_t infpath; // the INF's folder in its driverpack, ending with '\'
    int32_t inffilename;
    int32_t fields[VERSIONKEY_COUNT]; // first value of each [Version] key (driverver: never)
    int32_t cats[VERSIONKEY_COUNT];   // catalog keys: OSAttr text of the named catalog
    version_t version;                // year, ver1 = -1 when absent
    int32_t infsize;                  // bytes parsed (after conversion for UTF-16)
    int32_t checksum;                 // signed-byte sum of the content characters
};
static_assert(sizeof(inffile_t) == 132, "inffile_t is stored in index files");

// One per line of a [Manufacturer] section (heap ID_DRIVERPACK_manufacturer). 16 bytes.
struct manufacturer_t {
    int32_t inffile_index;
    int32_t manufacturer; // the line's key (the manufacturer's name)
    int32_t sections;     // offset of sections_n int32 text offsets (base name, decorations);
                          // a multiple of 4 when written by this parser
    int32_t sections_n;   // may exceed 16: every value of the line is kept
};
static_assert(sizeof(manufacturer_t) == 16, "manufacturer_t is stored in index files");

// One per line of a models section (heap ID_DRIVERPACK_desc_list). 24 bytes.
struct desc_t {
    int32_t manufacturer_index;
    int32_t section_index;  // entry of the manufacturer's sections that named the models section
    int32_t desc;           // the line's key: the device description
    int32_t install;        // the line's first value: the install section, as written
    int32_t install_picked; // lower case: the section that applies, "$a,b," candidates, or "{missing}"
    uint8_t feature;        // featurescore of the picked section, FEATURE_NONE when none
    uint8_t pad[3];
};
static_assert(sizeof(desc_t) == 24, "desc_t is stored in index files");

// One per hardware or compatible ID on a models line (heap ID_DRIVERPACK_HWID_list). 12 bytes.
struct hwid_t {
    int32_t desc_index;
    int16_t inf_pos; // position among the line's non-empty IDs, 0 first
    int16_t pad;
    int32_t HWID; // upper case
};
static_assert(sizeof(hwid_t) == 12, "hwid_t is stored in index files");

inline constexpr const char INSTALL_MISSING[] = "{missing}";

// Where one INF's records go: the heaps and tables of a driverpack. Only one thread ever parses
// into a sink, so nothing here is locked: an archive's INFs and catalogs all go through the
// indexing thread, the loose files only through the collection loader, and the device scan
// parses installed INFs into a sink of its own.
// The section table of an INF is the parser's own, sized per INF; it needs no table of the
// driverpack.
struct infsink_t {
    heap_t *inffile;      // inffile_t
    heap_t *manufacturer; // manufacturer_t
    heap_t *desc;         // desc_t
    heap_t *hwid;         // hwid_t
    heap_t *text;         // 8-bit texts (and sections arrays)
    hashtable_t
        *strings; // scratch: [Strings] (HASH_FLAG_FREEVALUES | HASH_FLAG_NOCASE), emptied after each INF
    hashtable_t *cat_list; // catalog folder+name, lower case -> OSAttr text offset (HASH_FLAG_NOCASE)
    // Set to 1 when a text that the records keep lost a letter on its way into the ANSI code
    // page: a folder or file name, a UTF-16 INF's text or a catalog's OSAttr value. May be null.
    int32_t *lost_letters;
};

// Whether an INF's bytes are taken for UTF-16 (little-endian) text: more than 4 bytes, and a
// first byte FF with a fourth byte 0 (the mark FF FE before an ASCII character), or a first byte
// 0. Such bytes are parsed after unicode_to_ansi (parse.h); the indexer converts them the same way
// when it queues them.
bool inf_isutf16(const char *bytes, int32_t len);

// The parser, over a sink. Folder and name are wide; the folder ends with a backslash.
// inf_indexinf detects UTF-16 content, converts it and parses it; inf_indexinf_ansi parses 8-bit
// text as it is; inf_parsecat records a catalog's longest OSAttr value in cat_list.
void inf_indexinf(infsink_t *sink, const wchr_t *folder, const wchr_t *name, const char *bytes, int32_t len);
void inf_indexinf_ansi(infsink_t *sink, const wchr_t *folder, const wchr_t *name, const char *text,
                       int32_t len);
void inf_parsecat(infsink_t *sink, const wchr_t *folder, const wchr_t *name, const char *bytes, int32_t len);

// The same over a driverpack. They are defined beside driverpack_t, as
//   infsink_t sink = driverpack_infsink(drp); inf_indexinf(&sink, ...);
struct driverpack_t;
infsink_t driverpack_infsink(driverpack_t *drp);
void driverpack_indexinf(driverpack_t *drp, const wchr_t *folder, const wchr_t *name, const char *bytes,
                         int32_t len);
void driverpack_indexinf_ansi(driverpack_t *drp, const wchr_t *folder, const wchr_t *name, const char *text,
                              int32_t len);
void driverpack_parsecat(driverpack_t *drp, const wchr_t *folder, const wchr_t *name, const char *bytes,
                         int32_t len);
