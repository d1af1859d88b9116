/*
 * Runs the matcher over small invented machines and driver libraries and checks which candidates
 * each device gets, how they score and how they are ordered. Most tests follow one path:
 * world_init, then devices, driverpacks and INF lines, then world_match, then reads through
 * fx::dev and fx::cand, and last world_free. The two sorting tests skip that path and fill the
 * arrays of a matcher by hand, so that they control the fields being compared.
 */
#include "engine/match/matcher.h"

#include <random>
#include <vector>

#include "engine/match/score.h"
#include "engine/match/validity.h"
#include "match_fixture.h"
#include "tests/support/check.h"

namespace {

// The result in run points into the other two members: a candidate holds its driverpack, a device
// entry its device. Both have to outlive the run.
struct world_t {
    fx::machine_t m;
    fx::library_t lib;
    fx::run_t run;
};

void world_init(world_t *w, int32_t ver = 61, int32_t bits = 64) {
    fx::machine_init(&w->m, ver, bits);
    fx::library_init(&w->lib);
}

void world_match(world_t *w) {
    for (driverpack_t *drp : w->lib.col.driverpack_list) fx::finish(drp);
    fx::match(&w->run, &w->m.state, &w->lib.col);
}

// Releases in the reverse order of building, the run first because it refers to the library and
// the machine. The same world_t can then be set up again with world_init.
void world_free(world_t *w) {
    fx::unmatch(&w->run);
    fx::library_free(&w->lib);
    fx::machine_free(&w->m);
}

std::string hwid_of(world_t *w, int32_t device, int32_t k) {
    return hwidmatch_gethwid(fx::cand(&w->run, device, k));
}

} // namespace

TEST(colliding_codes_do_not_make_candidates) {
    const char *wanted = "PCI\\VEN_8086&DEV_009E", *other = "PCI\\VEN_8086&DEV_01E8";
    // 21 is the length of both IDs without the terminator. The test proves something only while
    // these two texts share a hash code, so a change of the hash function stops it here instead of
    // letting it pass for nothing.
    REQUIRE(hash_getcode(wanted, 21) == hash_getcode(other, 21));
    world_t w;
    world_init(&w);
    // The lookup upper-cases a device's ID, so this one lands on the same code as the library's
    // only ID and has to be rejected by comparing the text.
    fx::device(&w.m.state, {"pci\\ven_8086&dev_009e"});
    fx::device(&w.m.state, {"PCI\\VEN_8086&DEV_01E8"});
    driverpack_t *drp = fx::pack(&w.lib, "chipset.7z");
    fx::simple_inf_t s = fx::simple(drp);
    fx::line(drp, s.manufacturer, {other});
    world_match(&w);
    CHECK_EQ(fx::dev(&w.run, 0)->num_matches, 0);
    CHECK_EQ(fx::dev(&w.run, 0)->status, STATUS_NF_STANDARD);
    REQUIRE(fx::dev(&w.run, 1)->num_matches == 1);
    CHECK_EQ(hwid_of(&w, 1, 0), other);
    world_free(&w);

    // With both IDs in the library each device gets exactly its own.
    world_init(&w);
    fx::device(&w.m.state, {wanted});
    drp = fx::pack(&w.lib, "chipset.7z");
    s = fx::simple(drp);
    fx::line(drp, s.manufacturer, {other});
    fx::line(drp, s.manufacturer, {wanted});
    world_match(&w);
    REQUIRE(fx::dev(&w.run, 0)->num_matches == 1);
    CHECK_EQ(hwid_of(&w, 0, 0), wanted);
    world_free(&w);
}

TEST(one_id_looked_up_alone) {
    world_t w;
    world_init(&w);
    fx::device(&w.m.state, {"PCI\\VEN_1"});
    for (const char *name : {"a.7z", "b.7z"}) {
        driverpack_t *drp = fx::pack(&w.lib, name);
        fx::simple_inf_t s = fx::simple(drp);
        fx::line(drp, s.manufacturer, {"PCI\\VEN_7", "USB\\ROOT_HUB"});
    }
    world_match(&w);
    devicematch_t *dm = fx::dev(&w.run, 0);
    REQUIRE(dm->num_matches == 0);
    dm->num_matches = 0;
    // The regular match left one empty slot for this device, and new candidates are appended after
    // it. Moving the start to the item count, 1 here, makes fx::cand read the appended records.
    dm->start_matches = w.run.matcher.hwidmatch_handle.itemcount;
    // A writable array is needed, as matcher_findhwid upper-cases the ID in place.
    char id[] = "usb\\root_hub";
    matcher_findhwid(&w.run.matcher, dm, id, 3, 0);
    CHECK_EQ(id, "USB\\ROOT_HUB");
    REQUIRE(dm->num_matches == 2);
    CHECK(fx::cand(&w.run, 0, 0)->drp == w.lib.col.driverpack_list[0]);
    CHECK(fx::cand(&w.run, 0, 1)->drp == w.lib.col.driverpack_list[1]);
    // Position 3 among compatible IDs gives 0x2000 + 3, and standing second on the INF line adds
    // 0x1000 + 0x100, in total 0x3103.
    CHECK_EQ(fx::cand(&w.run, 0, 0)->identifierscore, 0x3000 + 0x100 + 3);
    world_free(&w);
}

