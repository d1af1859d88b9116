#include "engine/base/wide.h"

size_t wlen(const wchr_t *s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}
