// Watches the program's window while it loads a library from scratch, as a person at the screen
// would: it starts the program (its console to a pipe), and from the console's "*** START ***" to
// its "*** FINISH ***" it asks the main window for a reply again and again and reads the list
// window's pixels off the screen between the questions. Then it closes the window.
//   bench_window.exe <program> [arguments...]
// Prints "name value" lines: replies and their longest and median time, the load's seconds, how
// often the list's picture changed, and its longest still span; "exit <code>" last.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/install/command.h"
#include "bench/bench_win.h"

namespace {

enum : DWORD {
    SAMPLE_MS = 20,           // pause between two samples
    REPLY_TIMEOUT_MS = 60000, // a window that answers later than this counts as hung
    CLOSE_WAIT_MS = 60000,
};
constexpr double WINDOW_WAIT_SECONDS = 120; // for the main window to show
constexpr double LOAD_WAIT_SECONDS = 900;   // for the load to end

constexpr wchar_t MAIN_CLASS[] = L"classMain";
constexpr wchar_t FIELD_CLASS[] = L"classField";
constexpr char LOAD_START[] = "*** START ***";
constexpr char LOAD_FINISH[] = "*** FINISH ***";

// When the console said the load started and finished, in bench::seconds(); 0 until then.
std::atomic<double> load_start{0}, load_finish{0};

struct reader_t {
    HANDLE pipe;
};

// Reads the program's console to its end and notes when the load's start and finish lines pass.
DWORD WINAPI read_console(void *arg) {
    HANDLE pipe = static_cast<reader_t *>(arg)->pipe;
    std::string seen;
    char buf[4096];
    DWORD got;
    while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got) {
        seen.append(buf, got);
        double now = bench::seconds();
        if (!load_start && seen.find(LOAD_START) != std::string::npos) load_start = now;
        if (!load_finish && seen.find(LOAD_FINISH) != std::string::npos) load_finish = now;
        // Keep only a tail long enough to hold a line cut in two by the pipe.
        if (seen.size() > sizeof buf) seen.erase(0, seen.size() - 64);
    }
    return 0;
}

struct find_t {
    DWORD process;
    HWND found;
};

BOOL CALLBACK find_main(HWND window, LPARAM arg) {
    find_t *find = reinterpret_cast<find_t *>(arg);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (owner != find->process || wcscmp(name, MAIN_CLASS) != 0 || !IsWindowVisible(window)) return TRUE;
    find->found = window;
    return FALSE;
}

// A hash of what the screen shows inside the window's rectangle: what a person sees there,
// whether or not the window's thread is free to draw.
uint64_t screen_hash(HWND window) {
    RECT r;
    if (!GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top) return 0;
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(dc, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> pixels(size_t(w) * h);
    GetDIBits(dc, bitmap, 0, h, pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (uint32_t p : pixels) hash = (hash ^ p) * 1099511628211ull;
    return hash;
}

struct watch_t {
    std::vector<double> replies;
    int32_t changes = 0;
    double still_longest = 0;
};

// Samples until the load has finished or the program has ended.
watch_t watch(HANDLE process, HWND main, HWND field) {
    watch_t out;
    uint64_t shown = 0;
    double shown_since = 0;
    double give_up = bench::seconds() + LOAD_WAIT_SECONDS;
    while (!load_finish && WaitForSingleObject(process, SAMPLE_MS) == WAIT_TIMEOUT &&
           bench::seconds() < give_up) {
        double asked = bench::seconds();
        DWORD_PTR answer;
        // A window that gave up answering counts with the whole wait.
        if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, REPLY_TIMEOUT_MS, &answer) &&
            !IsWindow(main))
            break;
        double replied = bench::seconds();
        uint64_t hash = screen_hash(field);
        double seen = bench::seconds();
        if (!load_start || load_finish) continue;
        out.replies.push_back(replied - asked);
        if (!shown_since) shown_since = seen;
        if (hash != shown) {
            out.still_longest = std::max(out.still_longest, seen - shown_since);
            if (shown) out.changes++;
            shown = hash;
            shown_since = seen;
        }
    }
    if (shown_since && load_finish)
        out.still_longest = std::max(out.still_longest, load_finish - shown_since);
    return out;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) return 7;
    std::wstring line;
    for (int i = 1; i < argc; i++) line += (i > 1 ? L" " : L"") + install_quotearg(argv[i]);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return 2;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("bench_window: cannot start (%lu)\n", GetLastError());
        return 2;
    }
    CloseHandle(write_end);
    reader_t reader{read_end};
    HANDLE reading = CreateThread(nullptr, 0, read_console, &reader, 0, nullptr);
    find_t find{process.dwProcessId, nullptr};
    double give_up = bench::seconds() + WINDOW_WAIT_SECONDS;
    while (!find.found && bench::seconds() < give_up &&
           WaitForSingleObject(process.hProcess, SAMPLE_MS) == WAIT_TIMEOUT)
        EnumWindows(find_main, reinterpret_cast<LPARAM>(&find));
    HWND field = find.found ? FindWindowExW(find.found, nullptr, FIELD_CLASS, nullptr) : nullptr;
    if (!field) {
        std::printf("bench_window: no list window\n");
        TerminateProcess(process.hProcess, 2);
        return 2;
    }
    watch_t seen = watch(process.hProcess, find.found, field);
    PostMessageW(find.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, CLOSE_WAIT_MS) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 2);
    WaitForSingleObject(reading, CLOSE_WAIT_MS);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::vector<double> replies = seen.replies;
    std::sort(replies.begin(), replies.end());
    double load = load_start && load_finish ? load_finish - load_start : 0;
    std::printf("replies %zu\n", replies.size());
    if (!replies.empty())
        std::printf("reply_longest %.6f\nreply_median %.6f\n", replies.back(), replies[replies.size() / 2]);
    std::printf("load %.6f\nprogress_changes %d\nstill_longest %.6f\nexit %lu\n", load, seen.changes,
                seen.still_longest, code);
    CloseHandle(reading);
    CloseHandle(read_end);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
