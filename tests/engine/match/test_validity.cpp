/*
 * Checks which candidates count as valid on a machine and which status a device or candidate gets
 * against the installed driver. Table rows that run the matcher each get a fresh world with one
 * driverpack, and validity_of wraps that whole cycle for tests that need just the resulting
 * number. Validity is 0 for a candidate that does not fit, 1 for one that fits and 2 for one whose
 * catalog names the running Windows. The laptop flag and the notebook marker are globals outside
 * the world, so a test that changes the flag has to reset it.
 */
#include "engine/match/validity.h"

#include "engine/match/score.h"
#include "match_fixture.h"
#include "tests/support/check.h"

namespace {

// A null text leaves manuf at 0, while an empty text is still stored. calc_marker tells them
// apart: the first gives an empty marker, the second OEM_nb.
void set_manuf(state_t *state, const char *text) { state->manuf = text ? fx::text(state, text) : 0; }

// One device with the ID "PCI\VEN_1" (plus any extra first ID) against one INF at `path`.
struct world_t {
    fx::machine_t m;
    fx::library_t lib;
    driverpack_t *drp;
    fx::run_t run;
};

void world_init(world_t *w, int32_t ver, int32_t bits) {
    fx::machine_init(&w->m, ver, bits);
    fx::library_init(&w->lib);
    w->drp = fx::pack(&w->lib, "a.7z");
}

void world_match(world_t *w) {
    fx::finish(w->drp);
    fx::match(&w->run, &w->m.state, &w->lib.col);
}

void world_free(world_t *w) {
    fx::unmatch(&w->run);
    fx::library_free(&w->lib);
    fx::machine_free(&w->m);
}

// Validity of the one candidate of device 0 for an INF at the path with the given DriverVer.
int32_t validity_of(const char *path, int32_t ver, int32_t bits, int32_t ver1 = 1,
                    const char *first_id = nullptr) {
    // The INF line carries only PCI\VEN_1, so an extra first_id brings no candidate of its own and
    // just changes what the folder rules see on the device.
    world_t w;
    world_init(&w, ver, bits);
    if (first_id)
        fx::device(&w.m.state, {first_id, "PCI\\VEN_1"});
    else
        fx::device(&w.m.state, {"PCI\\VEN_1"});
    fx::inf_spec_t shape;
    shape.path = path;
    shape.version.ver1 = ver1;
    fx::simple_inf_t s = fx::simple(w.drp, shape);
    fx::line(w.drp, s.manufacturer, {"PCI\\VEN_1"});
    world_match(&w);
    // -1 differs from each validity the tests expect, so a wrong number of candidates fails the
    // comparison.
    int32_t v = fx::dev(&w.run, 0)->num_matches == 1 ? fx::cand(&w.run, 0, 0)->validity : -1;
    world_free(&w);
    return v;
}

} // namespace

TEST(notebook_marker_from_manufacturer) {
    struct {
        const char *manuf;
        const char *marker;
    } cases[] = {
        {"Hewlett-Packard", "HP_nb"},
        {"ASUSTeK Computer INC.", "Asus_nb"},
        {"Micro-Star International", "MSI_nb"},
        {"Acer with Intel inside", "OEM_nb"},
        {"TOSHIBA", "Toshiba_nb"},
        {"Unheard Of Ltd", "OEM_nb"},
        {"", "OEM_nb"}, // the slow read found no manufacturer text
        {nullptr, ""},
    };
    for (auto &c : cases) {
        fx::machine_t m;
        fx::machine_init(&m);
        set_manuf(&m.state, c.manuf);
        calc_marker(&m.state);
        CHECK_EQ(marker.c_str(), c.marker);
        fx::machine_free(&m);
    }
}

