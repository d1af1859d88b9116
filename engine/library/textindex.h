// Two read-only views of a loaded collection: the human-readable text index of each driverpack
// (-index_hr), and the "Driverpacks" report of the log.
#pragma once
#include <string>

#include "engine/library/driverpack.h"

// The text index of one driverpack, lines ending in "\n" (the file gets CR LF).
std::string driverpack_printtext(const driverpack_t *drp);
// Writes the driverpack's text index into the collection's text-index folder.
void driverpack_print(const driverpack_t *drp);
// Writes every driverpack's text index and stores the time taken in time_indexprint.
void collection_printindexes(const collection_t *col);
// The "Driverpacks" report, through log_file, when log_verbose has LOG_VERBOSE_DRP.
void collection_print(const collection_t *col);
