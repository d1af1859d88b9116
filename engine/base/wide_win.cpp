#include <windows.h>

#include "engine/base/wide.h"

static UINT system_codepage(unsigned codepage) {
    switch (codepage) {
    case CODEPAGE_ANSI: return CP_ACP;
    case CODEPAGE_OEM: return CP_OEMCP;
    default: return codepage;
    }
}

wstr_t text_widen(std::string_view bytes, unsigned codepage) {
    if (bytes.empty()) return {};
    UINT cp = system_codepage(codepage);
    int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    wstr_t out(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string text_narrow(wview_t text, unsigned codepage) {
    if (text.empty()) return {};
    UINT cp = system_codepage(codepage);
    DWORD how = text_narrow_flags(cp);
    int n = WideCharToMultiByte(cp, how, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(cp, how, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

unsigned long text_narrow_flags(unsigned codepage) { return codepage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS; }

unsigned text_ansi_codepage() { return GetACP(); }

bool text_isleadbyte(unsigned char byte) { return IsDBCSLeadByteEx(CP_ACP, byte) != FALSE; }

int text_lasterror() { return static_cast<int>(GetLastError()); }