TEST(notebook_folders_need_a_notebook_of_that_maker) {
    // A folder with a notebook marker needs both a laptop and the same marker from calc_marker.
    // The marker is searched inside the folder name, so a prefix before it changes nothing.
    // Without a manufacturer even the OEM_nb folder is refused.
    struct {
        int laptop;
        const char *manuf;
        const char *path;
        int32_t validity;
    } cases[] = {
        {1, "Hewlett-Packard", "nb\\hp_nb\\", 1},
        {1, "Hewlett-Packard", "nb\\HP_NB\\", 1}, // not a notebook folder: case-sensitive
        {1, "Hewlett-Packard", "nb\\x_HP_nb\\", 1},
        {0, "Hewlett-Packard", "nb\\HP_nb\\", 0},
        {1, "Dell Inc.", "nb\\HP_nb\\", 0},
        {1, nullptr, "nb\\OEM_nb\\", 0},
        {1, "Clevo", "nb\\OEM_nb\\", 1},
        {1, "Unknown", "nb\\OEM_nb\\", 1},
        {0, nullptr, "desktop\\", 1},
    };
    for (auto &c : cases) {
        world_t w;
        world_init(&w, 61, 64);
        set_manuf(&w.m.state, c.manuf);
        fx::device(&w.m.state, {"PCI\\VEN_1"});
        fx::inf_spec_t shape;
        shape.path = c.path;
        fx::simple_inf_t s = fx::simple(w.drp, shape);
        fx::line(w.drp, s.manufacturer, {"PCI\\VEN_1"});
        // This global is read during matching, so it has to be set before world_match.
        is_laptop = c.laptop;
        world_match(&w);
        CHECK_EQ(fx::cand(&w.run, 0, 0)->validity, c.validity);
        world_free(&w);
    }
    is_laptop = 0;
}

TEST(best_decoration_of_the_manufacturer_wins) {
    // Sections models, models.ntx86, models.ntamd64; one line in each.
    for (int32_t bits : {32, 64}) {
        world_t w;
        world_init(&w, 61, bits);
        fx::device(&w.m.state, {"PCI\\VEN_1"});
        fx::simple_inf_t s = fx::simple(w.drp, {}, {"models", "ntx86", "ntamd64"});
        for (int32_t section = 0; section < 3; section++) {
            fx::line_spec_t line;
            line.section_index = section;
            fx::line(w.drp, s.manufacturer, {"PCI\\VEN_1"}, line);
        }
        world_match(&w);
        REQUIRE(fx::dev(&w.run, 0)->num_matches == 3);
        for (int32_t k = 0; k < 3; k++) {
            hwidmatch_t *h = fx::cand(&w.run, 0, k);
            char section[SECTION_NAME_MAX];
            hwidmatch_getsection(h, section);
            const char *fits = bits == 64 ? "models.ntamd64" : "models.ntx86";
            // The undecorated section fits with a score of 1 but loses to the 100 of the fitting
            // architecture, so its candidate is invalid too. It becomes valid where no other
            // section beats it, as in the check after the loop.
            CHECK_EQ(h->validity, std::string(section) == fits ? 1 : 0);
        }
        world_free(&w);
    }
    // Only the undecorated section: valid.
    CHECK_EQ(validity_of("drv\\", 61, 64), 1);
}

TEST(matchver_folders_follow_the_driver_version) {
    // The major driver version picks the Windows: 5 for 5.0 and 5.1, 6 for 6.0, 7 for 6.1, 8 for
    // 6.2 and 6.3. A driver version of 9 is valid on both systems tried, 5.0 and 6.3.
    struct {
        int32_t ver1;
        int32_t os;
        int32_t validity;
    } cases[] = {
        {7, 61, 1}, {7, 60, 0}, {7, 62, 0}, {8, 62, 1}, {8, 63, 1}, {8, 61, 0}, {5, 50, 1},
        {5, 51, 1}, {5, 60, 0}, {6, 60, 1}, {6, 61, 0}, {9, 50, 1}, {9, 63, 1},
    };
    for (auto &c : cases) CHECK_EQ(validity_of("x\\matchver\\y\\", c.os, 32, c.ver1), c.validity);
    CHECK_EQ(validity_of("x\\MATCHVER\\y\\", 61, 32, 8), 1); // folder names are case-sensitive
}

TEST(intel_usb3_folders_fit_their_root_hub) {
    // The product ID of the hub picks the folder, 1E31 for intel_2nd and 8C31 for intel_4th,
    // whatever the letter case of the device's ID. A device without such a hub does not fit.
    const char *hub_2nd = "IUSB3\\ROOT_HUB30&VID_8086&PID_1E31&REV_0004";
    const char *hub_4th = "iusb3\\root_hub30&vid_8086&pid_8c31";
    CHECK_EQ(validity_of("usb\\intel_2nd\\", 61, 64, 1, hub_2nd), 1);
    CHECK_EQ(validity_of("usb\\intel_2nd\\", 61, 64, 1, hub_4th), 0);
    CHECK_EQ(validity_of("usb\\intel_4th\\", 61, 64, 1, hub_4th), 1);
    CHECK_EQ(validity_of("usb\\intel_4th\\", 61, 64, 1), 0);
}

