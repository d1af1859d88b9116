// The tokenizer over small section texts: keys, values, references, numbers and dates.
#include <cstring>
#include <string>
#include <vector>

#include "engine/inf/parse.h"
#include "tests/support/check.h"
#include "tests/support/native/wide_native.h"

namespace {

// [Strings] entries for the references of a test: key (any case) -> value.
typedef std::vector<std::pair<std::string, std::string>> entries_t;

struct strings_t {
    hashtable_t table;
    explicit strings_t(const entries_t &entries) {
        hash_init(&table, ID_STRINGS, 1024, HASH_FLAG_FREEVALUES | HASH_FLAG_NOCASE);
        for (const auto &[key, value] : entries)
            hash_add(&table, key.data(), int32_t(key.size()),
                     reinterpret_cast<intptr_t>(memdupz(value.data(), int32_t(value.size()))),
                     HASH_MODE_INTACT);
    }
    ~strings_t() { hash_free(&table); }
};

std::string token(const parse_t &parse) {
    if (!parse.token_start) return "<null>";
    return std::string(parse.token_start, size_t(parse.token_end - parse.token_start));
}

// Every line of the whole text as "key|value|value", the values' results marked: a value read with
// result 0 is shown in brackets only when it is not empty.
std::vector<std::string> lines_of(std::string &text, hashtable_t *strings = nullptr) {
    parse_t parse;
    parse_init(&parse, strings);
    inf_section_t section = {0, int32_t(text.size())};
    parse_setsection(&parse, text.data(), &section);
    std::vector<std::string> lines;
    while (parse_readkey(&parse)) {
        std::string line = token(parse);
        while (parse_readvalue(&parse)) line += "|" + token(parse);
        if (parse.token_start != parse.token_end) line += "|[" + token(parse) + "]";
        lines.push_back(line);
    }
    parse_free(&parse);
    return lines;
}

std::vector<std::string> lines_of(const char *text, hashtable_t *strings = nullptr) {
    std::string copy(text);
    return lines_of(copy, strings);
}

typedef std::vector<std::string> lines_t;

} // namespace

TEST(readkey_and_readvalue_split_lines) {
    struct {
        const char *text;
        lines_t lines;
    } cases[] = {
        {"key = a, ,b\r\n", {"key|a||b"}},
        {"key = a,\r\n", {"key|a"}},
        {"k = \"a,b\", c\r\n", {"k|a,b|c"}},
        {"k = \"a,b\"\r\nn = 1\r\n", {"k|a,b", "n|1"}},
        {"k = v ; c = d\r\nn = 1\n", {"k|v", "n|1"}},
        {"; x = y\r\n\x1a\t\\ k\t= v\r\n", {"k|v"}},
        {"\"My Key\" = v\n", {"My Key|v"}},
        {"k = a , b\t,c\n", {"k|a|b|c"}},
        {"no equals here\nk=v\n", {"k|v"}},
        {"k=\n", {"k"}},
        {"only a name", {}},
        {"k = =v\n", {"k|=v"}},
        // A line break inside quotes ends the value, the break included.
        {"k = \"open\nnext=1\n", {"k|open\n", "xt|1"}},
    };
    for (auto &c : cases) {
        lines_t got = lines_of(c.text);
        CHECK(got == c.lines);
        if (got != c.lines)
            for (auto &l : got) std::printf("  %s -> %s\n", c.text, l.c_str());
    }
}

TEST(end_of_text_ends_a_value_as_a_line_break_does) {
    CHECK((lines_of("k = last") == lines_t{"k|last"}));
    CHECK((lines_of("k = a, last  ") == lines_t{"k|a|last"}));
    CHECK((lines_of("k = \"quoted\"") == lines_t{"k|quoted"}));
    CHECK((lines_of("k = \"unclosed") == lines_t{"k|unclosed"}));
    CHECK((lines_of("k = a,") == lines_t{"k|a"}));
    // Within a section of a longer text, the section's end is that end.
    std::string text = "k = v[next]";
    parse_t parse;
    parse_init(&parse, nullptr);
    inf_section_t section = {0, 5};
    parse_setsection(&parse, text.data(), &section);
    CHECK(parse_readkey(&parse) == 1);
    CHECK(parse_readvalue(&parse) == 1);
    CHECK_EQ(token(parse), std::string("v"));
    CHECK(parse_readvalue(&parse) == 0);
    CHECK(parse_readkey(&parse) == 0);
    parse_free(&parse);
}

