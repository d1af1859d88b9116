// The INF tokenizer. Tokens are ranges over the text; only a token in which a %key% reference was
// replaced is copied, into the parse's token heap.
#include "engine/inf/parse.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/log.h"
#include "engine/base/wide.h"

enum : char { CHAR_EOF_MARK = 0x1A };

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static bool is_linebreak(char c) { return c == '\r' || c == '\n'; }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

void parse_init(parse_t *parse, hashtable_t *strings) {
    parse->pos = parse->section_end = nullptr;
    parse->token_start = parse->token_end = nullptr;
    parse->token_base = nullptr;
    parse->strings = strings;
    parse->buf.clear();
    heap_init(&parse->token_heap, ID_PARSE, reinterpret_cast<void **>(&parse->token_base), PARSE_HEAP_SIZE,
              1);
}

void parse_free(parse_t *parse) {
    if (parse->token_heap.used > 0) log_file("Parse_used %d\n", parse->token_heap.used);
    heap_free(&parse->token_heap);
}

void parse_setsection(parse_t *parse, char *text, const inf_section_t *section) {
    parse->pos = text + section->start;
    parse->section_end = text + section->end;
}

static char *skip_comment(char *p, const char *end) {
    while (p < end && !is_linebreak(*p)) p++;
    return p;
}

static char *skip_blanks(char *p, const char *end) {
    while (p < end && is_blank(*p)) p++;
    return p;
}

// A backslash that ends its line (only blanks, tabs and a comment may follow it) joins the line
// to the next one. For the backslash at p: the start of the next line when it does so, else null.
// Only a line break ends such a line: a backslash at the section's end continues nothing.
static char *continued_line(char *p, const char *end) {
    char *q = skip_blanks(p + 1, end);
    if (q < end && *q == ';') q = skip_comment(q, end);
    if (q >= end) return nullptr;
    if (*q == '\r' && q + 1 < end && q[1] == '\n') return q + 2;
    return is_linebreak(*q) ? q + 1 : nullptr;
}

// Whether [start, stop) ends with a backslash of its own: in a double-byte code page a 0x5C
// after a lead byte is the second byte of a letter (as in 0x95 0x5C). Counting back over the
// bytes that can lead a letter finds whether that run, begun on a letter's first byte, pairs up.
static bool ends_with_backslash(const char *start, const char *stop) {
    if (stop <= start || stop[-1] != '\\') return false;
    const char *p = stop - 1;
    while (p > start && text_isleadbyte(static_cast<unsigned char>(p[-1]))) p--;
    return (stop - 1 - p) % 2 == 0;
}

// The end of a line's text that a continuation backslash ends, and the start of the line that
// it continues on, for the text [start, stop) of a line whose scan stopped at stop (a line break
// or a comment). Null when the line is not continued.
static char *continuation_at(const char *start, char *stop, const char *end, char **text_end) {
    char *last = stop;
    while (last > start && is_blank(last[-1])) last--;
    if (!ends_with_backslash(start, last)) return nullptr;
    char *next = continued_line(last - 1, end);
    if (next) *text_end = last - 1;
    return next;
}

void parse_skipspace(parse_t *parse) {
    char *end = parse->section_end;
    char *p = parse->pos;
    while (p < end && (is_blank(*p) || *p == '\\')) {
        char *next = *p == '\\' ? continued_line(p, end) : nullptr;
        p = next ? next : p + 1;
    }
    parse->pos = p;
}

// Steps over what may stand before a key: end-of-file marks, blanks, line breaks, backslashes
// and comments.
static char *skip_to_key(char *p, const char *end) {
    while (p < end) {
        char c = *p;
        if (c == CHAR_EOF_MARK || c == '\t' || c == '\n' || c == '\r' || c == '\\' || c == ' ') {
            p++;
        } else if (c == ';') {
            p = skip_comment(p, end);
        } else {
            break;
        }
    }
    return p;
}

static char *trim_back(const char *start, char *end) {
    while (end > start && is_blank(end[-1])) end--;
    return end;
}

