// The option table, the saved line and the -7z tail, against the system's own command-line split.
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/settings.h"
#include "engine/base/log.h"
#include "engine/base/wide.h"
#include "tests/support/check.h"

namespace {

// Options land in globals shared by all tests here, so without this reset a value parsed by one
// case would still be there when the next one is checked.
void fresh() {
    settings_init();
    cli_init();
}

// The reference for argument boundaries. Windows reads the first argument by its own rules, as a
// program path in which a backslash never escapes a quote, so a line passed here has to begin with
// a program name.
std::vector<std::wstring> system_split(const std::wstring &line) {
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> args(argv, argv + count);
    // The pointer array and the strings it points to are one block, so a single LocalFree releases
    // both. The copies in args must exist by then.
    LocalFree(argv);
    return args;
}

struct parse_case_t {
    const wchar_t *line; // a saved line: every argument is an option
    // Called after the line has been parsed, and a second time when it fails, so it may read the
    // globals but must not change them.
    std::function<bool()> holds;
};

} // namespace

TEST(option_table) {
    // FLAG_LZMA is on by default after fresh(). Most rows compare the whole flag word with ==, so
    // an option that sets one bit too many fails as well.
    const int32_t base = FLAG_LZMA;
    // Must be set before the loop parses the -log_dir:%CVN_EMPTY% row, because Windows leaves the
    // name of an undefined variable in place when it expands a string.
    SetEnvironmentVariableW(L"CVN_EMPTY", L"");
    const parse_case_t cases[] = {
        {L"-drp_dir:D:\\packs", [] { return drp_dir == L"D:\\packs"; }},
        {L"\"-index_dir:a b\" -output_dir:o -data_dir:d",
         [] { return index_dir == L"a b" && output_dir == L"o" && data_dir == L"d"; }},
        {L"/nogui", [] { return flags == (base | FLAG_NOGUI | FLAG_AUTOCLOSE); }},
        // Options with a value count only at the start of an argument.
        {L"-lang:xx-drp_dir:yy", [] { return lang == L"xx-drp_dir:yy" && drp_dir == L"drivers"; }},
        {L"\"-finish_cmd:tool -drp_dir:x\"",
         [] { return finish_cmd == L"tool -drp_dir:x" && drp_dir == L"drivers"; }},
        {L"\"-filters:  -12abc\"", [] { return filters == -12; }},
        {L"-filters:", [] { return filters == 0; }},
        {L"-verbose:0 -v:60 -a:64", [] { return log_verbose == 0 && virt_ver == 60 && virt_arch == 64; }},
        {L"-a:32", [] { return virt_arch == 32; }},
        {L"-ls:other.snp", [] { return snapshot_file == L"other.snp" && runmode == RUNMODE_SNAPSHOT; }},
        {L"-PATH D:\\drv -reindex",
         [] { return drpext_dir == L"D:\\drv" && flags == (base | 0x108680 | FLAG_REINDEX); }},
        {L"-reindex -PATH", [] { return drpext_dir.empty() && flags == (base | FLAG_REINDEX); }},
        {L"-license -expertmode", [] { return license_accepted == 1 && expertmode == 1; }},
        // Options without a value are exact and case-sensitive.
        {L"-License -NOGUI -nogui2", [] { return license_accepted == 0 && flags == base; }},
        {L"-extractdir:C:\\t", [] { return extractdir == L"C:\\t" && flags == (base | FLAG_EXTRACTDIR); }},
        // An empty folder is the current one, as "." is, never the root of the current drive.
        {L"-drp_dir: \"-index_dir:\" -output_dir: -data_dir: -log_dir: -extractdir: -PATH \"\"",
         [] {
             // -PATH with a folder switches on further flags, as its own row above shows, so only
             // the bit of -extractdir is tested here.
             return drp_dir == L"." && index_dir == L"." && output_dir == L"." && data_dir == L"." &&
                    log_dir == L"." && std::wstring(log_dir_full) == L"." && extractdir == L"." &&
                    drpext_dir == L"." && (flags & FLAG_EXTRACTDIR);
         }},
        {L"-theme:dark -showconsole -showdrpnames -nofeaturescore -norestorepnt -preservecfg",
         [] {
             return theme == L"dark" && flags == (base | FLAG_SHOWCONSOLE | FLAG_SHOWDRPNAMES |
                                                  FLAG_NOFEATURESCORE | FLAG_NORESTOREPNT | FLAG_PRESERVECFG);
         }},
        {L"-index_hr -lzma -noslowsysinfo -autoinstall -autoclose -nologfile -nosnapshot -nostamp",
         [] {
             // -lzma names a bit that base already holds, so it has no term of its own in this
             // sum.
             return flags == (base | FLAG_INDEX_HR | FLAG_NOSLOWSYSINFO | FLAG_AUTOINSTALL | FLAG_AUTOCLOSE |
                              FLAG_NOLOGFILE | FLAG_NOSNAPSHOT | FLAG_NOSTAMP);
         }},
        {L"-keepunpackedindex -keeptempfiles -disableinstall -failsafe",
         [] {
             return flags == (base | FLAG_KEEPUNPACKEDINDEX | FLAG_KEEPTEMPFILES | FLAG_DISABLEINSTALL |
                              FLAG_FAILSAFE);
         }},
        {L"-log_dir:%SystemDrive%\\L",
         [] { return log_dir == L"%SystemDrive%\\L" && log_dir_full[0] != L'%'; }},
        // A variable that expands to nothing (set below) is an empty folder too.
        {L"-log_dir:%CVN_EMPTY%",
         [] { return log_dir == L"%CVN_EMPTY%" && std::wstring(log_dir_full) == L"."; }},
        {L"-SAVE-INSTALLED-ID:x.txt",
         [] { return cli_request.save_installed_id && cli_request.list_file == L"x.txt"; }},
        {L"-save-installed-id",
         [] {
             // Without ":file" the list gets a default path, and %temp% is still unexpanded in
             // list_file at this point.
             return cli_request.save_installed_id &&
                    cli_request.list_file == L"%temp%\\CVN2\\InstalledID.txt";
         }},
        {L"-save-installed-idX", [] { return !cli_request.save_installed_id; }},
        {L"-hwidinstalled:PCI\\VEN_8086&DEV_1234=a=b.txt",
         [] {
             // The value is divided at its last '=': the pattern keeps "=a" and only "b.txt"
             // becomes the file, so a pattern may itself contain '='.
             return cli_request.hwid_check && cli_request.hwid_pattern == L"PCI\\VEN_8086&DEV_1234=a" &&
                    cli_request.list_file == L"b.txt";
         }},
        // Too short to be a hardware ID: the run ends and later arguments are not applied.
        {L"-HWIDInstalled:VID_1&PID_2 -nogui",
         [] {
             return ret_code == 24 && runmode == RUNMODE_EXIT && flags == base && !cli_request.hwid_check;
         }},
        {L"x-?y", [] { return cli_request.show_help == 1; }},
        {L"-cfg:some.cfg", [] { return flags == base && runmode == RUNMODE_LIVE; }},
    };
    for (const parse_case_t &c : cases) {
        fresh();
        settings_parse(c.line, 0);
        // All rows share the one CHECK below, so the line is printed to tell which row failed.
        if (!c.holds()) std::printf("  case: %ls\n", c.line);
        CHECK(c.holds());
    }
}

