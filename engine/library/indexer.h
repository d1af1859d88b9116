// The indexing pipeline: loads the collection of one driverpack folder. Every 7z archive in the
// folder tree becomes a driverpack, read from its binary index file when that is valid and
// otherwise from the archive; loose INF and catalog files go to driverpack 0, "unpacked.7z".
// The loader thread walks the folders and decompresses; an indexing thread parses, fed through a
// ring of INDEX_RING_SLOTS job slots, so that parsing hides behind decompression.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"
#include "engine/library/driverpack.h"

enum : int32_t { INDEX_RING_SLOTS = 1000 };

// The whole load, on the collection loader thread. The collection's driverpack_dir is the folder.
void driverpack_genindex(collection_t *col);
// Archives in the folder tree that need indexing.
int collection_countpending(collection_t *col, const wchr_t *folder);
void collection_scanfolder(collection_t *col, const wchr_t *folder);
// Reads one archive: its catalogs and INFs are queued to the indexing thread, then its hash job.
int driverpack_indexarchive(driverpack_t *drp);
// Queues one INF (as stored; UTF-16 is converted here) for the indexing thread.
void driverpack_indexinf_async(driverpack_t *drp, collection_t *col, const wchr_t *inf_folder,
                               const wchr_t *inf_name, const char *bytes, int32_t size);
