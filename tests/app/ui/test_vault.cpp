// The vaults' text format, value rules, file decoding, listing and applying, and the built-in
// language and theme texts.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/ui/vault.h"
#include "engine/base/hooks.h"
#include "engine/base/log.h"
#include "tests/support/check.h"

namespace {

// Decodes as UTF-8 in spite of the parameter's name; the key lookup test passes an accented letter
// through it.
wstr_t w(std::string_view ascii) { return text_widen(ascii, CODEPAGE_UTF8); }
std::string n(wview_t wide) { return text_narrow(wide, CODEPAGE_UTF8); }

// The folder of the sources, from this file's own path.
std::string source_root() {
    // Cutting at the last "tests/app/ui/" leaves the root with its closing slash, so callers
    // append "resources/..." directly. It depends on the compiler being given a path with forward
    // slashes.
    std::string file = __FILE__;
    return file.substr(0, file.rfind("tests/app/ui/"));
}

// An ASCII text as a UTF-16 little-endian file with its mark.
std::string utf16le(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    // The braces build a string of two characters, the letter and a zero byte, so "B" is written
    // as 42 00.
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Read once and kept for all tests. Binary mode keeps the CR LF pairs that a later test checks,
// and a file that cannot be opened gives an empty string instead of an error.
const std::string &builtin_lang() {
    static std::string bytes = read_bytes(source_root() + "resources/lang_english.txt");
    return bytes;
}
const std::string &builtin_theme() {
    static std::string bytes = read_bytes(source_root() + "resources/theme.txt");
    return bytes;
}

// Points the global logfile at a temporary file while fn runs and returns what was written there.
// Afterwards logfile is null, whatever it was before, so calls cannot be nested.
template <class F> std::string capture_log(F fn) {
    logfile = std::tmpfile();
    fn();
    std::string text;
    // Going from writing to reading on one stream needs a reposition in between; this also flushes
    // the buffered output and starts at the first byte.
    std::rewind(logfile);
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, logfile)) > 0) text.append(buffer, got);
    std::fclose(logfile);
    logfile = nullptr;
    return text;
}

struct scratch_t {
    std::string dir;
    scratch_t() {
        // Has to be a writable array, because mkdtemp replaces the six X characters in place.
        char name[] = "/tmp/cvn_vault_XXXXXX";
        dir = mkdtemp(name);
    }
    ~scratch_t() { std::system(("rm -rf '" + dir + "'").c_str()); }
    wstr_t put(const std::string &file, const std::string &bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned.
        std::ofstream(dir + "/" + file, std::ios::binary) << bytes;
        return w(dir + "/" + file);
    }
};

// A fresh theme-table vault for parsing tests.
struct test_vault_t {
    // Separate from the global vault_lang and vault_theme, so parsing here leaves the texts other
    // tests read untouched. The destructor frees it even when a test returns early.
    vault_t v;
    test_vault_t() { vault_init(&v, theme_key_names, THEME_COUNT, 0, W_("themes")); }
    ~test_vault_t() { vault_free(&v); }
    const vault_slot_t &slot(int32_t id) const { return v.slots[static_cast<size_t>(id)]; }
};

// One expected slot after parsing. A text slot is expected to hold the number 0 and a number slot
// an empty text, so each case checks that the unused half stays clear.
struct value_case_t {
    const char *text; // parsed in one go, lines split at LF
    int32_t id;
    int32_t kind;
    int32_t number;
    const char *value; // the text, for VALUE_TEXT
};

} // namespace

