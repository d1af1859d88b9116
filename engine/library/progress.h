// How indexing shows itself in the driver list, through the engine's hooks: the indexing row
// while archives are read (INDEXING_SCAN) and while index files are written (INDEXING_SAVE), and
// the notice that no driverpack was found. Called from the loader and worker threads, without a
// lock.
#pragma once
#include <cstdint>

#include "engine/base/hooks.h"
#include "engine/base/wide.h"

// Shows the row in a phase INDEXING_*, with "current of total", the text and the bar (per mille,
// at most 1000).
void progress_show(int32_t phase, int32_t current, int32_t total, const wchr_t *text, int32_t permille);
void progress_hide();
void progress_nodrivers(bool shown);
