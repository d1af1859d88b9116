// Binary index files: one per driverpack, so that a load reads a driverpack's records back
// instead of its archive. A file is the magic "CVM", the int32 format version 0x205, the uint32
// ANSI code page of its 8-bit texts (0 when all of them are ASCII and none lost a letter in its
// conversion into that code page, driverpack_t::lost_letters) and the body, compressed as one
// Lzma86 stream when the collection's flags have FLAG_LZMA (always). The body is the flat forms of
// the five heaps (INF records, manufacturers, descriptions, hardware IDs, text) and of the
// `indexes` table.
//
// Names and INF texts are stored as 8-bit text of the writer's code page, and a stick moves
// between machines: a file whose texts are not all ASCII is trusted only under the code page it
// names. Files of version 0x203 name none, so they are trusted only when their texts are ASCII.
// Files of version 0x204 name code page 0 for ASCII texts whatever their conversion lost, so one
// of code page 0 is trusted only when no text holds a '?', which may be a lost letter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/wide.h"
#include "engine/library/driverpack.h"

inline constexpr char INDEX_MAGIC[3] = {'C', 'V', 'M'};
enum : int32_t { INDEX_VERSION = 0x205, INDEX_HEADER_SIZE = 11 };
// The version before lost letters bound a file to its code page; its header is as the current one.
enum : int32_t { INDEX_VERSION_UNMARKED = 0x204 };
// The version before the code page was recorded; its header ends after the version.
enum : int32_t { INDEX_VERSION_ASCII = 0x203, INDEX_HEADER_SIZE_ASCII = 7 };

// What the texts of a body must be for the body to be trusted.
enum index_texts_t {
    INDEX_TEXTS_ANY,              // as the header's code page says
    INDEX_TEXTS_ASCII,            // ASCII (a file of 0x203)
    INDEX_TEXTS_ASCII_NO_QUESTION // ASCII without '?' (a file of 0x204 naming code page 0)
};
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
// text offset, terminator and chain of `indexes` holds, the body was written for an archive of
// this driverpack's name and sub-folder, and every 8-bit text of the records is as `texts` asks;
// the folder and name are then those the driverpack had before the call (where the archive lies
// now). False leaves the driverpack empty, as after driverpack_init.
bool index_body_read(driverpack_t *drp, const char *body, size_t len, index_texts_t texts = INDEX_TEXTS_ANY);
// Whether every 8-bit text that the driverpack's records name is ASCII (its folder and file name
// are wide, and do not count).
bool index_texts_ascii(const driverpack_t *drp);

// The whole file image: header and (compressed) body, the header naming the running ANSI code
// page unless every text is ASCII and none lost a letter. False when the encoder failed.
bool index_file_encode(const driverpack_t *drp, int32_t flags, std::vector<char> *out);
// What the first bytes of an image say under the running code page.
enum index_header_t {
    INDEX_HEADER_FOREIGN,     // another magic or version, or texts of another code page
    INDEX_HEADER_OK,          // trusted as far as the header goes
    INDEX_HEADER_ASCII_ONLY,  // version 0x203: trusted only when every text is ASCII
    INDEX_HEADER_NO_QUESTION, // version 0x204, code page 0: trusted only when no text holds '?'
};
// Whether a file of that header, once read, is written again in the current version (so that
// from then on its header alone answers driverpack_checkindex).
bool index_header_older(index_header_t header);
// The texts that a body under that header must have.
index_texts_t index_header_texts(index_header_t header);
index_header_t index_file_header(const char *bytes, size_t len);
// Reads a file image into the driverpack (index_body_read); false for a foreign header, a stream
// that does not decode to its declared size, a body that fails the checks, a file of version
// 0x203 that holds a byte above 0x7F in its texts, or one of 0x204 and code page 0 that holds a
// '?' in them.
bool index_file_decode(driverpack_t *drp, const char *bytes, size_t len, int32_t flags);

// The files themselves. None is read, written or deleted while an external driverpack folder
// is in use (an external driverpack folder in use).
void driverpack_saveindex(driverpack_t *drp);
// 1 when driverpack_loadindex would take the file by its header, code page and (in a file of an
// older version) texts; the body's other checks are left to the load.
int driverpack_checkindex(driverpack_t *drp);
int driverpack_loadindex(driverpack_t *drp);
// Saves the index files of the driverpacks indexed in this load, and those read from a file of an
// older version (in the current version, so that the pending count need not decode them again),
// and sweeps the index folder.
void collection_save(collection_t *col);
