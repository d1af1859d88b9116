// What the bench tools share: a clock, best-of timing, and synthetic libraries and machines built in
// memory, so that a measurement can vary one size while every other stays the same.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/heap.h"
#include "engine/inf/inf.h"
#include "engine/library/driverpack.h"
#include "engine/machine/state.h"

namespace bench {

inline double seconds() {
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return double(now.QuadPart) / double(freq.QuadPart);
}

// The shortest of `repeats` runs of fn, in seconds.
template <class F> double best_of(int repeats, F fn) {
    double best = 1e30;
    for (int i = 0; i < repeats; i++) {
        double start = seconds();
        fn();
        double took = seconds() - start;
        if (took < best) best = took;
    }
    return best;
}

// The hardware ID of line `line` of pack `pack`: the same text in every library that has the line.
inline std::string synthetic_id(int32_t pack, int32_t line) {
    char id[64];
    std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X", 0x1000 + pack, line & 0xFFFF,
                  0x5A000000u + uint32_t(line));
    return id;
}

// An INF of `lines` models lines in `sections` models sections, first line `first`, with its
// [Strings] names, as a driver package writes it.
inline std::string synthetic_inf(int32_t pack, int32_t first, int32_t lines, int32_t sections) {
    std::string text =
        "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Net\r\nDriverVer=01/02/2013,1.2.3.4\r\n"
        "[Manufacturer]\r\n";
    char buf[256];
    for (int32_t s = 0; s < sections; s++) {
        std::snprintf(buf, sizeof buf, "%%Vendor%d%%=Models%d,NTamd64\r\n", s, s);
        text += buf;
    }
    std::string strings = "[Strings]\r\n";
    for (int32_t s = 0; s < sections; s++) {
        std::snprintf(buf, sizeof buf, "Vendor%d=\"Vendor %d\"\r\n", s, s);
        strings += buf;
    }
    int32_t line = first;
    for (int32_t s = 0; s < sections; s++) {
        std::snprintf(buf, sizeof buf, "[Models%d.NTamd64]\r\n", s);
        text += buf;
        int32_t end = first + lines * (s + 1) / sections;
        for (; line < end; line++) {
            std::snprintf(buf, sizeof buf, "%%Dev%d%% = Install%d, %s\r\n", line, line % 7,
                          synthetic_id(pack, line).c_str());
            text += buf;
            std::snprintf(buf, sizeof buf, "Dev%d=\"Network adapter %d\"\r\n", line, line);
            strings += buf;
        }
    }
    for (int32_t k = 0; k < 7; k++) {
        std::snprintf(buf, sizeof buf, "[Install%d.NTamd64]\r\nCopyFiles=Files%d\r\n", k, k);
        text += buf;
    }
    return text + strings;
}

// A collection of `packs` driverpacks of `lines` hardware IDs each, 125 to an INF.
inline void synthetic_library(collection_t *col, int32_t packs, int32_t lines) {
    enum : int32_t { LINES_PER_INF = 125 };
    collection_init(col, L"X:\\drivers", L"X:\\idx", L"X:\\idx", 0);
    collection_adddriverpack(col, L"X:\\drivers", DRIVERPACK_UNPACKED);
    for (int32_t p = 0; p < packs; p++) {
        wchar_t name[32];
        _snwprintf(name, 32, L"DP_Synthetic%02d.7z", p);
        name[31] = 0;
        driverpack_t *drp = collection_adddriverpack(col, L"X:\\drivers", name);
        for (int32_t first = 0; first < lines; first += LINES_PER_INF) {
            std::string inf = synthetic_inf(p, first, std::min<int32_t>(LINES_PER_INF, lines - first), 2);
            wchar_t folder[32];
            _snwprintf(folder, 32, L"drv%05d\\", first / LINES_PER_INF);
            folder[31] = 0;
            driverpack_indexinf_ansi(drp, folder, L"net.inf", inf.data(), int32_t(inf.size()));
        }
        driverpack_genhashes(drp);
    }
    driverpack_genhashes(col->driverpack_list[0]);
}

inline int32_t state_text(state_t *state, const std::string &text) {
    std::wstring w(text.begin(), text.end());
    return heap_memcpy(&state->text_handle, w.c_str(), int32_t((w.size() + 1) * sizeof(wchar_t)));
}

inline int32_t heap_count(const state_t *state) { return state->devices_handle.itemcount; }

// A 64-bit Windows 7 machine of devices without drivers, each with its own instance path and the given
// hardware IDs.
inline void synthetic_machine(state_t *state, const std::vector<std::vector<std::string>> &devices) {
    state_init(state);
    state->osversion.dwMajorVersion = 6;
    state->osversion.dwMinorVersion = 1;
    state->architecture = ARCH_64BIT;
    for (const auto &ids : devices) {
        int32_t instance = state_text(state, "PCI\\INSTANCE\\" + std::to_string(heap_count(state)));
        int32_t first = 0;
        for (const std::string &id : ids) {
            int32_t at = state_text(state, id);
            if (!first) first = at;
        }
        state_text(state, "");
        int32_t index = heap_allocitem_index(&state->devices_handle);
        device_t *d = &state->devices_list[index];
        d->driver_index = -1;
        d->HardwareID = first;
        d->Devicedesc = state_text(state, "Network adapter");
        d->InstanceId = instance;
    }
}

} // namespace bench