TEST(text_format_assigns_values_by_the_rules) {
    // Some results follow from the order of the steps. In THEME_NAME = "a//b" the comment is cut
    // first, which leaves a quote without its partner, so the value is read as a number and gives
    // 0. In 0X10 the capital X does not count as the hexadecimal sign, so decimal reading stops
    // after the 0. A reference to a known key without a value, such as top_left, copies
    // VALUE_NONE.
    const value_case_t cases[] = {
        {"PANEL_WX = 135", PANEL_WX, VALUE_NUMBER, 135, ""},
        {"\t PANEL_WX\t=\t-25  trailing", PANEL_WX, VALUE_NUMBER, -25, ""},
        {"THEME_NAME = \"Metallic\" whatever follows", THEME_NAME, VALUE_TEXT, 0, "Metallic"},
        {"THEME_NAME = x\"two\"y\"three\"", THEME_NAME, VALUE_TEXT, 0, "two"},
        {"THEME_NAME = \"\"", THEME_NAME, VALUE_TEXT, 0, ""},
        // only the first word before "=" names the key
        {"  PANEL_WX other words = 7", PANEL_WX, VALUE_NUMBER, 7, ""},
        // a reference copies the value as it stands at that line
        {"PANEL_WX = 7\nPANEL1_WX = PANEL_WX", PANEL1_WX, VALUE_NUMBER, 7, ""},
        {"FONT_NAME = \"tahoma\"\nTHEME_NAME = FONT_NAME more", THEME_NAME, VALUE_TEXT, 0, "tahoma"},
        {"PANEL1_WX = PANEL_WX\nPANEL_WX = 7", PANEL1_WX, VALUE_NONE, 0, ""},
        {"MAINWND_BITMAP_ANCHOR = top_left", MAINWND_BITMAP_ANCHOR, VALUE_NONE, 0, ""},
        {"top_left = 0\nMAINWND_BITMAP_ANCHOR = top_left", MAINWND_BITMAP_ANCHOR, VALUE_NUMBER, 0, ""},
        // the comment goes first, so its "0x" does not count
        {"PANEL_INSIDE_COLOR = 5\nPANEL4_INSIDE_COLOR      = PANEL_INSIDE_COLOR// 0xFF000000",
         PANEL4_INSIDE_COLOR, VALUE_NUMBER, 5, ""},
        {"THEME_NAME = \"a//b\"", THEME_NAME, VALUE_NUMBER, 0, ""},
        {"PANEL_WX = 3 // = 9", PANEL_WX, VALUE_NUMBER, 3, ""},
        {"// PANEL_WX = 9", PANEL_WX, VALUE_NONE, 0, ""},
        // numbers: hexadecimal when "0x" appears anywhere, clamped to 32 bits
        {"DRVLIST_INSIDE_COLOR = 0xFFF0EF2F", DRVLIST_INSIDE_COLOR, VALUE_NUMBER, 0x7FFFFFFF, ""},
        {"DRVLIST_INSIDE_COLOR = 0xFF000000", DRVLIST_INSIDE_COLOR, VALUE_NUMBER, 0x7FFFFFFF, ""},
        {"PANEL_WX = 0X10", PANEL_WX, VALUE_NUMBER, 0, ""},
        {"PANEL_WX = -0x10", PANEL_WX, VALUE_NUMBER, -16, ""},
        {"PANEL_WX = ff 0x", PANEL_WX, VALUE_NUMBER, 255, ""},
        {"PANEL_WX = -0xFFFFFFFFFFFFFFFFFFFF", PANEL_WX, VALUE_NUMBER, INT32_MIN, ""},
        {"PANEL_WX = 99999999999999999999999", PANEL_WX, VALUE_NUMBER, INT32_MAX, ""},
        {"PANEL_WX = -2147483648", PANEL_WX, VALUE_NUMBER, INT32_MIN, ""},
        {"PANEL_WX = 0", PANEL_WX, VALUE_NUMBER, 0, ""},
        {"PANEL_WX = 12abc", PANEL_WX, VALUE_NUMBER, 12, ""},
        {"PANEL_WX = abc", PANEL_WX, VALUE_NUMBER, 0, ""},
        {"PANEL_WX =", PANEL_WX, VALUE_NUMBER, 0, ""},
        // later lines win; unknown keys and lines without "=" change nothing
        {"PANEL_WX = 1\nPANEL_WX = 2", PANEL_WX, VALUE_NUMBER, 2, ""},
        {"PANEL_WX = 1\nNO_SUCH_KEY = 5\nPANEL_WX 6\npanel_wx = 7", PANEL_WX, VALUE_NUMBER, 1, ""},
        // a carriage return ends a key name, as in a UTF-16 or UTF-8 file with CR LF lines
        {"PANEL_WX = 4\r\nPANEL1_WX = PANEL_WX\r\n", PANEL1_WX, VALUE_NUMBER, 4, ""},
        {"PANEL_WX\r = 4", PANEL_WX, VALUE_NUMBER, 4, ""},
    };
    for (const value_case_t &c : cases) {
        // Each case needs its own vault: values from an earlier case would otherwise satisfy
        // references and hide the cases that expect VALUE_NONE.
        test_vault_t t;
        vault_parse(&t.v, w(c.text));
        const vault_slot_t &s = t.slot(c.id);
        if (s.kind != c.kind || s.number != c.number || n(s.text) != c.value)
            std::printf("case: %s -> kind %d number %d text '%s'\n", c.text, s.kind, s.number,
                        n(s.text).c_str());
        CHECK_EQ(s.kind, c.kind);
        CHECK_EQ(s.number, c.number);
        CHECK_EQ(n(s.text), std::string(c.value));
    }
}

