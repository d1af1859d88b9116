// Binary index files: one per driverpack, so that a load reads a driverpack's records back
// instead of its archive. A file is the magic "CVM", the int32 format version 0x203 and the body,
// compressed as one Lzma86 stream when the collection's flags have FLAG_LZMA (always). The body
// is the flat forms of the five heaps (INF records, manufacturers, descriptions, hardware IDs,
// text) and of the `indexes` table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/wide.h"
#include "engine/library/driverpack.h"

inline constexpr char INDEX_MAGIC[3] = {'C', 'V', 'M'};
enum : int32_t { INDEX_VERSION = 0x203, INDEX_HEADER_SIZE = 7 };
// Five heap headers of 8 bytes and the table header of 12.
enum : int32_t { INDEX_BODY_OVERHEAD = 52 };
// No body of a real driverpack comes near this; a header that claims more is damage.
enum : uint32_t { INDEX_BODY_MAX = 1u << 30 };

// "<folder>\<name>": the archive's name with its ".7z" replaced by its sub-folder below the
// driverpack folder and ".<ext>", blanks and backslashes of the name made '_'
// (old\DP_LAN_x.7z -> DP_LAN_x_old.bin).
wstr_t driverpack_getindexfilename(const driverpack_t *drp, const wchr_t *folder, const wchr_t *ext);

// The body, exactly as stored.
size_t index_body_size(const driverpack_t *drp);
char *index_body_write(const driverpack_t *drp, char *dst);
// Replaces the driverpack's records with the body's. True only when every length, record index,
// text offset, terminator and chain of `indexes` holds and the body was written for an archive of
// this driverpack's name and sub-folder; the folder and name are then those the driverpack had
// before the call (where the archive lies now). False leaves the driverpack empty, as after
// driverpack_init.
bool index_body_read(driverpack_t *drp, const char *body, size_t len);

// The whole file image: header and (compressed) body. False when the encoder failed.
bool index_file_encode(const driverpack_t *drp, int32_t flags, std::vector<char> *out);
// True when the image begins with the magic and the version.
bool index_file_headerok(const char *bytes, size_t len);
// Reads a file image into the driverpack (index_body_read); false for a bad header, a stream that
// does not decode to its declared size, or a body that fails the checks.
bool index_file_decode(driverpack_t *drp, const char *bytes, size_t len, int32_t flags);

// The files themselves. None is read, written or deleted while an external driverpack folder
// is in use (an external driverpack folder in use).
void driverpack_saveindex(driverpack_t *drp);
int driverpack_checkindex(driverpack_t *drp);
int driverpack_loadindex(driverpack_t *drp);
// Saves the index files of the driverpacks indexed in this load and sweeps the index folder.
void collection_save(collection_t *col);
