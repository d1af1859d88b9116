#include "list_fixture.h"

#include "engine/base/log.h"
#include "tests/support/check.h"

using lx::cand_t;
using lx::dev_spec_t;

namespace {

// The previous list and the new one, each over its own load.
struct update_t {
    lx::list_t previous;
    lx::list_t next;
};

void update_init(update_t *u, const std::vector<const char *> &packs, const std::vector<dev_spec_t> &before,
                 const std::vector<dev_spec_t> &after, int32_t filter = FLT_DEFAULT) {
    lx::list_init(&u->previous, lx::build(packs, before), filter);
    lx::list_init(&u->next, lx::build(packs, after), filter);
}

void carry(update_t *u) {
    install_flags = INSTFLAG_CARRYOVER;
    manager_restorepos(&u->next.manager, &u->previous.manager);
}

void update_free(update_t *u) {
    lx::list_free(&u->previous);
    lx::list_free(&u->next);
}

// Captures what the carry-over logs.
struct capture_t {
    std::string path = "carry_capture.log";
    void start() { logfile = std::fopen(path.c_str(), "w"); }
    std::string stop() {
        std::fclose(logfile);
        logfile = nullptr;
        std::string text;
        FILE *f = std::fopen(path.c_str(), "r");
        for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
        std::fclose(f);
        std::remove(path.c_str());
        return text;
    }
};

dev_spec_t device(const char *instance, std::vector<cand_t> cands, const char *driver = "") {
    return {.desc = "Device", .driver = driver, .instance = instance, .cands = std::move(cands)};
}

} // namespace

TEST(state_follows_each_device_and_candidate) {
    const std::vector<dev_spec_t> devices = {
        device("PCI\\A", {{.pack = 0, .inf = 1}, {.pack = 0, .inf = 2}, {.pack = 0, .inf = 3}}),
        device("PCI\\B", {{.pack = 0, .inf = 4}}),
    };
    update_t u;
    update_init(&u, {"a.7z"}, devices, devices);
    drvitem_t *old_second = lx::row(&u.previous, 12);
    manager_expand(&u.previous.manager, 11); // expanded group
    old_second->checked = 1;
    old_second->install_status = STR_INST_FAILED;
    old_second->val1 = 0x57;
    old_second->progress = 500;
    old_second->anim_from = drvitem_topos(40);
    old_second->anim_pos = drvitem_topos(50);
    old_second->anim_to = drvitem_topos(60);
    old_second->anim_speed = 77;
    lx::row(&u.previous, 14)->anim_pos = drvitem_topos(90);
    carry(&u);
    drvitem_t *second = lx::row(&u.next, 12);
    CHECK_EQ(second->checked, 1);
    CHECK_EQ(second->install_status, STR_INST_FAILED);
    CHECK_EQ(second->val1, 0x57);
    CHECK_EQ(second->progress, 500);
    CHECK_EQ(second->visible, 2); // the expansion, although the filter hides the row
    CHECK_EQ(lx::row(&u.next, 11)->visible, 3);
    CHECK_EQ(second->anim_from, drvitem_topos(40));
    CHECK_EQ(second->anim_pos, drvitem_topos(50));
    CHECK_EQ(second->anim_to, drvitem_topos(60));
    CHECK_EQ(second->anim_speed, 77);
    CHECK_EQ(lx::row(&u.next, 14)->anim_pos, drvitem_topos(90));
    // Every previous row was taken.
    for (int32_t j = FIXED_ITEM_COUNT; j < manager_count(&u.previous.manager); j++)
        CHECK_EQ(lx::row(&u.previous, j)->visible, VISIBLE_TAKEN);
    CHECK(install_flags & INSTFLAG_CARRYOVER);
    update_free(&u);
}

TEST(a_check_mark_never_moves_to_another_device_or_archive) {
    // Two identical devices match the same INF line of the same archive, and one device has the
    // same record number in two archives. In the new scan the devices come in the other order,
    // and the archives too, so the first row with an equal record number is the wrong one.
    update_t u;
    update_init(&u, {"a.7z", "b.7z"},
                {device("PCI\\FIRST", {{.pack = 0}}), device("PCI\\SECOND", {{.pack = 0}}),
                 device("PCI\\THIRD", {{.pack = 0}, {.pack = 1}})},
                {device("PCI\\SECOND", {{.pack = 0}}), device("PCI\\FIRST", {{.pack = 0}}),
                 device("PCI\\THIRD", {{.pack = 1}, {.pack = 0}})},
                0);
    // Same record number in both archives: the fixture's first record of each.
    REQUIRE(lx::row(&u.previous, 13)->hwidmatch->HWID_index ==
            lx::row(&u.previous, 14)->hwidmatch->HWID_index);
    lx::row(&u.previous, 11)->checked = 1;                      // FIRST
    lx::row(&u.previous, 13)->install_status = STR_INST_OK;     // THIRD, from a.7z
    lx::row(&u.previous, 14)->install_status = STR_INST_FAILED; // THIRD, from b.7z
    carry(&u);
    CHECK_EQ(lx::row(&u.next, 11)->checked, 0);                      // SECOND
    CHECK_EQ(lx::row(&u.next, 12)->checked, 1);                      // FIRST
    CHECK_EQ(lx::row(&u.next, 13)->install_status, STR_INST_FAILED); // b.7z
    CHECK_EQ(lx::row(&u.next, 14)->install_status, STR_INST_OK);     // a.7z

    update_free(&u);

    // The same record twice for one device (through a hardware and a compatible ID): the first
    // row takes the previous row, the second finds it taken and keeps its own state.
    update_init(&u, {"a.7z"}, {device("PCI\\A", {{.pack = 0}})},
                {device("PCI\\A", {{.pack = 0}, {.pack = 0}})}, 0);
    lx::row(&u.previous, 11)->checked = 1;
    carry(&u);
    CHECK_EQ(lx::marks(&u.next.manager), "x.");
    update_free(&u);
}

