// How indexing shows itself in the driver list: the FIXED_INDEXING row while archives are read
// (PROGRESS_INDEXING) and while index files are written (PROGRESS_SAVING), and the notice that no
// driverpack was found. Called from the loader and worker threads, without a lock.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"

enum : int32_t { PROGRESS_HIDDEN = 0, PROGRESS_INDEXING = 1, PROGRESS_SAVING = 2 };

// Shows the row with its title (by `visible`), "current of total", the text and the bar.
void progress_show(int32_t visible, int32_t current, int32_t total, const wchr_t *text, int32_t permille);
void progress_hide();
void progress_nodrivers();
