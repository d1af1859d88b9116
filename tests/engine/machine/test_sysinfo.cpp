/*
 * Feeds the machine-detection helpers hand-made input and checks what they conclude about Windows
 * version, bitness, monitor size and notebook or desktop. The notebook decision is tested at two
 * levels: laptop_decide gets monitor sizes directly, while state_detectlaptop has to find battery,
 * monitors and device IDs through offsets into a state's text heap. Emulation is steered by the
 * globals virt_arch and virt_ver, and state_detectlaptop leaves its answer in the global
 * is_laptop, so a test sets these before the call that uses them.
 */
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/options.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"
#include "tests/support/check.h"

static std::string narrow(const wchr_t *text) { return text_narrow(text); }

TEST(windows_names_by_version_code) {
    struct {
        uint32_t major, minor;
        const char *name;
    } cases[] = {
        {5, 0, "Windows 2000"}, {5, 1, "Windows XP"},  {6, 0, "Windows Vista"},
        {6, 1, "Windows 7"},    {6, 2, "Windows 8"},   {6, 3, "Windows 8.1"},
        {6, 4, "Unknown OS"},   {10, 0, "Unknown OS"}, {0, 0, "Unknown OS"},
    };
    // All other fields stay zero through the loop, so the names can depend on nothing but major
    // and minor.
    state_t state = {};
    for (const auto &c : cases) {
        state.osversion.dwMajorVersion = c.major;
        state.osversion.dwMinorVersion = c.minor;
        CHECK_EQ(narrow(get_winver(&state)), std::string(c.name));
    }
}

TEST(emulation_replaces_version_and_bitness_only_when_set) {
    state_t state = {};
    state.osversion.dwMajorVersion = 6;
    state.osversion.dwMinorVersion = 1;
    state.osversion.dwBuildNumber = 7601;
    state.architecture = ARCH_64BIT;
    // Zero means "not emulated" for either global, so this first call must leave 6.1 and 64-bit as
    // they are.
    virt_arch = 0;
    virt_ver = 0;
    state_applyemulation(&state);
    CHECK_EQ(state.architecture, int32_t(ARCH_64BIT));
    CHECK_EQ(narrow(get_winver(&state)), std::string("Windows 7"));
    // virt_ver holds major * 10 + minor: 60 becomes 6.0, which is named Windows Vista. The build
    // number has no emulated counterpart and stays 7601.
    virt_arch = 32;
    virt_ver = 60;
    state_applyemulation(&state);
    CHECK_EQ(state.architecture, int32_t(ARCH_32BIT));
    CHECK_EQ(state.osversion.dwMinorVersion, 0u);
    CHECK_EQ(state.osversion.dwBuildNumber, 7601u);
    CHECK_EQ(narrow(get_winver(&state)), std::string("Windows Vista"));
    // The two settings work independently: bitness goes back to 64 although no version is
    // emulated.
    virt_arch = 64;
    virt_ver = 0;
    state_applyemulation(&state);
    CHECK_EQ(state.architecture, int32_t(ARCH_64BIT));
    // The globals outlive the test, so a value left here would change what later tests detect.
    // virt_ver is already 0.
    virt_arch = 0;
}

TEST(notebook_rule) {
    const uint8_t battery = POWER_BATTERY_HIGH, no_battery = POWER_BATTERY_NONE;
    // Sizes are {vertical, horizontal} in centimetres. 19 by 34 has a diagonal of about 38.9 cm,
    // or 15.3 inches; 21 by 28 gives exactly 35 cm, 13.8 inches; 30 by 53 gives 60.9 cm, just
    // under 24 inches, which counts as 23.
    monitor_size_t panel15[] = {{19, 34}}, panel13[] = {{21, 28}}, desk23[] = {{30, 53}};
    // Equal diagonals: the later one wins only when wide (13 in at 4:3, then 13 in wide).
    monitor_size_t square_then_wide[] = {{21, 28}, {16, 30}};
    // The same pair in the other order: the later monitor is not wide, so it must not displace the
    // wide one, and the answer stays 1.
    monitor_size_t wide_then_square[] = {{16, 30}, {21, 28}};
    monitor_size_t huge[] = {{150, 200}}; // above 99 inches: nothing is kept
    struct {
        const monitor_size_t *monitors;
        size_t count;
        uint8_t flag;
        bool ac;
        int laptop;
    } cases[] = {
        {panel15, 1, no_battery, false, 0}, // a desktop whatever its monitor
        {panel15, 1, battery, false, 1},
        {panel15, 1, no_battery, true, 1}, // an AC adapter device counts as a battery
        {panel13, 1, battery, false, 0},   // ratio 1.33
        {desk23, 1, battery, false, 0},    // 23 inches
        {nullptr, 0, battery, false, 1},   // no readable EDID
        {nullptr, 0, no_battery, false, 0},
        {square_then_wide, 2, battery, false, 1},
        {wide_then_square, 2, battery, false, 1},
        {huge, 1, battery, false, 0},
    };
    for (const auto &c : cases) CHECK_EQ(laptop_decide(c.monitors, c.count, c.flag, c.ac), c.laptop);
    // The vertical size comes first: 53 / 30 is about 1.77 and wide, 28 / 21 is 1.33 and not. A
    // vertical size of 0 has no ratio and must give 0.
    CHECK_EQ(display_iswide(30, 53), 1);
    CHECK_EQ(display_iswide(21, 28), 0);
    CHECK_EQ(display_iswide(0, 28), 0);
}

