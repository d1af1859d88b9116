#include "engine/library/progress.h"

#include "engine/base/hooks.h"

namespace {
constexpr int32_t PERMILLE_FULL = 1000;
}

void progress_show(int32_t phase, int32_t current, int32_t total, const wchr_t *text, int32_t permille) {
    engine_hooks.indexing_progress(phase, text, current, total,
                                   permille > PERMILLE_FULL ? PERMILLE_FULL : permille);
}

void progress_hide() { engine_hooks.indexing_progress(INDEXING_HIDDEN, W_(""), 0, 0, 0); }

void progress_nodrivers(bool shown) { engine_hooks.no_drivers(shown ? 1 : 0); }
