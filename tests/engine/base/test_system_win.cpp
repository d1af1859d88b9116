#include <windows.h>

#include <string>

#include "engine/base/hooks.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/inf/parse.h"
#include "tests/support/check.h"
#include "tests/support/scratch_win.h"

static bool is_folder(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(mkdir_r_makes_every_level_quietly) {
    std::wstring root = scratch_folder(L"mkdir");
    std::string text = capture_log([&] {
        mkdir_r((root + L"\\a\\b\\c").c_str());
        mkdir_r((root + L"\\a\\b\\c\\").c_str()); // again, and with a trailing backslash
        mkdir_r(L"C:\\");
    });
    CHECK(is_folder(root + L"\\a\\b\\c"));
    CHECK_EQ(text, std::string()); // neither the drive nor existing levels count as failures
}

TEST(mkdir_r_logs_a_failed_level_and_goes_on) {
    std::wstring root = scratch_folder(L"mkdir_fail");
    REQUIRE(write_file(root + L"\\file", "x"));
    std::wstring path = root + L"\\file\\sub";
    std::string text = capture_log([&] { mkdir_r(path.c_str()); });
    std::string narrow = text_narrow(path);
    CHECK_EQ(text, "ERROR in mkdir_r(): failed _wmkdir(" + narrow + ")\n");
}

TEST(can_write_probes_the_drive) {
    CHECK_EQ(can_write(nullptr), 1);
    CHECK_EQ(can_write(L"C:\\windows"), 1);
    CHECK_EQ(can_write(L"relative\\path"), 1);
    CHECK_EQ(can_write(L"\\\\server\\share\\x"), 1);
    CHECK_EQ(can_write(L"Q:\\no such drive"), 1); // cannot be asked: the writer tries
}

static std::wstring lower(std::wstring s) {
    for (wchar_t &c : s) c = towlower(c);
    return s;
}

TEST(system_names_resolve_to_system_folders) {
    wchar_t system[MAX_PATH], windows[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    GetWindowsDirectoryW(windows, MAX_PATH);
    CHECK(lower(system_path(L"cmd")) == lower(std::wstring(system) + L"\\cmd.exe"));
    CHECK(lower(system_path(L"CMD.EXE")) == lower(std::wstring(system) + L"\\cmd.exe"));
    CHECK(lower(system_path(L"SrClient.dll")) == lower(std::wstring(system) + L"\\srclient.dll"));
    CHECK(lower(system_path(L"devmgmt.msc")) == lower(std::wstring(system) + L"\\devmgmt.msc"));
    CHECK(lower(system_path(L"explorer.exe")) == lower(std::wstring(windows) + L"\\explorer.exe"));
    CHECK(lower(system_path(L"iexplore.exe")).find(L"\\internet explorer\\iexplore.exe") !=
          std::wstring::npos);
    CHECK(system_path(L"C:\\tools\\helper.exe") == L"C:\\tools\\helper.exe");
    CHECK(file_exists(system_path(L"cmd")));
}

TEST(run_command_waits_for_exit_code_or_reports_failure) {
    // A planted cmd.exe in the current folder must not be the one that runs.
    std::wstring folder = scratch_folder(L"run");
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    SetCurrentDirectoryW(folder.c_str());
    write_file(folder + L"\\cmd.exe", "not a program");
    bool started = false;
    CHECK_EQ(run_command(L"cmd", L"/c exit 7", SW_HIDE, 1, &started), 7);
    CHECK(started);
    SetCurrentDirectoryW(saved);
    CHECK_EQ(run_command(L"cmd", L"/c exit 3", SW_HIDE, 0, &started), 0);

    std::wstring missing = folder + L"\\missing.exe";
    int result = 0;
    std::string text = capture_log([&] { result = run_command(missing.c_str(), L"", SW_HIDE, 1, &started); });
    CHECK_EQ(result, int(RUN_COMMAND_FAILED));
    CHECK(!started);
    CHECK_EQ(text, "ERROR in run_command(): failed ShellExecuteEx(" + text_narrow(missing) + ")\n");
}

TEST(handle_and_class_failures_are_logged) {
    int closed = 1, unregistered = 1;
    std::string text = capture_log([&] {
        closed = closehandle_log(reinterpret_cast<void *>(0x1230), L"driverpack_genindex", L"dataready");
        unregistered = unregisterclass_log(L"no such class", GetModuleHandleW(nullptr), L"gui", L"main");
    });
    CHECK_EQ(closed, 0);
    CHECK_EQ(unregistered, 0);
    CHECK_EQ(text, std::string("ERROR in driverpack_genindex(): failed CloseHandle(dataready)\n"
                               "ERROR in gui(): failed UnregisterClass(main)\n"));
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CHECK(closehandle_log(event, L"x", L"y") != 0);
}

static const wchar_t *unknown_text() { return L"unknown"; }
static uint32_t us_locale() { return 0x0409; }
static uint32_t unknown_locale() { return 0x7F7F; }

TEST(dates_in_the_shown_locale_or_unknown) {
    engine_hooks_t saved = engine_hooks;
    engine_hooks.text_unknown = unknown_text;
    engine_hooks.shown_locale = us_locale;
    wchar_t out[STR_TEXT_SIZE];
    struct {
        version_t date;
        const wchar_t *text;
    } cases[] = {
        {{31, 1, 2020, 0, 0, 0, 0}, L"1/31/2020"}, {{1, 1, -1, 0, 0, 0, 0}, L"unknown"},
        {{1, 1, 999, 0, 0, 0, 0}, L"unknown"},     {{0, 13, 2020, 0, 0, 0, 0}, L"unknown"}, // no such date
        {{1, 1, 70000, 0, 0, 0, 0}, L"unknown"},
    };
    for (const auto &c : cases) {
        str_date(&c.date, out);
        CHECK(std::wstring(out) == c.text);
    }
    // Before the system's calendar starts, and the day after a leap day of that century.
    version_t early[] = {{1, 1, 1000, 0, 0, 0, 0}, {1, 3, 1204, 0, 0, 0, 0}};
    str_date(&early[0], out);
    CHECK(std::wstring(out) == L"1/1/1000");
    str_date(&early[1], out);
    CHECK(std::wstring(out) == L"3/1/1204");
    // A snapshot's locale that this system does not know still shows the date, in the user's format.
    engine_hooks.shown_locale = unknown_locale;
    str_date(&cases[0].date, out);
    CHECK(std::wstring(out) != L"unknown" && std::wstring(out).find(L"2020") != std::wstring::npos);
    engine_hooks = saved;
    str_date(&cases[1].date, out);
    CHECK(out[0] == 0); // no language: empty
}
