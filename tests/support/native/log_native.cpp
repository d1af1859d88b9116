// Stand-in log for the native build: lines go to `logfile` when a test opens one, and log_err and
// log_con also go to standard output. No log file is created. Formats are those of this host's
// vsnprintf, so "%ws" is not understood here.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/options.h"

FILE *logfile = nullptr;
wchr_t timestamp[4096];
int error_count = 0;
wchr_t log_dir_full[4096];
long time_devicescan, time_indexes, time_matcher, time_startup, time_sysinfo;
long time_indexsave, time_indexprint, time_total, time_test;

namespace {

std::string log_format(const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n < 0) return std::string();
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    for (char &c : text) {
        if (c == '#') c = ' ';
    }
    return std::string(text.data(), static_cast<size_t>(n));
}

void log_write(bool to_console, const char *format, va_list args) {
    std::string line = log_format(format, args);
    if (logfile) std::fputs(line.c_str(), logfile);
    if (to_console) std::fputs(line.c_str(), stdout);
}

} // namespace

void log_file(const char *format, ...) {
    va_list args;
    va_start(args, format);
    log_write(false, format, args);
    va_end(args);
}

void log_err(const char *format, ...) {
    if (!(log_verbose & LOG_VERBOSE_LOG_ERR)) return;
    va_list args;
    va_start(args, format);
    log_write(true, format, args);
    va_end(args);
}

void log_con(const char *format, ...) {
    if (!(log_verbose & LOG_VERBOSE_LOG_CON)) return;
    va_list args;
    va_start(args, format);
    log_write(true, format, args);
    va_end(args);
}

void log_index(const char *, ...) {}

void log_start(wchr_t *) {}
void log_stop() {}
void log_times() {}
void gen_timestamp() { timestamp[0] = 0; }

void print_error(int code, const wchr_t *context) {
    std::string where = context ? text_narrow(context, CODEPAGE_UTF8) : std::string();
    log_err("ERROR with %s:[%d]'%s'\n", where.c_str(), code, std::strerror(code));
    error_count++;
}

const wchr_t *errno_msg() {
    thread_local wstr_t text;
    text = text_widen(std::strerror(errno), CODEPAGE_UTF8);
    return text.c_str();
}
