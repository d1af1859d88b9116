#include <algorithm>
#include <cerrno>
#include <string>

#include "engine/base/hooks.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/inf/parse.h"

// The runtime library's texts, by errno number; numbers without a text of their own say so.
static const wchr_t *const errno_texts[] = {
    W_("Unknown error"),
    W_("Operation not permitted"),
    W_("No such file or directory"),
    W_("No such process"),
    W_("Interrupted function"),
    W_("I/O error"),
    W_("No such device or address"),
    W_("Argument list too long"),
    W_("Exec format error"),
    W_("Bad file number"),
    W_("No spawned processes"),
    W_("No more processes or not enough memory or maximum nesting level reached"),
    W_("Not enough memory"),
    W_("Permission denied"),
    W_("Bad address"),
    W_("Unknown error"),
    W_("Device or resource busy"),
    W_("File exists"),
    W_("Cross-device link"),
    W_("No such device"),
    W_("Not a directory"),
    W_("Is a directory"),
    W_("Invalid argument"),
    W_("Too many files open in system"),
    W_("Too many open files"),
    W_("Inappropriate I/O control operation"),
    W_("Unknown error"),
    W_("File too large"),
    W_("No space left on device"),
    W_("Invalid seek"),
    W_("Read-only file system"),
    W_("Too many links"),
    W_("Broken pipe"),
    W_("Math argument"),
    W_("Result too large"),
    W_("Unknown error"),
    W_("Resource deadlock would occur"),
    W_("Unknown error"),
    W_("Filename too long"),
    W_("No locks available"),
    W_("Function not supported"),
    W_("Directory not empty"),
    W_("Illegal byte sequence"),
};
enum : int { ERRNO_TEXTS = sizeof errno_texts / sizeof errno_texts[0] };
static_assert(ERRNO_TEXTS == 43, "texts for errno 1 to 42, and 0 for the unknown ones");

const wchr_t *errno_text(int number) {
    return number > 0 && number < ERRNO_TEXTS ? errno_texts[number] : errno_texts[0];
}

const wchr_t *errno_msg() { return errno_text(errno); }

wstr_t numbered_name(const wstr_t &name, int n) {
    if (n <= 1) return name;
    size_t slash = name.find_last_of(W_("\\/"));
    size_t dot = name.rfind(W_('.'));
    if (dot == wstr_t::npos || (slash != wstr_t::npos && dot < slash)) dot = name.size();
    wstr_t count;
    for (; n > 0; n /= 10) count.insert(count.begin(), static_cast<wchr_t>(W_('0') + n % 10));
    return name.substr(0, dot) + W_('_') + count + name.substr(dot);
}

static void copy_cut(const wstr_t &text, wchr_t *out) {
    size_t n = std::min(text.size(), size_t(STR_TEXT_SIZE) - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

static wstr_t decimal(int32_t value) { return text_widen(std::to_string(value)); }

void str_version(const version_t *version, wchr_t *out) {
    wstr_t text = hooks_text_version();
    if (version->ver1 < 0) {
        text += hooks_text_unknown();
    } else {
        text += decimal(version->ver1) + W_(".") + decimal(version->ver2) + W_(".") + decimal(version->ver3) +
                W_(".") + decimal(version->ver4);
    }
    copy_cut(text, out);
}
