// The matcher report: every device with its installed driver and its ordered candidates, one row
// per candidate with columns padded to the widest entry of that device. The row printer and the
// width measurement also serve the list's and the installer's logs.
#pragma once
#include <cstdint>

struct hwidmatch_t;
struct matcher_t;

// Column widths in ANSI characters; set all to 0 before measuring.
struct hwidmatch_widths_t {
    int32_t section;
    int32_t driverpack;
    int32_t inf;
    int32_t manufacturer;
    int32_t version;
    int32_t hwid;
    int32_t desc;
};

// Raises each width to the length of the text that hwidmatch_print writes in that column.
void hwidmatch_calclen(const hwidmatch_t *hwidmatch, hwidmatch_widths_t *widths);
// Length of the text; raises *width to it when longer.
int32_t calc_maxlen(const char *text, int32_t *width);
// One row through log_file.
void hwidmatch_print(const hwidmatch_t *hwidmatch, const hwidmatch_widths_t *widths);
// The whole report, only under LOG_VERBOSE_MATCHER.
void matcher_print(const matcher_t *matcher);
