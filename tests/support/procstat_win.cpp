// Prints what the process that shows the main window holds: its handles, GDI objects, USER
// objects and private bytes, as "handles=N gdi=N user=N private=N". Windows answers the usual
// calls; Wine leaves the handle count and GetGuiResources as stubs, so there the handles come from
// the system's handle list, the GDI objects from the process's own GDI handle table (which its
// 64-bit PEB names) and the USER objects are counted as the windows the process owns.
#include <windows.h>
#include <winternl.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr wchar_t MAIN_CLASS[] = L"classMain";
constexpr ULONG SYSTEM_HANDLE_INFORMATION_CLASS = 16;
constexpr LONG STATUS_INFO_LENGTH_MISMATCH_CODE = static_cast<LONG>(0xC0000004);
constexpr size_t PEB64_GDI_TABLE = 0xF8; // GdiSharedHandleTable in the 64-bit PEB
constexpr size_t GDI_TABLE_ENTRIES = 0x10000;
constexpr uint16_t GDI_STOCK_BIT = 0x80;

struct handle_entry_t {
    ULONG pid;
    BYTE type;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};

struct handle_list_t {
    ULONG count;
    handle_entry_t entries[1];
};

#pragma pack(push, 1)
struct gdi_entry_t {
    UINT64 object;
    ULONG owner;
    USHORT unique; // the stock flag is bit 7
    BYTE type;     // 0 for a free entry
    BYTE flags;
    UINT64 user;
};
#pragma pack(pop)
static_assert(sizeof(gdi_entry_t) == 24);

typedef LONG(NTAPI *query_system_t)(ULONG, PVOID, ULONG, PULONG);
typedef LONG(NTAPI *query_process_t)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

void *ntdll(const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name));
}

long listed_handles(DWORD pid) {
    auto query = reinterpret_cast<query_system_t>(ntdll("NtQuerySystemInformation"));
    if (!query) return -1;
    std::vector<BYTE> buffer(1 << 20);
    LONG status;
    while ((status = query(SYSTEM_HANDLE_INFORMATION_CLASS, buffer.data(), static_cast<ULONG>(buffer.size()),
                           nullptr)) == STATUS_INFO_LENGTH_MISMATCH_CODE)
        buffer.resize(buffer.size() * 2);
    if (status != 0) return -1;
    const auto *list = reinterpret_cast<const handle_list_t *>(buffer.data());
    long count = 0;
    for (ULONG i = 0; i < list->count; i++) count += list->entries[i].pid == pid;
    return count;
}

long handles(HANDLE process, DWORD pid) {
    DWORD count = 0;
    if (GetProcessHandleCount(process, &count) && count) return static_cast<long>(count);
    return listed_handles(pid);
}

long table_gdi_objects(HANDLE process) {
    auto query = reinterpret_cast<query_process_t>(ntdll("NtQueryInformationProcess"));
    PROCESS_BASIC_INFORMATION basic = {};
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) ||
        !basic.PebBaseAddress)
        return -1;
    UINT64 table = 0;
    SIZE_T got = 0;
    const BYTE *peb = reinterpret_cast<const BYTE *>(basic.PebBaseAddress);
    if (!ReadProcessMemory(process, peb + PEB64_GDI_TABLE, &table, sizeof table, &got) || !table) return -1;
    std::vector<gdi_entry_t> entries(GDI_TABLE_ENTRIES);
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(table)), entries.data(),
                           entries.size() * sizeof(gdi_entry_t), &got))
        return -1;
    long count = 0;
    for (const gdi_entry_t &e : entries) count += e.type && !(e.unique & GDI_STOCK_BIT);
    return count;
}

struct window_count_t {
    DWORD pid;
    long count;
};

BOOL CALLBACK count_child(HWND, LPARAM context) {
    reinterpret_cast<window_count_t *>(context)->count++;
    return TRUE;
}

BOOL CALLBACK count_top(HWND window, LPARAM context) {
    auto *c = reinterpret_cast<window_count_t *>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != c->pid) return TRUE;
    c->count++;
    EnumChildWindows(window, count_child, context);
    return TRUE;
}

long gui_objects(HANDLE process, DWORD pid, DWORD kind) {
    SetLastError(0);
    DWORD count = GetGuiResources(process, kind);
    if (count || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return static_cast<long>(count);
    if (kind == GR_GDIOBJECTS) return table_gdi_objects(process);
    window_count_t windows = {pid, 0};
    EnumWindows(count_top, reinterpret_cast<LPARAM>(&windows));
    return windows.count;
}

// The process of the visible main window; other runs may keep hidden ones.
DWORD main_window_process() {
    for (HWND w = FindWindowExW(nullptr, nullptr, MAIN_CLASS, nullptr); w;
         w = FindWindowExW(nullptr, w, MAIN_CLASS, nullptr)) {
        DWORD pid = 0;
        if (IsWindowVisible(w) && GetWindowThreadProcessId(w, &pid)) return pid;
    }
    return 0;
}

} // namespace

int main() {
    DWORD pid = main_window_process();
    if (!pid) {
        std::printf("procstat: no main window\n");
        return 1;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) {
        std::printf("procstat: cannot open process %lu (%lu)\n", pid, GetLastError());
        return 1;
    }
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(process, &memory, sizeof memory);
    std::printf("handles=%ld gdi=%ld user=%ld private=%llu\n", handles(process, pid),
                gui_objects(process, pid, GR_GDIOBJECTS), gui_objects(process, pid, GR_USEROBJECTS),
                static_cast<unsigned long long>(memory.PagefileUsage));
    CloseHandle(process);
    return 0;
}