TEST(rows_without_candidates_match_by_driver_key_then_description) {
    const struct {
        dev_spec_t before, after;
        bool carried;
    } cases[] = {
        // Same driver key: a row with a candidate hands its state to the row without one.
        {{.desc = "Old name", .driver = "{key}\\0001", .cands = {{.pack = 0}}},
         {.desc = "New name", .driver = "{key}\\0001"},
         true},
        {{.desc = "Pad", .driver = "{key}\\0001"}, {.desc = "Pad", .driver = "{key}\\0002"}, false},
        // Without a driver key the description decides.
        {{.desc = "Pad", .driver = "{key}\\0001"}, {.desc = "Pad"}, true},
        {{.desc = "Pad"}, {.desc = "Other"}, false},
        {{.desc = ""}, {.desc = ""}, false},
    };
    for (auto &c : cases) {
        update_t u;
        update_init(&u, {"a.7z"}, {c.before}, {c.after}, 0);
        lx::row(&u.previous, 11)->install_status = STR_INST_OK;
        carry(&u);
        CHECK_EQ(lx::row(&u.next, 11)->install_status, c.carried ? STR_INST_OK : 0);
        update_free(&u);
    }
}

TEST(similarity_values) {
    update_t u;
    update_init(&u, {"a.7z"},
                {device("PCI\\A", {{.pack = 0}}, "{k}\\0001"),
                 {.desc = "Pad", .driver = "{k}\\0002"},
                 {.desc = "Mouse"}},
                {device("PCI\\A", {{.pack = 0}}, "{k}\\0001"),
                 {.desc = "Pad", .driver = "{k}\\0002"},
                 {.desc = "Mouse"}},
                0);
    const char *t1 = u.next.load->m.state.text, *t0 = u.previous.load->m.state.text;
    manager_t *a = &u.next.manager, *b = &u.previous.manager;
    CHECK_EQ(drvitem_compare(manager_row(a, 11), manager_row(b, 11), t1, t0), 3);
    CHECK_EQ(drvitem_compare(manager_row(a, 12), manager_row(b, 12), t1, t0), 8 + 10);
    CHECK_EQ(drvitem_compare(manager_row(a, 13), manager_row(b, 13), t1, t0), 5 + 100);
    CHECK_EQ(drvitem_compare(manager_row(a, 12), manager_row(b, 11), t1, t0), 0);
    CHECK_EQ(drvitem_compare(manager_row(a, 11), manager_row(b, 12), t1, t0), 0);
    CHECK_EQ(drvitem_compare(manager_row(a, 0), manager_row(b, 0), t1, t0), 0);
    update_free(&u);
}

TEST(fresh_loads_and_previews_carry_nothing) {
    const std::vector<dev_spec_t> devices = {device("PCI\\A", {{.pack = 0}})};
    update_t u;
    update_init(&u, {"a.7z"}, devices, devices);
    lx::row(&u.previous, 11)->checked = 1;
    install_flags = INSTFLAG_INSTALL; // a load the user asked for
    manager_restorepos(&u.next.manager, &u.previous.manager);
    CHECK_EQ(lx::row(&u.next, 11)->checked, 0);
    CHECK_EQ(install_flags, INSTFLAG_INSTALL | INSTFLAG_CARRYOVER);
    CHECK_EQ(lx::row(&u.previous, 11)->visible, 1);

    manager_testitems(&u.previous.manager);
    install_flags = 0;
    manager_restorepos(&u.next.manager, &u.previous.manager);
    CHECK_EQ(install_flags, 0);
    install_flags = INSTFLAG_CARRYOVER;
    manager_restorepos(&u.next.manager, &u.previous.manager);
    CHECK_EQ(lx::row(&u.next, 11)->install_status, 0);
    update_free(&u);
}

