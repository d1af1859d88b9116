/*
 * Checks the texts shown in popups, namely battery flags, the monitor line and the device status,
 * against the built-in English file. Each test starts with english(), which loads that file once
 * into the global vault_lang that the tested functions read. The last test swaps in a text of its
 * own and applies the built-in file again, because later tests would otherwise see the changed
 * text.
 */
#include "app/ui/popup_text.h"

#include <fstream>
#include <sstream>
#include <string>

#include "app/ui/vault.h"
#include "engine/machine/state.h"
#include "tests/support/check.h"

namespace {

std::string builtin_lang() {
    std::string file = __FILE__;
    std::ifstream in(file.substr(0, file.rfind("tests/app/ui/")) + "resources/lang_english.txt",
                     std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void english() {
    static bool done = false;
    if (done) return;
    vaults_init();
    vault_apply(&vault_lang, builtin_lang(), -1);
    done = true;
}

std::string narrow(const wstr_t &text) { return text_narrow(text); }

} // namespace

TEST(battery_flags_in_order) {
    english();
    std::string all =
        narrow(popup_text(STR_SYSINF_HIGH).data()) + narrow(popup_text(STR_SYSINF_LOW).data()) +
        narrow(popup_text(STR_SYSINF_CRITICAL).data()) + narrow(popup_text(STR_SYSINF_CHARGING).data()) +
        narrow(popup_text(STR_SYSINF_NOBATTERY).data()) + narrow(popup_text(STR_SYSINF_UNKNOWN).data());
    CHECK_EQ(narrow(popup_battery_flags(POWER_BATTERY_UNKNOWN)), all);
    CHECK_EQ(narrow(popup_battery_flags(POWER_BATTERY_NONE)),
             narrow(popup_text(STR_SYSINF_NOBATTERY).data()));
    CHECK_EQ(narrow(popup_battery_flags(0)), std::string());
}

TEST(monitor_lines) {
    english();
    // The diagonal is sqrt(19² + 34²) = 38.9 cm, which is 15.3 inches, and the ratio is 34 / 19 =
    // 1.789. At 1.267 the last word is left out but the space before it stays.
    CHECK_EQ(narrow(popup_monitor_line(19, 34)), "19 cm x 34 cm (15.3 inches) 1.789 widescreen");
    CHECK_EQ(narrow(popup_monitor_line(30, 38)), "30 cm x 38 cm (19.1 inches) 1.267 ");
    CHECK_EQ(narrow(popup_monitor_line(0, 0)), "0 cm x 0 cm (0.0 inches) 0.000 ");
}

TEST(device_status_fills_its_own_number_and_nothing_else) {
    english();
    CHECK_EQ(narrow(popup_device_status(DEVSTATUS_PROBLEM, 28)), "The device has the following problem: 28");
    CHECK_EQ(narrow(popup_device_status(DEVSTATUS_RUNNING, 28)), "The device is working.");
    CHECK_EQ(narrow(popup_device_status(-1, 0)), std::string());
    CHECK_EQ(narrow(popup_device_status(DEVSTATUS_STOPPED + 1, 0)), std::string());
    // A language text with conversions of its own is filled in, never handed to printf.
    vault_parse(&vault_lang, W_("STR_STATUS_DEVPROBLEM = \"%s%n%d%x %d\"\n"));
    vault_publish(&vault_lang);
    // Only one number is supplied: the first %d takes 43, the second finds none left and becomes
    // 0, and the other conversions are copied as they stand.
    CHECK_EQ(narrow(popup_device_status(DEVSTATUS_PROBLEM, 43)), "%s%n43%x 0");
    vault_apply(&vault_lang, builtin_lang(), -1);
}
