#include "list_fixture.h"

#include <random>

#include "app/list/progress.h"
#include "engine/base/log.h"
#include "tests/support/check.h"

using lx::dev_spec_t;

namespace {

// Every device row's group, devindex and group_head as "g/d/h" joined by blanks.
std::string shape(const manager_t *manager) {
    std::string out;
    for (int32_t i = FIXED_ITEM_COUNT; i < manager_count(manager); i++) {
        const drvitem_t *r = manager_row(manager, i);
        if (!out.empty()) out += ' ';
        out += std::to_string(r->group) + "/" + std::to_string(r->devindex) + "/" +
               std::to_string(r->group_head);
    }
    return out;
}

} // namespace

TEST(fixed_rows_and_an_empty_matcher) {
    lx::install_notify();
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, {}));
    REQUIRE(manager_count(&list.manager) == FIXED_ITEM_COUNT);
    for (int32_t i = 0; i < FIXED_ITEM_COUNT; i++) {
        drvitem_t *r = lx::row(&list, i);
        CHECK(r->devicematch == nullptr && r->hwidmatch == nullptr);
        CHECK_EQ(r->group, i);
        CHECK_EQ(r->group_head, 1);
        CHECK_EQ(r->anim_pos, drvitem_topos(-lx::DIST_Y0));
        CHECK_EQ(r->anim_to, r->anim_pos);
    }
    // No device rows: "initializing" in live mode, no restore point.
    CHECK_EQ(lx::row(&list, FIXED_NOUPDATES)->visible, 1);
    CHECK_EQ(lx::row(&list, FIXED_RESTOREPOINT)->visible, 0);
    CHECK_EQ(lx::row(&list, FIXED_RESTOREPOINT)->install_status, STR_RESTOREPOINT);
    CHECK_EQ(manager_rowbox(&list.manager, FIXED_NOUPDATES), BOX_DRVITEM_IF);
    lx::list_free(&list);

    // Positions hold any list's places: far below 32,767 pixels, and above the list.
    for (int64_t y : {int64_t{-25}, int64_t{32767}, int64_t{32768}, int64_t{40000}, int64_t{3000000000}}) {
        CHECK_EQ(drvitem_gety(drvitem_topos(y)), y);
        CHECK_EQ(drvitem_gety(drvitem_topos(y) + 0xFFFF), y); // fractions do not round up
    }
}

TEST(devices_ordered_by_the_driverpack_of_their_best_candidate) {
    lx::list_t list;
    // Matcher order: b.7z, a.7z, none, b.7z with two candidates.
    lx::list_init(&list,
                  lx::build({"b.7z", "a.7z"}, {{.cands = {{.pack = 0}}},
                                               {.cands = {{.pack = 1}}},
                                               {},
                                               {.cands = {{.pack = 0, .inf = 2}, {.pack = 1, .inf = 3}}}}));
    CHECK_EQ(shape(&list.manager), "11/1/1 12/0/1 13/3/1 13/3/0 14/2/1");
    CHECK(lx::row(&list, 15)->hwidmatch == nullptr);
    CHECK(lx::row(&list, 15)->devicematch == &list.load->matcher.devicematch_list[2]);
    // Rows of one device follow the matcher's order of its candidates.
    CHECK(lx::row(&list, 14)->hwidmatch == &list.load->matcher.hwidmatch_list[3 + 1]);
    lx::list_free(&list);

    // The exchange sort step by step: c b a (none) a gives a a b c, the two a in their exchange order.
    int32_t order[5];
    auto load = lx::build({"a.7z", "b.7z", "c.7z"}, {{.cands = {{.pack = 2}}},
                                                     {.cands = {{.pack = 1}}},
                                                     {.cands = {{.pack = 0}}},
                                                     {},
                                                     {.cands = {{.pack = 0, .inf = 2}}}});
    manager_sortdevices(&load->matcher, order);
    CHECK_EQ(std::vector<int32_t>(order, order + 5), (std::vector<int32_t>{2, 4, 1, 0, 3}));
    lx::load_free(load.get());
}

