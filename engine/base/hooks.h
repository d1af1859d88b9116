// The few things the engine asks of the application, as one record of function pointers. The
// engine includes nothing from the application; the application fills the members it serves
// once at start-up, before any other thread runs. Every member is always callable: until the
// application sets one, it answers with an empty text, locale 0, or does nothing.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"

// What the driver list's indexing row shows; the values are the row's `visible` value.
enum : int32_t {
    INDEXING_HIDDEN = 0,
    INDEXING_SCAN = 1, // reading archives, under the indexing title
    INDEXING_SAVE = 2, // writing index files, under the compressing title
};

struct engine_hooks_t {
    // The language's placeholder for a date or version that is not set (STR_HINT_UNKNOWN).
    const wchr_t *(*text_unknown)();
    // The language's label before a version (STR_HINT_VERSION).
    const wchr_t *(*text_version)();
    // The locale (LCID) of the state on show; 0 when none is shown, which means the user's default.
    uint32_t (*shown_locale)();
    // The indexing row of the list on show: phase INDEXING_*, the archive's path (may be empty),
    // running number and total, progress per mille. Called from loader threads without a lock.
    void (*indexing_progress)(int32_t phase, const wchr_t *text, int32_t current, int32_t total,
                              int32_t permille);
    // Shows (1) or hides (0) the notice that the driverpack folder holds no driverpack; called
    // after every walk of the folder.
    void (*no_drivers)(int32_t shown);
    // The data folder (langs and themes): the index folder's sweep never deletes there.
    const wchr_t *(*data_folder)();
};

extern engine_hooks_t engine_hooks;

// The two language texts through the hooks, never null.
const wchr_t *hooks_text_unknown();
const wchr_t *hooks_text_version();
// The two folders through the hooks, never null.
const wchr_t *hooks_data_folder();
