#include "list_fixture.h"

#include "tests/support/check.h"

using lx::dev_spec_t;

namespace {

// A working device with one candidate of each kind, a device that needs a driver, and one device
// without candidates of each not-found kind.
std::vector<dev_spec_t> sampler() {
    return {
        {.cands = {{.pack = 0, .inf = 1, .status = 0x21},                    // newer, better, catalog
                   {.pack = 0, .inf = 2, .status = 0x24},                    // newer, worse
                   {.pack = 0, .inf = 3, .status = 0x41},                    // current date, better
                   {.pack = 0, .inf = 4, .status = 0x82},                    // older, same
                   {.pack = 0, .inf = 5, .status = 0x21, .validity = 1},     // newer, better, no catalog
                   {.pack = 0, .inf = 1, .status = 0x21 | STATUS_DUP},       // duplicate of the first
                   {.pack = 0, .inf = 6, .status = 0x21, .decorscore = 0}}}, // not usable
        {.problem = 28,
         .cands = {{.pack = 0, .inf = 7, .status = STATUS_MISSING, .validity = 1},
                   {.pack = 0, .inf = 8, .status = STATUS_MISSING}}},
        {.notfound = STATUS_NF_MISSING},
        {.notfound = STATUS_NF_UNKNOWN},
        {.notfound = STATUS_NF_STANDARD},
    };
}

std::string filtered(lx::list_t *list, int32_t bits) {
    manager_filter(&list->manager, bits);
    return lx::visibility(&list->manager);
}

} // namespace

TEST(each_filter_bit) {
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, sampler()));
    const struct {
        int32_t bits;
        const char *visible;
    } cases[] = {
        {0, "0000000|00|0|0|0"},
        {FLT_MISSING, "0000000|11|0|0|0"},
        {FLT_NEWER, "1000000|00|0|0|0"}, // no worse rank, no missing catalog
        {FLT_CURRENT, "0010000|00|0|0|0"},
        {FLT_OLD, "0001000|00|0|0|0"},        // loose
        {FLT_BETTER, "1010000|00|0|0|0"},     // needs the catalog
        {FLT_WORSE_RANK, "0100000|00|0|0|0"}, // loose
        {FLT_NF_MISSING, "0000000|00|1|0|0"},
        {FLT_NF_UNKNOWN, "0000000|00|0|1|0"},
        {FLT_NF_STANDARD, "0000000|00|0|0|1"},
        {FLT_ONE, "0000000|00|0|0|0"},
        {FLT_DUP, "0000010|00|0|0|0"}, // a duplicate may show without any status asked for
        {FLT_INVALID, "0000000|00|0|0|0"},
        // Combinations that show what the last three bits do.
        {FLT_ONE | FLT_BETTER, "1000000|00|0|0|0"},
        {FLT_ONE | FLT_MISSING, "0000000|10|0|0|0"},
        {FLT_DUP | FLT_BETTER, "1010010|00|0|0|0"},
        {FLT_INVALID | FLT_BETTER, "1010101|00|0|0|0"}, // loose: the catalog test is lifted too
        {FLT_DEFAULT, "1000000|10|1|0|0"},
        {FLT_DEFAULT | FLT_OLD, "1000000|10|1|0|0"},
        {FLT_NEWER | FLT_OLD, "1101100|00|0|0|0"},
        // A device without candidates follows its three bits only.
        {0x1FFE & ~(FLT_NF_MISSING | FLT_NF_UNKNOWN | FLT_NF_STANDARD), "1000010|10|0|0|0"},
    };
    for (auto &c : cases) {
        std::string got = filtered(&list, c.bits);
        if (got != c.visible) std::printf("filter 0x%X: %s, expected %s\n", c.bits, got.c_str(), c.visible);
        CHECK_EQ(got, c.visible);
    }
    lx::list_free(&list);
}

