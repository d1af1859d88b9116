// The run's log: one file per run plus standard output, chosen by the caller's entry point and
// gated by `log_verbose`. Every '#' of a formatted line is written as a blank, so formats use
// '#' for column padding. Formats follow msvcrt: "%ws" is a wide text, "%s" a narrow one.
// A thread's line reaches the file and the console only when it ends, whole, so a line written in
// several calls is never split by another thread's; what a thread leaves unfinished goes out as a
// line of its own when the thread ends, at log_stop (the file) or at exit.
#pragma once
#include <cstdint>
#include <cstdio>

#include "engine/base/wide.h"

extern FILE *logfile;
extern wchr_t timestamp[4096];
extern int error_count;
extern wchr_t log_dir_full[4096];
extern long time_devicescan, time_indexes, time_matcher, time_startup, time_sysinfo;
extern long time_indexsave, time_indexprint, time_total, time_test;

void log_file(const char *format, ...);  // the log file only, whatever log_verbose says
void log_err(const char *format, ...);   // file and standard output, under LOG_VERBOSE_LOG_ERR
void log_con(const char *format, ...);   // file and standard output, under LOG_VERBOSE_LOG_CON
void log_index(const char *format, ...); // nothing: the INF parser's diagnostics
// Where the console lines of log_err and log_con go from now on: standard output at start, standard
// error for a request whose data owns standard output.
void log_console_to(FILE *stream);

// Sets the runtime library's locale to the user's default, for the byte case mapping of 8-bit text,
// the number formats and the code page of every later line; log_start does it too. Lines go to the
// log file in the ANSI code page and to the console in the OEM one.
void log_locale();
void log_start(wchr_t *folder); // folder is log_dir_full, which a fallback may rewrite
void log_stop();
void log_times();
void gen_timestamp();

// Logs "ERROR with %ws:[%d]'%ws'\n" with the system's text for the code, and counts it.
void print_error(int code, const wchr_t *context);
const wchr_t *errno_msg(); // the runtime's text for the current errno (errno_text, system.h)

// One formatted line: a stack buffer of LOG_LINE_SIZE bytes holds at most LOG_LINE_MAX characters.
enum : int { LOG_LINE_SIZE = 16384, LOG_LINE_MAX = LOG_LINE_SIZE - 1 };

// Finishes a line that a printf-style formatter wrote into a LOG_LINE_SIZE buffer: `formatted` is
// the formatter's result (negative, or LOG_LINE_MAX or more, when it cut the text). Terminates the
// text at its length, turns every '#' into a blank, and returns the length.
int log_line_finish(char *line, int formatted);
