// The installed-driver half of the device scan, on states built by hand: which INF line names the
// driver, what that gives its scores, and that each INF is read once per matching ID.
#include <map>
#include <string>

#include "engine/base/options.h"
#include "engine/machine/scan.h"
#include "tests/engine/machine/state_fixture.h"
#include "tests/support/check.h"

static const char AHCI_INF[] = "[Version]\r\n"
                               "Signature=\"$Windows NT$\"\r\n"
                               "Class=HDC\r\n"
                               "CatalogFile.NTamd64=ahci.cat\r\n"
                               "DriverVer=06/21/2006,6.1.7601.17514\r\n"
                               "\r\n"
                               "[Manufacturer]\r\n"
                               "%Std%=Std,NTamd64\r\n"
                               "\r\n"
                               "[Std.NTamd64]\r\n"
                               "%Desc%=msahci_inst, PCI\\VEN_8086&DEV_2922, PCI\\CC_010601\r\n"
                               "\r\n"
                               "[MSAHCI_Inst.NTamd64]\r\n"
                               "FeatureScore=0xFC\r\n"
                               "\r\n"
                               "[Strings]\r\n"
                               "Std=\"Standard\"\r\n"
                               "Desc=\"AHCI controller\"\r\n";

static std::map<wstr_t, std::string> files;

static bool read_fixture_file(const wchr_t *path, std::vector<char> *bytes) {
    auto found = files.find(path);
    if (found == files.end()) return false;
    bytes->assign(found->second.begin(), found->second.end());
    return true;
}

static int32_t ahci_device(state_t *state) {
    return fixture_device(state,
                          {{W_("PCI\\VEN_8086&DEV_2922&SUBSYS_11001AF4"), W_("PCI\\VEN_8086&DEV_2922")},
                           {W_("PCI\\CC_010601")},
                           W_("SATA controller"),
                           DEVNODE_STARTED,
                           0,
                           0});
}

static const fixture_driver_t AHCI_DRIVER = {
    W_("pci\\ven_8086&dev_2922"), W_("oem3.inf"), W_("MSAHCI_Inst"), W_(".NTamd64"), W_("6-21-2006"),
    W_("6.1.7601.17514")};

// Scans the installed drivers of every device of the state, as the device scan does after reading
// their registry values.
static int32_t finish_all(state_t *state) {
    scan_t scan;
    scan_begin(&scan, read_fixture_file);
    for (int32_t i = 0; i < state->devices_handle.itemcount; i++) {
        const device_t *device = &state->devices_list[i];
        if (device->driver_index >= 0)
            scan_finishdriver(&scan, state, device, &state->drivers_list[device->driver_index]);
    }
    int32_t reads = scan.inf_reads;
    scan_end(&scan);
    return reads;
}

static void start_state(state_t *state) {
    state_init(state);
    fixture_system(state);
    files.clear();
    files[W_("C:\\Windows\\inf\\oem3.inf")] = AHCI_INF;
}

TEST(installed_driver_takes_catalog_feature_and_position_from_its_line) {
    state_t state;
    start_state(&state);
    fixture_driver(&state, ahci_device(&state), AHCI_DRIVER);
    finish_all(&state);
    const driver_t *driver = &state.drivers_list[0];
    CHECK_EQ(driver->catalogfile, 0x80);
    CHECK_EQ(driver->feature, 0xFC);
    CHECK_EQ(driver->identifierscore, 1); // second hardware ID, first ID of the line
    CHECK_EQ(driver->version.day, 21);
    CHECK_EQ(driver->version.month, 6);
    CHECK_EQ(driver->version.year, 2006);
    CHECK_EQ(driver->version.ver3, 7601);
    CHECK_EQ(driver->version.ver4, 17514);
    state_free(&state);
}

TEST(installed_driver_matched_by_compatible_id_scores_by_list_and_line) {
    state_t state;
    start_state(&state);
    fixture_driver_t driver = AHCI_DRIVER;
    driver.matching = W_("PCI\\CC_010601");
    fixture_driver(&state, ahci_device(&state), driver);
    finish_all(&state);
    CHECK_EQ(state.drivers_list[0].identifierscore, 0x3100); // compatible ID 0, second on the line
    state_free(&state);
}

