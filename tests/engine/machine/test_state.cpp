#include <cstring>

#include "engine/machine/state.h"
#include "tests/engine/machine/state_fixture.h"
#include "tests/support/check.h"

TEST(state_init_reads_offset_zero_as_empty_text) {
    state_t state;
    state_init(&state);
    CHECK_EQ(state.text_handle.used, 2);
    CHECK(state_gettext(&state, 0)[0] == 0);
    CHECK_EQ(state.devices_handle.itemsize, 80);
    CHECK_EQ(state.drivers_handle.itemsize, 72);
    state_free(&state);
}

TEST(device_status_follows_the_first_condition_that_holds) {
    struct row_t {
        uint32_t status, problem, ret;
        int expected;
    };
    const row_t rows[] = {
        {DEVNODE_STARTED | DEVNODE_HAS_PROBLEM, 22, CONFIGRET_NO_SUCH_DEVNODE, DEVSTATUS_NOTPRESENT},
        {DEVNODE_STARTED, 0, CONFIGRET_NO_SUCH_VALUE, DEVSTATUS_NOTPRESENT},
        {DEVNODE_HAS_PROBLEM | DEVNODE_PRIVATE_PROBLEM, 22, 0, DEVSTATUS_DISABLED},
        {DEVNODE_HAS_PROBLEM | DEVNODE_STARTED, 28, 0, DEVSTATUS_PROBLEM},
        {DEVNODE_PRIVATE_PROBLEM | DEVNODE_STARTED, 22, 0, DEVSTATUS_DRVPROBLEM},
        {DEVNODE_STARTED, 22, 0, DEVSTATUS_RUNNING},
        {0, 0, 0, DEVSTATUS_STOPPED},
        {DEVNODE_STARTED, 0, 0x1, DEVSTATUS_RUNNING}, // another failure of the query
    };
    for (const row_t &row : rows) {
        device_t device = {};
        device.status = row.status;
        device.problem = row.problem;
        device.ret = row.ret;
        CHECK_EQ(device_getstatus(&device), row.expected);
    }
}

TEST(matching_id_position_in_the_device_lists) {
    struct row_t {
        const wchr_t *matching;
        bool has_compatible;
        int is_hwid, pos;
    };
    const row_t rows[] = {
        {W_("pci\\ven_10de&dev_0de1"), true, 1, 1}, // letter case does not matter
        {W_("PCI\\VEN_10DE&DEV_0DE1&SUBSYS_00000000"), true, 1, 0},
        {W_("PCI\\CC_0300"), true, 0, 1},
        {W_("PCI\\VEN_10DE"), true, 0, -1},
        {W_("PCI\\VEN_10DE"), false, 1, -1},
        {W_("PCI\\VEN_10DE&DEV_0DE"), true, 0, -1}, // a prefix is not the ID
    };
    for (const row_t &row : rows) {
        state_t state;
        state_init(&state);
        int32_t index =
            row.has_compatible
                ? fixture_device(
                      &state, {{W_("PCI\\VEN_10DE&DEV_0DE1&SUBSYS_00000000"), W_("PCI\\VEN_10DE&DEV_0DE1")},
                               {W_("PCI\\CC_030000"), W_("PCI\\CC_0300")},
                               W_("Display"),
                               0,
                               0,
                               0})
                : fixture_device(
                      &state, {{W_("PCI\\VEN_10DE&DEV_0DE1&SUBSYS_00000000"), W_("PCI\\VEN_10DE&DEV_0DE1")},
                               {},
                               W_("Display"),
                               0,
                               0,
                               0});
        fixture_driver(&state, index, {row.matching, W_("oem1.inf"), W_("s"), W_(""), W_(""), W_("")});
        int is_hwid = -7, pos = -7;
        device_findidpos(&state.devices_list[index], &state, &is_hwid, &pos);
        CHECK_EQ(is_hwid, row.is_hwid);
        CHECK_EQ(pos, row.pos);
        state_free(&state);
    }
}

TEST(matching_id_position_of_a_device_without_driver) {
    state_t state;
    state_init(&state);
    int32_t index = fixture_device(&state, {{W_("ROOT\\X")}, {W_("ROOT\\Y")}, W_("x"), 0, 0, 0});
    int is_hwid = -7, pos = -7;
    device_findidpos(&state.devices_list[index], &state, &is_hwid, &pos);
    CHECK_EQ(is_hwid, 1);
    CHECK_EQ(pos, -1);
    state_free(&state);
}

TEST(multisz_findpos_of_an_empty_list_is_minus_one) {
    state_t state;
    state_init(&state);
    int32_t list = fixture_multisz(&state, {});
    int32_t text = fixture_text(&state, W_("X"));
    int pos = 5;
    multisz_findpos(state.text, list, text, &pos);
    CHECK_EQ(pos, -1);
    multisz_findpos(state.text, 0, text, &pos);
    CHECK_EQ(pos, -1);
    state_free(&state);
}

TEST(monitor_block_gives_each_monitor_in_order) {
    state_t state;
    state_init(&state);
    fixture_system(&state);
    const uint16_t two[] = {2, 19, 34, 30, 53};
    state.monitors = heap_memcpy(&state.text_handle, two, sizeof(two));
    CHECK_EQ(state_monitorcount(&state), 2);
    int32_t vertical, horizontal;
    state_getmonitor(&state, 1, &vertical, &horizontal);
    CHECK_EQ(vertical, 30);
    CHECK_EQ(horizontal, 53);
    state_free(&state);
}
