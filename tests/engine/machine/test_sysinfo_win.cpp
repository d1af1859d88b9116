/*
 * Runs the Windows side of machine detection on the live system and compares the results with
 * direct Win32 calls. The baseboard test has to come first, because it sets the COM security of
 * the whole process itself. The fast read rebuilds a state's text heap from the start, and the
 * slow read then appends the motherboard texts to it. The monitor tests create a display model of
 * their own under HKEY_LOCAL_MACHINE, which needs write access there, and delete it before and
 * after use. Several expectations hold for Wine, as noted where they occur.
 */
#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <process.h>

#include "engine/machine/display_win.h"
#include "engine/machine/sysinfo.h"
#include "tests/support/check.h"

TEST(display_without_edid_has_no_size) {
    // Starting from -1 proves that a failed call sets both sizes to 0 itself instead of leaving
    // them untouched.
    int vertical = -1, horizontal = -1;
    CHECK_EQ(display_getsize(L"\\\\.\\NO_SUCH_ADAPTER", &vertical, &horizontal), 0);
    CHECK(vertical == 0 && horizontal == 0);
    // Wine's monitor keeps no EDID in the registry.
    DISPLAY_DEVICEW adapter = {};
    // EnumDisplayDevicesW fails unless cb tells it the size of the structure.
    adapter.cb = sizeof adapter;
    REQUIRE(EnumDisplayDevicesW(nullptr, 0, &adapter, 0));
    vertical = horizontal = -1;
    CHECK_EQ(display_getsize(adapter.DeviceName, &vertical, &horizontal), 0);
    CHECK(vertical == 0 && horizontal == 0);
}

// Leaves the buffer without any terminator, so a later wcslen below WMI_TEXT_SIZE proves that the
// query wrote one.
static void fill(wchar_t *buffer) { wmemset(buffer, L'x', WMI_TEXT_SIZE); }

// Runs first: COM security of the process is already set, as after a call that failed late. (Wine
// accepts a second CoInitializeSecurity, where Windows answers RPC_E_TOO_LATE.)
TEST(baseboard_query_runs_when_security_is_already_set) {
    REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // Sets the security from outside wmi_getbaseboard, which therefore knows nothing of it.
    HRESULT set = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    REQUIRE(SUCCEEDED(set));
    static wchar_t manufacturer[WMI_TEXT_SIZE], model[WMI_TEXT_SIZE], product[WMI_TEXT_SIZE];
    fill(manufacturer), fill(model), fill(product);
    // With the flag cleared, the query takes the security for unset and tries to set it again. It
    // must carry on whatever that second attempt returns, and record the step as done.
    wmi_security_done = 0;
    CHECK_EQ(wmi_getbaseboard(manufacturer, model, product), 1);
    CHECK_EQ(wmi_security_done, 1);
    // Balances the CoInitializeEx above, so the second query starts on a thread without COM and
    // has to initialise it on its own.
    CoUninitialize();
    // Every buffer is a terminated text again.
    CHECK(wcslen(manufacturer) < WMI_TEXT_SIZE && wcslen(model) < WMI_TEXT_SIZE &&
          wcslen(product) < WMI_TEXT_SIZE);
    CHECK(manufacturer[0] != 0); // Wine answers for its baseboard
    // And again from a thread that has not initialised COM.
    fill(manufacturer), fill(model), fill(product);
    CHECK_EQ(wmi_getbaseboard(manufacturer, model, product), 1);
    CHECK(wcslen(product) < WMI_TEXT_SIZE);
}

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/heap.h"
#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/machine/state.h"

// A state with nothing but its text heap, holding a text of an earlier load.
struct text_state_t {
    state_t state = {};
    text_state_t() {
        heap_init(&state.text_handle, ID_STATE_TEXT, reinterpret_cast<void **>(&state.text), 0, 1);
        // The 24 bytes are 12 two-byte characters: the leading zero, the ten of "stale text" and
        // the terminator. Offset 0 is thus the empty text and the stale one starts at offset 2.
        heap_memcpy(&state.text_handle, L"\0stale text", 24);
    }
    ~text_state_t() { heap_free(&state.text_handle); }
    // Offsets count bytes, so the addition has to be done on the char pointer, before the cast to
    // wide characters.
    std::wstring text(int32_t offset) const { return reinterpret_cast<const wchar_t *>(state.text + offset); }
};

