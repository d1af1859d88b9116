#include "app/install/command.h"

namespace {

constexpr wview_t UNSAFE_NAME_CHARS = W_("*?\":<>|");
constexpr wview_t UNSAFE_PATH_CHARS = W_("*?\"<>|");
constexpr wchr_t FIRST_SWITCH = W_('-');
constexpr wchr_t FIRST_LISTFILE = W_('@');

bool is_control(unsigned c) { return c < 0x20 || c == 0x7F; }

// Every level of a backslash-separated path, empty levels (doubled or trailing backslashes) aside.
template <typename F> bool each_level(wview_t path, F &&fn) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(W_("\\/"), start);
        if (end == wview_t::npos) end = path.size();
        wview_t level = path.substr(start, end - start);
        if (!level.empty() && !fn(level)) return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool install_isrootfolder(wview_t folder) { return folder.empty() || folder == W_("\\"); }

bool install_safefolder(wview_t folder) {
    if (folder.empty()) return false;
    if (folder[0] == W_('\\') || folder[0] == W_('/') || folder[0] == FIRST_SWITCH ||
        folder[0] == FIRST_LISTFILE)
        return false;
    for (wchr_t c : folder)
        if (is_control(static_cast<unsigned>(c)) || UNSAFE_NAME_CHARS.find(c) != wview_t::npos) return false;
    return each_level(folder, [](wview_t level) {
        // A level of dots and blanks alone is the same folder or its parent to the system.
        return level.find_first_not_of(W_(". ")) != wview_t::npos;
    });
}

bool install_safepath(wview_t path) {
    if (path.empty()) return false;
    for (wchr_t c : path)
        if (is_control(static_cast<unsigned>(c)) || UNSAFE_PATH_CHARS.find(c) != wview_t::npos) return false;
    return true;
}

wstr_t install_command(wview_t archive, wview_t outdir, const std::vector<wstr_t> &folders) {
    wstr_t command = W_("app x -y -o\"");
    command.append(outdir).append(W_("\" -- \"")).append(archive).append(W_("\""));
    for (const wstr_t &folder : folders) {
        wstr_t filter = W_(" \"") + folder + W_("\"");
        if (command.find(filter) != wstr_t::npos) continue;
        command += filter;
    }
    if (command.size() > INSTALL_COMMAND_MAX) return wstr_t();
    return command;
}

wstr_t install_quotearg(wview_t arg) {
    wstr_t out = W_("\"");
    size_t backslashes = 0;
    for (wchr_t c : arg) {
        if (c == W_('\\')) {
            backslashes++;
            continue;
        }
        if (c == W_('"')) backslashes = backslashes * 2 + 1;
        out.append(backslashes, W_('\\'));
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, W_('\\'));
    out.push_back(W_('"'));
    return out;
}
