/*
 * Checks the printed match report: the text of one row, the alignment of columns among a device's
 * rows, and silence when the log flag is off. Each test builds the same three-device world and
 * runs the printing code inside capture, which points the global logfile at a scratch file for
 * that time and returns the text. lines_of, is_row and bars then take the text apart.
 */
#include "engine/match/report.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "match_fixture.h"
#include "tests/support/check.h"

namespace {

// Runs fn with the log going to a scratch file and returns what was written.
template <class F> std::string capture(F fn) {
    FILE *saved = logfile;
    logfile = std::tmpfile();
    fn();
    std::fflush(logfile);
    std::string out;
    std::rewind(logfile);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, logfile)) > 0;) out.append(buf, n);
    std::fclose(logfile);
    logfile = saved;
    return out;
}

// Empty lines are kept, as the report test uses them to tell groups apart. Text after the last
// newline is dropped.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

bool is_row(const std::string &line) {
    return line.size() > 4 && line[0] == ' ' && line[1] == ' ' && line[2] >= '0' && line[2] <= '2' &&
           line[3] == ' ' && line[4] == '|';
}

std::vector<size_t> bars(const std::string &row) {
    std::vector<size_t> at;
    for (size_t i = 0; i < row.size(); i++)
        if (row[i] == '|') at.push_back(i);
    return at;
}

struct world_t {
    fx::machine_t m;
    fx::library_t lib;
    fx::run_t run;
};

// Device 0 matches a line in both driverpacks, device 1 one line in a.7z, and device 2 nothing.
// The long driverpack name gives device 0 a wide column that device 1 must not inherit.
void build(world_t *w) {
    fx::machine_init(&w->m, 61, 64);
    fx::library_init(&w->lib);
    fx::device(&w->m.state, {"PCI\\VEN_1"});
    fx::device(&w->m.state, {"USB\\VID_2"});
    fx::device(&w->m.state, {"ACPI\\NONE"});
    driverpack_t *a = fx::pack(&w->lib, "a.7z");
    driverpack_t *b = fx::pack(&w->lib, "a_much_longer_name.7z");
    fx::inf_spec_t shape;
    shape.version = {9, 10, 2011, 12, 3, 456, 7890};
    fx::simple_inf_t sa = fx::simple(a, shape);
    fx::line(a, sa.manufacturer, {"PCI\\VEN_1"});
    fx::line_spec_t hashed;
    hashed.desc = "Card#2";
    fx::line(a, sa.manufacturer, {"USB\\VID_2"}, hashed);
    fx::inf_spec_t other;
    other.path = "deep\\folder\\";
    other.checksum = 0xABC;
    fx::simple_inf_t sb = fx::simple(b, other, {"models", "ntamd64"});
    fx::line_spec_t decorated;
    decorated.section_index = 1;
    fx::line(b, sb.manufacturer, {"PCI\\VEN_1"}, decorated);
    for (driverpack_t *drp : w->lib.col.driverpack_list) fx::finish(drp);
    fx::match(&w->run, &w->m.state, &w->lib.col);
}

void destroy(world_t *w) {
    fx::unmatch(&w->run);
    fx::library_free(&w->lib);
    fx::machine_free(&w->m);
}

} // namespace

TEST(row_without_padding) {
    world_t w;
    build(&w);
    hwidmatch_t *h = fx::cand(&w.run, 1, 0);
    // Zero widths leave the text columns unpadded, while the numeric columns keep their fixed
    // widths.
    hwidmatch_widths_t zero{};
    std::string row = capture([&] { hwidmatch_print(h, &zero); });
    CHECK_EQ(row,
             std::string("  1 | 80FF0000 |  9.10.2011 |   1 | 0 |   1 | models | drivers\\a.7z |        1 |"
                         " drv\\a.inf | Maker | 12.3.456.7890 | USB\\VID_2 | Card 2\n"));
    hwidmatch_widths_t widths{};
    hwidmatch_calclen(h, &widths);
    // Widths count the text as printed: the path drivers\a.7z has 12 characters, and Card#2 is
    // shown as Card 2 with 6.
    CHECK_EQ(widths.section, 6);
    CHECK_EQ(widths.driverpack, 12);
    CHECK_EQ(widths.inf, 9);
    CHECK_EQ(widths.manufacturer, 5);
    CHECK_EQ(widths.version, 13);
    CHECK_EQ(widths.hwid, 9);
    CHECK_EQ(widths.desc, 6);
    int32_t width = 3;
    // Returns the length of this text but only raises the stored width: 3 stays for a length of 2
    // and becomes 4 for a length of 4.
    CHECK_EQ(calc_maxlen("ab", &width), 2);
    CHECK_EQ(width, 3);
    CHECK_EQ(calc_maxlen("abcd", &width), 4);
    CHECK_EQ(width, 4);
    destroy(&w);
}

TEST(report_lines_up_columns_per_device) {
    world_t w;
    build(&w);
    std::string out = capture([&] { matcher_print(&w.run.matcher); });
    // A reverse search limited to position 0 succeeds just when the text starts with this header.
    // The 4 counts three real candidates and the empty slot of device 2.
    CHECK_EQ(out.rfind("\n{matcher_print[devices=3,hwids=4]\n", 0), 0u);
    CHECK(out.size() > 16 && out.substr(out.size() - 16) == "}matcher_print\n\n");
    CHECK(out.find('#') == std::string::npos);
    std::vector<std::string> lines = lines_of(out);
    // Rows grouped by device: blocks of rows end at an empty line.
    std::vector<std::vector<std::string>> groups(1);
    for (const std::string &line : lines) {
        // A group is closed only if it has rows, so several empty lines together do not create
        // empty groups.
        if (line.empty() && !groups.back().empty()) groups.emplace_back();
        if (is_row(line)) groups.back().push_back(line);
    }
    REQUIRE(groups.size() >= 2);
    REQUIRE(groups[0].size() == 2);
    REQUIRE(groups[1].size() == 1);
    CHECK(bars(groups[0][0]) == bars(groups[0][1]));
    CHECK_EQ(bars(groups[0][0]).size(), 13u);
    // The longer driverpack path widened device 0's column only.
    CHECK(groups[0][0].find("drivers\\a.7z                  |") != std::string::npos ||
          groups[0][1].find("drivers\\a.7z                  |") != std::string::npos);
    // The long path has 29 characters, so device 0 pads this one by 17. Device 1 measures its
    // widths anew and needs no padding.
    CHECK(groups[1][0].find("drivers\\a.7z |") != std::string::npos);
    CHECK(groups[0][0].find("12.3.456.7890") != std::string::npos ||
          groups[0][1].find("12.3.456.7890") != std::string::npos);
    // The device without candidates: no rows, and the report still ends properly.
    size_t rows = 0;
    for (const std::string &line : lines) rows += is_row(line);
    CHECK_EQ(rows, 3u);
    destroy(&w);
}

TEST(report_only_when_asked) {
    world_t w;
    build(&w);
    int32_t saved = log_verbose;
    log_verbose &= ~LOG_VERBOSE_MATCHER;
    CHECK_EQ(capture([&] { matcher_print(&w.run.matcher); }), std::string());
    log_verbose = saved;
    destroy(&w);
}