TEST(the_default_filter_recommends_one_driver_per_device) {
    lx::list_t list;
    lx::list_init(
        &list,
        lx::build({"a.7z"}, {
                                // The installed driver's date stops every later newer candidate.
                                {.cands = {{.pack = 0, .inf = 1, .status = 0x42},
                                           {.pack = 0, .inf = 2, .status = 0x21}}},
                                // Newer without a catalog for this Windows, newer but worse: none.
                                {.cands = {{.pack = 0, .inf = 3, .status = 0x21, .validity = 1},
                                           {.pack = 0, .inf = 4, .status = 0x24}}},
                                // ... unless the device has a problem.
                                {.problem = 22,
                                 .cands = {{.pack = 0, .inf = 5, .status = 0x24, .validity = 1},
                                           {.pack = 0, .inf = 6, .status = 0x21}}},
                                // Needed: the first usable one, whatever its catalog.
                                {.problem = 28,
                                 .cands = {{.pack = 0, .inf = 7, .status = STATUS_MISSING, .decorscore = 0},
                                           {.pack = 0, .inf = 8, .status = STATUS_MISSING, .validity = 1},
                                           {.pack = 0, .inf = 9, .status = STATUS_MISSING}}},
                            }));
    CHECK_EQ(lx::visibility(&list.manager), "00|00|10|010");
    // With the current date shown, the older-dated current driver is the one.
    CHECK_EQ(filtered(&list, FLT_DEFAULT | FLT_CURRENT), "10|00|10|010");
    // Loose: a newer driver without a catalog and one that ranks worse both show.
    CHECK_EQ(filtered(&list, FLT_NEWER | FLT_OLD), "01|11|11|000");
    lx::list_free(&list);
}

TEST(checked_and_installed_rows_stay_and_marks_of_hidden_rows_go) {
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, sampler()));
    lx::row(&list, 16)->checked = 1;                  // the duplicate
    lx::row(&list, 17)->install_status = STR_INST_OK; // the unusable one
    lx::row(&list, 13)->checked = 1;                  // current date: hidden by the default
    lx::row(&list, 22)->checked = 1;                  // a device without candidates
    CHECK_EQ(filtered(&list, FLT_DEFAULT), "1010011|10|1|0|0");
    CHECK_EQ(lx::marks(&list.manager), "..x..x.|..|.|.|.");
    lx::list_free(&list);
}

TEST(no_updates_and_restore_point_rows) {
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, {{.cands = {{.pack = 0, .status = 0x42}}},
                                              {.notfound = STATUS_NF_MISSING}}));
    drvitem_t *noupdates = lx::row(&list, FIXED_NOUPDATES), *restore = lx::row(&list, FIXED_RESTOREPOINT);
    // Only a device row without a driver is visible: that is no update.
    CHECK_EQ(lx::visibility(&list.manager), "0|1");
    CHECK_EQ(noupdates->visible, 1);
    CHECK_EQ(restore->visible, 0);
    runmode = RUNMODE_SNAPSHOT;
    filtered(&list, FLT_DEFAULT);
    CHECK_EQ(noupdates->visible, 0);
    filtered(&list, FLT_DEFAULT | FLT_CURRENT);
    CHECK_EQ(restore->visible, 0);
    runmode = RUNMODE_LIVE;
    filtered(&list, FLT_DEFAULT | FLT_CURRENT);
    CHECK_EQ(noupdates->visible, 0);
    CHECK_EQ(restore->visible, 1);
    CHECK_EQ(manager_rowbox(&list.manager, FIXED_NOUPDATES), BOX_DRVITEM_IU);
    flags |= FLAG_NORESTOREPNT;
    filtered(&list, FLT_DEFAULT | FLT_CURRENT);
    CHECK_EQ(restore->visible, 0);
    flags &= ~FLAG_NORESTOREPNT;
    // A status it already has is kept.
    restore->install_status = STR_REST_CREATED;
    filtered(&list, FLT_DEFAULT);
    CHECK_EQ(restore->install_status, STR_REST_CREATED);
    lx::list_free(&list);
}

TEST(validity_test_of_the_filter) {
    hwidmatch_t c{};
    const struct {
        int32_t validity, decorscore;
        bool valid;
    } cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}, {2, 100, true}, {2, -1, false}};
    for (auto &v : cases) {
        c.validity = v.validity;
        c.decorscore = v.decorscore;
        CHECK_EQ(hwidmatch_isvalid(&c), v.valid);
    }
}

namespace {

std::vector<dev_spec_t> preview_devices(int32_t n) {
    std::vector<dev_spec_t> devices;
    for (int32_t i = 0; i < n; i++) devices.push_back({.cands = {{.pack = 0, .inf = i + 1, .status = 0x21}}});
    return devices;
}

} // namespace