static void trim_back(std::string *text) {
    size_t n = text->size();
    while (n > 0 && is_blank((*text)[n - 1])) n--;
    text->resize(n);
}

// The token becomes a copy of text in the token heap (whose move the heap reports through
// token_base, so the copy's address is taken after the allocation).
static void set_token_copy(parse_t *parse, std::string_view text) {
    int32_t n = static_cast<int32_t>(text.size());
    int32_t offset = heap_alloc(&parse->token_heap, n + 1);
    char *copy = parse->token_base + offset;
    if (n > 0) std::memcpy(copy, text.data(), static_cast<size_t>(n));
    copy[n] = 0;
    parse->token_start = copy;
    parse->token_end = copy + n;
}

// The key [key, eq) of a line whose '=' stands at eq, without the blanks before the '=' and,
// when it begins with a double quote, without its first and last character.
static int set_key(parse_t *parse, char *key, char *eq) {
    char *key_end = trim_back(key, eq);
    if (key < key_end && *key == '"') {
        key++;
        key_end = key < key_end ? key_end - 1 : key;
    }
    parse->token_start = key;
    parse->token_end = key_end;
    parse_subst(parse);
    return 1;
}

// Where a key line's text ends: at its comment, or at its line break p.
static char *line_text_end(char *comment, char *p) { return comment ? comment : p; }

// The key scan from key on, for a key that a backslash continues on further lines: it is
// assembled from the parts of those lines. The rest is as in parse_readkey.
static int read_joined_key(parse_t *parse, char *key) {
    char *end = parse->section_end;
    char *part = key;
    char *p = key;
    char *comment = nullptr;
    std::string &joined = parse->buf; // parse_subst needs it only after the copy
    joined.clear();
    bool joining = false;
    while (p < end && *p != '=') {
        if (*p == ';') {
            comment = p;
            p = skip_comment(p, end);
            continue;
        }
        if (!is_linebreak(*p)) {
            p++;
            continue;
        }
        char *text_end = nullptr;
        char *next = continuation_at(part, line_text_end(comment, p), end, &text_end);
        comment = nullptr;
        if (next) {
            joined.append(part, text_end);
            joining = true;
            part = p = skip_blanks(next, end);
        } else {
            joined.clear();
            joining = false;
            part = p = skip_to_key(p + 1, end);
        }
    }
    if (p >= end) return 0;
    parse->pos = p + 1;
    if (!joining) return set_key(parse, part, p);
    joined.append(part, p);
    trim_back(&joined);
    std::string_view text = joined;
    if (!text.empty() && text[0] == '"') text = text.substr(1, text.size() > 1 ? text.size() - 2 : 0);
    set_token_copy(parse, text);
    parse_subst(parse);
    return 1;
}

int parse_readkey(parse_t *parse) {
    parse->token_start = parse->token_end = nullptr;
    char *end = parse->section_end;
    char *key = skip_to_key(parse->pos, end);
    char *p = key;
    char *comment = nullptr; // where a comment ends the current line's text
    while (p < end && *p != '=') {
        if (is_linebreak(*p)) {
            char *text_end = nullptr;
            if (continuation_at(key, line_text_end(comment, p), end, &text_end))
                return read_joined_key(parse, key);
            // A line without '=' is dropped; the key comes from a later line, found as the
            // first one is.
            comment = nullptr;
            key = p = skip_to_key(p + 1, end);
        } else if (*p == ';') {
            comment = p;
            p = skip_comment(p, end);
        } else {
            p++;
        }
    }
    if (p >= end) return 0;
    parse->pos = p + 1;
    return set_key(parse, key, p);
}