TEST(same_inf_and_matching_id_is_read_once) {
    state_t state;
    start_state(&state);
    fixture_driver(&state, ahci_device(&state), AHCI_DRIVER);
    fixture_driver(&state, ahci_device(&state), AHCI_DRIVER);
    fixture_driver_t other = AHCI_DRIVER;
    other.matching = W_("PCI\\CC_010601");
    fixture_driver(&state, ahci_device(&state), other);
    CHECK_EQ(finish_all(&state), 2);
    CHECK_EQ(state.drivers_list[1].catalogfile, state.drivers_list[0].catalogfile);
    CHECK_EQ(state.drivers_list[1].feature, 0xFC);
    CHECK_EQ(state.drivers_list[1].identifierscore, 1);
    CHECK_EQ(state.drivers_list[2].identifierscore, 0x3100);
    state_free(&state);
}

TEST(installed_driver_without_its_inf_line) {
    struct row_t {
        const char *name;
        const wchr_t *infpath;
        const wchr_t *matching;
        bool compatible;
        int32_t identifierscore;
    };
    const row_t rows[] = {
        {"INF missing", W_("oem9.inf"), W_("PCI\\VEN_8086&DEV_2922"), true, 0x1001 - 0x100},
        {"ID on no line", W_("oem3.inf"), W_("PCI\\VEN_8086&DEV_2922&SUBSYS_11001AF4"), true, 0x1000 - 0x100},
        {"ID in neither list, no compatible IDs", W_("oem9.inf"), W_("ACPI\\PNP0A03"), false, 0xEFF},
        {"ID in neither list", W_("oem9.inf"), W_("ACPI\\PNP0A03"), true, 0x2EFF},
    };
    for (const row_t &row : rows) {
        state_t state;
        start_state(&state);
        int32_t device = row.compatible
                             ? ahci_device(&state)
                             : fixture_device(&state, {{W_("PCI\\VEN_8086&DEV_2922")}, {}, W_("x"), 0, 0, 0});
        fixture_driver_t driver = AHCI_DRIVER;
        driver.infpath = row.infpath;
        driver.matching = row.matching;
        fixture_driver(&state, device, driver);
        finish_all(&state);
        if (state.drivers_list[0].identifierscore != row.identifierscore)
            std::printf("  case: %s\n", row.name);
        CHECK_EQ(state.drivers_list[0].identifierscore, row.identifierscore);
        CHECK_EQ(state.drivers_list[0].catalogfile, 0);
        CHECK_EQ(state.drivers_list[0].feature, 0);
        state_free(&state);
    }
}

TEST(failsafe_opens_no_inf) {
    state_t state;
    start_state(&state);
    fixture_driver(&state, ahci_device(&state), AHCI_DRIVER);
    flags |= FLAG_FAILSAFE;
    int32_t reads = finish_all(&state);
    flags &= ~FLAG_FAILSAFE;
    CHECK_EQ(reads, 0);
    CHECK_EQ(state.drivers_list[0].catalogfile, 0);
    CHECK_EQ(state.drivers_list[0].feature, 0);
    CHECK_EQ(state.drivers_list[0].identifierscore, 1); // position 0 on the line
    state_free(&state);
}

TEST(absent_date_and_version_read_as_1900_and_zeros) {
    state_t state;
    start_state(&state);
    fixture_driver_t driver = AHCI_DRIVER;
    driver.date = W_("");
    driver.version = W_("");
    fixture_driver(&state, ahci_device(&state), driver);
    state.drivers_list[0].DriverDate = 0;
    finish_all(&state);
    const version_t &v = state.drivers_list[0].version;
    CHECK(v.day == 0 && v.month == 0 && v.year == 1900);
    CHECK(v.ver1 == 0 && v.ver2 == 0 && v.ver3 == 0 && v.ver4 == 0);
    state_free(&state);
}
