// Rescan requests: who asks decides whether the next list carries the user's marks over, and
// nothing is asked for while an installation is actually running.
#include <windows.h>

#include "app/bundle.h"
#include "app/install/install.h"
#include "app/ui/handover.h"
#include "app/ui/mainwnd.h"
#include "tests/support/check.h"

TEST(rescan_requests_by_who_asks_and_what_installs) {
    struct request_case_t {
        LPARAM lparam;
        int32_t mode;
        bool asked; // rescan_event set
        bool carry; // INSTFLAG_CARRYOVER afterwards
    };
    const request_case_t cases[] = {
        {RESCAN_SYSTEM, INSTALLMODE_NONE, true, true},
        {RESCAN_INSTALLER, INSTALLMODE_FINISHED, true, true},
        {RESCAN_USER, INSTALLMODE_NONE, true, false},
        {static_cast<LPARAM>(-1), INSTALLMODE_NONE, true, true}, // compared as a signed value
        {RESCAN_USER, INSTALLMODE_STOPPING, true, false},        // a stopping installation still rescans
        {RESCAN_SYSTEM, INSTALLMODE_INSTALLING, false, false},   // ignored: the flags stay as they were
    };
    rescan_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    REQUIRE(rescan_event);
    for (const request_case_t &c : cases) {
        // Start from the opposite of the expected bit, so that every case must change it.
        install_flags = INSTFLAG_INSTALL | (c.carry ? 0 : INSTFLAG_CARRYOVER);
        installmode = c.mode;
        rescan_request(RESCAN_WPARAM, c.lparam);
        CHECK_EQ(WaitForSingleObject(rescan_event, 0) == WAIT_OBJECT_0, c.asked);
        bool ignored = !c.asked;
        CHECK_EQ((install_flags & INSTFLAG_CARRYOVER) != 0, ignored ? true : c.carry);
        CHECK(install_flags & INSTFLAG_INSTALL); // only the carry-over bit is the window's
    }
    installmode = INSTALLMODE_NONE;
    CloseHandle(rescan_event);
    rescan_event = nullptr;
}
