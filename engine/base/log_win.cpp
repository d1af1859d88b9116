#include <windows.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/base/system.h"
#include "version.h"

enum : size_t { LOG_PATH_SIZE = 4096, SYSTEM_TEXT_SIZE = 4096 };

static const char log_build_text[] = "Corvane " CVN_VERSION " (" CVN_BUILD_DATE ")";

// One call's text reaches each stream in one write, so lines of different threads do not mix.
static void log_write(bool to_file, bool to_console, const char *format, va_list args) {
    char line[LOG_LINE_SIZE];
    va_list again;
    va_copy(again, args);
    int formatted = _vsnprintf(line, LOG_LINE_MAX, format, args);
    if (formatted < 0) {
        // -1 means either a cut or a wide text that the code page cannot hold; in the second case
        // the buffer holds unwritten bytes, so format again into a cleared one and keep only what
        // was written.
        memset(line, 0, sizeof line);
        _vsnprintf(line, LOG_LINE_MAX, format, again);
        formatted = static_cast<int>(strnlen(line, LOG_LINE_MAX));
    }
    va_end(again);
    int length = log_line_finish(line, formatted);
    FILE *file = logfile;
    if (to_file && file) fwrite(line, 1, length, file);
    if (!to_console) return;
    // Console lines mark what the program is doing (loads, hand-overs, requests): whoever
    // follows the console or the log sees them when they happen, not when a buffer fills.
    fwrite(line, 1, length, stdout);
    fflush(stdout);
    if (to_file && file) fflush(file);
}

void log_file(const char *format, ...) {
    if (!logfile) return;
    va_list args;
    va_start(args, format);
    log_write(true, false, format, args);
    va_end(args);
}

void log_err(const char *format, ...) {
    if (!(log_verbose & LOG_VERBOSE_LOG_ERR)) return;
    va_list args;
    va_start(args, format);
    log_write(true, true, format, args);
    va_end(args);
}

void log_con(const char *format, ...) {
    if (!(log_verbose & LOG_VERBOSE_LOG_CON)) return;
    va_list args;
    va_start(args, format);
    log_write(true, true, format, args);
    va_end(args);
}

void log_index(const char *, ...) {}

void gen_timestamp() {
    if (flags & FLAG_NOSTAMP) {
        timestamp[0] = 0;
        return;
    }
    wchar_t computer[LOG_PATH_SIZE] = L"";
    DWORD size = LOG_PATH_SIZE;
    if (!GetComputerNameW(computer, &size)) computer[0] = 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    wformat(timestamp, LOG_PATH_SIZE, L"%4d_%02d_%02d__%02d_%02d_%02d__%ws_", now.wYear, now.wMonth, now.wDay,
            now.wHour, now.wMinute, now.wSecond, computer);
}

static void log_filename(wchar_t *filename, const wchar_t *folder) {
    wformat(filename, LOG_PATH_SIZE, L"%ws\\%wslog.txt", folder, timestamp);
}

// The folder that takes the log when the chosen one cannot: CVN_logs under TEMP.
static void log_fallback(wchar_t *folder, wchar_t *filename) {
    wchar_t temp[LOG_PATH_SIZE] = L"";
    DWORD n = GetEnvironmentVariableW(L"TEMP", temp, LOG_PATH_SIZE);
    if (n >= LOG_PATH_SIZE) temp[0] = 0;
    wformat(folder, LOG_PATH_SIZE, L"%ws\\CVN_logs", temp);
    log_filename(filename, folder);
}

void log_start(wchr_t *folder) {
    // Also the byte case mapping of the string helpers and the number formats of later lines.
    setlocale(LC_ALL, "");
    gen_timestamp();
    wchar_t filename[LOG_PATH_SIZE];
    log_filename(filename, folder);
    if (!can_write(filename)) {
        log_err("ERROR in log_start(): Write-protected,'%ws'\n", filename);
        log_fallback(folder, filename);
    }
    mkdir_r(folder);
    if (flags & FLAG_NOLOGFILE) return;
    logfile = _wfopen(filename, L"wb");
    if (!logfile) {
        log_err("ERROR in log_start(): Write-protected,'%ws'\n", filename);
        log_fallback(folder, filename);
        mkdir_r(folder);
        logfile = _wfopen(filename, L"wb");
    }
    if (!logfile) return;
    log_file("{start logging\n");
    log_file("%s\n\n", log_build_text);
}

void log_stop() {
    if (!logfile) return;
    log_file("}stop logging");
    fclose(logfile);
    logfile = nullptr;
}

void log_times() {
    if (!(log_verbose & LOG_VERBOSE_TIMES)) return;
    log_file("Times\n");
    log_file("##devicescan: %7ld (%d errors)\n", time_devicescan, error_count);
    log_file("##indexes:    %7ld\n", time_indexes);
    log_file("##matcher:    %7ld\n", time_matcher);
    log_file("##startup:    %7ld (%ld)\n", time_startup,
             time_startup - time_devicescan - time_indexes - time_matcher);
    log_file("##sysinfo:    %7ld\n", time_sysinfo);
    log_file("##indexsave:  %7ld\n", time_indexsave);
    log_file("##indexprint: %7ld\n", time_indexprint);
    log_file("##total:      %7ld\n", time_total);
    log_file("##test:       %7ld\n", time_test);
}

// The system's text for a code, in the user's language when it has one, else in any.
static void system_text(int code, wchar_t *text) {
    const DWORD source = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (FormatMessageW(source, nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                       SYSTEM_TEXT_SIZE, nullptr))
        return;
    if (FormatMessageW(source, nullptr, code, 0, text, SYSTEM_TEXT_SIZE, nullptr)) return;
    // Shaped like the system's own texts, which end in a line break.
    wformat(text, SYSTEM_TEXT_SIZE, L"Unknown error 0x%08X\r\n", static_cast<unsigned>(code));
}

void print_error(int code, const wchr_t *context) {
    wchar_t text[SYSTEM_TEXT_SIZE];
    system_text(code, text);
    log_err("ERROR with %ws:[%d]'%ws'\n", context ? context : L"", code, text);
    __atomic_add_fetch(&error_count, 1, __ATOMIC_RELAXED);
}
