// The decorations, in the order that is the decoration index.
#include "engine/inf/decor.h"

#include <cstring>
#include <string>

const decor_t decor_table[DECOR_COUNT] = {
    {"nt.5", 50, DECOR_ARCH_ANY, 50},
    {"ntx86.5", 150, DECOR_ARCH_X86, 50},
    {"ntamd64.5", 150, DECOR_ARCH_AMD64, 50},
    {"ntia64.5", 150, DECOR_ARCH_IA64, 50},
    {"nt.5.0", 50, DECOR_ARCH_ANY, 50},
    {"ntx86.5.0", 150, DECOR_ARCH_X86, 50},
    {"ntamd64.5.0", 150, DECOR_ARCH_AMD64, 50},
    {"ntia64.5.0", 150, DECOR_ARCH_IA64, 50},
    {"nt.5.1", 51, DECOR_ARCH_ANY, 51},
    {"ntx86.5.1", 151, DECOR_ARCH_X86, 51},
    {"ntamd64.5.1", 151, DECOR_ARCH_AMD64, 51},
    {"ntia64.5.1", 151, DECOR_ARCH_IA64, 51},
    {"nt.5.2", 52, DECOR_ARCH_ANY, 52},
    {"ntx86.5.2", 152, DECOR_ARCH_X86, 52},
    {"ntamd64.5.2", 152, DECOR_ARCH_AMD64, 52},
    {"ntia64.5.2", 152, DECOR_ARCH_IA64, 52},
    {"nt.6", 60, DECOR_ARCH_ANY, 60},
    {"ntx86.6", 160, DECOR_ARCH_X86, 60},
    {"ntamd64.6", 160, DECOR_ARCH_AMD64, 60},
    {"ntia64.6", 160, DECOR_ARCH_IA64, 60},
    {"nt.6.0", 60, DECOR_ARCH_ANY, 60},
    {"ntx86.6.0", 160, DECOR_ARCH_X86, 60},
    {"ntamd64.6.0", 160, DECOR_ARCH_AMD64, 60},
    {"ntia64.6.0", 160, DECOR_ARCH_IA64, 60},
    {"nt.6.1", 61, DECOR_ARCH_ANY, 61},
    {"ntx86.6.1", 161, DECOR_ARCH_X86, 61},
    {"ntamd64.6.1", 161, DECOR_ARCH_AMD64, 61},
    {"ntia64.6.1", 161, DECOR_ARCH_IA64, 61},
    {"nt.6.2", 62, DECOR_ARCH_ANY, 62},
    {"ntx86.6.2", 162, DECOR_ARCH_X86, 62},
    {"ntamd64.6.2", 162, DECOR_ARCH_AMD64, 62},
    {"ntia64.6.2", 162, DECOR_ARCH_IA64, 62},
    {"nt.6.3", 63, DECOR_ARCH_ANY, 63},
    {"ntx86.6.3", 163, DECOR_ARCH_X86, 63},
    {"ntamd64.6.3", 163, DECOR_ARCH_AMD64, 63},
    {"ntia64.6.3", 163, DECOR_ARCH_IA64, 63},
    {"nt", 10, DECOR_ARCH_ANY, 0},
    {"ntx86", 100, DECOR_ARCH_X86, 0},
    {"ntamd64", 100, DECOR_ARCH_AMD64, 0},
    {"ntia64", 100, DECOR_ARCH_IA64, 0},
    {"nt..", 10, DECOR_ARCH_ANY, 0},
    {"ntx86..", 100, DECOR_ARCH_X86, 0},
    {"ntamd64..", 100, DECOR_ARCH_AMD64, 0},
    {"ntia64..", 100, DECOR_ARCH_IA64, 0},
};

enum : int { DECOR_MAX_PARTS = 3 };

// Case-insensitive equality of ASCII texts; decorations are plain ASCII.
static bool equal_nocase(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

int32_t calc_decorindex(const char *section_name) {
    // The decoration begins after the first '.' that is followed by "nt"; without one, after
    // the last '.'.
    const char *p = section_name;
    for (const char *dot = std::strchr(p, '.'); dot; dot = std::strchr(p, '.')) {
        p = dot + 1;
        if (p[0] == 'n' && p[1] == 't') break;
    }
    std::string decoration(p);
    size_t cut = 0;
    for (int dots = 0; dots < DECOR_MAX_PARTS && cut != std::string::npos; dots++)
        cut = decoration.find('.', dots ? cut + 1 : 0);
    if (cut != std::string::npos) decoration.resize(cut);
    for (int32_t i = 0; i < DECOR_COUNT; i++)
        if (equal_nocase(decoration, decor_table[i].name)) return i;
    return -1;
}