// A variable that is not set reads as an empty text.
static std::wstring env(const wchar_t *name) {
    wchar_t value[4096] = L"";
    GetEnvironmentVariableW(name, value, 4096);
    return value;
}

TEST(fast_read_fills_the_system_block) {
    text_state_t s;
    DWORD before = GetTickCount();
    state_getsysinfo_fast(&s.state);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is still
    // 32 milliseconds.
    CHECK(static_cast<DWORD>(time_test) - before < 10000);
    CHECK_EQ(s.state.battery, 2); // right after the empty text: the old texts are gone
    SYSTEM_POWER_STATUS power;
    REQUIRE(GetSystemPowerStatus(&power));
    CHECK(std::memcmp(s.state.text + s.state.battery, &power, sizeof power) == 0);
    uint16_t monitors;
    // Copied out rather than read through a uint16_t pointer, as the char heap promises no
    // alignment. The block's first number is its monitor count.
    std::memcpy(&monitors, s.state.text + s.state.monitors, 2);
    CHECK_EQ(monitors, 0); // Wine keeps no EDID
    CHECK_EQ(s.state.osversion.dwOSVersionInfoSize, uint32_t(OSVERSION_SIZE_EX));
    OSVERSIONINFOW version = {};
    // GetVersionExW rejects a structure whose size field is not set.
    version.dwOSVersionInfoSize = sizeof version;
    REQUIRE(GetVersionExW(&version));
    CHECK_EQ(s.state.osversion.dwMajorVersion, version.dwMajorVersion);
    CHECK_EQ(s.state.osversion.dwBuildNumber, version.dwBuildNumber);
    CHECK_EQ(s.state.locale, static_cast<int32_t>(GetUserDefaultLCID()));
    CHECK(s.text(s.state.windir) == env(L"windir") + L"\\inf\\");
    CHECK(s.text(s.state.temp) == env(L"TEMP"));
    CHECK_EQ(s.state.architecture, int32_t(ARCH_64BIT));
    // Offset 0 means absent: the motherboard texts come with the slow read.
    CHECK_EQ(s.state.manuf, 0);
    // This state has no devices, so no AC adapter can count as a battery, and there is no monitor
    // size either. That leaves the battery flag alone to decide.
    CHECK_EQ(is_laptop, (power.BatteryFlag & POWER_BATTERY_NONE) ? 0 : 1);
}

TEST(fast_read_bitness_and_missing_folders) {
    std::wstring saved_arch = env(L"PROCESSOR_ARCHITECTURE"), saved_windir = env(L"windir"),
                 saved_temp = env(L"TEMP");
    // Windows sets PROCESSOR_ARCHITEW6432 for a 32-bit process on a 64-bit system, so where it
    // exists it outweighs PROCESSOR_ARCHITECTURE. A null entry removes the variable. The
    // lower-case amd64 shows that case does not matter.
    struct {
        const wchar_t *arch, *wow64;
        int32_t architecture;
    } cases[] = {
        {L"x86", L"AMD64", ARCH_64BIT}, // a 32-bit process on 64-bit Windows
        {L"x86", nullptr, ARCH_32BIT},
        {L"amd64", nullptr, ARCH_64BIT},
    };
    // One state serves all the reads below, so each of them also has to cope with the texts of the
    // one before.
    text_state_t s;
    for (const auto &c : cases) {
        SetEnvironmentVariableW(L"PROCESSOR_ARCHITECTURE", c.arch);
        SetEnvironmentVariableW(L"PROCESSOR_ARCHITEW6432", c.wow64);
        state_getsysinfo_fast(&s.state);
        CHECK_EQ(s.state.architecture, c.architecture);
    }
    // The fast read applies emulation itself: 51 stands for 5.1, which is Windows XP. The globals
    // go back to 0 before the checks, so they cannot leak into later reads.
    virt_arch = 64;
    virt_ver = 51;
    state_getsysinfo_fast(&s.state);
    virt_arch = virt_ver = 0;
    CHECK_EQ(s.state.architecture, int32_t(ARCH_64BIT));
    CHECK(std::wstring(get_winver(&s.state)) == L"Windows XP");

    // A null value deletes the variable, so the read has to find both folders another way. The
    // Windows folder must equal what GetWindowsDirectoryW gives; the temporary folder must not be
    // empty or end in a backslash.
    SetEnvironmentVariableW(L"windir", nullptr);
    SetEnvironmentVariableW(L"TEMP", nullptr);
    state_getsysinfo_fast(&s.state);
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    CHECK(s.text(s.state.windir) == std::wstring(windows) + L"\\inf\\");
    std::wstring temp = s.text(s.state.temp);
    CHECK(!temp.empty() && temp.back() != L'\\');
    // The environment belongs to the whole process, and the other tests here read the same
    // variables.
    SetEnvironmentVariableW(L"PROCESSOR_ARCHITECTURE", saved_arch.c_str());
    SetEnvironmentVariableW(L"windir", saved_windir.c_str());
    SetEnvironmentVariableW(L"TEMP", saved_temp.c_str());
}

