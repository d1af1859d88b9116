#include "app/watch/drivecheck.h"

#include "engine/base/wide.h"

namespace {

constexpr std::string_view AUTORUN_MARK = "[NOT_A_VIRUS]";
constexpr std::string_view SYSTEM_VOLUME = "system volume information";

wchr_t lower_ascii(wchr_t c) { return c >= 'A' && c <= 'Z' ? static_cast<wchr_t>(c - 'A' + 'a') : c; }

} // namespace

bool drivecheck_autorun_marked(std::string_view bytes) {
    bytes = bytes.substr(0, AUTORUN_READ_MAX);
    size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    return bytes.find(AUTORUN_MARK) != std::string_view::npos;
}

bool drivecheck_hidden_suspect(const wchr_t *name) {
    wview_t text(name);
    if (text == W_(".") || text == W_("..")) return false;
    if (text.size() != SYSTEM_VOLUME.size()) return true;
    for (size_t i = 0; i < text.size(); i++)
        if (lower_ascii(text[i]) != static_cast<wchr_t>(SYSTEM_VOLUME[i])) return true;
    return false;
}