// A quoted value; pos stands on the opening quote.
static int read_quoted(parse_t *parse) {
    char *end = parse->section_end;
    char *start = parse->pos + 1;
    char *p = start;
    while (p < end && *p != '"' && !is_linebreak(*p)) p++;
    parse->token_start = start;
    if (p >= end) {
        // An unclosed quote at the end of the text ends there, as at a line break.
        parse->token_end = end;
        parse->pos = end;
    } else if (*p == '"') {
        parse->token_end = p;
        // After the closing quote and any blanks (and lines that a backslash joins on), only a
        // comma goes on to a further value. A comment, a line break or anything else ends the
        // line's values, and the next key is looked for from there, so a comment is skipped as
        // a comment.
        char *sep = skip_blanks(p + 1, end);
        while (char *next = sep < end && *sep == '\\' ? continued_line(sep, end) : nullptr)
            sep = skip_blanks(next, end);
        parse->pos = (sep < end && *sep == ',') ? sep + 1 : sep;
    } else {
        // A line break before the closing quote ends the value, the break included; the scan
        // goes on two characters past it.
        parse->token_end = p + 1;
        parse->pos = end - p > 3 ? p + 3 : end;
    }
    parse_subst(parse);
    return 1;
}

static char *scan_value(char *p, const char *end) {
    while (p < end && *p != ',' && *p != ';' && !is_linebreak(*p)) p++;
    return p;
}

// An unquoted value that a backslash continues: its parts on each line, without the backslashes,
// the line breaks and the blanks that begin the following lines, joined in the token heap. The
// first part is [start, text_end), the next line begins at next. Returns where the scan of the
// last part stopped.
static char *read_joined(parse_t *parse, char *start, char *text_end, char *next) {
    char *end = parse->section_end;
    std::string &joined = parse->buf; // parse_subst needs it only after the copy
    joined.assign(start, text_end);
    for (;;) {
        char *part = skip_blanks(next, end);
        char *p = scan_value(part, end);
        next = p < end && *p != ',' ? continuation_at(part, p, end, &text_end) : nullptr;
        if (next) {
            joined.append(part, text_end);
            continue;
        }
        joined.append(part, p);
        trim_back(&joined);
        set_token_copy(parse, joined);
        return p;
    }
}

int parse_readvalue(parse_t *parse) {
    parse->token_start = parse->token_end = parse->pos;
    char before = parse->pos[-1];
    if (before != ',' && before != '=') return 0;
    parse_skipspace(parse);
    char *end = parse->section_end;
    if (parse->pos < end && *parse->pos == '"') return read_quoted(parse);

    char *start = parse->pos;
    char *p = scan_value(start, end);
    char *text_end = nullptr;
    char *next = p < end && *p != ',' ? continuation_at(start, p, end, &text_end) : nullptr;
    if (next) {
        p = read_joined(parse, start, text_end, next);
    } else {
        parse->token_start = start;
        parse->token_end = trim_back(start, p);
    }
    if (p < end && *p == ',') {
        parse->pos = p + 1;
        parse_subst(parse);
        return 1;
    }
    // A line break, a comment or the end of the text ends the line's values.
    parse->pos = p;
    parse_subst(parse);
    return parse->token_end > parse->token_start;
}

static char *lookup(parse_t *parse, const char *key, const char *key_end) {
    if (!parse->strings) return nullptr;
    int found = 0;
    intptr_t value = hash_find(parse->strings, key, static_cast<int32_t>(key_end - key), &found);
    return found ? reinterpret_cast<char *>(value) : nullptr;
}

static void lower_in_place(char *start, char *end) { strtolower(start, static_cast<int32_t>(end - start)); }

void parse_subst(parse_t *parse) {
    char *start = parse->token_start;
    char *end = parse->token_end;
    if (start == nullptr || start >= end) return;

    if (*start == '%') {
        char *key_end = end;
        if (end - start > 1 && end[-1] == '%') key_end--;
        lower_in_place(start + 1, end);
        if (char *value = lookup(parse, start + 1, key_end > start + 1 ? key_end : start + 1)) {
            parse->token_start = value;
            parse->token_end = value + std::strlen(value);
            return;
        }
    }

    // Most tokens hold no reference: they are left where they lie without being scanned again.
    if (std::memchr(start, '%', static_cast<size_t>(end - start)) == nullptr) return;

    std::string &buf = parse->buf;
    buf.clear();
    bool replaced = false;
    for (char *p = start; p < end;) {
        if (*p != '%') {
            buf.push_back(*p++);
            continue;
        }
        char *close = static_cast<char *>(std::memchr(p + 1, '%', static_cast<size_t>(end - p - 1)));
        if (close == nullptr) {
            buf.push_back(*p++);
            continue;
        }
        lower_in_place(p + 1, close);
        char *value = lookup(parse, p + 1, close);
        if (value == nullptr) {
            buf.push_back(*p++);
            continue;
        }
        buf.append(value);
        replaced = true;
        p = close + 1;
        // The character after a replaced reference is copied as it is, even a '%'.
        if (p < end) buf.push_back(*p++);
    }
    if (replaced) set_token_copy(parse, buf);
}

