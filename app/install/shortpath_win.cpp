#include "app/install/shortpath.h"

#include <windows.h>

namespace {

constexpr wchar_t PREFIX[] = L"\\\\?\\";          // a local path of any length
constexpr wchar_t PREFIX_UNC[] = L"\\\\?\\UNC\\"; // a share's path of any length
constexpr wchar_t SHARE[] = L"\\\\";
constexpr size_t PREFIX_CHARS = 4, PREFIX_UNC_CHARS = 8, SHARE_CHARS = 2;

bool starts(const std::wstring &text, const wchar_t *head, size_t chars) {
    return text.compare(0, chars, head) == 0;
}

// The full path, normalised as the system does before it opens a file ("." and ".." levels,
// forward slashes); empty when the system cannot make one.
std::wstring full_path(const std::wstring &path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::wstring();
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return std::wstring();
    full.resize(n);
    return full;
}

std::wstring with_prefix(const std::wstring &full) {
    if (starts(full, PREFIX, PREFIX_CHARS)) return full;
    if (starts(full, SHARE, SHARE_CHARS)) return PREFIX_UNC + full.substr(SHARE_CHARS);
    return PREFIX + full;
}

std::wstring without_prefix(const std::wstring &path) {
    if (starts(path, PREFIX_UNC, PREFIX_UNC_CHARS)) return SHARE + path.substr(PREFIX_UNC_CHARS);
    if (starts(path, PREFIX, PREFIX_CHARS)) return path.substr(PREFIX_CHARS);
    return path;
}

} // namespace

unsigned long shortpath_fit(const wchar_t *path, std::wstring *out) {
    out->clear();
    std::wstring given = path ? path : L"";
    std::wstring full = full_path(given);
    if (given.size() < MAX_PATH && full.size() < MAX_PATH) {
        *out = given;
        return 0;
    }
    if (full.empty()) return ERROR_FILENAME_EXCED_RANGE;
    // The prefix lets the system read a path beyond MAX_PATH characters; it is taken off again,
    // since the callers take plain paths.
    std::wstring extended = with_prefix(full);
    std::wstring buffer(MAX_PATH + PREFIX_UNC_CHARS, L'\0');
    DWORD n = GetShortPathNameW(extended.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return ERROR_FILENAME_EXCED_RANGE;
    buffer.resize(n);
    std::wstring shortened = without_prefix(buffer);
    if (shortened.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    *out = shortened;
    return 0;
}