TEST(command_line_skips_program_path) {
    fresh();
    // The second argument is the number of leading arguments to pass over. With 1, -nogui stands
    // where the program path would be and is ignored; with 0, as for a saved line, it counts and
    // brings FLAG_AUTOCLOSE with it.
    settings_parse(L"-nogui -autoinstall", 1);
    CHECK_EQ(flags.load(), FLAG_LZMA | FLAG_AUTOINSTALL);
    fresh();
    settings_parse(L"-nogui", 0);
    CHECK_EQ(flags.load(), FLAG_LZMA | FLAG_NOGUI | FLAG_AUTOCLOSE);
}

// Pins the saved text exactly: the order, the quotes around every text option even when it has no
// value, the bare number after -filters and the blank at the end. Switches are written only when
// they are set.
TEST(defaults_give_the_known_line) {
    fresh();
    CHECK(settings_line() ==
          L"\"-drp_dir:drivers\" \"-index_dir:indexes\\CVN\" \"-output_dir:indexes\\CVN\\txt\" "
          L"\"-data_dir:tools\\CVN\" \"-log_dir:logs\" \"-finish_cmd:\" \"-finishrb_cmd:\" "
          L"-filters:1190 \"-lang:\" \"-theme:(default)\" ");
    license_accepted = 1;
    expertmode = 1;
    // FLAG_NOGUI is set too but is missing from the expected ending: it holds for one run and is
    // not saved.
    flags |= FLAG_NORESTOREPNT | FLAG_NOFEATURESCORE | FLAG_SHOWDRPNAMES | FLAG_SHOWCONSOLE | FLAG_NOGUI;
    std::wstring line = settings_line();
    CHECK(line.ends_with(L"\"-theme:(default)\" -license -expertmode -norestorepnt -nofeaturescore "
                         L"-showdrpnames -showconsole "));
}

