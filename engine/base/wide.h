// The 16-bit character of Windows texts, and the few conversions that depend on the platform.
// Code that reads foreign bytes includes this instead of <windows.h>, so it also builds natively.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32
typedef wchar_t wchr_t;
#define W_(s) L##s
#else
typedef char16_t wchr_t;
#define W_(s) u##s
#endif
static_assert(sizeof(wchr_t) == 2, "texts of the system are UTF-16");

typedef std::basic_string<wchr_t> wstr_t;
typedef std::basic_string_view<wchr_t> wview_t;

// Length of a terminated wide text.
size_t wlen(const wchr_t *s);

// The conversions below are chosen at link time: the Windows build uses the system's code pages,
// the native build a stand-in (Latin-1 for the ANSI page, UTF-8 for CP_UTF8).
enum : unsigned { CODEPAGE_ANSI = 0, CODEPAGE_OEM = 1, CODEPAGE_UTF8 = 65001 };

// Bytes of the given code page to UTF-16.
wstr_t text_widen(std::string_view bytes, unsigned codepage = CODEPAGE_ANSI);
// UTF-16 to bytes of the given code page; characters that do not exist there become the code
// page's default character '?', never a look-alike (no best-fit mapping: under 1252 the folder
// "Fő" must not become the other folder "Fo").
std::string text_narrow(wview_t text, unsigned codepage = CODEPAGE_ANSI);
// Whether narrowing text gave narrowed with a letter lost: one that the code page lacks became
// '?' (a byte that no double-byte letter holds), or nothing came of a text that was not empty. A
// '?' of the text itself is no loss.
bool text_lost_letters(wview_t text, std::string_view narrowed);
// The number of the system's ANSI code page, in which every 8-bit text of the system is written.
unsigned text_ansi_codepage();
// Whether the byte begins a two-byte letter in the ANSI code page (never in a single-byte one).
// The byte after it belongs to that letter: it is neither folded nor read as syntax.
bool text_isleadbyte(unsigned char byte);
#ifdef _WIN32
// The flags of the system's conversion into a code page (its number, not CODEPAGE_ANSI or _OEM):
// no best-fit mapping, except for UTF-8, which takes no flags.
unsigned long text_narrow_flags(unsigned codepage);
#endif
// The system's error code after a conversion that gave nothing for a non-empty text (the native
// stand-ins never fail and give 0).
int text_lasterror();
