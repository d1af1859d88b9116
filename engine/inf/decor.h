// The platform decorations of models-section and install-section names ("ntamd64.6.1" in
// "models.ntamd64.6.1"). The row number, the decoration index, is stored and passed around by the
// parser, the text index, the scores and the validity checks, so rows never move.
#pragma once
#include <cstdint>

enum : int32_t { DECOR_COUNT = 44 };

enum decor_arch_t : int32_t {
    DECOR_ARCH_ANY = 0,
    DECOR_ARCH_X86 = 1,
    DECOR_ARCH_AMD64 = 2,
    DECOR_ARCH_IA64 = 3
};

struct decor_t {
    const char *name; // lower case, without the leading '.'
    int32_t score;
    int32_t arch;   // decor_arch_t
    int32_t minver; // minimum Windows version as major*10+minor, 0 = none
};

extern const decor_t decor_table[DECOR_COUNT];

// Decoration index (0..DECOR_COUNT-1) of a models-section name as the manufacturer's section
// list stores it ("base" or "base.decoration"), or -1. The name is NUL-terminated.
int32_t calc_decorindex(const char *section_name);
