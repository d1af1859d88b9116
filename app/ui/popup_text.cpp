/*
 * Builds popup texts as strings from the language on show, leaving measuring and drawing to the
 * caller. Each function looks its words up through lang_text at the time of the call, so a change
 * of language needs no reset here. An absent language text counts as empty and never reaches a
 * caller as a null pointer.
 */
#include "app/ui/popup_text.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "app/ui/keys.h"
#include "app/ui/vault.h"
#include "engine/machine/state.h"
#include "engine/machine/sysinfo.h"

namespace {

constexpr double CM_PER_INCH = 2.54;
constexpr int32_t DEVSTATUS_LAST = DEVSTATUS_STOPPED;

struct flag_name_t {
    uint8_t bit;
    int32_t text;
};
constexpr flag_name_t BATTERY_FLAGS[] = {
    {POWER_BATTERY_HIGH, STR_SYSINF_HIGH},         {POWER_BATTERY_LOW, STR_SYSINF_LOW},
    {POWER_BATTERY_CRITICAL, STR_SYSINF_CRITICAL}, {POWER_BATTERY_CHARGING, STR_SYSINF_CHARGING},
    {POWER_BATTERY_NONE, STR_SYSINF_NOBATTERY},
};

// Widens byte by byte, which is enough for the digits and points that are passed in here.
wstr_t ascii(const char *text) {
    wstr_t out;
    for (; *text; text++) out += static_cast<wchr_t>(static_cast<unsigned char>(*text));
    return out;
}

} // namespace

wview_t popup_text(int32_t id) {
    const wchr_t *text = lang_text(id);
    return text ? wview_t(text) : wview_t();
}

wstr_t popup_battery_flags(uint8_t flag) {
    wstr_t out;
    for (const flag_name_t &name : BATTERY_FLAGS)
        if (flag & name.bit) out += popup_text(name.text);
    if (flag == POWER_BATTERY_UNKNOWN) out += popup_text(STR_SYSINF_UNKNOWN);
    return out;
}

wstr_t popup_monitor_line(int32_t vertical, int32_t horizontal) {
    // Squared as doubles, since large sizes would overflow int32_t. For 19 by 34 the root of 361 +
    // 1156 is 38.95 cm, or 15.3 inches.
    double v = vertical, h = horizontal;
    double diagonal = std::sqrt(v * v + h * h) / CM_PER_INCH;
    double aspect = vertical ? h / v : 0.0;
    char diag_text[64], aspect_text[64];
    std::snprintf(diag_text, sizeof diag_text, "%.1f", diagonal);
    std::snprintf(aspect_text, sizeof aspect_text, "%.3f", aspect);
    wview_t cm = popup_text(STR_SYSINF_CM);
    wstr_t out = ascii(std::to_string(vertical).c_str());
    out += cm;
    out += W_(" x ");
    out += ascii(std::to_string(horizontal).c_str());
    out += cm;
    out += W_(" (");
    out += ascii(diag_text);
    out += W_(" ");
    out += popup_text(STR_SYSINF_INCH);
    out += W_(") ");
    out += ascii(aspect_text);
    out += W_(" ");
    if (display_iswide(vertical, horizontal)) out += popup_text(STR_SYSINF_WIDE);
    return out;
}

wstr_t popup_device_status(int32_t status, uint32_t problem) {
    if (status < DEVSTATUS_NOTPRESENT || status > DEVSTATUS_LAST) return {};
    // The status texts must have consecutive ids in the order of the DEVSTATUS values; the range
    // check above keeps other values from picking an unrelated text.
    const wchr_t *text = lang_text(STR_STATUS_NOTPRESENT + status);
    return lang_format(text ? text : W_(""), {static_cast<int64_t>(problem)});
}