TEST(devices_without_candidates_keep_one_empty_slot) {
    world_t w;
    world_init(&w);
    fx::device(&w.m.state, {});
    fx::device(&w.m.state, {"PCI\\VEN_1"});
    fx::device(&w.m.state, {"PCI\\VEN_2"}, {}, 28);
    driverpack_t *drp = fx::pack(&w.lib, "a.7z");
    fx::simple_inf_t s = fx::simple(drp);
    fx::line(drp, s.manufacturer, {"PCI\\VEN_1"});
    world_match(&w);
    CHECK_EQ(w.run.matcher.devicematch_handle.itemcount, 3);
    // One real candidate plus an empty slot for each of the two devices without any gives 3, so
    // the start indexes are 0, 1 and 2.
    CHECK_EQ(w.run.matcher.hwidmatch_handle.itemcount, 3);
    CHECK_EQ(fx::dev(&w.run, 0)->num_matches, 0);
    CHECK_EQ(fx::dev(&w.run, 0)->status, STATUS_NF_STANDARD);
    CHECK(fx::cand(&w.run, 0, 0)->drp == nullptr);
    CHECK_EQ(fx::dev(&w.run, 1)->start_matches, 1);
    CHECK_EQ(fx::dev(&w.run, 1)->status, 0);
    CHECK_EQ(fx::dev(&w.run, 2)->start_matches, 2);
    CHECK_EQ(fx::dev(&w.run, 2)->status, STATUS_NF_MISSING);
    // A second populate starts from empty arrays.
    matcher_populate(&w.run.matcher);
    CHECK_EQ(w.run.matcher.hwidmatch_handle.itemcount, 3);
    world_free(&w);
}

TEST(identifier_scores_from_both_lists_and_duplicates) {
    world_t w;
    world_init(&w);
    // The ID is the device's second hardware ID and its first compatible ID.
    fx::device(&w.m.state, {"PCI\\VEN_1&DEV_2", "PCI\\VEN_1"}, {"PCI\\VEN_1", "PCI\\CC_03"});
    driverpack_t *drp = fx::pack(&w.lib, "a.7z");
    fx::simple_inf_t s = fx::simple(drp);
    // The ID stands second on the line, so both scores carry 0x1000 + 1 * 0x100. The device
    // position adds 1 in the hardware list and 0 in the compatible list, which itself adds 0x2000.
    fx::line(drp, s.manufacturer, {"PCI\\VEN_X", "PCI\\VEN_1"});
    world_match(&w);
    devicematch_t *dm = fx::dev(&w.run, 0);
    REQUIRE(dm->num_matches == 2);
    hwidmatch_t *first = fx::cand(&w.run, 0, 0), *second = fx::cand(&w.run, 0, 1);
    CHECK_EQ(first->identifierscore, 0x1000 + 1 * 0x100 + 1);
    CHECK_EQ(second->identifierscore, 0x3000 + 1 * 0x100 + 0);
    CHECK_EQ(first->status & STATUS_DUP, 0);
    // Both candidates come from the same INF line, so the one that sorts later is marked as a
    // duplicate.
    CHECK_EQ(second->status & STATUS_DUP, STATUS_DUP);
    CHECK(first->devicematch == dm && second->devicematch == dm);
    world_free(&w);
}