TEST(monitor_ids_split_or_give_no_size) {
    wview_t model, key;
    // The cut falls at the first two backslashes. The one before 0001 belongs to the driver key's
    // own name and has to stay in it.
    REQUIRE(
        monitor_id_split(W_("MONITOR\\DEL4065\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"), &model, &key));
    CHECK(model == wview_t(W_("DEL4065")));
    CHECK(key == wview_t(W_("{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001")));
    // In turn: no model, no key, an empty model, an empty key, and an empty text. A part that is
    // there but empty counts as missing.
    for (const wchr_t *odd :
         {W_("MONITOR"), W_("MONITOR\\DEL4065"), W_("MONITOR\\\\x"), W_("MONITOR\\DEL4065\\"), W_("")})
        CHECK(!monitor_id_split(odd, &model, &key));
}

TEST(edid_names_its_monitor) {
    std::vector<uint8_t> edid(128, 0);
    // The maker's three letters are packed big-endian, five bits each with A as 1: 0x10AC splits
    // into 4, 5 and 12. The product number that follows is little-endian, so 0x65, 0x40 reads as
    // 4065.
    edid[8] = 0x10, edid[9] = 0xAC;   // "DEL"
    edid[10] = 0x65, edid[11] = 0x40; // product 0x4065
    // An EDID stores the horizontal size before the vertical one, the reverse of the order in
    // which edid_getsize takes its outputs.
    edid[21] = 53, edid[22] = 30;
    int vertical = -1, horizontal = -1;
    CHECK_EQ(edid_getsize(edid.data(), edid.size(), W_("DEL4065"), &vertical, &horizontal), 1);
    CHECK_EQ(vertical, 30);
    CHECK_EQ(horizontal, 53);
    // Both the product number and the length of the name must agree: neither a neighbouring number
    // nor a mere prefix of the name is a match.
    CHECK_EQ(edid_getsize(edid.data(), edid.size(), W_("DEL4066"), &vertical, &horizontal), 0);
    CHECK_EQ(edid_getsize(edid.data(), edid.size(), W_("DEL406"), &vertical, &horizontal), 0);
    CHECK_EQ(edid_getsize(edid.data(), 22, W_("DEL4065"), &vertical, &horizontal), 0); // sizes cut off
    CHECK_EQ(edid_getsize(nullptr, 0, W_("DEL4065"), &vertical, &horizontal), 0);
    // Product 0xA0BC covers the hexadecimal digits above 9. A length of 23 is the shortest that
    // still includes byte 22, the vertical size.
    edid[10] = 0xBC, edid[11] = 0xA0;
    CHECK_EQ(edid_getsize(edid.data(), 23, W_("DELA0BC"), &vertical, &horizontal), 1);
}

// A state's text heap laid out by hand: empty text, battery, monitor block, device IDs.
struct laptop_fixture_t {
    std::vector<char> text;
    std::vector<device_t> devices;
    state_t state = {};

