// Stand-in log for the native build: the same gates and the same line rules ('#' as a blank, the
// length limit), written to a file that a test opened in `logfile`, else to standard output. Formats keep
// msvcrt's meaning: "%ws", "%ls" and
// "%S" take a wide text, which is printed as UTF-8; everything else goes to vsnprintf piece by piece.
#include <algorithm>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/log.h"
#include "engine/base/options.h"

namespace {

// Appends one conversion `shape` (from '%' to its conversion letter, length modifiers removed) of
// the given argument.
template <class T>
void append_piece(std::string &out, const std::string &shape, int width, int precision, bool star_width,
                  bool star_precision, T value) {
    // The one buffer bounds each conversion's output: a longer text is cut to LOG_LINE_SIZE - 1
    // characters.
    char piece[LOG_LINE_SIZE];
    int n;
    if (star_width && star_precision)
        n = std::snprintf(piece, sizeof piece, shape.c_str(), width, precision, value);
    else if (star_width)
        n = std::snprintf(piece, sizeof piece, shape.c_str(), width, value);
    else if (star_precision)
        n = std::snprintf(piece, sizeof piece, shape.c_str(), precision, value);
    else
        n = std::snprintf(piece, sizeof piece, shape.c_str(), value);
    // snprintf returns the length the full text would have had, not what it wrote, so the minimum
    // keeps the append inside `piece`. A negative result, an encoding error, adds nothing.
    if (n > 0) out.append(piece, std::min<size_t>(n, sizeof piece - 1));
}

// Splits the format into plain text and conversions, and rebuilds each conversion as a shape of
// its own for append_piece. The arguments must be taken from `args` in the order C passes them: a
// starred width, then a starred precision, then the value. Taking one too few or with the wrong
// type shifts all that follow.
std::string format_line(const char *format, va_list args) {
    std::string out;
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        // `start` stays on the '%' so that a conversion that can't be formatted can be copied out
        // as written.
        const char *start = p++;
        if (*p == '%') {
            out.push_back('%');
            continue;
        }
        std::string flags_part;
        while (*p && std::strchr("-+ #0", *p)) flags_part.push_back(*p++);
        bool star_width = false, star_precision = false;
        int width = 0, precision = 0;
        std::string width_part, precision_part;
        if (*p == '*') {
            // The star stays in the shape and the number goes to snprintf as an argument of its
            // own, so a negative width still means left-aligned.
            star_width = true;
            width = va_arg(args, int);
            width_part = "*";
            p++;
        }
        while (*p >= '0' && *p <= '9') width_part.push_back(*p++);
        if (*p == '.') {
            precision_part.push_back(*p++);
            if (*p == '*') {
                star_precision = true;
                precision = va_arg(args, int);
                precision_part.push_back(*p++);
            }
            while (*p >= '0' && *p <= '9') precision_part.push_back(*p++);
        }
        int longs = 0;
        bool wide = false, big = false, size = false;
        for (;; p++) {
            if (*p == 'l')
                longs++;
            else if (*p == 'w')
                wide = true;
            else if (*p == 'h') {
            } else if (*p == 'z' || *p == 't' || *p == 'j')
                size = true;
            else if (*p == 'L')
                big = true;
            else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
                // "I64" is msvcrt's "ll". Two steps here and the loop's own p++ pass its three
                // characters, so "%I64x" goes on at 'x'.
                longs = 2;
                p += 2;
            } else
                break;
        }
        char conversion = *p;
        // The format ended inside a conversion, as in "50%": the rest is printed as it stands. The
        // break leaves the outer loop, whose p++ would otherwise step past the terminator.
        if (!conversion) {
            out.append(start);
            break;
        }
        std::string base = "%" + flags_part + width_part + precision_part;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            // Integers are all printed as "ll", so the value must be read at its passed width and
            // then widened by its signedness. "%x" of -1 is read as unsigned and gives ffffffff;
            // sign extension would give sixteen digits.
            std::string shape = base + "ll" + conversion;
            long long value;
            bool is_signed = conversion == 'd' || conversion == 'i';
            if (size)
                value = is_signed ? static_cast<long long>(va_arg(args, ptrdiff_t))
                                  : static_cast<long long>(va_arg(args, size_t));
            else if (longs >= 2)
                value = va_arg(args, long long);
            else if (longs == 1)
                value = is_signed ? va_arg(args, long) : static_cast<long long>(va_arg(args, unsigned long));
            else
                value = is_signed ? va_arg(args, int) : static_cast<long long>(va_arg(args, unsigned));
            append_piece(out, shape, width, precision, star_width, star_precision, value);
            break;
        }
        case 'c':
            append_piece(out, base + "c", width, precision, star_width, star_precision, va_arg(args, int));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (big)
                append_piece(out, base + "L" + conversion, width, precision, star_width, star_precision,
                             va_arg(args, long double));
            else
                append_piece(out, base + conversion, width, precision, star_width, star_precision,
                             va_arg(args, double));
            break;
        case 'p':
            append_piece(out, base + "p", width, precision, star_width, star_precision, va_arg(args, void *));
            break;
        case 's':
        case 'S': {
            std::string text;
            // 'l' and 'w' both mark wide text here, and 'S' is wide without either, as in msvcrt.
            // The text is narrowed before it is formatted, so width and precision count UTF-8
            // bytes, not characters.
            if (wide || longs || conversion == 'S') {
                const wchr_t *w = va_arg(args, const wchr_t *);
                text = w ? text_narrow(wview_t(w), CODEPAGE_UTF8) : "(null)";
            } else {
                const char *s = va_arg(args, const char *);
                text = s ? s : "(null)";
            }
            append_piece(out, base + "s", width, precision, star_width, star_precision, text.c_str());
            break;
        }
        // An unknown letter is copied with its whole specification, and no value is taken from
        // `args` for it.
        default: out.append(start, p + 1); break;
        }
    }
    return out;
}