TEST(blanks_after_a_closing_quote_keep_the_line_going) {
    CHECK((lines_of("k = \"a\" , b, \"c\"\t,d\r\n") == lines_t{"k|a|b|c|d"}));
    CHECK((lines_of("k = \"a\"   \r\nn = 1\r\n") == lines_t{"k|a", "n|1"}));
}

TEST(a_comment_after_a_closing_quote_stays_a_comment) {
    struct {
        const char *text;
        lines_t lines;
    } cases[] = {
        {"k = \"a\" ; x = y\r\nn = 1\r\n", {"k|a", "n|1"}},
        {"k = \"a\";x=y\n", {"k|a"}},
        {"k = \"a\"\t;x, y = z\n", {"k|a"}},
        {"k = \"a\", \"b\" ; c = d, e\n", {"k|a|b"}},
        {"k = \"a\" ; x = y", {"k|a"}},
    };
    for (auto &c : cases) CHECK(lines_of(c.text) == c.lines);
}

TEST(key_after_a_line_without_equals_loses_its_leading_blanks) {
    CHECK((lines_of("[files]\r\n  driver.sys\r\n  DriverVer = 01/02/2010,1.2\r\n") ==
           lines_t{"DriverVer|01/02/2010|1.2"}));
    CHECK((lines_of("a\n\n\t \\b = 1\n") == lines_t{"b|1"}));
}

// A backslash that ends a line (blanks, tabs and a comment may follow it) joins the next line
// to it, the next line's leading blanks left out; any other backslash stays as it was.
TEST(backslash_at_line_end_continues_the_line) {
    struct {
        const char *text;
        lines_t lines;
    } cases[] = {
        {"M=Inst,PCI\\VEN_7C7C&DEV_0101,\\\r\nPCI\\VEN_7C7C&DEV_0102\r\nn = 1\r\n",
         {"M|Inst|PCI\\VEN_7C7C&DEV_0101|PCI\\VEN_7C7C&DEV_0102", "n|1"}},
        {"M=Models,\\\nNTx86,NTamd64\n", {"M|Models|NTx86|NTamd64"}},
        {"M=Inst,\\\r\n\tPCI\\VEN_7C7C&DEV_0301\r\n", {"M|Inst|PCI\\VEN_7C7C&DEV_0301"}},
        {"k = a, \\ ; more below\r\n    b\r\n", {"k|a|b"}},
        {"k = a,\\ \t\r\n b,\\\n\\\n c\n", {"k|a|b|c"}},
        {"k = a \\\n , b\n", {"k|a|b"}},
        {"k = \"a\" \\\n , b\n", {"k|a|b"}},
        {"k = PCI\\VEN_1\\;x\n   &DEV_2 \\\n  , x\n", {"k|PCI\\VEN_1&DEV_2|x"}},
        {"k = a, \\\r\n\r\nb = 1\r\n", {"k|a", "b|1"}},       // an empty line ends it
        {"k \\\n = v\n", {"k|v"}},                            // a key goes on too
        {"HKR,,X,1, 05,01, \\\n    06,01\nk = v\n", {"k|v"}}, // a line without '='
        {"a \\ ; x\n b = c\n", {"a b|c"}},
        // Not at the line's end: as before.
        {"k = PCI\\VEN_1, \\ x, \\\\\\y\n", {"k|PCI\\VEN_1|x|y"}},
        {"k = a ; see c:\\\nn = 1\n", {"k|a", "n|1"}},
        {"k = a\\ b\n", {"k|a\\ b"}},
        {"k = a,\\", {"k|a"}},
        {"k = \"a\\\nn = 1\n", {"k|a\\\n", "|1"}}, // inside quotes
    };
    for (auto &c : cases) {
        lines_t got = lines_of(c.text);
        CHECK(got == c.lines);
        if (got != c.lines)
            for (auto &l : got) std::printf("  %s -> %s\n", c.text, l.c_str());
    }
}

