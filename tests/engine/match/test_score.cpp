/*
 * Checks the calculations behind a candidate's rank: identifier, signature, feature, decoration
 * and folder scores, and the comparisons of dates, versions and unsigned scores. Several tests are
 * tables of inputs and exact results, with state_for supplying a state that has only the Windows
 * version and bitness set. Where catalogs matter, one_init binds a candidate to an INF line
 * without running the matcher. For identifier and total scores lower is better, while higher
 * decoration and folder scores win.
 */
#include "engine/match/score.h"

#include "engine/inf/decor.h"
#include "match_fixture.h"
#include "tests/support/check.h"

namespace {

struct os_t {
    int32_t ver;
    int32_t bits;
};

state_t state_for(int32_t ver, int32_t bits) {
    state_t s{};
    fx::os(&s, ver, bits);
    return s;
}

// A candidate whose INF has the given catalog keys, in a driverpack of its own.
struct one_t {
    fx::library_t lib;
    hwidmatch_t h{};
};

// The signature depends on which catalog keys are set, so one file name serves for all of them.
// The caller frees lib, and h must not be used after that.
void one_init(one_t *o, std::initializer_list<int32_t> catalog_keys, const char *path = "drv\\") {
    fx::library_init(&o->lib);
    driverpack_t *drp = fx::pack(&o->lib, "a.7z");
    fx::inf_spec_t shape;
    shape.path = path;
    for (int32_t k : catalog_keys) shape.catalog[k] = "x.cat";
    fx::simple_inf_t s = fx::simple(drp, shape);
    hwidmatch_bind(&o->h, drp, fx::line(drp, s.manufacturer, {"PCI\\VEN_1"}));
}

} // namespace

TEST(identifier_score_table) {
    struct {
        int32_t pos, is_hwid, infpos;
        uint32_t score;
    } cases[] = {
        {0, 1, 0, 0},      {2, 1, 0, 2},       {1, 1, 2, 0x1201},   {0, 0, 0, 0x2000},
        {3, 0, 1, 0x3103}, {-1, 1, -1, 0xEFF}, {-1, 0, -1, 0x2EFF},
    };
    // The score is the device position, plus 0x2000 for a compatible ID, plus 0x1000 + infpos *
    // 0x100 if infpos is not 0. So (3, 0, 1) gives 3 + 0x2000 + 0x1100 = 0x3103, and (-1, 1, -1)
    // gives 0x1000 - 0x100 - 1 = 0xEFF.
    for (auto &c : cases)
        CHECK_EQ(static_cast<uint32_t>(calc_identscore(c.pos, c.is_hwid, c.infpos)), c.score);
}

TEST(signed_depends_on_bitness) {
    one_t amd64, ia64, plain;
    one_init(&amd64, {VERSIONKEY_CATALOGFILE_NTAMD64});
    one_init(&ia64, {VERSIONKEY_CATALOGFILE_NTIA64});
    one_init(&plain, {VERSIONKEY_CATALOGFILE, VERSIONKEY_CATALOGFILE_NTX86});
    CHECK_EQ(hwidmatch_catalogbits(&amd64.h), CATALOG_BIT_NTAMD64);
    CHECK_EQ(hwidmatch_catalogbits(&plain.h), CATALOG_BIT_CATALOGFILE | CATALOG_BIT_NTX86);
    state_t xp32 = state_for(51, 32), xp64 = state_for(51, 64);
    // 0 means signed, 0x8000 unsigned with an ".nt" install section, and 0xC000 unsigned without
    // one.
    CHECK_EQ(calc_signature(hwidmatch_catalogbits(&amd64.h), &xp64, 0), 0);
    CHECK_EQ(calc_signature(hwidmatch_catalogbits(&amd64.h), &xp32, 0), 0xC000);
    CHECK_EQ(calc_signature(hwidmatch_catalogbits(&amd64.h), &xp32, 1), 0x8000);
    CHECK_EQ(calc_signature(hwidmatch_catalogbits(&ia64.h), &xp64, 0), 0);
    CHECK_EQ(calc_signature(hwidmatch_catalogbits(&plain.h), &xp32, 0), 0);
    CHECK_EQ(calc_signature(CATALOG_BIT_NTX86, &xp64, 0), 0xC000);
    for (one_t *o : {&amd64, &ia64, &plain}) fx::library_free(&o->lib);
}

