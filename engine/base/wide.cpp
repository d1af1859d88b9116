#include "engine/base/wide.h"

bool text_lost_letters(wview_t text, std::string_view narrowed) {
    if (narrowed.empty()) return !text.empty();
    size_t marks = 0;
    for (wchr_t c : text) marks += c == W_('?');
    size_t narrowed_marks = 0;
    for (char c : narrowed) narrowed_marks += c == '?';
    return narrowed_marks > marks;
}

size_t wlen(const wchr_t *s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}
