#include "engine/machine/snapshot.h"

#include <cstring>
#include <new>

#include "engine/base/lzma.h"

enum : int32_t {
    BODY_HEAPS = 3,
    BODY_MIN = STATE_FIXED_SIZE + BODY_HEAPS * SNAPSHOT_FLAT_HEAD,
    CHAR_SIZE = 2,
};

// --- writing ---------------------------------------------------------------------------------------

std::vector<char> snapshot_writebody(const state_t *state) {
    size_t size = BODY_MIN + static_cast<size_t>(state->devices_handle.used) + state->drivers_handle.used +
                  state->text_handle.used;
    std::vector<char> body(size);
    std::memcpy(body.data(), state, STATE_FIXED_SIZE);
    char *at = body.data() + STATE_FIXED_SIZE;
    at = heap_save(&state->devices_handle, at);
    at = heap_save(&state->drivers_handle, at);
    heap_save(&state->text_handle, at);
    return body;
}

std::vector<uint8_t> snapshot_encode(const state_t *state) {
    std::vector<char> body = snapshot_writebody(state);
    size_t room = lzma_room(body.size());
    std::vector<uint8_t> file(SNAPSHOT_HEADER_SIZE + room);
    int32_t version = VER_SNAPSHOT;
    std::memcpy(file.data(), SNAPSHOT_MAGIC, sizeof(SNAPSHOT_MAGIC));
    std::memcpy(file.data() + sizeof(SNAPSHOT_MAGIC), &version, sizeof(version));
    size_t encoded = lzma_compress(file.data() + SNAPSHOT_HEADER_SIZE, room,
                                   reinterpret_cast<const uint8_t *>(body.data()), body.size());
    if (encoded == 0) return {};
    file.resize(SNAPSHOT_HEADER_SIZE + encoded);
    return file;
}

// --- checking --------------------------------------------------------------------------------------

// One heap in flat form inside the body.
struct flat_t {
    const char *form; // where the form starts, for heap_load
    int32_t used;
    int32_t count;
    const char *bytes;
};

static bool flat_read(const char **cursor, const char *end, flat_t *flat) {
    if (end - *cursor < SNAPSHOT_FLAT_HEAD) return false;
    flat->form = *cursor;
    std::memcpy(&flat->used, *cursor, sizeof(int32_t));
    std::memcpy(&flat->count, *cursor + sizeof(int32_t), sizeof(int32_t));
    *cursor += SNAPSHOT_FLAT_HEAD;
    if (flat->used < 0 || flat->count < 0 || flat->used > end - *cursor) return false;
    flat->bytes = *cursor;
    *cursor += flat->used;
    return true;
}

static bool flat_holds(const flat_t *flat, int32_t record_size) {
    return flat->used % record_size == 0 && flat->used / record_size == flat->count;
}

// The text heap of a body, with the two facts that decide every offset check at once: an offset
// starts a terminated text when a zero character lies at or after it, and a terminated
// multi-string when it is a zero character itself or two adjacent zero characters lie after it.
struct texts_t {
    const char *bytes;
    int32_t size;
    int32_t last_zero;   // offset of the last zero character, -1 when none
    int32_t last_double; // offset of the first of the last two adjacent zero characters, -1 when none
};

static uint16_t char_at(const char *bytes, int32_t offset) {
    uint16_t c;
    std::memcpy(&c, bytes + offset, sizeof(c));
    return c;
}

static bool texts_init(texts_t *texts, const flat_t *flat) {
    texts->bytes = flat->bytes;
    texts->size = flat->used;
    texts->last_zero = texts->last_double = -1;
    if (texts->size < CHAR_SIZE || texts->size % CHAR_SIZE != 0 || char_at(texts->bytes, 0) != 0)
        return false;
    for (int32_t at = 0; at < texts->size; at += CHAR_SIZE) {
        if (char_at(texts->bytes, at) != 0) continue;
        if (texts->last_zero == at - CHAR_SIZE) texts->last_double = at - CHAR_SIZE;
        texts->last_zero = at;
    }
    return true;
}

static bool text_ok(const texts_t *texts, int32_t offset) {
    return offset >= 0 && offset % CHAR_SIZE == 0 && offset <= texts->last_zero;
}

static bool multisz_ok(const texts_t *texts, int32_t offset) {
    if (offset < 0 || offset % CHAR_SIZE != 0 || offset >= texts->size) return false;
    return char_at(texts->bytes, offset) == 0 || texts->last_double >= offset;
}

static bool block_ok(const texts_t *texts, int32_t offset, int64_t size) {
    return offset >= 0 && offset + size <= texts->size;
}

static bool monitors_ok(const texts_t *texts, int32_t offset) {
    if (!block_ok(texts, offset, MONITOR_BLOCK_HEAD)) return false;
    int64_t count = char_at(texts->bytes, offset);
    return block_ok(texts, offset, MONITOR_BLOCK_HEAD + count * MONITOR_ENTRY_SIZE);
}

