/*
 * Binds candidates to the records of a small driverpack and checks what the getters find on the
 * way from hardware ID to models line, manufacturer, INF and pack. pack_init builds that pack with
 * one INF, one line and two IDs. The first test reads it intact; the second breaks its links one
 * after another and expects empty values in place of stray data.
 */
#include "engine/match/candidate.h"

#include "match_fixture.h"
#include "tests/support/check.h"

namespace {

struct pack_t {
    fx::library_t lib;
    driverpack_t *drp;
    int32_t first; // hwid_t of the line
};

// Nearly all values differ from one another, so a getter that reads the wrong field shows up.
// finish() is not called, because the tests bind by record index and need no lookup by code.
void pack_init(pack_t *p) {
    fx::library_init(&p->lib);
    p->drp = fx::pack(&p->lib, "net.7z");
    fx::inf_spec_t shape;
    shape.path = "net\\intel\\";
    shape.name = "e1000.inf";
    shape.version = {3, 4, 2011, 8, 1, 2, 3};
    shape.checksum = -5;
    shape.catalog[VERSIONKEY_CATALOGFILE_NTX86] = "e1000.cat";
    shape.osattr[VERSIONKEY_CATALOGFILE_NTX86] = "2:5.1";
    fx::simple_inf_t s = fx::simple(p->drp, shape, {"intel", "ntx86.5.1"});
    fx::line_spec_t line;
    line.section_index = 1;
    line.desc = "Intel(R) PRO/1000";
    line.install = "E1000.Install";
    line.picked = "e1000.install.ntx86";
    line.feature = 5;
    // The first ID is given in lower case; the second test expects it back in upper case.
    p->first = fx::line(p->drp, s.manufacturer, {"pci\\ven_8086&dev_100e", "PCI\\VEN_8086"}, line);
}

} // namespace

TEST(walk_from_a_bound_record) {
    pack_t p;
    pack_init(&p);
    hwidmatch_t a{}, b{};
    // The second ID of the line, hence position 1 and "PCI\VEN_8086" below. Two candidates bound
    // to the same record must read alike.
    hwidmatch_bind(&a, p.drp, p.first + 1);
    hwidmatch_bind(&b, p.drp, p.first + 1);
    for (hwidmatch_t *h : {&a, &b}) {
        CHECK(wview_t(hwidmatch_getdrppath(h)) == wview_t(W_("drivers")));
        CHECK(wview_t(hwidmatch_getdrpfilename(h)) == wview_t(W_("net.7z")));
        CHECK_EQ(hwidmatch_getinfpath(h), "net\\intel\\");
        CHECK_EQ(hwidmatch_getinffilename(h), "e1000.inf");
        CHECK_EQ(hwidmatch_getversionkey(h, VERSIONKEY_CATALOGFILE_NTX86), "e1000.cat");
        CHECK_EQ(hwidmatch_getcatosattr(h, VERSIONKEY_CATALOGFILE_NTX86), "2:5.1");
        CHECK_EQ(hwidmatch_getversion(h)->year, 2011);
        CHECK_EQ(hwidmatch_getversion(h)->ver4, 3);
        CHECK_EQ(hwidmatch_getinfchecksum(h), -5);
        CHECK_EQ(hwidmatch_getmanufacturer(h), "Maker");
        char section[SECTION_NAME_MAX];
        hwidmatch_getsection(h, section);
        CHECK_EQ(section, "intel.ntx86.5.1");
        // Section 0 is the base name alone, so nothing may be joined to it.
        driverpack_getsection(p.drp, section, 0, 0);
        CHECK_EQ(section, "intel"); // no trailing '.'
        CHECK_EQ(hwidmatch_getdesc(h), "Intel(R) PRO/1000");
        CHECK_EQ(hwidmatch_getinstallsection(h), "E1000.Install");
        CHECK_EQ(hwidmatch_getinstallsectionnt(h), "e1000.install.ntx86");
        CHECK_EQ(hwidmatch_getfeaturescore(h), 5);
        CHECK_EQ(hwidmatch_getinfpos(h), 1);
        CHECK_EQ(hwidmatch_gethwid(h), "PCI\\VEN_8086");
    }
    // Keys the INF does not have, and numbers that are no keys, read as empty texts.
    for (int32_t key : std::initializer_list<int32_t>{-1, VERSIONKEY_CLASS, VERSIONKEY_CATALOGFILE,
                                                      VERSIONKEY_CATALOGFILE_NTAMD64, VERSIONKEY_COUNT})
        CHECK_EQ(hwidmatch_getversionkey(&a, key), "");
    // pack_init gave an OS attribute to the NTX86 catalog and to no other key.
    for (int32_t key : std::initializer_list<int32_t>{0, VERSIONKEY_CATALOGFILE,
                                                      VERSIONKEY_CATALOGFILE_NTAMD64, VERSIONKEY_DRIVERVER})
        CHECK_EQ(hwidmatch_getcatosattr(&a, key), "");
    fx::library_free(&p.lib);
}

// Records that lead nowhere (a damaged index) read as empty records, never as another's.
TEST(damaged_records_read_as_empty) {
    pack_t p;
    pack_init(&p);
    hwidmatch_t h{};
    // The pack has two ID records, so 99 lies past the end and even the ID reads as empty.
    hwidmatch_bind(&h, p.drp, 99);
    CHECK_EQ(hwidmatch_gethwid(&h), "");
    CHECK_EQ(hwidmatch_getdesc(&h), "");
    // Here the ID record is sound but its link to the line is dead: the ID can still be read,
    // while everything reached through the line comes back empty.
    p.drp->HWID_list[p.first].desc_index = 1000;
    hwidmatch_bind(&h, p.drp, p.first);
    CHECK_EQ(hwidmatch_getdesc(&h), "");
    CHECK_EQ(hwidmatch_getinfpath(&h), "");
    CHECK_EQ(hwidmatch_gethwid(&h), "PCI\\VEN_8086&DEV_100E");
    // Restores that link so that the damage further along the path can be reached.
    p.drp->HWID_list[p.first].desc_index = 0;
    p.drp->desc_list[0].desc = p.drp->text_handle.used + 10;
    p.drp->desc_list[0].section_index = 7;
    // The inflated count lets section index 7 pass a check against sections_n. The offset list
    // would then need 2^30 bytes, so it takes a check against the heap's size to catch it.
    p.drp->manufacturer_list[0].sections_n = 1 << 28;
    char section[SECTION_NAME_MAX];
    hwidmatch_getsection(&h, section);
    // Base name and decoration both read as empty, which leaves the joining dot.
    CHECK_EQ(section, ".");
    CHECK_EQ(hwidmatch_getdesc(&h), "");
    // Never bound, so it has no driverpack at all; the getters must still return an empty text and
    // a zero version.
    hwidmatch_t empty{};
    CHECK_EQ(hwidmatch_getinfpath(&empty), "");
    CHECK_EQ(hwidmatch_getversion(&empty)->year, 0);
    fx::library_free(&p.lib);
}
