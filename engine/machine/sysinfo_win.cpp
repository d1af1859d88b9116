/*
 * Fills a state_t with facts about the machine in two passes. The fast read cuts the text heap
 * back to its first two bytes, then appends the battery record, the monitor list and the folder
 * texts, keeping what each append returns in a state field. The slow read asks WMI for the
 * motherboard texts, appends them to the same heap and records how long that took. It has to come
 * after the fast read, which drops everything appended before and sets the three motherboard
 * fields to 0.
 */
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/base/heap.h"
#include "engine/base/log.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"

static_assert(sizeof(OSVERSIONINFOEXW) == OSVERSION_SIZE_EX, "the state keeps the system's version block");
static_assert(sizeof(OSVERSIONINFOW) == OSVERSION_SIZE_PLAIN, "the plain block is a prefix of it");
static_assert(sizeof(SYSTEM_POWER_STATUS) == sizeof(battery_t), "the battery record is the power status");

// Counts characters with the terminator, so the longest value env_text accepts has 4095.
enum : DWORD { ENV_TEXT_SIZE = 4096 };
enum : int32_t { TEXT_HEAP_KEEP = 2 }; // the empty text at offset 0

// ---- the fast read -------------------------------------------------------------------------------

static int32_t text_append(state_t *state, const void *bytes, size_t size) {
    return heap_memcpy(&state->text_handle, bytes, static_cast<int32_t>(size));
}

// The extra character stores the terminator: "ab" takes 3 * 2 = 6 bytes.
static int32_t text_append_wide(state_t *state, const std::wstring &text) {
    return text_append(state, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// An environment variable; empty when it is not set or too long to be a folder.
static std::wstring env_text(const wchar_t *name) {
    wchar_t value[ENV_TEXT_SIZE] = L"";
    DWORD n = GetEnvironmentVariableW(name, value, ENV_TEXT_SIZE);
    // When the buffer is too small, the call returns the size it needs, terminator included: a
    // 5000-character value gives 5001 and reads as empty.
    return n > 0 && n < ENV_TEXT_SIZE ? std::wstring(value, n) : std::wstring();
}

static void read_battery(state_t *state) {
    SYSTEM_POWER_STATUS power;
    if (!GetSystemPowerStatus(&power)) {
        // A failed call still appends a full record, with its fields marked unknown, so readers
        // need no separate case.
        power = {POWER_AC_UNKNOWN,   POWER_BATTERY_UNKNOWN, POWER_PERCENT_UNKNOWN, 0,
                 POWER_TIME_UNKNOWN, POWER_TIME_UNKNOWN};
    }
    state->battery = text_append(state, &power, sizeof power);
}

static void read_monitors(state_t *state) {
    // Element 0 counts the pairs that follow it. Two displays measuring 30, 50 and 20, 40 give {2,
    // 30, 50, 20, 40}, and no display gives {0}.
    std::vector<uint16_t> block(1, 0);
    DISPLAY_DEVICEW adapter = {};
    adapter.cb = sizeof adapter;
    // The count is 16 bits wide; stopping at 65535 keeps it from wrapping to 0.
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &adapter, 0) && block[0] < UINT16_MAX; i++) {
        int vertical, horizontal;
        if (display_getsize(adapter.DeviceName, &vertical, &horizontal) && vertical && horizontal) {
            block.push_back(static_cast<uint16_t>(vertical));
            block.push_back(static_cast<uint16_t>(horizontal));
            block[0]++;
        }
        // The call needs cb set each time, and clearing the rest leaves nothing of the previous
        // adapter.
        adapter = {};
        adapter.cb = sizeof adapter;
    }
    state->monitors = text_append(state, block.data(), block.size() * sizeof(uint16_t));
}

static void read_version(state_t *state) {
    OSVERSIONINFOW *version = reinterpret_cast<OSVERSIONINFOW *>(&state->osversion);
    // The size field tells Windows which layout to fill. If the extended one is refused, the plain
    // size is tried, and the size left here shows which was asked for last.
    state->osversion.dwOSVersionInfoSize = OSVERSION_SIZE_EX;
    if (GetVersionExW(version)) return;
    state->osversion.dwOSVersionInfoSize = OSVERSION_SIZE_PLAIN;
    if (!GetVersionExW(version)) print_error(GetLastError(), L"GetVersionEx()");
}

// The Windows folder from the environment, or the system's own when the variable is missing.
static std::wstring windows_folder() {
    std::wstring folder = env_text(L"windir");
    if (!folder.empty()) return folder;
    wchar_t path[MAX_PATH + 1] = L"";
    GetWindowsDirectoryW(path, MAX_PATH);
    return path;
}

// TEMP from the environment, or the system's temporary folder without its final backslash.
static std::wstring temp_folder() {
    std::wstring folder = env_text(L"TEMP");
    if (!folder.empty()) return folder;
    wchar_t path[MAX_PATH + 1] = L"";
    DWORD n = GetTempPathW(MAX_PATH + 1, path);
    // A result above MAX_PATH is a required size, not a length, so it gives an empty text, as does
    // the 0 of a failed call.
    folder.assign(path, n <= MAX_PATH ? n : 0);
    // "C:\Temp\" becomes "C:\Temp", but a root such as "C:\" has only 3 characters and keeps its
    // backslash, since "C:" alone means the current folder of that drive.
    if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    return folder;
}

static int32_t read_architecture() {
    if (_wcsicmp(env_text(L"PROCESSOR_ARCHITECTURE").c_str(), L"AMD64") == 0) return ARCH_64BIT;
    // Set only for a 32-bit process on 64-bit Windows.
    if (!env_text(L"PROCESSOR_ARCHITEW6432").empty()) return ARCH_64BIT;
    return ARCH_32BIT;
}

void state_getsysinfo_fast(state_t *state) {
    time_test = static_cast<long>(GetTickCount());
    // Must come before the appends below, because offsets handed out earlier no longer hold after
    // it.
    heap_reset(&state->text_handle, TEXT_HEAP_KEEP);
    // The motherboard texts went with the heap; they read as empty until the next slow read.
    state->manuf = state->model = state->product = 0;
    read_battery(state);
    read_monitors(state);
    read_version(state);
    state->locale = static_cast<int32_t>(GetUserDefaultLCID());
    state->windir = text_append_wide(state, windows_folder() + L"\\inf\\");
    state->temp = text_append_wide(state, temp_folder());
    state->architecture = read_architecture();
    state_applyemulation(state);
    state_detectlaptop(state);
}

// ---- the slow read -------------------------------------------------------------------------------

void state_getsysinfo_slow(state_t *state) {
    DWORD start = GetTickCount();
    // One zeroed block is split into three buffers of WMI_TEXT_SIZE characters. If the query fails
    // they hold empty texts, which are appended like any others, so the result is not tested.
    std::vector<wchar_t> texts(3 * WMI_TEXT_SIZE);
    wchar_t *manufacturer = texts.data(), *model = manufacturer + WMI_TEXT_SIZE,
            *product = model + WMI_TEXT_SIZE;
    wmi_getbaseboard(manufacturer, model, product);
    state->manuf = text_append_wide(state, manufacturer);
    state->product = text_append_wide(state, product);
    state->model = text_append_wide(state, model);
    // Unsigned subtraction stays right when the tick counter wraps to 0 between the two reads.
    time_sysinfo = static_cast<long>(GetTickCount() - start);
}