TEST(slow_read_appends_motherboard_texts) {
    text_state_t s;
    state_getsysinfo_fast(&s.state);
    // The end of the heap after the fast read is where the next text goes, so the manufacturer
    // must land exactly there, followed by product and then model.
    int32_t end = s.state.text_handle.used;
    state_getsysinfo_slow(&s.state);
    CHECK_EQ(s.state.manuf, end);
    CHECK(s.state.product > s.state.manuf && s.state.model > s.state.product);
    CHECK(!s.text(s.state.manuf).empty());
    CHECK(time_sysinfo >= 0);
    state_getsysinfo_fast(&s.state); // the next load's fast read voids them
    CHECK(s.state.manuf == 0 && s.state.model == 0 && s.state.product == 0);
}

// ---- monitor sizes from the registry, with a model of our own --------------------------------------

static const wchar_t test_model_key[] = L"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\CVN0001";
static const wchar_t test_driver[] = L"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0042";

// Deletes the children first, because RegDeleteKeyW refuses a key that still has subkeys. A
// missing key is no error, so the tests can call this before they have created anything.
static void reg_delete_tree(HKEY parent, const wchar_t *path) {
    HKEY key;
    if (RegOpenKeyExW(parent, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    wchar_t name[260];
    DWORD chars = 260;
    // The index stays 0: once a child is deleted, the remaining ones move down.
    while (RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        reg_delete_tree(key, name);
        // RegEnumKeyExW replaced the buffer size with the length of the name. Without the reset, a
        // longer name next would not fit and the loop would end early.
        chars = 260;
    }
    // Closed before the deletion, since a deleted key lingers until its last handle is closed.
    RegCloseKey(key);
    RegDeleteKeyW(parent, path);
}

// One instance key: its Driver value (type and bytes as given) and its EDID, when there is one.
static void add_instance(const wchar_t *instance, DWORD driver_type, const void *driver, DWORD driver_bytes,
                         const std::vector<uint8_t> &edid) {
    std::wstring path = std::wstring(test_model_key) + L"\\" + instance;
    HKEY key, parameters;
    // Creates any missing parent keys too, so the model key needs no step of its own.
    REQUIRE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) == ERROR_SUCCESS);
    RegSetValueExW(key, L"Driver", 0, driver_type, static_cast<const BYTE *>(driver), driver_bytes);
    // An empty EDID creates no "Device Parameters" key at all, which is how a test gets an
    // instance without one.
    if (!edid.empty() && RegCreateKeyExW(key, L"Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         &parameters, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(parameters, L"EDID", 0, REG_BINARY, edid.data(), static_cast<DWORD>(edid.size()));
        RegCloseKey(parameters);
    }
    RegCloseKey(key);
}

// An EDID of the given length for model CVN0001 of 30 by 53 centimetres.
static std::vector<uint8_t> test_edid(size_t length) {
    // Built with at least 128 bytes and cut at the end, so the writes to bytes 8 to 22 stay in
    // range for short lengths too. A length of 22 then loses just the vertical size in byte 22.
    std::vector<uint8_t> edid(length < 128 ? 128 : length, 0);
    // 0x0ECE splits into the five-bit letters 3, 22 and 14, that is C, V and N.
    edid[8] = 0x0E, edid[9] = 0xCE; // "CVN"
    edid[10] = 0x01, edid[11] = 0x00;
    edid[21] = 53, edid[22] = 30;
    for (size_t i = 128; i < edid.size(); i++) edid[i] = 0x55; // extension blocks
    edid.resize(length);
    return edid;
}

static std::wstring monitor_id() { return std::wstring(L"MONITOR\\CVN0001\\") + test_driver; }

TEST(monitor_size_from_the_instance_named_by_its_driver_key) {
    // Clears what an interrupted run may have left behind.
    reg_delete_tree(HKEY_LOCAL_MACHINE, test_model_key);
    DWORD number = 42;
    static const wchar_t other[] = L"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0041";
    add_instance(L"1_dword", REG_DWORD, &number, sizeof number, test_edid(128)); // no text: skipped
    add_instance(L"2_other", REG_SZ, other, sizeof other, test_edid(128));
    // Stored without its terminator, as some writers do.
    add_instance(L"3_ours", REG_SZ, test_driver, static_cast<DWORD>(wcslen(test_driver) * sizeof(wchar_t)),
                 test_edid(384)); // longer than the usual read: still read whole
    int vertical = 0, horizontal = 0;
    CHECK_EQ(display_getsize_byid(monitor_id().c_str(), &vertical, &horizontal), 1);
    CHECK(vertical == 30 && horizontal == 53);
    reg_delete_tree(HKEY_LOCAL_MACHINE, test_model_key);
}

TEST(monitor_without_usable_edid_has_no_size) {
    // A null id stands for the correct one from monitor_id(), so in those rows the EDID is at
    // fault; in the others the EDID is whole and the ID leads nowhere.
    struct {
        size_t edid_length;
        const wchar_t *id;
    } cases[] = {
        {22, nullptr},              // cut before the sizes
        {0, nullptr},               // no EDID value
        {128, L"MONITOR\\CVN0001"}, // no driver key
        {128, L"MONITOR"},
        {128, L"MONITOR\\CVN0002\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0042"}, // no such model
    };
    for (const auto &c : cases) {
        reg_delete_tree(HKEY_LOCAL_MACHINE, test_model_key);
        add_instance(L"0000", REG_SZ, test_driver, sizeof test_driver, test_edid(c.edid_length));
        int vertical = -1, horizontal = -1;
        std::wstring id = c.id ? c.id : monitor_id();
        CHECK_EQ(display_getsize_byid(id.c_str(), &vertical, &horizontal), 0);
        CHECK(vertical == 0 && horizontal == 0);
    }
    reg_delete_tree(HKEY_LOCAL_MACHINE, test_model_key);
}

// A model key deleted while the walk holds it open fails at every index: the walk ends.
struct walk_t {
    // Opened and closed by the test; the thread just walks it. A result still at -1 means that the
    // walk never returned.
    HKEY key;
    int result;
};

// Runs the walk on a thread of its own, so that one that never ends fails the test after a timeout
// instead of hanging the whole run.
static unsigned __stdcall walk_thread(void *context) {
    walk_t *walk = static_cast<walk_t *>(context);
    int vertical = 0, horizontal = 0;
    walk->result = display_walkinstances(walk->key, L"CVN0001", L"{x}\\0042", &vertical, &horizontal);
    return 0;
}

TEST(monitor_walk_ends_when_its_key_is_deleted) {
    reg_delete_tree(HKEY_LOCAL_MACHINE, test_model_key);
    add_instance(L"0000", REG_SZ, test_driver, sizeof test_driver, test_edid(128));
    walk_t walk = {nullptr, -1};
    // The handle must be open before the deletion, or there would be no deleted key left to walk.
    REQUIRE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, test_model_key, 0, KEY_READ, &walk.key) == ERROR_SUCCESS);
    reg_delete_tree(HKEY_LOCAL_MACHINE, test_model_key);
    wchar_t name[260];
    DWORD chars = 260;
    // Makes sure the situation is the intended one: enumeration fails with a code other than
    // ERROR_NO_MORE_ITEMS, so a loop waiting for that code alone would run forever.
    CHECK(RegEnumKeyExW(walk.key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_NO_MORE_ITEMS);
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, walk_thread, &walk, 0, nullptr));
    REQUIRE(thread != nullptr);
    bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
    CHECK(ended);
    // walk lives on this function's stack, so the thread must not go on using it after the test
    // returns.
    if (!ended) TerminateThread(thread, 0);
    CloseHandle(thread);
    CHECK_EQ(walk.result, 0);
    RegCloseKey(walk.key);
}