TEST(quoted_text_knows_two_escapes_only) {
    // Only \n and \0 are converted. A doubled backslash is no escape: in x\\n the first backslash
    // stays and the second joins the n to make a line feed. A backslash before the closing quote
    // does not keep the text open. The value with zeros inside is built with its length, 7 + 1 + 3
    // + 2 = 13, since it would otherwise end at the first zero.
    struct {
        const char *quoted;
        wstr_t value;
    } cases[] = {
        {"a\\nb", wstr_t(W_("a\nb"))},
        {"f (*.x)\\0*.x\\0\\0", wstr_t(W_("f (*.x)\0*.x\0\0"), 13)},
        {"%windir%\\inf", wstr_t(W_("%windir%\\inf"))},
        {"x\\\\n", wstr_t(W_("x\\\n"))},
        {"tab\\t end\\", wstr_t(W_("tab\\t end\\"))},
    };
    for (const auto &c : cases) {
        test_vault_t t;
        vault_parse(&t.v, w(std::string("THEME_NAME = \"") + c.quoted + "\""));
        CHECK(t.slot(THEME_NAME).text == c.value);
    }
}

TEST(a_later_text_sees_earlier_values_and_keeps_what_it_does_not_assign) {
    test_vault_t t;
    vault_parse(&t.v, w("PANEL_WX = 4\nFONT_NAME = \"first\"\nFONT_SIZE = 9"));
    // PANEL1_WX takes the 4 left by the first text, because its line comes before the one that
    // sets PANEL_WX to 9. FONT_SIZE changes its kind from number to text.
    vault_parse(&t.v, w("PANEL1_WX = PANEL_WX\nPANEL_WX = 9\nFONT_SIZE = \"text now\""));
    CHECK_EQ(t.slot(PANEL1_WX).number, 4);
    CHECK_EQ(t.slot(PANEL_WX).number, 9);
    CHECK_EQ(n(t.slot(FONT_NAME).text), std::string("first"));
    CHECK_EQ(t.slot(FONT_SIZE).kind, VALUE_TEXT);
    // The assigned marks add up over both texts: FONT_NAME appears only in the first one and is
    // still marked.
    CHECK(t.v.assigned[FONT_NAME] && !t.v.assigned[THEME_NAME]);
}

TEST(key_lookup_takes_the_first_word) {
    test_vault_t t;
    CHECK_EQ(vault_findkey(&t.v, w("  \tMAINWND_WX rest")), static_cast<int32_t>(MAINWND_WX));
    CHECK_EQ(vault_findkey(&t.v, w("top_left")), 1);
    CHECK_EQ(vault_findkey(&t.v, w("MAINWND_WX\r")), static_cast<int32_t>(MAINWND_WX));
    CHECK_EQ(vault_findkey(&t.v, w("MAINWND_WXY")), -1);
    CHECK_EQ(vault_findkey(&t.v, w("")), -1);
    // A name longer than any key has to end in a plain "not found", whatever its length.
    CHECK_EQ(vault_findkey(&t.v, w(std::string(100000, 'A'))), -1);
    CHECK_EQ(vault_findkey(&t.v, w("MAINWND_\xC3\xA9X")), -1);
    // The length 12 covers ten letters, a zero and an X. A zero inside the name does not end it,
    // so this must not match MAINWND_WX.
    CHECK_EQ(vault_findkey(&t.v, wstr_t(W_("MAINWND_WX\0X"), 12)), -1);
}

TEST(files_decode_by_their_mark) {
    // Without a mark, CR LF becomes LF and a lone CR stays; with a mark, CR LF is kept. The first
    // two bytes of the UTF-8 mark are enough to drop three, which is why the Z in the third case
    // is lost. The UTF-16 case of 13 bytes ends in half a character, and that byte is dropped. The
    // explicit lengths are needed because the bytes contain zeros.
    struct {
        std::string bytes;
        wstr_t text;
    } cases[] = {
        {"A=1\r\nB=\"x\r\"\r\n\r", wstr_t(W_("A=1\nB=\"x\r\"\n\r"))},
        {"\xEF\xBB\xBF"
         "A=\xC3\xA9\r\n",
         wstr_t(W_("A=\u00E9\r\n"))},
        {"\xEF\xBBZA", wstr_t(W_("A"))},
        {"\xEF\xBB", wstr_t()},
        {std::string("\xFF\xFE"
                     "A\0=\0\xE9\0\x0D\0\x0A\0\x42",
                     13),
         wstr_t(W_("A=\u00E9\r\n"))},
        {std::string("\xFE\xFF\0A\0=\0\xE9\0\x0D\0\x0A", 12), wstr_t(W_("A=\u00E9\r\n"))},
        {"\xFF\xFE", wstr_t()},
        {"", wstr_t()},
        {"Z", wstr_t(W_("Z"))},
    };
    for (const auto &c : cases) CHECK(vault_decode(c.bytes) == c.text);
}