static bool csd_terminated(const char *fixed) {
    for (int32_t i = 0; i < OSVERSION_CSD_CHARS; i++)
        if (char_at(fixed, offsetof(osversion_t, szCSDVersion) + i * CHAR_SIZE) == 0) return true;
    return false;
}

static bool fixed_ok(const char *fixed, const texts_t *texts) {
    state_t probe;
    std::memcpy(static_cast<void *>(&probe), fixed, STATE_FIXED_SIZE);
    return csd_terminated(fixed) && text_ok(texts, probe.manuf) && text_ok(texts, probe.model) &&
           text_ok(texts, probe.product) && text_ok(texts, probe.windir) && text_ok(texts, probe.temp) &&
           block_ok(texts, probe.battery, sizeof(battery_t)) && monitors_ok(texts, probe.monitors);
}

static bool device_ok(const device_t *device, int32_t driver_count, const texts_t *texts) {
    if (device->driver_index < -1 || device->driver_index >= driver_count) return false;
    return text_ok(texts, device->Devicedesc) && multisz_ok(texts, device->HardwareID) &&
           multisz_ok(texts, device->CompatibleIDs) && text_ok(texts, device->Driver) &&
           text_ok(texts, device->Mfg) && text_ok(texts, device->FriendlyName) &&
           text_ok(texts, device->InstanceId);
}

static bool driver_ok(const driver_t *driver, const texts_t *texts) {
    const int32_t fields[] = {driver->DriverDesc,    driver->ProviderName,     driver->DriverDate,
                              driver->DriverVersion, driver->MatchingDeviceId, driver->InfPath,
                              driver->InfSection,    driver->InfSectionExt};
    for (int32_t offset : fields)
        if (!text_ok(texts, offset)) return false;
    return true;
}

template <class T> static T record_at(const flat_t *flat, int32_t i) {
    T record;
    std::memcpy(static_cast<void *>(&record), flat->bytes + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    return record;
}

bool snapshot_readbody(state_t *state, const char *body, size_t size) {
    if (size < static_cast<size_t>(BODY_MIN) || size > SNAPSHOT_BODY_MAX) return false;
    const char *end = body + size;
    const char *cursor = body + STATE_FIXED_SIZE;
    flat_t devices, drivers, text;
    if (!flat_read(&cursor, end, &devices) || !flat_read(&cursor, end, &drivers) ||
        !flat_read(&cursor, end, &text))
        return false;
    if (cursor != end || !flat_holds(&devices, sizeof(device_t)) || !flat_holds(&drivers, sizeof(driver_t)) ||
        text.count > text.used)
        return false;
    texts_t texts;
    if (!texts_init(&texts, &text) || !fixed_ok(body, &texts)) return false;
    for (int32_t i = 0; i < devices.count; i++) {
        device_t device = record_at<device_t>(&devices, i);
        if (!device_ok(&device, drivers.count, &texts)) return false;
    }
    for (int32_t i = 0; i < drivers.count; i++) {
        driver_t driver = record_at<driver_t>(&drivers, i);
        if (!driver_ok(&driver, &texts)) return false;
    }

    std::memcpy(static_cast<void *>(state), body, STATE_FIXED_SIZE);
    heap_load(&state->devices_handle, devices.form, end);
    heap_load(&state->drivers_handle, drivers.form, end);
    heap_load(&state->text_handle, text.form, end);
    return true;
}

snapshot_result_t snapshot_decode(state_t *state, const uint8_t *file, size_t size) {
    if (size < SNAPSHOT_HEADER_SIZE || std::memcmp(file, SNAPSHOT_MAGIC, sizeof(SNAPSHOT_MAGIC)) != 0)
        return SNAPSHOT_INVALID;
    int32_t version;
    std::memcpy(&version, file + sizeof(SNAPSHOT_MAGIC), sizeof(version));
    if (version != VER_SNAPSHOT) return SNAPSHOT_BADVERSION;

    const uint8_t *stream = file + SNAPSHOT_HEADER_SIZE;
    size_t stream_size = size - SNAPSHOT_HEADER_SIZE;
    if (stream_size < SNAPSHOT_STREAM_HEAD) return SNAPSHOT_INVALID;
    uint64_t declared;
    std::memcpy(&declared, stream + SNAPSHOT_STREAM_SIZE_AT, sizeof(declared));
    if (declared < static_cast<uint64_t>(BODY_MIN) || declared > SNAPSHOT_BODY_MAX) return SNAPSHOT_INVALID;

    char *body = new (std::nothrow) char[declared];
    if (body == nullptr) return SNAPSHOT_INVALID;
    size_t decoded = lzma_decompress(reinterpret_cast<uint8_t *>(body), declared, stream, stream_size);
    bool sound = decoded == declared && snapshot_readbody(state, body, declared);
    delete[] body;
    return sound ? SNAPSHOT_OK : SNAPSHOT_INVALID;
}
