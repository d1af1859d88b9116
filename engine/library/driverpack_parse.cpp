/*
 * Feeds INFs and catalogs to the parser so that its records land in the driverpack's own heaps.
 * Each entry point builds a fresh sink of pointers into the driverpack and passes it on, while the
 * scratch tables behind it persist between calls until driverpack_genhashes or driverpack_free.
 */
#include "engine/library/driverpack.h"

// The parser's scratch tables are made on the first parse, so that driverpacks read from their
// index files never carry them.
infsink_t driverpack_infsink(driverpack_t *drp) {
    if (!drp->scratch_made) {
        hash_init(&drp->strings, ID_STRINGS, DRIVERPACK_STRINGS_BUCKETS,
                  HASH_FLAG_FREEVALUES | HASH_FLAG_NOCASE);
        // No HASH_FLAG_FREEVALUES here, because the values are text offsets and not allocated
        // blocks.
        hash_init(&drp->cat_list, ID_CAT_LIST, DRIVERPACK_CAT_LIST_BUCKETS, HASH_FLAG_NOCASE);
        drp->scratch_made = 1;
    }
    infsink_t sink{};
    sink.inffile = &drp->inffile_handle;
    sink.manufacturer = &drp->manufacturer_handle;
    sink.desc = &drp->desc_handle;
    sink.hwid = &drp->HWID_handle;
    sink.text = &drp->text_handle;
    sink.strings = &drp->strings;
    sink.cat_list = &drp->cat_list;
    sink.lost_letters = &drp->lost_letters;
    return sink;
}

void driverpack_indexinf(driverpack_t *drp, const wchr_t *folder, const wchr_t *name, const char *bytes,
                         int32_t len) {
    infsink_t sink = driverpack_infsink(drp);
    inf_indexinf(&sink, folder, name, bytes, len);
}

void driverpack_indexinf_ansi(driverpack_t *drp, const wchr_t *folder, const wchr_t *name, const char *text,
                              int32_t len) {
    infsink_t sink = driverpack_infsink(drp);
    inf_indexinf_ansi(&sink, folder, name, text, len);
}

void driverpack_parsecat(driverpack_t *drp, const wchr_t *folder, const wchr_t *name, const char *bytes,
                         int32_t len) {
    // The sink shares one cat_list across calls, so catalogs may come before or after the INFs
    // that name them, as long as driverpack_genhashes runs last.
    infsink_t sink = driverpack_infsink(drp);
    inf_parsecat(&sink, folder, name, bytes, len);
}
