#include "engine/base/log.h"

// The log's state, one set for the program and the native stand-in alike.
FILE *logfile = nullptr;
wchr_t timestamp[4096];
int error_count = 0;
wchr_t log_dir_full[4096];
long time_devicescan, time_indexes, time_matcher, time_startup, time_sysinfo;
long time_indexsave, time_indexprint, time_total, time_test;

int log_line_finish(char *line, int formatted) {
    int length = formatted < 0 || formatted > LOG_LINE_MAX ? LOG_LINE_MAX : formatted;
    line[length] = '\0';
    for (int i = 0; i < length; i++) {
        if (line[i] == '#') line[i] = ' ';
    }
    return length;
}