TEST(device_order_is_the_exchange_sort_s_for_any_list) {
    // The sort as written: compared with the fast one over lists with many equal names.
    auto exchange_sort = [](const matcher_t *matcher, int32_t *order) {
        int32_t n = matcher->devicematch_handle.itemcount;
        auto name = [&](int32_t d) -> const wchr_t * {
            const devicematch_t *dm = &matcher->devicematch_list[d];
            return dm->num_matches ? hwidmatch_getdrpfilename(&matcher->hwidmatch_list[dm->start_matches])
                                   : nullptr;
        };
        for (int32_t i = 0; i < n; i++) order[i] = i;
        for (int32_t i = 0; i + 1 < n; i++)
            for (int32_t k = i + 1; k < n; k++) {
                if (!name(order[k])) continue;
                if (!name(order[i]) || wview_t(name(order[i])).compare(name(order[k])) > 0)
                    std::swap(order[i], order[k]);
            }
    };
    std::mt19937 random(7);
    for (int32_t round = 0; round < 40; round++) {
        int32_t n = static_cast<int32_t>(random() % 120);
        std::vector<dev_spec_t> devices(static_cast<size_t>(n));
        for (dev_spec_t &d : devices)
            if (random() % 5) d.cands.push_back({.pack = static_cast<int32_t>(random() % 6)});
        auto load = lx::build({"c.7z", "a.7z", "b.7z", "a.7z", "B.7z", "ab.7z"}, devices);
        std::vector<int32_t> fast(static_cast<size_t>(n)), slow(static_cast<size_t>(n));
        manager_sortdevices(&load->matcher, fast.data());
        exchange_sort(&load->matcher, slow.data());
        CHECK(fast == slow);
        lx::load_free(load.get());
    }
}

TEST(populate_keeps_fixed_rows_and_hides_new_rows) {
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, {{.cands = {{.pack = 0}}}}));
    manager_settext(&list.manager, FIXED_INDEXING, W_("drivers\\a.7z"), 400);
    lx::row(&list, FIXED_INSTALL)->install_status = STR_INST_COMPLITED;
    manager_populate(&list.manager);
    CHECK(lx::row(&list, FIXED_INDEXING)->text == wstr_t(W_("drivers\\a.7z")));
    CHECK_EQ(lx::row(&list, FIXED_INDEXING)->progress, 400);
    CHECK_EQ(lx::row(&list, FIXED_INSTALL)->install_status, STR_INST_COMPLITED);
    REQUIRE(manager_count(&list.manager) == FIXED_ITEM_COUNT + 1);
    CHECK_EQ(lx::row(&list, 11)->visible, 0);
    lx::list_free(&list);
}

TEST(settext_shows_the_row_cuts_long_texts_and_asks_for_a_repaint) {
    lx::install_notify();
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, {}));
    wstr_t longer(3000, W_('x'));
    manager_settext(&list.manager, FIXED_NODRIVERS, longer.c_str(), 0);
    drvitem_t *r = lx::row(&list, FIXED_NODRIVERS);
    CHECK_EQ(r->visible, 1);
    CHECK_EQ(wlen(r->text), static_cast<size_t>(DRVITEM_TEXT_SIZE - 1));
    CHECK_EQ(lx::calls.repaint_list, 1);
    CHECK_EQ(lx::calls.layout, 0);
    lx::list_free(&list);
}

// The notice follows every walk of the driverpack folder: archives that are back hide it.
TEST(the_no_driverpacks_notice_goes_once_driverpacks_are_back) {
    lx::install_notify();
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, {}));
    manager_t *shown = manager_cur;
    manager_cur = &list.manager;
    list_no_drivers(1);
    CHECK_EQ(lx::row(&list, FIXED_NODRIVERS)->visible, 1);
    list_no_drivers(0);
    CHECK_EQ(lx::row(&list, FIXED_NODRIVERS)->visible, 0);
    CHECK_EQ(lx::calls.layout, 2);
    manager_cur = shown;
    lx::list_free(&list);
}

