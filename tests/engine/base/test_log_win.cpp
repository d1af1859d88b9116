#include <process.h>
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "tests/support/check.h"
#include "tests/support/scratch_win.h"
#include "version.h"

static const std::string opening = "{start logging\nCorvane " CVN_VERSION " (" CVN_BUILD_DATE ")\n\n";

TEST(log_file_writes_whatever_log_verbose_says) {
    std::wstring folder = scratch_folder(L"log_nostamp") + L"\\logs#1\\deeper";
    flags |= FLAG_NOSTAMP;
    wcscpy(log_dir_full, folder.c_str());
    log_start(log_dir_full);
    REQUIRE(logfile != nullptr);
    CHECK(timestamp[0] == 0);
    log_file("%ws|%s|##%d\n", L"C:\\a#b", "x#y", 7);
    int32_t saved = log_verbose;
    log_verbose = 0;
    log_file("still here\n");
    log_err("gated err\n");
    log_con("gated con\n");
    log_verbose = saved;
    log_con("con %d\n", 1);
    log_stop();
    CHECK(logfile == nullptr);
    log_file("after stop\n");
    flags &= ~FLAG_NOSTAMP;
    CHECK_EQ(read_file(folder + L"\\log.txt"), opening + "C:\\a b|x y|  7\nstill here\ncon 1\n}stop logging");
}

TEST(log_file_named_by_time_and_computer) {
    std::wstring folder = scratch_folder(L"log_stamp");
    wcscpy(log_dir_full, folder.c_str());
    log_start(log_dir_full);
    log_stop();
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    REQUIRE(GetComputerNameW(computer, &size));
    std::wstring stamp = timestamp;
    // 2020_01_31__13_05_09__PC1_
    REQUIRE(stamp.size() == 22 + size + 1);
    for (size_t i : {4u, 7u, 10u, 11u, 14u, 17u, 20u, 21u}) CHECK(stamp[i] == L'_');
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 12u, 13u, 15u, 16u, 18u, 19u}) CHECK(iswdigit(stamp[i]));
    CHECK(stamp.substr(22) == std::wstring(computer) + L"_");
    CHECK(file_exists(folder + L"\\" + stamp + L"log.txt"));
}

// The stamps that log_start gives in this second and the next two.
static std::vector<std::wstring> stamps_from_now() {
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(computer, &size)) computer[0] = 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME start;
    SystemTimeToFileTime(&now, &start);
    std::vector<std::wstring> stamps;
    for (int second = 0; second < 3; second++) {
        ULARGE_INTEGER at = {{start.dwLowDateTime, start.dwHighDateTime}};
        at.QuadPart += second * 10000000ull;
        FILETIME then = {at.LowPart, at.HighPart};
        SYSTEMTIME t;
        FileTimeToSystemTime(&then, &t);
        wchar_t stamp[64 + MAX_COMPUTERNAME_LENGTH];
        swprintf(stamp, sizeof stamp / sizeof stamp[0], L"%4d_%02d_%02d__%02d_%02d_%02d__%ls_", t.wYear,
                 t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, computer);
        stamps.push_back(stamp);
    }
    return stamps;
}

