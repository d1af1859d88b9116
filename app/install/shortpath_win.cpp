#include "app/install/shortpath.h"

#include <windows.h>

#include <cwchar>

static_assert(SHORTPATH_CHARS == MAX_PATH, "the limit is the system's");

namespace {

constexpr wchar_t PREFIX[] = L"\\\\?\\";          // a local path of any length
constexpr wchar_t PREFIX_UNC[] = L"\\\\?\\UNC\\"; // a share's path of any length
constexpr wchar_t SHARE[] = L"\\\\";
constexpr size_t PREFIX_CHARS = 4, PREFIX_UNC_CHARS = 8, SHARE_CHARS = 2;
constexpr DWORD PATH_LONGEST = 32768; // characters of the longest path the system takes, prefix included

bool starts(const wchar_t *text, const wchar_t *head, size_t chars) {
    for (size_t i = 0; i < chars; i++)
        if (text[i] != head[i]) return false;
    return true;
}

// The plain form of a prefixed path, in place.
void without_prefix(wchar_t *path) {
    if (starts(path, PREFIX_UNC, PREFIX_UNC_CHARS))
        wmemmove(path + SHARE_CHARS, path + PREFIX_UNC_CHARS, wcslen(path + PREFIX_UNC_CHARS) + 1);
    else if (starts(path, PREFIX, PREFIX_CHARS))
        wmemmove(path, path + PREFIX_CHARS, wcslen(path + PREFIX_CHARS) + 1);
}

// The short form of a path too long as it is, through two buffers of PATH_LONGEST characters.
unsigned long shorten(const wchar_t *path, wchar_t *full, wchar_t *extended, wchar_t *out) {
    DWORD n = GetFullPathNameW(path, PATH_LONGEST, full, nullptr);
    if (n == 0 || n >= PATH_LONGEST - PREFIX_UNC_CHARS) return ERROR_FILENAME_EXCED_RANGE;
    // The prefix lets the system read a path beyond MAX_PATH characters; it is taken off again,
    // since the callers take plain paths.
    shortpath_prefixed(full, extended);
    n = GetShortPathNameW(extended, full, PATH_LONGEST);
    if (n == 0 || n >= PATH_LONGEST) return ERROR_FILENAME_EXCED_RANGE;
    without_prefix(full);
    if (wcslen(full) >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    wcscpy(out, full);
    return 0;
}

} // namespace

void shortpath_prefixed(const wchar_t *full, wchar_t *extended) {
    if (starts(full, PREFIX, PREFIX_CHARS))
        wcscpy(extended, full);
    else if (starts(full, SHARE, SHARE_CHARS))
        wcscpy(wcscpy(extended, PREFIX_UNC) + PREFIX_UNC_CHARS, full + SHARE_CHARS);
    else
        wcscpy(wcscpy(extended, PREFIX) + PREFIX_CHARS, full);
}

unsigned long shortpath_fit(const wchar_t *path, wchar_t *out) {
    out[0] = L'\0';
    if (!path) path = L"";
    // The full path, normalised as the system does before it opens a file ("." and ".." levels,
    // forward slashes); its length counts the terminator, 0 when the system cannot make one.
    DWORD full_chars = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (wcslen(path) < MAX_PATH && full_chars <= MAX_PATH) {
        wcscpy(out, path);
        return 0;
    }
    if (full_chars == 0 || full_chars > PATH_LONGEST - PREFIX_UNC_CHARS) return ERROR_FILENAME_EXCED_RANGE;
    // Freed below, not by a scope guard: a destructor would bring the C++ runtime's unwinding (some
    // 60 KB) into the helper.
    auto *room = static_cast<wchar_t *>(HeapAlloc(GetProcessHeap(), 0, 2 * PATH_LONGEST * sizeof(wchar_t)));
    if (!room) return ERROR_FILENAME_EXCED_RANGE;
    unsigned long result = shorten(path, room, room + PATH_LONGEST, out);
    HeapFree(GetProcessHeap(), 0, room);
    return result;
}