TEST(select_all_checks_the_first_visible_driver_of_each_device) {
    lx::install_notify();
    lx::list_t list;
    // All candidates visible (no FLT_ONE): device 0 has three, device 1 two, device 2 none.
    int32_t all = FLT_NEWER | FLT_BETTER | FLT_NF_STANDARD;
    lx::list_init(
        &list,
        lx::build({"a.7z"}, {{.cands = {{.pack = 0, .inf = 1}, {.pack = 0, .inf = 2}, {.pack = 0, .inf = 3}}},
                             {.cands = {{.pack = 0, .inf = 4}, {.pack = 0, .inf = 5}}},
                             {}}),
        all);
    CHECK_EQ(lx::visibility(&list.manager), "111|11|1");
    CHECK_EQ(lx::row(&list, FIXED_RESTOREPOINT)->visible, 1);
    lx::row(&list, 12)->checked = 1; // an earlier choice is replaced
    manager_selectall(&list.manager);
    CHECK_EQ(lx::marks(&list.manager), "x..|x.|.");
    CHECK_EQ(lx::row(&list, FIXED_RESTOREPOINT)->checked, 1);
    CHECK_EQ(lx::calls.restorepoint_box, 1);

    // A device whose first visible driver row carries a status gets no check, not its next row.
    lx::row(&list, 11)->visible = 0;
    lx::row(&list, 12)->install_status = STR_INST_OK;
    manager_selectall(&list.manager);
    CHECK_EQ(lx::marks(&list.manager), "...|x.|.");

    manager_selectnone(&list.manager);
    CHECK_EQ(lx::marks(&list.manager), "...|..|.");
    CHECK_EQ(lx::row(&list, FIXED_RESTOREPOINT)->checked, 0);
    CHECK_EQ(lx::calls.restorepoint_box, 0);

    // A restore point that is being made is left alone.
    lx::row(&list, FIXED_RESTOREPOINT)->install_status = STR_REST_CREATING;
    manager_selectall(&list.manager);
    CHECK_EQ(lx::row(&list, FIXED_RESTOREPOINT)->checked, 0);
    lx::list_free(&list);
}

TEST(toggle_keeps_one_check_per_device_and_collapses_its_group) {
    lx::install_notify();
    lx::list_t list;
    lx::list_init(
        &list, lx::build({"a.7z"}, {{.cands = {{.pack = 0, .inf = 1},
                                               {.pack = 0, .inf = 2},
                                               {.pack = 0, .inf = 3, .status = STATUS_INVALID | STATUS_NEW}}},
                                    {}}));
    CHECK_EQ(lx::visibility(&list.manager), "100|0");
    manager_toggle(&list.manager, 11);
    manager_toggle(&list.manager, 12);
    CHECK_EQ(lx::marks(&list.manager), ".x.|.");
    CHECK_EQ(lx::calls.repaint_main, 2);

    // Expansion shows the usable alternatives; checking one of them collapses the group and keeps it.
    manager_expand(&list.manager, 11);
    CHECK_EQ(lx::row(&list, 11)->visible, 3);
    CHECK_EQ(lx::row(&list, 12)->visible, 2);
    CHECK_EQ(lx::row(&list, 13)->visible, 0);
    CHECK_EQ(lx::calls.layout, 1);
    manager_toggle(&list.manager, 11); // now checked, so 12 loses its mark; 11 is in the expanded group
    CHECK_EQ(lx::marks(&list.manager), "x..|.");
    CHECK_EQ(lx::visibility(&list.manager), "100|0");
    CHECK_EQ(lx::row(&list, 11)->visible, 1 | 4);
    CHECK_EQ(lx::calls.layout, 2);
    CHECK_EQ(lx::calls.repaint_main, 3); // the Install button's count follows the collapse too
    manager_expand(&list.manager, 11);
    manager_toggle(&list.manager, 12);
    CHECK_EQ(lx::row(&list, 12)->visible, 4);
    CHECK_EQ(lx::row(&list, 11)->visible, 1);

    // A device row without a candidate does not toggle.
    lx::reset_calls();
    manager_toggle(&list.manager, 14);
    CHECK_EQ(lx::row(&list, 14)->checked, 0);
    CHECK_EQ(lx::calls.repaint_main + lx::calls.layout, 0);

    // Unchecking while an installation runs asks to stop that row; the restore point's box follows.
    installmode = INSTALLMODE_INSTALLING;
    manager_toggle(&list.manager, 12);
    CHECK_EQ(lx::row(&list, 12)->install_status, STR_INST_STOPPING);
    manager_toggle(&list.manager, FIXED_RESTOREPOINT);
    CHECK_EQ(lx::calls.restorepoint_box, 1);
    manager_toggle(&list.manager, FIXED_RESTOREPOINT);
    CHECK_EQ(lx::calls.restorepoint_box, 0);
    CHECK_EQ(lx::row(&list, FIXED_RESTOREPOINT)->install_status, STR_INST_STOPPING);
    installmode = INSTALLMODE_NONE;
    lx::list_free(&list);
}