TEST(saved_line_gives_every_value_back) {
    const wchar_t *values[] = {L"D:\\",
                               L"D:\\\\",
                               L"a \"quoted\" word",
                               L"\\\"",
                               L"\"",
                               L"end\\\\\"",
                               L"caf\u00e9 \u65e5\u672c",
                               L"  blanks  ",
                               L"",
                               L"tab\there",
                               L"x\"\"\"y"};
    for (const wchar_t *v : values) {
        fresh();
        drp_dir = v;
        // Puts the value between inner quotes, so that its trailing backslashes also meet a quote
        // in the middle of an argument.
        finish_cmd = std::wstring(L"cmd /c \"") + v + L"\"";
        lang = v;
        theme = v;
        std::wstring line = settings_line();
        // Back to the defaults, so the values checked below can only come from the parsed line.
        fresh();
        settings_parse(line.c_str(), 0);
        // A folder that was empty comes back as the current folder it named.
        CHECK(drp_dir == (*v ? std::wstring(v) : std::wstring(L".")));
        CHECK(finish_cmd == std::wstring(L"cmd /c \"") + v + L"\"");
        CHECK(lang == v);
        CHECK(theme == v);
        // -index_dir follows -drp_dir in the saved line and would be the first to suffer if the
        // quoting of drp_dir ran on.
        CHECK_EQ(index_dir, std::wstring(L"indexes\\CVN"));
    }
}

TEST(settings_file_round_trip) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"cvn_settings_test";
    CreateDirectoryW(folder.c_str(), nullptr);
    // Saving and reading use the relative name settings.cfg, so the current folder decides which
    // file is touched. The folder may be left from an earlier run; it only has to exist.
    REQUIRE(SetCurrentDirectoryW(folder.c_str()));
    // Removes the file of an earlier run, so what is read back was written by this one.
    DeleteFileW(L"settings.cfg");

    fresh();
    drp_dir = L"E:\\Treiber f\u00fcr \u00c4rger\\";
    flags |= FLAG_NORESTOREPNT;
    settings_save();
    std::wstring line;
    REQUIRE(settings_readline(L"settings.cfg", line));
    CHECK(line == settings_line());
    // The temporary file must be gone once the save is done.
    CHECK(GetFileAttributesW(L"settings.cfg.tmp") == INVALID_FILE_ATTRIBUTES);

    fresh();
    settings_parse(line.c_str(), 0);
    CHECK(drp_dir == L"E:\\Treiber f\u00fcr \u00c4rger\\");
    CHECK(flags & FLAG_NORESTOREPNT);

    // -preservecfg leaves the file alone.
    drp_dir = L"changed";
    flags |= FLAG_PRESERVECFG;
    settings_save();
    REQUIRE(settings_readline(L"settings.cfg", line));
    CHECK(line.find(L"changed") == std::wstring::npos);
}