    // Returns an offset and not a pointer, because the vector may move its storage at the next
    // append.
    int32_t append(const void *bytes, size_t size) {
        int32_t offset = static_cast<int32_t>(text.size());
        text.insert(text.end(), static_cast<const char *>(bytes), static_cast<const char *>(bytes) + size);
        return offset;
    }
    // Copies each ID with its terminator, then adds one more zero to end the list: "a" and "b"
    // become a, 0, b, 0, 0.
    int32_t append_multisz(std::initializer_list<const wchr_t *> ids) {
        std::vector<wchr_t> chars;
        for (const wchr_t *id : ids) chars.insert(chars.end(), id, id + wlen(id) + 1);
        chars.push_back(0);
        return append(chars.data(), chars.size() * sizeof(wchr_t));
    }
    // The two zero bytes are the empty text at offset 0, so the battery record starts at offset 2.
    // The monitor block follows it: a count, then a vertical and a horizontal size per monitor.
    laptop_fixture_t(uint8_t battery_flag, std::vector<uint16_t> monitor_block) {
        text.assign(2, 0);
        battery_t battery = {POWER_AC_ONLINE, battery_flag, 100, 0, POWER_TIME_UNKNOWN, POWER_TIME_UNKNOWN};
        state.battery = append(&battery, sizeof battery);
        state.monitors = append(monitor_block.data(), monitor_block.size() * sizeof(uint16_t));
    }
    void add_device(std::initializer_list<const wchr_t *> ids) {
        device_t device = {};
        device.HardwareID = append_multisz(ids);
        devices.push_back(device);
    }
    // The pointers are set here, after the last append, since growing either vector may have moved
    // its data. Starting is_laptop at -1 keeps an answer from an earlier call from passing as this
    // one's.
    int detect() {
        state.text = text.data();
        state.text_handle.used = static_cast<int32_t>(text.size());
        state.devices_list = devices.data();
        state.devices_handle.used = static_cast<int32_t>(devices.size() * sizeof(device_t));
        state.devices_handle.itemcount = static_cast<int32_t>(devices.size());
        is_laptop = -1;
        state_detectlaptop(&state);
        return is_laptop;
    }
};

TEST(laptop_from_state_battery_monitors_and_ac_adapter) {
    // A 15 inch wide panel would pass as a notebook's, but there is no battery, and the device
    // PNP0C0A does not stand in for one as ACPI0003 does below.
    laptop_fixture_t desktop(POWER_BATTERY_NONE, {1, 19, 34});
    desktop.add_device({W_("ACPI\\PNP0C0A"), W_("*PNP0C0A")});
    CHECK_EQ(desktop.detect(), 0);
    laptop_fixture_t adapter(POWER_BATTERY_NONE, {1, 19, 34});
    adapter.add_device({W_("ACPI\\PNP0C0A")});
    adapter.add_device({W_("ACPI\\ACPI0003"), W_("*acpi0003")}); // the second ID, any case
    CHECK_EQ(adapter.detect(), 1);
    // The 23 inch monitor is listed first, yet the smaller 15 inch panel decides.
    laptop_fixture_t two(POWER_BATTERY_HIGH, {2, 30, 53, 19, 34});
    CHECK_EQ(two.detect(), 1);
    // A monitor block that claims more monitors than the heap holds reads as none.
    laptop_fixture_t cut(POWER_BATTERY_HIGH, {40, 30, 53});
    CHECK_EQ(cut.detect(), 1);
    // The same 30 by 53 monitor with an honest count gives 0, which shows that the block above was
    // dropped and not partly read.
    laptop_fixture_t big(POWER_BATTERY_HIGH, {1, 30, 53});
    CHECK_EQ(big.detect(), 0);
}

// A snapshot's system block comes from another machine: offsets and counts that point outside the
// text heap must be read as absent, never followed. (Under the sanitizers any stray read fails.)
TEST(laptop_test_stays_inside_damaged_text_heaps) {
    // The fixed seed replays the same 3000 rounds on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    // The low bits of such a generator repeat after short periods; the shift drops them before the
    // callers take remainders.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 3000; round++) {
        std::vector<char> text(next() % 48);
        for (char &c : text) c = static_cast<char>(next());
        std::vector<device_t> devices(next() % 3);
        state_t state = {};
        // Yields -8 to 55 against a heap of 0 to 47 bytes, so offsets fall before, inside and past
        // it. The cast comes before the subtraction, which would otherwise wrap around as
        // unsigned.
        auto offset = [&] { return static_cast<int32_t>(next() % 64) - 8; };
        for (device_t &device : devices) device.HardwareID = offset();
        state.battery = offset();
        state.monitors = offset();
        state.text = text.empty() ? nullptr : text.data();
        state.text_handle.used = static_cast<int32_t>(text.size());
        state.devices_list = devices.empty() ? nullptr : devices.data();
        state.devices_handle.used = static_cast<int32_t>(devices.size() * sizeof(device_t));
        // The count claims 0 to 4 devices while 0 to 2 exist; the used size set above still tells
        // the truth.
        state.devices_handle.itemcount = static_cast<int32_t>(next() % 5);
        is_laptop = -1;
        state_detectlaptop(&state);
        CHECK(is_laptop == 0 || is_laptop == 1);
    }
}
