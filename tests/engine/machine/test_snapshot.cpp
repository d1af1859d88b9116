#include <cstring>
#include <vector>

#include "engine/machine/snapshot.h"
#include "tests/engine/machine/state_fixture.h"
#include "tests/support/check.h"

// Two devices, one with an installed driver and both ID lists, one without either; the heap
// ends with a plain text (temp), so nothing after it ends a multi-string.
static void build_sample(state_t *state) {
    state_init(state);
    fixture_system(state);
    int32_t disk =
        fixture_device(state, {{W_("PCI\\VEN_8086&DEV_2922&SUBSYS_11001AF4"), W_("PCI\\VEN_8086&DEV_2922")},
                               {W_("PCI\\CC_010601")},
                               W_("SATA controller"),
                               DEVNODE_STARTED,
                               0,
                               0});
    fixture_driver(state, disk,
                   {W_("pci\\ven_8086&dev_2922"), W_("oem3.inf"), W_("msahci"), W_(".NTamd64"),
                    W_("6-21-2006"), W_("6.1.7601.17514")});
    fixture_device(state, {{}, {}, W_("Unknown device"), DEVNODE_HAS_PROBLEM, 28, 0});
    state->temp = fixture_text(state, W_("C:\\Temp"));
}

static std::vector<char> body_of(const state_t *state) { return snapshot_writebody(state); }

TEST(snapshot_body_round_trip_keeps_every_byte) {
    state_t saved, loaded;
    build_sample(&saved);
    state_init(&loaded);
    std::vector<char> body = body_of(&saved);
    REQUIRE(snapshot_readbody(&loaded, body.data(), body.size()));
    CHECK(std::memcmp(&saved, &loaded, STATE_FIXED_SIZE) == 0);
    CHECK(body_of(&loaded) == body);
    CHECK_EQ(loaded.devices_handle.itemcount, 2);
    CHECK_EQ(loaded.drivers_handle.itemcount, 1);
    CHECK(wstr_t(fixture_entry(&loaded, loaded.devices_list[0].HardwareID, 1)) ==
          W_("PCI\\VEN_8086&DEV_2922"));
    CHECK(wstr_t(state_gettext(&loaded, loaded.drivers_list[0].InfSectionExt)) == W_(".NTamd64"));
    CHECK_EQ(state_getbattery(&loaded).BatteryLifeTime, 5400u);
    state_free(&saved);
    state_free(&loaded);
}

TEST(snapshot_file_round_trip_through_lzma86) {
    state_t saved, loaded;
    build_sample(&saved);
    state_init(&loaded);
    std::vector<uint8_t> file = snapshot_encode(&saved);
    REQUIRE(file.size() > size_t(SNAPSHOT_HEADER_SIZE) + SNAPSHOT_STREAM_HEAD);
    CHECK(std::memcmp(file.data(), "CVM\x01\x01\x00\x00", SNAPSHOT_HEADER_SIZE) == 0);
    uint64_t declared;
    std::memcpy(&declared, file.data() + SNAPSHOT_HEADER_SIZE + SNAPSHOT_STREAM_SIZE_AT, sizeof(declared));
    CHECK_EQ(declared, static_cast<uint64_t>(body_of(&saved).size()));
    CHECK_EQ(snapshot_decode(&loaded, file.data(), file.size()), SNAPSHOT_OK);
    CHECK(body_of(&loaded) == body_of(&saved));
    state_free(&saved);
    state_free(&loaded);
}

// Bytes that LZMA cannot shrink need more room than the body itself.
TEST(snapshot_of_incompressible_texts_is_written_whole) {
    state_t saved, loaded;
    build_sample(&saved);
    state_init(&loaded);
    std::vector<wchr_t> noise(300000);
    uint32_t seed = 2463534242u;
    for (wchr_t &c : noise) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c = static_cast<wchr_t>(seed & 0xFFFF ? seed : 1);
    }
    noise.back() = 0;
    saved.product = fixture_text(&saved, noise.data());
    std::vector<uint8_t> file = snapshot_encode(&saved);
    REQUIRE(!file.empty());
    CHECK(file.size() > body_of(&saved).size());
    CHECK_EQ(snapshot_decode(&loaded, file.data(), file.size()), SNAPSHOT_OK);
    CHECK(body_of(&loaded) == body_of(&saved));
    state_free(&saved);
    state_free(&loaded);
}

// --- damaged bodies ------------------------------------------------------------------------------