TEST(language_placeholders_are_filled_by_our_own_code) {
    // Goes through c_str(), so the format reaches lang_format as a zero-terminated text, and
    // narrows the result for comparison.
    auto fill = [](const char *text, std::initializer_list<int64_t> numbers) {
        return n(lang_format(w(text).c_str(), numbers));
    };
    CHECK_EQ(fill("Extracting... %d%% (stage 1 of 2)", {42}),
             std::string("Extracting... 42% (stage 1 of 2)"));
    CHECK_EQ(fill("%windir%\\inf", {}), std::string("%windir%\\inf"));
    // Numbers are used up from left to right, and a %d with none left prints 0.
    CHECK_EQ(fill("%d and %d", {-1}), std::string("-1 and 0"));
    CHECK_EQ(fill("%s %n %x %", {5}), std::string("%s %n %x %"));
    // 2 to the power of 40 does not fit in 32 bits, so this fails if a number is narrowed on its
    // way.
    CHECK_EQ(fill("%d", {int64_t{1} << 40}), std::string("1099511627776"));
    CHECK(lang_format(nullptr, {1}).empty());
}

TEST(readers_get_values_of_the_kind_they_ask_for) {
    vaults_init();
    CHECK(lang_text(STR_INSTALL) == nullptr); // no language yet, as in a run without a window
    CHECK_EQ(theme_value(MAINWND_WX), 0);
    CHECK(theme_text(THEME_NAME) == nullptr);
    // Both built-in texts are applied inside the capture because an unassigned key would be
    // reported in the log.
    std::string log = capture_log([] {
        vault_apply(&vault_lang, builtin_lang(), -1);
        vault_apply(&vault_theme, builtin_theme(), -1);
    });
    CHECK_EQ(log, std::string()); // the built-in texts assign every key
    CHECK_EQ(n(lang_text(STR_INSTALL)), std::string("Install"));
    CHECK_EQ(n(lang_text(STR_LANG_CODE)), std::string()); // a number asked for as a text
    CHECK_EQ(theme_value(THEME_NAME), 0);                 // a text asked for as a number
    CHECK_EQ(n(theme_text(FONT_SIZE)), std::string());
    CHECK_EQ(theme_value(FONT_SIZE), 10);
    // An id outside the table gives null, while an id of the wrong kind gives an empty text, so
    // callers can tell the two apart.
    CHECK(lang_text(-1) == nullptr && lang_text(STR_COUNT) == nullptr);
    CHECK_EQ(theme_value(THEME_COUNT), 0);
    CHECK_EQ(theme_value(INT32_MIN), 0);
    CHECK(theme_text(THEME_COUNT) == nullptr);
    // Compares pointers, not letters: the engine's hook must hand out the very text the language
    // vault holds.
    CHECK(engine_hooks.text_unknown() == lang_text(STR_HINT_UNKNOWN));
    vaults_free();
    CHECK(lang_text(STR_INSTALL) == nullptr);
}

