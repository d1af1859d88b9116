// The extractor run in-process: results, progress hooks, and where archive entries land.
#include <windows.h>

#include <string>
#include <vector>

#include "app/install/extractor.h"
#include "tests/support/archives.h"
#include "tests/support/check.h"

namespace {

std::wstring scratch_folder(const wchar_t *name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"cvn_extract_" + name;
    std::wstring command = L"cmd /c rd /s /q \"" + folder + L"\" 2>nul";
    _wsystem(command.c_str());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool write_file(const std::wstring &path, const unsigned char *bytes, size_t size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

bool exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int64_t size_of(const std::wstring &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Runs the extractor in a fresh folder holding the archive as "a.7z".
struct run_t {
    std::wstring folder;
    int result;
};

run_t run_in(const wchar_t *name, const unsigned char *archive, size_t size, const std::wstring &args) {
    run_t run{scratch_folder(name), -1};
    if (!write_file(run.folder + L"\\a.7z", archive, size)) return run;
    std::wstring command = L"app " + args;
    size_t at;
    while ((at = command.find(L"%F")) != std::wstring::npos) command.replace(at, 2, run.folder);
    run.result = sevenzip_console_main(command);
    return run;
}

struct progress_seen_t {
    int64_t total = -1;
    int64_t last = -1;
    int calls = 0;
    bool abort = false;
};
progress_seen_t seen;

void hook_settotal(int64_t total) { seen.total = total; }

int32_t hook_setcompleted(int64_t completed) {
    seen.last = completed;
    seen.calls++;
    return seen.abort ? EXTRACT_ABORT : EXTRACT_GO_ON;
}

void hooks_on(bool abort) {
    seen = progress_seen_t{};
    seen.abort = abort;
    extract_progress = {hook_settotal, hook_setcompleted};
}

constexpr int64_t DRIVERS_UNPACKED = 7000 + 8 + 10;

} // namespace

TEST(results_for_usage_bad_commands_and_missing_archives) {
    struct {
        const wchar_t *args;
        int result;
    } cases[] = {
        {L"", EXTRACT_OK},                                   // usage only
        {L"   \t", EXTRACT_OK},                              // blanks are trimmed away
        {L"x -y -q \"%F\\a.7z\"", EXTRACT_CMDLINE},          // unknown switch
        {L"x", EXTRACT_CMDLINE},                             // no archive name
        {L"a \"%F\\new.7z\" \"%F\\a.7z\"", EXTRACT_CMDLINE}, // this extractor writes no archives
        {L"b", EXTRACT_CMDLINE},                             // nor benchmarks
        {L"i", EXTRACT_CMDLINE},                             // nor lists of formats
        {L"x -y -o\"%F\\out\" \"%F\\missing.7z\"", EXTRACT_ERROR},
        {L"x -y -tzip -o\"%F\\out\" \"%F\\a.7z\"", EXTRACT_ERROR}, // no such archive type here
    };
    for (const auto &c : cases) {
        run_t run = run_in(L"results", fixture::ARCHIVE_DRIVERS, sizeof fixture::ARCHIVE_DRIVERS, c.args);
        CHECK_EQ(run.result, c.result);
        CHECK(!exists(run.folder + L"\\out"));
        CHECK(!exists(run.folder + L"\\drv"));
    }
}

TEST(extracts_one_folder_with_paths_and_reports_bytes) {
    hooks_on(false);
    run_t run = run_in(L"folder", fixture::ARCHIVE_DRIVERS, sizeof fixture::ARCHIVE_DRIVERS,
                       L"x -y \"%F\\a.7z\" -o\"%F\\out\\\" \"drv\\*\"");
    extract_progress = {};
    CHECK_EQ(run.result, EXTRACT_OK);
    CHECK_EQ(size_of(run.folder + L"\\out\\drv\\a.inf"), 7000);
    CHECK(exists(run.folder + L"\\out\\drv\\sub dir\\b.cat"));
    CHECK(!exists(run.folder + L"\\out\\other"));
    CHECK(seen.total >= 7000 + 8 && seen.total <= DRIVERS_UNPACKED);
    CHECK(seen.calls > 0);
    CHECK(seen.last <= seen.total);
}

TEST(commands_keep_or_drop_paths_and_test_writes_nothing) {
    run_t e = run_in(L"e", fixture::ARCHIVE_DRIVERS, sizeof fixture::ARCHIVE_DRIVERS,
                     L"e -y -o\"%F\\out\" \"%F\\a.7z\"");
    CHECK_EQ(e.result, EXTRACT_OK);
    CHECK(exists(e.folder + L"\\out\\a.inf"));
    CHECK(exists(e.folder + L"\\out\\b.cat"));
    CHECK(exists(e.folder + L"\\out\\c.inf"));
    CHECK(!exists(e.folder + L"\\out\\drv\\a.inf"));

    // A listing runs as a test: nothing is written, neither into the current folder nor below -o.
    std::wstring listing = scratch_folder(L"l_here");
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(listing.c_str());
    run_t l = run_in(L"l", fixture::ARCHIVE_DRIVERS, sizeof fixture::ARCHIVE_DRIVERS,
                     L"l -y -o\"%F\\out\" \"%F\\a.7z\" other\\c.inf");
    SetCurrentDirectoryW(before);
    CHECK_EQ(l.result, EXTRACT_OK);
    CHECK(!exists(listing + L"\\c.inf"));
    CHECK(!exists(l.folder + L"\\out"));

    run_t t = run_in(L"t", fixture::ARCHIVE_DRIVERS, sizeof fixture::ARCHIVE_DRIVERS,
                     L"t -o\"%F\\out\" \"%F\\a.7z\"");
    CHECK_EQ(t.result, EXTRACT_OK);
    CHECK(!exists(t.folder + L"\\out\\drv"));
}

TEST(entries_that_name_other_places_land_inside_the_output_folder) {
    for (const wchar_t *command : {L"x", L"e"}) {
        run_t run = run_in(L"escape", fixture::ARCHIVE_ESCAPES, sizeof fixture::ARCHIVE_ESCAPES,
                           std::wstring(command) + L" -y -o\"%F\\out\\deep\" \"%F\\a.7z\"");
        CHECK_EQ(run.result, EXTRACT_OK);
        CHECK(exists(run.folder + L"\\out\\deep\\evil1.txt"));
        CHECK(exists(run.folder + L"\\out\\deep\\evil2.txt"));
        CHECK(exists(run.folder + L"\\out\\deep\\evil4.txt"));
        CHECK(!exists(run.folder + L"\\out\\evil1.txt"));
        CHECK(!exists(run.folder + L"\\out\\evil2.txt"));
        CHECK(!exists(run.folder + L"\\evil4.txt"));
        CHECK(!exists(L"C:\\evil3.txt"));
    }
    run_t run = run_in(L"escape", fixture::ARCHIVE_ESCAPES, sizeof fixture::ARCHIVE_ESCAPES,
                       L"x -y -o\"%F\\out\" \"%F\\a.7z\"");
    CHECK(exists(run.folder + L"\\out\\C_\\evil3.txt"));
}

TEST(a_progress_hook_stops_the_run) {
    hooks_on(true);
    run_t run = run_in(L"stop", fixture::ARCHIVE_DRIVERS, sizeof fixture::ARCHIVE_DRIVERS,
                       L"x -y -o\"%F\\out\" \"%F\\a.7z\"");
    extract_progress = {};
    CHECK_EQ(run.result, EXTRACT_STOPPED);
    CHECK_EQ(seen.calls, 1);
}

TEST(damaged_data_fails_the_run) {
    std::vector<unsigned char> bytes(fixture::ARCHIVE_DRIVERS,
                                     fixture::ARCHIVE_DRIVERS + sizeof fixture::ARCHIVE_DRIVERS);
    constexpr size_t PACKED_MIDDLE = 32 + 60; // inside the packed stream, after the signature header
    bytes[PACKED_MIDDLE] ^= 0x55;
    run_t run = run_in(L"damaged", bytes.data(), bytes.size(), L"t \"%F\\a.7z\"");
    CHECK_EQ(run.result, EXTRACT_ERROR);
}

TEST(a_long_command_is_used_whole) {
    // Many wildcards that match nothing, then the one that matters: nothing may be cut away.
    std::wstring args = L"x -y -o\"%F\\out\" \"%F\\a.7z\"";
    for (int i = 0; i < 200; i++) args += L" nothing" + std::to_wstring(i) + L".none";
    args += L" other\\c.inf";
    run_t run = run_in(L"long", fixture::ARCHIVE_DRIVERS, sizeof fixture::ARCHIVE_DRIVERS, args);
    REQUIRE(args.size() > 2048);
    CHECK_EQ(run.result, EXTRACT_OK);
    CHECK(exists(run.folder + L"\\out\\other\\c.inf"));
    CHECK(!exists(run.folder + L"\\out\\drv\\a.inf"));
}
