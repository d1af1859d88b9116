#include "engine/library/progress.h"

#include "engine/base/hooks.h"

void progress_show(int32_t visible, int32_t current, int32_t total, const wchr_t *text, int32_t permille) {
    engine_hooks.indexing_progress(visible, text, current, total, permille > 1000 ? 1000 : permille);
}

void progress_hide() { engine_hooks.indexing_progress(INDEXING_HIDDEN, W_(""), 0, 0, 0); }

void progress_nodrivers(bool shown) { engine_hooks.no_drivers(shown ? 1 : 0); }
