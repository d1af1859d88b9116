#include "app/ui/placeholders.h"

#include "app/install/install.h"
#include "app/install/install.h"
#include "app/list/manager.h"
#include "app/ui/draw.h"
#include "app/ui/listwnd.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "engine/base/log.h"

int needreboot;
std::atomic<int32_t> installmode, install_flags, install_item;
int32_t list_hover_item, list_hover_zone;

namespace {

// Until the rows are drawn, the list window shows the main window's background under it.
void field_paint(HWND window) {
    RECT rect;
    GetClientRect(window, &rect);
    canvas_begin(&canvas_field, window, rect.right, rect.bottom);
    BitBlt(canvas_field.localDC, 0, 0, rect.right, rect.bottom, canvas_main.localDC,
           layout_xm(theme_value(DRVLIST_OFSX)), layout_ym(theme_value(DRVLIST_OFSY)), SRCCOPY);
    canvas_end(&canvas_field);
}

} // namespace

LRESULT CALLBACK field_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: canvas_init(&canvas_field); return 0;
    case WM_DESTROY: canvas_free(&canvas_field); return 0;
    case WM_SIZE:
        field_wx = static_cast<short>(LOWORD(lparam));
        field_wy = static_cast<short>(HIWORD(lparam));
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: field_paint(window); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

void panel_draw(HDC__ *, const panel_t *) {}

void manager_setpos(manager_t *) {
    setscrollrange(0);
    redrawfield();
}

int manager_animate(manager_t *) { return 0; }

// Until the installer lands, an installation ends at once having installed nothing, and asks for
// the rescan that an installation's end asks for.
void install_start(int32_t flags) {
    install_flags = flags;
    installmode = INSTALLMODE_FINISHED;
    if (hMain) PostMessageW(hMain, WM_DEVICECHANGE, RESCAN_WPARAM, RESCAN_INSTALLER);
}
