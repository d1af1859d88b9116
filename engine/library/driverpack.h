// Driverpacks and the collection of one driverpack folder. A driverpack is one 7z archive of
// driver packages, or the pseudo-archive "unpacked.7z" that stands for the loose INF and catalog
// files of the folder (always driverpack 0). It holds the INF records of engine/inf/inf.h in five
// heaps, the table that finds its hardware IDs by hash code, and (while it is being indexed) the
// scratch tables of the parser.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/base/hashtable.h"
#include "engine/base/heap.h"
#include "engine/base/wide.h"
#include "engine/inf/inf.h"

struct collection_t;
struct index_ring_t;

inline constexpr wchr_t DRIVERPACK_UNPACKED[] = W_("unpacked.7z");

// Bucket counts of the parser's tables while a driverpack is indexed.
enum : int32_t { DRIVERPACK_STRINGS_BUCKETS = 1024, DRIVERPACK_CAT_LIST_BUCKETS = 4096 };

struct driverpack_t {
    int32_t drppath;     // text offset: the archive's folder (wide), as the folder walk found it
    int32_t drpfilename; // text offset: the archive's file name (wide)
    int32_t loaded;      // 1: the records came from the binary index file
    int32_t resave;      // 1: that file is of the version before this one, and is written again
    // 1 when the archive could not be opened or listed, or an INF or catalog in it did not
    // extract: what was read is used, but no index file is written, so the next load tries again.
    int32_t incomplete;
    // 1 when a text of its records lost a letter on its way into the ANSI code page (it holds
    // '?' there): its index file is then bound to that code page even when every text is ASCII.
    int32_t lost_letters;
    collection_t *col;

    // hash code of an upper-cased hardware ID (hash_getcode) -> index of its hwid_t, duplicates
    // kept. Before driverpack_genhashes or an index load it is a zeroed table of 0 buckets, in
    // which every hash_find finds nothing.
    hashtable_t indexes;
    int32_t indexes_made;

    // The parser's scratch ([Strings] of the current INF; catalog name -> OSAttr text offset).
    // They exist from the first parse into the driverpack until driverpack_genhashes or
    // driverpack_free, and are never stored.
    hashtable_t strings;
    hashtable_t cat_list;
    int32_t scratch_made;

    inffile_t *inffile_list;
    heap_t inffile_handle;
    manufacturer_t *manufacturer_list;
    heap_t manufacturer_handle;
    desc_t *desc_list;
    heap_t desc_handle;
    hwid_t *HWID_list;
    heap_t HWID_handle;
    char *text; // begins with the folder and the file name (wide, each with its NUL)
    heap_t text_handle;
};

struct collection_t {
    const wchr_t *driverpack_dir; // borrowed: the caller's setting text, or `folder` below
    wstr_t folder;                // the loader's own copy of the folder (collection_setfolder)
    int32_t external;             // 1: an external folder, whose index files are neither read,
                                  // written nor deleted
    const wchr_t *index_dir_bin;  // folder of the binary index files
    const wchr_t *index_dir_txt;  // folder of the human-readable index files
    int32_t flags;                // the flags setting at set-up; only FLAG_LZMA is read
    // In collection order, driverpack 0 first. Each record is allocated on its own and keeps its
    // address until collection_free: queued indexing jobs and the matcher's candidates point at
    // them while the list still grows.
    std::vector<driverpack_t *> driverpack_list;
    index_ring_t *inf_ring; // the indexing thread's job ring, while driverpack_genindex runs
    int32_t ring_in;
    int32_t ring_out;
};

// Points the collection at its own copy of folder for the next load; external as above.
void collection_setfolder(collection_t *col, const wchr_t *folder, int32_t external);
void collection_init(collection_t *col, const wchr_t *driverpack_dir, const wchr_t *index_dir_bin,
                     const wchr_t *index_dir_txt, int32_t flags);
// Releases every driverpack of the list and empties it.
void collection_free(collection_t *col);
// Appends a new driverpack (driverpack_init with the folder and name) and returns it.
driverpack_t *collection_adddriverpack(collection_t *col, const wchr_t *folder, const wchr_t *name);

// Sets up a driverpack record that the caller owns (the collection's, or the device scan's own).
void driverpack_init(driverpack_t *drp, const wchr_t *folder, const wchr_t *name, collection_t *col);
void driverpack_free(driverpack_t *drp);
// Finishes a driverpack after its INFs and catalogs were parsed: builds `indexes` (half as many
// buckets as hardware IDs, at least one when there is any) and joins each INF's catalog keys to
// the OSAttr texts of the catalogs they name. Releases the parser's scratch tables.
void driverpack_genhashes(driverpack_t *drp);
// The bucket count of `indexes` for a number of hardware IDs: half of it, but at least one
// bucket for a single ID, and none for none.
int32_t driverpack_bucketcount(int32_t hwid_count);
// Releases `indexes` and leaves the zeroed table that finds nothing.
void driverpack_freeindexes(driverpack_t *drp);

// The archive's folder and file name.
inline const wchr_t *driverpack_getdrppath(const driverpack_t *drp) {
    return reinterpret_cast<const wchr_t *>(drp->text + drp->drppath);
}
inline const wchr_t *driverpack_getdrpfilename(const driverpack_t *drp) {
    return reinterpret_cast<const wchr_t *>(drp->text + drp->drpfilename);
}
