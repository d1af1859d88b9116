#include <cstring>
#include <string>
#include <vector>

#include "app/watch/drivecheck.h"
#include "app/watch/monitor_records.h"
#include "tests/support/check.h"

namespace {

struct seen_t {
    uint32_t action;
    wstr_t name;
};

void collect(uint32_t action, const wchr_t *name, void *context) {
    static_cast<std::vector<seen_t> *>(context)->push_back({action, name});
}

void put_u32(std::vector<uint8_t> &buffer, size_t at, uint32_t value) { std::memcpy(&buffer[at], &value, 4); }

// Appends one record the way the system writes them (4-byte aligned); returns its offset.
size_t add_record(std::vector<uint8_t> &buffer, uint32_t action, const wstr_t &name) {
    size_t at = buffer.size();
    size_t bytes = name.size() * sizeof(wchr_t);
    size_t size = (MONITOR_RECORD_HEADER + bytes + 3) & ~size_t{3};
    buffer.resize(at + size);
    put_u32(buffer, at + 4, action);
    put_u32(buffer, at + 8, static_cast<uint32_t>(bytes));
    std::memcpy(&buffer[at + MONITOR_RECORD_HEADER], name.data(), bytes);
    return at;
}

void link(std::vector<uint8_t> &buffer, size_t from, size_t to) {
    put_u32(buffer, from, static_cast<uint32_t>(to - from));
}

std::vector<seen_t> walk(const std::vector<uint8_t> &buffer, size_t bytes) {
    std::vector<seen_t> seen;
    monitor_records(buffer.data(), bytes, collect, &seen);
    return seen;
}

} // namespace

TEST(records_follow_offsets_until_zero) {
    std::vector<uint8_t> buffer;
    size_t a = add_record(buffer, MONITOR_ADDED, W_("new.txt"));
    size_t b = add_record(buffer, MONITOR_RENAMED_OLD, W_("x"));
    size_t c = add_record(buffer, MONITOR_REMOVED, W_("sub\\gone.ini"));
    link(buffer, a, b);
    link(buffer, b, c);
    std::vector<seen_t> seen = walk(buffer, buffer.size());
    REQUIRE(seen.size() == 3);
    CHECK(seen[0].action == MONITOR_ADDED && seen[0].name == W_("new.txt"));
    CHECK(seen[1].action == MONITOR_RENAMED_OLD && seen[1].name == W_("x"));
    CHECK(seen[2].action == MONITOR_REMOVED && seen[2].name == W_("sub\\gone.ini"));
}

TEST(records_never_reach_past_the_bytes_transferred) {
    std::vector<uint8_t> buffer;
    size_t a = add_record(buffer, MONITOR_MODIFIED, W_("one"));
    size_t b = add_record(buffer, MONITOR_MODIFIED, W_("two"));
    link(buffer, a, b);
    // Only the first record was transferred: the second is not read.
    CHECK_EQ(walk(buffer, b).size(), size_t{1});
    // A name length beyond the end stops the walk before that record.
    std::vector<uint8_t> long_name = buffer;
    put_u32(long_name, b + 8, 0x10000);
    CHECK_EQ(walk(long_name, long_name.size()).size(), size_t{1});
    // An offset past the end, or one that lands off the 4-byte grid, ends the walk.
    std::vector<uint8_t> far = buffer;
    put_u32(far, a, 0x7FFFFFF0);
    CHECK_EQ(walk(far, far.size()).size(), size_t{1});
    std::vector<uint8_t> odd = buffer;
    put_u32(odd, a, 6);
    CHECK_EQ(walk(odd, odd.size()).size(), size_t{1});
    // Fewer bytes than one header: nothing.
    CHECK_EQ(walk(buffer, MONITOR_RECORD_HEADER - 1).size(), size_t{0});
}

TEST(record_names_are_cut_to_259_characters) {
    std::vector<uint8_t> buffer;
    add_record(buffer, MONITOR_MODIFIED, wstr_t(300, 'n'));
    std::vector<seen_t> seen = walk(buffer, buffer.size());
    REQUIRE(seen.size() == 1);
    CHECK_EQ(seen[0].name.size(), size_t{MONITOR_NAME_MAX});
}

TEST(decide_by_action_and_probe) {
    struct row_t {
        uint32_t action;
        int32_t mode;
        bool reported;
    } rows[] = {
        {MONITOR_REMOVED, PROBE_NONE, true},
        {MONITOR_REMOVED, PROBE_EXCLUSIVE, true},
        {MONITOR_MODIFIED, PROBE_EXCLUSIVE, true},
        {MONITOR_MODIFIED, PROBE_SHARED, false},
        {MONITOR_MODIFIED, PROBE_NONE, false},
        {MONITOR_ADDED, PROBE_NONE, true},
        {MONITOR_ADDED, PROBE_SHARED, false},
        {MONITOR_ADDED, PROBE_EXCLUSIVE, false},
        {MONITOR_RENAMED_OLD, PROBE_NONE, false},
        {MONITOR_RENAMED_NEW, PROBE_EXCLUSIVE, false},
        {0, PROBE_NONE, false},
    };
    for (const row_t &row : rows) CHECK_EQ(monitor_decide(row.action, row.mode), row.reported);
}

TEST(autorun_mark_within_the_first_4095_bytes_before_a_zero) {
    CHECK(drivecheck_autorun_marked("[autorun]\r\n; [NOT_A_VIRUS]\r\n"));
    CHECK(!drivecheck_autorun_marked("[autorun]\r\nopen=x.exe\r\n"));
    CHECK(!drivecheck_autorun_marked("[not_a_virus]"));
    CHECK(!drivecheck_autorun_marked(std::string_view("[autorun]\0[NOT_A_VIRUS]", 23)));
    std::string late(AUTORUN_READ_MAX - 5, ' ');
    CHECK(!drivecheck_autorun_marked(late + "[NOT_A_VIRUS]"));
    std::string early(AUTORUN_READ_MAX - 13, ' ');
    CHECK(drivecheck_autorun_marked(early + "[NOT_A_VIRUS]"));
}

TEST(hidden_folder_names) {
    CHECK(!drivecheck_hidden_suspect(W_(".")));
    CHECK(!drivecheck_hidden_suspect(W_("..")));
    CHECK(!drivecheck_hidden_suspect(W_("System Volume Information")));
    CHECK(!drivecheck_hidden_suspect(W_("SYSTEM VOLUME information")));
    CHECK(drivecheck_hidden_suspect(W_("System Volume Information2")));
    CHECK(drivecheck_hidden_suspect(W_("...")));
    CHECK(drivecheck_hidden_suspect(W_("Photos")));
}