// In 932 the byte 0x5C after a lead byte is the second byte of a letter (表 is 95 5C), so a line
// that ends with such a letter is not continued; after a whole two-byte letter (95 95) it is.
TEST(double_byte_letter_at_line_end_continues_nothing) {
    wide_native_codepage(932);
    lines_t letter = lines_of("k = \x95\\\r\nn = 1\r\n");
    lines_t after_letter = lines_of("k = a\x95\x95\\\r\n b\r\n");
    lines_t key = lines_of("\x95\\\r\nk = v\r\n");
    wide_native_codepage(1252);
    CHECK((letter == lines_t{"k|\x95\\", "n|1"}));
    CHECK((after_letter == lines_t{"k|a\x95\x95"
                                   "b"}));
    CHECK((key == lines_t{"k|v"}));
    // Under a single-byte code page 0x95 is a letter of its own.
    CHECK((lines_of("k = \x95\\\r\nn = 1\r\n") == lines_t{"k|\x95n = 1"}));
}

TEST(subst_replaces_references) {
    strings_t strings(entries_t{{"mfg", "Acme"}, {"Long", std::string(5000, 'L')}});
    struct {
        const char *value;
        const char *result;
    } cases[] = {
        {"%Mfg%", "Acme"},
        {"%Mfg% Inc.", "Acme inc."},
        {"Made by %Mfg% Inc.", "Made by Acme Inc."},
        {"%Other%", "%other%"},
        {"%Mfg%%Mfg%", "Acme%mfg%"},
        {"100%%", "100%%"},
        {"%", "%"},
        {"a%MFG%b", "aAcmeb"},
        {"50% of %MFG", "50% of %MFG"},
    };
    for (auto &c : cases) {
        std::string text = std::string("k=") + c.value + "\n";
        lines_t got = lines_of(text, &strings.table);
        CHECK(got == lines_t{std::string("k|") + c.result});
    }
    // A reference key that is not found is lower-cased in the text itself.
    std::string text = "k=%DeviceDesc%\n";
    lines_of(text, &strings.table);
    CHECK_EQ(text, std::string("k=%devicedesc%\n"));
    // Tokens longer than any fixed buffer are assembled whole.
    std::string big = "k=x%long%" + std::string(3000, 'y') + "%long%\n";
    lines_t got = lines_of(big, &strings.table);
    REQUIRE(got.size() == 1);
    CHECK_EQ(got[0], "k|x" + std::string(5000, 'L') + std::string(3000, 'y') + std::string(5000, 'L'));
}

TEST(subst_copies_only_what_it_changed) {
    strings_t strings(entries_t{{"name", "Value"}});
    std::string text = "%name%=plain,x%name%\n";
    parse_t parse;
    parse_init(&parse, &strings.table);
    inf_section_t section = {0, int32_t(text.size())};
    parse_setsection(&parse, text.data(), &section);
    REQUIRE(parse_readkey(&parse));
    int found = 0;
    CHECK(parse.token_start == reinterpret_cast<char *>(hash_find(&strings.table, "name", 4, &found)));
    REQUIRE(parse_readvalue(&parse));
    CHECK(parse.token_start == text.data() + 7);
    REQUIRE(parse_readvalue(&parse));
    CHECK(parse.token_start == parse.token_base);
    CHECK_EQ(token(parse), std::string("xValue"));
    CHECK_EQ(parse.token_heap.used, 7);
    parse_free(&parse);
}

static version_t date_of(const char *text, int *code) {
    parse_t parse;
    std::string copy(text);
    parse.token_start = copy.data();
    parse.token_end = copy.data() + copy.size();
    version_t v = {};
    *code = parse_date(&parse, &v);
    return v;
}