TEST(new_rows_keep_the_filter_and_slide_in) {
    update_t u;
    update_init(&u, {"a.7z"}, {device("PCI\\A", {{.pack = 0}})},
                {device("PCI\\A", {{.pack = 0}}), device("PCI\\NEW", {{.pack = 0, .inf = 2}})});
    lx::row(&u.previous, 11)->anim_pos = drvitem_topos(70);
    carry(&u);
    CHECK_EQ(lx::row(&u.next, 11)->anim_pos, drvitem_topos(70));
    CHECK_EQ(lx::row(&u.next, 12)->visible, 1);
    CHECK_EQ(lx::row(&u.next, 12)->anim_pos, drvitem_topos(-lx::DIST_Y0));
    update_free(&u);
}

TEST(the_row_being_installed_moves_with_its_device) {
    update_t u;
    update_init(&u, {"a.7z"}, {device("PCI\\A", {{.pack = 0}}), device("PCI\\B", {{.pack = 0, .inf = 2}})},
                {device("PCI\\NEW", {{.pack = 0, .inf = 3}}), device("PCI\\A", {{.pack = 0}}),
                 device("PCI\\B", {{.pack = 0, .inf = 2}})});
    install_item = 12; // B
    capture_t capture;
    capture.start();
    carry(&u);
    std::string log = capture.stop();
    CHECK_EQ(install_item, 13);
    CHECK(log.find("{Updated 13->14\nAct 12 -> 13\n}Updated\n") != std::string::npos);
    // Nothing is being installed: nothing moves.
    update_t v;
    update_init(&v, {"a.7z"}, {device("PCI\\A", {{.pack = 0}})}, {device("PCI\\A", {{.pack = 0}})});
    install_item = 0;
    carry(&v);
    CHECK_EQ(install_item, 0);
    // While the restore point is made the installer's row is the fixed one, which has no device.
    install_item = FIXED_RESTOREPOINT;
    carry(&v);
    CHECK_EQ(install_item, FIXED_RESTOREPOINT);
    install_item = 0;
    update_free(&v);
    update_free(&u);
}

TEST(added_and_deleted_devices_are_reported_for_longer_lists) {
    int32_t saved = log_verbose;
    log_verbose |= LOG_VERBOSE_DEVSYNC | LOG_VERBOSE_LOG_CON;
    auto report = [](int32_t kept) {
        std::vector<dev_spec_t> before, after;
        for (int32_t i = 0; i < kept; i++) {
            std::string id = "PCI\\KEPT" + std::to_string(i);
            static std::vector<std::string> names;
            if (names.empty()) names.reserve(64); // the shapes keep pointers into it
            names.push_back(id);
            before.push_back(device(names.back().c_str(), {{.pack = 0, .inf = i + 1}}));
        }
        after = before;
        before.push_back({.desc = "Gone", .driver = "{k}\\0009"});
        after.push_back({.desc = "Arrived", .driver = "{k}\\0010"});
        update_t u;
        update_init(&u, {"a.7z"}, before, after, 0);
        capture_t capture;
        capture.start();
        carry(&u);
        std::string log = capture.stop();
        update_free(&u);
        return log;
    };
    std::string longer = report(9); // a previous list of 21 rows
    CHECK(longer.find("\nAdded   $0020|{k}\\0010|Arrived|") != std::string::npos);
    CHECK(longer.find("\nDeleted $0020|{k}\\0009|Gone|") != std::string::npos);
    std::string shorter = report(8); // 20 rows
    CHECK(shorter.find("Added") == std::string::npos);
    CHECK(shorter.find("Deleted") == std::string::npos);
    log_verbose = saved;
}

TEST(long_lists_carry_every_row_over) {
    // 5,000 devices over 40 driverpacks, 7,500 rows; every row finds its own previous row.
    std::vector<dev_spec_t> devices;
    static std::vector<std::string> names;
    static std::vector<std::string> packs;
    names.reserve(5000);
    packs.reserve(40);
    std::vector<const char *> pack_names;
    for (int32_t p = 0; p < 40; p++) {
        packs.push_back("pack" + std::to_string((p * 7) % 40) + ".7z");
        pack_names.push_back(packs.back().c_str());
    }
    for (int32_t d = 0; d < 5000; d++) {
        names.push_back("PCI\\DEV" + std::to_string(d));
        std::vector<cand_t> cands = {{.pack = (d * 13) % 40, .inf = d % 7 + 1}};
        if (d % 2) cands.push_back({.pack = (d * 3) % 40, .inf = 9});
        devices.push_back(device(names.back().c_str(), cands));
    }
    update_t u;
    auto before = lx::build(pack_names, devices), after = lx::build(pack_names, devices);
    lx::list_init(&u.previous, std::move(before), 0);
    lx::list_init(&u.next, std::move(after), 0);
    int32_t rows = manager_count(&u.previous.manager);
    REQUIRE(rows == FIXED_ITEM_COUNT + 7500);
    for (int32_t i = FIXED_ITEM_COUNT; i < rows; i++) lx::row(&u.previous, i)->val2 = i;
    carry(&u);
    int32_t wrong = 0;
    for (int32_t i = FIXED_ITEM_COUNT; i < rows; i++) wrong += lx::row(&u.next, i)->val2 != i;
    CHECK_EQ(wrong, 0);
    update_free(&u);
}