int parse_readnumber(const char **cursor, const char *end) {
    const char *p = *cursor;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) p++;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint32_t value = 0;
    while (p < end && is_digit(*p)) value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    if (negative) value = 0u - value;

    const char *q = *cursor;
    while (q < end && is_digit(*q)) q++;
    if (q < end) q++;
    *cursor = q;
    return static_cast<int>(value);
}

static bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

enum : int { DATE_YEAR_MIN = 1990, DATE_YEAR_MAX = 2013, DATE_CENTURY = 1900, DATE_TWO_DIGITS_MAX = 99 };

static int date_code(int day, int month, int year) {
    int year_code = year < DATE_YEAR_MIN ? DATE_YEAR_OLD : year > DATE_YEAR_MAX ? DATE_YEAR_NEW : DATE_OK;
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return day < 1 || day > 31 ? DATE_DAY_31 : year_code;
    case 4:
    case 6:
    case 9:
    case 11: return day < 1 || day > 30 ? DATE_DAY_30 : year_code;
    case 2: return day < 1 || day > (is_leap(year) ? 29 : 28) ? DATE_DAY_FEB : year_code;
    default: return DATE_MONTH;
    }
}

int parse_date(parse_t *parse, version_t *version) {
    const char *p = parse->token_start;
    const char *end = parse->token_end;
    if (p == nullptr) p = end = "";
    while (p < end && !is_digit(*p)) p++;
    version->month = parse_readnumber(&p, end);
    version->day = parse_readnumber(&p, end);
    version->year = parse_readnumber(&p, end);
    if (version->year <= DATE_TWO_DIGITS_MAX) version->year += DATE_CENTURY;
    return date_code(version->day, version->month, version->year);
}

void parse_version(parse_t *parse, version_t *version) {
    const char *p = parse->token_start;
    const char *end = parse->token_end;
    if (p == nullptr) p = end = "";
    version->ver1 = parse_readnumber(&p, end);
    version->ver2 = parse_readnumber(&p, end);
    version->ver3 = parse_readnumber(&p, end);
    version->ver4 = parse_readnumber(&p, end);
}

static int hex_digit(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return static_cast<signed char>(c) <= '9' ? c - '0' : c - 'A' + 10;
}

int parse_readhex(parse_t *parse) {
    const char *p = parse->token_start;
    const char *end = parse->token_end;
    if (p == nullptr) return 0;
    while (p < end && (*p == '0' || *p == 'x')) p++;
    if (p >= end) return 0;
    int value = hex_digit(p[0]);
    if (p + 1 < end) value = value * 16 + hex_digit(p[1]);
    return value;
}

enum : unsigned char { BOM_FIRST_BYTE = 0xFF };

std::string unicode_to_ansi(const char *bytes, int32_t size, bool *lost) {
    size_t n = size > 0 ? static_cast<size_t>(size) / 2 : 0;
    size_t first = n > 0 && static_cast<unsigned char>(bytes[0]) == BOM_FIRST_BYTE ? 1 : 0;
    wstr_t wide(n - first, 0);
    if (!wide.empty()) std::memcpy(wide.data(), bytes + first * 2, wide.size() * 2);
    std::string ansi = text_narrow(wide, CODEPAGE_ANSI);
    // A text that does not convert is parsed as empty.
    if (ansi.empty() && !wide.empty()) log_err("Error:%d\n", text_lasterror());
    if (lost) *lost = text_lost_letters(wide, ansi);
    return ansi;
}