TEST(builtin_texts_hold_what_the_program_relies_on) {
    vaults_init();
    vault_apply(&vault_lang, builtin_lang(), -1);
    vault_apply(&vault_theme, builtin_theme(), -1);
    struct {
        int32_t id;
        const char *text;
    } texts[] = {
        {STR_LANG_NAME, "English"},
        {STR_SYSINF_UNKNOWN, "[unknown]"},
        {STR_ABOUT_VER, "v0.1"},
        {STR_STATUS_DEVPROBLEM, "The device has the following problem: %d"},
        {STR_INST_EXTRACT, "Extracting... %d%% (stage 1 of 2)"},
        {STR_INST_FAILED, "Failed to install, error "},
        {STR_EXTR_FAILED, "Failed to extract, error "},
        {STR_INST_INSTALLING, "Installing... "},
        {STR_EXTR_EXTRACTING, "Extracting... "},
        {STR_INST_OK, "Successfully installed"},
        {STR_INST_STOPPING, "Installation stopped"},
        {STR_REST_FAILED, "Failed to create a restore point"},
        {STR_OF, " of "},
        {STR_STATUS_NOTSIGNED, " (not signed)"},
        {STR_STATUS_DUP, " (duplicate)"},
        {STR_SYSINF_WINDIR, "%windir%\\inf"},
        {STR_SYSINF_TEMP, "%temp%"},
        {STR_HINT_MANUF, "Manuf: "},
        {STR_HINT_SCORE, "Score: "},
        {STR_ABOUT_DEV_TITLE, "Developer: "},
        {STR_ABOUT_DEV_LIST, "The Corvane project"},
        {STR_EMPTY, ""},
        {STR_EMPTY_H, ""},
    };
    for (const auto &t : texts) CHECK_EQ(n(lang_text(t.id)), std::string(t.text));
    vault_value_t filter = vault_value(&vault_lang, STR_OPENSNAPSHOT);
    REQUIRE(filter.kind == VALUE_TEXT);
    // The file filter is a list of zero-terminated parts with one more zero at its end: 22 + 1 + 5
    // + 1 + 9 + 1 + 3 + 2 = 44 characters. Comparing with the length makes the zeros count.
    CHECK(wview_t(filter.text, filter.length) ==
          wview_t(W_("Snapshot files (*.snp)\0*.snp\0All files\0*.*\0\0"), 44));
    // One further zero lies past the counted length, so the text is also terminated for readers
    // that ignore the length.
    CHECK(filter.text[filter.length] == 0);
    CHECK_EQ(vault_value(&vault_lang, STR_LANG_CODE).number, 0x09);

    struct {
        int32_t id;
        int32_t value;
    } values[] = {
        {PANEL_INSIDE_COLOR_H, 0xC9B0B0},
        {DRVLIST_INSIDE_COLOR, 0x7FFFFFFF},
        {MAINWND_WX, 880},
        {MAINWND_BITMAP_FILL, 3},
        {MAINWND_BITMAP_ANCHOR, 0},
        {PANEL12_OFSX, -250},
        {PANEL12_WX, 200},
        {PANEL12_WY, 0},
        {PANEL13_WY, 0},
        {PANEL13_OFSY, -80},
        {PANEL8_OFSY, -25},
        {PANEL9_INSIDE_COLOR, 0x7FFFFFFF},
        {PANEL9_OUTLINE_WIDTH, 0},
        {PANEL9_OUTLINE_WIDTH_H, -1},
        {PANEL11_OUTLINE_WIDTH_H, -1},
        {PANEL1_WX, 135},
        {PANEL7_OFSY, 554},
        {DRVITEM_OUTLINE_ROUND_NS_H, 8},
        {POPUP_HWID_COLOR, 0xFF9090},
        {CHKBOX_TEXT_COLOR_H, 0x90FF90},
        {ITEM_ICON_OFS_Y, -1},
        {DRVITEM_WX, -10},
        {vtile_hstra, 22},
        {center, 12},
    };
    for (const auto &v : values) CHECK_EQ(theme_value(v.id), v.value);
    CHECK_EQ(n(theme_text(THEME_NAME)), std::string("Metallic"));
    CHECK_EQ(n(theme_text(FONT_NAME)), std::string("tahoma"));
    CHECK_EQ(n(theme_text(ITEM_EXPAND_DOWN_H)), std::string("RES_208"));
    CHECK_EQ(n(theme_text(BUTTON_BITMAP_CHECKED_H)), std::string("checked.webp"));
    // The image name of each box has to be assigned as an empty text. Checking the kind matters,
    // because the text comparison alone does not show that the slot really is a text.
    for (int32_t box = 0; box < BOX_COUNT; box++) {
        CHECK_EQ(vault_value(&vault_theme, boxindex[box] + BOXKEY_BITMAP_FILENAME).kind, VALUE_TEXT);
        CHECK_EQ(n(theme_text(boxindex[box] + BOXKEY_BITMAP_FILENAME)), std::string());
    }
    vaults_free();
}