TEST(score_formula_by_windows_version) {
    state_t w7 = state_for(61, 32), xp = state_for(51, 32), vista = state_for(60, 64);
    // Unsigned without ".nt": behind every signed candidate on Vista and later.
    CHECK_EQ(calc_score(0, 5, 0x1201, &w7, 0), 0xC0000000u + 5 * 0x10000u + 0x1201);
    // From Vista on the signature part moves up 16 bits, above the feature score: 0x80000000 +
    // 0x50000 + 0x1201 = 0x80051201.
    CHECK_EQ(calc_score(0, 5, 0x1201, &w7, 1), 0x80000000u + 5 * 0x10000u + 0x1201);
    CHECK_EQ(calc_score(CATALOG_BIT_NT, 255, 3, &w7, 0), 255 * 0x10000u + 3);
    CHECK_EQ(calc_score(CATALOG_BIT_NTAMD64, 0, 3, &vista, 0), 3u);
    // Before Vista the feature score does not count.
    CHECK_EQ(calc_score(0, 5, 0x1201, &xp, 0), 0x1201u + 0xC000);
    CHECK_EQ(calc_score(0, 5, 0x1201, &xp, 1), 0x1201u + 0x8000);
    CHECK_EQ(calc_score(CATALOG_BIT_CATALOGFILE, 200, 7, &xp, 0), 7u);
    // Negative identifier scores wrap.
    CHECK_EQ(calc_score(CATALOG_BIT_NT, 0, -1, &xp, 0), 0xFFFFFFFFu);
}

TEST(nofeaturescore_makes_feature_scores_equal) {
    state_t w8 = state_for(62, 64);
    // flags is global, so the bit is cleared again before the second comparison and the tests that
    // follow.
    flags |= FLAG_NOFEATURESCORE;
    CHECK_EQ(calc_score(CATALOG_BIT_NT, 1, 4, &w8, 0), calc_score(CATALOG_BIT_NT, 200, 4, &w8, 0));
    flags &= ~FLAG_NOFEATURESCORE;
    CHECK(calc_score(CATALOG_BIT_NT, 1, 4, &w8, 0) < calc_score(CATALOG_BIT_NT, 200, 4, &w8, 0));
}

TEST(installed_driver_score) {
    fx::machine_t m;
    fx::machine_init(&m, 61, 64);
    int32_t d = fx::device(&m.state, {"PCI\\VEN_1"});
    fx::driver_spec_t unsigned_nt;
    unsigned_nt.section_ext = ".NTamd64"; // found ignoring case
    unsigned_nt.feature = 2;
    unsigned_nt.identifierscore = 0x1100;
    fx::driver(&m.state, d, unsigned_nt);
    // Signature 0x80000000, feature 0x20000 and identifier 0x1100 add up to 0x80021100. The
    // formula is the one used for candidates, so the two scores can be compared.
    CHECK_EQ(calc_driverscore(&m.state.drivers_list[0], &m.state), 0x80000000u + 2 * 0x10000u + 0x1100);
    fx::driver_spec_t signed_plain;
    signed_plain.catalogfile = CATALOG_BIT_NTAMD64;
    fx::driver(&m.state, d, signed_plain);
    CHECK_EQ(calc_driverscore(&m.state.drivers_list[1], &m.state), 0u);
    fx::machine_free(&m);
}

