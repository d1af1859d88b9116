#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <string_view>

#include "engine/base/hashtable.h"
#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/base/ownfiles.h"
#include "engine/base/system.h"
#include "version.h"

enum : size_t { LOG_PATH_SIZE = 4096, SYSTEM_TEXT_SIZE = 4096 };

static const char log_build_text[] = "Corvane " CVN_VERSION " (" CVN_BUILD_DATE ")";

// The open log file's name, and whether its loss of lines was told.
static wchar_t log_name[LOG_PATH_SIZE];
static int log_lost_told;

static void log_lost();

// Wide characters of a converted format (formats are short; a longer one is not converted).
enum : size_t { WIDE_FORMAT_SIZE = 1024 };

// The format for msvcrt's wide printf that takes the same arguments as a narrow format: a bare
// %s, %S, %c or %C means the other width there, so each gets its width spelt out. False when the
// format does not fit.
static bool wide_format(const char *format, wchar_t *out) {
    size_t n = 0;
    auto put = [&](wchar_t c) {
        if (n + 1 < WIDE_FORMAT_SIZE)
            out[n++] = c;
        else
            n = WIDE_FORMAT_SIZE;
    };
    for (const char *p = format; *p && n < WIDE_FORMAT_SIZE; p++) {
        put(static_cast<unsigned char>(*p));
        if (*p != '%') continue;
        if (p[1] == '%') {
            put(*++p);
            continue;
        }
        while (p[1] && strchr("-+ #0123456789.*", p[1])) put(*++p);
        bool sized = p[1] && strchr("hlwIL", p[1]);
        while (p[1] && strchr("hlwIL3264", p[1])) put(*++p);
        if (!sized && p[1] && strchr("sScC", p[1])) put(p[1] == 's' || p[1] == 'c' ? L'h' : L'l');
    }
    if (n >= WIDE_FORMAT_SIZE) return false;
    out[n] = 0;
    return true;
}

// Whether the format takes a wide text (%ws, %ls, %S, and their characters).
static bool wide_arguments(const char *format) {
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            p++;
            continue;
        }
        while (p[1] && strchr("-+ #0123456789.*", p[1])) p++;
        bool wide = false;
        while (p[1] && strchr("hlwIL3264", p[1])) wide = wide || p[1] == 'l' || p[1] == 'w', p++;
        if (p[1] == 'S' || p[1] == 'C' || (wide && (p[1] == 's' || p[1] == 'c'))) return true;
    }
    return false;
}

// A line with wide texts: the narrow formatter would give a look-alike for a letter the code page
// lacks (or stop at it), so the line is formatted wide and every such letter becomes '?'. False
// when even that fails (a narrow text the code page cannot read).
static bool format_mapped(char *line, int *formatted, const char *format, va_list args) {
    wchar_t wformat_text[WIDE_FORMAT_SIZE];
    wchar_t wide[LOG_LINE_SIZE];
    if (!wide_format(format, wformat_text)) return false;
    int n = _vsnwprintf(wide, LOG_LINE_MAX, wformat_text, args);
    if (n < 0 || n > LOG_LINE_MAX) n = static_cast<int>(wcsnlen(wide, LOG_LINE_MAX));
    if (n == 0) return false;
    unsigned codepage = ___lc_codepage_func();
    int bytes = 0;
    if (codepage) {
        // A letter the code page lacks becomes '?', not a look-alike that names another file.
        bytes = WideCharToMultiByte(codepage, text_narrow_flags(codepage), wide, n, line, LOG_LINE_MAX,
                                    nullptr, nullptr);
    } else { // the "C" locale holds the first 256 characters only
        for (; bytes < n && bytes < LOG_LINE_MAX; bytes++)
            line[bytes] = wide[bytes] < 0x100 ? static_cast<char>(wide[bytes]) : '?';
    }
    *formatted = bytes;
    return bytes > 0;
}

static FILE *log_console; // null: standard output