namespace {

// Turns one 8-bit sRGB channel into linear light. Only the low byte counts, so the caller shifts
// the wanted channel down first.
double channel(int32_t c) {
    double v = (c & 0xFF) / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The colours are in COLORREF order with red in the lowest byte, so the weight for red goes with
// the unshifted value and the one for blue with the shift by 16.
double luminance(int32_t bgr) {
    return 0.2126 * channel(bgr) + 0.7152 * channel(bgr >> 8) + 0.0722 * channel(bgr >> 16);
}
// The result does not depend on the order of the arguments. It runs from 1 for equal colours to
// 1.05 / 0.05 = 21 for black against white.
double contrast(int32_t a, int32_t b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// Straight-line distance over the three colour bytes; black to white is about 441.
double distance(int32_t a, int32_t b) {
    double sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        double d = ((a >> shift) & 0xFF) - ((b >> shift) & 0xFF);
        sum += d * d;
    }
    return std::sqrt(sum);
}

} // namespace

TEST(builtin_theme_rows_read_well_and_differ_at_a_glance) {
    vaults_init();
    vault_apply(&vault_theme, builtin_theme(), -1);
    // Every row box, plain and hovered, against its two text colours.
    const int32_t ROW_STYLE_KEYS = 16, ROW_STYLE_COUNT = 22;
    // Style -1 stands for the plain row, whose keys lie apart from the others. The 22 styles from
    // 0 on start at DRVITEM_INSIDE_COLOR_IF and follow each other in steps of 16 keys, so a change
    // to the order of the theme's keys has to be carried over here.
    for (int32_t style = -1; style < ROW_STYLE_COUNT; style++) {
        int32_t first = style < 0 ? DRVITEM_INSIDE_COLOR : DRVITEM_INSIDE_COLOR_IF + style * ROW_STYLE_KEYS;
        int32_t text1 = theme_value(first + 2 * BOXKEY_COUNT),
                text2 = theme_value(first + 2 * BOXKEY_COUNT + 1);
        // A row's keys are two blocks of BOXKEY_COUNT, plain and then hovered, followed by the two
        // text colours. The first key of each block is its fill.
        for (int32_t fill : {theme_value(first), theme_value(first + BOXKEY_COUNT)}) {
            CHECK(contrast(fill, text1) >= 7.0);
            CHECK(contrast(fill, text2) >= 4.5);
        }
    }
    // needed, newer, worse, unusable, installing, done, failed
    const int32_t kinds[] = {DRVITEM_INSIDE_COLOR_MS, DRVITEM_INSIDE_COLOR_BN, DRVITEM_INSIDE_COLOR_WO,
                             DRVITEM_INSIDE_COLOR_IN, DRVITEM_INSIDE_COLOR_D0, DRVITEM_INSIDE_COLOR_D1,
                             DRVITEM_INSIDE_COLOR_DE};
    // A limit of 40 means, for example, that a difference of 24 in each channel passes with 41.6
    // while 23 fails with 39.8.
    for (int32_t a : kinds)
        for (int32_t b : kinds)
            if (a != b) CHECK(distance(theme_value(a), theme_value(b)) >= 40.0);
    // Black panel and popup texts on their boxes.
    CHECK(contrast(theme_value(PANEL_INSIDE_COLOR), theme_value(CHKBOX_TEXT_COLOR)) >= 7.0);
    CHECK(contrast(theme_value(POPUP_INSIDE_COLOR), theme_value(POPUP_TEXT_COLOR)) >= 7.0);
    CHECK(contrast(theme_value(BUTTON_INSIDE_COLOR), theme_value(CHKBOX_TEXT_COLOR)) >= 7.0);
    CHECK(contrast(theme_value(BUTTON_INSIDE_COLOR_H), theme_value(CHKBOX_TEXT_COLOR)) >= 7.0);
    vaults_free();
}

TEST(builtin_texts_are_ascii_crlf_and_format_only_known_placeholders) {
    for (const std::string *text : {&builtin_lang(), &builtin_theme()}) {
        // An empty text would pass the loop below without a single check, so a resource that could
        // not be read has to stop the test here.
        REQUIRE(!text->empty());
        for (size_t i = 0; i < text->size(); i++) {
            // Where char is signed, a byte from 0x80 up would be negative and pass the comparison;
            // the cast prevents that.
            unsigned char c = static_cast<unsigned char>((*text)[i]);
            CHECK(c < 0x80);
            if (c == '\n') CHECK(i > 0 && (*text)[i - 1] == '\r');
        }
    }
    vaults_init();
    vault_apply(&vault_lang, builtin_lang(), -1);
    for (int32_t id = 0; id < STR_COUNT; id++) {
        if (id == STR_SYSINF_WINDIR || id == STR_SYSINF_TEMP) continue; // labels, shown as they are
        std::string text = n(lang_text(id));
        // Steps over the percent sign and the character after it, so the second half of a %% is
        // not taken for the start of another placeholder.
        for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 2)) {
            // A percent sign at the very end gets a zero as its successor and is reported as
            // stray.
            char next = at + 1 < text.size() ? text[at + 1] : '\0';
            if (next != 'd' && next != '%' && id != STR_SYSINF_CHARGED) {
                std::printf("text %s: a stray %%\n", lang_key_names[id]);
                CHECK(false);
            }
        }
    }
    vaults_free();
}

