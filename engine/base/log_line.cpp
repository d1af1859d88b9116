#include "engine/base/log.h"

int log_line_finish(char *line, int formatted) {
    int length = formatted < 0 || formatted > LOG_LINE_MAX ? LOG_LINE_MAX : formatted;
    line[length] = '\0';
    for (int i = 0; i < length; i++) {
        if (line[i] == '#') line[i] = ' ';
    }
    return length;
}