TEST(same_inf_in_two_driverpacks_is_a_duplicate) {
    world_t w;
    world_init(&w);
    fx::device(&w.m.state, {"PCI\\VEN_1"});
    for (const char *name : {"a.7z", "b.7z"}) {
        driverpack_t *drp = fx::pack(&w.lib, name);
        fx::inf_spec_t shape;
        shape.checksum = 77;
        fx::simple_inf_t s = fx::simple(drp, shape);
        fx::line(drp, s.manufacturer, {"PCI\\VEN_1"});
    }
    // A third driverpack with another INF (other checksum) is no duplicate.
    driverpack_t *drp = fx::pack(&w.lib, "c.7z");
    fx::inf_spec_t shape;
    shape.checksum = 78;
    fx::simple_inf_t s = fx::simple(drp, shape);
    fx::line(drp, s.manufacturer, {"PCI\\VEN_1"});
    world_match(&w);
    // Duplicates are marked, not dropped, so all three candidates remain.
    REQUIRE(fx::dev(&w.run, 0)->num_matches == 3);
    CHECK_EQ(fx::cand(&w.run, 0, 0)->status & STATUS_DUP, 0);
    CHECK_EQ(fx::cand(&w.run, 0, 1)->status & STATUS_DUP, STATUS_DUP);
    CHECK_EQ(fx::cand(&w.run, 0, 2)->status & STATUS_DUP, 0);
    CHECK_EQ(hwidmatch_getinfchecksum(fx::cand(&w.run, 0, 2)), 78);
    world_free(&w);
}

TEST(order_validity_score_date_decoration_folder) {
    world_t w;
    world_init(&w, 61, 64);
    fx::device(&w.m.state, {"PCI\\VEN_1"});
    driverpack_t *drp = fx::pack(&w.lib, "a.7z");
    struct {
        const char *desc;
        const char *path;
        int32_t ver1; // 8 in "matchver\" makes it invalid on Windows 7
        int32_t year;
        int32_t signed_key;  // 0: unsigned
        const char *osattr;  // catalog attribute (validity 2 when it names 6.1)
        const char *section; // decoration of the only section
    } infs[] = {
        {"invalid", "matchver\\", 8, 2014, VERSIONKEY_CATALOGFILE, nullptr, nullptr},
        {"unsigned", "drv\\", 1, 2014, 0, nullptr, nullptr},
        {"signed old", "drv\\", 1, 2010, VERSIONKEY_CATALOGFILE, nullptr, nullptr},
        {"catalog names 6.1", "drv\\", 1, 2000, 0, "2:6.1", nullptr},
        {"signed new", "drv\\", 1, 2012, VERSIONKEY_CATALOGFILE, nullptr, nullptr},
        {"signed new ntamd64", "drv\\", 1, 2012, VERSIONKEY_CATALOGFILE, nullptr, "ntamd64"},
        {"signed new ntamd64 7x64", "drv\\7x64\\", 1, 2012, VERSIONKEY_CATALOGFILE, nullptr, "ntamd64"},
    };
    int32_t checksum = 1;
    for (auto &i : infs) {
        fx::inf_spec_t shape;
        shape.path = i.path;
        shape.version.ver1 = i.ver1;
        shape.version.year = i.year;
        shape.checksum = checksum++;
        if (i.signed_key) shape.catalog[i.signed_key] = "a.cat";
        if (i.osattr) {
            // The attribute sits under the same key as its catalog, and this key is read here
            // because the machine is 64-bit.
            shape.catalog[VERSIONKEY_CATALOGFILE_NTAMD64] = "b.cat";
            shape.osattr[VERSIONKEY_CATALOGFILE_NTAMD64] = i.osattr;
        }
        fx::simple_inf_t s = i.section ? fx::simple(drp, shape, {"m", i.section}) : fx::simple(drp, shape);
        fx::line_spec_t line;
        line.desc = i.desc;
        line.section_index = i.section ? 1 : 0;
        fx::line(drp, s.manufacturer, {"PCI\\VEN_1"}, line);
    }
    world_match(&w);
    // Validity goes first: 2 leads despite its date in 2000, and 0 comes last despite its date in
    // 2014. Then signed beats unsigned on score, 2012 beats 2010, the fitting decoration scores
    // 100 against 1, and the 7x64 folder scores 7 against 0.
    const char *expected[] = {"catalog names 6.1",
                              "signed new ntamd64 7x64",
                              "signed new ntamd64",
                              "signed new",
                              "signed old",
                              "unsigned",
                              "invalid"};
    REQUIRE(fx::dev(&w.run, 0)->num_matches == 7);
    for (int32_t k = 0; k < 7; k++) CHECK_EQ(hwidmatch_getdesc(fx::cand(&w.run, 0, k)), expected[k]);
    world_free(&w);
}

