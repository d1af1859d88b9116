#include "app/list/notify.h"

namespace {

void no_repaint() {}
void no_layout(manager_t *) {}
void no_box(int32_t) {}
void no_rescan() {}

} // namespace

list_notify_t list_notify = {no_repaint, no_repaint, no_layout, no_box, no_rescan};
