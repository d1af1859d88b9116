// The archive extractor: the archive library's console extraction, run in this process on the
// caller's thread from a command string instead of a process command line.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"

// Results of one run, as an archiver program's exit code would give them.
enum : int {
    EXTRACT_OK = 0,        // success, or usage shown for a command of one token
    EXTRACT_ERROR = 2,     // missing or broken archive, data or CRC error, unknown type, any text
    EXTRACT_CMDLINE = 7,   // malformed command
    EXTRACT_NOMEMORY = 8,  // out of memory
    EXTRACT_STOPPED = 255, // a progress hook answered EXTRACT_ABORT, or a console break
};

// Runs one command: tokens split at blanks outside double quotes (quotes are dropped, a backslash
// is an ordinary character); token 1 stands for the program name and is ignored; then the command
// letter, the switches, the archive name and wildcards. x and t keep paths, t writes nothing and
// neither does l (a listing runs as a test), e extracts without paths; letters that would write an
// archive are a command-line error. Prints to standard output (standard error when -so sends the
// data there) and returns the result: EXTRACT_NOMEMORY when an archive failed for want of memory,
// EXTRACT_STOPPED when an overwrite question meets the end of standard input.
// Every path taken from the archive lands inside the output folder. The whole text is used, however
// long; the `-7z` request passes "7za " and the rest of its command line.
int sevenzip_console_main(wview_t command);

// True when the command sends the extracted data to standard output (-so), as a run would read its
// switches; the caller's own lines must then go to standard error.
bool sevenzip_data_to_stdout(wview_t command);

// Makes sure the archive formats and codecs that the extractor needs are linked into the program;
// they register themselves before main, so the call does nothing at run time.
void registerall();

// Progress of the running extraction, on the extracting thread. settotal gets the total bytes that
// will be unpacked, setcompleted those unpacked so far and answers EXTRACT_GO_ON or EXTRACT_ABORT
// (which stops the run with EXTRACT_STOPPED). Null hooks report nothing and go on. The installer
// points them at its own counters; they stay set for later runs.
enum : int32_t { EXTRACT_GO_ON = 0, EXTRACT_ABORT = static_cast<int32_t>(0x80004004u) };
struct extract_progress_t {
    void (*settotal)(int64_t total);
    int32_t (*setcompleted)(int64_t completed);
};
extern extract_progress_t extract_progress;
