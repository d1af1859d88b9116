#include "app/watch/monitor_records.h"

#include <cstring>

namespace {

uint32_t read_u32(const uint8_t *at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

constexpr size_t RECORD_ALIGN = 4;

} // namespace

size_t monitor_records(const uint8_t *buffer, size_t bytes,
                       void (*visit)(uint32_t action, const wchr_t *name, void *context), void *context) {
    size_t count = 0;
    size_t at = 0;
    wchr_t name[MONITOR_NAME_MAX + 1];
    while (at % RECORD_ALIGN == 0 && bytes >= MONITOR_RECORD_HEADER && at <= bytes - MONITOR_RECORD_HEADER) {
        const uint8_t *record = buffer + at;
        uint32_t next = read_u32(record);
        uint32_t action = read_u32(record + 4);
        size_t name_bytes = read_u32(record + 8);
        if (name_bytes > bytes - at - MONITOR_RECORD_HEADER) break;
        size_t length = name_bytes / sizeof(wchr_t);
        if (length > MONITOR_NAME_MAX) length = MONITOR_NAME_MAX;
        std::memcpy(name, record + MONITOR_RECORD_HEADER, length * sizeof(wchr_t));
        name[length] = 0;
        visit(action, name, context);
        count++;
        if (next == 0 || next > bytes - at) break;
        at += next;
    }
    return count;
}

bool monitor_decide(uint32_t action, int32_t mode) {
    switch (action) {
    case MONITOR_REMOVED: return true;
    case MONITOR_MODIFIED: return mode == PROBE_EXCLUSIVE;
    case MONITOR_ADDED: return mode == PROBE_NONE;
    default: return false;
    }
}