// The console reads the OEM code page, as the extractor's own lines are written: a text with
// letters beyond ASCII is converted from the locale's page into out. Empty when the text is to be
// written as it is. A text longer than one formatted line (a line of several calls) converts on
// the heap; the usual one converts on the stack.
static std::string_view console_text(std::string_view text, char (&out)[LOG_LINE_SIZE], std::string &longer) {
    bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    UINT from = ___lc_codepage_func();
    UINT oem = GetOEMCP();
    if (ascii || from == 0 || from == oem || text.size() > INT_MAX / 2) return {};
    const int length = static_cast<int>(text.size());
    const DWORD narrow_flags = text_narrow_flags(oem);
    if (text.size() < LOG_LINE_SIZE) {
        wchar_t wide[LOG_LINE_SIZE];
        int n = MultiByteToWideChar(from, 0, text.data(), length, wide, LOG_LINE_SIZE);
        if (n <= 0) return {};
        int bytes = WideCharToMultiByte(oem, narrow_flags, wide, n, out, LOG_LINE_SIZE, nullptr, nullptr);
        return {out, static_cast<size_t>(std::max(bytes, 0))};
    }
    std::wstring wide(text.size(), L'\0');
    int n = MultiByteToWideChar(from, 0, text.data(), length, wide.data(), length);
    if (n <= 0) return {};
    longer.resize(static_cast<size_t>(n) * 2);
    int bytes =
        WideCharToMultiByte(oem, narrow_flags, wide.data(), n, longer.data(), n * 2, nullptr, nullptr);
    return {longer.data(), static_cast<size_t>(std::max(bytes, 0))};
}

void log_console_to(FILE *stream) { log_console = stream; }

// What one thread has written of a line that has not ended yet, for each stream. Threads write
// their lines in several calls (a label, then its value), and a line reaches a stream only once it
// ends, so another thread's line never lands in its middle.
struct log_pending_t {
    std::string file, console;
    log_pending_t *next;
};

// The streams, `logfile` itself and every thread's pending text are used under `cs`, so whole
// lines keep the order of their ends in the file and on the console alike. Made on first use,
// whatever runs first: a request's line, a test, start-up.
struct log_lock_t {
    CRITICAL_SECTION cs;
    log_lock_t();
};
static std::atomic<DWORD> log_slot{TLS_OUT_OF_INDEXES}; // the thread's log_pending_t
static log_pending_t *log_threads;                      // every thread's record

static void log_exit();

log_lock_t::log_lock_t() {
    InitializeCriticalSection(&cs);
    log_slot = TlsAlloc();
    // A line that the process never ended still reaches its streams before they close.
    std::atexit(log_exit);
}

static CRITICAL_SECTION *log_cs() {
    static log_lock_t lock;
    return &lock.cs;
}

// The calling thread's record, made when it first leaves a line open.
static log_pending_t *log_mine(bool make) {
    DWORD slot = log_slot;
    if (slot == TLS_OUT_OF_INDEXES) return nullptr;
    auto *mine = static_cast<log_pending_t *>(TlsGetValue(slot));
    if (mine || !make) return mine;
    mine = new (std::nothrow) log_pending_t{{}, {}, log_threads};
    if (!mine) return nullptr;
    TlsSetValue(slot, mine);
    log_threads = mine;
    return mine;
}

// Writes whole text to the file; false when the file lost it.
static bool log_put_file(FILE *file, std::string_view text) {
    return fwrite(text.data(), 1, text.size(), file) == text.size();
}

static void log_put_console(std::string_view text) {
    FILE *console = log_console ? log_console : stdout;
    char oem[LOG_LINE_SIZE];
    std::string longer;
    std::string_view converted = console_text(text, oem, longer);
    std::string_view out = converted.empty() ? text : converted;
    fwrite(out.data(), 1, out.size(), console);
    // Console lines mark what the program is doing (loads, hand-overs, requests): whoever follows
    // the console sees them when they happen, not when a buffer fills.
    fflush(console);
}

