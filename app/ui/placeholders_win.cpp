#include "app/ui/placeholders.h"

#include "app/install/install.h"
#include "app/list/manager.h"
#include "app/ui/draw.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "engine/base/log.h"

int needreboot;

// Until the installer lands, an installation ends at once having installed nothing, and asks for
// the rescan that an installation's end asks for.
void install_start(int32_t flags) {
    install_flags = flags;
    installmode = INSTALLMODE_FINISHED;
    if (hMain) PostMessageW(hMain, WM_DEVICECHANGE, RESCAN_WPARAM, RESCAN_INSTALLER);
}
