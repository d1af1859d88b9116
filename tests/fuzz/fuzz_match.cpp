// libFuzzer target: the unpacked body of a snapshot file, matched against a small library and
// reported. Whatever the snapshot's devices, drivers and texts hold, populating, sorting and the
// report must stay inside their arrays and heaps. Run it with ./dev fuzz SECONDS match.
//
// Seeds in seeds/fuzz_match: bodies of a notebook by a known maker with devices that match the
// library through hardware and compatible IDs, a disabled one, one on the generic display driver
// and one without IDs, on Windows 7 64-bit and XP 32-bit.
#include <cstdint>
#include <cstdio>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/machine/snapshot.h"
#include "engine/match/report.h"
#include "tests/engine/match/match_fixture.h"

namespace {

// IDs that hand-made seeds and mutations reach easily, in shapes that exercise every rule:
// decorated sections, notebook, matchver and Intel folders, catalogs, several lines per ID.
void build_library(fx::library_t *lib) {
    fx::library_init(lib);
    driverpack_t *drp = fx::pack(lib, "fuzz.7z");
    fx::inf_spec_t nb;
    nb.path = "nb\\HP_nb\\matchver\\";
    nb.version.ver1 = 7;
    nb.catalog[VERSIONKEY_CATALOGFILE_NTAMD64] = "a.cat";
    nb.osattr[VERSIONKEY_CATALOGFILE_NTAMD64] = "2:6.1";
    fx::simple_inf_t a = fx::simple(drp, nb, {"m", "ntx86", "ntamd64.6.1"});
    for (int32_t section = 0; section < 3; section++) {
        fx::line_spec_t line;
        line.section_index = section;
        fx::line(drp, a.manufacturer, {"A", "PCI\\VEN_1", "B"}, line);
    }
    fx::inf_spec_t usb;
    usb.path = "usb\\intel_2nd\\7x64\\";
    usb.checksum = 2;
    fx::simple_inf_t b = fx::simple(drp, usb);
    fx::line(drp, b.manufacturer, {"A", "IUSB3\\ROOT_HUB30&VID_8086&PID_1E31", ""});
    fx::finish(drp);
    driverpack_t *copy = fx::pack(lib, "again.7z"); // the same INF again: duplicates
    fx::simple_inf_t c = fx::simple(copy, nb);
    fx::line(copy, c.manufacturer, {"A", "B"});
    fx::finish(copy);
}

fx::library_t *lib; // lives for the whole run
FILE *sink;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    log_verbose = LOG_VERBOSE_MATCHER; // the report, without the marker lines on standard output
    lib = new fx::library_t;
    build_library(lib);
    sink = std::fopen("/dev/null", "wb");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    state_t state;
    state_init(&state);
    if (snapshot_readbody(&state, reinterpret_cast<const char *>(data), size)) {
        FILE *saved = logfile;
        logfile = sink;
        matcher_t matcher;
        matcher_init(&matcher, &state, &lib->col);
        matcher_populate(&matcher);
        matcher_sort(&matcher);
        matcher_print(&matcher);
        matcher_free(&matcher);
        logfile = saved;
    }
    state_free(&state);
    return 0;
}
