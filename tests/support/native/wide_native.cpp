// Stand-in conversions for the native build: Latin-1 for the ANSI and OEM pages, UTF-8 for 65001.
#include "tests/support/native/wide_native.h"

#include "engine/base/wide.h"

// Read by text_ansi_codepage and text_isleadbyte only; the conversions below go by the page they
// are passed.
static unsigned native_codepage = 1252;

void wide_native_codepage(unsigned codepage) { native_codepage = codepage; }

unsigned text_ansi_codepage() { return native_codepage; }

// The lead bytes of the double-byte pages, as the system reports them.
bool text_isleadbyte(unsigned char byte) {
    switch (native_codepage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
    }
}

// For any page but UTF-8 each byte becomes one unit of the same value, double-byte pages included.
wstr_t text_widen(std::string_view bytes, unsigned codepage) {
    wstr_t out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (codepage != CODEPAGE_UTF8 || c < 0x80) {
            out.push_back(static_cast<wchr_t>(c));
            continue;
        }
        // The lead byte gives the number of bytes that follow, and the mask keeps its payload
        // bits. E2 82 AC: extra is 2, the mask 0x0F, and cp goes 0x2, 0x82, 0x20AC. Input that
        // ends early stops the loop below.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        unsigned cp = c & (0x3F >> extra);
        for (int k = 0; k < extra && i + 1 < bytes.size(); k++) cp = cp << 6 | (bytes[++i] & 0x3F);
        if (cp >= 0x10000) {
            // Above 0xFFFF a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D and
            // DE00.
            cp -= 0x10000;
            out.push_back(static_cast<wchr_t>(0xD800 | cp >> 10));
            out.push_back(static_cast<wchr_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchr_t>(cp));
        }
    }
    return out;
}

std::string text_narrow(wview_t text, unsigned codepage) {
    std::string out;
    for (wchr_t c : text) {
        if (codepage != CODEPAGE_UTF8) {
            // Units above 0xFF have no Latin-1 byte and become '?'.
            out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // For example U+00E9 gives C3 A9.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

int text_lasterror() { return 0; }