TEST(log_never_opens_another_runs_log_anew) {
    // A stamped log of the same second is never opened again; the plain log.txt of -nostamp is
    // overwritten, but not while the run that writes it holds it open.
    std::wstring folder = scratch_folder(L"log_taken");
    wcscpy(log_dir_full, folder.c_str());
    std::vector<std::wstring> stamps = stamps_from_now();
    for (const std::wstring &stamp : stamps)
        REQUIRE(write_file(folder + L"\\" + stamp + L"log.txt", "another run's"));
    log_start(log_dir_full);
    log_file("mine\n");
    log_stop();
    for (const std::wstring &stamp : stamps)
        CHECK_EQ(read_file(folder + L"\\" + stamp + L"log.txt"), "another run's");
    CHECK_EQ(read_file(folder + L"\\" + timestamp + L"log_2.txt"), opening + "mine\n}stop logging");

    flags |= FLAG_NOSTAMP;
    std::wstring plain = folder + L"\\log.txt";
    REQUIRE(write_file(plain, "a running run's"));
    HANDLE held =
        CreateFileW(plain.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    log_start(log_dir_full);
    log_file("beside it\n");
    log_stop();
    CloseHandle(held);
    log_start(log_dir_full);
    log_file("after it\n");
    log_stop();
    flags &= ~FLAG_NOSTAMP;
    CHECK_EQ(read_file(folder + L"\\log_2.txt"), opening + "beside it\n}stop logging");
    CHECK_EQ(read_file(plain), opening + "after it\n}stop logging");
}

TEST(log_moves_to_temp_when_file_cannot_be_made) {
    std::wstring folder = scratch_folder(L"log_fallback");
    REQUIRE(write_file(folder + L"\\blocker", "a file where the log folder should be"));
    std::wstring temp = folder + L"\\temp";
    wchar_t saved_temp[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"TEMP", saved_temp, MAX_PATH);
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    flags |= FLAG_NOSTAMP;
    wcscpy(log_dir_full, (folder + L"\\blocker\\logs").c_str());
    log_start(log_dir_full);
    bool opened = logfile != nullptr;
    log_file("moved\n");
    log_stop();
    flags &= ~FLAG_NOSTAMP;
    SetEnvironmentVariableW(L"TEMP", saved_temp);
    CHECK(opened);
    // The snapshots of the run follow the log, since the caller's folder was rewritten.
    CHECK(std::wstring(log_dir_full) == temp + L"\\CVN_logs");
    CHECK_EQ(read_file(temp + L"\\CVN_logs\\log.txt"), opening + "moved\n}stop logging");
}

TEST(no_log_file_flag_opens_nothing) {
    std::wstring folder = scratch_folder(L"log_nofile");
    flags |= FLAG_NOSTAMP | FLAG_NOLOGFILE;
    wcscpy(log_dir_full, folder.c_str());
    log_start(log_dir_full);
    CHECK(logfile == nullptr);
    log_file("lost\n");
    log_stop();
    flags &= ~(FLAG_NOSTAMP | FLAG_NOLOGFILE);
    CHECK(!file_exists(folder + L"\\log.txt"));
}

TEST(print_error_counts_even_when_silent) {
    int before = error_count;
    std::string text = capture_log([] {
        print_error(ERROR_FILE_NOT_FOUND, L"CreateFile()");
        int32_t saved = log_verbose;
        log_verbose &= ~LOG_VERBOSE_LOG_ERR;
        print_error(ERROR_ACCESS_DENIED, L"silent()");
        log_verbose = saved;
        print_error(0x2FFFFFF0, L"odd()");
    });
    CHECK_EQ(error_count, before + 3);
    // The system's text keeps its line break inside the quotes.
    size_t first = text.find("ERROR with CreateFile():[2]'");
    CHECK(first == 0);
    size_t end = text.find("\r\n'\n");
    CHECK(end != std::string::npos && end > first + 28);
    CHECK(text.find("silent") == std::string::npos);
    CHECK(text.find("ERROR with odd():[805306352]'Unknown error 0x2FFFFFF0\r\n'\n") != std::string::npos);
}

TEST(times_report_in_order_with_remainder) {
    time_devicescan = 500, time_indexes = 300, time_matcher = 400, time_startup = 1000;
    time_sysinfo = 1, time_indexsave = 2, time_indexprint = 3, time_total = 4, time_test = 5;
    int errors = error_count;
    std::string text = capture_log(log_times);
    std::string expected = "Times\n  devicescan:     500 (" + std::to_string(errors) +
                           " errors)\n"
                           "  indexes:        300\n  matcher:        400\n  startup:       1000 (-200)\n"
                           "  sysinfo:          1\n  indexsave:        2\n  indexprint:       3\n"
                           "  total:            4\n  test:             5\n";
    CHECK_EQ(text, expected);
    int32_t saved = log_verbose;
    log_verbose &= ~LOG_VERBOSE_TIMES;
    CHECK_EQ(capture_log(log_times), std::string());
    log_verbose = saved;
}

TEST(long_line_is_cut_and_terminated) {
    std::string big(LOG_LINE_SIZE + 100, 'x');
    std::string text = capture_log([&] { log_file("%s", big.c_str()); });
    // The cut text lost its line end; the log's stop ends the line.
    CHECK_EQ(text, std::string(LOG_LINE_MAX, 'x') + "\n");
}

// A folder named in letters that the code page lacks still gives the whole line, with '?' for them.
TEST(log_line_with_a_text_the_code_page_lacks_keeps_the_rest_of_the_line) {
    std::wstring folder = scratch_folder(L"log_unmappable");
    flags |= FLAG_NOSTAMP;
    wcscpy(log_dir_full, folder.c_str());
    log_start(log_dir_full);
    log_file("lang=%ws\n", L"\x65e5\x672c");
    log_file("%s='%ws'|%S|%c|%-3s|%5.2f%%|%hs|%ls|#\n", "index_dir", L"\x0418\x043d\x0434 x", L"w", 'c', "ab",
             1.5, "h", L"\x00e9");
    log_file("next\n");
    log_stop();
    flags &= ~FLAG_NOSTAMP;
    std::string text = read_file(folder + L"\\log.txt");
    CHECK_EQ(text, opening + "lang=??\nindex_dir='??? x'|w|c|ab | 1.50%|h|\xe9| \nnext\n}stop logging");
}

// Lines of several calls from threads at once: each thread writes a label, its value and the
// line's end in separate calls (through the file alone and through file and console), yields
// between them, and ends with a line it never finished.
enum : int { WRITERS = 4, WRITER_LINES = 200 };

static unsigned __stdcall write_pieces(void *arg) {
    int id = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    for (int i = 0; i < WRITER_LINES; i++) {
        log_file("##Class:#t%d", id);
        Sleep(0);
        log_file("#%d\n", i);
        log_con("Ret t%d", id);
        Sleep(0);
        log_con(":%d", i);
        Sleep(0);
        log_con("|end\n");
    }
    log_con("t%d never ended", id);
    return 0;
}

// The lines of text; false when one is not of the writers' shapes or a writer's lines come out
// of order or incomplete.
static bool whole_lines(const std::string &text, bool console) {
    int next_class[WRITERS] = {}, next_ret[WRITERS] = {}, open_ends = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        int id = -1, i = -1, used = 0;
        if (!console && sscanf(line.c_str(), "  Class: t%d %d%n", &id, &i, &used) == 2 &&
            used == static_cast<int>(line.size())) {
            if (id < 0 || id >= WRITERS || next_class[id]++ != i) return false;
        } else if (sscanf(line.c_str(), "Ret t%d:%d|end%n", &id, &i, &used) == 2 &&
                   used == static_cast<int>(line.size())) {
            if (id < 0 || id >= WRITERS || next_ret[id]++ != i) return false;
        } else if (sscanf(line.c_str(), "t%d never ended%n", &id, &used) == 1 &&
                   used == static_cast<int>(line.size())) {
            open_ends++;
        } else {
            return false;
        }
    }
    for (int id = 0; id < WRITERS; id++) {
        if (next_ret[id] != WRITER_LINES || (!console && next_class[id] != WRITER_LINES)) return false;
    }
    return open_ends == WRITERS;
}