// Hands one call's text to a stream through the thread's pending text: every line that the text
// ends goes out in one write, and the rest waits for its end (or goes at once when the thread has
// no room to keep it). False when the file lost a line.
static bool log_stream(bool to_file, std::string_view text) {
    size_t whole = text.rfind('\n') + 1; // 0 when the text ends no line
    log_pending_t *mine = log_mine(whole != text.size());
    if (!mine) whole = text.size();
    std::string *pending = !mine ? nullptr : to_file ? &mine->file : &mine->console;
    auto put = [&](std::string_view out) {
        if (to_file) return log_put_file(logfile, out);
        log_put_console(out);
        return true;
    };
    bool kept = true;
    if (whole && pending && !pending->empty()) {
        pending->append(text.substr(0, whole));
        kept = put(*pending);
        pending->clear();
    } else if (whole) {
        kept = put(text.substr(0, whole));
    }
    if (whole != text.size()) pending->append(text.substr(whole));
    return kept;
}

// A line that never ended (its thread ended, or the log stops): written as a line of its own, so
// that the next one starts on a line of its own as well.
static bool log_close_line(bool to_file, std::string &pending) {
    if (pending.empty()) return true;
    pending.push_back('\n');
    bool kept = true;
    if (to_file && logfile)
        kept = log_put_file(logfile, pending);
    else if (!to_file)
        log_put_console(pending);
    pending.clear();
    return kept;
}

static void log_write(bool to_file, bool to_console, const char *format, va_list args) {
    char line[LOG_LINE_SIZE];
    va_list again, last;
    va_copy(again, args);
    va_copy(last, args);
    int formatted = -1;
    if (!wide_arguments(format) || !format_mapped(line, &formatted, format, again))
        formatted = _vsnprintf(line, LOG_LINE_MAX, format, args);
    if (formatted < 0) {
        // Keep what the narrow formatter wrote before it stopped; the buffer may hold bytes it
        // did not write, so format again into a cleared one.
        memset(line, 0, sizeof line);
        _vsnprintf(line, LOG_LINE_MAX, format, last);
        formatted = static_cast<int>(strnlen(line, LOG_LINE_MAX));
    }
    va_end(last);
    va_end(again);
    std::string_view text(line, log_line_finish(line, formatted));
    if (text.empty()) return;
    bool kept = true;
    EnterCriticalSection(log_cs());
    if (to_file && logfile) kept = log_stream(true, text);
    if (to_console) {
        log_stream(false, text);
        if (to_file && logfile) kept = fflush(logfile) == 0 && kept;
    }
    LeaveCriticalSection(log_cs());
    if (!kept) log_lost();
}

// The thread's lines that never ended reach their streams as it ends, and its record goes.
static void log_thread_end() {
    if (log_slot == TLS_OUT_OF_INDEXES || !TlsGetValue(log_slot)) return;
    EnterCriticalSection(log_cs());
    log_pending_t *mine = log_mine(false);
    bool kept = log_close_line(true, mine->file);
    log_close_line(false, mine->console);
    for (log_pending_t **link = &log_threads; *link; link = &(*link)->next) {
        if (*link != mine) continue;
        *link = mine->next;
        break;
    }
    TlsSetValue(log_slot, nullptr);
    LeaveCriticalSection(log_cs());
    delete mine;
    if (!kept) log_lost();
}

static void NTAPI log_thread_callback(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_DETACH) log_thread_end();
}

// The runtime calls every pointer of the .CRT$XL sections as the image's thread callback: this
// one runs in each thread that ends, however it was started (ours, the indexer's, the extractor's).
extern "C" {
__attribute__((section(".CRT$XLF"), used)) PIMAGE_TLS_CALLBACK cvn_log_thread_callback = log_thread_callback;
}

// Every thread's unfinished text of one stream, each as a line of its own.
static bool log_close_lines(bool to_file) {
    bool kept = true;
    for (log_pending_t *thread = log_threads; thread; thread = thread->next)
        kept = log_close_line(to_file, to_file ? thread->file : thread->console) && kept;
    return kept;
}

