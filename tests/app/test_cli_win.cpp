// Options files, the -cfg: lookup and the installed-ID list.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/cli.h"
#include "app/settings.h"
#include "engine/base/wide.h"
#include "tests/support/check.h"

namespace {

std::wstring scratch_folder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"cvn_cli_test";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void write_bytes(const std::wstring &file, const std::string &bytes) {
    FILE *f = _wfopen(file.c_str(), L"wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string read_bytes(const std::wstring &file) {
    std::string bytes;
    FILE *f = _wfopen(file.c_str(), L"rb");
    if (!f) return bytes;
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

bool exists(const std::wstring &file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

TEST(cfg_file_rules) {
    std::wstring file = scratch_folder() + L"\\opts.cfg";
    write_bytes(file, "; a comment\r\n"
                      "\t /nogui\r\n"
                      "-index_hr -? \r\n"
                      "-expertmode /?\r\n"
                      "# another\n"
                      " # indented, so not a comment\n"
                      "\n"
                      "\"-lang:caf\xC3\xA9\" -reindex");
    CHECK(cli_loadcfgfile(file) == L"-nogui # indented, so not a comment \"-lang:caf\u00e9\" -reindex ");
    CHECK(cli_loadcfgfile(scratch_folder() + L"\\missing.cfg").empty());

    // Nothing is cut, however long a line or the whole file.
    std::string lang(10000, 'x');
    write_bytes(file, "-lang:" + lang + "\n-nogui\n");
    settings_init();
    settings_parse(cli_loadcfgfile(file).c_str(), 0);
    CHECK(lang == text_narrow(::lang));
    CHECK(flags & FLAG_NOGUI);
}

TEST(cfg_file_name_expands_variables) {
    std::wstring folder = scratch_folder();
    SetEnvironmentVariableW(L"CVN_TEST_FOLDER", folder.c_str());
    write_bytes(folder + L"\\env.cfg", "-nogui\n");
    CHECK(cli_loadcfgfile(L"%CVN_TEST_FOLDER%\\env.cfg") == L"-nogui ");
}

TEST(findcfgarg_takes_the_first_from_argument_one) {
    std::wstring file;
    CHECK(cli_findcfgarg(L"prog.exe -nogui /CFG:a.cfg -cfg:b.cfg", file));
    CHECK(file == L"a.cfg");
    CHECK(cli_findcfgarg(L"prog.exe \"-cfg:C:\\with blank\\x.cfg\"", file));
    CHECK(file == L"C:\\with blank\\x.cfg");
    CHECK(!cli_findcfgarg(L"-cfg:prog.exe -nogui", file));
}

TEST(hwid_check_answers_through_ret_code) {
    std::wstring list = scratch_folder() + L"\\installed.txt";
    write_bytes(list, "PCI\\VEN_10EC&DEV_8168\r\nUSB\\VID_046D&PID_C52B&REV_1201\r\n");
    struct {
        std::wstring arg;
        int32_t code;
    } cases[] = {
        {L"-HWIDInstalled:USB\\VID_046D&PID_C52B=" + list, 1},
        {L"-HWIDInstalled:PCI\\VEN_10EC&DEV_8168=" + list, 1},
        {L"-HWIDInstalled:pci\\ven_10ec&dev_8168=" + list, 0}, // case-sensitive
        {L"-HWIDInstalled:PCI\\VEN_8086&DEV_1234=" + list, 0},
        {L"-HWIDInstalled:PCI\\VEN_10EC&DEV_8168=" + list + L".missing", 0},
        {L"-HWIDInstalled:=" + list, 0}, // no hardware ID is never installed
    };
    for (const auto &c : cases) {
        settings_init();
        cli_init();
        cli_parse_hwidinstalled(c.arg);
        REQUIRE(cli_request.hwid_check);
        cli_t request = cli_request;
        cli_run(request);
        CHECK_EQ(ret_code, c.code);
        CHECK_EQ(runmode, RUNMODE_EXIT);
        CHECK(flags & FLAG_NOGUI);
    }
}

TEST(save_installed_id_starts_a_fresh_list) {
    std::wstring folder = scratch_folder();
    std::wstring sub = folder + L"\\list";
    std::wstring list = sub + L"\\ids.txt";
    DeleteFileW(list.c_str());
    RemoveDirectoryW(sub.c_str());
    SetEnvironmentVariableW(L"CVN_TEST_FOLDER", folder.c_str());

    settings_init();
    cli_init();
    settings_parse(L"-save-installed-id:%CVN_TEST_FOLDER%\\list\\ids.txt", 0);
    cli_t request = cli_request;
    cli_run(request);
    CHECK_EQ(runmode, RUNMODE_LIVE); // the run goes on
    CHECK(exists(sub));
    cli_saveinstalledid(L"PCI\\VEN_10EC&DEV_8168");
    cli_saveinstalledid(L"USB\\VID_046D&PID_C52B");
    CHECK_EQ(read_bytes(list), std::string("PCI\\VEN_10EC&DEV_8168\r\nUSB\\VID_046D&PID_C52B\r\n"));

    // The next run with the option empties it.
    cli_run(request);
    CHECK(!exists(list));

    // Without the option nothing is written.
    cli_init();
    cli_saveinstalledid(L"PCI\\VEN_10EC&DEV_8168");
    CHECK(!exists(list));
}