TEST(catalog_os_attribute_names_this_windows) {
    // The attribute can list several versions, and one equal to the running Windows raises the
    // validity from 1 to 2. A list without it leaves 1, as on 6.2 here. The last row shows that
    // the x86 key is read on 64-bit Windows too.
    struct {
        int32_t key;
        const char *attr;
        int32_t os, bits;
        int32_t validity;
    } cases[] = {
        {VERSIONKEY_CATALOGFILE, "2:6.0,2:6.1", 61, 32, 2},
        {VERSIONKEY_CATALOGFILE, "2:6.0,2:6.1", 62, 32, 1},
        {VERSIONKEY_CATALOGFILE_NTAMD64, "2:6.1", 61, 64, 2},
        {VERSIONKEY_CATALOGFILE_NTAMD64, "2:6.1", 61, 32, 1}, // key 7 is not read on 32-bit Windows
        {VERSIONKEY_CATALOGFILE_NTX86, "2:5.1", 51, 64, 2},
    };
    for (auto &c : cases) {
        world_t w;
        world_init(&w, c.os, c.bits);
        fx::device(&w.m.state, {"PCI\\VEN_1"});
        fx::inf_spec_t shape;
        shape.catalog[c.key] = "a.cat";
        shape.osattr[c.key] = c.attr;
        fx::simple_inf_t s = fx::simple(w.drp, shape);
        fx::line(w.drp, s.manufacturer, {"PCI\\VEN_1"});
        world_match(&w);
        hwidmatch_t *h = fx::cand(&w.run, 0, 0);
        CHECK_EQ(h->validity, c.validity);
        CHECK_EQ(hwidmatch_catvalid(h, &w.m.state), c.validity == 2);
        world_free(&w);
    }
}

TEST(status_against_the_installed_driver) {
    enum { NONE = -1 };
    // With a driver present, the status joins a date part and a score part, both seen from the
    // candidate: its INF of 2012 is NEW against a driver of 2010 and OLD against one of 2013.
    struct {
        uint32_t problem;
        int with_driver;
        const char *matching_id;
        int32_t driver_year;
        int32_t driver_catalog; // signed installed driver scores 0x0000xxxx
        const char *path; // a "matchver\" path with DriverVer 8 makes the candidate invalid on Windows 7
        int32_t status;
    } cases[] = {
        // Disabled: never missing; date and score bits, or BETTER without a driver.
        {22, 1, "PCI\\VEN_1", 2010, 0, "drv\\", STATUS_NEW | STATUS_BETTER},
        {22, 0, "", 0, 0, "drv\\", STATUS_BETTER},
        {0, 0, "", 0, 0, "drv\\", STATUS_BETTER},
        {0, 0, "", 0, 0, "matchver\\", STATUS_BETTER | STATUS_INVALID},
        {28, 0, "", 0, 0, "drv\\", STATUS_MISSING},
        {28, 0, "", 0, 0, "matchver\\", STATUS_MISSING}, // missing, without INVALID
        {0, 1, "pci\\cc_0300", 2010, 0, "drv\\", STATUS_MISSING},
        {0, 1, "PCI\\VEN_1", 2012, 0, "drv\\", STATUS_CUR | STATUS_BETTER},
        {0, 1, "PCI\\VEN_1", 2013, 0, "drv\\", STATUS_OLD | STATUS_BETTER},
        {0, 1, "PCI\\VEN_1", 2012, CATALOG_BIT_NTAMD64, "drv\\", STATUS_CUR | STATUS_WORSE},
        {0, 1, "PCI\\VEN_1", 2011, 0, "matchver\\", STATUS_NEW | STATUS_BETTER | STATUS_INVALID},
    };
    for (auto &c : cases) {
        world_t w;
        world_init(&w, 61, 64);
        int32_t d = fx::device(&w.m.state, {"PCI\\VEN_1"}, {}, c.problem);
        if (c.with_driver) {
            fx::driver_spec_t drv;
            drv.matching_id = c.matching_id;
            drv.version.year = c.driver_year;
            // 0 leaves the driver unsigned, with 0xC0000000 in its score, so the candidate's
            // 0x80FF0000 is better. The amd64 bit gives the driver a score of 0 and makes the
            // candidate worse.
            drv.catalogfile = c.driver_catalog;
            drv.identifierscore = 0;
            fx::driver(&w.m.state, d, drv);
        }
        fx::inf_spec_t shape; // unsigned, dated 1.1.2012
        shape.path = c.path;
        // 8 matters only in a matchver folder, which wants 7 on Windows 6.1.
        shape.version.ver1 = 8;
        fx::simple_inf_t s = fx::simple(w.drp, shape);
        fx::line(w.drp, s.manufacturer, {"PCI\\VEN_1"});
        world_match(&w);
        CHECK_EQ(fx::cand(&w.run, 0, 0)->status, c.status);
        world_free(&w);
    }
}