TEST(listing_languages_labels_each_file_by_itself_and_finds_the_automatic_one) {
    scratch_t dir;
    std::vector<wstr_t> files = {
        dir.put("a.txt", "STR_LANG_NAME = \"Alpha\"\nSTR_LANG_CODE = 0x19\n"),
        dir.put("b.txt", utf16le("STR_LANG_NAME = \"B\"\r\nSTR_LANG_CODE = 25\r\n")),
        w(dir.dir + "/missing.txt"),
        dir.put("nameless.txt", "STR_INSTALL = \"Go\""),
        dir.put("c.txt", "STR_LANG_NAME = \"Gamma\"\nSTR_LANG_CODE = 7\n"),
    };
    vaults_init();
    vault_apply(&vault_lang, builtin_lang(), -1);
    std::vector<wstr_t> entries;
    // The low byte of the locale 0x0419 is 0x19, or 25, so both a.txt with 0x19 and b.txt with 25
    // fit.
    std::string log = capture_log([&] { lang_enum_files(files, 0x0419, &entries); });
    CHECK(log.find("ERROR in loadfile(): failed _wfopen(") != std::string::npos);
    CHECK(log.find("ERROR in vault_loadfromfile(): failed to load '") != std::string::npos);
    // Five files and the automatic entry make six. The file that cannot be read keeps its place
    // under its own file name, so entry numbers still match the order of the files.
    REQUIRE(entries.size() == 6 && vault_lang.paths.size() == 6);
    const char *labels[] = {"Alpha", "B", "missing", "nameless", "Gamma", "Auto (B)"};
    for (size_t i = 0; i < 6; i++) CHECK_EQ(n(entries[i]), std::string(labels[i]));
    CHECK(vault_path(&vault_lang, 5) == files[1]); // the later of the two that fit the locale
    CHECK(vault_path(&vault_lang, 2) == files[2]);
    CHECK(vault_path(&vault_lang, 6).empty() && vault_path(&vault_lang, -1).empty());
    // Listing leaves readers with the applied language until another is applied.
    CHECK_EQ(n(lang_text(STR_LANG_NAME)), std::string("English"));

    // The only file has the code 7, which does not fit 0x19, so the automatic entry has no name in
    // brackets and no path.
    lang_enum_files({files[4]}, 0x0419, &entries);
    CHECK(entries.size() == 2 && n(entries[1]) == "Auto" && vault_path(&vault_lang, 1).empty());
    // With no files the list holds just the name of the applied language, again with an empty
    // path.
    lang_enum_files({}, 0x0419, &entries);
    CHECK(entries.size() == 1 && n(entries[0]) == "English" && vault_path(&vault_lang, 0).empty());

    // Applying a file over the built-in text changes only what the file assigns.
    lang_enum_files(files, 0x0419, &entries);
    // Entry 3 is nameless.txt, which assigns STR_INSTALL and nothing else. The files had to be
    // listed again first, since the call before emptied the paths.
    vault_apply(&vault_lang, builtin_lang(), 3);
    CHECK_EQ(n(lang_text(STR_INSTALL)), std::string("Go"));
    CHECK_EQ(n(lang_text(STR_LANG_NAME)), std::string("English"));
    CHECK_EQ(n(lang_text(STR_OF)), std::string(" of "));
    // No file stands behind entry 99, so only the built-in text is applied, and the "Go" of the
    // previous file is gone.
    vault_apply(&vault_lang, builtin_lang(), 99);
    CHECK_EQ(n(lang_text(STR_INSTALL)), std::string("Install"));
    vaults_free();
}