// to_console: the line also goes to standard output when a test opened a log file.
void log_write(bool to_console, const char *format, va_list args) {
    char line[LOG_LINE_SIZE];
    std::string text = format_line(format, args);
    // Only LOG_LINE_MAX bytes are copied, but log_line_finish gets the uncut length; what it
    // returns is the number of bytes to write.
    int n = static_cast<int>(std::min<size_t>(text.size(), LOG_LINE_MAX));
    std::memcpy(line, text.data(), n); // NOLINT(bugprone-not-null-terminated-result): finished below
    int length = log_line_finish(line, static_cast<int>(text.size()));
    if (logfile) std::fwrite(line, 1, length, logfile);
    // With a log file open, log_file writes there only, while log_err and log_con write to both.
    // Without one, each line goes to standard output once, whatever `to_console` says.
    if (!logfile || to_console) std::fwrite(line, 1, length, stdout);
}

} // namespace

// No log file is created here: a test may open one in `logfile`; without it, what would go to
// the file goes to standard output.
void log_file(const char *format, ...) {
    va_list args;
    va_start(args, format);
    log_write(false, format, args);
    va_end(args);
}

void log_err(const char *format, ...) {
    // The gate comes before the arguments are touched, so a muted line costs no formatting.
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

// Index lines are dropped, even when a test has opened a log file.
void log_index(const char *format, ...) {}

void log_start(wchr_t *folder) {}
void log_stop() {}
void log_times() {}
// The time stamp is left an empty string, so nothing built from it varies between runs.
void gen_timestamp() { timestamp[0] = 0; }

void print_error(int code, const wchr_t *context) {
    log_err("ERROR with %ws:[%d]''\n", context ? context : W_(""), code);
    // Counted even when the verbosity gate drops the line above; atomic, so that errors from
    // several threads are not lost.
    __atomic_add_fetch(&error_count, 1, __ATOMIC_RELAXED);
}