// The choice is made for the whole text: one malformed sequence and all of it is read as ANSI.
// Those results are compared with text_widen instead of literals, as they depend on the machine's
// code page.
TEST(decode_reads_utf8_and_falls_back_to_ansi) {
    CHECK(settings_decode("caf\xC3\xA9") == L"caf\u00e9");
    // The byte order mark has to go, or the first option would not begin with '-'.
    CHECK(settings_decode("\xEF\xBB\xBF-nogui") == L"-nogui");
    // A byte that cannot start UTF-8 means an older file in the ANSI code page.
    CHECK(settings_decode("caf\xE9") == text_widen("caf\xE9", CODEPAGE_ANSI));
    CHECK(settings_decode("\xC0\xAF") == text_widen("\xC0\xAF", CODEPAGE_ANSI));         // overlong
    CHECK(settings_decode("\xED\xA0\x80") == text_widen("\xED\xA0\x80", CODEPAGE_ANSI)); // surrogate
    CHECK(settings_decode("ab\xC3") == text_widen("ab\xC3", CODEPAGE_ANSI));             // cut short
}

TEST(tail_follows_the_system_split) {
    const wchar_t *lines[] = {
        L"C:\\dir-7z\\CVN.exe -7z x a.7z",     L"\"C:\\my -7z dir\\CVN.exe\" /7z x \"a b.7z\" -o\"out dir\"",
        L"\"C:\\p\\CVN.exe\"-nogui -7z",       L"CVN.exe \"a\\\" b\" -7z e c.7z",
        L"CVN.exe \"a\\\\\" b -7z e",          L"CVN.exe \"x\"\"y z\" \"\"\" w -7z t",
        L"CVN.exe\t-a\t\t-7z\tx  two  blanks", L"CVN.exe a\\\\\\\"b\" c\" -7z",
    };
    for (const wchar_t *line : lines) {
        std::vector<std::wstring> args = system_split(line);
        for (size_t k = 0; k < args.size(); k++) {
            std::wstring tail = settings_tail(line, static_cast<int>(k));
            // The tail is an unchanged end piece of the line, quotes and blanks included, so its
            // length alone tells where the head stops.
            std::wstring head = std::wstring(line).substr(0, wcslen(line) - tail.size());
            std::vector<std::wstring> head_args = system_split(head);
            // The head holds exactly the arguments up to k, the tail the rest.
            bool same =
                head_args.size() == k + 1 && std::equal(head_args.begin(), head_args.end(), args.begin());
            if (!same) std::printf("  line %ls, argument %u\n", line, static_cast<unsigned>(k));
            CHECK(same);
            // The "x " stands in for a program path, so that the first argument of the tail is
            // split by the ordinary rules. It adds one to the args.size() - k - 1 arguments that
            // are left.
            if (k + 1 < args.size()) CHECK(system_split(L"x " + tail).size() == args.size() - k);
        }
    }
    CHECK(settings_tail(L"C:\\dir-7z\\CVN.exe -7z x a.7z", 1) == L"x a.7z");
    // One blank after the argument is dropped and further ones stay: two blanks after /7z leave a
    // tail that begins with one.
    CHECK(settings_tail(L"\"C:\\a b\\CVN.exe\" -nogui /7z  x \"a b.7z\"", 2) == L" x \"a b.7z\"");
    CHECK(settings_tail(L"CVN.exe -7z", 1).empty());
}
