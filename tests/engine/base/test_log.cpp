#include <cstring>
#include <string>

#include "engine/base/hooks.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/inf/parse.h"
#include "tests/support/check.h"

TEST(log_line_blanks_every_hash) {
    char line[LOG_LINE_SIZE];
    std::strcpy(line, "##devicescan:#x#");
    CHECK_EQ(log_line_finish(line, 16), 16);
    CHECK_EQ(line, "  devicescan: x ");
}

TEST(log_line_cut_at_limit_is_terminated) {
    // A formatter that cut reports -1 (msvcrt) or the full length (C99); both end at the limit.
    const int cut_results[] = {-1, LOG_LINE_MAX, LOG_LINE_MAX + 500};
    for (int formatted : cut_results) {
        static char line[LOG_LINE_SIZE];
        std::memset(line, '#', sizeof line);
        CHECK_EQ(log_line_finish(line, formatted), LOG_LINE_MAX);
        CHECK(line[LOG_LINE_MAX] == '\0');
        CHECK(line[0] == ' ' && line[LOG_LINE_MAX - 1] == ' ');
    }
}

TEST(errno_texts_by_number) {
    struct {
        int number;
        const char *text;
    } cases[] = {
        {1, "Operation not permitted"},
        {17, "File exists"},
        {42, "Illegal byte sequence"},
        {11, "No more processes or not enough memory or maximum nesting level reached"},
        {0, "Unknown error"},
        {15, "Unknown error"},
        {26, "Unknown error"},
        {35, "Unknown error"},
        {37, "Unknown error"},
        {43, "Unknown error"},
        {-5, "Unknown error"},
    };
    for (const auto &c : cases) CHECK_EQ(text_narrow(errno_text(c.number)), std::string(c.text));
}

static const wchr_t *test_version_label() { return W_("Version: "); }
static const wchr_t *test_unknown() { return W_("n/a"); }

TEST(version_text_uses_language_texts) {
    wchr_t out[STR_TEXT_SIZE];
    version_t version = {1, 2, 2010, 6, 1, 7600, 16385};
    str_version(&version, out);
    CHECK_EQ(text_narrow(out), std::string("6.1.7600.16385")); // no language loaded: empty label

    engine_hooks_t saved = engine_hooks;
    engine_hooks.text_version = test_version_label;
    engine_hooks.text_unknown = test_unknown;
    str_version(&version, out);
    CHECK_EQ(text_narrow(out), std::string("Version: 6.1.7600.16385"));
    version.ver1 = -1;
    str_version(&version, out);
    CHECK_EQ(text_narrow(out), std::string("Version: n/a"));
    engine_hooks.text_unknown = nullptr; // a member the application cleared counts as empty
    str_version(&version, out);
    CHECK_EQ(text_narrow(out), std::string("Version: "));
    engine_hooks = saved;
}

// The native stand-in reads formats as msvcrt does, so portable code can log wide texts; a test
// reads the lines through a log file of its own.
static std::string capture_log(void (*fn)()) {
    logfile = std::tmpfile();
    fn();
    std::string text;
    std::rewind(logfile);
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, logfile)) > 0) text.append(buffer, n);
    std::fclose(logfile);
    logfile = nullptr;
    return text;
}

TEST(native_log_reads_msvcrt_formats) {
    std::string text = capture_log([] {
        log_file("%ws|%-4s|%5.1f|%lld|%*d|%ls|%S|%%|%x|##%c\n", W_("w#de"), "ab", 2.25, 1LL << 40, 4, 7,
                 W_("l"), W_("S"), 255u, 'z');
        log_file("%I64d %zu %ld %u\n", static_cast<long long>(-3), size_t(9), -5L, 4000000000u);
    });
    CHECK_EQ(text, std::string("w de|ab  |  2.2|1099511627776|   7|l|S|%|ff|  z\n-3 9 -5 4000000000\n"));
}