struct layout_t {
    size_t devices; // flat forms
    size_t drivers;
    size_t text;
    int32_t text_size;
};

static layout_t layout_of(const std::vector<char> &body) {
    layout_t at;
    int32_t used;
    at.devices = STATE_FIXED_SIZE;
    std::memcpy(&used, body.data() + at.devices, sizeof(used));
    at.drivers = at.devices + SNAPSHOT_FLAT_HEAD + used;
    std::memcpy(&used, body.data() + at.drivers, sizeof(used));
    at.text = at.drivers + SNAPSHOT_FLAT_HEAD + used;
    std::memcpy(&at.text_size, body.data() + at.text, sizeof(int32_t));
    return at;
}

static void put32(std::vector<char> &body, size_t at, int32_t value) { std::memcpy(&body[at], &value, 4); }
static int32_t get32(const std::vector<char> &body, size_t at) {
    int32_t value;
    std::memcpy(&value, &body[at], 4);
    return value;
}
static size_t device_field(const layout_t &at, int i, size_t field) {
    return at.devices + SNAPSHOT_FLAT_HEAD + i * sizeof(device_t) + field;
}
static size_t driver_field(const layout_t &at, size_t field) {
    return at.drivers + SNAPSHOT_FLAT_HEAD + field;
}
static size_t text_byte(const layout_t &at, int32_t offset) { return at.text + SNAPSHOT_FLAT_HEAD + offset; }

struct damage_t {
    const char *name;
    void (*apply)(std::vector<char> &body, const layout_t &at);
};

static const damage_t damages[] = {
    {"body cut short", [](std::vector<char> &b, const layout_t &) { b.pop_back(); }},
    {"byte after the body", [](std::vector<char> &b, const layout_t &) { b.push_back(0); }},
    {"device bytes not whole records",
     [](std::vector<char> &b, const layout_t &at) { put32(b, at.devices, get32(b, at.devices) - 4); }},
    {"device count beyond its bytes",
     [](std::vector<char> &b, const layout_t &at) { put32(b, at.devices + 4, 3); }},
    {"negative heap length", [](std::vector<char> &b, const layout_t &at) { put32(b, at.text, -2); }},
    {"heap longer than the body",
     [](std::vector<char> &b, const layout_t &at) { put32(b, at.drivers, 1 << 30); }},
    {"text count beyond its bytes",
     [](std::vector<char> &b, const layout_t &at) { put32(b, at.text + 4, at.text_size + 1); }},
    {"text heap without the empty text",
     [](std::vector<char> &b, const layout_t &at) { b[text_byte(at, 0)] = 'x'; }},
    {"text offset past the heap",
     [](std::vector<char> &b, const layout_t &at) {
         put32(b, device_field(at, 0, offsetof(device_t, Devicedesc)), at.text_size);
     }},
    {"odd text offset",
     [](std::vector<char> &b, const layout_t &at) {
         put32(b, device_field(at, 1, offsetof(device_t, Mfg)), 3);
     }},
    {"negative text offset",
     [](std::vector<char> &b, const layout_t &at) {
         put32(b, driver_field(at, offsetof(driver_t, InfPath)), -4);
     }},
    {"text without terminator",
     [](std::vector<char> &b, const layout_t &at) {
         b[text_byte(at, at.text_size - 2)] = 'x';
         put32(b, device_field(at, 0, offsetof(device_t, FriendlyName)), at.text_size - 2);
     }},
    {"hardware IDs without the empty entry",
     [](std::vector<char> &b, const layout_t &at) {
         put32(b, device_field(at, 0, offsetof(device_t, HardwareID)), get32(b, offsetof(state_t, temp)));
     }},
    {"battery record cut off",
     [](std::vector<char> &b, const layout_t &at) {
         put32(b, offsetof(state_t, battery), at.text_size - 10);
     }},
    {"monitor count beyond the heap",
     [](std::vector<char> &b, const layout_t &at) {
         uint16_t count = 1000;
         std::memcpy(&b[text_byte(at, get32(b, offsetof(state_t, monitors)))], &count, sizeof(count));
     }},
    {"windir offset past the heap",
     [](std::vector<char> &b, const layout_t &at) { put32(b, offsetof(state_t, windir), at.text_size + 2); }},
    {"driver index past the drivers",
     [](std::vector<char> &b, const layout_t &at) { put32(b, device_field(at, 1, 0), 1); }},
    {"driver index below -1",
     [](std::vector<char> &b, const layout_t &at) { put32(b, device_field(at, 1, 0), -2); }},
    {"service-pack text without terminator",
     [](std::vector<char> &b, const layout_t &) {
         for (int i = 0; i < OSVERSION_CSD_CHARS; i++) b[offsetof(osversion_t, szCSDVersion) + 2 * i] = 'x';
     }},
};