TEST(decoration_scores) {
    // 0 means the decoration does not fit, 1 that there is none or it is not recognised. A fitting
    // architecture gives 100, and a version not above the running one adds its number, so
    // m.ntx86.5.1 scores 100 + 51 = 151 on 5.1 and 0 on 5.0.
    struct {
        const char *section;
        os_t os;
        int32_t score;
    } cases[] = {
        {"m.nt.6.1", {60, 32}, 0},
        {"m.nt.6.1", {61, 32}, 61},
        {"m.nt.6.1", {63, 64}, 61},
        {"m.ntamd64", {51, 64}, 100},
        {"m.ntamd64", {63, 64}, 100},
        {"m.ntamd64", {61, 32}, 0},
        {"m.ntx86", {61, 32}, 100},
        {"m.ntx86", {61, 64}, 0},
        {"m.ntia64.6.1", {61, 64}, 0},
        {"m.ntia64.6.1", {61, 32}, 0},
        {"m", {61, 64}, 1},
        {"m.win2000", {50, 32}, 1},
        {"m.ntx86.5.1", {50, 32}, 0},
        {"m.ntx86.5.1", {51, 32}, 151},
        {"m.nt", {50, 32}, 10},
    };
    for (auto &c : cases) {
        state_t s = state_for(c.os.ver, c.os.bits);
        CHECK_EQ(calc_decorscore(calc_decorindex(c.section), &s), c.score);
    }
    state_t s = state_for(61, 64);
    CHECK_EQ(calc_decorscore(-1, &s), 1);
    CHECK_EQ(calc_decorscore(DECOR_COUNT, &s), 1);
}

TEST(os_folder_tags) {
    // The result is a sum: 1 for a known folder tag, 2 if its Windows version fits, 4 if its
    // bitness fits. The path with both 7x86 and 7x64 is scored by 7x64, so on 32-bit 6.1 it gets 1
    // + 2 = 3.
    struct {
        const char *path;
        os_t os;
        int32_t score;
    } cases[] = {
        {"video\\7x64\\nvidia\\", {61, 64}, 7},
        {"video\\7X64\\", {62, 64}, 7},
        {"video\\7x64\\", {63, 64}, 7},
        {"video\\7x64\\", {60, 64}, 5},
        {"video\\7x64\\", {51, 32}, 1},
        {"video\\winall\\", {61, 64}, 1},
        {"a\\7x86\\b\\7x64\\", {61, 64}, 7},
        {"a\\7x86\\b\\7x64\\", {61, 32}, 3},
        {"plain\\", {61, 64}, 0},
        {"allx64\\", {61, 64}, 5},
        {"allx64\\", {61, 32}, 1},
        {"allxp\\", {51, 32}, 3},
        {"5x86\\", {50, 32}, 5},
    };
    for (auto &c : cases) {
        state_t s = state_for(c.os.ver, c.os.bits);
        CHECK_EQ(calc_ostagscore(&s, c.path), c.score);
    }
}

TEST(comparisons) {
    version_t a{5, 6, 2012, 1, 2, 3, 4}, b{5, 6, 2012, 1, 2, 3, 4};
    CHECK_EQ(cmpdate(&a, &b), 0);
    CHECK_EQ(cmpversion(&a, &b), 0);
    b.day = 7;
    CHECK_EQ(cmpdate(&a, &b), -2);
    b.month = 1;
    // The month decides before the day: 6 - 1 = 5, although the days alone would give -2.
    CHECK_EQ(cmpdate(&a, &b), 5);
    b.year = 2013;
    CHECK(cmpdate(&a, &b) < 0);
    b.ver4 = 1;
    CHECK_EQ(cmpversion(&a, &b), 3);
    b.ver1 = 2;
    CHECK_EQ(cmpversion(&a, &b), -1);
    // Stored dates can be anything; the sign must survive.
    version_t lo{0, 0, INT32_MIN, INT32_MIN, 0, 0, 0}, hi{0, 0, INT32_MAX, INT32_MAX, 0, 0, 0};
    // INT32_MIN - INT32_MAX overflows, so a plain difference could not be relied on for the sign.
    CHECK(cmpdate(&lo, &hi) < 0);
    CHECK(cmpversion(&hi, &lo) > 0);
    // Read as signed, 0x80000000 would be negative and would put a driver without a signature
    // ahead of signed ones.
    CHECK_EQ(cmp_unsigned(0x80000000u, 1), 1);
    CHECK_EQ(cmp_unsigned(1, 0x80000000u), -1);
    CHECK_EQ(cmp_unsigned(7, 7), 0);
}