TEST(style_preview_shows_every_style) {
    lx::list_t list;
    std::vector<dev_spec_t> devices = preview_devices(22);
    devices.push_back({.cands = {{.pack = 0, .inf = 50, .status = 0x82}}}); // hidden by the preview's filter
    devices[3].cands.push_back({.pack = 0, .inf = 60, .status = 0x42});     // a second row of one device
    lx::list_init(&list, lx::build({"a.7z"}, devices), FLT_DEFAULT);
    manager_t *m = &list.manager;
    drpext_dir.clear();
    lx::row(&list, 14)->checked = 1; // sample 3 ends unchecked
    manager_testitems(m);
    CHECK(drpext_dir == L"drpext");
    CHECK(manager_ispreview(m));
    for (int32_t i = 1; i < FIXED_ITEM_COUNT; i++) {
        CHECK_EQ(lx::row(&list, i)->visible, 1);
        CHECK_EQ(lx::row(&list, i)->group, 1);
    }
    // 23 visible rows in list order: 22 samples, then hidden ones.
    const int32_t boxes[] = {BOX_DRVITEM_D0, BOX_DRVITEM_D0, BOX_DRVITEM_D0, BOX_DRVITEM_D1, BOX_DRVITEM_D2,
                             BOX_DRVITEM_DE, BOX_DRVITEM_IN, BOX_DRVITEM_MS, BOX_DRVITEM_SC, BOX_DRVITEM_BN,
                             BOX_DRVITEM_SN, BOX_DRVITEM_WN, BOX_DRVITEM_BC, BOX_DRVITEM_SC, BOX_DRVITEM_WC,
                             BOX_DRVITEM_BO, BOX_DRVITEM_SO, BOX_DRVITEM_WO, BOX_DRVITEM_NM, BOX_DRVITEM_NS,
                             BOX_DRVITEM_NU};
    const int32_t groups[] = {2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5};
    int32_t k = 0;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(m); i++) {
        drvitem_t *r = lx::row(&list, i);
        if (i == manager_count(m) - 1) {
            CHECK_EQ(r->visible, 0); // the 0x82 device never passed the preview's filter
            continue;
        }
        if (k < 21) {
            CHECK_EQ(manager_rowbox(m, i), boxes[k]);
            CHECK_EQ(r->group, groups[k]);
            CHECK_EQ(r->visible, 1);
            CHECK_EQ(r->checked, k < 2 ? 1 : 0);
            if (r->hwidmatch) CHECK_EQ(r->hwidmatch->validity, VALIDITY_CATALOG);
        } else {
            CHECK_EQ(r->visible, 0);
        }
        k++;
    }
    CHECK_EQ(k, 23);
    CHECK_EQ(lx::row(&list, 11)->progress, 300);
    CHECK_EQ(lx::row(&list, 12)->progress, 900);
    CHECK_EQ(lx::row(&list, 13)->progress, 400);
    CHECK(lx::status_of(lx::row(&list, 11 + 18)) == lx::t(STR_STATUS_NF_MISSING));
    lx::list_free(&list);
}

TEST(filtering_after_a_preview_is_safe) {
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, preview_devices(24)));
    manager_t *m = &list.manager;
    manager_testitems(m);
    // The three not-found samples lost their candidates while their devices still count some:
    // they are rows of devices without candidates now, for the filter and for every operation.
    // Samples 0-5 keep their statuses, 6 (not usable) asks for no status, 8 is a duplicate that
    // may show; of the not-found samples only the missing one shows; the rows the preview hid are
    // filtered like any other.
    std::string expect = std::string("111111") + "011" + std::string(9, '1') + "100" + "111";
    for (int32_t i = 0; i < 24; i++) expect.insert(expect.begin() + 2 * i + 1, '|');
    expect.pop_back();
    CHECK_EQ(filtered(&list, FLT_DEFAULT | FLT_CURRENT | FLT_OLD | FLT_DUP | FLT_INVALID), expect);
    manager_selectall(m);
    for (int32_t i = 29; i <= 31; i++) {
        manager_toggle(m, i);
        manager_expand(m, i);
        CHECK_EQ(lx::row(&list, i)->checked, 0);
        CHECK(!lx::status_of(lx::row(&list, i)).empty());
    }
    manager_testitems(m);
    manager_testitems(m);
    CHECK_EQ(manager_rowbox(m, 11 + 18), BOX_DRVITEM_NM);
    // A preview of fewer than 21 visible rows restyles all of them and hides none.
    lx::list_t small;
    lx::list_init(&small, lx::build({"a.7z"}, preview_devices(5)));
    manager_testitems(&small.manager);
    CHECK_EQ(lx::visibility(&small.manager), "1|1|1|1|1");
    CHECK_EQ(manager_rowbox(&small.manager, 15), BOX_DRVITEM_D2);
    // The next load ends the preview.
    manager_populate(&small.manager);
    CHECK(!manager_ispreview(&small.manager));
    lx::list_free(&small);
    lx::list_free(&list);
}