// A state that already holds something, to see that a rejected body leaves it alone.
static void build_other(state_t *state) {
    state_init(state);
    fixture_system(state);
    state->temp = fixture_text(state, W_("D:\\T"));
    fixture_device(state, {{W_("ROOT\\OTHER")}, {}, W_("Other"), DEVNODE_STARTED, 0, 0});
}

TEST(snapshot_body_damage_is_refused_and_state_kept) {
    state_t saved;
    build_sample(&saved);
    const std::vector<char> body = body_of(&saved);
    const layout_t at = layout_of(body);
    for (const damage_t &damage : damages) {
        std::vector<char> damaged = body;
        damage.apply(damaged, at);
        state_t state;
        build_other(&state);
        std::vector<char> before = body_of(&state);
        bool accepted = snapshot_readbody(&state, damaged.data(), damaged.size());
        if (accepted || body_of(&state) != before) std::printf("  damage: %s\n", damage.name);
        CHECK(!accepted);
        CHECK(body_of(&state) == before);
        state_free(&state);
    }
    state_free(&saved);
}

// --- damaged files ---------------------------------------------------------------------------------

struct file_damage_t {
    const char *name;
    void (*apply)(std::vector<uint8_t> &file);
    snapshot_result_t result;
};

static void put64(std::vector<uint8_t> &file, size_t at, uint64_t value) {
    std::memcpy(&file[at], &value, 8);
}
static const size_t STREAM = SNAPSHOT_HEADER_SIZE;

static const file_damage_t file_damages[] = {
    {"other magic", [](std::vector<uint8_t> &f) { f[0] = 'X'; }, SNAPSHOT_INVALID},
    {"version 258", [](std::vector<uint8_t> &f) { f[4] = 0x02; }, SNAPSHOT_BADVERSION},
    {"shorter than the header", [](std::vector<uint8_t> &f) { f.resize(5); }, SNAPSHOT_INVALID},
    {"stream header cut", [](std::vector<uint8_t> &f) { f.resize(STREAM + 10); }, SNAPSHOT_INVALID},
    {"stream cut in half", [](std::vector<uint8_t> &f) { f.resize(STREAM + (f.size() - STREAM) / 2); },
     SNAPSHOT_INVALID},
    {"declared size one more",
     [](std::vector<uint8_t> &f) {
         uint64_t size;
         std::memcpy(&size, &f[STREAM + SNAPSHOT_STREAM_SIZE_AT], 8);
         put64(f, STREAM + SNAPSHOT_STREAM_SIZE_AT, size + 1);
     },
     SNAPSHOT_INVALID},
    {"declared size one less",
     [](std::vector<uint8_t> &f) {
         uint64_t size;
         std::memcpy(&size, &f[STREAM + SNAPSHOT_STREAM_SIZE_AT], 8);
         put64(f, STREAM + SNAPSHOT_STREAM_SIZE_AT, size - 1);
     },
     SNAPSHOT_INVALID},
    {"declared size of a terabyte",
     [](std::vector<uint8_t> &f) { put64(f, STREAM + SNAPSHOT_STREAM_SIZE_AT, uint64_t(1) << 40); },
     SNAPSHOT_INVALID},
    {"unknown filter", [](std::vector<uint8_t> &f) { f[STREAM] = 2; }, SNAPSHOT_INVALID},
};

TEST(snapshot_file_damage_is_refused_and_state_kept) {
    state_t saved;
    build_sample(&saved);
    const std::vector<uint8_t> file = snapshot_encode(&saved);
    for (const file_damage_t &damage : file_damages) {
        std::vector<uint8_t> damaged = file;
        damage.apply(damaged);
        state_t state;
        build_other(&state);
        std::vector<char> before = body_of(&state);
        snapshot_result_t result = snapshot_decode(&state, damaged.data(), damaged.size());
        if (result != damage.result) std::printf("  damage: %s\n", damage.name);
        CHECK_EQ(result, damage.result);
        CHECK(body_of(&state) == before);
        state_free(&state);
    }
    state_free(&saved);
}