TEST(installclose_clears_statuses_refilters_and_asks_for_a_fresh_load) {
    lx::install_notify();
    lx::list_t list;
    lx::list_init(&list, lx::build({"a.7z"}, {{.cands = {{.pack = 0, .inf = 1}, {.pack = 0, .inf = 2}}}}));
    drvitem_t *second = lx::row(&list, 12);
    second->install_status = STR_INST_OK;
    second->progress = 1000;
    second->visible = 1;
    lx::row(&list, FIXED_INSTALL)->visible = 1;
    lx::row(&list, FIXED_RESTOREPOINT)->install_status = STR_REST_CREATED;
    manager_installclose(&list.manager);
    CHECK_EQ(second->install_status, 0);
    CHECK_EQ(second->progress, 0);
    CHECK_EQ(lx::visibility(&list.manager), "10");
    CHECK_EQ(lx::row(&list, FIXED_INSTALL)->visible, 0);
    CHECK_EQ(lx::row(&list, FIXED_RESTOREPOINT)->install_status, STR_RESTOREPOINT);
    CHECK_EQ(lx::calls.layout, 1);
    CHECK_EQ(lx::calls.rescan, 1);
    lx::list_free(&list);
}

TEST(status_lines_of_driver_rows_and_device_rows) {
    lx::list_t list;
    lx::list_init(&list,
                  lx::build({"a.7z"}, {
                                          {.problem = 28, .cands = {{.pack = 0, .status = STATUS_MISSING}}},
                                          {.cands = {{.pack = 0, .status = 0x21, .validity = 1}}},
                                          {.cands = {{.pack = 0, .status = STATUS_INVALID | 0x21}}},
                                          {.cands = {{.pack = 0, .status = 0x42 | STATUS_DUP}}},
                                          {.cands = {{.pack = 0, .status = 0x25}}},
                                          {.notfound = STATUS_NF_UNKNOWN | STATUS_NF_MISSING},
                                      }));
    using lx::t;
    CHECK(lx::status_of(lx::row(&list, 11)) == t(STR_STATUS_MISSING) + W_(",28"));
    CHECK(lx::status_of(lx::row(&list, 12)) == t(STR_STATUS_BETTER_NEW) + t(STR_STATUS_NOTSIGNED));
    CHECK(lx::status_of(lx::row(&list, 13)) == t(STR_STATUS_INVALID));
    CHECK(lx::status_of(lx::row(&list, 14)) == t(STR_STATUS_SAME_CUR) + t(STR_STATUS_DUP));
    // Every pair contained whole, in table order.
    CHECK(lx::status_of(lx::row(&list, 15)) == t(STR_STATUS_BETTER_NEW) + t(STR_STATUS_WORSE_NEW));
    CHECK(lx::status_of(lx::row(&list, 16)) == t(STR_STATUS_NF_UNKNOWN) + t(STR_STATUS_NF_MISSING));
    // Without a language every text is empty; a short buffer cuts and terminates.
    lx::no_language = true;
    CHECK(lx::status_of(lx::row(&list, 11)) == wstr_t(W_(",28")));
    lx::no_language = false;
    wchr_t small[4];
    drvitem_statustext(small, 4, lx::row(&list, 12));
    CHECK(wstr_t(small) == t(STR_STATUS_BETTER_NEW).substr(0, 3));
    lx::list_free(&list);
}