static std::string read_stream(FILE *file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

TEST(lines_of_several_calls_stay_whole_among_threads) {
    std::wstring folder = scratch_folder(L"log_threads");
    FILE *console = std::tmpfile();
    REQUIRE(console != nullptr);
    log_console_to(console);
    flags |= FLAG_NOSTAMP;
    wcscpy(log_dir_full, folder.c_str());
    log_start(log_dir_full);
    HANDLE threads[WRITERS];
    for (int id = 0; id < WRITERS; id++)
        threads[id] = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, write_pieces, reinterpret_cast<void *>(intptr_t{id}), 0, nullptr));
    WaitForMultipleObjects(WRITERS, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) CloseHandle(thread);
    log_file("Saving state in 'x'...");
    log_stop();
    flags &= ~FLAG_NOSTAMP;
    log_console_to(nullptr);
    std::string text = read_file(folder + L"\\log.txt");
    std::string console_text = read_stream(console);
    fclose(console);
    // The line that the log's stop cut off ends before the closing text.
    const std::string tail = "Saving state in 'x'...\n}stop logging";
    REQUIRE(text.size() > opening.size() + tail.size());
    CHECK_EQ(text.substr(0, opening.size()), opening);
    CHECK_EQ(text.substr(text.size() - tail.size()), tail);
    CHECK(whole_lines(text.substr(opening.size(), text.size() - opening.size() - tail.size()), false));
    CHECK(whole_lines(console_text, true));
}

// A console line of several calls is converted to the OEM code page whole, however long.
TEST(console_line_of_several_calls_converts_whole) {
    FILE *console = std::tmpfile();
    REQUIRE(console != nullptr);
    log_console_to(console);
    log_locale();
    std::string half(LOG_LINE_MAX - 1, '\xe9'); // e acute in the ANSI code page
    log_con("%s", half.c_str());
    log_con("%s\n", half.c_str());
    log_console_to(nullptr);
    std::string text = read_stream(console);
    fclose(console);
    wchar_t wide = L'\x00e9';
    char oem = 0;
    REQUIRE(WideCharToMultiByte(GetOEMCP(), 0, &wide, 1, &oem, 1, nullptr, nullptr) == 1);
    CHECK_EQ(text, std::string(2 * half.size(), oem) + "\n");
}
