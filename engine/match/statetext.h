// Reading a state's texts for matching. A loaded snapshot may hold any offsets, so every read is
// bounded by the text heap: an offset that is odd, outside the heap or names a text without its
// terminator reads as an empty text.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"

struct state_t;

wview_t statetext_get(const state_t *state, int32_t offset);

// Walks a multi-string: texts one after the other, ended by an empty text or the heap's end.
struct multisz_walk_t {
    const state_t *state;
    int32_t offset; // of the next entry; -1 when done
};
multisz_walk_t multisz_begin(const state_t *state, int32_t offset);
// False after the last entry.
bool multisz_next(multisz_walk_t *walk, wview_t *entry);

// ASCII case folding, enough for the ASCII texts searched in device data.
bool wtext_contains_nocase(wview_t haystack, wview_t needle);
bool wtext_equal_nocase(wview_t a, wview_t b);