TEST(row_styles) {
    lx::list_t list;
    lx::list_init(&list,
                  lx::build({"a.7z"}, {
                                          {.cands = {{.pack = 0, .status = 0x21, .validity = 1}}},
                                          {.cands = {{.pack = 0, .status = 0x21}}},
                                          {.cands = {{.pack = 0, .status = 0x84}}},
                                          {.cands = {{.pack = 0, .status = STATUS_INVALID | 0x21}}},
                                          {.cands = {{.pack = 0, .status = STATUS_MISSING, .validity = 1}}},
                                          {.cands = {{.pack = 0, .status = 0}}},
                                          {.notfound = STATUS_NF_STANDARD},
                                          {.notfound = STATUS_NF_UNKNOWN},
                                          {.notfound = STATUS_NF_MISSING},
                                          {.notfound = 0},
                                      }));
    manager_t *m = &list.manager;
    const int32_t expect[] = {BOX_DRVITEM_WO, BOX_DRVITEM_BN, BOX_DRVITEM_WO, BOX_DRVITEM_IN, BOX_DRVITEM_MS,
                              BOX_DRVITEM,    BOX_DRVITEM_NS, BOX_DRVITEM_NU, BOX_DRVITEM_NM, BOX_DRVITEM};
    for (int32_t i = 0; i < 10; i++) CHECK_EQ(manager_rowbox(m, FIXED_ITEM_COUNT + i), expect[i]);

    // Installation states win over rank and date but not over "not usable".
    const struct {
        int32_t status, box;
    } install[] = {{STR_INST_EXTRACT, BOX_DRVITEM_D0}, {STR_INST_INSTALL, BOX_DRVITEM_D0},
                   {STR_INST_OK, BOX_DRVITEM_D1},      {STR_EXTR_OK, BOX_DRVITEM_D1},
                   {STR_INST_REBOOT, BOX_DRVITEM_D2},  {STR_INST_FAILED, BOX_DRVITEM_DE},
                   {STR_EXTR_FAILED, BOX_DRVITEM_DE},  {STR_INST_STOPPING, BOX_DRVITEM_BN}};
    for (auto &c : install) {
        lx::row(&list, 12)->install_status = c.status;
        lx::row(&list, 14)->install_status = c.status;
        CHECK_EQ(manager_rowbox(m, 12), c.box);
        CHECK_EQ(manager_rowbox(m, 14), BOX_DRVITEM_IN);
    }

    // Fixed rows.
    const int32_t fixed[] = {BOX_DRVITEM,    BOX_DRVITEM_VR, BOX_DRVITEM_VR, BOX_DRVITEM_VR,
                             BOX_DRVITEM_IF, BOX_DRVITEM_IU, BOX_DRVITEM_IF, BOX_DRVITEM_IF,
                             BOX_DRVITEM,    BOX_DRVITEM,    BOX_DRVITEM};
    lx::row(&list, FIXED_RESTOREPOINT)->install_status = STR_RESTOREPOINT;
    for (int32_t i = 0; i < FIXED_ITEM_COUNT; i++) CHECK_EQ(manager_rowbox(m, i), fixed[i]);
    const struct {
        int32_t row, status, box;
    } fixed_status[] = {
        {FIXED_INSTALL, STR_INST_INSTALLING, BOX_DRVITEM_D0},
        {FIXED_INSTALL, STR_EXTR_EXTRACTING, BOX_DRVITEM_D0},
        {FIXED_INSTALL, STR_INST_COMPLITED, BOX_DRVITEM_D1},
        {FIXED_INSTALL, STR_INST_COMPLITED_RB, BOX_DRVITEM_D2},
        {FIXED_INSTALL, STR_INST_STOPPING, BOX_DRVITEM_DE},
        {FIXED_INSTALL, STR_INST_OK, BOX_DRVITEM},
        {FIXED_RESTOREPOINT, STR_REST_CREATING, BOX_DRVITEM_D0},
        {FIXED_RESTOREPOINT, STR_REST_CREATED, BOX_DRVITEM_D1},
        {FIXED_RESTOREPOINT, STR_REST_FAILED, BOX_DRVITEM_DE},
    };
    for (auto &c : fixed_status) {
        lx::row(&list, c.row)->install_status = c.status;
        CHECK_EQ(manager_rowbox(m, c.row), c.box);
    }
    // drvitem_box reads the list on show.
    manager_t *shown = manager_cur;
    manager_cur = m;
    CHECK_EQ(drvitem_box(11), BOX_DRVITEM_WO);
    manager_cur = shown;
    lx::list_free(&list);
}

TEST(list_report) {
    lx::list_t list;
    lx::list_init(&list,
                  lx::build({"a.7z"}, {{.desc = "Lost device", .notfound = STATUS_NF_MISSING},
                                       {.cands = {{.pack = 0, .status = STATUS_CUR | STATUS_SAME}}}}),
                  0);
    std::string path = "list_report.log";
    auto report = [&](int32_t verbose) {
        logfile = std::fopen(path.c_str(), "w");
        int32_t saved = log_verbose;
        log_verbose = verbose;
        manager_print(&list.manager);
        log_verbose = saved;
        std::fclose(logfile);
        logfile = nullptr;
        std::string text;
        FILE *f = std::fopen(path.c_str(), "r");
        for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
        std::fclose(f);
        std::remove(path.c_str());
        return text;
    };
    CHECK_EQ(report(0x1FF & ~LOG_VERBOSE_MANAGER), "");
    // The device without candidates is listed after the one with candidates; the hidden row is not.
    CHECK_EQ(report(LOG_VERBOSE_MANAGER), "{manager_print\n}manager_print[0]\n\n");
    manager_filter(&list.manager, FLT_NF_MISSING | FLT_CURRENT | FLT_OLD);
    std::string text = report(LOG_VERBOSE_MANAGER);
    CHECK(text.rfind("{manager_print\n$0011|  2 |", 0) == 0);
    CHECK(text.find("\n$0012|'Lost device'\n}manager_print[2]\n\n") != std::string::npos);
    lx::list_free(&list);
}