// The result must be exactly that of a selection sort with whole-record swaps.
TEST(sort_is_the_selection_sort) {
    std::mt19937 rng(7);
    for (int32_t round = 0; round < 200; round++) {
        // The first 150 rounds sort 2 to 13 records, the other 50 rounds 2 to 301.
        int32_t n = 2 + static_cast<int32_t>(rng() % (round < 150 ? 12 : 300));
        state_t state;
        state_init(&state);
        collection_t col;
        collection_init(&col, W_("d"), W_("i"), W_("t"), 0);
        matcher_t m;
        matcher_init(&m, &state, &col);
        auto *dm = static_cast<devicematch_t *>(heap_allocitem_ptr(&m.devicematch_handle));
        dm->num_matches = n;
        std::vector<hwidmatch_t> expected;
        for (int32_t i = 0; i < n; i++) {
            auto *h = static_cast<hwidmatch_t *>(heap_allocitem_ptr(&m.hwidmatch_handle));
            h->HWID_index = i; // identifies the record
            // Few distinct values, and a score of 5 in about two of three draws, make many ties.
            // These carry the comparison to its later fields and bring up equal records, whose
            // order depends on the sorting method.
            h->validity = static_cast<int32_t>(rng() % 3);
            h->score = rng() % 3 ? 5 : static_cast<uint32_t>(rng());
            h->decorscore = static_cast<int32_t>(rng() % 2);
            h->ostagscore = static_cast<int32_t>(rng() % 2);
            h->status = static_cast<int32_t>(rng() % 2);
            expected.push_back(*h);
        }
        // A negative hwidmatch_cmp means the second record is better. The strict test keeps the
        // first of several equally good ones, and the swap moves the displaced record to where the
        // best one stood.
        for (int32_t i = 0; i + 1 < n; i++) {
            int32_t best = i;
            for (int32_t j = i + 1; j < n; j++)
                if (hwidmatch_cmp(&expected[best], &expected[j]) < 0) best = j;
            if (best != i) std::swap(expected[i], expected[best]);
        }
        bool same = true;
        for (int32_t i = 0; i < n; i++) same = same && m.hwidmatch_list[i].HWID_index == i;
        matcher_sort(&m);
        for (int32_t i = 0; i < n; i++)
            same = same && m.hwidmatch_list[i].HWID_index == expected[i].HWID_index;
        CHECK(same);
        matcher_free(&m);
        collection_free(&col);
        state_free(&state);
    }
}

TEST(swap_moves_equal_candidates) {
    // x and z rank equal, y best: [x, z, y] sorts to [y, z, x].
    state_t state;
    state_init(&state);
    collection_t col;
    collection_init(&col, W_("d"), W_("i"), W_("t"), 0);
    matcher_t m;
    matcher_init(&m, &state, &col);
    auto *dm = static_cast<devicematch_t *>(heap_allocitem_ptr(&m.devicematch_handle));
    dm->num_matches = 3;
    for (int32_t validity : {1, 1, 2}) {
        auto *h = static_cast<hwidmatch_t *>(heap_allocitem_ptr(&m.hwidmatch_handle));
        h->HWID_index = m.hwidmatch_handle.itemcount - 1;
        h->validity = validity;
    }
    matcher_sort(&m);
    // Record 2 is best and swaps with 0, which gives [2, 1, 0]; 1 and 0 rank equal, so nothing
    // moves after that. A stable sort would give [2, 0, 1].
    CHECK_EQ(m.hwidmatch_list[0].HWID_index, 2);
    CHECK_EQ(m.hwidmatch_list[1].HWID_index, 1);
    CHECK_EQ(m.hwidmatch_list[2].HWID_index, 0);
    matcher_free(&m);
    collection_free(&col);
    state_free(&state);
}

TEST(device_entries_stay_put_while_the_array_grows) {
    world_t w;
    world_init(&w);
    // Candidates point back to their device entry. If the entry array moved while growing to 3000
    // entries, pointers taken earlier would be stale, and the comparison in the loop below would
    // show it.
    const int32_t devices = 3000;
    for (int32_t i = 0; i < devices; i++) fx::device(&w.m.state, {"PCI\\VEN_1"});
    driverpack_t *drp = fx::pack(&w.lib, "a.7z");
    fx::simple_inf_t s = fx::simple(drp);
    fx::line(drp, s.manufacturer, {"PCI\\VEN_1"});
    world_match(&w);
    bool ok = true;
    for (int32_t i = 0; i < devices; i++) {
        ok = ok && fx::dev(&w.run, i)->num_matches == 1;
        ok = ok && fx::cand(&w.run, i, 0)->devicematch == fx::dev(&w.run, i);
        ok = ok && fx::dev(&w.run, i)->device == &w.m.state.devices_list[i];
    }
    CHECK(ok);
    world_free(&w);
}