TEST(parse_date_reads_month_day_year_and_judges_it) {
    struct {
        const char *text;
        int month, day, year, code;
    } cases[] = {
        {"01/02/2010", 1, 2, 2010, DATE_OK},       {"13/01/2010", 13, 1, 2010, DATE_MONTH},
        {"02/30/2010", 2, 30, 2010, DATE_DAY_FEB}, {"02/29/2000", 2, 29, 2000, DATE_OK},
        {"02/29/1900", 2, 29, 1900, DATE_DAY_FEB}, {"02/29/2012", 2, 29, 2012, DATE_OK},
        {"01/01/10", 1, 1, 1910, DATE_YEAR_OLD},   {"06/21/2014", 6, 21, 2014, DATE_YEAR_NEW},
        {"04/31/2010", 4, 31, 2010, DATE_DAY_30},  {"01/32/2010", 1, 32, 2010, DATE_DAY_31},
        {"  x06-21-2005", 6, 21, 2005, DATE_OK},   {"", 0, 0, 1900, DATE_MONTH},
        {"7/4", 7, 4, 1900, DATE_YEAR_OLD},
    };
    for (auto &c : cases) {
        int code = -1;
        version_t v = date_of(c.text, &code);
        CHECK(v.month == c.month && v.day == c.day && v.year == c.year && code == c.code);
        if (!(v.month == c.month && v.day == c.day && v.year == c.year && code == c.code))
            std::printf("  %s -> %d %d %d [%d]\n", c.text, v.month, v.day, v.year, code);
    }
}

TEST(parse_version_and_readnumber) {
    struct {
        const char *text;
        int v1, v2, v3, v4;
    } cases[] = {
        {"1.2.3.4", 1, 2, 3, 4}, {"1.2", 1, 2, 0, 0},  {"10.0.19041.1", 10, 0, 19041, 1},
        {"", 0, 0, 0, 0},        {"v1.2", 0, 1, 2, 0},
    };
    for (auto &c : cases) {
        std::string copy(c.text);
        parse_t parse;
        parse.token_start = copy.data();
        parse.token_end = copy.data() + copy.size();
        version_t v = {};
        parse_version(&parse, &v);
        CHECK(v.ver1 == c.v1 && v.ver2 == c.v2 && v.ver3 == c.v3 && v.ver4 == c.v4);
    }
    // Numbers are read within their bounds only: the digits after the end do not count.
    const char digits[] = "12345";
    const char *cursor = digits;
    CHECK_EQ(parse_readnumber(&cursor, digits + 2), 12);
    CHECK(cursor == digits + 2);
    CHECK_EQ(parse_readnumber(&cursor, digits + 2), 0);
    CHECK(cursor == digits + 2);
    const char signed_text[] = "-7,8";
    cursor = signed_text;
    CHECK_EQ(parse_readnumber(&cursor, signed_text + 4), -7);
    CHECK(cursor == signed_text + 1);
}

TEST(parse_readhex_reads_one_byte) {
    struct {
        const char *text;
        int value;
    } cases[] = {{"0xFF", 255},   {"0x5", 5},  {"10", 16},  {"0x00", 0}, {"0", 0},
                 {"0x123", 0x12}, {"0x05", 5}, {"ff", 255}, {"", 0}};
    for (auto &c : cases) {
        std::string copy(c.text);
        parse_t parse;
        parse.token_start = copy.data();
        parse.token_end = copy.data() + copy.size();
        CHECK_EQ(parse_readhex(&parse), c.value);
    }
}

TEST(unicode_to_ansi_converts_whole_texts) {
    const char with_mark[] = "\xFF\xFE"
                             "a\0b\0\xE9\0";
    CHECK_EQ(unicode_to_ansi(with_mark, 8), std::string("ab\xE9"));
    const char without[] = "[\0V\0]\0";
    CHECK_EQ(unicode_to_ansi(without, 7), std::string("[V]")); // an odd last byte is dropped
    std::string big;
    for (int i = 0; i < 100000; i++) big += std::string("x\0", 2);
    CHECK_EQ(unicode_to_ansi(big.data(), int32_t(big.size())).size(), size_t(100000));
}
