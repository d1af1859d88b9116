#include "app/ui/commands.h"

#include <algorithm>
#include <string>

#include "version.h"

namespace {

constexpr wchr_t HEX_DIGITS[] = W_("0123456789ABCDEF");
constexpr wchr_t SEARCH_PATH[] = W_("/v7/site/search.aspx?q=");
constexpr wchr_t INF_SUFFIX[] = W_(".inf");
constexpr size_t INF_SUFFIX_LEN = 4;

// WMSZ_* values of the dragged edge.
enum : int32_t {
    EDGE_LEFT = 1,
    EDGE_RIGHT = 2,
    EDGE_TOP = 3,
    EDGE_TOPLEFT = 4,
    EDGE_TOPRIGHT = 5,
    EDGE_BOTTOM = 6,
    EDGE_BOTTOMLEFT = 7,
    EDGE_BOTTOMRIGHT = 8,
};

bool is_ascii_alnum(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One direction of the main window's box: the size that the work area from lo to hi holds, not
// below min; then the place nearest to `at` that keeps it inside, or lo when it is larger.
int64_t fit_size(int64_t size, int32_t lo, int32_t hi, int32_t min) {
    return std::max<int64_t>(std::min<int64_t>(size, int64_t{hi} - lo), min);
}
int64_t fit_place(int64_t at, int64_t size, int32_t lo, int32_t hi) {
    return std::max<int64_t>(std::min<int64_t>(at, hi - size), lo);
}

bool is_unreserved(uint32_t c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

void append_percent(wstr_t &out, uint8_t byte) {
    out += W_('%');
    out += HEX_DIGITS[byte >> 4];
    out += HEX_DIGITS[byte & 0xF];
}

// The UTF-8 bytes of one code point; a lone surrogate goes as U+FFFD.
void append_utf8_percent(wstr_t &out, uint32_t cp) {
    if (cp < 0x80) {
        append_percent(out, static_cast<uint8_t>(cp));
    } else if (cp < 0x800) {
        append_percent(out, static_cast<uint8_t>(0xC0 | (cp >> 6)));
        append_percent(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        append_percent(out, static_cast<uint8_t>(0xE0 | (cp >> 12)));
        append_percent(out, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        append_percent(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        append_percent(out, static_cast<uint8_t>(0xF0 | (cp >> 18)));
        append_percent(out, static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        append_percent(out, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        append_percent(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    }
}

wchr_t ascii_lower(wchr_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<wchr_t>(c - 'A' + 'a') : c; }

} // namespace

wstr_t escape_amp(wview_t text) {
    wstr_t out;
    out.reserve(text.size());
    for (wchr_t c : text) {
        out += c;
        if (c == W_('&')) out += c;
    }
    return out;
}

wstr_t escape_url(wview_t text) {
    wstr_t out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t c = text[i];
        if (is_unreserved(c)) {
            out += static_cast<wchr_t>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8_percent(out, c);
    }
    return out;
}

wstr_t catalog_search_url(wview_t identifier) {
    std::string_view site = CVN_SEARCH_SITE;
    wstr_t url(site.begin(), site.end());
    url += SEARCH_PATH;
    url += escape_url(identifier);
    return url;
}

bool inf_name_is_plain(wview_t name) {
    if (name.size() <= INF_SUFFIX_LEN || name.front() == W_('.')) return false;
    for (wchr_t c : name)
        if (!is_ascii_alnum(c) && c != W_('_') && c != W_('-') && c != W_('.')) return false;
    wview_t suffix = name.substr(name.size() - INF_SUFFIX_LEN);
    for (size_t i = 0; i < INF_SUFFIX_LEN; i++)
        if (ascii_lower(suffix[i]) != INF_SUFFIX[i]) return false;
    return true;
}

bool folder_is_local(wview_t folder) {
    if (folder.size() < 3 || folder[1] != W_(':') || folder[2] != W_('\\')) return false;
    wchr_t drive = ascii_lower(folder[0]);
    if (drive < W_('a') || drive > W_('z')) return false;
    if (folder.find(W_("..")) != wview_t::npos || folder.find(W_('/')) != wview_t::npos) return false;
    return folder.find(W_(':'), 2) == wview_t::npos;
}

void sizing_clamp(sizing_rect_t *r, int32_t edge, int32_t min_x, int32_t min_y) {
    if (edge < EDGE_LEFT || edge > EDGE_BOTTOMRIGHT) return;
    if (r->right - r->left < min_x) {
        if (edge == EDGE_LEFT || edge == EDGE_TOPLEFT || edge == EDGE_BOTTOMLEFT)
            r->left = r->right - min_x;
        else
            r->right = r->left + min_x;
    }
    if (r->bottom - r->top < min_y) {
        if (edge == EDGE_TOP || edge == EDGE_TOPLEFT || edge == EDGE_TOPRIGHT)
            r->top = r->bottom - min_y;
        else
            r->bottom = r->top + min_y;
    }
}

window_box_t window_centred(sizing_rect_t desktop, sizing_rect_t work, int32_t wx, int32_t wy, int32_t min_x,
                            int32_t min_y) {
    // Centred at the size it gets, which is the theme's wherever that fits, as it always was.
    int64_t width = fit_size(wx, work.left, work.right, min_x);
    int64_t height = fit_size(wy, work.top, work.bottom, min_y);
    return window_kept(static_cast<int32_t>((desktop.right - width) / 2),
                       static_cast<int32_t>((desktop.bottom - height) / 2), work, wx, wy, min_x, min_y);
}

window_box_t window_kept(int32_t x, int32_t y, sizing_rect_t work, int32_t wx, int32_t wy, int32_t min_x,
                         int32_t min_y) {
    int64_t width = fit_size(wx, work.left, work.right, min_x);
    int64_t height = fit_size(wy, work.top, work.bottom, min_y);
    return {static_cast<int32_t>(fit_place(x, width, work.left, work.right)),
            static_cast<int32_t>(fit_place(y, height, work.top, work.bottom)), static_cast<int32_t>(width),
            static_cast<int32_t>(height)};
}