// One library, every Windows version and bitness, real or emulated: each candidate is valid
// exactly where its decoration or folder fits, and the signed one leads where it counts as signed.
TEST(every_windows_version_and_bitness) {
    struct {
        int32_t ver, bits;
    } systems[] = {{50, 32}, {51, 32}, {51, 64}, {60, 32}, {60, 64}, {61, 32},
                   {61, 64}, {62, 32}, {62, 64}, {63, 32}, {63, 64}};
    for (int emulated = 0; emulated < 2; emulated++)
        for (auto &os : systems) {
            world_t w;
            if (emulated) {
                // The real machine is another one; the emulation settings make it this one.
                world_init(&w, os.ver == 61 ? 63 : 61, os.bits == 64 ? 32 : 64);
                // These settings are globals that state_applyemulation takes over into the state.
                // They are cleared right after the call, since left set they could reach later
                // worlds.
                virt_ver = os.ver;
                virt_arch = os.bits;
                state_applyemulation(&w.m.state);
                virt_ver = virt_arch = 0;
            } else {
                world_init(&w, os.ver, os.bits);
            }
            fx::device(&w.m.state, {"PCI\\VEN_1&DEV_1"}, {"PCI\\VEN_1"});
            driverpack_t *drp = fx::pack(&w.lib, "a.7z");
            fx::inf_spec_t decorated;
            decorated.checksum = 1;
            fx::simple_inf_t d = fx::simple(drp, decorated, {"models", "ntx86", "ntamd64"});
            fx::line_spec_t x86, amd64;
            x86.section_index = 1;
            x86.desc = "x86";
            amd64.section_index = 2;
            amd64.desc = "amd64";
            fx::line(drp, d.manufacturer, {"PCI\\VEN_1&DEV_1"}, x86);
            fx::line(drp, d.manufacturer, {"PCI\\VEN_1&DEV_1"}, amd64);
            fx::inf_spec_t signed64;
            signed64.checksum = 2;
            signed64.path = "all\\7x64\\";
            signed64.catalog[VERSIONKEY_CATALOGFILE_NTAMD64] = "s.cat";
            fx::simple_inf_t s = fx::simple(drp, signed64);
            fx::line_spec_t plain;
            plain.desc = "signed64";
            fx::line(drp, s.manufacturer, {"PCI\\VEN_1"}, plain);
            fx::inf_spec_t vista;
            vista.checksum = 3;
            vista.path = "matchver\\";
            // In a matchver folder a driver version starting with 6 fits Windows 6.0 and none of
            // the other systems listed.
            vista.version.ver1 = 6;
            fx::simple_inf_t v = fx::simple(drp, vista);
            fx::line_spec_t vl;
            vl.desc = "vista";
            fx::line(drp, v.manufacturer, {"PCI\\VEN_1"}, vl);
            world_match(&w);
            REQUIRE(fx::dev(&w.run, 0)->num_matches == 4);
            bool is64 = os.bits == 64;
            for (int32_t k = 0; k < 4; k++) {
                hwidmatch_t *h = fx::cand(&w.run, 0, k);
                std::string desc = hwidmatch_getdesc(h);
                // The signed INF is undecorated and outside a matchver folder, so it stays valid
                // on each system, even on 32-bit ones where it counts as unsigned.
                int32_t valid = desc == "x86"     ? !is64
                                : desc == "amd64" ? is64
                                : desc == "vista" ? os.ver == 60
                                                  : 1;
                CHECK_EQ(h->validity, valid);
                if (desc == "signed64") {
                    // The compatible ID, first on its line; ".nt" install section; feature 255.
                    uint32_t ident = 0x2000;
                    // On 6.1 this gives 0x00FF2000 for 64-bit and 0x80FF2000 for 32-bit. On 32-bit
                    // 5.1 it gives 0xA000, as the feature score is left out before Vista and the
                    // signature part sits 16 bits lower.
                    uint32_t expected = os.ver < 60 ? ident + (is64 ? 0 : 0x8000)
                                                    : (is64 ? 0 : 0x80000000u) + 255 * 0x10000u + ident;
                    CHECK_EQ(h->score, expected);
                    // 1 for having an OS folder, 2 for Windows 6.1 or later, 4 for 64-bit: 7 on
                    // 64-bit 6.1, 5 on 64-bit 6.0, 1 on 32-bit 5.1.
                    CHECK_EQ(h->ostagscore, 1 + (os.ver >= 61 ? 2 : 0) + (is64 ? 4 : 0));
                }
            }
            // Where the compatible-ID match counts as signed it leads; elsewhere the hardware-ID match,
            // whose identifier score is lower, does.
            CHECK_EQ(hwidmatch_getdesc(fx::cand(&w.run, 0, 0)), std::string(is64 ? "signed64" : "x86"));
            world_free(&w);
        }
}