TEST(equal_scores_are_same) {
    world_t w;
    world_init(&w, 61, 64);
    int32_t d = fx::device(&w.m.state, {"PCI\\VEN_1"});
    fx::driver_spec_t drv; // unsigned, no ".nt", feature 255, first ID: the candidate's score exactly
    drv.matching_id = "PCI\\VEN_1";
    drv.feature = 255;
    fx::driver(&w.m.state, d, drv);
    fx::line_spec_t line;
    // An install section without ".nt" puts the candidate at 0xC0000000 + 255 * 0x10000 =
    // 0xC0FF0000, equal to the driver.
    line.picked = "ddinstall";
    fx::simple_inf_t s = fx::simple(w.drp);
    fx::line(w.drp, s.manufacturer, {"PCI\\VEN_1"}, line);
    world_match(&w);
    hwidmatch_t *h = fx::cand(&w.run, 0, 0);
    CHECK_EQ(h->score, calc_driverscore(&w.m.state.drivers_list[0], &w.m.state));
    // The date is judged apart from the score, so NEW can stand next to SAME.
    CHECK_EQ(h->status, STATUS_NEW | STATUS_SAME);
    world_free(&w);
}

TEST(not_found_status) {
    // Without a driver, problem code 0 gives STANDARD and the other codes tried give MISSING. With
    // a driver, the class ID PCI\CC_0300 or a problem under the Microsoft provider gives MISSING;
    // otherwise that provider or an empty matching ID gives STANDARD, and the remaining rows are
    // UNKNOWN.
    struct {
        uint32_t problem;
        int with_driver;
        const char *provider;
        const char *matching_id;
        int32_t status;
    } cases[] = {
        {0, 0, "", "", STATUS_NF_STANDARD},
        {28, 0, "", "", STATUS_NF_MISSING},
        {22, 0, "", "", STATUS_NF_MISSING}, // disabled without a driver
        {22, 1, "Vendor", "PCI\\VEN_9", STATUS_NF_UNKNOWN},
        {0, 1, "Microsoft", "PCI\\VEN_9", STATUS_NF_STANDARD},
        {0, 1, "microsoft", "PCI\\VEN_9", STATUS_NF_UNKNOWN}, // provider compared case-sensitively
        {0, 1, "Vendor", "", STATUS_NF_STANDARD},
        {0, 1, "Vendor", "PCI\\VEN_9", STATUS_NF_UNKNOWN},
        {0, 1, "Microsoft", "PCI\\CC_0300", STATUS_NF_MISSING},
        {10, 1, "Microsoft", "PCI\\VEN_9", STATUS_NF_MISSING},
    };
    for (auto &c : cases) {
        world_t w;
        world_init(&w, 61, 64);
        int32_t d = fx::device(&w.m.state, {"PCI\\VEN_9"}, {}, c.problem);
        if (c.with_driver) {
            fx::driver_spec_t drv;
            drv.provider = c.provider;
            drv.matching_id = c.matching_id;
            fx::driver(&w.m.state, d, drv);
        }
        // The driverpack holds no INF, so no candidate can turn up and the device itself gets the
        // status.
        world_match(&w);
        CHECK_EQ(fx::dev(&w.run, 0)->num_matches, 0);
        CHECK_EQ(fx::dev(&w.run, 0)->status, c.status);
        world_free(&w);
    }
}
