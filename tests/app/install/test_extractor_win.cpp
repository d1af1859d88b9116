// The extractor run in-process: results, progress hooks, and where archive entries land.
#include <windows.h>

#include <string>
#include <vector>

#include "app/install/extractor.h"
#include "tests/support/check.h"

namespace {

// drv\a.inf (7,000 bytes), "drv\sub dir\b.cat", other\c.inf; LZMA2, solid.
// Entries named "..\evil1.txt", "../evil2.txt", "C:\evil3.txt" and "\evil4.txt".
const unsigned char ARCHIVE_DRIVERS[] = {
    0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04, 0x1D, 0x95, 0x80, 0x6F, 0xF9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xF4, 0x4A, 0x85, 0xE0, 0x1B, 0x69, 0x00, 0x52, 0x5D, 0x00, 0x2D,
    0x95, 0x89, 0x0D, 0x37, 0x21, 0x0C, 0x58, 0x26, 0x12, 0x16, 0x4F, 0xCC, 0x29, 0xDD, 0x59, 0x41, 0x37, 0xF4, 0x0E, 0xF0,
    0x2C, 0x3C, 0xA4, 0xE3, 0x7B, 0xE1, 0xA7, 0xAA, 0x13, 0x31, 0x6D, 0x6F, 0x9E, 0xBE, 0x06, 0x8C, 0xFE, 0x3D, 0xB8, 0xC9,
    0x44, 0x87, 0x01, 0x9F, 0xDF, 0xD5, 0xF6, 0xB0, 0x14, 0x4D, 0x57, 0xEA, 0x1C, 0xD7, 0x69, 0x4C, 0x97, 0x11, 0x13, 0x4E,
    0x2A, 0x67, 0xC0, 0x1D, 0xF7, 0xAE, 0xAB, 0xF0, 0x7D, 0xA6, 0xD7, 0x93, 0xE0, 0x38, 0xE8, 0xDA, 0xDC, 0x28, 0x97, 0x2C,
    0xA0, 0x00, 0x00, 0x00, 0x81, 0x33, 0x07, 0xAE, 0x0F, 0xD3, 0x42, 0x78, 0x7D, 0x40, 0xC0, 0x90, 0xD2, 0xFF, 0x74, 0xA1,
    0x2F, 0xB0, 0x66, 0x52, 0x23, 0x33, 0xB0, 0xAA, 0xF3, 0xC8, 0x4C, 0xE6, 0xE1, 0xD5, 0xE4, 0x2D, 0xED, 0x7C, 0x91, 0x62,
    0x30, 0x5C, 0x6E, 0x60, 0x32, 0xBC, 0x4D, 0xDF, 0x7C, 0xDE, 0xB7, 0x12, 0x60, 0x3E, 0x9C, 0x7C, 0x82, 0xB0, 0xAC, 0xD8,
    0x44, 0x7F, 0x4A, 0x60, 0x9A, 0x34, 0x18, 0xF2, 0x5C, 0x77, 0xBC, 0x70, 0x1A, 0x09, 0xAD, 0x89, 0x2C, 0x7B, 0x04, 0x48,
    0xF1, 0x3A, 0xAB, 0xDC, 0x7B, 0x04, 0x7A, 0x2C, 0x0B, 0x43, 0x17, 0x6E, 0x11, 0x4A, 0x5D, 0xE9, 0x74, 0xB6, 0xA9, 0xB7,
    0x14, 0x83, 0x83, 0x21, 0x91, 0x63, 0x74, 0xFA, 0x09, 0x21, 0xF2, 0xF4, 0x8E, 0x86, 0xA3, 0xEE, 0x89, 0x10, 0xFE, 0x2A,
    0x3B, 0x2E, 0x60, 0x2C, 0xB3, 0x1A, 0x2E, 0x75, 0xDC, 0x23, 0x49, 0xA1, 0x73, 0xD7, 0xE7, 0x1F, 0x26, 0xD1, 0xDD, 0x52,
    0xF0, 0x6B, 0x32, 0xCF, 0xA3, 0xDA, 0x46, 0xC5, 0x42, 0x08, 0x38, 0xED, 0x00, 0x1C, 0xD4, 0xC2, 0x6F, 0x0A, 0x80, 0x00,
    0x00, 0x17, 0x06, 0x5A, 0x01, 0x09, 0x80, 0x9F, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D,
    0x00, 0x10, 0x00, 0x00, 0x0C, 0x81, 0x0E, 0x0A, 0x01, 0xA2, 0x00, 0xF0, 0x5C, 0x00, 0x00,
};
const unsigned char ARCHIVE_ESCAPES[] = {
    0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04, 0x7C, 0x01, 0xEC, 0xD3, 0x98, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0xAE, 0x3C, 0x69, 0xE0, 0x00, 0x23, 0x00, 0x16, 0x5D, 0x00, 0x32,
    0x9C, 0xC8, 0x89, 0x89, 0xFC, 0xF6, 0xC6, 0x47, 0x7F, 0x22, 0xB8, 0xA0, 0xBC, 0x01, 0xC7, 0x86, 0x5C, 0x5A, 0xF1, 0x60,
    0x00, 0x00, 0x00, 0x00, 0x81, 0x33, 0x07, 0xAE, 0x0F, 0xCF, 0xEB, 0x30, 0x14, 0x0F, 0xEB, 0xEA, 0x9C, 0xBF, 0x36, 0x3D,
    0xFE, 0x85, 0xD2, 0x1A, 0x0D, 0xAE, 0xA4, 0x45, 0x06, 0x41, 0x39, 0x66, 0x59, 0x68, 0x8F, 0xE7, 0x1D, 0xA4, 0xDA, 0x4C,
    0xC2, 0x5A, 0x4E, 0x22, 0x4D, 0x14, 0x5D, 0x1C, 0x1D, 0xDC, 0x5E, 0xFE, 0x09, 0x21, 0xC2, 0xAC, 0x02, 0xB7, 0x07, 0x99,
    0xE4, 0x46, 0x21, 0x8F, 0x29, 0x23, 0x62, 0x7C, 0xDC, 0x14, 0x4A, 0x5C, 0xA2, 0x62, 0x86, 0x15, 0xD6, 0xBA, 0xAE, 0x4B,
    0xCD, 0x8E, 0x41, 0x9D, 0xC2, 0x25, 0x36, 0x5A, 0x9D, 0x22, 0xA1, 0x38, 0x4B, 0xAD, 0x7F, 0xE0, 0x09, 0x63, 0x89, 0xB1,
    0x2F, 0x2E, 0xF8, 0xBD, 0x1C, 0x30, 0x71, 0x46, 0xD7, 0x24, 0x4E, 0x32, 0xAC, 0x40, 0x3F, 0x70, 0x7D, 0x38, 0xE9, 0x27,
    0x60, 0x00, 0x00, 0x00, 0x17, 0x06, 0x1E, 0x01, 0x09, 0x7A, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0x01,
    0x05, 0x5D, 0x00, 0x10, 0x00, 0x00, 0x0C, 0x80, 0xDE, 0x0A, 0x01, 0x62, 0x48, 0x71, 0xDD, 0x00, 0x00,
};

std::wstring scratch_folder(const wchar_t *name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"cvn_extract_" + name;
    std::wstring command = L"cmd /c rd /s /q \"" + folder + L"\" 2>nul";
    _wsystem(command.c_str());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool write_file(const std::wstring &path, const unsigned char *bytes, size_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int64_t size_of(const std::wstring &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Runs the extractor in a fresh folder holding the archive as "a.7z".
struct run_t {
    std::wstring folder;
    int result;
};

run_t run_in(const wchar_t *name, const unsigned char *archive, size_t size, const std::wstring &args)
{
    run_t run{scratch_folder(name), -1};
    if (!write_file(run.folder + L"\\a.7z", archive, size))
        return run;
    std::wstring command = L"app " + args;
    size_t at;
    while ((at = command.find(L"%F")) != std::wstring::npos)
        command.replace(at, 2, run.folder);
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

int32_t hook_setcompleted(int64_t completed)
{
    seen.last = completed;
    seen.calls++;
    return seen.abort ? EXTRACT_ABORT : EXTRACT_GO_ON;
}

void hooks_on(bool abort)
{
    seen = progress_seen_t{};
    seen.abort = abort;
    extract_progress = {hook_settotal, hook_setcompleted};
}

constexpr int64_t DRIVERS_UNPACKED = 7000 + 8 + 10;

}  // namespace

TEST(results_for_usage_bad_commands_and_missing_archives)
{
    struct {
        const wchar_t *args;
        int result;
    } cases[] = {
        {L"", EXTRACT_OK},                                // usage only
        {L"   \t", EXTRACT_OK},                           // blanks are trimmed away
        {L"x -y -q \"%F\\a.7z\"", EXTRACT_CMDLINE},       // unknown switch
        {L"x", EXTRACT_CMDLINE},                          // no archive name
        {L"a \"%F\\new.7z\" \"%F\\a.7z\"", EXTRACT_CMDLINE},  // this extractor writes no archives
        {L"x -y -o\"%F\\out\" \"%F\\missing.7z\"", EXTRACT_ERROR},
        {L"x -y -tzip -o\"%F\\out\" \"%F\\a.7z\"", EXTRACT_ERROR},  // no such archive type here
    };
    for (const auto &c : cases) {
        run_t run = run_in(L"results", ARCHIVE_DRIVERS, sizeof ARCHIVE_DRIVERS, c.args);
        CHECK_EQ(run.result, c.result);
        CHECK(!exists(run.folder + L"\\out"));
        CHECK(!exists(run.folder + L"\\drv"));
    }
}

TEST(extracts_one_folder_with_paths_and_reports_bytes)
{
    hooks_on(false);
    run_t run = run_in(L"folder", ARCHIVE_DRIVERS, sizeof ARCHIVE_DRIVERS,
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

TEST(commands_keep_or_drop_paths_and_test_writes_nothing)
{
    run_t e = run_in(L"e", ARCHIVE_DRIVERS, sizeof ARCHIVE_DRIVERS, L"e -y -o\"%F\\out\" \"%F\\a.7z\"");
    CHECK_EQ(e.result, EXTRACT_OK);
    CHECK(exists(e.folder + L"\\out\\a.inf"));
    CHECK(exists(e.folder + L"\\out\\b.cat"));
    CHECK(exists(e.folder + L"\\out\\c.inf"));
    CHECK(!exists(e.folder + L"\\out\\drv\\a.inf"));

    // A listing runs as an extraction without paths, into the current folder (-o is not read for it).
    std::wstring listing = scratch_folder(L"l_here");
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(listing.c_str());
    run_t l = run_in(L"l", ARCHIVE_DRIVERS, sizeof ARCHIVE_DRIVERS, L"l -y \"%F\\a.7z\" other\\c.inf");
    SetCurrentDirectoryW(before);
    CHECK_EQ(l.result, EXTRACT_OK);
    CHECK(exists(listing + L"\\c.inf"));
    CHECK(!exists(listing + L"\\a.inf"));

    run_t t = run_in(L"t", ARCHIVE_DRIVERS, sizeof ARCHIVE_DRIVERS, L"t -o\"%F\\out\" \"%F\\a.7z\"");
    CHECK_EQ(t.result, EXTRACT_OK);
    CHECK(!exists(t.folder + L"\\out\\drv"));
}

TEST(entries_that_name_other_places_land_inside_the_output_folder)
{
    for (const wchar_t *command : {L"x", L"e"}) {
        run_t run = run_in(L"escape", ARCHIVE_ESCAPES, sizeof ARCHIVE_ESCAPES,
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
    run_t run = run_in(L"escape", ARCHIVE_ESCAPES, sizeof ARCHIVE_ESCAPES, L"x -y -o\"%F\\out\" \"%F\\a.7z\"");
    CHECK(exists(run.folder + L"\\out\\C_\\evil3.txt"));
}

TEST(a_progress_hook_stops_the_run)
{
    hooks_on(true);
    run_t run = run_in(L"stop", ARCHIVE_DRIVERS, sizeof ARCHIVE_DRIVERS, L"x -y -o\"%F\\out\" \"%F\\a.7z\"");
    extract_progress = {};
    CHECK_EQ(run.result, EXTRACT_STOPPED);
    CHECK_EQ(seen.calls, 1);
}

TEST(damaged_data_fails_the_run)
{
    std::vector<unsigned char> bytes(ARCHIVE_DRIVERS, ARCHIVE_DRIVERS + sizeof ARCHIVE_DRIVERS);
    constexpr size_t PACKED_MIDDLE = 32 + 60;  // inside the packed stream, after the signature header
    bytes[PACKED_MIDDLE] ^= 0x55;
    run_t run = run_in(L"damaged", bytes.data(), bytes.size(), L"t \"%F\\a.7z\"");
    CHECK_EQ(run.result, EXTRACT_ERROR);
}

TEST(a_long_command_is_used_whole)
{
    // Many wildcards that match nothing, then the one that matters: nothing may be cut away.
    std::wstring args = L"x -y -o\"%F\\out\" \"%F\\a.7z\"";
    for (int i = 0; i < 200; i++)
        args += L" nothing" + std::to_wstring(i) + L".none";
    args += L" other\\c.inf";
    run_t run = run_in(L"long", ARCHIVE_DRIVERS, sizeof ARCHIVE_DRIVERS, args);
    REQUIRE(args.size() > 2048);
    CHECK_EQ(run.result, EXTRACT_OK);
    CHECK(exists(run.folder + L"\\out\\other\\c.inf"));
    CHECK(!exists(run.folder + L"\\out\\drv\\a.inf"));
}
