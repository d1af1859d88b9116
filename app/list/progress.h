// The engine's indexing progress shown in the list on show: the members of engine_hooks that
// start-up points here. Called from the loader and worker threads without a lock; they write
// whole fields of two fixed rows and only ask the window to lay out and repaint.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"

// FIXED_INDEXING in phase INDEXING_* (hidden, reading archives, saving indexes).
void list_indexing_progress(int32_t phase, const wchr_t *text, int32_t current, int32_t total,
                            int32_t permille);
// FIXED_NODRIVERS: shown while the driverpack folder holds no driverpack, hidden otherwise.
void list_no_drivers(int32_t shown);
