/*
 * Sets up, fills and releases the driverpack records of a collection, and finishes each one once
 * its INFs and catalogs are parsed. driverpack_init binds five heaps to the record and stores the
 * folder and file name first in the text heap. After parsing, driverpack_genhashes joins catalog
 * texts to INFs, files the hardware IDs by hash code and drops the scratch tables. The flags
 * scratch_made and indexes_made tell the release functions which tables exist.
 */
#include "engine/library/driverpack.h"

#include <cstdlib>
#include <cstring>
#include <string>

void collection_init(collection_t *col, const wchr_t *driverpack_dir, const wchr_t *index_dir_bin,
                     const wchr_t *index_dir_txt, int32_t flags) {
    col->driverpack_dir = driverpack_dir;
    col->index_dir_bin = index_dir_bin;
    col->index_dir_txt = index_dir_txt;
    col->flags = flags;
    col->folder.clear();
    col->external = 0;
    // Only the pointers go here, not the records behind them, so a collection that was in use
    // needs collection_free first.
    col->driverpack_list.clear();
    col->inf_ring = nullptr;
    col->ring_in = 0;
    col->ring_out = 0;
}

void collection_setfolder(collection_t *col, const wchr_t *folder, int32_t external) {
    col->folder = folder;
    // Taken after the copy, since the assignment may move the folder's buffer; the pointer holds
    // until that text next changes.
    col->driverpack_dir = col->folder.c_str();
    col->external = external;
}

void collection_free(collection_t *col) {
    for (driverpack_t *drp : col->driverpack_list) {
        driverpack_free(drp);
        delete drp;
    }
    col->driverpack_list.clear();
}

driverpack_t *collection_adddriverpack(collection_t *col, const wchr_t *folder, const wchr_t *name) {
    driverpack_t *drp = new driverpack_t{};
    driverpack_init(drp, folder, name, col);
    col->driverpack_list.push_back(drp);
    return drp;
}

static void driverpack_inittext(driverpack_t *drp, const wchr_t *folder, const wchr_t *name) {
    heap_t *text = &drp->text_handle;
    // Lengths are in bytes and include the NUL: with two-byte characters a three-character folder
    // takes 8 bytes, so the name starts at offset 8.
    drp->drppath = heap_memcpy(text, folder, static_cast<int32_t>((wlen(folder) + 1) * sizeof(wchr_t)));
    drp->drpfilename = heap_memcpy(text, name, static_cast<int32_t>((wlen(name) + 1) * sizeof(wchr_t)));
}

void driverpack_init(driverpack_t *drp, const wchr_t *folder, const wchr_t *name, collection_t *col) {
    *drp = driverpack_t{};
    drp->col = col;
    // Each heap gets the address of its list pointer and updates it when its block changes, so the
    // record must not be moved or copied afterwards.
    heap_init(&drp->inffile_handle, ID_DRIVERPACK_inffile, reinterpret_cast<void **>(&drp->inffile_list), 0,
              sizeof(inffile_t));
    heap_init(&drp->manufacturer_handle, ID_DRIVERPACK_manufacturer,
              reinterpret_cast<void **>(&drp->manufacturer_list), 0, sizeof(manufacturer_t));
    heap_init(&drp->desc_handle, ID_DRIVERPACK_desc_list, reinterpret_cast<void **>(&drp->desc_list), 0,
              sizeof(desc_t));
    heap_init(&drp->HWID_handle, ID_DRIVERPACK_HWID_list, reinterpret_cast<void **>(&drp->HWID_list), 0,
              sizeof(hwid_t));
    heap_init(&drp->text_handle, ID_DRIVERPACK_text, reinterpret_cast<void **>(&drp->text), 0, 1);
    driverpack_inittext(drp, folder, name);
}

static void driverpack_freescratch(driverpack_t *drp) {
    // Nothing is appended to the text after this, so the duplicate-text table of the parser's
    // appends can go (a heap's table is a heap_malloc block).
    if (drp->text_handle.dedup) {
        hash_free(drp->text_handle.dedup);
        std::free(drp->text_handle.dedup);
        drp->text_handle.dedup = nullptr;
    }
    if (!drp->scratch_made) return;
    hash_free(&drp->strings);
    hash_free(&drp->cat_list);
    drp->scratch_made = 0;
}

void driverpack_freeindexes(driverpack_t *drp) {
    if (drp->indexes_made) hash_free(&drp->indexes);
    drp->indexes = hashtable_t{};
    drp->indexes_made = 0;
}

void driverpack_free(driverpack_t *drp) {
    heap_free(&drp->inffile_handle);
    heap_free(&drp->manufacturer_handle);
    heap_free(&drp->desc_handle);
    heap_free(&drp->HWID_handle);
    heap_free(&drp->text_handle);
    driverpack_freescratch(drp);
    driverpack_freeindexes(drp);
}

static void driverpack_joincats(driverpack_t *drp) {
    if (!drp->scratch_made) return;
    std::string key;
    for (int32_t i = 0; i < drp->inffile_handle.itemcount; i++) {
        inffile_t *inf = &drp->inffile_list[i];
        for (int32_t k = VERSIONKEY_CATALOG_FIRST; k <= VERSIONKEY_CATALOG_LAST; k++) {
            // Offset 0 is where the driverpack's folder begins, so it marks a key that is not set.
            if (!inf->fields[k]) continue;
            key.assign(drp->text + inf->infpath);
            key.append(drp->text + inf->fields[k]);
            strtolower(key.data(), static_cast<int32_t>(key.size()));
            int found = 0;
            intptr_t osattr = hash_find(&drp->cat_list, key.data(), static_cast<int32_t>(key.size()), &found);
            if (found) inf->cats[k] = static_cast<int32_t>(osattr);
        }
    }
}

int32_t driverpack_bucketcount(int32_t hwid_count) {
    if (hwid_count <= 0) return 0;
    // 5 IDs give 2 buckets; a single ID would give 1 / 2 = 0, so it is raised to 1.
    return hwid_count / 2 > 0 ? hwid_count / 2 : 1;
}

void driverpack_genhashes(driverpack_t *drp) {
    driverpack_freeindexes(drp);
    int32_t n = drp->HWID_handle.itemcount;
    hash_init(&drp->indexes, ID_INDEXES, driverpack_bucketcount(n), HASH_FLAG_INTKEY);
    drp->indexes_made = 1;
    // Joined only now because an INF may be parsed before the catalog it names, and ahead of
    // driverpack_freescratch, which releases cat_list.
    driverpack_joincats(drp);
    for (int32_t j = 0; j < n; j++) {
        const char *hwid = drp->text + drp->HWID_list[j].HWID;
        uint32_t code = hash_getcode(hwid, static_cast<int32_t>(std::strlen(hwid)));
        // The key is the 4-byte code, not the text, so equal IDs and IDs whose codes collide share
        // a key; HASH_MODE_ADD keeps an item for each.
        hash_add(&drp->indexes, &code, sizeof(code), j, HASH_MODE_ADD);
    }
    driverpack_freescratch(drp);
}
