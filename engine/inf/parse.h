// The INF tokenizer: walks one section of an 8-bit INF text in place and hands out, line by line,
// the key before '=' and then the comma-separated values after it, with %key% references replaced
// from the INF's [Strings] table. Tokens are half-open ranges; nothing is ever an error.
// A line whose last character (blanks, tabs and a comment aside) is a backslash goes on on the
// next line, whose leading blanks are left out; a token that spans such lines is joined in the
// token heap.
#pragma once
#include <cstdint>
#include <string>

#include "engine/base/hashtable.h"
#include "engine/base/heap.h"

// A driver's date and version. year == -1: no date read; ver1 == -1: no version read (callers
// preset these; the tokenizer never writes -1). Stored in index files and snapshots.
struct version_t {
    int32_t day;
    int32_t month;
    int32_t year;
    int32_t ver1;
    int32_t ver2;
    int32_t ver3;
    int32_t ver4;
};
static_assert(sizeof(version_t) == 28, "version_t is part of stored records");

enum : int32_t { PARSE_HEAP_SIZE = 65536 };

// Codes of parse_date, in the order they are decided.
enum : int32_t {
    DATE_OK = 0,
    DATE_YEAR_OLD = 1, // before 1990
    DATE_YEAR_NEW = 2, // after 2013
    DATE_DAY_31 = 3,
    DATE_DAY_30 = 4,
    DATE_DAY_FEB = 5,
    DATE_MONTH = 6,
};

// One walk over sections of one text. Lives on its owner's stack; belongs to one thread.
// The text is writable: substitution lower-cases reference keys in place.
struct parse_t {
    char *pos;         // where the next scan begins
    char *section_end; // one past the current section; no scan goes beyond it
    char *token_start;
    char *token_end;
    heap_t token_heap;    // ID_PARSE: tokens that a substitution produced
    char *token_base;     // rewritten by token_heap whenever it moves
    hashtable_t *strings; // [Strings] of the INF: lower-case key -> NUL-terminated value
    std::string buf; // assembly buffer of parse_subst and of continued lines (grows; tokens are never cut)
};

// A section as two byte offsets into the text: start (after the ']') and end.
struct inf_section_t {
    int32_t start;
    int32_t end;
};

void parse_init(parse_t *parse, hashtable_t *strings);
void parse_free(parse_t *parse); // logs "Parse_used %d\n" when the token heap was used
void parse_setsection(parse_t *parse, char *text, const inf_section_t *section);
// 1 with the next key of the section as the token and pos after its '='; 0 at the section's end.
int parse_readkey(parse_t *parse);
// 1 while the line has values (the token is the value), 0 after its last one.
int parse_readvalue(parse_t *parse);
void parse_subst(parse_t *parse);
// Steps over blanks, tabs and backslashes, and past the line break after a backslash that ends
// its line together with the next line's leading blanks.
void parse_skipspace(parse_t *parse);
// Reads a decimal number at *cursor and moves *cursor past its digits and one separator.
int parse_readnumber(const char **cursor, const char *end);
// Month/day/year of the token into version; returns DATE_*.
int parse_date(parse_t *parse, version_t *version);
// a.b.c.d of the token into ver1..ver4.
void parse_version(parse_t *parse, version_t *version);
// The hexadecimal byte of the token ("0xFF", "5").
int parse_readhex(parse_t *parse);

// UTF-16 little-endian text (a leading byte-order mark dropped) as 8-bit text in the ANSI code
// page, converted whole. A text that does not convert logs "Error:%d" and comes back empty.
// *lost, when given, becomes true when the conversion lost a letter (text_lost_letters).
std::string unicode_to_ansi(const char *bytes, int32_t size, bool *lost = nullptr);
