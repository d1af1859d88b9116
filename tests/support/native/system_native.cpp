// Stand-in for the Windows date text in the native build: ISO form in place of the locale's.
#include <cstdio>

#include "engine/base/hooks.h"
#include "engine/base/system.h"
#include "engine/inf/parse.h"

void str_date(const version_t *date, wchr_t *out) {
    const wchr_t *text = hooks_text_unknown();
    wstr_t formatted;
    if (date->year >= 1000) {
        char ascii[STR_TEXT_SIZE];
        std::snprintf(ascii, sizeof ascii, "%04d-%02d-%02d", date->year, date->month, date->day);
        formatted = text_widen(ascii);
        text = formatted.c_str();
    }
    size_t n = 0;
    for (; text[n] && n + 1 < STR_TEXT_SIZE; n++) out[n] = text[n];
    out[n] = 0;
}