static void log_exit() {
    EnterCriticalSection(log_cs());
    if (logfile) log_close_lines(true);
    log_close_lines(false);
    if (logfile) fflush(logfile);
    LeaveCriticalSection(log_cs());
}

static void log_printf(bool to_file, bool to_console, const char *format, ...) {
    va_list args;
    va_start(args, format);
    log_write(to_file, to_console, format, args);
    va_end(args);
}

// Says once, on standard output, that lines no longer reach the log file (a full disk, a drive
// that went away), so that nobody takes the file for the whole story.
static void log_lost() {
    if (__atomic_exchange_n(&log_lost_told, 1, __ATOMIC_RELAXED)) return;
    if (!(log_verbose & LOG_VERBOSE_LOG_ERR)) return;
    log_printf(false, true, "ERROR in log_file(): failed to write '%ws', the log is incomplete\n", log_name);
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

// Opens the log under the first of its name, name_2, name_3 ... that belongs to no other run, and
// leaves that name in filename: a stamped name is only ever created new, so a run started in the
// same second never empties another's log; the plain log.txt of FLAG_NOSTAMP is overwritten, but
// not while a run still holds it (each run shares its log for reading only). Null on any other
// failure.
static FILE *log_open(wchar_t *filename) {
    const DWORD disposition = (flags & FLAG_NOSTAMP) ? CREATE_ALWAYS : CREATE_NEW;
    const std::wstring wanted = filename;
    for (int n = 1; n <= NAME_TRIES; n++) {
        std::wstring name = numbered_name(wanted, n);
        if (name.size() >= LOG_PATH_SIZE) return nullptr;
        ownfile_add(name.c_str());
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                error == ERROR_SHARING_VIOLATION)
                continue;
            return nullptr;
        }
        ownfile_add_open(handle);
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            return nullptr;
        }
        FILE *file = _fdopen(fd, "wb");
        if (!file) {
            _close(fd);
            return nullptr;
        }
        wcscpy(filename, name.c_str());
        return file;
    }
    return nullptr;
}

void log_locale() {
    setlocale(LC_ALL, "");
    strcase_init();
}

// Standard output and error sent into a file (CVN.exe -nogui > out.txt) are the run's own as its
// log is: in a watched folder each console line would otherwise be reported as one more change.
static void log_own_std_files() {
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(which);
        if (handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK)
            ownfile_add_open(handle);
    }
}

void log_start(wchr_t *folder) {
    log_locale();
    gen_timestamp();
    log_own_std_files();
    wchar_t filename[LOG_PATH_SIZE];
    log_filename(filename, folder);
    if (!can_write(filename)) {
        log_err("ERROR in log_start(): Write-protected,'%ws'\n", filename);
        log_fallback(folder, filename);
    }
    mkdir_r(folder);
    if (flags & FLAG_NOLOGFILE) return;
    logfile = log_open(filename);
    if (!logfile) {
        log_err("ERROR in log_start(): Write-protected,'%ws'\n", filename);
        log_fallback(folder, filename);
        mkdir_r(folder);
        logfile = log_open(filename);
    }
    if (!logfile) return;
    wcscpy(log_name, filename);
    log_lost_told = 0;
    log_file("{start logging\n");
    log_file("%s\n\n", log_build_text);
}

void log_stop() {
    if (!logfile) return;
    EnterCriticalSection(log_cs());
    // Lines left open by any thread end here, before the closing text.
    bool kept = log_close_lines(true);
    kept = fputs("}stop logging", logfile) >= 0 && kept;
    // The runtime library may not report a failed last write through fclose alone.
    kept = fflush(logfile) == 0 && !ferror(logfile) && kept;
    kept = fclose(logfile) == 0 && kept;
    logfile = nullptr;
    LeaveCriticalSection(log_cs());
    if (!kept) log_lost();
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
