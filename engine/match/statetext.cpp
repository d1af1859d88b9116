/*
 * Reads texts out of a state's text heap without trusting its offsets, and compares them ignoring
 * ASCII case. The multi-string walk calls statetext_get for each entry, so the same bounds hold at
 * every step. Returned views point into the heap and stay valid only while its buffer does.
 */
#include "engine/match/statetext.h"

#include <cstring>

#include "engine/machine/state.h"

wview_t statetext_get(const state_t *state, int32_t offset) {
    const int32_t used = state->text_handle.used;
    if (state->text == nullptr || offset < 0 || offset % 2 != 0 || offset >= used) return {};
    const char *base = state->text + offset;
    // Counted in 16-bit units: with 10 bytes used, offset 6 leaves room for 2, terminator
    // included.
    const int32_t room = (used - offset) / 2;
    for (int32_t i = 0; i < room; i++) {
        uint16_t c; // the heap's bytes need not be aligned for wchr_t
        std::memcpy(&c, base + 2 * i, sizeof c);
        if (c == 0) return wview_t(reinterpret_cast<const wchr_t *>(base), static_cast<size_t>(i));
    }
    return {};
}

multisz_walk_t multisz_begin(const state_t *state, int32_t offset) { return {state, offset}; }

bool multisz_next(multisz_walk_t *walk, wview_t *entry) {
    if (walk->offset < 0) return false;
    *entry = statetext_get(walk->state, walk->offset);
    if (entry->empty()) {
        walk->offset = -1;
        return false;
    }
    // Skips the text and its terminator in bytes: a two-character entry moves the offset by 6.
    walk->offset += static_cast<int32_t>((entry->size() + 1) * 2);
    return true;
}

namespace {
wchr_t fold(wchr_t c) { return c >= 'A' && c <= 'Z' ? static_cast<wchr_t>(c - 'A' + 'a') : c; }
} // namespace

bool wtext_equal_nocase(wview_t a, wview_t b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// An empty needle is found in every haystack, even an empty one.
bool wtext_contains_nocase(wview_t haystack, wview_t needle) {
    if (needle.size() > haystack.size()) return false;
    for (size_t at = 0; at + needle.size() <= haystack.size(); at++)
        if (wtext_equal_nocase(haystack.substr(at, needle.size()), needle)) return true;
    return false;
}