TEST(listing_themes_names_each_by_its_theme_name) {
    scratch_t dir;
    vaults_init();
    std::vector<wstr_t> entries;
    wstr_t one = dir.put("one.txt", "THEME_NAME = \"Dusk\"\r\nMAINWND_WX = 0\r\nPANEL_WX = -7\r\n");
    wstr_t two = dir.put("two.txt", "MAINWND_WY = 2147483647\n");
    theme_enum_files({one}, &entries);
    CHECK(entries.size() == 1 && n(entries[0]) == "Dusk");
    // two.txt has no THEME_NAME and is listed by its file name; the "Dusk" read in the call before
    // must not carry over to it.
    theme_enum_files({two, one}, &entries);
    CHECK(entries.size() == 2 && n(entries[0]) == "two" && n(entries[1]) == "Dusk");
    theme_enum_files({}, &entries);
    CHECK(entries.size() == 1 && n(entries[0]) == "(default)");
    theme_enum_files({one}, &entries);
    vault_apply(&vault_theme, builtin_theme(), 0);
    // A zero set by the file counts as a value and replaces the built-in 880.
    CHECK_EQ(theme_value(MAINWND_WX), 0);
    CHECK_EQ(theme_value(PANEL_WX), -7);
    CHECK_EQ(theme_value(PANEL1_WX), 135); // the built-in reference was read before the file
    CHECK_EQ(n(theme_text(THEME_NAME)), std::string("Dusk"));
    vaults_free();
}

TEST(a_reader_on_another_thread_never_sees_freed_text) {
    vaults_init();
    const std::string french = "STR_INSTALL = \"Installer\"\nSTR_HINT_UNKNOWN = \"inconnu\"\n";
    scratch_t dir;
    std::vector<wstr_t> entries;
    // Listing comes before the loop because vault_apply finds the French file through entry 0 of
    // this list.
    lang_enum_files({dir.put("fr.txt", french)}, 0x040C, &entries);
    // The reader must find a language in place when it starts, since it counts a null text as an
    // odd one.
    vault_apply(&vault_lang, builtin_lang(), -1);
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // Fetches the pointer afresh in each round while the main thread switches languages.
            // The text behind it must stay whole until n() has copied it, even if another language
            // is applied in between.
            const wchr_t *text = engine_hooks.text_unknown();
            std::string seen = n(text ? text : W_("?"));
            if (seen != "unknown" && seen != "inconnu") odd++;
        }
    });
    for (int i = 0; i < 200; i++) {
        // Odd rounds put the French file over the built-in text, even rounds apply the built-in
        // text alone.
        vault_apply(&vault_lang, builtin_lang(), i % 2 ? 0 : -1);
        // Listing parses files into the same vault, so the reader is also tested against that work
        // and not just against switching.
        lang_enum_files({w(dir.dir + "/fr.txt")}, 0x040C, &entries);
    }
    // Set before join, or the reader's loop would not end. The count of odd texts is read only
    // once the thread has finished.
    stop = true;
    reader.join();
    CHECK_EQ(odd.load(), 0);
    // Switching back and forth keeps one copy of each language, and a text handed out before
    // comes back as the same text.
    CHECK_EQ(vault_lang.generations.size(), size_t{2});
    vault_apply(&vault_lang, builtin_lang(), 0);
    const wchr_t *first = lang_text(STR_INSTALL);
    vault_apply(&vault_lang, builtin_lang(), -1);
    vault_apply(&vault_lang, builtin_lang(), 0);
    // Compares addresses: after a switch away and back, the French text has to be the same copy
    // and not an equal one elsewhere.
    CHECK(lang_text(STR_INSTALL) == first);
    CHECK_EQ(n(first), std::string("Installer"));
    CHECK_EQ(vault_lang.generations.size(), size_t{2});
    vaults_free();
}

TEST(a_missing_builtin_text_names_every_key_once) {
    vaults_init();
    // With an empty built-in text and no file, no key gets a value, so each of the THEME_COUNT
    // keys has to be reported.
    std::string log = capture_log([] { vault_apply(&vault_theme, std::string_view(), -1); });
    size_t lines = 0;
    for (size_t at = log.find("ERROR in vault_loadfromres: not initialized '"); at != std::string::npos;
         at = log.find("ERROR in vault_loadfromres: not initialized '", at + 1))
        lines++;
    CHECK_EQ(lines, static_cast<size_t>(THEME_COUNT));
    CHECK(log.find("'THEME_NAME'\n") != std::string::npos);
    CHECK_EQ(theme_value(MAINWND_WX), 0);
    // After the failed load a text reader gets an empty text, not null as before any apply, so it
    // can be read without a null check.
    CHECK(theme_text(THEME_NAME) != nullptr && *theme_text(THEME_NAME) == 0);
    vaults_free();
}
